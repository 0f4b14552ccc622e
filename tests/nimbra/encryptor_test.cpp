// Datagram encryption through the system's AES-GCM, checked against
// libcrypto's EVP AES-GCM for the same key, nonce and associated data.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "Nimbra/Internal/Encryptor.h"
#include "nimbra_support.h"
#include "guarded_buffer.h"

using namespace nimbratest;
using Encryption::Encryptor;

namespace {

// The logger keeps a pointer to the listener. Members are destroyed in reverse order, so declaring
// the listener first keeps it alive as long as the logger.
struct EncryptorRig {
    RecordingListener listener;
    Common::Logger logger{Common::DebugLevel::INFO};
    EncryptorRig() { logger.setListener(&listener); }
};

// mt19937 gives the same sequence for a given seed everywhere, so a failing case can be repeated.
// Each byte keeps the low eight bits of one draw.
Bytes randomBytes(std::mt19937& random, size_t n)
{
    Bytes out(n);
    for (nByte& b : out)
        b = nByte(random());
    return out;
}

// There is no status to return: a refused datagram shows as an empty result, which the tests check
// for.
Bytes encrypt(Encryptor& e, const Bytes& plain, const Bytes& associated)
{
    Common::JVector<nByte> out;
    e.encrypt(out, plain.data(), int(plain.size()), associated.data(), int(associated.size()));
    return bytesOf(out);
}

// Failure and an empty plaintext both come back as no bytes, so tests that need to tell them apart
// also look at the log.
Bytes decrypt(Encryptor& e, const Bytes& body, const Bytes& associated)
{
    Common::JVector<nByte> out;
    e.decrypt(out, body.data(), int(body.size()), associated.data(), int(associated.size()));
    return bytesOf(out);
}

// EVP AES-GCM with a 12-byte nonce; the authenticated data is the caller's
// bytes followed by the nonce. Gives ciphertext followed by the tag.
Bytes evpGcm(const Bytes& key, const Bytes& nonce, const Bytes& associated, const Bytes& plain)
{
    // Sizes other than 16 and 24 fall through to AES-256, which reads 32 key bytes, so callers
    // must pass exactly one of the three sizes.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                               : key.size() == 24 ? EVP_aes_192_gcm()
                                                  : EVP_aes_256_gcm();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nonce.data());
    Bytes aad = associated;
    aad.insert(aad.end(), nonce.begin(), nonce.end());
    int n = 0;
    // A null output buffer marks the input as associated data. It has to go in before any
    // plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), int(aad.size()));
    Bytes out(plain.size() + 16);
    if (!plain.empty())
        EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size()));
    // GCM writes no further ciphertext here, but this call completes the tag, which can be fetched
    // only afterwards.
    EVP_EncryptFinal_ex(ctx, out.data() + plain.size(), &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

} // namespace

TEST(NimbraEncryptor, MatchesTheOracleForEveryKeySize)
{
    std::mt19937 random(3);
    for (size_t keySize : {16, 24, 32}) {
        // A fresh rig per key size keeps log lines of one encryptor from satisfying the checks of
        // the next.
        EncryptorRig rig;
        const Bytes key = randomBytes(random, keySize);
        Encryptor e(&rig.logger, key.data(), int(key.size()), Encryption::ChainingMode::GCM, 1200);
        ASSERT_TRUE(e.isUsable());
        EXPECT_TRUE(rig.listener.logged(L"Encryptor initialized"));
        EXPECT_EQ(e.getMaxPayload(), 1128);
        // 12 bytes of nonce, 100 of ciphertext and 16 of tag make 128.
        EXPECT_EQ(Encryptor::calculateEncryptedSize(100), 128);
        // Covers nothing, a single byte, one full AES block, a length with a partial last block
        // (100 is 6 blocks and 4 bytes) and the maximum payload.
        for (size_t n : {0, 1, 16, 100, 1128}) {
            const Bytes plain = randomBytes(random, n);
            const Bytes associated = randomBytes(random, 7);
            const Bytes body = encrypt(e, plain, associated);
            // Needs both the empty body and this exact error, so any other failure still reaches
            // the size assertion below.
            if (keySize == 24 && body.empty() &&
                rig.listener.logged(L"encryption failed with bcrypt error 0xc00000bb")) {
                // Wine's provider has no AES-192 in GCM mode: the datagram is
                // refused, never sent in the clear.
                EXPECT_TRUE(decrypt(e, Bytes(n + 28, 1), associated).empty());
                std::printf("AES-192-GCM is not supported by this system's provider\n");
                // Leaves only the loop over lengths; the 32-byte key is still tested.
                break;
            }
            ASSERT_EQ(body.size(), n + 28) << keySize << " " << n;
            // The encryptor picks the nonce itself, so it is read from the front of the body and
            // handed to libcrypto.
            const Bytes nonce(body.begin(), body.begin() + 12);
            EXPECT_EQ(hex(Bytes(body.begin() + 12, body.end())),
                      hex(evpGcm(key, nonce, associated, plain)))
                << keySize << " " << n;
            EXPECT_EQ(hex(decrypt(e, body, associated)), hex(plain));
        }
    }
}

