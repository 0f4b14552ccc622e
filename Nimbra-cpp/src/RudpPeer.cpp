// The reliable UDP peer: queuing, sending and resending. Receiving and
// dispatching are in RudpPeerReceive.cpp.

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Common/ClassicProtocol.h"
#include "Common/CompactProtocol.h"
#include "Common/Serializer.h"
#include "RudpPeerShared.h"

namespace Corvane::Nimbra::Internal {

namespace {

// Round trips come from the server's numbers: a time-out built from them
// stays an int however large they are.
int saturated(long long ms)
{
    return ms > INT_MAX ? INT_MAX : int(ms);
}

} // namespace

// The numbers of the sent commands

RudpSentNumbers::RudpSentNumbers() : mCounts(MM::allocateArray<unsigned short>(kSlots))
{
    clear();
}

RudpSentNumbers::~RudpSentNumbers()
{
    MM::deallocateArray(mCounts);
}

void RudpSentNumbers::clear()
{
    if (mCounts)
        std::memset(mCounts, 0, kSlots * sizeof *mCounts);
}

RudpPeer::RudpPeer(PeerData* peerData, Logger* logger)
    : PeerBase(peerData, logger, ConnectionProtocol::UDP, kDatagramHeaderSize),
      // The first receive error may restart the transport at once.
      mLastRestart(elapsedMs(getTimeMs(), peerData->disconnectTimeout))
{
}

RudpPeer::~RudpPeer()
{
    freeRecords();
    MM::deallocateArray(mDatagram);
}

// Records and queues

RudpChannelRecord* RudpPeer::record(nByte channel)
{
    if (!mRecords)
        return nullptr;
    if (channel == kControlChannel)
        return &mRecords[mChannelCount];
    return channel < mChannelCount ? &mRecords[channel] : nullptr;
}

void RudpPeer::freeRecords()
{
    MM::destroyArray(mRecords);
    mRecords = nullptr;
    mFirstIncoming = 0;
    mOutgoingAcknowledgements.removeAllElements();
    mSentReliableCommands.removeAllElements();
    mSentNumbers.clear();
    mBytesInFlight = mQueuedOutgoing = mQueuedUnreliable = 0;
}

void RudpPeer::reset()
{
    PeerBase::reset();
    mChannelCount = mPeerData->channelCount;
    mRecords = MM::allocateArray<RudpChannelRecord>(unsigned(recordCount()));
    mFirstIncoming = 0;
    if (mRecords) {
        for (int i = 0; i < mChannelCount; ++i)
            mRecords[i].channel = nByte(i);
        mRecords[mChannelCount].channel = kControlChannel;
    }
    mDatagramEncryptionOn = false;
    mPeerClock = mTimeOfLastAck = mNextResendCheck = mServerSentTime = 0;
    mLastTimeoutScan = -1;
}

void RudpPeer::cleanup()
{
    MM::deallocateArray(mDatagram);
    mDatagram = nullptr;
    freeRecords();
    PeerBase::cleanup();
}

void RudpPeer::clearAllQueues()
{
    mOutgoingAcknowledgements.removeAllElements();
    mSentReliableCommands.removeAllElements();
    mSentNumbers.clear();
    mBytesInFlight = mQueuedOutgoing = mQueuedUnreliable = 0;
    for (int i = 0; mRecords && i < recordCount(); ++i) {
        RudpChannelRecord& r = mRecords[i];
        r.incomingReliableCommands.removeAllElements();
        r.incomingUnreliableCommands.removeAllElements();
        r.outgoingReliableCommands.removeAllElements();
        r.outgoingUnreliableCommands.removeAllElements();
    }
}

// The commands of the application's channels (not the control channel) in
// the queues the count takes; -1 without records.
template <class Count> int RudpPeer::sumOverChannels(Count count) const
{
    if (!mRecords)
        return -1;
    int n = 0;
    for (int i = 0; i < mChannelCount; ++i)
        n += int(count(mRecords[i]));
    return n;
}

int RudpPeer::countQueuedIncomingReliableCommands() const
{
    return sumOverChannels(
        [](const RudpChannelRecord& r) { return r.incomingReliableCommands.getSize(); });
}

int RudpPeer::countQueuedIncomingCommands() const
{
    return sumOverChannels([](const RudpChannelRecord& r) {
        return r.incomingReliableCommands.getSize() + r.incomingUnreliableCommands.getSize();
    });
}

int RudpPeer::countQueuedOutgoingCommands() const
{
    return sumOverChannels([](const RudpChannelRecord& r) {
        return r.outgoingReliableCommands.getSize() + r.outgoingUnreliableCommands.getSize();
    });
}

void RudpPeer::warnAt(unsigned size, unsigned short threshold, int status, const wchar_t* text,
                      int channel)
{
    if (size != threshold)
        return;
    Logger::log(*mLogger, WARNINGS, CV_WFILE, RUDP_FUNCTION(L"queue"), true, __LINE__, text, size,
                channel);
    reportStatus(status);
}

void RudpPeer::queueOutgoingReliableCommand(RudpCommand&& command)
{
    RudpChannelRecord* r = record(command.channelId);
    if (!r)
        return;
    // A command sent again keeps its number.
    if (!command.reliableSequenceNumber)
        command.reliableSequenceNumber = ++r->outgoingReliableSequenceNumber;
    r->outgoingReliableCommands.addElement(static_cast<RudpCommand&&>(command));
    countOutgoingReliable(*r);
}

void RudpPeer::countOutgoingReliable(const RudpChannelRecord& r)
{
    ++mQueuedOutgoing;
    warnAt(r.outgoingReliableCommands.getSize(), mPeerData->warningThresholdOutgoingReliable,
           StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING,
           L"WARNING! There are %d outgoing messages waiting in the local sendQueue (NimbraPeer "
           L"reliable commands)!");
}

void RudpPeer::queueResend(RudpCommand&& command)
{
    RudpChannelRecord* r = record(command.channelId);
    if (!r)
        return;
    RudpCommandQueue& queue = r->outgoingReliableCommands;
    unsigned at = 0;
    while (at < queue.getSize() && queue[at].sentCount &&
           queue[at].reliableSequenceNumber < command.reliableSequenceNumber)
        ++at;
    queue.insertElementAt(at, static_cast<RudpCommand&&>(command));
    ++mQueuedOutgoing;
    warnAt(queue.getSize(), mPeerData->warningThresholdOutgoingReliable,
           StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING,
           L"WARNING! There are %d outgoing messages waiting in the local sendQueue (NimbraPeer "
           L"reliable commands)!");
}

void RudpPeer::queueOutgoingUnreliableCommand(RudpCommand&& command)
{
    RudpChannelRecord* r = record(command.channelId);
    if (!r)
        return;
    command.reliableSequenceNumber = r->outgoingReliableSequenceNumber;
    command.unreliableSequenceNumber = ++r->outgoingUnreliableSequenceNumber;
    r->outgoingUnreliableCommands.addElement(static_cast<RudpCommand&&>(command));
    ++mQueuedOutgoing;
    ++mQueuedUnreliable;
    warnAt(r->outgoingUnreliableCommands.getSize(), mPeerData->warningThresholdOutgoingUnreliable,
           StatusCode::OUTGOING_UNRELIABLE_QUEUE_WARNING,
           L"WARNING! There are %d outgoing messages waiting in the local sendQueue (NimbraPeer "
           L"unreliable commands)!");
}

void RudpPeer::queueOutgoingAcknowledgement(RudpCommand&& ack)
{
    mOutgoingAcknowledgements.addElement(static_cast<RudpCommand&&>(ack));
    warnAt(mOutgoingAcknowledgements.getSize(), mPeerData->warningThresholdOutgoingAcks,
           StatusCode::OUTGOING_ACK_QUEUE_WARNING,
           L"WARNING! There are %d outgoing acknowledgements waiting in the queue!");
}

void RudpPeer::queueSentReliableCommand(RudpCommandQueue& queue, unsigned at)
{
    const RudpCommand& command = queue[at];
    mBytesInFlight += command.getSerializedSize();
    mSentNumbers.add(command.channelId, command.reliableSequenceNumber);
    // Moved slot to slot: no command in between.
    if (queue.moveElementTo(at, mSentReliableCommands))
        return;
    // Out of memory: the command is let go, and its bytes and number leave
    // the counts with it.
    mBytesInFlight -= command.getSerializedSize();
    mSentNumbers.remove(command.channelId, command.reliableSequenceNumber);
    queue.removeElementAt(at);
}

void RudpPeer::queueSentReliableCommandLeavingGap(RudpCommandQueue& queue, unsigned at)
{
    RudpCommand& command = queue[at];
    mBytesInFlight += command.getSerializedSize();
    mSentNumbers.add(command.channelId, command.reliableSequenceNumber);
    if (queue.moveElementOut(at, mSentReliableCommands))
        return;
    mBytesInFlight -= command.getSerializedSize();
    mSentNumbers.remove(command.channelId, command.reliableSequenceNumber);
    command.dropPayload();
}

// Queuing messages

int RudpPeer::fragmentSize() const
{
    const Encryption::Encryptor* encryptor = mPeerData->getDatagramEncryptor();
    return mDatagramEncryptionOn && encryptor ? encryptor->getMaxPayload() : kFragmentSize;
}

bool RudpPeer::send(nByte commandType, const nByte* data, int size, nByte channel)
{
    return queueMessage(commandType, data, size, channel, false);
}

bool RudpPeer::sendOwned(nByte commandType, nByte* data, int size, nByte channel)
{
    return queueMessage(commandType, data, size, channel, false, data);
}

bool RudpPeer::sendOperation(const OperationRequest& request, nByte commandType, nByte channel,
                             bool encrypt, nByte messageType)
{
    if (encrypt)
        return PeerBase::sendOperation(request, commandType, channel, encrypt, messageType);
    // The command copies the frame once from the writer's buffer, which
    // holds a short one in itself: no array between them. The protocol's
    // writer itself, on the stack: a frame needs no shared holder around it.
    if (mPeerData->protocolInfo.protocol == Common::SerializationProtocol::COMPACT) {
        Common::Helpers::SerializerImplementationCompactProtocol writer;
        return queueOperation(request, commandType, channel, messageType, writer);
    }
    Common::Helpers::SerializerImplementationClassicProtocol writer;
    return queueOperation(request, commandType, channel, messageType, writer);
}

bool RudpPeer::queueOperation(const OperationRequest& request, nByte commandType, nByte channel,
                              nByte messageType, Common::Helpers::SerializerImplementation& writer)
{
    if (!writeOperation(request, messageType, writer))
        return false;
    queueMessage(commandType, writer.getData(), int(writer.getSize()), channel, false);
    return true;
}

// The init request counts as a control command; everything else as a
// message of its kind and as an operation of the application.
bool RudpPeer::queueMessage(nByte commandType, const nByte* data, int size, nByte channel,
                            bool isInit, nByte* owned)
{
    mByteCountLastOperation = 0;
    if (!record(channel)) {
        RUDP_LOG(ERRORS, L"send", L"failed: no channel %d", channel);
        MM::deallocateArray(owned);
        return false;
    }
    mQueuingInit = isInit;
    if (size > fragmentSize()) {
        sendInFragments(data, size, channel, owned);
        return true;
    }
    if (commandType == Rudp::CommandType::SEND_RELIABLE && !owned) {
        queueReliableInPlace(data, size, channel);
        return true;
    }
    RudpCommand command(mState, commandType, owned ? nullptr : data, size);
    if (owned)
        command.adoptPayload(owned, size);
    command.channelId = channel;
    mByteCountLastOperation = command.commandLength;
    countQueued(command);
    if (command.isReliable())
        queueOutgoingReliableCommand(static_cast<RudpCommand&&>(command));
    else
        queueOutgoingUnreliableCommand(static_cast<RudpCommand&&>(command));
    return true;
}

// The usual message is built in its slot at the back of its channel's queue,
// as queueOutgoingReliableCommand would leave it there: no command to move
// in and let go of.
void RudpPeer::queueReliableInPlace(const nByte* data, int size, nByte channel)
{
    RudpChannelRecord& r = *record(channel);
    RudpCommand* slot = r.outgoingReliableCommands.appendSlot();
    if (slot) {
        slot->~RudpCommand();
        ::new (static_cast<void*>(slot))
            RudpCommand(mState, Rudp::CommandType::SEND_RELIABLE, data, size);
        slot->channelId = channel;
        mByteCountLastOperation = slot->commandLength;
        countQueued(*slot);
        slot->reliableSequenceNumber = ++r.outgoingReliableSequenceNumber;
    }
    countOutgoingReliable(r);
}

void RudpPeer::countQueued(const RudpCommand& command)
{
    if (!trafficStatsOn())
        return;
    const int length = command.commandLength;
    if (mQueuingInit) {
        mTrafficStatsOutgoing->countControlCommand(length);
        return;
    }
    if (command.commandType == Rudp::CommandType::SEND_FRAGMENT)
        mTrafficStatsOutgoing->countFragmentCommand(length);
    else if (command.isReliable())
        mTrafficStatsOutgoing->countReliableCommand(length);
    else
        mTrafficStatsOutgoing->countUnreliableCommand(length);
    mTrafficStatsGameLevel->countOperation(length);
}

void RudpPeer::sendInFragments(const nByte* data, int size, nByte channel, nByte* owned)
{
    const int chunk = fragmentSize();
    const int count = RudpCommand::fragmentsFor(size, chunk);
    RUDP_LOG(ALL, L"sendInFragments", L"payload will be sent in %d fragments", count);
    const int start = record(channel)->outgoingReliableSequenceNumber + 1;
    // One copy of the message, shared by its fragments.
    RudpCommand message;
    if (owned)
        message.adoptPayload(owned, size);
    else
        message.setPayload(data, size);
    for (int i = 0; i < count; ++i) {
        RudpCommand fragment = RudpCommand::createFragment(message, chunk, i, start, channel);
        mByteCountLastOperation += fragment.commandLength;
        countQueued(fragment);
        queueOutgoingReliableCommand(static_cast<RudpCommand&&>(fragment));
    }
}

// Connecting and disconnecting

bool RudpPeer::connect(const JString& address, const JString& appId,
                       const Common::Object& customData)
{
    if (!mConnection)
        mConnection = createConnect(this);
    return PeerBase::connect(address, appId, customData);
}

void RudpPeer::onConnect(int error)
{
    PeerBase::onConnect(error);
    if (error || mState != CONNECTING)
        return;
    RudpCommand connect(mState, Rudp::CommandType::CONNECT, nullptr, 0, nByte(mChannelCount));
    countControl(*mTrafficStatsOutgoing, connect);
    queueOutgoingReliableCommand(static_cast<RudpCommand&&>(connect));
}

void RudpPeer::countControl(TrafficStatsCounter& counter, const RudpCommand& command)
{
    if (trafficStatsOn())
        counter.countControlCommand(command.getSerializedSize());
}

void RudpPeer::disconnect()
{
    if (mState == DISCONNECTED || mState == DISCONNECTING)
        return;
    clearAllQueues();
    const bool connected = mState == CONNECTED;
    RudpCommand bye(mState, Rudp::CommandType::DISCONNECT, nullptr, 0);
    countControl(*mTrafficStatsOutgoing, bye);
    if (connected)
        queueOutgoingReliableCommand(static_cast<RudpCommand&&>(bye));
    else
        queueOutgoingUnreliableCommand(static_cast<RudpCommand&&>(bye));
    sendOutgoingCommands();
    if (connected) {
        // The acknowledgement completes it.
        mState = DISCONNECTING;
    } else {
        stopConnection();
        reportStatus(StatusCode::DISCONNECTED);
    }
}

bool RudpPeer::fetchServerTimestamp()
{
    if (refuseTimestampWhileDisconnected(RUDP_FUNCTION(L"fetchServerTimestamp")))
        return false;
    return send(Rudp::CommandType::TIME_REQUEST, nullptr, 0, kControlChannel);
}

bool RudpPeer::getPingPayload(JVector<nByte>& payload)
{
    static const nByte kPing[13] = {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D,
                                    0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x00};
    payload = JVector<nByte>(kPing, sizeof kPing);
    return true;
}

void RudpPeer::failConnection(int status)
{
    mState = FAILED;
    reportStatus(status);
    disconnect();
}

// Sending

void RudpPeer::startDatagram()
{
    if (!mDatagram)
        mDatagram = MM::allocateArray<nByte>(kMtu);
    // The encrypted form carries no CRC.
    mFill = mPeerData->crcEnabled && !mDatagramEncryptionOn ? kCrcDatagramHeaderSize
                                                            : kDatagramHeaderSize;
    mCommandCount = 0;
    refreshClock();
}

// One datagram. When it went out at once, the service loop calls again for
// the next while the window lets more through, so a service call sends what
// the window allows.
bool RudpPeer::sendOutgoingCommands()
{
    countSendCall();
    if (mState == DISCONNECTED || mIsSendingCommand || !mRecords)
        return false;
    startDatagram();
    if (!mDatagram)
        return false;
    serializeToBuffer(mOutgoingAcknowledgements);
    bool resent = false;
    if (!checkTimeouts(resent))
        return false;
    // The control channel goes first. The count of queued commands is never
    // below what the queues hold: at 0 there is nothing to walk over, and
    // once the queues seen hold that many, no later channel holds any (a
    // burst on one channel would otherwise walk every channel a datagram).
    int unseen = mQueuedOutgoing;
    for (int k = 0; unseen > 0 && k < recordCount(); ++k) {
        RudpChannelRecord& r = mRecords[k == 0 ? mChannelCount : k - 1];
        const int here =
            int(r.outgoingReliableCommands.getSize() + r.outgoingUnreliableCommands.getSize());
        if (!here)
            continue;
        unseen -= here;
        serializeToBuffer(r.outgoingReliableCommands);
        RUDP_LOG(ALL, L"sendOutgoingCommands", L"written/used bytes: %d", mFill);
        serializeToBuffer(r.outgoingUnreliableCommands);
        RUDP_LOG(ALL, L"sendOutgoingCommands", L"written/used bytes: %d", mFill);
    }
    const int overhead = mDatagramEncryptionOn ? Encryption::Encryptor::kOverhead : 0;
    if (mState == CONNECTED && !mSentReliableCommands.getSize() && mPeerData->pingInterval > 0 &&
        elapsedMs(mPeerClock, mTimeOfLastAck) > mPeerData->pingInterval &&
        mFill + overhead < kMtu) {
        RUDP_LOG(ALL, L"sendOutgoingCommands", L"adding PING");
        RudpCommand ping(mState, Rudp::CommandType::PING, nullptr, 0);
        countControl(*mTrafficStatsOutgoing, ping);
        queueOutgoingReliableCommand(static_cast<RudpCommand&&>(ping));
    }
    if (!mCommandCount)
        return false;
    sendDatagram();
    return !mIsSendingCommand && mState != DISCONNECTED && (resent || moreToSend());
}

bool RudpPeer::moreToSend() const
{
    if (!mOutgoingAcknowledgements.isEmpty() || mQueuedUnreliable > 0)
        return true;
    return mQueuedOutgoing > mQueuedUnreliable && windowAdmits(kCommandHeaderSize);
}

bool RudpPeer::windowAdmits(int size) const
{
    // A lone command always goes, whatever its size.
    const unsigned waiting = mSentReliableCommands.getSize();
    return !waiting ||
           (waiting < unsigned(kWindowCommands) && mBytesInFlight + size <= kWindowBytes);
}

bool RudpPeer::sendAcksOnly()
{
    countSendCall();
    if (mState == DISCONNECTED || mIsSendingCommand || !mRecords)
        return false;
    startDatagram();
    if (!mDatagram)
        return false;
    const bool left = serializeToBuffer(mOutgoingAcknowledgements) > 0;
    if (mCommandCount)
        sendDatagram();
    return left;
}

// False when a command has waited too long: the connection is over then.
bool RudpPeer::checkTimeouts(bool& resent)
{
    const int count = int(mSentReliableCommands.getSize());
    // Within one millisecond of the clock nothing can have grown too old
    // that was not already: a service loop calls many times per tick.
    const bool scan =
        mPeerClock != mLastTimeoutScan || mPeerData->disconnectTimeout != mLastTimeoutScanLimit;
    mLastTimeoutScan = mPeerClock;
    mLastTimeoutScanLimit = mPeerData->disconnectTimeout;
    for (int i = 0; scan && i < count; ++i) {
        const RudpCommand& c = mSentReliableCommands[unsigned(i)];
        if (elapsedMs(mPeerClock, c.originalSentTime) > mPeerData->disconnectTimeout) {
            RUDP_LOG(INFO, L"checkTimeouts",
                     L"disconnect due to retry timeout (max retry time) time: %d   "
                     L"originalSentTime: %d",
                     mPeerClock, c.originalSentTime);
            failConnection(StatusCode::TIMEOUT_DISCONNECT);
            return false;
        }
    }
    if (!count || elapsedMs(mPeerClock, mNextResendCheck) <= 0)
        return true;
    RUDP_LOG(ALL, L"checkTimeouts", L"checkTimeouts() sentReliableCommandsIndex: %d", count);
    for (int i = 0; i < count; ++i) {
        RudpCommand& c = mSentReliableCommands[unsigned(i)];
        if (elapsedMs(mPeerClock, c.sentTime) <= c.roundTripTimeout)
            continue;
        if (c.sentCount > mPeerData->sentCountAllowance) {
            RUDP_LOG(INFO, L"checkTimeouts", L"disconnect due to retry timeout (max retry count)");
            failConnection(StatusCode::TIMEOUT_DISCONNECT);
            return false;
        }
        RUDP_LOG(ALL, L"checkTimeouts",
                 L"going to resend command: time: %d = %d sentCount: %d, original mSentTime: %d",
                 mPeerClock, wrappingSum(c.sentTime, c.roundTripTimeout), c.sentCount,
                 c.originalSentTime);
        RudpCommand again(static_cast<RudpCommand&&>(c));
        mSentReliableCommands.removeElementAt(unsigned(i));
        mSentNumbers.remove(again.channelId, again.reliableSequenceNumber);
        mBytesInFlight -= again.getSerializedSize();
        queueResend(static_cast<RudpCommand&&>(again));
        resent = true;
        break; // one resend per call
    }
    return true;
}

int RudpPeer::serializeToBuffer(RudpCommandQueue& queue)
{
    const int overhead = mDatagramEncryptionOn ? Encryption::Encryptor::kOverhead : 0;
    const bool acks = &queue == &mOutgoingAcknowledgements;
    // A reliable command too large for the room left is passed over for
    // smaller ones behind it: a message a little longer than a fragment is a
    // full datagram and a short tail, and the tails of the messages behind
    // it share a datagram instead of taking one each. The far end orders
    // reliable commands by their numbers, as it must for datagrams that
    // cross on the way. The look is bounded, so that a long queue of large
    // commands costs no more than a few steps a datagram; and it ends after
    // a few misses in a row, since a full datagram before a queue of
    // commands alike (the usual burst) would otherwise look at every one.
    constexpr int kPassOverLimit = 32;
    constexpr int kMissesInARow = 4;
    // A command taken from behind passed-over ones leaves a gap, and the
    // gaps are closed once at the end: taking each out at once would move
    // the passed-over commands before it again for every command taken.
    // Every command taken fills at least a header, so the commands looked
    // at are bounded by the passes and a datagram's room.
    constexpr unsigned kMostLookedAt = kPassOverLimit + kMtu / kCommandHeaderSize + 1;
    static_assert(kPassOverLimit + (kMtu - kDatagramHeaderSize) / kCommandHeaderSize <
                  int(kMostLookedAt));
    bool gap[kMostLookedAt];
    unsigned gaps = 0;
    const unsigned sentBefore = mSentReliableCommands.getSize();
    unsigned at = 0;
    int passedOver = 0, missesInARow = 0;
    while (at < queue.getSize() && mFill + kCommandHeaderSize + overhead <= kMtu) {
        RudpCommand& c = queue[at];
        const int size = c.getSerializedSize();
        const bool reliable = c.isReliable();
        if (mFill + size + overhead > kMtu) {
            if (!acks && reliable && ++passedOver <= kPassOverLimit &&
                ++missesInARow <= kMissesInARow) {
                gap[at++] = false;
                continue;
            }
            RUDP_LOG(ALL, L"serializeToBuffer",
                     L"udp package is full. Commands in Package: %d . Commands left in queue: %d",
                     mCommandCount, int(queue.getSize()));
            break;
        }
        if (reliable && !windowAdmits(size))
            break; // the rest waits for acknowledgements
        missesInARow = 0;
        c.serializeInto(mDatagram + mFill);
        mFill += size;
        ++mCommandCount;
        if (!acks) {
            --mQueuedOutgoing;
            if (!reliable)
                --mQueuedUnreliable;
        }
        if (!reliable) {
            if (at) {
                c.dropPayload();
                gap[at++] = true;
                ++gaps;
            } else {
                queue.removeFront();
            }
            continue;
        }
        ++c.sentCount;
        c.sentTime = mPeerClock;
        if (c.sentCount == 1) {
            c.originalSentTime = mPeerClock;
            c.roundTripTimeout = std::max(
                kMinRoundTripTimeout,
                saturated(mRoundTripTime + 4 * static_cast<long long>(mRoundTripTimeVariance)));
        } else if (c.sentCount > mPeerData->quickResendAttempts + 1) {
            c.roundTripTimeout = saturated(2 * static_cast<long long>(c.roundTripTimeout));
        }
        if (!mSentReliableCommands.getSize())
            mNextResendCheck = wrappingSum(c.sentTime, c.roundTripTimeout);
        if (!at) {
            queueSentReliableCommand(queue, 0);
            continue;
        }
        queueSentReliableCommandLeavingGap(queue, at);
        gap[at++] = true;
        ++gaps;
    }
    if (gaps)
        queue.closeGaps(at, gap);
    // Warned once the queue is whole again: the listener may act on it.
    const unsigned threshold = mPeerData->warningThresholdSentReliable;
    if (sentBefore < threshold && mSentReliableCommands.getSize() >= threshold)
        warnAt(threshold, mPeerData->warningThresholdSentReliable,
               StatusCode::SENT_RELIABLE_QUEUE_WARNING,
               L"WARNING! There are %d sent reliable messages waiting for their "
               L"acknowledgement!");
    return int(queue.getSize());
}

void RudpPeer::sendDatagram()
{
    const nByte* bytes = mDatagram;
    int size = mFill;
    if (mDatagramEncryptionOn) {
        Encryption::Encryptor* encryptor = mPeerData->getDatagramEncryptor();
        if (encryptor)
            sealEncryptedDatagram(*encryptor, mDatagram, mFill, mPeerId, mCommandCount, mPeerClock,
                                  mChallenge, mSealed);
        if (!encryptor || !mSealed.getSize()) {
            // Its reliable commands go out again once they time out.
            RUDP_LOG(ERRORS, L"sendOutgoingCommands",
                     L"failed: a datagram could not be encrypted; not sent");
            return;
        }
        bytes = mSealed.getDataPointer();
        size = int(mSealed.getSize());
    } else {
        sealPlainDatagram(mDatagram, mFill, mPeerData->crcEnabled, mPeerId, mCommandCount,
                          mPeerClock, mChallenge);
    }
    if (trafficStatsOn()) {
        mTrafficStatsOutgoing->countPacket();
        mTrafficStatsOutgoing->addCommandsInPackets(mCommandCount);
    }
    const int result = mConnection ? mConnection->send(bytes, size) : ConnectError::NO_SOCKET;
    // A datagram that went out at once lets the next one follow in the same
    // service call; any other outcome holds sending until the transport has
    // reported how this send ended.
    if (result != ConnectError::SUCCESS && result != ConnectError::NO_SOCKET)
        mIsSendingCommand = true;
}

} // namespace Corvane::Nimbra::Internal
