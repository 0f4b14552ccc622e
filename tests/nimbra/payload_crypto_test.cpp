// Payload encryption and the key exchange, checked against the published
// AES-256 and SHA-256 vectors and against libcrypto as an independent oracle
// (EVP for the ciphers, BN for the server side of the exchange).

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <random>

#include "Nimbra/Internal/PayloadEncryption.h"
#include "message_samples.h"
#include "nimbra_support.h"

using namespace nimbratest;
namespace MM = Common::MemoryManagement;

namespace {

Bytes fromHex(const char* text)
{
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        while (*p == ' ')
            ++p;
        out.push_back(nByte(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

Bytes key32(nByte first)
{
    Bytes key(32);
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = nByte(first + i);
    return key;
}

Bytes ours(const Bytes& plain, const Bytes& key)
{
    int size = 0;
    nByte* out = encryptPayload(plain.data(), int(plain.size()), key.data(), size);
    Bytes result(out, out + size);
    MM::deallocateArray(out);
    return result;
}

// null when refused
std::unique_ptr<Bytes> oursDecrypted(const Bytes& data, const Bytes& key)
{
    int size = 0;
    nByte* out = decryptPayload(data.data(), int(data.size()), key.data(), size);
    if (!out)
        return nullptr;
    auto result = std::make_unique<Bytes>(out, out + size);
    MM::deallocateArray(out);
    return result;
}

Bytes evpCbc(const Bytes& plain, const Bytes& key, bool encrypt)
{
    const nByte iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0);
    Bytes out(plain.size() + 32);
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, plain.data(), int(plain.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + tail));
    return out;
}

Bytes evpSha256(const Bytes& data)
{
    Bytes digest(32);
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

Bytes oursSha256(const Bytes& data)
{
    Bytes digest(32);
    sha256(data.data(), unsigned(data.size()), digest.data());
    return digest;
}

} // namespace

TEST(NimbraPayloadCrypto, Aes256KnownAnswer)
{
    // FIPS-197 C.3: the first block of a zero-IV CBC is the block cipher itself.
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    const Bytes cipher = fromHex("8ea2b7ca516745bfeafc49904b496089");
    const Bytes encrypted = ours(plain, key);
    ASSERT_EQ(encrypted.size(), 32u);
    EXPECT_EQ(hex(Bytes(encrypted.begin(), encrypted.begin() + 16)), hex(cipher));
    // The block alone decrypts to the plaintext; its last byte (0xFF) is no
    // padding, so all 16 bytes come back.
    const auto decrypted = oursDecrypted(cipher, key);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(hex(*decrypted), hex(plain));
}

TEST(NimbraPayloadCrypto, Sha256KnownAnswers)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        const Bytes input(c.input.begin(), c.input.end());
        EXPECT_EQ(hex(oursSha256(input)), hex(fromHex(c.digest))) << c.input.size();
    }
    // Every length around the block and padding boundaries, against EVP.
    std::mt19937 random(7);
    for (size_t n = 0; n < 200; ++n) {
        Bytes data(n);
        for (nByte& b : data)
            b = nByte(random());
        ASSERT_EQ(hex(oursSha256(data)), hex(evpSha256(data))) << n;
    }
}

TEST(NimbraPayloadCrypto, CbcMatchesTheOracle)
{
    std::mt19937 random(11);
    const Bytes key = key32(0x40);
    for (size_t n = 0; n <= 100; ++n) {
        Bytes plain(n);
        for (nByte& b : plain)
            b = nByte(random());
        const Bytes encrypted = ours(plain, key);
        ASSERT_EQ(encrypted.size(), 16 * ((n + 1 + 15) / 16)) << n;
        ASSERT_EQ(hex(encrypted), hex(evpCbc(plain, key, true))) << n;
        const auto decrypted = oursDecrypted(encrypted, key);
        ASSERT_TRUE(decrypted);
        ASSERT_EQ(hex(*decrypted), hex(plain)) << n;
    }
}