TEST(NimbraEncryptor, NoncesCountUpWithTheCarry)
{
    EncryptorRig rig;
    const Bytes key(32, 7);
    Encryptor e(&rig.logger, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    Bytes previous;
    int carries = 0;
    // The nonce starts at random: 300 datagrams carry out of the last byte
    // at least once.
    for (int i = 0; i < 300; ++i) {
        const Bytes body = encrypt(e, {1, 2, 3}, {});
        Bytes nonce(body.begin(), body.begin() + 12);
        if (!previous.empty()) {
            Bytes expected = previous;
            // Adds one to a big-endian number: the loop moves left only while a byte wraps to 0.
            // An ending of 01 ff becomes 02 00 and stops there.
            for (int k = 11; k >= 0 && ++expected[size_t(k)] == 0; --k) {
            }
            ASSERT_EQ(hex(nonce), hex(expected));
            // A last byte of 0 after an increment means it wrapped from 255. The 299 steps exceed
            // 256, so this happens at least once whatever the start.
            carries += nonce[11] == 0;
        }
        previous = nonce;
    }
    EXPECT_GE(carries, 1);
}

TEST(NimbraEncryptor, AnyChangedByteFailsTheTag)
{
    EncryptorRig rig;
    const Bytes key(32, 0x21);
    Encryptor e(&rig.logger, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    const Bytes associated = {0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78};
    const Bytes body = encrypt(e, Bytes(40, 0x66), associated);
    ASSERT_EQ(body.size(), 68u);
    // Nonce, ciphertext and tag bytes of the body, then the associated data.
    for (size_t at : {0, 11, 12, 30, 51, 52, 67}) {
        // Without clearing, the message from the previous offset would satisfy the log check.
        rig.listener.clear();
        Bytes damaged = body;
        damaged[at] ^= 0x01;
        EXPECT_TRUE(decrypt(e, damaged, associated).empty()) << at;
        EXPECT_TRUE(rig.listener.logged(L"decryption failed with bcrypt error 0xc000a002 - The "
                                        L"computed authentication tag did not match the input "
                                        L"authentication tag"))
            << at;
    }
    for (size_t at = 0; at < associated.size(); ++at) {
        Bytes other = associated;
        other[at] ^= 0x80;
        EXPECT_TRUE(decrypt(e, body, other).empty()) << at;
    }
    EXPECT_TRUE(decrypt(e, body, {}).empty());
    // The untouched body still opens after all the failures, so a bad datagram does not spoil the
    // encryptor for later ones.
    EXPECT_EQ(decrypt(e, body, associated).size(), 40u);
}

TEST(NimbraEncryptor, ShortBodiesAndBadKeysGiveNothing)
{
    EncryptorRig rig;
    const Bytes key(32, 3);
    Encryptor e(&rig.logger, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    // A body shorter than nonce and tag is not read: the guard page behind
    // the bytes would fault at once.
    for (size_t n = 0; n < 28; ++n) {
        // Built anew for every length, so that the guard page directly follows the last valid
        // byte.
        const GuardedBuffer body(Bytes(n, 0x5A));
        Common::JVector<nByte> out;
        e.decrypt(out, body.data(), int(body.size()), nullptr, 0);
        EXPECT_EQ(out.getSize(), 0u) << n;
    }
    // An empty plaintext is the nonce and the tag alone.
    const Bytes empty = encrypt(e, {}, {9});
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(decrypt(e, empty, {9}).empty());

    for (int keySize : {0, 1, 15, 31, 33, 64}) {
        rig.listener.clear();
        // The extra byte gives data() real storage to point at even for size 0, so the refusal
        // rests on the size and not on a null pointer.
        const Bytes material(size_t(keySize) + 1, 0x44);
        Encryptor bad(&rig.logger, material.data(), keySize, Encryption::ChainingMode::GCM, 1200);
        EXPECT_FALSE(bad.isUsable()) << keySize;
        // An unusable encryptor yields nothing instead of passing the plaintext through.
        EXPECT_TRUE(encrypt(bad, {1, 2, 3}, {}).empty());
        EXPECT_TRUE(decrypt(bad, Bytes(60, 1), {}).empty());
        EXPECT_TRUE(rig.listener.logged(L"datagram encryption is off")) << keySize;
        // The error is logged once at construction; the encrypt and decrypt attempts above add no
        // further ones.
        EXPECT_EQ(std::count(rig.listener.levels.begin(), rig.listener.levels.end(),
                             int(Common::DebugLevel::ERRORS)),
                  1);
    }

    // Another chaining mode is reported and replaced by GCM.
    rig.listener.clear();
    // Mode 7 is not fatal, unlike a bad key size: the encryptor remains usable.
    Encryptor other(&rig.logger, key.data(), 32, 7, 1200);
    EXPECT_TRUE(other.isUsable());
    EXPECT_TRUE(rig.listener.logged(L"An unsupported chaining mode has been specified"));
}

TEST(NimbraEncryptor, PeerDataInstallsAnEncryptorWithItsKey)
{
    PeerRig rig;
    const Bytes material(32, 0x19);
    rig.data.initDatagramEncryption(
        Common::JVector<nByte>(material.data(), unsigned(material.size())), &rig.logger);
    ASSERT_TRUE(rig.data.getDatagramEncryptor());
    EXPECT_TRUE(rig.data.getDatagramEncryptor()->isUsable());
    // The peer data keeps its own record of the key bytes beside the encryptor, and it is this
    // record that connecting empties.
    EXPECT_EQ(hex(bytesOf(rig.data.datagramEncryptionKey)), hex(material));
    // Connecting without custom init data forgets the key bytes.
    rig.connect();
    EXPECT_EQ(rig.data.datagramEncryptionKey.getSize(), 0u);
}
