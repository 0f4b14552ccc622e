// Region pings on the scripted transport: each runs on its own thread with
// its own connection, and the results reach the listener in serviceBasic.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "nimbra_support.h"

using namespace nimbratest;

namespace {

// Services the peer until cond holds; fails (instead of hanging) when the
// ping threads do not get there within a generous wall-clock limit.
template <class Cond> bool serviceUntil(PeerRig& rig, Cond cond)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        rig.peer->serviceBasic();
        std::this_thread::yield();
    }
    return true;
}

// Every ping thread has let go of the peer and its connection; the peer's
// own connection (once it connected) stays.
bool pingsDone(PeerRig& rig, int ownConnections = 0)
{
    return serviceUntil(rig, [&] {
        return rig.peer->getRetainCount() == 1 &&
               rig.network.connectionsAlive.load() == ownConnections;
    });
}

std::vector<unsigned> times(const RecordingListener& listener)
{
    std::vector<unsigned> out;
    for (const auto& ping : listener.pings)
        out.push_back(ping.second);
    return out;
}

} // namespace

TEST(NimbraPing, ResultsArriveInOrder)
{
    FakeClock clock;
    PeerRig rig;
    rig.network.echo = true;
    rig.network.echoLatencies = {30, 50, 70};
    ASSERT_TRUE(rig.peer->pingServer(L"eu.example:5055", 3));
    ASSERT_TRUE(serviceUntil(rig, [&] { return rig.listener.pings.size() == 3; }));
    EXPECT_EQ(times(rig.listener), (std::vector<unsigned>{30, 50, 70}));
    for (const auto& ping : rig.listener.pings)
        EXPECT_EQ(ping.first, L"eu.example:5055");
    ASSERT_TRUE(pingsDone(rig));
    // Each attempt sent the payload once on the ping's own connection.
    ASSERT_EQ(rig.network.sent.size(), 3u);
    EXPECT_EQ(hex(rig.network.sent[0]), "7D 7D 7D 7D 7D 7D 7D 7D 7D 7D 7D 7D 00");
    EXPECT_EQ(rig.network.connectionsMade.load(), 1);
}

TEST(NimbraPing, FailuresReportTheTimeOutValue)
{
    struct Case {
        const char* what;
        void (*script)(FakeNetwork&);
    };
    const Case cases[] = {
        {"send fails at once", [](FakeNetwork& n) { n.sendResult = -1; }},
        {"send would block", [](FakeNetwork& n) { n.sendResult = 32; }},
        {"no payload", [](FakeNetwork& n) { n.pingPayloadFails = true; }},
        {"no connection", [](FakeNetwork& n) { n.createFails = true; }},
        {"connect not started", [](FakeNetwork& n) { n.startSucceeds = false; }},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        PeerRig rig;
        c.script(rig.network);
        ASSERT_TRUE(rig.peer->pingServer(L"127.0.0.1:5055", 2)) << c.what;
        ASSERT_TRUE(serviceUntil(rig, [&] { return rig.listener.pings.size() == 2; })) << c.what;
        EXPECT_EQ(times(rig.listener), (std::vector<unsigned>{800, 800})) << c.what;
        ASSERT_TRUE(pingsDone(rig)) << c.what;
    }
}

TEST(NimbraPing, NoAnswerEndsAfter800Milliseconds)
{
    FakeClock clock;
    PeerRig rig; // no echo: the datagram goes out and nothing comes back
    ASSERT_TRUE(rig.peer->pingServer(L"127.0.0.1:5055", 1));
    ASSERT_TRUE(serviceUntil(rig, [&] { return rig.network.sent.size() == 1; }));
    EXPECT_TRUE(rig.listener.pings.empty());
    FakeClock::advance(799);
    // Still waiting: give the thread a chance to look at the clock.
    for (int i = 0; i < 50; ++i)
        rig.peer->serviceBasic(), std::this_thread::yield();
    EXPECT_TRUE(rig.listener.pings.empty());
    FakeClock::advance(1);
    ASSERT_TRUE(serviceUntil(rig, [&] { return rig.listener.pings.size() == 1; }));
    EXPECT_EQ(rig.listener.pings[0].second, 800u);
    ASSERT_TRUE(pingsDone(rig));
}

TEST(NimbraPing, WebSocketPingsUseTheHostWithoutPortAndTheAppId)
{
    FakeClock clock;
    PeerRig rig(Common::SerializationProtocol::COMPACT, ConnectionProtocol::WSS);
    rig.network.echo = true;
    rig.connect(L"my-app");
    ASSERT_TRUE(rig.peer->pingServer(L"wss://eu.example:19090", 1));
    ASSERT_TRUE(serviceUntil(rig, [&] { return rig.listener.pings.size() == 1; }));
    ASSERT_TRUE(pingsDone(rig, 1));
    ASSERT_EQ(rig.network.starts.size(), 2u); // the peer's own connection, then the ping's
    EXPECT_EQ(rig.network.starts[1].first, L"wss://eu.example");
    EXPECT_EQ(rig.network.starts[1].second, L"my-app");
    EXPECT_EQ(rig.listener.pings[0].first, L"wss://eu.example:19090");
}

TEST(NimbraPing, TwoHundredInFlightReleaseEveryReference)
{
    FakeClock clock;
    PeerRig rig;
    rig.network.echo = true;
    rig.network.echoGateOpen = false;
    rig.network.echoLatencies = {1};
    const int kPings = 200;
    for (int i = 0; i < kPings; ++i)
        ASSERT_TRUE(rig.peer->pingServer(L"127.0.0.1:5055", 1));
    ASSERT_TRUE(serviceUntil(rig, [&] {
        std::lock_guard<std::mutex> hold(rig.network.sentLock);
        return rig.network.sent.size() == size_t(kPings);
    }));
    // Every thread holds the peer twice (its request and its ping peer), which
    // a count of one byte could not hold.
    EXPECT_EQ(rig.peer->getRetainCount(), 1u + 2u * kPings);
    rig.network.echoGateOpen = true;
    ASSERT_TRUE(serviceUntil(rig, [&] { return rig.listener.pings.size() == size_t(kPings); }));
    ASSERT_TRUE(pingsDone(rig));
    EXPECT_EQ(rig.peer->getRetainCount(), 1u);
}
