// Traffic statistics: the counters, their text forms and what the peer core
// counts while the statistics switch is on (and nothing while it is off).

#include <gtest/gtest.h>

#include "nimbra_support.h"

using namespace nimbratest;

TEST(NimbraStats, PacketAndCommandCounts)
{
    TrafficStatsCounter udp(12);
    for (int i = 0; i < 3; ++i)
        udp.countPacket();
    udp.countReliableCommand(60);
    udp.countUnreliableCommand(20);
    udp.countFragmentCommand(8);
    udp.countControlCommand(12);
    udp.addCommandsInPackets(4);
    udp.setTimestampOfLastAck(77);
    EXPECT_EQ(std::wstring(udp.toString().cstr()),
              L"TotalPacketBytes: 136 TotalCommandBytes: 100 TotalPacketCount: 3 "
              L"TotalCommandsInPackets: 4");
    EXPECT_EQ(udp.getTotalCommandCount(), 4);
    EXPECT_EQ(udp.getTimestampOfLastAck(), 77);

    TrafficStatsCounter stream(0);
    stream.countPacket();
    stream.countReliableCommand(30);
    EXPECT_EQ(stream.getTotalPacketBytes(), 30);
    EXPECT_EQ(std::wstring(stream.typeToString().cstr()), L"(TrafficStatsCounter)");
}

TEST(NimbraStats, GameLevelCallsCallbacksAndMaxima)
{
    TrafficStatsGameLevelCounter game;
    game.countOperation(40);
    game.countOperation(2);
    game.countResult(11);
    game.countEvent(9);
    EXPECT_EQ(std::wstring(game.toString().cstr()),
              L"OperationByteCount: 42 ResultByteCount: 11 EventByteCount: 9");
    EXPECT_EQ(game.getOperationCount(), 2);

    for (int t : {100, 130, 200, 210})
        game.dispatchCalled(t);
    for (int t : {105, 110})
        game.sendCalled(t);
    game.timeForEventCallback(7, 12);
    game.timeForEventCallback(8, 3); // shorter: the longest stays
    game.timeForResponseCallback(230, 20);
    EXPECT_EQ(std::wstring(game.toStringVitalStats().cstr()),
              L"Longest delta between Send: 5ms Dispatch: 70ms. Longest callback OnEv: 7=12ms "
              L"OnResp: 230=20ms. Calls of Send: 2 Dispatch: 4.");

    game.resetMaximumCounters();
    EXPECT_EQ(std::wstring(game.toStringVitalStats().cstr()),
              L"Longest delta between Send: 0ms Dispatch: 0ms. Longest callback OnEv: 0=0ms "
              L"OnResp: 0=0ms. Calls of Send: 2 Dispatch: 4.");
    // The first call after the reset has nothing to measure against.
    game.dispatchCalled(5000);
    EXPECT_EQ(game.getLongestDeltaBetweenDispatching(), 0);
    game.dispatchCalled(5009);
    EXPECT_EQ(game.getLongestDeltaBetweenDispatching(), 9);
    EXPECT_EQ(game.getDispatchCalls(), 6);
}

namespace {

// Traffic of one connected peer: sends, dispatches, a response and an event
// whose callbacks take 25 ms on the test's clock.
void exchangeSome(PeerRig& rig)
{
    rig.peer->opCustom(OperationRequest(1), true, 0, false, MessageType::OPERATION);
    rig.peer->connection()->deliver({0xF3, 0x03, 0xE6, 0x00, 0x00, 0x08, 0x00});
    rig.peer->connection()->deliver({0xF3, 0x04, 0x64, 0x00});
    for (int i = 0; i < 3; ++i) {
        FakeClock::advance(10);
        rig.peer->service(true);
    }
}

} // namespace

TEST(NimbraStats, PeerCountsOnlyWhileSwitchedOn)
{
    FakeClock clock;
    PeerRig rig;
    rig.listener.callbackCost = 25;
    rig.connect();
    exchangeSome(rig);
    ASSERT_EQ(rig.listener.responses.size(), 1u);
    ASSERT_EQ(rig.listener.events.size(), 1u);
    const TrafficStatsGameLevel& off = rig.peer->getTrafficStatsGameLevel();
    EXPECT_EQ(std::wstring(off.toString().cstr()),
              L"OperationByteCount: 0 ResultByteCount: 0 EventByteCount: 0");
    EXPECT_EQ(off.getDispatchCalls() + off.getSendCalls() + off.getLongestEventCallback(), 0);

    rig.peer->resetTrafficStats();
    EXPECT_TRUE(rig.data.isTrafficStatsEnabled());
    EXPECT_EQ(rig.data.statsStartTime, FakeClock::get());
    exchangeSome(rig);
    const TrafficStatsGameLevel& on = rig.peer->getTrafficStatsGameLevel();
    EXPECT_EQ(on.getResultCount(), 1);
    EXPECT_EQ(on.getResultByteCount(), 7);
    EXPECT_EQ(on.getEventCount(), 1);
    EXPECT_EQ(on.getEventByteCount(), 4);
    EXPECT_EQ(on.getLongestEventCallback(), 25);
    EXPECT_EQ(on.getLongestEventCallbackCode(), 100);
    EXPECT_EQ(on.getLongestOpResponseCallback(), 25);
    EXPECT_EQ(on.getLongestOpResponseCallbackCode(), 230);
    // Three service rounds: a dispatch call per message plus the empty one
    // that ends each round, and one send call per round.
    EXPECT_EQ(on.getSendCalls(), 3);
    EXPECT_EQ(on.getDispatchCalls(), 5);
    EXPECT_EQ(rig.peer->getTrafficStatsIncoming().getPacketHeaderSize(), 12);

    rig.peer->resetTrafficStatsMaxima();
    EXPECT_EQ(rig.peer->getTrafficStatsGameLevel().getLongestEventCallback(), 0);
    EXPECT_EQ(rig.peer->getTrafficStatsGameLevel().getEventCount(), 1);
}
