/*
 * Runs a two-player lockstep over a datagram link, from opening the socket through the handshake
 * to frame-by-frame input exchange. Datagrams pass from receivePackets through acceptDatagram into
 * queue_, which the handshake steps or dispatchQueued empty. Input taken now is stored for frame_
 * + delay, which gives it time to reach the peer. For each frame takeOwnInput comes first,
 * sideInput then reads frame_, and step sends, checks the seeds and moves frame_ on. Most steps
 * can block, and an error may end the session inside them, so callers look at state_ afterwards.
 */
#include "addon/netsession.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kHandshakeRounds = 32;
constexpr int kResendRequests = 32;
constexpr int kHandshakeWaitMs = 16;
constexpr int64_t kResendGapMicros = 5000;

FrameRecord makeRecord(int32_t frame, uint32_t buttons, const uint32_t seeds[kNetSeedWords])
{
    // Seeds are cut to 16 bits here just as received ones are in dispatchQueued, so the comparison
    // in stepPlaying sets like against like.
    FrameRecord r{frame, buttons, {}};
    for (int s = 0; s < kNetSeedWords; ++s)
        r.seeds[s] = seeds[s] & kNetSeedMask;
    return r;
}

} // namespace

bool NetAddress::operator==(const NetAddress& o) const
{
    // The whole array is compared, not just the first length bytes, so whatever fills an address
    // must leave the unused tail the same each time.
    return length == o.length && memcmp(bytes, o.bytes, sizeof bytes) == 0;
}

