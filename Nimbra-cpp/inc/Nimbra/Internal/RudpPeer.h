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
// record. The incoming queues stay in ascending order of their numbers.
struct RudpChannelRecord {
    nByte channel = 0;
    RudpCommandQueue incomingReliableCommands;
    RudpCommandQueue incomingUnreliableCommands;
    int incomingReliableSequenceNumber = 0;
    int incomingUnreliableSequenceNumber = 0;
    RudpCommandQueue outgoingReliableCommands;
    RudpCommandQueue outgoingUnreliableCommands;
    int outgoingReliableSequenceNumber = 0;
    int outgoingUnreliableSequenceNumber = 0;
};

// How many of the sent commands that wait for their acknowledgement fall
// on each slot of their channel and reliable number: where a slot counts
// none, no command waits under any number of it, so an acknowledgement of
// nothing waiting (a second one, or one of a command taken back to be sent
// again) is told at once, without a walk over the waiting commands. A slot
// that counts some only says that the command may wait.
class RudpSentNumbers {
public:
    RudpSentNumbers();
    ~RudpSentNumbers();
    RudpSentNumbers(const RudpSentNumbers&) = delete;
    RudpSentNumbers& operator=(const RudpSentNumbers&) = delete;

    void add(nByte channel, int number)
    {
        if (mCounts)
            ++mCounts[slotOf(channel, number)];
    }
    // Each remove follows an add of the same channel and number.
    void remove(nByte channel, int number)
    {
        if (mCounts)
            --mCounts[slotOf(channel, number)];
    }
    bool mayWait(nByte channel, int number) const
    {
        return !mCounts || mCounts[slotOf(channel, number)] != 0;
    }
    void clear();

private:
    // Far more than the window's commands, which take one slot each while
    // their numbers follow each other.
    static constexpr unsigned kSlots = 4096;
    static unsigned slotOf(nByte channel, int number)
    {
        return (static_cast<unsigned>(number) + channel * 1031u) & (kSlots - 1);
    }

    // Null when it could not be made: every number may wait then.
    unsigned short* mCounts;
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
    bool sendOwned(nByte commandType, nByte* data, int size, nByte channel) override;
    bool sendOperation(const OperationRequest& request, nByte commandType, nByte channel,
                       bool encrypt, nByte messageType) override;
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
    const RudpCommandQueue& getSentReliableCommands() const { return mSentReliableCommands; }

private:
    RudpChannelRecord* record(nByte channel);
    int recordCount() const { return mChannelCount + 1; }
    template <class Count> int sumOverChannels(Count count) const;
    void freeRecords();
    int fragmentSize() const;
    // An operation framed by writer and queued as one command.
    bool queueOperation(const OperationRequest& request, nByte commandType, nByte channel,
                        nByte messageType, Common::Helpers::SerializerImplementation& writer);
    // owned, when set, is data as a counted array that the queue takes over.
    bool queueMessage(nByte commandType, const nByte* data, int size, nByte channel, bool isInit,
                      nByte* owned = nullptr);
    void countQueued(const RudpCommand& command);
    void countControl(TrafficStatsCounter& counter, const RudpCommand& command);
    void sendInFragments(const nByte* data, int size, nByte channel, nByte* owned);
    void queueOutgoingReliableCommand(RudpCommand&& command);
    void countOutgoingReliable(const RudpChannelRecord& r);
    void queueReliableInPlace(const nByte* data, int size, nByte channel);
    // A command sent again goes ahead of those never sent, in its number's
    // place among the other resends: the far end waits for it.
    void queueResend(RudpCommand&& command);
    void queueOutgoingUnreliableCommand(RudpCommand&& command);
    void queueOutgoingAcknowledgement(RudpCommand&& ack);
    // Moves command at of queue to the sent list.
    void queueSentReliableCommand(RudpCommandQueue& queue, unsigned at);
    // The same for a command behind passed-over ones: its slot stays as a
    // gap (see RudpCommandQueue::closeGaps).
    void queueSentReliableCommandLeavingGap(RudpCommandQueue& queue, unsigned at);
    void warnAt(unsigned size, unsigned short threshold, int status, const wchar_t* text,
                int channel = -1);

    // Sending.
    void startDatagram();
    // False when the connection ended; resent tells whether a command was
    // queued to go out again.
    bool checkTimeouts(bool& resent);
    // Whether a reliable command of size bytes may go out now.
    bool windowAdmits(int size) const;
    // Commands from the front of queue into the datagram while they fit (and
    // the window lets reliable ones through), reliable ones that fit from a
    // little further back when the next does not; the number left.
    int serializeToBuffer(RudpCommandQueue& queue);
    // Whether a further datagram could carry something now.
    bool moreToSend() const;
    void sendDatagram();

    // Receiving.
    void onReceiveError();
    bool openDatagram(nByte* data, int length, Rudp::Datagram& datagram);
    void readCommands(const Rudp::Datagram& datagram);
    void execute(RudpCommand& command);
    void onAck(const RudpCommand& ack);
    bool removeSentReliableCommand(int sequenceNumber, nByte channel, nByte& commandType);
    // The position of reliable number in the sorted queue: the first element
    // whose number is not below it.
    static unsigned lowerBound(const RudpCommandQueue& queue, int number);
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

protected:
    // The connection's state, open to derived peers as PeerBase's is: a test
    // peer keeps it once connected and puts it back between its inputs.
    RudpCommandQueue mOutgoingAcknowledgements;
    RudpCommandQueue mSentReliableCommands;
    RudpSentNumbers mSentNumbers;
    // The bytes of the sent reliable commands (the window's fill).
    int mBytesInFlight = 0;
    // Commands in the outgoing queues of all records, and the unreliable
    // ones among them.
    int mQueuedOutgoing = 0;
    int mQueuedUnreliable = 0;
    RudpChannelRecord* mRecords = nullptr;
    int mChannelCount = 0;
    // The records below this index have empty incoming queues: dispatching,
    // asked for at every service call, starts its walk here. Only storing an
    // incoming command fills a queue, and it moves the index down.
    int mFirstIncoming = 0;
    nByte* mDatagram = nullptr;
    int mFill = 0;
    int mCommandCount = 0;
    int mPeerClock = 0;
    int mTimeOfLastAck = 0;
    int mNextResendCheck = 0;
    // The peer clock when the sent commands were last checked for the
    // disconnect time-out.
    int mLastTimeoutScan = -1;
    int mLastTimeoutScanLimit = 0;
    int mServerSentTime = 0;
    int mLastRestart;
    bool mDatagramEncryptionOn = false;
    bool mQueuingInit = false;
    // Received commands of the datagram being handled, and a decrypted body.
    RudpCommandQueue mReceived;
    Common::JVector<nByte> mPlain;
    Common::JVector<nByte> mSealed;
};

} // namespace Corvane::Nimbra::Internal
