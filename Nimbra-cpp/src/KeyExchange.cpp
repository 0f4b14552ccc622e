// The Diffie-Hellman exchange of the payload key: the client sends 22^s mod p
// for a secret 160-bit s, the server answers with its own public value S, and
// the key is the SHA-256 of S^s mod p. The big numbers are libcrypto's.

#include <openssl/bn.h>

#include "Common/ValueObject.h"
#include "Nimbra/Internal/PayloadEncryption.h"
#include "Nimbra/Internal/PeerBase.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::Logger;
using Common::Object;
using namespace Common::DebugLevel;

namespace {

const wchar_t* const kStart = L"Corvane::Nimbra::Internal::PeerBase::opExchangeKeysForEncryption";
const wchar_t* const kDerive = L"Corvane::Nimbra::Internal::PeerBase::deriveSharedKey";

constexpr unsigned long kGenerator = 22;
// The top bits may come out as zeros, so the secret can take fewer than 20 bytes. That is why its
// size is kept beside it.
constexpr int kSecretBits = 160;

// The First Oakley Group (768 bits), big-endian.
constexpr nByte kPrime[96] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x3A, 0x36, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The numbers of one exchange step, freed (secrets wiped) when it ends.
struct Numbers {
    // Each of the four numbers is null if its allocation failed, so made() has to hold before any
    // of them is used. The context is created later, inside each step's own chain of calls.
    BIGNUM* generator = BN_new();
    BIGNUM* prime = BN_new();
    BIGNUM* secret = BN_new();
    BIGNUM* result = BN_new();
    BN_CTX* context = nullptr;
    // The free functions accept null, so a partly made set can be destroyed as well. The result is
    // wiped too because in deriveSharedKey it holds the shared secret.
    ~Numbers()
    {
        BN_CTX_free(context);
        BN_free(generator);
        BN_free(prime);
        BN_clear_free(secret);
        BN_clear_free(result);
    }
    bool made() const { return generator && prime && secret && result; }
};

// A number's minimal big-endian bytes (at least one allocated byte).
nByte* toBytes(const BIGNUM* number, int& size)
{
    // Leading zero bytes are dropped: 0x01FF gives two bytes, and zero gives a size of 0. The size
    // is set even when the allocation fails, so callers test the pointer, and they own the buffer.
    size = BN_num_bytes(number);
    nByte* bytes = MM::allocateArray<nByte>(unsigned(size > 0 ? size : 1));
    if (bytes)
        BN_bn2bin(number, bytes);
    return bytes;
}

} // namespace

bool PeerBase::establishEncryption()
{
    return opExchangeKeysForEncryption();
}

bool PeerBase::opExchangeKeysForEncryption()
{
    // A non-null secret doubles as the mark of a running exchange. Starting again would overwrite
    // the secret that belongs to the public value already sent, and the server's answer would then
    // yield a different key.
    if (mExchangeSecret) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, kStart, true, __LINE__,
                    L"Establishing encryption keys failed. Key-exchange is already in progress.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return false;
    }
    Numbers n;
    int publicSize = 0;
    nByte* publicBytes = nullptr;
    // The chain stops at the first failure, so each step can rely on the ones before it. The
    // secret is stored in the member because deriveSharedKey needs it once the answer arrives,
    // while the other numbers end with this call.
    const bool ok = n.made() && BN_set_word(n.generator, kGenerator) &&
                    BN_bin2bn(kPrime, sizeof kPrime, n.prime) &&
                    BN_rand(n.secret, kSecretBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) &&
                    (n.context = BN_CTX_new()) != nullptr &&
                    BN_mod_exp(n.result, n.generator, n.secret, n.prime, n.context) &&
                    (mExchangeSecret = toBytes(n.secret, mExchangeSecretSize)) != nullptr &&
                    (publicBytes = toBytes(n.result, publicSize)) != nullptr;
    if (!ok) {
        // The chain may have stored the secret before the public value's allocation failed.
        // Dropping it here keeps a later attempt from being refused as already in progress.
        freeExchangeSecret();
        MM::deallocateArray(publicBytes);
        Logger::log(*mLogger, ERRORS, CV_WFILE, kStart, true, __LINE__,
                    L"Establishing encryption keys failed. No key pair could be made.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return false;
    }
    // From here until deriveSharedKey sets the new key, payload encryption counts as unavailable.
    mPeerData->payloadEncryptionAvailable = false;
    Parameters parameters;
    parameters.put(1, Common::ValueObject<const nByte*>(publicBytes, publicSize));
    MM::deallocateArray(publicBytes);
    // The request goes out reliably on channel 0 and unencrypted, since the key is only being
    // agreed on. The internal message type keeps its operation code 0 apart from the application's
    // own codes.
    return opCustom(OperationRequest(0, parameters), true, 0, false,
                    MessageType::INTERNAL_OPERATION);
}

