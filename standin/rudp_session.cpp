#include "rudp_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
// What one channel holds of a client's commands before it refuses more.
constexpr size_t kMaxWaiting = 4096;
constexpr int kMaxSends = 10;
constexpr int kGiveUpMs = 15000;
constexpr int kSilenceMs = 30000;

} // namespace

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
    mInDatagram = true;
    int at = 0;
    for (int i = 0; i < d.commandCount && !mFinished; ++i) {
        Command command;
        int used = 0;
        if (!command.read(d.commands + at, d.commandBytes - at, d.sentTime, used))
            break;
        at += used;
        const bool reliable = command.isReliable();
        Command ack = reliable ? Command::createAck(command) : Command();
        const bool acknowledge = execute(command);
        if (reliable && acknowledge && !mOwner.options().noAcknowledgements)
            mAcks.push_back(std::move(ack));
    }
    mInDatagram = false;
    if (mFinished)
        return;
    flush();
    if (mClientLeft)
        finish("the client disconnected");
    // The knob's DISCONNECT waits until the client has acknowledged the
    // answer to its init, so that it has seen that answer.
    else if (mDisconnectAfterInit && mSent.empty() && mOutgoing.empty())
        disconnect(mOwner.options().disconnectReason);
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
    for (size_t i = 0; i < mSent.size(); ++i) {
        const Command& sent = mSent[i];
        if (sent.reliableSequenceNumber != ack.ackReceivedReliableSequenceNumber ||
            sent.channelId != ack.channelId)
            continue;
        // A client's echo of a sent time is taken only when it is plausible.
        const int sample = elapsedMs(getTimeMs(), ack.ackReceivedSentTime);
        if (sample >= 0 && sample < kGiveUpMs) {
            mRoundTripTime += (sample - mRoundTripTime) / 8;
            mRoundTripVariance = std::abs(sample - mRoundTripTime) / 4 + mRoundTripVariance * 3 / 4;
        }
        mSent.erase(mSent.begin() + long(i));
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
        for (const auto& [number, other] : ch->reliable)
            good = good && (other.commandType != Type::SEND_FRAGMENT ||
                            other.startSequenceNumber != command.startSequenceNumber ||
                            (other.fragmentCount == command.fragmentCount &&
                             other.totalLength == command.totalLength));
        if (!good) {
            logLine("%s: a fragment whose fields do not agree; dropped", describe().c_str());
            return false;
        }
    }
    if (command.isReliable()) {
        const int number = command.reliableSequenceNumber;
        if (number <= ch->incomingReliable || ch->reliable.count(number))
            return true; // came before: acknowledged again
        if (ch->reliable.size() >= kMaxWaiting)
            return false;
        ch->reliable.emplace(number, std::move(command));
    } else {
        if (command.reliableSequenceNumber < ch->incomingReliable ||
            command.unreliableSequenceNumber <= ch->incomingUnreliable ||
            ch->unreliable.size() >= kMaxWaiting)
            return true;
        ch->unreliable.emplace(command.unreliableSequenceNumber, std::move(command));
    }
    deliver(*ch, id);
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
    while (!ch.reliable.empty() && ch.reliable.begin()->first <= ch.incomingReliable)
        ch.reliable.erase(ch.reliable.begin());
    if (ch.reliable.empty() || ch.reliable.begin()->first != ch.incomingReliable + 1)
        return false;
    const Command& head = ch.reliable.begin()->second;
    std::vector<uint8_t> message;
    if (head.commandType == Type::SEND_FRAGMENT) {
        if (head.fragmentNumber != 0) {
            finish("a message continues whose first fragment is missing");
            return false;
        }
        const int start = head.reliableSequenceNumber, count = head.fragmentCount;
        message.assign(size_t(head.totalLength), 0);
        for (int n = start; n < start + count; ++n) {
            const auto part = ch.reliable.find(n);
            if (part == ch.reliable.end() || part->second.commandType != Type::SEND_FRAGMENT ||
                part->second.startSequenceNumber != start)
                return false; // not all there yet
            const Command& f = part->second;
            if (f.payloadSize)
                std::memcpy(message.data() + f.fragmentOffset, f.payload, size_t(f.payloadSize));
        }
        ch.reliable.erase(ch.reliable.begin(), ch.reliable.find(start + count - 1));
        ch.reliable.erase(ch.reliable.begin());
        ch.incomingReliable = start + count - 1;
    } else {
        message.assign(head.payload, head.payload + head.payloadSize);
        ch.incomingReliable = head.reliableSequenceNumber;
        ch.reliable.erase(ch.reliable.begin());
    }
    mLink.onMessage(message.data(), int(message.size()), id, true);
    if (id == 0 && mInitOffsetPending) {
        mInitOffsetPending = false;
        ch.incomingReliable += mOwner.options().key[0];
    }
    return !mFinished;
}

