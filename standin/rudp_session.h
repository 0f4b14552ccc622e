#pragma once
// One client's reliable UDP connection at the server: acknowledgements both
// ways, resends, messages handed on in sequence per channel, fragments joined
// and made, DISCONNECT both ways, and datagram encryption from the init on
// when the listener has a key.

#include <map>
#include <vector>

#include "Nimbra/Internal/RudpCommand.h"
#include "message_link.h"
#include "udp_socket.h"

namespace standin {

class RudpListener;

// The acknowledgements waiting for the next flush, which sends them all: a
// vector read from its front and emptied once read keeps its room, so the
// commands cost no allocation of their own.
class AckQueue {
public:
    using Command = Corvane::Nimbra::Internal::RudpCommand;

    bool isEmpty() const { return mHead == mItems.size(); }
    size_t size() const { return mItems.size() - mHead; }
    Command& front() { return mItems[mHead]; }
    void addElement(Command&& command) { mItems.push_back(std::move(command)); }
    void removeFront()
    {
        if (++mHead < mItems.size())
            return;
        mItems.clear();
        mHead = 0;
    }

private:
    std::vector<Command> mItems;
    size_t mHead = 0;
};

// The reliable commands of one channel that wait to be handed on, by their
// numbers: number n sits in slot n % size of a ring that doubles when a
// number lies further ahead than it reaches. Every number held lies after
// the last one handed on (the base) and within the ring's size of it, so no
// two share a slot; a message coming in sequence costs no allocation.
class ReliableWindow {
public:
    using Command = Corvane::Nimbra::Internal::RudpCommand;

    // The command held under number, or null.
    const Command* find(int number) const;
    Command* find(int number)
    {
        return const_cast<Command*>(static_cast<const ReliableWindow&>(*this).find(number));
    }
    // Holds a command whose number lies after base and is not held yet;
    // false (nothing held) when it lies more than limit numbers after base.
    bool hold(int base, Command&& command, size_t limit);
    // The command held under number, moved out; number must be held.
    Command take(int number);
    void drop(int number);
    // The first fragment of the message starting at start (count fragments)
    // that is held, or null; only the numbers after base can be held.
    const Command* firstFragmentOf(int base, int start, int count) const;

private:
    size_t slotOf(int number) const { return size_t(unsigned(number)) & (mSlots.size() - 1); }

    // Empty slots hold a command of type 0.
    std::vector<Command> mSlots;
};

class RudpSession : public MessageTransport {
public:
    RudpSession(RudpListener& owner, const Endpoint& client, uint16_t peerId, int challenge,
                Role& role);
    ~RudpSession() override;

    // The commands of one datagram of this client. Their acknowledgements
    // and answers wait for the end of the batch of datagrams.
    void onDatagram(const Corvane::Nimbra::Internal::Rudp::Datagram& datagram);
    void onBatchEnd();
    // Resends what waits too long; ends a session that went silent.
    void tick();
    bool isFinished() const { return mFinished; }
    int getChallenge() const { return mChallenge; }

    void sendMessage(const uint8_t* data, int size, uint8_t channel, bool reliable) override;
    void disconnect(int reason) override;
    void onInitAccepted() override;
    std::string describe() const override;

    struct State;
    // The whole session as it is now, and put back: a test fixture feeds one
    // open session many inputs, each from the same start.
    State state() const;
    void restore(const State& state);

private:
    using Command = Corvane::Nimbra::Internal::RudpCommand;
    struct Channel {
        int incomingReliable = 0;
        int incomingUnreliable = 0;
        int outgoingReliable = 0;
        int outgoingUnreliable = 0;
        ReliableWindow reliable;
        std::map<int, Command> unreliable; // by unreliable number
        // Stored since the last delivery.
        bool pending = false;
    };

    Channel* channel(uint8_t id);
    bool execute(Command& command);
    void onAck(const Command& ack);
    bool store(Command&& command);
    void deliver(Channel& channel, uint8_t id);
    // Hands on what the batch's datagrams brought, channel by channel.
    void deliverPending();
    bool deliverReliable(Channel& channel, uint8_t id);
    bool deliverFragments(Channel& channel, uint8_t id, const Command& head);
    void deliverUnreliable(Channel& channel, uint8_t id);
    void queueReliable(Command&& command);
    // Before the commands never sent, in number order among other resends.
    void queueResend(Command&& command);
    bool windowAdmits(int size) const;
    bool holdAcks() const;
    void flush();
    void flushUnlessReading();
    int resendTimeout() const;
    void finish(const char* why);

    RudpListener& mOwner;
    Endpoint mClient;
    uint16_t mPeerId;
    int mChallenge;
    MessageLink mLink;
    std::vector<Channel> mChannels; // 0 to 19, then the control channel
    AckQueue mAcks;
    // Rings that keep their room: a command goes through both without an
    // allocation of its own.
    Corvane::Nimbra::Internal::RudpCommandQueue mOutgoing;
    Corvane::Nimbra::Internal::RudpCommandQueue mSent;
    int mBytesInFlight = 0;
    bool mEncrypting = false;
    // The init comes as channel 0's first message; with a key the numbers of
    // that channel move by the key's offset once it is in.
    bool mInitOffsetPending = false;
    bool mFinished = false;
    // Datagrams of the current batch came from this client.
    bool mInBatch = false;
    bool mClientLeft = false;
    // The last reliable command received was a fragment, not its message's
    // last.
    bool mFragmentsComing = false;
    bool mDisconnectAfterInit = false;
    // For the log line at the end.
    unsigned mDatagramsIn = 0, mDatagramsOut = 0, mResends = 0;
    int mRoundTripTime = 50;
    int mRoundTripVariance = 25;
    int mLastReceive;
    Corvane::Common::JVector<uint8_t> mSealed;
};

struct RudpSession::State {
    uint16_t peerId = 0;
    int challenge = 0;
    MessageLink::State link;
    std::vector<Channel> channels;
    AckQueue acks;
    std::vector<Command> outgoing, sent;
    int bytesInFlight = 0;
    bool encrypting = false, initOffsetPending = false, finished = false, inBatch = false,
         clientLeft = false, fragmentsComing = false, disconnectAfterInit = false;
    unsigned datagramsIn = 0, datagramsOut = 0, resends = 0;
    int roundTripTime = 0, roundTripVariance = 0, lastReceive = 0;
};

} // namespace standin