void PeerBase::deriveSharedKey(const OperationResponse& response)
{
    if (response.getReturnCode() != 0) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, kDerive, true, __LINE__,
                    L"establishing encryption keys failed. The server answered with return code "
                    L"%d.",
                    response.getReturnCode());
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return;
    }
    // The server's value comes under the same parameter key, 1, as the client's. It has to be a
    // one-dimensional byte array, because its first size and raw data are read directly below.
    const Object* serverKey = response.getParameters().getValue(1);
    if (!serverKey || serverKey->getType() != Common::TypeCode::BYTE ||
        serverKey->getDimensions() != 1) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, kDerive, true, __LINE__,
                    L"establishing encryption keys failed. Server's public key is NULL.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return;
    }
    if (!mExchangeSecret) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, kDerive, true, __LINE__,
                    L"establishing encryption keys failed. No key exchange is in progress.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return;
    }
    Numbers n;
    BIGNUM* limit = BN_new();
    const int serverSize = serverKey->getSizes()[0];
    const nByte* serverBytes = static_cast<const nByte*>(serverKey->getData());
    // In this step the generator field holds the server's value, the base of the power, and the
    // secret is rebuilt from the bytes kept by the first step. The limit is p - 1, so the accepted
    // values run from 2 to p - 2.
    bool ok = n.made() && limit && BN_bin2bn(kPrime, sizeof kPrime, n.prime) &&
              BN_bin2bn(serverBytes, serverSize, n.generator) &&
              BN_bin2bn(mExchangeSecret, mExchangeSecretSize, n.secret) &&
              BN_sub(limit, n.prime, BN_value_one());
    // A server value of 0, 1, p - 1 or beyond would force a key anyone can
    // compute.
    const bool inRange =
        ok && BN_cmp(n.generator, BN_value_one()) > 0 && BN_cmp(n.generator, limit) < 0;
    // The limit is not part of Numbers and needs its own release before the first return below. A
    // failed chain also leaves inRange false, so ok is tested with it to report the right error.
    BN_free(limit);
    if (ok && !inRange) {
        Logger::log(*mLogger, ERRORS, CV_WFILE, kDerive, true, __LINE__,
                    L"establishing encryption keys failed. Server's public key is out of range.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return;
    }
    int sharedSize = 0;
    nByte* shared = nullptr;
    ok = ok && (n.context = BN_CTX_new()) != nullptr &&
         BN_mod_exp(n.result, n.generator, n.secret, n.prime, n.context) &&
         (shared = toBytes(n.result, sharedSize)) != nullptr;
    if (!ok) {
        MM::deallocateArray(shared);
        Logger::log(*mLogger, ERRORS, CV_WFILE, kDerive, true, __LINE__,
                    L"establishing encryption keys failed. The shared key could not be computed.");
        reportStatus(StatusCode::ENCRYPTION_FAILED);
        return;
    }
    nByte key[kSha256Size];
    // The hash covers the minimal bytes of the shared number, without leading zeros. Both sides
    // must hash the same form, or their keys differ.
    sha256(shared, unsigned(sharedSize), key);
    // Writing through a volatile pointer keeps the compiler from dropping the wipe of memory that
    // is not read again.
    volatile nByte* wipe = shared;
    for (int i = 0; i < sharedSize; ++i)
        wipe[i] = 0;
    MM::deallocateArray(shared);
    // Clearing the secret ends the exchange, so establishEncryption can start a new one.
    freeExchangeSecret();
    mPeerData->setPayloadKey(key, true);
    wipe = key;
    for (int i = 0; i < kSha256Size; ++i)
        wipe[i] = 0;
    // Success is reported last, when the key is already set and a listener can act on it at once.
    reportStatus(StatusCode::ENCRYPTION_ESTABLISHED);
}

} // namespace Corvane::Nimbra::Internal
