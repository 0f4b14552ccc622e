/*
 * Keeps the data that a peer's connection and encryption code share: protocol details, the init
 * header, the payload key and the datagram encryptor. The constructor fills the fixed part of the
 * header, and later calls set, replace or clear the keys. Payload keys all pass through
 * setPayloadKey, which keeps the key and its two flags in step.
 */
#include "Nimbra/Internal/PeerData.h"

#include <cstring>

#include "Common/Serializer.h"
#include "Nimbra/Internal/Encryptor.h"
#include "Nimbra/Internal/PayloadEncryption.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using Common::DebugLevel::ERRORS;

namespace {

// Key bytes are wiped before their memory goes back to the pool.
void wipeAndFree(nByte* key)
{
    if (!key)
        return;
    // Volatile keeps the compiler from dropping writes to memory that is about to be freed. The
    // loop relies on the buffer having kPayloadKeySize bytes.
    volatile nByte* p = key;
    for (int i = 0; i < kPayloadKeySize; ++i)
        p[i] = 0;
    MM::deallocateArray(key);
}

} // namespace

// Any value other than COMPACT is treated as the classic protocol.
SerializationProtocolInfo::SerializationProtocolInfo(nByte serializationProtocol)
    : minorVersion(serializationProtocol == Common::SerializationProtocol::COMPACT ? 8 : 6),
      name(serializationProtocol == Common::SerializationProtocol::COMPACT ? L"CvBinaryV18"
                                                                           : L"CvBinaryV16"),
      protocol(serializationProtocol == Common::SerializationProtocol::COMPACT ? 1 : 0)
{
}

PeerData::PeerData(NimbraListener* listener_, nByte serializationProtocol)
    : listener(listener_), protocolInfo(serializationProtocol)
{
    // Ends where the application id begins; connect fills in the id. Two version numbers share one
    // byte, so 4 and 1 would give 0x41 and each has to stay below 16.
    const nByte header[kInitHeaderAppIdOffset] = {0xF3,
                                                  0,
                                                  protocolInfo.majorVersion,
                                                  protocolInfo.minorVersion,
                                                  protocolInfo.sdkId,
                                                  nByte(kClientVersion[0] << 4 | kClientVersion[1]),
                                                  kClientVersion[2],
                                                  kClientVersion[3],
                                                  0};
    std::memset(initHeader, 0, sizeof initHeader);
    std::memcpy(initHeader, header, sizeof header);
}

PeerData::~PeerData()
{
    wipeAndFree(mPayloadKey);
    Common::MemoryManagement::destroyAndDeallocate(mDatagramEncryptor);
}

// Copies kPayloadKeySize bytes from key; null just removes the key. The old key is freed first, so
// key must not point into it. If the allocation fails, encryption stays unavailable.
void PeerData::setPayloadKey(const nByte* key, bool fromExchange)
{
    wipeAndFree(mPayloadKey);
    mPayloadKey = nullptr;
    keyFromExchange = false;
    payloadEncryptionAvailable = false;
    if (!key)
        return;
    mPayloadKey = MM::allocateArray<nByte>(kPayloadKeySize);
    if (!mPayloadKey)
        return;
    std::memcpy(mPayloadKey, key, kPayloadKeySize);
    keyFromExchange = fromExchange;
    payloadEncryptionAvailable = true;
}

// Takes ownership and frees the previous encryptor, so never pass the one already held.
void PeerData::setDatagramEncryptor(Encryption::Encryptor* encryptor)
{
    MM::destroyAndDeallocate(mDatagramEncryptor);
    mDatagramEncryptor = encryptor;
}

bool PeerData::setPayloadEncryptionSecret(const Common::JVector<nByte>& secret,
                                          Common::Logger& logger)
{
    if (secret.getSize() < unsigned(kPayloadKeySize)) {
        // A shorter secret would leave part of the key unset.
        Common::Logger::log(logger, ERRORS, CV_WFILE,
                            L"Corvane::Nimbra::NimbraPeer::setPayloadEncryptionSecret", true,
                            __LINE__, L"failed: the secret has %u bytes, %d are needed",
                            secret.getSize(), kPayloadKeySize);
        return false;
    }
    // Bytes beyond kPayloadKeySize are ignored. The flag returned below is false if the key could
    // not be allocated.
    setPayloadKey(secret.getDataPointer(), false);
    return payloadEncryptionAvailable;
}

void PeerData::initDatagramEncryption(const Common::JVector<nByte>& keyMaterial,
                                      Common::Logger* logger)
{
    // Frees the old encryptor before the new one is made, so the two never exist together.
    setDatagramEncryptor(nullptr);
    setDatagramEncryptor(MM::allocateObject<Encryption::Encryptor>(
        logger, keyMaterial.getDataPointer(), int(keyMaterial.getSize()),
        Encryption::ChainingMode::GCM, 1200));
    datagramEncryptionKey = keyMaterial;
}

} // namespace Corvane::Nimbra::Internal
