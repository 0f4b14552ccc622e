#pragma once
// The peer over the service's reliable UDP: messages travel as commands in
// datagrams of at most 1200 bytes; reliable ones are sent again until they are
// acknowledged and are handed on in sequence per channel, large ones are split
// into fragments and joined again. Pings keep the connection alive and measure
// the round trip; once the server sends an encrypted datagram, every datagram
// is encrypted. Everything runs on the thread that services the peer.

#include "Nimbra/Internal/PeerBase.h"
#include "Nimbra/Internal/RudpCommand.h"

namespace Corvane::Nimbra::Internal {

// One channel's queues and numbers; the control channel (255) has the last
// record.
struct RudpChannelRecord {
    nByte channel = 0;
    Common::JVector<RudpCommand> incomingReliableCommands{0, 8};
    Common::JVector<RudpCommand> incomingUnreliableCommands{0, 8};
    int incomingReliableSequenceNumber = 0;
    int incomingUnreliableSequenceNumber = 0;
    Common::JVector<RudpCommand> outgoingReliableCommands{0, 8};
    Common::JVector<RudpCommand> outgoingUnreliableCommands{0, 8};
    int outgoingReliableSequenceNumber = 0;
    int outgoingUnreliableSequenceNumber = 0;
};

class RudpPeer : public PeerBase {
public:
    // The least time a reliable command waits for its acknowledgement before
    // it goes out again. On loopback or a LAN the measured round trip and its
    // variance fall to 0 ms, and a time-out built from them alone would
    // resend at every send call and spend the sent-count allowance within a
    // few milliseconds of a burst. From 50 ms, doubling gives such a link
    // about 3 s of resends (50 x 63 ms) before it gives up; slower links get
    // more from their own figures and never meet this bound.
    static constexpr int kMinRoundTripTimeout = 50;

    RudpPeer(PeerData* peerData, Common::Logger* logger);
    ~RudpPeer() override;

    void onConnect(int error) override;
    void onReceiveData(nByte* data, int length, int error) override;
    bool connect(const Common::JString& address, const Common::JString& appId,
                 const Common::Object& customData) override;
    void disconnect() override;
    bool sendOutgoingCommands() override;
    bool sendAcksOnly() override;
    bool dispatchIncomingCommands() override;
    bool fetchServerTimestamp() override;
    int countQueuedIncomingReliableCommands() const override;
    int countQueuedIncomingCommands() const override;
    int countQueuedOutgoingCommands() const override;
    void cleanup() override;
    void reset() override;
    bool send(nByte commandType, const nByte* data, int size, nByte channel) override;
    void clearAllQueues() override;
    NimbraConnect* createConnect(NimbraConnectListener* listener) override;
    bool getPingPayload(Common::JVector<nByte>& payload) override;
    bool isDatagramEncryptionOn() const override { return mDatagramEncryptionOn; }

    int getBadPacketCount() const { return mPacketLossByCrc; }
    unsigned short getPeerId() const { return mPeerId; }
    int getChallenge() const { return mChallenge; }
    int getServerTimeOffset() const { return mServerTimeOffset; }
    bool isServerTimeOffsetAvailable() const { return mServerTimeOffsetAvailable; }
    // The commands that wait for their acknowledgement.
    const Common::JVector<RudpCommand>& getSentReliableCommands() const
    {
        return mSentReliableCommands;
    }

private:
    RudpChannelRecord* record(nByte channel);
    int recordCount() const { return mChannelCount + 1; }
    template <class Count> int sumOverChannels(Count count) const;
    void freeRecords();
    int fragmentSize() const;
    bool queueMessage(nByte commandType, const nByte* data, int size, nByte channel, bool isInit);
    void countQueued(const RudpCommand& command);
    void countControl(TrafficStatsCounter& counter, const RudpCommand& command);
    void sendInFragments(const nByte* data, int size, nByte channel);
    void queueOutgoingReliableCommand(RudpCommand&& command);
    void queueOutgoingUnreliableCommand(RudpCommand&& command);
    void queueOutgoingAcknowledgement(RudpCommand&& ack);
    void queueSentReliableCommand(const RudpCommand& command);
    void warnAt(unsigned size, unsigned short threshold, int status, const wchar_t* text,
                int channel = -1);

    // Sending.
    void startDatagram();
    bool checkTimeouts();
    int serializeToBuffer(Common::JVector<RudpCommand>& queue);
    void sendDatagram();

    // Receiving.
    void onReceiveError();
    bool openDatagram(nByte* data, int length, Rudp::Datagram& datagram);
    void readCommands(const Rudp::Datagram& datagram);
    void execute(RudpCommand& command);
    void onAck(const RudpCommand& ack);
    bool removeSentReliableCommand(int sequenceNumber, nByte channel, RudpCommand& removed);
    void onVerifyConnect(const RudpCommand& verify);
    void onServerDisconnect(const RudpCommand& command);
    void onFragment(RudpCommand& fragment);
    bool queueIncomingCommand(RudpCommand&& command);
    bool queueIncomingReliable(RudpChannelRecord& record, RudpCommand&& command);
    bool queueIncomingUnreliable(RudpChannelRecord& record, RudpCommand&& command);

    // Dispatching.
    // -1 when nothing was dispatched, else the result of the dispatch.
    int dispatchUnreliable(RudpChannelRecord& record);
    int dispatchReliable(RudpChannelRecord& record);
    int dispatchFragments(RudpChannelRecord& record);
    // Ends the connection with a status: state 6, then disconnect.
    void failConnection(int status);

    void refreshClock() { mPeerClock = getPeerTime(); }

    Common::JVector<RudpCommand> mOutgoingAcknowledgements{0, 16};
    Common::JVector<RudpCommand> mSentReliableCommands{0, 16};
    RudpChannelRecord* mRecords = nullptr;
    int mChannelCount = 0;
    nByte* mDatagram = nullptr;
    int mFill = 0;
    int mCommandCount = 0;
    int mPeerClock = 0;
    int mTimeOfLastAck = 0;
    int mNextResendCheck = 0;
    int mServerSentTime = 0;
    int mLastRestart;
    bool mDatagramEncryptionOn = false;
    bool mQueuingInit = false;
    // Received commands of the datagram being handled, and a decrypted body.
    Common::JVector<RudpCommand> mReceived{0, 8};
    Common::JVector<nByte> mPlain;
    Common::JVector<nByte> mSealed;
};

} // namespace Corvane::Nimbra::Internal
