// The datagram encryptor on the system's cryptography provider (CNG). Native
// builds (the stand-in service, the sanitizer and fuzz builds) have no CNG and
// use libcrypto's AES-GCM for the same datagram bodies instead.

#include "Nimbra/Internal/Encryptor.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

namespace Corvane::Nimbra::Internal::Encryption {

namespace MM = Common::MemoryManagement;
using Common::JVector;
using Common::Logger;

namespace {

const wchar_t* const kConstructor = L"Corvane::Nimbra::Internal::Encryption::Encryptor::Encryptor";
const wchar_t* const kDecrypt = L"Corvane::Nimbra::Internal::Encryption::Encryptor::decrypt";

#ifdef _WIN32
// Decrypting compares against this status only to extend its log message. The top bit is set, so
// the value is negative and succeeded already rejects it.
constexpr NTSTATUS kAuthTagMismatch = NTSTATUS(0xC000A002L);

// An NTSTATUS signals errors and warnings by a set top bit, which makes it negative; zero and
// positive values are success or information.
bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

// The mode information of one GCM call: nonce, authenticated data, tag.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(nByte* nonce, nByte* associated, int associatedSize,
                                               nByte* tag)
{
    // The structure stores pointers, not copies: the nonce, authenticated data and tag must stay
    // in place until the cipher call returns. The tag is written through its pointer when
    // encrypting and read through it when decrypting.
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce;
    info.cbNonce = Encryptor::kNonceSize;
    info.pbAuthData = associatedSize ? associated : nullptr;
    info.cbAuthData = ULONG(associatedSize);
    info.pbTag = tag;
    info.cbTag = Encryptor::kTagSize;
    return info;
}
#else
// Any size other than 16 or 24 ends up as AES-256, which reads 32 key bytes, so setUp rejects
// other sizes before it calls this.
const EVP_CIPHER* gcmCipher(int keySize)
{
    return keySize == 16   ? EVP_aes_128_gcm()
           : keySize == 24 ? EVP_aes_192_gcm()
                           : EVP_aes_256_gcm();
}

// One GCM pass over a body: the associated data, then the text. The tag is
// read after encrypting and checked when decrypting. The context holds the
// key schedule, made once; each pass only sets its nonce and direction.
bool gcm(void* context, bool encrypting, const nByte* nonce, const nByte* associated,
         int associatedSize, const nByte* in, int size, nByte* out, nByte* tag)
{
    // When decrypting, text reaches the output before the tag is checked, so the caller must
    // discard the output if this returns false.
    EVP_CIPHER_CTX* ctx = static_cast<EVP_CIPHER_CTX*>(context);
    int written = 0, last = 0;
    // A null cipher and key leave the prepared ones in place. No nonce length is set, as GCM's
    // default of 12 bytes is the 96-bit nonce used here.
    bool ok =
        ctx && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, encrypting ? 1 : 0) == 1;
    // A null output pointer marks the input as associated data, which is authenticated but not
    // encrypted.
    ok = ok && (!associatedSize ||
                EVP_CipherUpdate(ctx, nullptr, &written, associated, associatedSize) == 1);
    // The nonce is authenticated too, after the caller's bytes. The CNG branch joins them in the
    // same order; a different order on one side would give a different tag and make every body
    // fail on the other.
    ok = ok && EVP_CipherUpdate(ctx, nullptr, &written, nonce, Encryptor::kNonceSize) == 1;
    ok = ok && (!size || EVP_CipherUpdate(ctx, out, &written, in, size) == 1);
    // The tag has to be set before the final call, since that call does the comparison.
    if (ok && !encrypting)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, Encryptor::kTagSize, tag) == 1;
    // With no text, written still holds the 12 left by the nonce update above, so the offset must
    // be 0 in that case.
    ok = ok && EVP_CipherFinal_ex(ctx, out + (size ? written : 0), &last) == 1;
    // The tag exists only once the final call has completed.
    if (ok && encrypting)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, Encryptor::kTagSize, tag) == 1;
    return ok;
}
#endif

} // namespace