TEST(NimbraPayloadCrypto, PaddingEdges)
{
    const Bytes key = key32(1);
    EXPECT_EQ(ours({}, key).size(), 16u);
    EXPECT_EQ(hex(evpCbc(ours({}, key), key, false)), ""); // one block of sixteen 0x10
    EXPECT_EQ(ours(Bytes(15, 'a'), key).size(), 16u);
    EXPECT_EQ(ours(Bytes(16, 'a'), key).size(), 32u);

    // Blocks whose last byte is not padding (0x11, 0x00) or whose padding is
    // not uniform come back whole; 0x10 repeated sixteen times is one full
    // padding block.
    struct Case {
        Bytes plainBlock;
        size_t returned;
    };
    Bytes uneven(16, 0x03);
    uneven[13] = 0x04;
    const Case cases[] = {
        {Bytes(16, 0x11), 16}, {Bytes(16, 0x00), 16}, {uneven, 16},
        {Bytes(16, 0x10), 0},  {Bytes(16, 0x03), 13},
    };
    for (const Case& c : cases) {
        // Encrypt the block raw (EVP without padding) so its last byte is ours to choose.
        const nByte iv[16] = {};
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        Bytes block(16);
        int n = 0;
        EVP_EncryptUpdate(ctx, block.data(), &n, c.plainBlock.data(), 16);
        EVP_CIPHER_CTX_free(ctx);
        const auto decrypted = oursDecrypted(block, key);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(decrypted->size(), c.returned) << hex(c.plainBlock);
    }

    // Nothing that is not whole blocks is decrypted.
    for (size_t n : {0, 1, 15, 17, 31}) {
        EXPECT_FALSE(oursDecrypted(Bytes(n, 0x55), key)) << n;
    }
}

namespace {

// The server side of the exchange, computed with libcrypto's big numbers.
struct ServerSide {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* prime = BN_get_rfc2409_prime_768(nullptr);
    BIGNUM* generator = BN_new();
    ~ServerSide()
    {
        BN_free(prime);
        BN_free(generator);
        BN_CTX_free(ctx);
    }

    static Bytes bytes(const BIGNUM* n)
    {
        Bytes out(size_t(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
        return out;
    }

    // The key the server derives from the client's public value with secret
    // exponent b, and its own public value.
    void derive(const Bytes& clientPublic, const BIGNUM* b, Bytes& serverPublic, Bytes& shared)
    {
        BN_set_word(generator, 22);
        BIGNUM* p = BN_bin2bn(clientPublic.data(), int(clientPublic.size()), nullptr);
        BIGNUM* s = BN_new();
        BIGNUM* k = BN_new();
        BN_mod_exp(s, generator, b, prime, ctx);
        BN_mod_exp(k, p, b, prime, ctx);
        serverPublic = bytes(s);
        shared = bytes(k);
        BN_free(p);
        BN_free(s);
        BN_free(k);
    }
};

// The client's public value from its key-exchange request.
Bytes clientPublicValue(const TestPeer::Sent& request, nByte protocol)
{
    EXPECT_EQ(request.bytes[0], 0xF3);
    EXPECT_EQ(request.bytes[1], MessageType::INTERNAL_OPERATION);
    EXPECT_EQ(request.bytes[2], 0); // operation code
    EXPECT_EQ(request.commandType, CommandType::SEND_RELIABLE);
    EXPECT_EQ(request.channel, 0);
    const size_t keyAt = protocol == Common::SerializationProtocol::COMPACT ? 4 : 5;
    EXPECT_EQ(request.bytes[keyAt], 1);
    Common::Deserializer reader(request.bytes.data() + keyAt + 1,
                                unsigned(request.bytes.size() - keyAt - 1), protocol);
    Object value;
    EXPECT_TRUE(reader.pop(value));
    if (value.getType() != Common::TypeCode::BYTE || value.getDimensions() != 1)
        return {};
    const nByte* data = static_cast<const nByte*>(value.getData());
    return Bytes(data, data + value.getSizes()[0]);
}

// The server's answer: an internal operation response with code 0.
Bytes keyResponse(nByte protocol, short returnCode, const Bytes* serverPublic)
{
    BodyWriter w(protocol);
    w.byte(0);
    w.returnCode(returnCode);
    w.value(Object());
    w.count(serverPublic ? 1 : 0);
    if (serverPublic) {
        w.byte(1);
        w.value(Common::ValueObject<const nByte*>(serverPublic->data(), int(serverPublic->size())));
    }
    return frame(MessageType::INTERNAL_OPERATION_RESPONSE, w.bytes());
}

Bytes payloadKey(const PeerData& data)
{
    const nByte* key = data.getPayloadKey();
    return key ? Bytes(key, key + 32) : Bytes();
}

// A connected peer that has started the exchange, and the server's side of
// it for a chosen secret.
struct StartedExchange {
    nByte protocol;
    PeerRig rig;
    ServerSide server;
    Bytes clientPublic, serverPublic, shared;

    explicit StartedExchange(nByte protocol_ = Common::SerializationProtocol::COMPACT)
        : protocol(protocol_), rig(protocol_)
    {
        rig.connect();
        EXPECT_TRUE(rig.peer->establishEncryption());
        clientPublic = clientPublicValue(rig.peer->sent.at(0), protocol);
    }
    void serverSecret(const BIGNUM* b) { server.derive(clientPublic, b, serverPublic, shared); }
    void serverSecret(unsigned long b)
    {
        BIGNUM* n = BN_new();
        BN_set_word(n, b);
        serverSecret(n);
        BN_free(n);
    }
    bool answer(short returnCode = 0)
    {
        return rig.peer->receive(keyResponse(protocol, returnCode, &serverPublic));
    }
};

} // namespace

TEST(NimbraKeyExchange, BothSidesDeriveTheSameKey)
{
    // The group is the First Oakley Group as libcrypto knows it.
    for (nByte protocol :
         {Common::SerializationProtocol::COMPACT, Common::SerializationProtocol::CLASSIC}) {
        StartedExchange x(protocol);
        PeerRig& rig = x.rig;
        EXPECT_FALSE(rig.data.payloadEncryptionAvailable);
        ASSERT_EQ(rig.peer->sent.size(), 1u);
        ASSERT_GE(x.clientPublic.size(), 90u);
        ASSERT_LE(x.clientPublic.size(), 96u);
        BIGNUM* b = BN_new();
        BN_rand(b, 160, -1, 0);
        x.serverSecret(b);
        BN_free(b);
        ASSERT_TRUE(x.answer());
        EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1048}));
        EXPECT_TRUE(rig.data.payloadEncryptionAvailable);
        EXPECT_TRUE(rig.data.keyFromExchange);
        EXPECT_EQ(hex(payloadKey(rig.data)), hex(evpSha256(x.shared)));

