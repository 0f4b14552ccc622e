// The add-on's peer datagrams, through the same receive path and dispatch as
// in play: a guest waiting for its host start, or a lockstep run that files
// frame records, answers resend requests and honours waits. Whatever comes,
// the link stays up, every filed record is near the current frame with
// button bits and 16-bit seeds only, the rules and delay taken are in range,
// and no wait runs longer than half the delay allows.

#include "fuzz_support.h"

#include "addon/netsession.h"
#include "writers/netplaywriter.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

struct FuzzPort : NetplayPort {
    std::deque<std::pair<FuzzBytes, bool>> incoming; // bytes, from a stranger
    NetAddress peer, stranger;
    int64_t now = 0;
    int longestWait = 0;
    uint32_t seeds[4] = {1, 2, 3, 4};
    uint32_t rules[3] = {};
    FuzzPort()
    {
        peer.length = stranger.length = 16;
        peer.bytes[0] = 2;
        stranger.bytes[0] = 3;
    }
    bool openSocket(bool, bool, const char*, int, int, NetAddress& to, int&) override
    {
        to = peer;
        return true;
    }
    void closeSocket() override {}
    int sendTo(const uint8_t*, size_t size, const NetAddress&, int&) override
    {
        FUZZ_CHECK(size == kNetPacketSize);
        return int(size);
    }
    int receiveFrom(uint8_t* data, size_t capacity, NetAddress& from, int&) override
    {
        if (incoming.empty())
            return 0;
        auto [bytes, strange] = incoming.front();
        incoming.pop_front();
        const size_t n = bytes.size() < capacity ? bytes.size() : capacity;
        // An empty datagram reads as one zero byte, so draining goes on.
        data[0] = 0;
        if (n)
            memcpy(data, bytes.data(), n);
        from = strange ? stranger : peer;
        return n ? int(n) : 1;
    }
    void waitMilliseconds(int ms) override
    {
        if (ms > longestWait)
            longestWait = ms;
        now += int64_t(ms) * 1000;
    }
    int64_t nowMicroseconds() override { return ++now; }
    void readSeeds(uint32_t s[4]) override { memcpy(s, seeds, sizeof seeds); }
    void writeSeeds(const uint32_t s[4]) override { memcpy(seeds, s, sizeof seeds); }
    void readRules(uint32_t r[3]) override { memcpy(r, rules, sizeof rules); }
    void writeRules(const uint32_t r[3]) override { memcpy(rules, r, sizeof rules); }
    void writeLine(const char*) override {}
};

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    const uint32_t s[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    const uint32_t rules[3] = {0x12, 0x2, 0x3};
    // Mode byte, then per datagram a control byte (bit 0: a stranger sends
    // it; bit 1: its length is the next byte) and the datagram.
    auto chunk = [](FuzzBytes& out, uint8_t ctl, const FuzzBytes& d) {
        out.push_back(ctl);
        out.insert(out.end(), d.begin(), d.end());
    };
    FuzzBytes guest{0x03};
    chunk(guest, 0, netplayControlPacket(0, 0, 3, s, rules));
    seeds.add("host_start", guest);
    FuzzBytes play{0x81};
    chunk(play, 0, netplayFramesPacket(1, 10, 0x1F, s));
    chunk(play, 0, netplayResendPacket(2, 4));
    chunk(play, 0, netplayControlPacket(3, 2, 1, nullptr, nullptr));
    chunk(play, 1, netplayFramesPacket(4, 20, 0xFF, s));
    seeds.add("lockstep", play);
    FuzzBytes shortOne{0x81, 0x02, 100};
    shortOne.resize(shortOne.size() + 100, 0);
    seeds.add("short_datagram", shortOne);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzPort port;
    NetplaySession s(port);
    const bool playing = data[0] & 0x80;
    s.delay = 1 + (data[0] & 0x7F) % 180;
    size_t at = 1;
    while (at < size) {
        const uint8_t ctl = data[at++];
        size_t n = kNetPacketSize;
        if ((ctl & 2) && at < size)
            n = data[at++];
        n = n < size - at ? n : size - at;
        port.incoming.emplace_back(FuzzBytes(data + at, data + at + n), (ctl & 1) != 0);
        at += n;
    }
    if (playing) {
        s.forcePlaying(true, port.peer);
        FUZZ_CHECK(s.dispatch());
    } else {
        FUZZ_CHECK(s.startGuest());
        s.step();
        FUZZ_CHECK(s.delay >= kNetMinDelay && s.delay <= kNetMaxDelay);
        uint32_t clamped[3];
        memcpy(clamped, port.rules, sizeof clamped);
        netRules(clamped);
        FUZZ_CHECK(memcmp(clamped, port.rules, sizeof clamped) == 0);
        for (uint32_t w : port.seeds)
            FUZZ_CHECK(w <= kNetSeedMask);
        if (s.state() == kSessionPlaying)
            s.dispatch();
    }
    for (const auto& [key, r] : s.receivedFrames()) {
        FUZZ_CHECK(key == r.frame && netFrameNear(key, s.frame(), s.delay));
        FUZZ_CHECK(netButtons(r.buttons) == r.buttons);
        for (uint32_t w : r.seeds)
            FUZZ_CHECK(w <= kNetSeedMask);
    }
    // A wait asked by the peer lasts half the delay's frames at most; the
    // guest's handshake waits 16 ms steps and delay x 8 ms once.
    const int most = s.delay / 2 > 1 ? s.delay / 2 : 1;
    const int bound = playing ? most * 14 : std::max({16, most * 14, s.delay * 8});
    FUZZ_CHECK(port.longestWait <= bound);
    return 0;
}