// Failure does not throw: if setUp fails, mKey stays unset and both encrypt and decrypt return
// empty vectors. A chaining mode other than GCM is reported, if there is a logger, and otherwise
// ignored, since setUp selects GCM regardless. The payload limit is the datagram limit less 72, so
// 1200 gives 1128.
Encryptor::Encryptor(Logger* logger, const nByte* key, int keySize, int chainingMode,
                     int datagramSizeLimit)
    : mLogger(logger), mDatagramSizeLimit(datagramSizeLimit), mMaxPayload(datagramSizeLimit - 72)
{
    if (chainingMode != ChainingMode::GCM && mLogger)
        Logger::log(*mLogger, Common::DebugLevel::ERRORS, CV_WFILE, kConstructor, true, __LINE__,
                    L"An unsupported chaining mode has been specified - overriding the specified "
                    L"mode with ChainingMode::GCM.");
    if (setUp(key, keySize)) {
        if (mLogger)
            Logger::log(*mLogger, Common::DebugLevel::INFO, CV_WFILE, kConstructor, true, __LINE__,
                        L"Encryptor initialized");
    }
}

Encryptor::~Encryptor()
{
#ifdef _WIN32
    // The key lives inside mKeyObject, so it is destroyed before that memory is released below,
    // and before its provider is closed.
    if (mKey)
        BCryptDestroyKey(mKey);
    if (mAlgorithm)
        BCryptCloseAlgorithmProvider(mAlgorithm, 0);
#else
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(mAlgorithm));
    if (mKeyObject) {
        // Writing through a volatile pointer keeps the compiler from dropping the wipe as stores
        // to memory that is about to be freed.
        volatile nByte* wipe = mKeyObject;
        for (int i = 0; i < mKeySize; ++i)
            wipe[i] = 0;
    }
#endif
    MM::deallocate(mKeyObject);
    MM::deallocate(mScratch);
}

// Every step is checked: an encryptor that is not fully set up must never
// hand out plaintext or bytes under a key nobody agreed on.
bool Encryptor::setUp(const nByte* key, int keySize)
{
    // The chain below stops at the first step that fails and leaves its message here, with the
    // number to print in status. A 20-byte key, for example, sets status to 20 and is logged as
    // key material of 20 bytes.
    const wchar_t* failure = nullptr;
    long status = 0;
#ifdef _WIN32
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE keyHandle = nullptr;
    DWORD objectLength = 0, written = 0;
    if (keySize != 16 && keySize != 24 && keySize != 32) {
        failure = L"key material of %ld bytes (16, 24 or 32 are needed)";
        status = keySize;
    } else if (!succeeded(status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM,
                                                               nullptr, 0))) {
        failure = L"opening the AES provider failed with bcrypt error 0x%lx";
    } else if (!succeeded(status = BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                                                     PUCHAR(BCRYPT_CHAIN_MODE_GCM),
                                                     ULONG(sizeof BCRYPT_CHAIN_MODE_GCM), 0))) {
        // The property size passed above is that of the whole wide string literal in bytes, its
        // terminating null included.
        failure = L"selecting GCM failed with bcrypt error 0x%lx";
    } else if (!succeeded(status = BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH,
                                                     PUCHAR(&objectLength), sizeof objectLength,
                                                     &written, 0))) {
        failure = L"reading the key object size failed with bcrypt error 0x%lx";
    } else if (!(mKeyObject = static_cast<nByte*>(MM::allocate(objectLength ? objectLength : 1)))) {
        failure = L"no memory for the key object";
    } else if (std::memset(mKeyObject, 0, objectLength),
               !succeeded(status = BCryptGenerateSymmetricKey(algorithm, &keyHandle, mKeyObject,
                                                              objectLength, const_cast<PUCHAR>(key),
                                                              ULONG(keySize), 0))) {
        // The comma expression above clears the key object before the key is built in it. That
        // memory has to stay allocated for as long as the key handle is in use.
        failure = L"making the key failed with bcrypt error 0x%lx";
    } else if (!succeeded(status = BCryptGenRandom(nullptr, mNonce, sizeof mNonce,
                                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        failure = L"drawing the nonce failed with bcrypt error 0x%lx";
    }
    // The handles move into the members only after every step has passed, so a set mKey also means
    // that the nonce has been drawn.
    if (!failure) {
        mAlgorithm = algorithm;
        mKey = keyHandle;
        return true;
    }
    // The handles are still local here and the destructor will not see them, so they are released
    // now: the key first, then its provider, and the key object's memory last.
    if (keyHandle)
        BCryptDestroyKey(keyHandle);
    if (algorithm)
        BCryptCloseAlgorithmProvider(algorithm, 0);
#else
    if (keySize != 16 && keySize != 24 && keySize != 32) {
        failure = L"key material of %ld bytes (16, 24 or 32 are needed)";
        status = keySize;
    } else if (!(mKeyObject = static_cast<nByte*>(MM::allocate(unsigned(keySize))))) {
        failure = L"no memory for the key";
    } else if (RAND_bytes(mNonce, sizeof mNonce) != 1) {
        failure = L"drawing the nonce failed (%ld)";
    } else if (!(mAlgorithm = EVP_CIPHER_CTX_new()) ||
               EVP_CipherInit_ex(static_cast<EVP_CIPHER_CTX*>(mAlgorithm), gcmCipher(keySize),
                                 nullptr, key, nullptr, 1) != 1) {
        failure = L"setting up the cipher failed (%ld)";
    } else {
        std::memcpy(mKeyObject, key, size_t(keySize));
        mKeySize = keySize;
        // Serves as the ready mark that encrypt and decrypt test; the cipher itself works from the
        // key schedule in mAlgorithm.
        mKey = mKeyObject;
        return true;
    }
    // The context may exist even though keying it failed. Clearing the pointer afterwards keeps
    // the destructor from freeing it again.
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(mAlgorithm));
    mAlgorithm = nullptr;
#endif
    MM::deallocate(mKeyObject);
    // The destructor also deallocates this member, so it must not keep the released address.
    mKeyObject = nullptr;
    if (mLogger) {
        const Common::JString reason = Common::JString::format(failure, status);
        Logger::log(*mLogger, Common::DebugLevel::ERRORS, CV_WFILE, kConstructor, true, __LINE__,
                    L"datagram encryption is off: %ls", reason.cstr());
    }
    return false;
}

