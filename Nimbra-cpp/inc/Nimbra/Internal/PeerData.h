#pragma once
// The settings a protocol peer shares with its current transport form, and
// the fixed values of the client's protocol version.

#include "Common/JVector.h"
#include "Nimbra/NimbraListener.h"

namespace Corvane::Nimbra::Internal {

namespace Encryption {
class Encryptor;
}

// The serialisation protocol as the init request names it.
struct SerializationProtocolInfo {
    nByte sdkId = 17;
    nByte majorVersion = 1;
    nByte minorVersion;
    Common::JString name;
    nByte protocol;

    explicit SerializationProtocolInfo(nByte serializationProtocol);
};

// The client version 5.0.6.0 as the init request carries it.
constexpr nByte kClientVersion[4] = {5, 0, 6, 0};
constexpr const wchar_t* kClientVersionText = L"5.0.6.0";

constexpr int kInitHeaderSize = 41;
constexpr int kInitHeaderAppIdOffset = 9;
constexpr int kInitHeaderAppIdSize = 32;
constexpr int kInitHeaderVersionOffset = 5;
constexpr nByte kInitHeaderIPv6Bit = 0x80;

class PeerData {
public:
    PeerData(NimbraListener* listener, nByte serializationProtocol);
    ~PeerData();
    PeerData(const PeerData&) = delete;
    PeerData& operator=(const PeerData&) = delete;

    // The payload key (32 bytes) or null.
    const nByte* getPayloadKey() const { return mPayloadKey; }
    // Replaces the payload key by a copy of 32 bytes; null drops it.
    void setPayloadKey(const nByte* key, bool fromExchange);
    // Replaces the datagram encryptor (null drops it); takes it over.
    void setDatagramEncryptor(Encryption::Encryptor* encryptor);
    Encryption::Encryptor* getDatagramEncryptor() const { return mDatagramEncryptor; }
    // Takes the first 32 bytes of a secret the application was given as the
    // payload key, kept across connections; a shorter secret is refused.
    bool setPayloadEncryptionSecret(const Common::JVector<nByte>& secret, Common::Logger& logger);
    // Installs a new datagram encryptor for key material from the server and
    // keeps a copy of the material.
    void initDatagramEncryption(const Common::JVector<nByte>& keyMaterial, Common::Logger* logger);
    // Traffic statistics are gathered while the stopwatch runs.
    bool isTrafficStatsEnabled() const { return statsStartTime != 0; }

    NimbraListener* listener;
    nByte channelCount = 20;
    int disconnectTimeout = 10000;
    int sentCountAllowance = 5;
    int pingInterval = 2000;
    bool keyFromExchange = false;
    bool payloadEncryptionAvailable = false;
    unsigned short warningThresholdOutgoingReliable = 100;
    unsigned short warningThresholdOutgoingUnreliable = 100;
    unsigned short warningThresholdOutgoingAcks = 100;
    unsigned short warningThresholdIncomingReliable = 100;
    unsigned short warningThresholdIncomingUnreliable = 100;
    unsigned short warningThresholdSentReliable = 100;
    bool crcEnabled = false;
    int statsElapsedTime = 0;
    int statsStartTime = 0;
    int limitOfUnreliableCommands = 0;
    Common::JVector<nByte> datagramEncryptionKey;
    nByte initHeader[kInitHeaderSize];
    nByte quickResendAttempts = 0;
    SerializationProtocolInfo protocolInfo;

private:
    nByte* mPayloadKey = nullptr;
    Encryption::Encryptor* mDatagramEncryptor = nullptr;
};

} // namespace Corvane::Nimbra::Internal
