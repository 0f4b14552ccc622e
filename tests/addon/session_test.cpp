// The peer link's packets and two sessions playing each other over UDP on
// loopback, each in a thread of its own as two game processes would.
#include "addon/netpacket.h"
#include "addon/netsession.h"
#include "addon/winlink.h"
#include "loop_counts.h"
#include "lossy_relay.h"
#include "writers/netplaywriter.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One game's side of the link: real sockets and clock, the game's words in
// memory.
struct TestGame : WinsockLink {
    uint32_t seeds[kNetSeedWords] = {0x1111, 0x2222, 0x3333, 0x4444};
    uint32_t rules[kNetRuleWords] = {0x12, 0x2, 0x3};
    std::vector<std::string> lines;
    std::mutex linesLock;
    void readSeeds(uint32_t s[kNetSeedWords]) override { memcpy(s, seeds, sizeof seeds); }
    void writeSeeds(const uint32_t s[kNetSeedWords]) override { memcpy(seeds, s, sizeof seeds); }
    void readRules(uint32_t r[kNetRuleWords]) override { memcpy(r, rules, sizeof rules); }
    void writeRules(const uint32_t r[kNetRuleWords]) override { memcpy(rules, r, sizeof rules); }
    void writeLine(const char* line) override
    {
        std::lock_guard<std::mutex> g(linesLock);
        lines.emplace_back(line);
    }
    bool logged(const char* text)
    {
        std::lock_guard<std::mutex> g(linesLock);
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Ports of their own, so that a run beside other programs finds them free.
int g_nextPort = 29610;

struct Pair {
    TestGame hostGame, guestGame;
    NetplaySession host{hostGame}, guest{guestGame};
    Pair(bool log = true)
    {
        const int hostPort = g_nextPort++;
        const int guestPort = g_nextPort++;
        for (NetplaySession* s : {&host, &guest}) {
            s->hostPort = hostPort;
            s->guestPort = guestPort;
            s->logEnabled = log;
        }
        guestGame.seeds[0] = 0x9999; // the guest takes the host's
    }
};

// The buttons one side presses on a frame: its own seeded sequence.
uint32_t pressed(uint32_t seed, int frame)
{
    uint32_t x = seed * 2654435761u + uint32_t(frame) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    return (x ^ (x >> 15)) & 0x1FF;
}

struct PlayLog {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
};

// Plays `frames` frames on one session: poll, both sides' buttons, step;
// `each` runs before a frame. Then answers the peer until it is done too.
void play(NetplaySession& s, uint32_t seed, int frames, PlayLog& run, std::atomic<int>& done,
          const std::function<void(int)>& each = {})
{
    while (s.state() != kSessionPlaying && s.state() != kSessionIdle)
        s.step();
    for (int f = 0; f < frames && s.state() == kSessionPlaying; ++f) {
        if (each)
            each(f);
        s.takeOwnInput(pressed(seed, f));
        const uint32_t a = s.sideInput(0);
        const uint32_t b = s.sideInput(1);
        run.seen.emplace_back(a, b);
        s.step();
    }
    ++done;
    while (done < 2 && s.state() == kSessionPlaying)
        s.dispatch();
}

TEST(NetPacket, LayoutAndChecks)
{
    NetPacket p;
    p.counter = 0x0102030405060708ull;
    p.kind = kPacketFrames;
    p.records[0] = {7, 0x1F, {1, 2, 3, 4}};
    p.records[7] = {-1, 0, {}};
    uint8_t b[kNetPacketSize];
    writeNetPacket(p, b);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x01);
    for (int i = 8; i < 24; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[24], 7);             // the newest record's frame
    EXPECT_EQ(b[28], 0x1F);          // its buttons
    EXPECT_EQ(b[32], 1);             // its first seed word
    EXPECT_EQ(b[24 + 7 * 24], 0xFF); // frame -1
    EXPECT_EQ(b[216], kPacketFrames);
    NetPacket back;
    ASSERT_EQ(readNetPacket(b, sizeof b, back), kPacketOk);
    EXPECT_EQ(back.counter, p.counter);
    EXPECT_EQ(back.records[0].seeds[3], 4u);
    EXPECT_EQ(back.records[7].frame, -1);

    NetPacket c;
    c.kind = kPacketControl;
    c.control = {{5, 6, 7, 8}, {9, 10, 11}, 3, kControlHostStart};
    writeNetPacket(c, b);
    EXPECT_EQ(b[24 + 16], 9); // rules
    EXPECT_EQ(b[24 + 28], 3); // delay
    EXPECT_EQ(b[24 + 32], 0); // host start
    EXPECT_EQ(b[216], kPacketControl);
    NetPacket n;
    n.kind = kPacketResend;
    n.resendFrame = 300;
    writeNetPacket(n, b);
    EXPECT_EQ(b[24] | b[25] << 8, 300);

    // The tools' writer and the reader agree on every kind.
    const uint32_t seeds[4] = {1, 2, 3, 4};
    const uint32_t rules[3] = {5, 6, 7};
    const std::vector<uint8_t> frames = netplayFramesPacket(9, 2, 0x30, seeds);
    ASSERT_EQ(readNetPacket(frames.data(), frames.size(), back), kPacketOk);
    EXPECT_EQ(back.counter, 9u);
    EXPECT_EQ(back.records[2].frame, 0);
    EXPECT_EQ(back.records[2].seeds[2], 3u);
    EXPECT_EQ(back.records[3].frame, -1);
    const std::vector<uint8_t> control = netplayControlPacket(1, kControlWait, 4, seeds, rules);
    ASSERT_EQ(readNetPacket(control.data(), control.size(), back), kPacketOk);
    EXPECT_EQ(back.control.type, kControlWait);
    EXPECT_EQ(back.control.value, 4);
    EXPECT_EQ(back.control.rules[2], 7u);
    const std::vector<uint8_t> resend = netplayResendPacket(1, -7);
    ASSERT_EQ(readNetPacket(resend.data(), resend.size(), back), kPacketOk);
    EXPECT_EQ(back.resendFrame, -7);

    EXPECT_EQ(readNetPacket(b, 223, back), kPacketWrongSize);
    EXPECT_EQ(readNetPacket(b, 225, back), kPacketWrongSize);
    b[216] = 3;
    EXPECT_EQ(readNetPacket(b, sizeof b, back), kPacketUnknownKind);
}

TEST(NetPacket, PeerValuesKeptInRange)
{
    struct {
        int32_t in;
        int out;
    } delays[] = {{INT_MIN, 1}, {0, 1}, {1, 1}, {180, 180}, {181, 180}, {INT_MAX, 180}};
    for (auto d : delays)
        EXPECT_EQ(netDelay(d.in), d.out) << d.in;
    struct {
        int32_t in;
        int delay;
        int out;
    } waits[] = {{INT_MIN, 3, 1}, {0, 3, 1},          {5, 3, 1}, {5, 10, 5},
                 {6, 10, 5},      {INT_MAX, 180, 90}, {2, 1, 1}};
    for (auto w : waits)
        EXPECT_EQ(netWait(w.in, w.delay), w.out) << w.in << " " << w.delay;
    uint32_t rules[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7};
    netRules(rules);
    EXPECT_EQ(rules[0] & 0xF, 6u);      // time limit: 7 values
    EXPECT_EQ((rules[0] >> 4) & 3, 2u); // rounds: 3 values
    EXPECT_EQ((rules[0] >> 6) & 3, 3u); // cards: 4 values
    EXPECT_EQ(rules[1] & 7, 4u);        // life: 5 values
    EXPECT_EQ((rules[1] >> 3) & 7, 3u); // barrier: 4 values
    EXPECT_EQ(rules[2] & 7, 4u);
    EXPECT_EQ(netButtons(0xFFFFFFFFu) & 0xFC000000u, 0u);
    EXPECT_EQ(netButtons(0x1FF), 0x1FFu);
    EXPECT_TRUE(netFrameNear(26, 0, 3));
    EXPECT_FALSE(netFrameNear(27, 0, 3));
    EXPECT_FALSE(netFrameNear(INT_MIN, INT_MAX, 180));
    EXPECT_FALSE(netFrameNear(INT_MAX, -5, 180));
}

TEST(NetSession, TwoSessionsPlayTheSameFrames)
{
    Pair p;
    ASSERT_TRUE(p.host.startHost());
    ASSERT_TRUE(p.guest.startGuest());
    const int frames = loopCount(10000);
    PlayLog hostRun, guestRun;
    std::atomic<int> done{0};
    std::thread h([&] { play(p.host, 1, frames, hostRun, done); });
    std::thread g([&] { play(p.guest, 2, frames, guestRun, done); });
    h.join();
    g.join();
    ASSERT_EQ(int(hostRun.seen.size()), frames);
    ASSERT_EQ(int(guestRun.seen.size()), frames);
    EXPECT_TRUE(hostRun.seen == guestRun.seen);
    // The handshake gave the guest the host's states; the first frames of
    // the delay are neutral; after them each side's own buttons arrive.
    EXPECT_EQ(p.guestGame.seeds[0], 0x1111u);
    EXPECT_TRUE(p.host.inSync() && p.guest.inSync());
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(hostRun.seen[f], std::make_pair(0u, 0u)) << f;
    for (int f = 3; f < frames; f += 997) {
        EXPECT_EQ(hostRun.seen[f].first, pressed(1, f - 3)) << f;
        EXPECT_EQ(hostRun.seen[f].second, pressed(2, f - 3)) << f;
    }
}

TEST(NetSession, LossyRelayStillPlaysTheSameFrames)
{
    Pair p(false);
    ASSERT_TRUE(p.host.startHost());
    LossyRelay relay(g_nextPort);
    relay.start(p.host.hostPort);
    p.guest.hostPort = relay.guestSidePort;
    ASSERT_TRUE(p.guest.startGuest());
    const int frames = loopCount(3000);
    PlayLog hostRun, guestRun;
    std::atomic<int> done{0};
    std::thread h([&] { play(p.host, 1, frames, hostRun, done); });
    std::thread g([&] { play(p.guest, 2, frames, guestRun, done); });
    h.join();
    g.join();
    ASSERT_EQ(int(hostRun.seen.size()), frames);
    ASSERT_EQ(int(guestRun.seen.size()), frames);
    EXPECT_TRUE(hostRun.seen == guestRun.seen);
    EXPECT_TRUE(p.host.inSync() && p.guest.inSync());
    EXPECT_EQ(hostRun.seen[frames - 1].first, pressed(1, frames - 4));
    EXPECT_EQ(hostRun.seen[frames - 1].second, pressed(2, frames - 4));
}

TEST(NetSession, PokedSeedIsReportedAndPlayGoesOn)
{
    Pair p;
    ASSERT_TRUE(p.host.startHost());
    ASSERT_TRUE(p.guest.startGuest());
    PlayLog hostRun, guestRun;
    std::atomic<int> done{0};
    std::thread h([&] { play(p.host, 1, 200, hostRun, done); });
    std::thread g([&] {
        play(p.guest, 2, 200, guestRun, done, [&](int f) {
            if (f == 100)
                p.guestGame.seeds[1] ^= 0x55;
        });
    });
    h.join();
    g.join();
    EXPECT_EQ(hostRun.seen.size(), 200u);
    EXPECT_TRUE(hostRun.seen == guestRun.seen);
    EXPECT_FALSE(p.host.inSync());
    EXPECT_FALSE(p.guest.inSync());
    EXPECT_TRUE(p.hostGame.logged("Fail to sync 103, seed 1"));
}

TEST(NetSession, GuestWithoutHostGivesUp)
{
    Pair p;
    ASSERT_TRUE(p.guest.startGuest());
    p.guest.step();
    EXPECT_EQ(p.guest.state(), kSessionIdle);
    EXPECT_TRUE(p.guestGame.logged("time out when requesting"));
    // A host that has heard nobody sends nothing.
    ASSERT_TRUE(p.host.startHost());
    for (int i = 0; i < 5; ++i)
        p.host.step();
    EXPECT_EQ(p.host.sendCounter(), 0u);
    EXPECT_EQ(p.host.state(), kSessionHostListening);
}

TEST(NetSession, BadAddressFailsGuestStart)
{
    Pair p;
    strcpy(p.guest.address, "127.0.0.999");
    EXPECT_FALSE(p.guest.startGuest());
    EXPECT_EQ(p.guest.state(), kSessionIdle);
    EXPECT_TRUE(p.guestGame.logged("fail to create udp socket"));
}

// A third program on the machine forges host starts to the guest and frame
// records to the host: both are dropped and counted; play is unchanged.
TEST(NetSession, ThirdSenderChangesNothing)
{
    Pair p;
    ASSERT_TRUE(p.host.startHost());
    ASSERT_TRUE(p.guest.startGuest());
    const SOCKET third = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(third, INVALID_SOCKET);
    auto forge = [&](int port, const NetPacket& packet) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        uint8_t b[kNetPacketSize];
        writeNetPacket(packet, b);
        sendto(third, reinterpret_cast<const char*>(b), sizeof b, 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    NetPacket start;
    start.kind = kPacketControl;
    start.control = {{0xBAD, 0xBAD, 0xBAD, 0xBAD}, {0, 0, 0}, 180, kControlHostStart};
    NetPacket records;
    records.kind = kPacketFrames;
    for (int i = 0; i < kNetRecordsPerPacket; ++i)
        records.records[i] = {50 - i, 0xFF, {}};
    PlayLog hostRun, guestRun;
    std::atomic<int> done{0};
    std::thread h([&] { play(p.host, 1, 100, hostRun, done); });
    std::thread g([&] {
        forge(p.guest.guestPort, start);
        play(p.guest, 2, 100, guestRun, done, [&](int f) {
            if (f == 10)
                forge(p.host.hostPort, records);
        });
    });
    h.join();
    g.join();
    closesocket(third);
    EXPECT_TRUE(hostRun.seen == guestRun.seen);
    EXPECT_EQ(hostRun.seen.size(), 100u);
    EXPECT_EQ(p.guest.frame(), 100);
    EXPECT_NE(p.guestGame.seeds[0], 0xBADu);
    EXPECT_GE(p.host.foreignDropped() + p.guest.foreignDropped(), 2u);
    for (int f = 40; f <= 50; ++f)
        EXPECT_NE(hostRun.seen[f].second, 0xFFu) << f;
}

TEST(NetSession, NoLogLineWhenOff)
{
    Pair p(false);
    ASSERT_TRUE(p.host.startHost());
    ASSERT_TRUE(p.guest.startGuest());
    PlayLog hostRun, guestRun;
    std::atomic<int> done{0};
    std::thread h([&] { play(p.host, 1, 50, hostRun, done); });
    std::thread g([&] { play(p.guest, 2, 50, guestRun, done); });
    h.join();
    g.join();
    p.host.endConnection();
    p.guest.endConnection();
    EXPECT_TRUE(p.hostGame.lines.empty());
    EXPECT_TRUE(p.guestGame.lines.empty());
    EXPECT_TRUE(p.host.logText().empty());
}

// A port whose peer is this test: it keeps what the session sends and hands
// it what the test queues; its clock moves only by the session's waits.
struct ScriptedPort : NetplayPort {
    std::vector<NetPacket> sent;
    std::vector<std::vector<uint8_t>> incoming;
    NetAddress peer;
    int64_t now = 0;
    uint32_t seeds[kNetSeedWords] = {1, 2, 3, 4};
    uint32_t rules[kNetRuleWords] = {};
    ScriptedPort() { peer.length = 16; }
    bool openSocket(bool, bool, const char*, int, int, NetAddress& to, int&) override
    {
        to = peer;
        return true;
    }
    void closeSocket() override {}
    int sendTo(const uint8_t* data, size_t size, const NetAddress&, int&) override
    {
        NetPacket p;
        EXPECT_EQ(readNetPacket(data, size, p), kPacketOk);
        sent.push_back(p);
        return int(size);
    }
    int receiveFrom(uint8_t* data, size_t capacity, NetAddress& from, int&) override
    {
        if (incoming.empty())
            return 0;
        const std::vector<uint8_t> b = incoming.front();
        incoming.erase(incoming.begin());
        const size_t n = b.size() < capacity ? b.size() : capacity;
        memcpy(data, b.data(), n);
        from = peer;
        return int(n);
    }
    void waitMilliseconds(int ms) override { now += int64_t(ms) * 1000; }
    int64_t nowMicroseconds() override { return ++now; }
    void readSeeds(uint32_t s[kNetSeedWords]) override { memcpy(s, seeds, sizeof seeds); }
    void writeSeeds(const uint32_t s[kNetSeedWords]) override { memcpy(seeds, s, sizeof seeds); }
    void readRules(uint32_t r[kNetRuleWords]) override { memcpy(r, rules, sizeof rules); }
    void writeRules(const uint32_t r[kNetRuleWords]) override { memcpy(rules, r, sizeof rules); }
    void writeLine(const char*) override {}
};

// The host plays 40 frames against records the test sends; then a resend
// request for an old frame, copies of a frame, waits and pruning.
TEST(NetSession, ResendsCopiesWaitsAndPruning)
{
    ScriptedPort port;
    NetplaySession s(port);
    s.forcePlaying(true, port.peer);
    const uint32_t seeds[4] = {1, 2, 3, 4};
    for (int f = 0; f < 40; ++f) {
        port.incoming.push_back(netplayFramesPacket(0, f + 3, 0x10 + uint32_t(f), seeds));
        s.takeOwnInput(0x1);
        EXPECT_EQ(s.sideInput(1), f < 3 ? 0u : 0x10u + uint32_t(f - 3)) << f;
        s.step();
    }
    ASSERT_EQ(s.frame(), 40);
    EXPECT_TRUE(s.inSync());
    // Every map holds only frames within 2 x 3 + 20 of the current one.
    s.takeOwnInput(0x1);
    EXPECT_GE(s.receivedFrames().begin()->first, 40 - 26);
    EXPECT_GE(s.ownFrames().begin()->first, 40 - 26);
    // A resend request for a frame more than 7 back: that frame is the newest
    // of the eight; one beyond the window is not answered at all.
    port.sent.clear();
    port.incoming.push_back(netplayResendPacket(1, 25));
    port.incoming.push_back(netplayResendPacket(2, 40 - 27));
    port.incoming.push_back(netplayResendPacket(3, INT_MAX));
    s.dispatch();
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].records[0].frame, 25);
    EXPECT_EQ(port.sent[0].records[7].frame, 18);
    // The first copy of a frame wins.
    port.incoming.push_back(netplayFramesPacket(4, 43, 0x5, seeds));
    port.incoming.push_back(netplayFramesPacket(5, 43, 0x6, seeds));
    s.dispatch();
    EXPECT_EQ(s.receivedFrames().at(43).buttons, 0x5u);
    // A huge wait is cut to half the delay (1 frame of 14 ms); a second one
    // within ten frames is ignored.
    const int64_t before = port.now;
    port.incoming.push_back(netplayControlPacket(6, kControlWait, INT_MAX, nullptr, nullptr));
    port.incoming.push_back(netplayControlPacket(7, kControlWait, 1, nullptr, nullptr));
    s.dispatch();
    EXPECT_LT(port.now - before, 15000 + 100);
    EXPECT_GE(port.now - before, 14000);
}

} // namespace