// The buffer only grows, and growing discards its contents: after a request for 100 bytes, one for
// 60 reuses it and one for 200 replaces it. A pointer from here is good until the next call. As
// encrypt and decrypt share the buffer and encrypt also advances mNonce, calls on one Encryptor
// must not overlap.
nByte* Encryptor::scratch(int size)
{
    if (size > mScratchSize) {
        MM::deallocate(mScratch);
        mScratch = static_cast<nByte*>(MM::allocate(unsigned(size)));
        // After a failed allocation the size falls back to 0, so the next request tries again.
        mScratchSize = mScratch ? size : 0;
    }
    return mScratch;
}

// GCM must not see the same nonce twice under one key, so each body takes the next value from a
// random start. A byte that turns to 0 carries into the one before it: an ending of 00 FF becomes
// 01 00, and the loop stops there because 01 is not 0.
void Encryptor::incrementNonce()
{
    // A 96-bit big-endian counter: the carry runs towards the first byte.
    for (int i = kNonceSize - 1; i >= 0 && ++mNonce[i] == 0; --i) {
    }
}

// An empty result means failure, since even an empty text yields a nonce and a tag. The text must
// not lie inside out, which is emptied before the text is read. With 100 bytes of text the
// ciphertext starts at offset 12 and the tag at 112.
JVector<nByte>& Encryptor::encrypt(JVector<nByte>& out, const nByte* plain, int size,
                                   const nByte* associated, int associatedSize)
{
    out.removeAllElements();
    if (!mKey || size < 0 || associatedSize < 0)
        return out;
#ifdef _WIN32
    // Scratch: the body (nonce, ciphertext, tag), then the authenticated data
    // (the caller's bytes and the nonce).
    nByte* body = scratch(size + kOverhead + associatedSize + kNonceSize);
    if (!body)
        return out;
    nByte* authenticated = body + size + kOverhead;
    if (associatedSize)
        std::memcpy(authenticated, associated, size_t(associatedSize));
    std::memcpy(authenticated + associatedSize, mNonce, kNonceSize);
    std::memcpy(body, mNonce, kNonceSize);
    // Nonce and tag point into the body itself, so the provider writes the tag straight behind the
    // ciphertext.
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
        modeInfo(body, authenticated, associatedSize + kNonceSize, body + kNonceSize + size);
    ULONG written = 0;
    // An empty text may come with a null pointer, so body stands in as an input address from which
    // zero bytes are read.
    const NTSTATUS status =
        BCryptEncrypt(mKey, const_cast<PUCHAR>(size ? plain : body), ULONG(size), &info, nullptr, 0,
                      body + kNonceSize, ULONG(size), &written, 0);
    // GCM output is as long as its input, so any other count is treated as a failure as well.
    if (!succeeded(status) || written != ULONG(size)) {
        if (mLogger)
            Logger::log(*mLogger, Common::DebugLevel::WARNINGS, CV_WFILE,
                        L"Corvane::Nimbra::Internal::Encryption::Encryptor::encrypt", true,
                        __LINE__, L"encryption failed with bcrypt error 0x%lx",
                        static_cast<unsigned long>(status));
        return out;
    }
    // The nonce advances only once a body is ready to be handed out; a failed pass released
    // nothing under the current value.
    incrementNonce();
    out = JVector<nByte>(body, unsigned(size + kOverhead));
#else
    // No room for authenticated data is needed here, because gcm feeds the caller's bytes and the
    // nonce to the cipher one after the other.
    nByte* body = scratch(size + kOverhead);
    if (!body)
        return out;
    std::memcpy(body, mNonce, kNonceSize);
    if (!gcm(mAlgorithm, true, mNonce, associated, associatedSize, plain, size, body + kNonceSize,
             body + kNonceSize + size)) {
        if (mLogger)
            Logger::log(*mLogger, Common::DebugLevel::WARNINGS, CV_WFILE,
                        L"Corvane::Nimbra::Internal::Encryption::Encryptor::encrypt", true,
                        __LINE__, L"encryption failed");
        return out;
    }
    incrementNonce();
    out = JVector<nByte>(body, unsigned(size + kOverhead));
#endif
    return out;
}

