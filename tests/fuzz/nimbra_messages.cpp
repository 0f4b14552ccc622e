// Messages a server sends, through the peer core's receive path: frame
// checks, decryption and the readers of every body. The first input byte
// picks the case: bit 0 ClassicProtocol (else CompactProtocol), bit 1 the
// peer holds a fixed payload key, bit 2 (with the key) the bytes after the
// type byte are first encrypted under that key, so that the readers of
// decrypted bodies get the fuzzer's bytes too. No message may reach the
// application more than once, and every read stays inside the input.

#include "fuzz_support.h"

#include <algorithm>
#include <memory>
#include <openssl/evp.h>

#include "Nimbra/Internal/PayloadEncryption.h"
#include "nimbra/message_samples.h"

using namespace nimbratest;

namespace {

constexpr nByte kClassicBit = 1, kKeyBit = 2, kEncryptBit = 4;

Bytes fixedKey()
{
    Bytes key(32);
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = nByte(0x3C ^ (i * 11));
    return key;
}

// A connected peer of the case's protocol, with the fixed key when asked.
void prepare(PeerRig& rig, nByte mode)
{
    rig.connect();
    rig.logger.setDebugOutputLevel(-1);
    rig.listener.keepLines = false;
    rig.listener.keepRecords = false;
    if (mode & kKeyBit) {
        const Bytes key = fixedKey();
        rig.data.setPayloadEncryptionSecret(Common::JVector<nByte>(key.data(), 32), rig.logger);
    }
}

// The bytes as a server encrypts them: AES-256 in CBC mode, zero
// initialisation vector, PKCS#7 padding. libcrypto writes the same bytes as
// the peer's own table-free cipher many times faster, which here took a
// third of each input's time; the peer still decrypts with its own.
void encryptLikeAServer(Bytes& out, const nByte* plain, int size, const nByte* key)
{
    static EVP_CIPHER_CTX* const context = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    int body = 0, tail = 0;
    const bool ok = context && EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv) &&
                    EVP_EncryptUpdate(context, out.data(), &body, plain, size) &&
                    EVP_EncryptFinal_ex(context, out.data() + body, &tail);
    FUZZ_CHECK(ok && size_t(body + tail) == out.size());
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    serialtest::registerPoints();
    const nByte types[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
    for (const int caseBits : {0, 1, 6, 7}) {
        const nByte mode = nByte(caseBits);
        const nByte protocol = mode & kClassicBit ? Common::SerializationProtocol::CLASSIC
                                                  : Common::SerializationProtocol::COMPACT;
        serialtest::ValueGenerator generate(31u + mode, protocol);
        std::mt19937 random(57u + mode);
        for (nByte type : types) {
            for (int i = 0; i < 4; ++i) {
                Bytes body;
                if (!makeBody(protocol, type, generate, random, body))
                    continue;
                FuzzBytes input{mode, kMessageMagic, type};
                input.insert(input.end(), body.begin(), body.end());
                seeds.add("mode" + std::to_string(mode) + "_type" + std::to_string(type) + "_" +
                              std::to_string(i),
                          input);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (serialtest::registerPoints(), true);
    (void)registered;
    const nByte mode = fuzzTakeU8(data, size);
    // One connected peer per protocol and key, kept from input to input: a
    // message changes nothing of the peer but what is checked below.
    static FuzzKept<PeerRig> kept[4];
    FuzzKept<PeerRig>& slot = kept[mode & (kClassicBit | kKeyBit)];
    PeerRig& rig = slot.get([mode] {
        auto made =
            std::make_unique<PeerRig>(mode & kClassicBit ? Common::SerializationProtocol::CLASSIC
                                                         : Common::SerializationProtocol::COMPACT);
        prepare(*made, mode);
        made->peer->sent.clear();
        return made;
    });
    // The message in a block of its own exact size, so that AddressSanitizer
    // sees any read past its end.
    Bytes message(data, data + size);
    if ((mode & kKeyBit) && (mode & kEncryptBit) && size >= 2) {
        const Bytes key = fixedKey();
        Bytes encrypted(size_t(encryptedPayloadSize(int(size - 2))));
        encryptLikeAServer(encrypted, data + 2, int(size - 2), key.data());
        message = frame(nByte(data[1] | kEncryptedFlag), encrypted);
        message[0] = data[0];
    }
    std::unique_ptr<nByte[]> exact(new nByte[message.size() ? message.size() : 1]);
    std::copy(message.begin(), message.end(), exact.get());
    const int before = rig.listener.dispatchCount + rig.peer->internalResponses;
    rig.peer->deserializeOperation(exact.get(), int(message.size()));
    const int after = rig.listener.dispatchCount + rig.peer->internalResponses;
    FUZZ_CHECK(after - before <= 1);
    FUZZ_CHECK(rig.peer->getState() == PeerBase::CONNECTED);
    // An init response runs the peer's connection callback, and a status
    // report may follow anything: the next input gets a new peer then.
    const bool initResponse =
        message.size() >= 2 && nByte(message[1] & ~kEncryptedFlag) == MessageType::INIT_RESPONSE;
    if (initResponse || !rig.listener.statuses.empty() || !rig.peer->sent.empty())
        slot.drop();
    return 0;
}
