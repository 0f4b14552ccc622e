// The reliable UDP peer: reading datagrams, executing their commands, putting
// messages in sequence, joining fragments and dispatching.

#include <algorithm>
#include <cstring>

#include "RudpPeerShared.h"

namespace Corvane::Nimbra::Internal {

// Receiving

void RudpPeer::onReceiveData(nByte* data, int length, int error)
{
    if (error) {
        onReceiveError();
        return;
    }
    // An empty or null datagram returns before the receive time is touched, so it does not count
    // as a sign of life from the server.
    if (!data || length <= 0)
        return;
    mTimestampOfLastReceive = getTimeMs();
    // The length is tested first because data[2], the flags byte, exists only from three bytes on.
    // Until the flag is set, plain datagrams pass this test and go on to openDatagram.
    if (mDatagramEncryptionOn && (length < 3 || data[2] != DatagramFlags::ENCRYPTED)) {
        RUDP_LOG(WARNINGS, L"onReceiveData",
                 L"Received an unencrypted UDP packet, but expected only encrypted UDP packets. "
                 L"Packet ignored");
        return;
    }
    Datagram d;
    if (!openDatagram(data, length, d))
        return;
    RUDP_LOG(ALL, L"onReceiveData",
             L"peerID=%d flags=%d commandCount=%d sentTime=%d mChallenge=0x%X", d.peerId, d.flags,
             d.commandCount, d.sentTime, unsigned(mChallenge));
    // The challenge ties a datagram to this connection. The test comes before statistics, clock,
    // server time and commands, so a datagram of another connection changes none of them.
    if (d.challenge != mChallenge) {
        RUDP_LOG(ERRORS, L"onReceiveData", L"rejected incoming. mChallenge does not fit: %d",
                 mChallenge);
        return;
    }
    // Only a datagram that decrypted and carries this connection's challenge
    // switches the peer to encrypted sending.
    if (d.flags == DatagramFlags::ENCRYPTED)
        mDatagramEncryptionOn = true;
    if (trafficStatsOn()) {
        mTrafficStatsIncoming->countPacket();
        mTrafficStatsIncoming->addCommandsInPackets(d.commandCount);
    }
    // onAck measures its samples against mPeerClock, so the clock has to be read before the first
    // command is executed.
    refreshClock();
    // Kept for onAck, which works out the server time offset from it when a TIME_REQUEST is
    // acknowledged.
    mServerSentTime = d.sentTime;
    readCommands(d);
    for (unsigned i = 0; i < mReceived.getSize(); ++i) {
        RudpCommand& command = mReceived[i];
        // Unreliable commands (acknowledgements, most of what comes in) get
        // no acknowledgement: none is made for them.
        if (!command.isReliable()) {
            execute(command);
            // A command that ended the connection ends the datagram too.
            if (mState == DISCONNECTED || !mRecords)
                break;
            continue;
        }
        // The acknowledgement is built first because execute may move the command into a channel
        // queue and leave nothing to build it from. It is queued even when the command turns out
        // to be a duplicate: the sender may have missed the earlier acknowledgement and would
        // otherwise go on resending.
        RudpCommand ack = RudpCommand::createAck(command);
        execute(command);
        // Once the connection has ended there is nobody to acknowledge to, and the rest of the
        // datagram is dropped without being executed.
        if (mState == DISCONNECTED || !mRecords)
            break;
        if (trafficStatsOn()) {
            mTrafficStatsIncoming->setTimestampOfLastReliableCommand(getTimeMs());
            countControl(*mTrafficStatsOutgoing, ack);
        }
        queueOutgoingAcknowledgement(static_cast<RudpCommand&&>(ack));
    }
    mReceived.removeAllElements();
}

// The commands of a datagram; its command count is only an upper bound.
void RudpPeer::readCommands(const Datagram& d)
{
    mReceived.removeAllElements();
    RudpDatagramBytes bytes(d.commands, d.commandBytes);
    int at = 0;
    for (int i = 0; i < d.commandCount; ++i) {
        // Read where it stays. Without room for it the rest goes unread and
        // unacknowledged, so that its sender sends it again.
        RudpCommand* command = mReceived.appendSlot();
        if (!command) {
            RUDP_LOG(ERRORS, L"onReceiveData",
                     L"failed: no room for command %d of %d; the rest of the datagram is dropped",
                     i + 1, d.commandCount);
            break;
        }
        int used = 0;
        // Each command reports through used how many bytes it took, and the next one starts right
        // behind it. A failed read gives its slot back, so mReceived holds complete commands only.
        if (!command->read(bytes, at, d.sentTime, used)) {
            mReceived.removeBack();
            // Running out of bytes exactly at the end is normal, as the count is an upper bound:
            // with a count of 5 and three commands that fill the bytes, the fourth read ends the
            // loop without a log entry. Only leftover bytes are reported.
            if (at < d.commandBytes)
                RUDP_LOG(ERRORS, L"onReceiveData",
                         L"failed: command %d of %d does not fit the %d bytes left; the rest of "
                         L"the datagram is dropped",
                         i + 1, d.commandCount, d.commandBytes - at);
            break;
        }
        at += used;
    }
    if (mReceived.getSize() > 1)
        RUDP_LOG(ALL, L"onReceiveData", L"+++ commandCount: %d", int(mReceived.getSize()));
}

// Turns the result of the free function of the same name into yes or no, logging and counting on
// the way. The call needs its Rudp:: qualifier because this member hides the free function.
bool RudpPeer::openDatagram(nByte* data, int length, Datagram& d)
{
    unsigned received = 0, computed = 0;
    switch (Rudp::openDatagram(data, length, mPeerData->getDatagramEncryptor(), mPlain, d, received,
                               computed)) {
    case OpenResult::OK:
        return true;
    case OpenResult::TOO_SHORT:
        ++mPacketLossByCrc;
        RUDP_LOG(WARNINGS, L"onReceiveData",
                 L"Ignored package: %d bytes are too few for its header", length);
        return false;
    case OpenResult::BAD_CRC:
        ++mPacketLossByCrc;
        RUDP_LOG(WARNINGS, L"onReceiveData",
                 L"Ignored package due to wrong CRC. Incoming: %d Local: %d", int(received),
                 int(computed));
        return false;
    // Unlike the other failures this one is not added to mPacketLossByCrc: the datagram is not
    // known to be damaged, there is just no decryptor for it yet.
    case OpenResult::NO_DECRYPTOR:
        RUDP_LOG(WARNINGS, L"onReceiveData",
                 L"Received an encrypted UDP packet, but UDP encryption has not yet been "
                 L"initialized yet - call initUDPEncryption.");
        return false;
    default:
        ++mPacketLossByCrc; // the encryptor logged why
        return false;
    }
}

// Decides between giving up and restarting the transport by the time since the last restart. With
// a disconnectTimeout of 10000, an error 3000 ms after a restart fails the connection, while one
// after 12000 ms stops and starts the transport again and begins a new period.
void RudpPeer::onReceiveError()
{
    if (mState == DISCONNECTED)
        return;
    const int now = getTimeMs();
    if (elapsedMs(now, mLastRestart) < mPeerData->disconnectTimeout) {
        failConnection(StatusCode::RECEIVE_ERROR);
        return;
    }
    RUDP_LOG(INFO, L"onReceiveData", L"receive error: the transport starts again");
    if (mConnection) {
        mConnection->stopConnection();
        mConnection->startConnection(mServerAddress, JString());
    }
    mLastRestart = now;
}

// Runs one command by its type. Payload commands are moved out of the argument into a queue, so
// the caller must not rely on its contents afterwards.
void RudpPeer::execute(RudpCommand& command)
{
    switch (command.commandType) {
    case Rudp::CommandType::ACK:
        countControl(*mTrafficStatsIncoming, command);
        onAck(command);
        break;
    case Rudp::CommandType::VERIFY_CONNECT:
        RUDP_LOG(ALL, L"execute", L"CT_VERIFYCONNECT");
        // onVerifyConnect leaves the state at CONNECTED, so a repeated verify command is ignored
        // here. Running it twice would queue the init request again and add the key offsets to the
        // sequence numbers a second time.
        if (mState == CONNECTING)
            onVerifyConnect(command);
        break;
    case Rudp::CommandType::DISCONNECT:
        countControl(*mTrafficStatsIncoming, command);
        onServerDisconnect(command);
        break;
    case Rudp::CommandType::SEND_RELIABLE:
    case Rudp::CommandType::SEND_UNRELIABLE:
        RUDP_LOG(ALL, L"execute",
                 command.commandType == Rudp::CommandType::SEND_RELIABLE ? L"CT_SENDRELIABLE"
                                                                         : L"CT_SENDUNRELIABLE");
        if (trafficStatsOn()) {
            if (command.commandType == Rudp::CommandType::SEND_RELIABLE)
                mTrafficStatsIncoming->countReliableCommand(command.commandLength);
            else
                mTrafficStatsIncoming->countUnreliableCommand(command.commandLength);
        }
        queueIncomingCommand(static_cast<RudpCommand&&>(command));
        break;
    case Rudp::CommandType::SEND_FRAGMENT:
        if (trafficStatsOn())
            mTrafficStatsIncoming->countFragmentCommand(command.commandLength);
        if (mState == CONNECTED)
            onFragment(command);
        break;
    // These need nothing beyond counting; if they are reliable, onReceiveData sends the
    // acknowledgement.
    case Rudp::CommandType::CONNECT:
    case Rudp::CommandType::PING:
        countControl(*mTrafficStatsIncoming, command);
        break;
    default:
        break;
    }
}

// Matches an acknowledgement to the command it answers and uses the time between sending and now
// as a round trip sample. What the sample is used for depends on the type of the acknowledged
// command.
void RudpPeer::onAck(const RudpCommand& ack)
{
    RUDP_LOG(ALL, L"execute", L"CT_ACK");
    // The clock was read when the datagram came in: a datagram brings many
    // acknowledgements, and reading it again for each costs more than the
    // rest of their handling.
    mTimeOfLastAck = mPeerClock;
    // A difference on the wrapping clock: a sent time from the future reads
    // as a negative sample.
    const int sample = elapsedMs(mPeerClock, ack.ackReceivedSentTime);
    mTrafficStatsIncoming->setTimestampOfLastAck(mTimestampOfLastReceive);
    nByte acked = 0;
    // An acknowledgement that matches no waiting command, such as a repeated one, stops here and
    // gives no round trip sample.
    if (!removeSentReliableCommand(ack.ackReceivedReliableSequenceNumber, ack.channelId, acked)) {
        if (mState == CONNECTED)
            RUDP_LOG(ALL, L"execute",
                     L"ACK w/o command! ackReceivedReliableSequenceNumber=%d  "
                     L"ackReceivedChannel=%d",
                     ack.ackReceivedReliableSequenceNumber, ack.channelId);
        return;
    }
    if (acked == Rudp::CommandType::TIME_REQUEST) {
        // The datagram that acknowledged it left the server at its clock's
        // sentTime, half the round trip ago.
        if (sample <= mRoundTripTime) {
            // With a server sentTime of 100000, a sample of 60 and a local time of 20000, the
            // server's clock is taken to be at 100030 now, which gives an offset of 80030.
            mServerTimeOffset = elapsedMs(wrappingSum(mServerSentTime, sample / 2), getTimeMs());
            mServerTimeOffsetAvailable = true;
        } else {
            fetchServerTimestamp();
        }
        return;
    }
    // Time requests have returned above, so their samples do not enter the average.
    updateRoundTripTimeAndVariance(sample);
    if (acked == Rudp::CommandType::DISCONNECT && mState == DISCONNECTING) {
        RUDP_LOG(ALL, L"execute", L"DISCONNECT COMPLETE");
        stopConnection();
        reportStatus(StatusCode::DISCONNECTED);
    } else if (acked == Rudp::CommandType::CONNECT && sample >= 0) {
        // The first real measurement replaces the round trip time outright. This has to follow the
        // update above, which would otherwise blend the sample with the earlier value.
        mRoundTripTime = sample;
    }
}

// Takes the acknowledged command out of the sent queue and reports its type. Both number and
// channel must match, because each channel counts its reliable commands separately. False means
// that nothing was waiting under that number, and commandType is then left as it was.
bool RudpPeer::removeSentReliableCommand(int sequenceNumber, nByte channel, nByte& commandType)
{
    const auto matches = [&](unsigned i) {
        const RudpCommand& c = mSentReliableCommands[i];
        return c.reliableSequenceNumber == sequenceNumber && c.channelId == channel;
    };
    // Acknowledgements come mostly in the order of sending: the front first.
    unsigned front = 0, back = mSentReliableCommands.getSize();
    // The queue size stands for "not found" until a match sets a real index.
    unsigned at = back;
    // The test of back keeps matches(0) from reading an empty queue.
    if (back && matches(0)) {
        at = 0;
    } else if (!mSentNumbers.mayWait(channel, sequenceNumber)) {
        return false; // acknowledged before, or taken back to be sent again
    } else {
        // A command sent again waits at the end: the search goes from both
        // ends at once (not by the order of the numbers, which a resend
        // breaks).
        while (++front < back) {
            if (matches(--back)) {
                at = back;
                break;
            }
            if (front < back && matches(front)) {
                at = front;
                break;
            }
        }
    }
    if (at == mSentReliableCommands.getSize())
        return false;
    // Only its type matters to the caller: the command is dropped where it
    // lies, not moved out first.
    const RudpCommand& c = mSentReliableCommands[at];
    // c refers into the queue, so its type and size are read before removeElementAt invalidates
    // it. mBytesInFlight and mSentNumbers have to shrink along with the queue, or they would go on
    // counting a command that no longer waits.
    commandType = c.commandType;
    mBytesInFlight -= c.getSerializedSize();
    mSentNumbers.remove(channel, sequenceNumber);
    mSentReliableCommands.removeElementAt(at);
    // The next check follows the command now at the front: sent at 1000 with a timeout of 300, it
    // is due at 1300. With an empty queue the old value stays, as there is nothing to resend.
    if (mSentReliableCommands.getSize()) {
        const RudpCommand& first = mSentReliableCommands[0];
        mNextResendCheck = wrappingSum(first.sentTime, first.roundTripTimeout);
    }
    return true;
}

void RudpPeer::onVerifyConnect(const RudpCommand& verify)
{
    // A peer id that is already known is kept.
    if (mPeerId == kNoPeerId)
        mPeerId = verify.verifiedPeerId;
    queueMessage(Rudp::CommandType::SEND_RELIABLE, mInitRequest.getDataPointer(),
                 int(mInitRequest.getSize()), 0, true);
    // A connection with datagram encryption numbers its reliable commands
    // from offsets both ends take from the key.
    const JVector<nByte>& key = mPeerData->datagramEncryptionKey;
    // Without a key the loop does not run, which also keeps the modulo from dividing by zero. The
    // key is reused in a circle: with 4 bytes, record 5 takes byte 1. Both directions of a record
    // get the same offset.
    for (int i = 0; key.getSize() && mRecords && i < recordCount(); ++i) {
        const nByte offset = key[unsigned(i) % key.getSize()];
        mRecords[i].incomingReliableSequenceNumber += offset;
        mRecords[i].outgoingReliableSequenceNumber += offset;
    }
    mState = CONNECTED;
}

// Maps the reason byte to a status: 1 and 3 have their own, and other values keep the general one.
// In each case the connection ends through failConnection.
void RudpPeer::onServerDisconnect(const RudpCommand& command)
{
    int status = StatusCode::DISCONNECT_BY_SERVER;
    if (command.reservedByte == 1) {
        status = StatusCode::DISCONNECT_BY_SERVER_REASON_1;
    } else if (command.reservedByte == 3) {
        status = StatusCode::DISCONNECT_BY_SERVER_REASON_3;
    } else {
        RUDP_LOG(INFO, L"execute",
                 L"Info: Server sent disconnect because of a timeout. PeerId: %d   RTT/Variance: "
                 L"%d/%d",
                 mPeerId, mRoundTripTime, mRoundTripTimeVariance);
    }
    failConnection(status);
}

namespace {

// The first position in a queue sorted by key whose key is not below value.
template <class Key> unsigned lowerBoundBy(const RudpCommandQueue& queue, int value, Key key)
{
    // The answer stays between low and high, both included. For keys 3, 5, 8 and value 5, high
    // falls to 1, then low rises to 1, and position 1 is returned. A value above every key gives
    // the queue's size, so callers must check the bound before they index.
    unsigned low = 0, high = queue.getSize();
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        if (key(queue[middle]) < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int reliableNumber(const RudpCommand& c)
{
    return c.reliableSequenceNumber;
}

int unreliableNumber(const RudpCommand& c)
{
    return c.unreliableSequenceNumber;
}

// Whether the command's number lies among those of a message's fragments;
// the queue is searched from the start number on.
bool inMessage(const RudpCommand& c, int start, int count)
{
    // The unsigned difference tests both ends at once. With start 10 and count 3, number 12 gives
    // 2 and lies inside, 13 gives 3 and does not, and 9 wraps to a huge value and does not either.
    return unsigned(c.reliableSequenceNumber) - unsigned(start) < unsigned(count);
}

bool isFragmentOf(const RudpCommand& c, int start)
{
    // A message is identified by the sequence number of its first fragment, which each of its
    // fragments carries.
    return c.commandType == Rudp::CommandType::SEND_FRAGMENT && c.startSequenceNumber == start;
}

} // namespace

unsigned RudpPeer::lowerBound(const RudpCommandQueue& queue, int number)
{
    return lowerBoundBy(queue, number, reliableNumber);
}

// Checks a fragment against those already queued for its message, stores it like any reliable
// command, and counts it off on the first fragment. That fragment alone keeps the count
// dispatchFragments looks at.
void RudpPeer::onFragment(RudpCommand& fragment)
{
    RudpChannelRecord* r = record(fragment.channelId);
    bool good = fragment.isReliable() && fragment.isWellFormedFragment();
    const int start = fragment.startSequenceNumber, count = fragment.fragmentCount;
    // Every fragment of a message names the same count and total. The queued
    // ones agree with each other, so the first found (they lie from the start
    // number on) stands for all; joining checks them again.
    if (good && r) {
        const RudpCommandQueue& queue = r->incomingReliableCommands;
        for (unsigned i = lowerBound(queue, start);
             i < queue.getSize() && inMessage(queue[i], start, count); ++i) {
            const RudpCommand& q = queue[i];
            if (!isFragmentOf(q, start))
                continue;
            good = q.fragmentCount == count && q.totalLength == fragment.totalLength;
            break;
        }
    }
    if (!good) {
        RUDP_LOG(ERRORS, L"execute", L"Received fragment has bad size");
        return;
    }
    // Worked out now because the fragment is moved into the queue on the next line.
    const bool isFirst = fragment.reliableSequenceNumber == start;
    // A duplicate, an old fragment or an unknown channel returns false here. So no fragment is
    // counted twice, and r is known not to be null below.
    if (!queueIncomingCommand(static_cast<RudpCommand&&>(fragment)))
        return;
    RudpCommandQueue& queue = r->incomingReliableCommands;
    // Searched anew because the insertion may have shifted positions.
    const unsigned at = lowerBound(queue, start);
    if (at >= queue.getSize() || queue[at].reliableSequenceNumber != start ||
        !isFragmentOf(queue[at], start))
        return; // the first fragment is still to come
    int othersQueued = 0;
    // Fragments that came before the first one had no place to be counted, so the first one makes
    // up for them when it arrives.
    if (isFirst) {
        for (unsigned i = at + 1; i < queue.getSize() && inMessage(queue[i], start, count); ++i)
            othersQueued += isFragmentOf(queue[i], start);
    }
    // In a message of three that arrives as third, first, second, the third subtracts nothing, the
    // first subtracts 2 for itself and the third, and the second subtracts 1. The total is 3, one
    // for each fragment.
    queue[at].fragmentsRemaining -= 1 + othersQueued;
}

bool RudpPeer::queueIncomingCommand(RudpCommand&& command)
{
    RudpChannelRecord* r = record(command.channelId);
    if (!r) {
        RUDP_LOG(ERRORS, L"queueIncomingCommand", L"received command for non-existing channel!");
        return false;
    }
    // The flags are compared as a whole, so a command with any other value is dropped without
    // being stored.
    if (command.commandFlags == CommandFlags::RELIABLE)
        return queueIncomingReliable(*r, static_cast<RudpCommand&&>(command));
    if (command.commandFlags == CommandFlags::UNRELIABLE)
        return queueIncomingUnreliable(*r, static_cast<RudpCommand&&>(command));
    return false;
}

// True when the command was stored.
bool RudpPeer::queueIncomingReliable(RudpChannelRecord& r, RudpCommand&& command)
{
    // incomingReliableSequenceNumber is the last number dispatched, so anything up to it has
    // already been delivered.
    if (command.reliableSequenceNumber <= r.incomingReliableSequenceNumber) {
        RUDP_LOG(ALL, L"queueIncomingCommand",
                 L"old pCommand. not saved. incomingReliableSequenceNumber: %d",
                 r.incomingReliableSequenceNumber);
        return false;
    }
    RudpCommandQueue& queue = r.incomingReliableCommands;
    // One search gives both the place that keeps the queue sorted and the only position where a
    // duplicate could lie.
    const unsigned at = lowerBound(queue, command.reliableSequenceNumber);
    if (at < queue.getSize() &&
        queue[at].reliableSequenceNumber == command.reliableSequenceNumber) {
        RUDP_LOG(ALL, L"queueIncomingCommand", L"Info: pCommand was received before. not saved.");
        return false;
    }
    queue.insertElementAt(at, static_cast<RudpCommand&&>(command));
    // dispatchIncomingCommands starts at mFirstIncoming, so a message for a lower channel has to
    // pull it back or it would be passed over. The pointer difference is the record's index.
    mFirstIncoming = std::min(mFirstIncoming, int(&r - mRecords));
    warnAt(queue.getSize(), mPeerData->warningThresholdIncomingReliable,
           StatusCode::INCOMING_RELIABLE_QUEUE_WARNING,
           L"WARNING! There are %d incoming messages waiting in the local incoming reliable "
           L"message queue of channel %d!",
           r.channel);
    return true;
}

bool RudpPeer::queueIncomingUnreliable(RudpChannelRecord& r, RudpCommand&& command)
{
    // An unreliable command carries the number of the reliable one it belongs behind. Equal
    // numbers are still good; a lower one means the channel has moved past it.
    if (command.reliableSequenceNumber < r.incomingReliableSequenceNumber) {
        RUDP_LOG(ALL, L"queueIncomingCommand",
                 L"Info: incoming reliable-seq# < dispatched-rel-seq#. not saved.");
        return false;
    }
    if (command.unreliableSequenceNumber <= r.incomingUnreliableSequenceNumber) {
        RUDP_LOG(ALL, L"queueIncomingCommand",
                 L"incoming unreliable-seq# < dispatched-unrel-seq#. not saved.");
        return false;
    }
    RudpCommandQueue& queue = r.incomingUnreliableCommands;
    // This queue is sorted by the unreliable number, not by the reliable one that lowerBound uses.
    const unsigned at = lowerBoundBy(queue, command.unreliableSequenceNumber, unreliableNumber);
    if (at < queue.getSize() &&
        queue[at].unreliableSequenceNumber == command.unreliableSequenceNumber) {
        RUDP_LOG(ALL, L"queueIncomingCommand",
                 L"unreliable pCommand was received before. not saved.");
        return false;
    }
    queue.insertElementAt(at, static_cast<RudpCommand&&>(command));
    mFirstIncoming = std::min(mFirstIncoming, int(&r - mRecords));
    warnAt(queue.getSize(), mPeerData->warningThresholdIncomingUnreliable,
           StatusCode::INCOMING_UNRELIABLE_QUEUE_WARNING,
           L"There are %d incoming messages waiting in the local incoming unreliable message "
           L"queue of channel %d!",
           r.channel);
    return true;
}

// Dispatching

bool RudpPeer::dispatchIncomingCommands()
{
    // Each call delivers at most one message, from the first channel that has one ready, and the
    // caller repeats it to get more.
    countDispatchCall();
    // The control channel comes last.
    for (int i = mFirstIncoming; mRecords && i < recordCount(); ++i) {
        if (mRecords[i].incomingUnreliableCommands.isEmpty() &&
            mRecords[i].incomingReliableCommands.isEmpty()) {
            // Moves only past empty channels at the very start. With channels 0 and 1 empty and 2
            // filled, it ends at 2. An empty channel behind a filled one is skipped but not
            // remembered.
            if (i == mFirstIncoming)
                ++mFirstIncoming;
            continue;
        }
        // A negative result means nothing was ready, so the reliable queue gets its turn and then
        // the next channel. Zero means a message was used up without success; that ends the call
        // too, because r may be gone by then.
        int result = dispatchUnreliable(mRecords[i]);
        if (result < 0)
            result = dispatchReliable(mRecords[i]);
        if (result >= 0)
            return result != 0;
    }
    return false;
}

// The message leaves its queue before it is dispatched: the listener may
// disconnect, and that frees the queues.
int RudpPeer::dispatchUnreliable(RudpChannelRecord& r)
{
    RudpCommandQueue& queue = r.incomingUnreliableCommands;
    const int limit = mPeerData->limitOfUnreliableCommands;
    // The queue is sorted, so the oldest messages go first: with a limit of 10 and 13 queued, the
    // lowest three are dropped. A limit of 0 turns this off.
    while (limit > 0 && queue.getSize() > unsigned(limit))
        queue.removeElementAt(0);
    for (unsigned i = 0; i < queue.getSize();) {
        const RudpCommand& c = queue[i];
        // If reliable number 7 was dispatched last, a command carrying 6 is removed, one carrying
        // 7 is delivered, and one carrying 9 stays until the reliable ones before it are through.
        if (c.unreliableSequenceNumber < r.incomingUnreliableSequenceNumber ||
            c.reliableSequenceNumber < r.incomingReliableSequenceNumber) {
            queue.removeElementAt(i);
            continue;
        }
        if (c.reliableSequenceNumber > r.incomingReliableSequenceNumber) {
            RUDP_LOG(ALL, L"dispatchIncomingCommands", L"command to dispatch not yet needed");
            ++i;
            continue;
        }
        // Set before delivery, since r may not outlive the listener's call. Lower numbers still
        // waiting in the queue count as outdated from now on and are removed by a later pass.
        r.incomingUnreliableSequenceNumber = c.unreliableSequenceNumber;
        RudpCommand message(static_cast<RudpCommand&&>(queue[i]));
        queue.removeElementAt(i);
        mByteCountCurrentDispatch = message.commandLength;
        return deserializeOperation(message.payload, message.payloadSize) ? 1 : 0;
    }
    return -1;
}

int RudpPeer::dispatchReliable(RudpChannelRecord& r)
{
    RudpCommandQueue& queue = r.incomingReliableCommands;
    while (queue.getSize() && queue[0].reliableSequenceNumber <= r.incomingReliableSequenceNumber) {
        RUDP_LOG(ALL, L"dispatchIncomingCommands", L"skipped dispatching of old command");
        queue.removeElementAt(0);
    }
    if (!queue.getSize())
        return -1;
    // Reliable messages allow no gaps: after number 7 only 8 may go out, and a queue starting at 9
    // waits until 8 arrives.
    if (queue[0].reliableSequenceNumber != r.incomingReliableSequenceNumber + 1) {
        RUDP_LOG(ALL, L"dispatchIncomingCommands",
                 L"do not dispatch if that command is not the very next one available (this is "
                 L"reliable)");
        return -1;
    }
    if (queue[0].commandType == Rudp::CommandType::SEND_FRAGMENT)
        return dispatchFragments(r);
    RudpCommand message(static_cast<RudpCommand&&>(queue[0]));
    queue.removeElementAt(0);
    // The number moves on before the listener runs, because r must not be touched after it.
    r.incomingReliableSequenceNumber = message.reliableSequenceNumber;
    mByteCountCurrentDispatch = message.commandLength;
    return deserializeOperation(message.payload, message.payloadSize) ? 1 : 0;
}

// Joins the message at the front of the queue into one buffer and delivers it. It returns -1 while
// fragments are missing, and otherwise the same 1 or 0 as the other dispatch methods.
int RudpPeer::dispatchFragments(RudpChannelRecord& r)
{
    RudpCommandQueue& queue = r.incomingReliableCommands;
    const RudpCommand& first = queue[0];
    if (first.fragmentsRemaining > 0)
        return -1;
    RUDP_LOG(ALL, L"dispatchIncomingCommands",
             L"\n\n all fragments received, starting to assemble...");
    // Copied out because they are still needed after removeFront, when first no longer refers to a
    // valid element.
    const int start = first.reliableSequenceNumber, count = first.fragmentCount;
    const int total = first.totalLength;
    // The queue is in sequence, so fragment n sits at n - start once all are in.
    bool complete = queue.getSize() >= unsigned(count);
    // Whether the fragments lie end to end from the first byte to the last:
    // then every byte of the message is written and none needs zeroing.
    int tiled = 0;
    for (int n = 0; complete && n < count; ++n) {
        const RudpCommand& f = queue[unsigned(n)];
        complete = isFragmentOf(f, start) && f.reliableSequenceNumber == start + n &&
                   f.fragmentCount == count && f.totalLength == total;
        // With payloads of 1000, 1000 and 500 bytes laid end to end, tiled goes 1000, 2000, 2500
        // and equals a total of 2500. A gap or overlap sets it to -1 for good, and the buffer is
        // then zeroed so that no unwritten byte reaches the listener.
        if (complete && tiled >= 0)
            tiled = f.fragmentOffset == tiled ? tiled + f.payloadSize : -1;
    }
    nByte* joined = nullptr;
    if (complete) {
        joined = static_cast<nByte*>(MM::Internal::allocateCounted(unsigned(total), 1));
        // A failed allocation is handled like a missing fragment and ends the connection below.
        complete = joined != nullptr;
    }
    if (complete && tiled != total)
        std::memset(joined, 0, size_t(total));
    for (int n = 0; complete && n < count; ++n) {
        const RudpCommand& f = queue[unsigned(n)];
        RUDP_LOG(ALL, L"dispatchIncomingCommands", L"fragmentSequenceNr: %d",
                 f.reliableSequenceNumber);
        // Checked on arrival: the bytes lie inside the total.
        if (f.payloadSize)
            std::memcpy(joined + f.fragmentOffset, f.payload, size_t(f.payloadSize));
    }
    if (!complete) {
        MM::deallocateArray(joined);
        RUDP_LOG(FATAL, L"dispatchIncomingCommands",
                 L"command.fragmentsRemaining was 0, but not all fragments are found to be "
                 L"combined!");
        // The channel could never move on: the connection ends instead.
        failConnection(StatusCode::TRANSPORT_ERROR);
        // Zero, not -1, so that dispatchIncomingCommands returns at once and does not look at
        // further channels of a failed connection.
        return 0;
    }
    queue.removeFront(unsigned(count));
    // The whole message counts as dispatched: start 10 with 3 fragments gives 12, so the next
    // message expected is 13.
    r.incomingReliableSequenceNumber = start + count - 1;
    // Each fragment arrived with its own command header, so the byte count includes one for each.
    mByteCountCurrentDispatch = total + kCommandHeaderSize * count;
    RUDP_LOG(ALL, L"dispatchIncomingCommands", L"assembled fragmented payload. Dispatching Now.");
    // The joined buffer is a local allocation and lives only until this call returns. As it does
    // not belong to the queue, it can still be freed if the listener disconnected.
    const bool result = deserializeOperation(joined, total);
    MM::deallocateArray(joined);
    return result ? 1 : 0;
}

} // namespace Corvane::Nimbra::Internal
