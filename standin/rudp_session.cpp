#include "rudp_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Nimbra/Internal/Clock.h"
#include "log.h"
#include "rudp_listener.h"

namespace standin {

using namespace Corvane::Nimbra::Internal;
namespace Type = Rudp::CommandType;

namespace {

constexpr int kChannelCount = 20;
// A server is connected from the client's first datagram on.
constexpr int kConnected = 3;
// How far past the last message handed on a channel holds a client's
// reliable commands, and how many unreliable ones it holds, before it
// refuses more.
constexpr size_t kMaxWaiting = 4096;
constexpr int kMaxSends = 10;
constexpr int kGiveUpMs = 15000;
constexpr int kSilenceMs = 30000;
// Messages up to this long are put together from their fragments on the
// stack.
constexpr int kFragmentRoom = 4096;
// Acknowledgements of a message whose fragments are still coming wait until
// this many are due (about a fifth of the client's window of full
// datagrams, so that it sends on); the tick sends them at the latest.
constexpr size_t kHeldAcks = 32;

} // namespace

const ReliableWindow::Command* ReliableWindow::find(int number) const
{
    if (mSlots.empty())
        return nullptr;
    const Command& c = mSlots[slotOf(number)];
    return c.commandType && c.reliableSequenceNumber == number ? &c : nullptr;
}

bool ReliableWindow::hold(int base, Command&& command, size_t limit)
{
    const int64_t ahead = int64_t(command.reliableSequenceNumber) - base;
    if (ahead <= 0 || uint64_t(ahead) > limit)
        return false;
    if (uint64_t(ahead) > mSlots.size()) {
        size_t size = mSlots.empty() ? 16 : mSlots.size();
        while (size < uint64_t(ahead))
            size *= 2;
        std::vector<Command> slots(size);
        for (Command& c : mSlots)
            if (c.commandType)
                slots[size_t(unsigned(c.reliableSequenceNumber)) & (size - 1)] = std::move(c);
        mSlots.swap(slots);
    }
    mSlots[slotOf(command.reliableSequenceNumber)] = std::move(command);
    return true;
}

ReliableWindow::Command ReliableWindow::take(int number)
{
    Command& c = mSlots[slotOf(number)];
    Command out(std::move(c));
    c.commandType = 0;
    return out;
}

void ReliableWindow::drop(int number)
{
    if (Command* c = find(number)) {
        c->dropPayload();
        c->commandType = 0;
    }
}

const ReliableWindow::Command* ReliableWindow::firstFragmentOf(int base, int start, int count) const
{
    // Only numbers after base and within the ring's reach can be held.
    const int64_t from = std::max<int64_t>(start, int64_t(base) + 1);
    const int64_t to =
        std::min<int64_t>(int64_t(start) + count, int64_t(base) + 1 + int64_t(mSlots.size()));
    for (int64_t n = from; n < to; ++n) {
        const Command* c = find(int(n));
        if (c && c->commandType == Type::SEND_FRAGMENT && c->startSequenceNumber == start)
            return c;
    }
    return nullptr;
}

RudpSession::RudpSession(RudpListener& owner, const Endpoint& client, uint16_t peerId,
                         int challenge, Role& role)
    : mOwner(owner), mClient(client), mPeerId(peerId), mChallenge(challenge), mLink(*this, role),
      mChannels(kChannelCount + 1), mLastReceive(getTimeMs())
{
    logLine("%s: connected", describe().c_str());
    uint8_t body[32] = {};
    Rudp::writeU16(body, peerId);
    Command verify(kConnected, Type::VERIFY_CONNECT, body, sizeof body);
    queueReliable(std::move(verify));
    // Both ends number reliable commands from offsets taken from the key;
    // the client's init (channel 0's first message) still comes as number 1.
    const std::vector<uint8_t>& key = mOwner.options().key;
    if (!key.empty()) {
        for (size_t i = 0; i < mChannels.size(); ++i) {
            const uint8_t offset = key[i % key.size()];
            mChannels[i].outgoingReliable += offset;
            if (i != 0)
                mChannels[i].incomingReliable += offset;
        }
        mInitOffsetPending = true;
    }
}

RudpSession::~RudpSession() = default;

RudpSession::State RudpSession::state() const
{
    State s;
    s.peerId = mPeerId;
    s.challenge = mChallenge;
    s.link = mLink.state();
    s.channels = mChannels;
    s.acks = mAcks;
    for (unsigned i = 0; i < mOutgoing.getSize(); ++i)
        s.outgoing.push_back(mOutgoing[i]);
    for (unsigned i = 0; i < mSent.getSize(); ++i)
        s.sent.push_back(mSent[i]);
    s.bytesInFlight = mBytesInFlight;
    s.encrypting = mEncrypting;
    s.initOffsetPending = mInitOffsetPending;
    s.finished = mFinished;
    s.inBatch = mInBatch;
    s.clientLeft = mClientLeft;
    s.fragmentsComing = mFragmentsComing;
    s.disconnectAfterInit = mDisconnectAfterInit;
    s.datagramsIn = mDatagramsIn;
    s.datagramsOut = mDatagramsOut;
    s.resends = mResends;
    s.roundTripTime = mRoundTripTime;
    s.roundTripVariance = mRoundTripVariance;
    s.lastReceive = mLastReceive;
    return s;
}

void RudpSession::restore(const State& s)
{
    mPeerId = s.peerId;
    mChallenge = s.challenge;
    mLink.restore(s.link);
    mChannels = s.channels;
    mAcks = s.acks;
    mOutgoing.removeAllElements();
    for (const Command& c : s.outgoing)
        mOutgoing.addElement(Command(c));
    mSent.removeAllElements();
    for (const Command& c : s.sent)
        mSent.addElement(Command(c));
    mBytesInFlight = s.bytesInFlight;
    mEncrypting = s.encrypting;
    mInitOffsetPending = s.initOffsetPending;
    mFinished = s.finished;
    mInBatch = s.inBatch;
    mClientLeft = s.clientLeft;
    mFragmentsComing = s.fragmentsComing;
    mDisconnectAfterInit = s.disconnectAfterInit;
    mDatagramsIn = s.datagramsIn;
    mDatagramsOut = s.datagramsOut;
    mResends = s.resends;
    mRoundTripTime = s.roundTripTime;
    mRoundTripVariance = s.roundTripVariance;
    mLastReceive = s.lastReceive;
}

std::string RudpSession::describe() const
{
    return mOwner.options().name + " peer " + std::to_string(mPeerId) + " (" + mClient.text() + ")";
}

RudpSession::Channel* RudpSession::channel(uint8_t id)
{
    if (id == Rudp::kControlChannel)
        return &mChannels[kChannelCount];
    return id < kChannelCount ? &mChannels[id] : nullptr;
}

void RudpSession::onDatagram(const Rudp::Datagram& d)
{
    if (mFinished)
        return;
    mLastReceive = getTimeMs();
    mInBatch = true;
    ++mDatagramsIn;
    Corvane::Nimbra::Internal::RudpDatagramBytes bytes(d.commands, d.commandBytes);
    int at = 0;
    for (int i = 0; i < d.commandCount && !mFinished; ++i) {
        Command command;
        int used = 0;
        if (!command.read(bytes, at, d.sentTime, used))
            break;
        at += used;
        const bool reliable = command.isReliable();
        // Compared as unsigned: the fields are the sender's, not checked yet.
        if (reliable)
            mFragmentsComing =
                command.commandType == Type::SEND_FRAGMENT &&
                unsigned(command.fragmentNumber) + 1 < unsigned(command.fragmentCount);
        Command ack = reliable ? Command::createAck(command) : Command();
        const bool acknowledge = execute(command);
        if (reliable && acknowledge && !mOwner.options().noAcknowledgements)
            mAcks.addElement(std::move(ack));
    }
    if (mFinished)
        return;
    if (mClientLeft) {
        // What came before its DISCONNECT is handled, and the acknowledgement
        // still goes out.
        deliverPending();
        mInBatch = false;
        flush();
        finish("the client disconnected");
    }
}

void RudpSession::onBatchEnd()
{
    if (mFinished)
        return;
    // The acknowledgements go first, so that the client sends on while the
    // messages are handled; the answers follow together. Those that may wait
    // go with a later batch's.
    const bool hold = holdAcks();
    if (!hold)
        flush();
    deliverPending();
    mInBatch = false;
    if (mFinished)
        return;
    if (!hold || !mOutgoing.isEmpty())
        flush();
    // The knob's DISCONNECT waits until the client has acknowledged the
    // answer to its init, so that it has seen that answer.
    if (mDisconnectAfterInit && mSent.isEmpty() && mOutgoing.isEmpty())
        disconnect(mOwner.options().disconnectReason);
}

void RudpSession::deliverPending()
{
    for (size_t id = 0; id < mChannels.size() && !mFinished; ++id) {
        Channel& ch = mChannels[id];
        if (!ch.pending)
            continue;
        ch.pending = false;
        deliver(ch, id == kChannelCount ? Rudp::kControlChannel : uint8_t(id));
    }
}

// True when a reliable command is to be acknowledged: it was taken, or it
// came before.
bool RudpSession::execute(Command& command)
{
    switch (command.commandType) {
    case Type::ACK:
        onAck(command);
        return false;
    case Type::DISCONNECT:
        mClientLeft = true;
        return true;
    case Type::SEND_RELIABLE:
    case Type::SEND_UNRELIABLE:
    case Type::SEND_FRAGMENT:
        return store(std::move(command));
    default: // CONNECT again, PING, the time request: acknowledged only
        return true;
    }
}

void RudpSession::onAck(const Command& ack)
{
    for (unsigned i = 0; i < mSent.getSize(); ++i) {
        const Command& sent = mSent[i];
        if (sent.reliableSequenceNumber != ack.ackReceivedReliableSequenceNumber ||
            sent.channelId != ack.channelId)
            continue;
        // A client's echo of a sent time is taken only when it is plausible;
        // measured to when its datagram came in, the clock read once for all
        // the acknowledgements it brings.
        const int sample = elapsedMs(mLastReceive, ack.ackReceivedSentTime);
        if (sample >= 0 && sample < kGiveUpMs) {
            mRoundTripTime += (sample - mRoundTripTime) / 8;
            mRoundTripVariance = std::abs(sample - mRoundTripTime) / 4 + mRoundTripVariance * 3 / 4;
        }
        mBytesInFlight -= sent.getSerializedSize();
        mSent.removeElementAt(i);
        return;
    }
}

bool RudpSession::store(Command&& command)
{
    const uint8_t id = command.channelId;
    Channel* ch = channel(id);
    if (!ch) {
        logLine("%s: a message on channel %u, which does not exist; dropped", describe().c_str(),
                id);
        return false;
    }
    if (command.commandType == Type::SEND_FRAGMENT) {
        bool good = command.isReliable() && command.isWellFormedFragment();
        // The fragments of a message held agree with each other: the first
        // one found stands for all (joining checks them again).
        const Command* other =
            good ? ch->reliable.firstFragmentOf(ch->incomingReliable, command.startSequenceNumber,
                                                command.fragmentCount)
                 : nullptr;
        if (other)
            good = other->fragmentCount == command.fragmentCount &&
                   other->totalLength == command.totalLength;
        if (!good) {
            logLine("%s: a fragment whose fields do not agree; dropped", describe().c_str());
            return false;
        }
    }
    if (command.isReliable()) {
        const int number = command.reliableSequenceNumber;
        if (number <= ch->incomingReliable || ch->reliable.find(number))
            return true; // came before: acknowledged again
        // Further ahead than the window: taken when it comes again later.
        if (!ch->reliable.hold(ch->incomingReliable, std::move(command), kMaxWaiting))
            return false;
    } else {
        if (command.reliableSequenceNumber < ch->incomingReliable ||
            command.unreliableSequenceNumber <= ch->incomingUnreliable ||
            ch->unreliable.size() >= kMaxWaiting)
            return true;
        ch->unreliable.emplace(command.unreliableSequenceNumber, std::move(command));
    }
    ch->pending = true;
    return true;
}

void RudpSession::deliver(Channel& ch, uint8_t id)
{
    do
        deliverUnreliable(ch, id);
    while (!mFinished && deliverReliable(ch, id));
}

void RudpSession::deliverUnreliable(Channel& ch, uint8_t id)
{
    for (auto i = ch.unreliable.begin(); i != ch.unreliable.end() && !mFinished;) {
        const Command& c = i->second;
        if (c.reliableSequenceNumber < ch.incomingReliable ||
            c.unreliableSequenceNumber <= ch.incomingUnreliable) {
            i = ch.unreliable.erase(i);
        } else if (c.reliableSequenceNumber > ch.incomingReliable) {
            ++i;
        } else {
            ch.incomingUnreliable = c.unreliableSequenceNumber;
            const Command message = std::move(i->second);
            i = ch.unreliable.erase(i);
            mLink.onMessage(message.payload, message.payloadSize, id, false);
        }
    }
}

// True when a message was handed on.
bool RudpSession::deliverReliable(Channel& ch, uint8_t id)
{
    const int next = ch.incomingReliable + 1;
    const Command* head = ch.reliable.find(next);
    if (!head)
        return false;
    if (head->commandType == Type::SEND_FRAGMENT) {
        if (!deliverFragments(ch, id, *head))
            return false;
    } else {
        // Moved out before it is handed on: the payload goes as it came,
        // without a copy.
        const Command message = ch.reliable.take(next);
        ch.incomingReliable = next;
        mLink.onMessage(message.payload, message.payloadSize, id, true);
    }
    if (id == 0 && mInitOffsetPending) {
        mInitOffsetPending = false;
        // What was held under the numbers passed over is never handed on.
        const int passed = ch.incomingReliable;
        ch.incomingReliable += mOwner.options().key[0];
        for (int n = passed + 1; n <= ch.incomingReliable; ++n)
            ch.reliable.drop(n);
    }
    return !mFinished;
}

// True when the message whose first fragment is head was joined and handed
// on; false while fragments are missing or when they disagree.
bool RudpSession::deliverFragments(Channel& ch, uint8_t id, const Command& head)
{
    if (head.fragmentNumber != 0) {
        finish("a message continues whose first fragment is missing");
        return false;
    }
    const int start = head.reliableSequenceNumber, count = head.fragmentCount;
    const int total = head.totalLength;
    // Whether the fragments lie end to end from the first byte to the last:
    // then every byte of the message is written and none needs zeroing.
    int tiled = 0;
    for (int n = start; n < start + count; ++n) {
        const Command* part = ch.reliable.find(n);
        if (!part || part->commandType != Type::SEND_FRAGMENT || part->startSequenceNumber != start)
            return false; // not all there yet
        if (part->fragmentCount != count || part->totalLength != total) {
            finish("the fragments of a message do not agree");
            return false;
        }
        if (tiled >= 0)
            tiled = part->fragmentOffset == tiled ? tiled + part->payloadSize : -1;
    }
    // A message of a few fragments is put together on the stack: a heap
    // block for each would cost more than the copying.
    uint8_t room[kFragmentRoom];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* message = room;
    if (total > kFragmentRoom) {
        large.reset(new uint8_t[static_cast<size_t>(total)]);
        message = large.get();
    }
    if (tiled != total)
        std::memset(message, 0, static_cast<size_t>(total));
    for (int n = start; n < start + count; ++n) {
        const Command f = ch.reliable.take(n);
        if (f.payloadSize)
            std::memcpy(message + f.fragmentOffset, f.payload, size_t(f.payloadSize));
    }
    ch.incomingReliable = start + count - 1;
    mLink.onMessage(message, total, id, true);
    return true;
}

void RudpSession::queueReliable(Command&& command)
{
    Channel* ch = channel(command.channelId);
    command.reliableSequenceNumber = ++ch->outgoingReliable;
    mOutgoing.addElement(std::move(command));
}

void RudpSession::sendMessage(const uint8_t* data, int size, uint8_t id, bool reliable)
{
    Channel* ch = channel(id);
    if (mFinished || !ch || size <= 0)
        return;
    const int chunk = mEncrypting ? Rudp::kEncryptedFragmentSize : Rudp::kFragmentSize;
    if (size > chunk) {
        const int start = ch->outgoingReliable + 1;
        Command whole;
        whole.setPayload(data, size);
        for (int i = 0; i < Command::fragmentsFor(size, chunk); ++i)
            queueReliable(Command::createFragment(whole, chunk, i, start, id));
        flushUnlessReading();
        return;
    }
    Command message(kConnected, reliable ? Type::SEND_RELIABLE : Type::SEND_UNRELIABLE, data, size);
    message.channelId = id;
    if (reliable) {
        queueReliable(std::move(message));
        flushUnlessReading();
        return;
    }
    message.reliableSequenceNumber = ch->outgoingReliable;
    message.unreliableSequenceNumber = ++ch->outgoingUnreliable;
    mOutgoing.addElement(std::move(message));
    flushUnlessReading();
}

// A message of another client's doing (an event) goes out at once; answers
// to this client's own datagrams wait for the acknowledgements to go along.
void RudpSession::flushUnlessReading()
{
    if (!mInBatch)
        flush();
}

void RudpSession::queueResend(Command&& command)
{
    unsigned at = 0;
    while (at < mOutgoing.getSize() && mOutgoing[at].sentCount &&
           (mOutgoing[at].channelId != command.channelId ||
            mOutgoing[at].reliableSequenceNumber < command.reliableSequenceNumber))
        ++at;
    mOutgoing.insertElementAt(at, std::move(command));
}

// The client's socket holds a window of datagrams; the rest waits here.
bool RudpSession::windowAdmits(int size) const
{
    return mSent.isEmpty() || (mSent.getSize() < unsigned(Rudp::kWindowCommands) &&
                               mBytesInFlight + size <= Rudp::kWindowBytes);
}

void RudpSession::onInitAccepted()
{
    mEncrypting = mOwner.encryptor() != nullptr;
    mDisconnectAfterInit = mOwner.options().disconnectReason >= 0;
}

void RudpSession::disconnect(int reason)
{
    if (mFinished)
        return;
    Command bye(kConnected, Type::DISCONNECT, nullptr, 0);
    bye.commandFlags = Rudp::CommandFlags::UNRELIABLE;
    bye.reservedByte = uint8_t(reason);
    bye.reliableSequenceNumber = mChannels[kChannelCount].outgoingReliable;
    // Ahead of anything a full window holds back: the session ends here.
    mOutgoing.insertElementAt(0, std::move(bye));
    flush();
    finish(("sent DISCONNECT with reason " + std::to_string(reason)).c_str());
}

// While a message's fragments come in a run, one datagram of
// acknowledgements for many of them, not one for each batch read.
bool RudpSession::holdAcks() const
{
    return mFragmentsComing && mAcks.size() < kHeldAcks;
}

int RudpSession::resendTimeout() const
{
    return std::clamp(mRoundTripTime + 4 * mRoundTripVariance, 20, 1000);
}

// Packs acknowledgements, then commands, into as few datagrams as they fit;
// they go out together at the end.
void RudpSession::flush()
{
    const bool encrypting = mEncrypting;
    const bool crc = mOwner.options().crc && !encrypting;
    const int overhead = encrypting ? Encryption::Encryptor::kOverhead : 0;
    bool windowFull = false;
    while (!mAcks.isEmpty() || (!mOutgoing.isEmpty() && !windowFull)) {
        // Built where it waits to go out.
        uint8_t* const datagram = mOwner.sendRoom();
        const int now = getTimeMs();
        int fill = crc ? Rudp::kCrcDatagramHeaderSize : Rudp::kDatagramHeaderSize;
        int count = 0;
        // The acknowledgements, then the commands (commands is true).
        const auto pack = [&](auto& queue, bool commands) {
            while (!queue.isEmpty() && count < 255) {
                Command& c = queue.front();
                const int size = c.getSerializedSize();
                if (fill + size + overhead > Rudp::kMtu) {
                    if (count)
                        break;
                    logLine("%s: a command of %d bytes fits no datagram; dropped",
                            describe().c_str(), size);
                    queue.removeFront();
                    continue;
                }
                if (commands && c.isReliable() && !windowAdmits(size)) {
                    windowFull = true;
                    break;
                }
                c.serializeInto(datagram + fill);
                fill += size;
                ++count;
                if (commands && c.isReliable()) {
                    if (++c.sentCount == 1) {
                        c.originalSentTime = now;
                        c.roundTripTimeout = resendTimeout();
                    }
                    c.sentTime = now;
                    mBytesInFlight += size;
                    mSent.addElement(std::move(c));
                }
                queue.removeFront();
            }
        };
        pack(mAcks, false);
        pack(mOutgoing, true);
        if (!count)
            break;
        ++mDatagramsOut;
        if (encrypting) {
            Rudp::sealEncryptedDatagram(*mOwner.encryptor(), datagram, fill, mPeerId, count, now,
                                        mChallenge, mSealed);
            if (mSealed.getSize())
                mOwner.queue(mClient, mSealed.getDataPointer(), int(mSealed.getSize()));
        } else {
            Rudp::sealPlainDatagram(datagram, fill, crc, mPeerId, count, now, mChallenge);
            mOwner.queueBuilt(mClient, fill);
        }
    }
    mOwner.sendQueued();
}

void RudpSession::tick()
{
    if (mFinished)
        return;
    mLink.flushPosted();
    const int now = getTimeMs();
    if (elapsedMs(now, mLastReceive) > kSilenceMs) {
        finish("the client went silent");
        return;
    }
    for (unsigned i = 0; i < mSent.getSize();) {
        Command& c = mSent[i];
        if (elapsedMs(now, c.sentTime) <= c.roundTripTimeout) {
            ++i;
            continue;
        }
        if (c.sentCount >= kMaxSends || elapsedMs(now, c.originalSentTime) > kGiveUpMs) {
            finish("the client acknowledges nothing");
            return;
        }
        c.roundTripTimeout = std::min(c.roundTripTimeout * 2, 2000);
        mBytesInFlight -= c.getSerializedSize();
        ++mResends;
        queueResend(std::move(c));
        mSent.removeElementAt(i);
    }
    flush();
}

void RudpSession::finish(const char* why)
{
    if (mFinished)
        return;
    mFinished = true;
    logLine("%s: %s; the session ends (%u datagrams in, %u out, %u commands sent again)",
            describe().c_str(), why, mDatagramsIn, mDatagramsOut, mResends);
    mLink.onDisconnect();
}

} // namespace standin