        // Encrypted traffic both ways under that key.
        ASSERT_TRUE(rig.peer->opCustom(OperationRequest(9), true, 0, true, MessageType::OPERATION));
        const Bytes& sent = rig.peer->sent.back().bytes;
        EXPECT_EQ(sent[1], 0x82);
        const Bytes body(sent.begin() + 2, sent.end());
        const Bytes plainBody = evpCbc(body, payloadKey(rig.data), false);
        EXPECT_EQ(plainBody[0], 9);
        const Bytes eventBody = protocol == Common::SerializationProtocol::COMPACT
                                    ? Bytes{0x2A, 0x00}
                                    : Bytes{0x2A, 0x00, 0x00};
        ASSERT_TRUE(rig.peer->receive(frame(0x84, evpCbc(eventBody, payloadKey(rig.data), true))));
        ASSERT_EQ(rig.listener.eventRecords.size(), 1u);
        EXPECT_EQ(rig.listener.eventRecords[0].getCode(), 0x2A);
    }
}

TEST(NimbraKeyExchange, SharedValueWithLeadingZeroBytesHashesTheShorterString)
{
    StartedExchange x;
    // About one server secret in 256 gives a shared value under 2^760.
    for (unsigned long tries = 1; tries < 20000; ++tries) {
        x.serverSecret(tries * 7919 + 12345);
        if (x.shared.size() < 96)
            break;
    }
    ASSERT_LT(x.shared.size(), 96u);
    ASSERT_TRUE(x.answer());
    EXPECT_EQ(hex(payloadKey(x.rig.data)), hex(evpSha256(x.shared)));
    Bytes padded(96 - x.shared.size(), 0);
    padded.insert(padded.end(), x.shared.begin(), x.shared.end());
    EXPECT_NE(hex(payloadKey(x.rig.data)), hex(evpSha256(padded)));
}

