#pragma once
// AES-GCM encryption of whole UDP datagram bodies through the system's
// cryptography provider. The body of an encrypted datagram is the 12-byte
// nonce, the ciphertext (as long as the plaintext) and the 16-byte tag; the
// caller's associated data followed by the nonce is authenticated too.

#include "Common/JVector.h"
#include "Common/Logger.h"

namespace Corvane::Nimbra::Internal::Encryption {

typedef unsigned char nByte;

namespace ChainingMode {
enum : int { GCM = 1 };
}

class Encryptor {
public:
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr int kOverhead = kNonceSize + kTagSize;

    // Key material of 16, 24 or 32 bytes selects AES-128, -192 or -256; any
    // other length, or a failing provider, leaves an encryptor whose encrypt
    // and decrypt give empty results.
    Encryptor(Common::Logger* logger, const nByte* key, int keySize, int chainingMode,
              int datagramSizeLimit);
    ~Encryptor();
    Encryptor(const Encryptor&) = delete;
    Encryptor& operator=(const Encryptor&) = delete;

    // The encrypted body under the current nonce, which then counts up by one.
    Common::JVector<nByte>& encrypt(Common::JVector<nByte>& out, const nByte* plain, int size,
                                    const nByte* associated, int associatedSize);
    // The plaintext of an encrypted body, or empty when it does not verify.
    Common::JVector<nByte>& decrypt(Common::JVector<nByte>& out, const nByte* body, int size,
                                    const nByte* associated, int associatedSize);

    static int calculateEncryptedSize(int plainSize) { return plainSize + kOverhead; }
    int getDatagramSizeLimit() const { return mDatagramSizeLimit; }
    // The largest plaintext that fits one encrypted datagram.
    int getMaxPayload() const { return mMaxPayload; }
    bool isUsable() const { return mKey != nullptr; }

private:
    bool setUp(const nByte* key, int keySize);
    void incrementNonce();
    nByte* scratch(int size);

    Common::Logger* mLogger;
    // The system's AES provider; in native builds the keyed cipher context.
    void* mAlgorithm = nullptr;
    void* mKey = nullptr;
    nByte* mKeyObject = nullptr;
    nByte mNonce[kNonceSize] = {};
    int mKeySize = 0;
    int mDatagramSizeLimit;
    int mMaxPayload;
    // Reused output buffer of the provider calls.
    nByte* mScratch = nullptr;
    int mScratchSize = 0;
};

} // namespace Corvane::Nimbra::Internal::Encryption