void NetplaySession::logf(bool error, const char* fmt, ...)
{
    // With logging off nothing is formatted or written anywhere.
    if (!logEnabled)
        return;
    // A longer message is cut to 255 characters, which leaves room in the 320-byte line for the
    // tag and the time.
    char message[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    const int64_t now = port_.nowMicroseconds();
    // The first logged line starts the clock and so shows 0 ms; later lines count from it.
    if (!clockStarted_) {
        startMicros_ = now;
        clockStarted_ = true;
    }
    char line[320];
    snprintf(line, sizeof line, "[%s] [%7lld] %s\n", error ? "ERR" : "INF",
             static_cast<long long>((now - startMicros_) / 1000), message);
    port_.writeLine(line);
    log_ += line;
    if (log_.size() > kLogCap) {
        // The oldest whole lines go first.
        size_t cut = log_.size() - kLogCap;
        // The cut moves on to the end of the line it falls in, so the log never starts with half a
        // line. If 10 bytes are over and the next newline is at index 42, 43 bytes go.
        const size_t nl = log_.find('\n', cut);
        cut = nl == std::string::npos ? log_.size() : nl + 1;
        log_.erase(0, cut);
    }
}

std::string NetplaySession::takeLog()
{
    // The swap hands over the text and leaves log_ empty, so a second call returns just what was
    // logged in between.
    std::string s;
    s.swap(log_);
    return s;
}

// --- the link -------------------------------------------------------------------------

bool NetplaySession::startHost()
{
    if (state_ != kSessionIdle)
        return false;
    host_ = true;
    // A colon occurs in IPv6 addresses but not in dotted IPv4 ones, so it decides the socket's
    // family.
    ipv6_ = strchr(address, ':') != nullptr;
    NetAddress unused;
    int error = 0;
    if (!port_.openSocket(true, ipv6_, address, hostPort, hostPort, unused, error)) {
        logf(true, "fail to create udp socket : %d", error);
        endConnection();
        return false;
    }
    open_ = true;
    // The host learns its guest from the guest's first valid packet.
    peer_ = NetAddress{};
    peerPinned_ = false;
    logf(false, "%s Host", ipv6_ ? "ipv6" : "ipv4");
    logf(false, "set up connect");
    state_ = kSessionHostListening;
    return true;
}

bool NetplaySession::startGuest()
{
    if (state_ != kSessionIdle)
        return false;
    host_ = false;
    address[sizeof address - 1] = 0;
    ipv6_ = strchr(address, ':') != nullptr;
    int error = 0;
    if (!port_.openSocket(false, ipv6_, address, hostPort, guestPort, peer_, error)) {
        logf(true, "fail to create udp socket : %d", error);
        endConnection();
        return false;
    }
    open_ = true;
    // A guest talks to the address it was given and to nobody else.
    peerPinned_ = true;
    logf(false, "%s Guest,to %s", ipv6_ ? "ipv6" : "ipv4", address);
    logf(false, "set up connect");
    state_ = kSessionGuestRequesting;
    return true;
}

// Can be called in any state, also when opening a socket failed: the socket is closed only if
// open_ is set, and an idle session stops there. It may run deep inside a send or receive, so
// loops further up must notice kSessionIdle and must not count on queue_ keeping its packets.
void NetplaySession::endConnection()
{
    logf(false, "end connect");
    if (open_) {
        port_.closeSocket();
        open_ = false;
    }
    if (state_ == kSessionIdle)
        return;
    state_ = kSessionIdle;
    peer_ = NetAddress{};
    peerPinned_ = false;
    queue_.clear();
}

int NetplaySession::send(const NetPacket& packet, int32_t shownFrame)
{
    // A listening host has no peer until a packet arrives; sending then does nothing and uses up
    // no counter.
    if (!open_ || peer_.length == 0)
        return 0;
    NetPacket p = packet;
    p.counter = sendCounter_++;
    uint8_t bytes[kNetPacketSize];
    writeNetPacket(p, bytes);
    int error = 0;
    const int sent = port_.sendTo(bytes, sizeof bytes, peer_, error);
    // A failed send ends the whole session. The negative result is mostly not looked at by
    // callers, which test state_ instead.
    if (sent < 0) {
        logf(true, "send error: %d", error);
        endConnection();
        return sent;
    }
    const unsigned long long n = p.counter;
    if (p.kind == kPacketFrames)
        logf(false, "[snded] %-5llu SOp frame %-6d", n, int(shownFrame));
    else if (p.kind == kPacketResend)
        logf(false, "[snded] %-5llu SNAKu frame %-6d", n, int(shownFrame));
    else if (p.control.type == kControlHostStart)
        logf(false, "[snded] %-5llu SHostStt", n);
    else if (p.control.type == kControlWait)
        logf(false, "[snded] %-5llu SWAIT %d", n, int(p.control.value));
    else if (p.control.type == kControlGuestRequest)
        logf(false, "[snded] %-5llu SGuestReq", n);
    else if (p.control.type == kControlGuestConfirm)
        logf(false, "[snded] %-5llu SGuestCfm", n);
    else
        logf(false, "[snded] %-5llu S???", n);
    return sent;
}

int NetplaySession::sendOp(const FrameRecord records[kNetRecordsPerPacket])
{
    NetPacket p;
    p.kind = kPacketFrames;
    memcpy(p.records, records, sizeof p.records);
    return send(p, records[0].frame);
}

int NetplaySession::sendNak(int32_t f)
{
    NetPacket p;
    p.kind = kPacketResend;
    p.resendFrame = f;
    ++resendsAsked_;
    return send(p, f);
}

int NetplaySession::sendControl(const uint32_t* seeds, const uint32_t* rules, int32_t value,
                                int32_t type)
{
    NetPacket p;
    p.kind = kPacketControl;
    // A null seeds or rules pointer leaves those words zero, as in the guest's request and
    // confirmation, which carry just a delay.
    for (int s = 0; seeds && s < kNetSeedWords; ++s)
        p.control.seeds[s] = seeds[s] & kNetSeedMask;
    for (int r = 0; rules && r < kNetRuleWords; ++r)
        p.control.rules[r] = rules[r];
    p.control.value = value;
    p.control.type = type;
    return send(p, 0);
}

void NetplaySession::acceptDatagram(const uint8_t* data, size_t size, const NetAddress& from)
{
    NetPacket p;
    const NetPacketRead r = readNetPacket(data, size, p);
    if (r == kPacketWrongSize) {
        logf(true, "unknown received pack, size : %d", int(size));
        return;
    }
    // One peer per link: the guest's is the address it was given, the
    // host's the sender of the first valid packet. Anyone else is dropped.
    if (peerPinned_ && !(from == peer_)) {
        ++foreignDropped_;
        if (!foreignLogged_) {
            foreignLogged_ = true;
            logf(true, "packets from another address dropped");
        }
        return;
    }
    // The address test comes before this point and pinning after the kind test, so a datagram of
    // unknown kind cannot make its sender the host's peer.
    const unsigned long long n = p.counter;
    if (r == kPacketUnknownKind) {
        logf(false, "[rcved] %-5llu R????", n);
        return;
    }
    if (!peerPinned_) {
        peer_ = from;
        peerPinned_ = true;
    }
    if (p.kind == kPacketFrames)
        logf(false, "[rcved] %-5llu ROp frame %-6d", n, int(p.records[0].frame));
    else if (p.kind == kPacketResend)
        logf(false, "[rcved] %-5llu RNAK frame %-6d", n, int(p.resendFrame));
    else if (p.control.type == kControlHostStart)
        logf(false, "[rcved] %-5llu RHostStt", n);
    else if (p.control.type == kControlWait)
        logf(false, "[rcved] %-5llu RWAIT", n);
    else if (p.control.type == kControlGuestRequest)
        logf(false, "[rcved] %-5llu RGuestReq", n);
    else if (p.control.type == kControlGuestConfirm)
        logf(false, "[rcved] %-5llu RGuestCfm", n);
    else
        logf(false, "[rcved] %-5llu R???", n);
    // A peer cannot grow the queue without bound between two frames.
    if (queue_.size() >= 4096)
        queue_.pop_front();
    queue_.push_back(p);
}

int NetplaySession::receivePackets()
{
    if (!open_)
        return -1;
    // One byte more than a packet, so that a longer datagram is not cut down to exactly 224 bytes
    // and taken for a whole one.
    uint8_t data[kNetPacketSize + 1];
    NetAddress from;
    int error = 0;
    const int got = port_.receiveFrom(data, sizeof data, from, error);
    if (got < 0) {
        logf(true, "receive error: %d", error);
        endConnection();
        return got;
    }
    if (got > 0)
        acceptDatagram(data, size_t(got), from);
    return got;
}

bool NetplaySession::drain()
{
    // Reads until nothing is waiting or the link fails. A failure has already ended the session,
    // which the return value reports.
    while (receivePackets() > 0) {
    }
    return state_ != kSessionIdle;
}

// --- the handshake --------------------------------------------------------------------

void NetplaySession::step()
{
    if (suspended)
        return;
    switch (state_) {
    case kSessionHostListening:
        stepHostListening();
        break;
    case kSessionHostConfirming:
        stepHostConfirming();
        break;
    case kSessionGuestRequesting:
        stepGuestRequesting();
        break;
    case kSessionPlaying:
        stepPlaying();
        break;
    default:
        break;
    }
}

void NetplaySession::stepHostListening()
{
    if (!drain())
        return;
    bool requested = false;
    while (!queue_.empty() && !requested) {
        const NetPacket p = queue_.front();
        queue_.pop_front();
        if (p.kind == kPacketControl && p.control.type == kControlGuestRequest)
            requested = true;
        else if (p.kind == kPacketControl)
            logf(false, "unknown state");
        else
            logf(false, "unknown pack when listening");
    }
    if (!requested)
        return;
    // The guest repeats its request while it waits; the copies already queued are of no more use.
    // Confirming starts within the same step, so the guest gets its answer without waiting for
    // another frame.
    queue_.clear();
    state_ = kSessionHostConfirming;
    stepHostConfirming();
}

void NetplaySession::stepHostConfirming()
{
    logf(false, "confirming");
    uint32_t seeds[kNetSeedWords];
    uint32_t rules[kNetRuleWords];
    // Read once before the rounds, so every repeated start carries the same seeds and rules
    // whichever copy the guest takes.
    port_.readSeeds(seeds);
    port_.readRules(rules);
    bool confirmed = false;
    for (int round = 0; round < kHandshakeRounds; ++round) {
        sendControl(seeds, rules, delay, kControlHostStart);
        if (state_ == kSessionIdle)
            return;
        // Until confirmed, a round lasts up to delay waits of 16 ms: with delay 4, 64 ms, or about
        // 2 seconds for all 32. Once confirmed, the rounds left still send the start but wait 16
        // ms each and read nothing; a guest already playing skips those starts in dispatchQueued.
        for (int w = 0; w < (confirmed ? 1 : delay); ++w) {
            port_.waitMilliseconds(kHandshakeWaitMs);
            if (confirmed)
                continue;
            if (!drain())
                return;
            while (!queue_.empty()) {
                const NetPacket p = queue_.front();
                queue_.pop_front();
                // A frame or resend packet also counts as the confirmation: the guest sends these
                // only once it plays, so its confirmation may simply have been lost.
                if (p.kind != kPacketControl || p.control.type == kControlGuestConfirm)
                    confirmed = true;
                else if (p.control.type != kControlGuestRequest)
                    logf(false, "unknown state");
            }
            if (confirmed)
                break;
        }
    }
    if (!confirmed) {
        logf(true, "time out when confirming");
        endConnection();
        return;
    }
    state_ = kSessionPlaying;
    resetSession();
}

void NetplaySession::stepGuestRequesting()
{
    logf(false, "requesting");
    for (int round = 0; round < kHandshakeRounds; ++round) {
        sendControl(nullptr, nullptr, delay, kControlGuestRequest);
        if (state_ == kSessionIdle)
            return;
        for (int w = 0; w < delay; ++w) {
            port_.waitMilliseconds(kHandshakeWaitMs);
            if (!drain())
                return;
            while (!queue_.empty()) {
                NetPacket p = queue_.front();
                queue_.pop_front();
                if (p.kind != kPacketControl) {
                    logf(false, "unknown pack when listening");
                    continue;
                }
                if (p.control.type != kControlHostStart) {
                    logf(false, "unknown state");
                    continue;
                }
                // The host's values are brought into range before they reach the game. The seeds
                // must be written before resetSession, which reads them back for the first
                // records.
                for (uint32_t& s : p.control.seeds)
                    s &= kNetSeedMask;
                netRules(p.control.rules);
                port_.writeSeeds(p.control.seeds);
                port_.writeRules(p.control.rules);
                // The host's delay replaces the guest's own, since both sides must put input the
                // same number of frames ahead. The confirmation and the wait after it already use
                // the new value.
                delay = netDelay(p.control.value);
                queue_.clear();
                sendControl(nullptr, nullptr, delay, kControlGuestConfirm);
                port_.waitMilliseconds(delay * 8);
                if (state_ == kSessionIdle)
                    return;
                state_ = kSessionPlaying;
                resetSession();
                return;
            }
        }
    }
    logf(true, "time out when requesting");
    endConnection();
}

// --- the lockstep ---------------------------------------------------------------------

void NetplaySession::resetSession()
{
    inSync_ = true;
    queue_.clear();
    own_.clear();
    received_.clear();
    sendTimes_.clear();
    sendTimesFrame_ = -1;
    lastWaitFrame_ = 0;
    uint32_t seeds[kNetSeedWords];
    port_.readSeeds(seeds);
    // No input can exist yet for the first delay frames, so both maps get empty ones: with delay
    // 3, frames 0 to 2, and the first real input lands on frame 3. Both copies hold the same local
    // seeds, so these frames always compare equal.
    for (int32_t f = 0; f < delay; ++f) {
        own_[f] = makeRecord(f, 0, seeds);
        received_[f] = makeRecord(f, 0, seeds);
    }
    frame_ = 0;
}

// Enters play with no handshake and opens no socket itself. The delay, seeds and rules must be set
// beforehand, as resetSession builds the first records from them.
void NetplaySession::forcePlaying(bool host, const NetAddress& peer)
{
    host_ = host;
    peer_ = peer;
    peerPinned_ = true;
    open_ = true;
    state_ = kSessionPlaying;
    resetSession();
}

void NetplaySession::sendFrameRecords(int32_t f)
{
    const int64_t now = port_.nowMicroseconds();
    // Send times count only within one frame; once frame_ moves on they are forgotten. Inside a
    // frame, a record sent less than 5 ms ago is not sent again, so a burst of resend requests
    // brings one answer.
    if (frame_ != sendTimesFrame_) {
        sendTimes_.clear();
        sendTimesFrame_ = frame_;
    }
    if (auto it = sendTimes_.find(f); it != sendTimes_.end() && now - it->second < kResendGapMicros)
        return;
    if (!own_.count(f)) {
        logf(false, "frame ahead %d:%d", int(f), int(frame_));
        // The wait asked for is the distance to the wanted frame, at least 1 and at most half the
        // delay. With delay 10 at frame 100, a request for 113 gives 12, which is cut to 5.
        const int64_t d = int64_t(f) - frame_ - 1;
        const int h = delay / 2;
        const int32_t value = d <= h ? int32_t(d > 1 ? d : 1) : h;
        sendControl(nullptr, nullptr, value, kControlWait);
        if (state_ == kSessionIdle)
            return;
    }
    const int32_t newest = int64_t(f) >= int64_t(frame_) - 7 ? frame_ + (delay < 8 ? delay : 8) : f;
    FrameRecord records[kNetRecordsPerPacket] = {};
    // Successive packets overlap, so a lost one is mostly made good by the next. With delay 3,
    // frame 100 sends 103 down to 96 and frame 101 sends 104 down to 97.
    for (int i = 0; i < kNetRecordsPerPacket; ++i) {
        const int32_t g = newest - i;
        // Near the start the packet reaches below frame 0; those slots are marked -1 and the
        // receiver skips them.
        if (g < 0) {
            records[i].frame = -1;
            continue;
        }
        auto it = own_.find(g);
        // The empty record is kept, not just sent: takeOwnInput leaves existing frames alone, so
        // this side later plays the same input it told the peer.
        if (it == own_.end())
            it = own_.emplace(g, FrameRecord{g, 0, {}}).first;
        records[i] = it->second;
        sendTimes_[g] = now;
    }
    sendOp(records);
}

bool NetplaySession::dispatch()
{
    if (!drain())
        return false;
    dispatchQueued();
    return state_ != kSessionIdle;
}

void NetplaySession::dispatchQueued()
{
    // Answering a resend request can fail and end the session, hence the state test on each turn.
    while (!queue_.empty() && state_ != kSessionIdle) {
        const NetPacket p = queue_.front();
        queue_.pop_front();
        if (p.kind == kPacketControl) {
            if (p.control.type != kControlWait) {
                logf(false, "unknown state");
                continue;
            }
            // After a wait at frame 50, further requests are ignored up to frame 60, so repeated
            // ones do not stack up. As lastWaitFrame_ starts at 0, frames 0 to 10 ignore them too.
            if (lastWaitFrame_ >= frame_ - 10 && lastWaitFrame_ <= frame_)
                continue;
            const int wait = netWait(p.control.value, delay);
            logf(false, "RWAIT, delayed %d frame", wait);
            port_.waitMilliseconds(wait * 14);
            lastWaitFrame_ = frame_;
        } else if (p.kind == kPacketFrames) {
            for (const FrameRecord& r : p.records) {
                // The first record to arrive for a frame stands. Later copies are dropped, so
                // input that may already have been played cannot change, and the range test keeps
                // a peer from filling the map with far-off frames.
                if (r.frame < 0 || !netFrameNear(r.frame, frame_, delay) ||
                    received_.count(r.frame))
                    continue;
                FrameRecord kept = r;
                kept.buttons = netButtons(r.buttons);
                for (uint32_t& s : kept.seeds)
                    s &= kNetSeedMask;
                received_[r.frame] = kept;
            }
        } else if (p.kind == kPacketResend) {
            if (p.resendFrame >= 0 && netFrameNear(p.resendFrame, frame_, delay))
                sendFrameRecords(p.resendFrame);
        }
    }
}

bool NetplaySession::askForFrame(int32_t f)
{
    // In microseconds, to match the port's clock: with delay 4, 64 ms of polling follow each
    // request. With the equal pause after it, 32 rounds last about 4 seconds before the session is
    // given up.
    const int64_t span = int64_t(delay) * kHandshakeWaitMs * 1000;
    for (int n = 0; n < kResendRequests; ++n) {
        sendNak(f);
        const int64_t asked = port_.nowMicroseconds();
        for (;;) {
            // Handling all traffic while waiting also answers the peer's own resend requests;
            // otherwise two sides that each miss a frame would wait on each other. It also catches
            // a session ended by sendNak.
            if (!dispatch())
                return false;
            if (received_.count(f))
                return true;
            if (port_.nowMicroseconds() - asked >= span)
                break;
            port_.waitMilliseconds(1);
        }
        port_.waitMilliseconds(delay * kHandshakeWaitMs);
    }
    logf(true, "fail to Connect");
    endConnection();
    return false;
}

void NetplaySession::stepPlaying()
{
    sendFrameRecords(frame_ + delay);
    if (!dispatch())
        return;
    // The peer's record must be present before frame_ may advance; this is what holds the two
    // games in step. A short wait is tried first, because asking again costs much more time.
    if (!received_.count(frame_)) {
        port_.waitMilliseconds(2);
        if (!dispatch())
            return;
        logf(false, "no cur seed");
        if (!received_.count(frame_) && !askForFrame(frame_))
            return;
    }
    const auto mine = own_.find(frame_);
    // The checks above make sure the entry exists, and nothing below changes the map while the
    // reference is in use.
    const FrameRecord& theirs = received_.at(frame_);
    if (mine != own_.end()) {
        for (int j = 0; j < kNetSeedWords; ++j) {
            if (mine->second.seeds[j] == theirs.seeds[j])
                continue;
            logf(true, "Fail to sync %d, seed %d : %u/%u", int(frame_), j,
                 unsigned(mine->second.seeds[j]), unsigned(theirs.seeds[j]));
            // Play goes on after a mismatch. The flag stays false until the next resetSession,
            // even if later frames agree again.
            inSync_ = false;
        }
    }
    ++frame_;
}

void NetplaySession::prune(std::map<int32_t, FrameRecord>& m)
{
    for (auto it = m.begin(); it != m.end();) {
        if (it->first != it->second.frame)
            logf(true, "wrong frame from index, %d:%d", int(it->first), int(it->second.frame));
        // Old frames are kept for a while because the peer may still ask for them. With delay 4 at
        // frame 100, frames below 72 or above 128 go.
        if (!netFrameNear(it->first, frame_, delay))
            it = m.erase(it);
        else
            ++it;
    }
}

void NetplaySession::logInfo(const char* text)
{
    logf(false, "%s", text);
}

void NetplaySession::takeOwnInput(uint32_t buttons)
{
    if (state_ != kSessionPlaying)
        return;
    const int32_t f = frame_ + delay;
    // Only the first call for a frame counts; a later one, even with other buttons, must not alter
    // a record that may already have been sent. The seeds are those of this moment, though filed
    // under frame_ + delay, and the peer does the same, so the two can be compared.
    if (!own_.count(f)) {
        uint32_t seeds[kNetSeedWords];
        port_.readSeeds(seeds);
        own_[f] = makeRecord(f, netButtons(buttons), seeds);
    }
    prune(received_);
    prune(own_);
}

uint32_t NetplaySession::ownInput()
{
    const auto it = own_.find(frame_);
    if (it == own_.end()) {
        logf(true, "fail to get cur slf key : %d", int(frame_));
        return 0;
    }
    return it->second.buttons;
}

// May block for seconds when the peer's input is missing, since guessing it would split the two
// games. It returns 0 only if the session ends meanwhile.
uint32_t NetplaySession::remoteInput()
{
    if (!received_.count(frame_)) {
        logf(true, "fail to get cur rcv key : %d", int(frame_));
        port_.waitMilliseconds(2);
        if (!dispatch())
            return 0;
        if (!received_.count(frame_)) {
            logf(false, "no cur key");
            // Noted before asking, because the answer usually brings later frames too. If the next
            // frame was missing as well, this side is running ahead, and it pauses delay * 8 ms,
            // 32 ms with delay 4, to let the peer catch up.
            const bool nextMissing = !received_.count(frame_ + 1);
            if (!askForFrame(frame_))
                return 0;
            if (nextMissing) {
                logf(false, "ahead delay %d ms", delay * 8);
                port_.waitMilliseconds(delay * 8);
            }
        }
    }
    return received_.at(frame_).buttons;
}

uint32_t NetplaySession::sideInput(int side)
{
    if (state_ != kSessionPlaying)
        return 0;
    // Side 0 belongs to the host on both machines. On the guest, side 0 gives true == false and so
    // the remote input, while side 1 gives false == false and so its own.
    const bool mine = (side == 0) == host_;
    return mine ? ownInput() : remoteInput();
}