// Reverses encrypt; associated must hold the same bytes as it did there, or the tag check fails.
// The nonce is taken from the body and not from mNonce, so bodies can arrive in any order or go
// missing. An authentic body without text also leaves out empty, just as a failure does.
JVector<nByte>& Encryptor::decrypt(JVector<nByte>& out, const nByte* body, int size,
                                   const nByte* associated, int associatedSize)
{
    out.removeAllElements();
    // A body without room for nonce and tag is not read at all.
    if (!mKey || size < kOverhead || associatedSize < 0)
        return out;
#ifdef _WIN32
    // Scratch: the plaintext, then the authenticated data (the caller's bytes
    // and the datagram's own nonce).
    const int cipherSize = size - kOverhead;
    nByte* plain = scratch(cipherSize + associatedSize + kNonceSize + 1);
    if (!plain)
        return out;
    nByte* authenticated = plain + cipherSize + 1;
    if (associatedSize)
        std::memcpy(authenticated, associated, size_t(associatedSize));
    std::memcpy(authenticated + associatedSize, body, kNonceSize);
    // The mode information takes writable pointers while body is const, so the provider gets
    // copies of the nonce and tag.
    nByte nonce[kNonceSize], tag[kTagSize];
    std::memcpy(nonce, body, kNonceSize);
    std::memcpy(tag, body + kNonceSize + cipherSize, kTagSize);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
        modeInfo(nonce, authenticated, associatedSize + kNonceSize, tag);
    ULONG written = 0;
    const NTSTATUS status =
        BCryptDecrypt(mKey, const_cast<PUCHAR>(cipherSize ? body + kNonceSize : nonce),
                      ULONG(cipherSize), &info, nullptr, 0, plain, ULONG(cipherSize), &written, 0);
    // Whatever was written to plain before a failed check stays in the scratch buffer; out remains
    // empty.
    if (!succeeded(status) || written != ULONG(cipherSize)) {
        if (mLogger)
            Logger::log(*mLogger, Common::DebugLevel::WARNINGS, CV_WFILE, kDecrypt, true, __LINE__,
                        L"decryption failed with bcrypt error 0x%lx%ls",
                        static_cast<unsigned long>(status),
                        status == kAuthTagMismatch
                            ? L" - The computed authentication tag did not match the input "
                              L"authentication tag"
                            : L"");
        return out;
    }
    if (cipherSize)
        out = JVector<nByte>(plain, unsigned(cipherSize));
#else
    const int cipherSize = size - kOverhead;
    // The extra byte keeps the request above 0. A body without text would otherwise ask for 0
    // bytes, could get a null scratch pointer and would be taken for an allocation failure.
    nByte* plain = scratch(cipherSize + 1);
    if (!plain)
        return out;
    nByte tag[kTagSize];
    std::memcpy(tag, body + kNonceSize + cipherSize, kTagSize);
    // The leading bytes of body are passed as the nonce, which gcm also authenticates, so a
    // changed nonce fails the check like changed text does.
    if (!gcm(mAlgorithm, false, body, associated, associatedSize, body + kNonceSize, cipherSize,
             plain, tag)) {
        if (mLogger)
            Logger::log(*mLogger, Common::DebugLevel::WARNINGS, CV_WFILE, kDecrypt, true, __LINE__,
                        L"decryption failed - The computed authentication tag did not match the "
                        L"input authentication tag");
        return out;
    }
    if (cipherSize)
        out = JVector<nByte>(plain, unsigned(cipherSize));
#endif
    return out;
}

} // namespace Corvane::Nimbra::Internal::Encryption
