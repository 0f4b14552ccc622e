/*
 * Sorts one socket's datagrams into sessions by client address and gathers what those sessions
 * send. An incoming datagram passes the drop knob, the region ping check and openDatagram before
 * its session sees it; onBatchEnd then visits the sessions touched, and tick drives their timers.
 * Going out, a session fills the slot sendRoom gives, queueBuilt claims it and sendQueued hands
 * the run to the sink. That queue is shared by the sessions but holds datagrams for one peer at a
 * time. Finished sessions are erased here, after their own call has returned.
 */
#include "rudp_listener.h"

#include <algorithm>
#include <cstring>

#include "log.h"
#include "rudp_session.h"

namespace standin {

using namespace Corvane::Nimbra::Internal;

// The sessions and numbers keepSessions took.
struct RudpListener::Kept {
    std::map<uint64_t, RudpSession::State> sessions;
    uint16_t nextPeerId = 1;
    unsigned received = 0, sent = 0;
};

RudpListener::RudpListener(const ListenerOptions& options, DatagramSink& sink, Role& role)
    : mOptions(options), mSink(sink), mRole(role)
{
    // Without a key mEncryptor stays null, which a session reads as no encryption when its init is
    // accepted.
    if (!mOptions.key.empty())
        mEncryptor = std::make_unique<Encryption::Encryptor>(
            &libraryLogger(), mOptions.key.data(), int(mOptions.key.size()),
            Encryption::ChainingMode::GCM, Rudp::kMtu);
}

// Defined here because unique_ptr needs the complete Kept and RudpSession to delete them.
RudpListener::~RudpListener() = default;

void RudpListener::onDatagram(const Endpoint& from, uint8_t* data, int size)
{
    // Counted over all clients, pings included: with dropEvery 3, datagrams 3, 6 and 9 are lost.
    if (mOptions.dropEvery && ++mReceived % unsigned(mOptions.dropEvery) == 0) {
        logDebug("%s: datagram from %s dropped", mOptions.name.c_str(), from.text().c_str());
        return;
    }
    if (answerRegionPing(from, data, size))
        return;
    Rudp::Datagram d;
    unsigned receivedCrc = 0, computedCrc = 0;
    const int opened =
        Rudp::openDatagram(data, size, mEncryptor.get(), mPlain, d, receivedCrc, computedCrc);
    if (opened != Rudp::OpenResult::OK) {
        logDebug("%s: a datagram of %d bytes from %s cannot be read (%d)", mOptions.name.c_str(),
                 size, from.text().c_str(), opened);
        return;
    }
    auto found = mSessions.find(from.key());
    if (found == mSessions.end() || found->second->getChallenge() != d.challenge) {
        // A connection starts with a CONNECT; a client that connects again
        // from the same address replaces its old session.
        RudpCommand first;
        int used = 0;
        if (!first.read(d.commands, d.commandBytes, d.sentTime, used) ||
            first.commandType != Rudp::CommandType::CONNECT) {
            logDebug("%s: a datagram from %s outside any connection; ignored",
                     mOptions.name.c_str(), from.text().c_str());
            return;
        }
        if (found != mSessions.end())
            mSessions.erase(found);
        // The new session handles this same datagram below, which is how the CONNECT gets
        // acknowledged.
        open(from, d);
        found = mSessions.find(from.key());
    }
    found->second->onDatagram(d);
    if (found->second->isFinished()) {
        mSessions.erase(found);
        return;
    }
    // Listed once per batch, and by key, since the session may be erased or replaced before the
    // batch ends.
    if (std::find(mTouched.begin(), mTouched.end(), from.key()) == mTouched.end())
        mTouched.push_back(from.key());
}

void RudpListener::onBatchEnd()
{
    for (const uint64_t key : mTouched) {
        const auto found = mSessions.find(key);
        if (found == mSessions.end())
            continue;
        found->second->onBatchEnd();
        if (found->second->isFinished())
            mSessions.erase(found);
    }
    mTouched.clear();
}

void RudpListener::open(const Endpoint& from, const Rudp::Datagram& datagram)
{
    const uint16_t peerId = mNextPeerId;
    // Ids run from 1 to 0x7FFF and then start at 1 again; 0 is never given out.
    mNextPeerId = mNextPeerId >= 0x7FFF ? 1 : uint16_t(mNextPeerId + 1);
    mSessions[from.key()] =
        std::make_unique<RudpSession>(*this, from, peerId, datagram.challenge, mRole);
}

bool RudpListener::answerRegionPing(const Endpoint& from, const uint8_t* data, int size)
{
    if (size != 13 || data[12] != 0)
        return false;
    for (int i = 0; i < 12; ++i)
        if (data[i] != 0x7D)
            return false;
    logDebug("%s: region ping from %s", mOptions.name.c_str(), from.text().c_str());
    mSink.sendDatagram(from, data, size);
    return true;
}

void RudpListener::keepSessions()
{
    mKept = std::make_unique<Kept>();
    for (const auto& [key, session] : mSessions)
        mKept->sessions.emplace(key, session->state());
    mKept->nextPeerId = mNextPeerId;
    mKept->received = mReceived;
    mKept->sent = mSent;
}

bool RudpListener::restoreKept()
{
    // Equal counts and every present key among the kept ones mean the same set of clients. Kept
    // {A, B} against {A, C} passes the count but fails on C. Nothing is changed until both checks
    // pass.
    if (!mKept || mKept->sessions.size() != mSessions.size())
        return false;
    for (const auto& [key, session] : mSessions)
        if (!mKept->sessions.count(key))
            return false;
    for (auto& [key, session] : mSessions)
        session->restore(mKept->sessions.at(key));
    mTouched.clear();
    mNextPeerId = mKept->nextPeerId;
    mReceived = mKept->received;
    mSent = mKept->sent;
    return true;
}

void RudpListener::tick()
{
    for (auto i = mSessions.begin(); i != mSessions.end();) {
        i->second->tick();
        i = i->second->isFinished() ? mSessions.erase(i) : std::next(i);
    }
}

namespace {

// Datagrams queued before they go out in any case: a 64 KiB answer's.
constexpr size_t kQueueRoom = 64;

} // namespace

uint8_t* RudpListener::sendRoom()
{
    if (mQueued.size() == kQueueRoom)
        sendQueued();
    if (mQueuedBytes.empty())
        mQueuedBytes.resize(kQueueRoom * Rudp::kMtu);
    // The slot follows from the queue's length, so calling again before queueBuilt claims it
    // returns the same bytes. The buffer is sized once, which keeps queued pointers valid.
    return mQueuedBytes.data() + mQueued.size() * Rudp::kMtu;
}

void RudpListener::queueBuilt(const Endpoint& to, int size)
{
    // A dropped datagram's slot stays unclaimed and the next one overwrites it.
    if (mOptions.dropEvery && ++mSent % unsigned(mOptions.dropEvery) == 0) {
        logDebug("%s: datagram to %s dropped", mOptions.name.c_str(), to.text().c_str());
        return;
    }
    if (!mQueued.empty() && mQueuedTo.key() != to.key()) {
        // Another peer's: what waits goes first, and the datagram with it.
        const OutgoingDatagram built = {sendRoom(), size};
        // The slot had to be noted first: this empties the queue, and sendRoom would then return
        // slot 0. The built bytes themselves stay in place.
        sendQueued();
        mSink.sendDatagram(to, built.data, built.size);
        return;
    }
    mQueuedTo = to;
    mQueued.push_back({sendRoom(), size});
}

void RudpListener::queue(const Endpoint& to, const uint8_t* data, int size)
{
    if (size < 0 || size > Rudp::kMtu) {
        // Not one of ours; it goes alone, after what waits.
        sendQueued();
        mSink.sendDatagram(to, data, size);
        return;
    }
    // Copied because the caller may reuse its buffer before the queue goes out, as a session does
    // with its sealed datagram.
    std::memcpy(sendRoom(), data, size_t(size));
    queueBuilt(to, size);
}

void RudpListener::sendQueued()
{
    if (mQueued.empty())
        return;
    mSink.sendDatagrams(mQueuedTo, mQueued.data(), int(mQueued.size()));
    mQueued.clear();
}

} // namespace standin