void RudpSession::queueReliable(Command&& command)
{
    Channel* ch = channel(command.channelId);
    command.reliableSequenceNumber = ++ch->outgoingReliable;
    mOutgoing.push_back(std::move(command));
}

void RudpSession::sendMessage(const uint8_t* data, int size, uint8_t id, bool reliable)
{
    Channel* ch = channel(id);
    if (mFinished || !ch || size <= 0)
        return;
    const int chunk = mEncrypting ? Rudp::kEncryptedFragmentSize : Rudp::kFragmentSize;
    if (size > chunk) {
        const int start = ch->outgoingReliable + 1;
        for (int i = 0; i < Command::fragmentsFor(size, chunk); ++i)
            queueReliable(Command::createFragment(data, size, chunk, i, start, id));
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
    mOutgoing.push_back(std::move(message));
    flushUnlessReading();
}

// A message of another client's doing (an event) goes out at once; answers
// to this client's own datagram wait for the acknowledgements to go along.
void RudpSession::flushUnlessReading()
{
    if (!mInDatagram)
        flush();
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
    mOutgoing.push_back(std::move(bye));
    flush();
    finish(("sent DISCONNECT with reason " + std::to_string(reason)).c_str());
}

int RudpSession::resendTimeout() const
{
    return std::clamp(mRoundTripTime + 4 * mRoundTripVariance, 20, 1000);
}

// Packs acknowledgements, then commands, into as few datagrams as they fit.
void RudpSession::flush()
{
    const bool encrypting = mEncrypting;
    const bool crc = mOwner.options().crc && !encrypting;
    const int overhead = encrypting ? Encryption::Encryptor::kOverhead : 0;
    uint8_t datagram[Rudp::kMtu];
    while (!mAcks.empty() || !mOutgoing.empty()) {
        const int now = getTimeMs();
        int fill = crc ? Rudp::kCrcDatagramHeaderSize : Rudp::kDatagramHeaderSize;
        int count = 0;
        for (std::deque<Command>* queue : {&mAcks, &mOutgoing}) {
            while (!queue->empty() && count < 255) {
                Command& c = queue->front();
                const int size = c.getSerializedSize();
                if (fill + size + overhead > Rudp::kMtu) {
                    if (count)
                        break;
                    logLine("%s: a command of %d bytes fits no datagram; dropped",
                            describe().c_str(), size);
                    queue->pop_front();
                    continue;
                }
                c.serializeInto(datagram + fill);
                fill += size;
                ++count;
                if (queue == &mOutgoing && c.isReliable()) {
                    if (++c.sentCount == 1) {
                        c.originalSentTime = now;
                        c.roundTripTimeout = resendTimeout();
                    }
                    c.sentTime = now;
                    mSent.push_back(std::move(c));
                }
                queue->pop_front();
            }
        }
        if (!count)
            return;
        if (encrypting) {
            Rudp::sealEncryptedDatagram(*mOwner.encryptor(), datagram, fill, mPeerId, count, now,
                                        mChallenge, mSealed);
            if (mSealed.getSize())
                mOwner.send(mClient, mSealed.getDataPointer(), int(mSealed.getSize()));
        } else {
            Rudp::sealPlainDatagram(datagram, fill, crc, mPeerId, count, now, mChallenge);
            mOwner.send(mClient, datagram, fill);
        }
    }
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
    for (size_t i = 0; i < mSent.size();) {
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
        mOutgoing.push_back(std::move(c));
        mSent.erase(mSent.begin() + long(i));
    }
    flush();
}

void RudpSession::finish(const char* why)
{
    if (mFinished)
        return;
    mFinished = true;
    logLine("%s: %s; the session ends", describe().c_str(), why);
    mLink.onDisconnect();
}

} // namespace standin
