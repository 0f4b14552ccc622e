#pragma once
// The transport-independent core of a protocol peer. It turns operations into
// framed, optionally encrypted messages for its transport form to send, checks,
// decrypts and decodes every message the transport receives and reports it to
// the NimbraListener, builds the init request that opens a connection, keeps
// the connection state, round-trip figures and statistics, and runs region
// pings on threads of their own. The reliable-UDP and stream peers derive from
// it and supply the operations marked "transport" below.

#include "Common/Retainable.h"
#include "Common/SmartPointer.h"
#include "Nimbra/Internal/NimbraConnect.h"
#include "Nimbra/Internal/PeerData.h"
#include "Nimbra/Internal/TrafficStatsCounter.h"

namespace Corvane::Common::Helpers {
class SerializerImplementation;
}

namespace Corvane::Nimbra::Internal {

// The first byte of every message.
constexpr nByte kMessageMagic = 0xF3;
constexpr nByte kEncryptedFlag = 0x80;

namespace MessageType {
enum : nByte {
    INIT = 0,
    INIT_RESPONSE = 1,
    OPERATION = 2,
    OPERATION_RESPONSE = 3,
    EVENT = 4,
    INTERNAL_OPERATION = 6,
    INTERNAL_OPERATION_RESPONSE = 7,
    MESSAGE = 8,
    RAW_MESSAGE = 9,
};
}

// Command types the transports' send takes.
namespace CommandType {
enum : nByte { SEND_RELIABLE = 6, SEND_UNRELIABLE = 7 };
}

// Result of a region ping that got no answer in time or could not be sent.
constexpr int kPingTimeout = 800;

class PeerBase : public Common::Helpers::Retainable, public NimbraConnectListener {
public:
    enum State : int {
        DISCONNECTED = 0,
        CONNECTING = 1,
        CONNECTED = 3,
        DISCONNECTING = 4,
        FAILED = 6
    };

    // What the current connection was opened with.
    struct InitValues {
        Common::JString address;
        Common::JString appId;
        Common::Object customData;
        bool ipv6 = false;
    };

    // packetHeaderSize: the per-datagram overhead the statistics add to the
    // command bytes (12 on UDP, 0 on streams).
    PeerBase(PeerData* peerData, Common::Logger* logger, nByte connectionProtocol,
             int packetHeaderSize);
    ~PeerBase() override;

    // NimbraConnectListener; onReceiveData is the transport's.
    void onConnect(int error) override;
    void onConnectionError(int error) override;

    // The shared part of connecting; the transport form creates its
    // connection on first use and then calls this.
    virtual bool connect(const Common::JString& address, const Common::JString& appId,
                         const Common::Object& customData);
    virtual void disconnect() = 0; // transport
    virtual void service(bool dispatch);
    virtual void serviceBasic();
    virtual bool sendOutgoingCommands() = 0; // transport
    virtual bool sendAcksOnly() { return false; }
    virtual bool dispatchIncomingCommands() = 0; // transport
    virtual bool opCustom(const OperationRequest& request, bool sendReliable, nByte channel,
                          bool encrypt, nByte messageType);
    virtual bool fetchServerTimestamp() = 0; // transport
    virtual bool establishEncryption();
    virtual bool pingServer(const Common::JString& address, unsigned pingCount);
    virtual int countQueuedIncomingReliableCommands() const = 0; // transport
    virtual int countQueuedIncomingCommands() const = 0;         // transport
    virtual int countQueuedOutgoingCommands() const = 0;         // transport
    virtual void stopConnection();
    virtual void cleanup();
    virtual void reset();
    virtual void onDisconnected();
    // Queues one message: commandType 6 reliable, 7 unreliable. Transport.
    virtual bool send(nByte commandType, const nByte* data, int size, nByte channel) = 0;
    // send, taking over data (a counted array, MemoryManagement::
    // allocateArray): a transport that keeps the bytes need not copy them.
    virtual bool sendOwned(nByte commandType, nByte* data, int size, nByte channel);
    // The framed message in a new counted array (MemoryManagement::
    // allocateArray) that the caller frees with deallocateArray.
    virtual bool serializeOperation(const OperationRequest& request, nByte** data, int* size,
                                    bool encrypt, nByte messageType);
    // Frames and queues one operation (commandType as for send); a
    // transport that copies what it queues may send the frame from where it
    // was written.
    virtual bool sendOperation(const OperationRequest& request, nByte commandType, nByte channel,
                               bool encrypt, nByte messageType);
    // The frame's two head bytes (unencrypted) and the operation's body,
    // written into writer.
    bool writeOperation(const OperationRequest& request, nByte messageType,
                        Common::Helpers::SerializerImplementation& writer);
    // Checks, decrypts, decodes and dispatches one received message; false
    // when its frame is refused.
    virtual bool deserializeOperation(const nByte* data, int size);
    virtual bool deserializeOperationResponse(const nByte* body, bool encrypted, int size,
                                              nByte messageType);
    virtual bool deserializeEvent(const nByte* body, bool encrypted, int size);
    virtual bool deserializeMessage(const nByte* body, bool encrypted, int size);
    virtual bool deserializeRawMessage(const nByte* body, bool encrypted, int size);
    virtual void updateRoundTripTimeAndVariance(int sample);
    virtual void clearAllQueues() = 0; // transport
    virtual bool opExchangeKeysForEncryption();
    virtual void deriveSharedKey(const OperationResponse& response);
    virtual void onInternalOperationResponse(const OperationResponse& response) { (void)response; }
    virtual void initCallback();
    // A new connection of the transport's kind reporting to listener. Transport.
    virtual NimbraConnect* createConnect(NimbraConnectListener* listener) = 0;
    // The bytes a region ping sends. Transport.
    virtual bool getPingPayload(Common::JVector<nByte>& payload) = 0;
    virtual bool isDatagramEncryptionOn() const { return false; }