TEST(NimbraKeyExchange, RefusalsAndFailures)
{
    const nByte compact = Common::SerializationProtocol::COMPACT;
    StartedExchange x;
    PeerRig& rig = x.rig;
    // A second start before the answer is refused; the first still completes.
    EXPECT_FALSE(rig.peer->establishEncryption());
    EXPECT_TRUE(rig.listener.logged(
        L"Establishing encryption keys failed. Key-exchange is already in progress."));
    EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1049}));
    EXPECT_EQ(rig.peer->sent.size(), 1u);
    x.serverSecret(123456789);
    const Bytes& serverPublic = x.serverPublic;
    ServerSide& server = x.server;

    // A non-zero return code, a missing key and values that would force a
    // known key all fail and keep the exchange open.
    const Bytes one{1}, zero{0};
    Bytes primeMinusOne = ServerSide::bytes(server.prime);
    primeMinusOne.back() -= 1;
    const Bytes prime = ServerSide::bytes(server.prime);
    struct Case {
        Bytes response;
        const wchar_t* message;
    };
    const Case cases[] = {
        {keyResponse(compact, 5, &serverPublic), L"return code 5"},
        {keyResponse(compact, 0, nullptr), L"Server's public key is NULL."},
        {keyResponse(compact, 0, &one), L"Server's public key is out of range."},
        {keyResponse(compact, 0, &zero), L"Server's public key is out of range."},
        {keyResponse(compact, 0, &primeMinusOne), L"Server's public key is out of range."},
        {keyResponse(compact, 0, &prime), L"Server's public key is out of range."},
    };
    for (const Case& c : cases) {
        rig.listener.clear();
        ASSERT_TRUE(rig.peer->receive(c.response));
        EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1049})) << c.message;
        EXPECT_TRUE(rig.listener.logged(c.message)) << c.message;
        EXPECT_FALSE(rig.data.getPayloadKey());
    }
    // A parameter of the wrong type is as good as none.
    rig.listener.clear();
    Bytes wrongType = keyResponse(compact, 0, nullptr);
    wrongType.back() = 1;
    for (nByte b2 : {0x01, 0x0B, 0x05})
        wrongType.push_back(b2);
    ASSERT_TRUE(rig.peer->receive(wrongType));
    EXPECT_TRUE(rig.listener.logged(L"Server's public key is NULL."));

    rig.listener.clear();
    EXPECT_FALSE(rig.peer->establishEncryption()); // still in progress
    ASSERT_TRUE(x.answer());
    EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1049, 1048}));
    EXPECT_EQ(hex(payloadKey(rig.data)), hex(evpSha256(x.shared)));

    // An answer with no exchange open changes nothing.
    rig.listener.clear();
    ASSERT_TRUE(x.answer());
    EXPECT_EQ(rig.listener.statuses, (std::vector<int>{1049}));
    EXPECT_EQ(hex(payloadKey(rig.data)), hex(evpSha256(x.shared)));
}

TEST(NimbraKeyExchange, CleanupDropsAnExchangedKeyAndKeepsASecret)
{
    StartedExchange x;
    PeerRig& rig = x.rig;
    x.serverSecret(99);
    ASSERT_TRUE(x.answer());
    ASSERT_TRUE(rig.data.getPayloadKey());
    rig.peer->disconnect();
    EXPECT_FALSE(rig.data.getPayloadKey());
    EXPECT_FALSE(rig.data.payloadEncryptionAvailable);

    // A secret from the application survives the next cleanup.
    Bytes secret(40);
    for (size_t i = 0; i < secret.size(); ++i)
        secret[i] = nByte(i * 3);
    EXPECT_TRUE(rig.data.setPayloadEncryptionSecret(
        Common::JVector<nByte>(secret.data(), unsigned(secret.size())), rig.logger));
    EXPECT_EQ(hex(payloadKey(rig.data)), hex(Bytes(secret.begin(), secret.begin() + 32)));
    EXPECT_FALSE(rig.data.keyFromExchange);
    rig.connect();
    rig.peer->disconnect();
    EXPECT_EQ(hex(payloadKey(rig.data)), hex(Bytes(secret.begin(), secret.begin() + 32)));
    EXPECT_TRUE(rig.data.payloadEncryptionAvailable);

    // A secret too short for a key is refused and changes nothing.
    rig.listener.clear();
    EXPECT_FALSE(rig.data.setPayloadEncryptionSecret(Common::JVector<nByte>(), rig.logger));
    EXPECT_FALSE(
        rig.data.setPayloadEncryptionSecret(Common::JVector<nByte>(secret.data(), 31), rig.logger));
    EXPECT_TRUE(rig.listener.logged(L"failed: the secret has 31 bytes, 32 are needed"));
    EXPECT_EQ(rig.listener.levels.back(), Common::DebugLevel::ERRORS);
    EXPECT_EQ(hex(payloadKey(rig.data)), hex(Bytes(secret.begin(), secret.begin() + 32)));
}

TEST(NimbraKeyExchange, EncryptedBodiesThatAreNotWholeBlocksAreDropped)
{
    PeerRig rig;
    rig.connect();
    const Bytes secret = key32(9);
    ASSERT_TRUE(
        rig.data.setPayloadEncryptionSecret(Common::JVector<nByte>(secret.data(), 32), rig.logger));
    for (size_t n : {0, 1, 15, 17}) {
        Bytes message{0xF3, 0x84};
        message.resize(2 + n, 0x42);
        EXPECT_TRUE(rig.peer->receive(message));
    }
    EXPECT_EQ(rig.listener.dispatched(), 0u);
    EXPECT_TRUE(rig.listener.logged(L"cannot be decrypted; message dropped"));
}