    // The statistics, fresh, and the stopwatch started (which switches them on).
    void resetTrafficStats();
    void resetTrafficStatsMaxima();

    int getState() const { return mState; }
    int getRoundTripTime() const { return mRoundTripTime; }
    int getRoundTripTimeVariance() const { return mRoundTripTimeVariance; }
    int getTimestampOfLastReceive() const { return mTimestampOfLastReceive; }
    nByte getConnectionProtocol() const { return mConnectionProtocol; }
    bool isInitResponseReceived() const { return mInitResponseReceived; }
    const TrafficStats& getTrafficStatsIncoming() const { return *mTrafficStatsIncoming; }
    const TrafficStats& getTrafficStatsOutgoing() const { return *mTrafficStatsOutgoing; }
    const TrafficStatsGameLevel& getTrafficStatsGameLevel() const
    {
        return *mTrafficStatsGameLevel;
    }
    const Common::JVector<nByte>& getInitRequest() const { return mInitRequest; }
    const InitValues* getInitValues() const { return mInitValues.get(); }
    PeerData* getPeerData() const { return mPeerData; }
    // The peer clock: milliseconds since the last reset or stop.
    int getPeerTime() const;

protected:
    // The peer a region ping takes its payload and connection from: this one,
    // retained. The stream peer gives WebSocket pings a UDP peer instead.
    virtual PeerBase* acquirePingPeer();

    void reportStatus(int statusCode);
    // In states 0 and 4 a server time cannot be fetched: logs it, reports
    // 1030 and returns true.
    bool refuseTimestampWhileDisconnected(const wchar_t* function);
    NimbraListener* listener() const { return mPeerData->listener; }
    // The counters, gathered only while the statistics switch is on.
    bool trafficStatsOn() const { return mPeerData->isTrafficStatsEnabled(); }
    void countSendCall();
    void countDispatchCall();

    PeerData* mPeerData;
    Common::Logger* mLogger;
    unsigned short mPeerId = 0xFFFF;
    int mChallenge = 0;
    Common::JString mServerAddress;
    int mState = DISCONNECTED;
    NimbraConnect* mConnection = nullptr;
    int mTimeBase = 0;
    int mServerTimeOffset = 0;
    bool mServerTimeOffsetAvailable = false;
    int mRoundTripTime = 0;
    int mRoundTripTimeVariance = 0;
    int mTimestampOfLastReceive = 0;
    int mByteCountLastOperation = 0;
    int mByteCountCurrentDispatch = 0;
    bool mIsSendingCommand = false;
    bool mInitResponseReceived = false;
    int mPacketLossByCrc = 0;
    TrafficStatsCounter* mTrafficStatsIncoming;
    TrafficStatsCounter* mTrafficStatsOutgoing;
    TrafficStatsGameLevelCounter* mTrafficStatsGameLevel;
    Common::JVector<Common::JString> mPingResultAddresses;
    Common::JVector<int> mPingResultTimes;
    Common::JVector<nByte> mInitRequest;
    nByte mConnectionProtocol;
    nByte* mExchangeSecret = nullptr;
    int mExchangeSecretSize = 0;
    Common::Helpers::UniquePointer<InitValues> mInitValues;

private:
    bool buildInitRequest();
    // The body in plain text: itself, or decrypted into decrypted (which the
    // caller frees); null when it cannot be decrypted.
    const nByte* plainBody(const nByte* body, bool encrypted, int& size, nByte*& decrypted,
                           const wchar_t* function);
    void freeExchangeSecret();
    void addPingResult(const Common::JString& address, int ms);
    static void pingThread(void* record);
    int pingOnce(NimbraConnect& connection, PingListener& counts,
                 const Common::JVector<nByte>& payload);
};

} // namespace Corvane::Nimbra::Internal
