// The network task's states frame by frame on a scripted peer: connecting,
// the region choice, rooms made, joined, refused and left, the time-outs,
// the reconnect after a connection error, exit and teardown.
#include "online_fixture.h"

#include "core/log.h"
#include "loop_counts.h"

using namespace onlinetest;

namespace {

std::wstring param(const SentRequest* r, nByte code)
{
    const Object* v = r ? r->parameters.getValue(code) : nullptr;
    return v ? objectText(*v) : L"";
}

} // namespace

TEST_F(OnlineTest, ConnectsThroughTheNameServerAndPicksTheRegion)
{
    struct Case {
        std::initializer_list<JString> offered;
        const wchar_t* chosen;
    } cases[] = {{{L"us", L"eu", L"asia"}, L"eu"}, {{L"us", L"asia"}, L"us"}, {{}, L""}};
    for (const Case& c : cases) {
        NetworkInf* n = create();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->state, kNetInit);
        EXPECT_EQ(n->delayLevel, 1);
        frame();
        EXPECT_EQ(n->state, kNetConnecting);
        ASSERT_EQ(logic().peer().connects.size(), 1u);
        EXPECT_EQ(logic().peer().connects[0].address, L"127.0.0.1:19093");
        logic().regions(c.offered);
        if (*c.chosen) {
            EXPECT_EQ(logic().peer().last()->code, 231);
            EXPECT_EQ(param(logic().peer().last(), 210), c.chosen);
        } else {
            // Nothing to choose from: nothing is selected.
            EXPECT_NE(logic().peer().last()->code, 231);
        }
        destroyNetwork();
        EXPECT_EQ(g_networkInf, nullptr);
        EXPECT_EQ(g_networkLogicInf, nullptr);
    }
}

TEST_F(OnlineTest, TimeOutsOfEachWaitingState)
{
    // Connecting: 1800 frames, then the connect error; 60 frames later a
    // disconnect and, 180 frames on, a new connect nobody asked for.
    NetworkInf* n = create();
    frame();
    frames(NetworkInf::kTimeConnect - 1);
    EXPECT_EQ(n->state, kNetConnecting);
    frame();
    EXPECT_EQ(n->state, kNetConnectError);
    frames(NetworkInf::kConnectErrorWait - 1);
    EXPECT_EQ(n->state, kNetConnectError);
    frame();
    EXPECT_EQ(n->state, kNetDisconnecting);
    EXPECT_EQ(logic().peer().disconnects, 1);
    frames(NetworkInf::kTimeDisconnect - 1);
    EXPECT_EQ(n->state, kNetDisconnecting);
    frame();
    EXPECT_EQ(n->state, kNetInit);
    frame();
    EXPECT_EQ(n->state, kNetConnecting);
    EXPECT_EQ(logic().peer().connects.size(), 2u);

    // Joining: 600 frames, then back to connected with result 3.
    logic().regions({L"eu"});
    logic().toLobby();
    frame();
    ASSERT_EQ(n->state, kNetConnected);
    std::snprintf(n->roomName, sizeof n->roomName, "duel");
    requestCreateRoom();
    frame();
    ASSERT_EQ(n->state, kNetJoiningRoom);
    frames(NetworkInf::kTimeJoin - 1);
    EXPECT_EQ(n->state, kNetJoiningRoom);
    frame();
    EXPECT_EQ(n->state, kNetConnected);
    EXPECT_EQ(n->resultCode, kNetResultFailed);
    EXPECT_EQ(g_networkLogicInf->getState(), kLogicConnected);
}

TEST_F(OnlineTest, AConnectionErrorReconnectsWithTheKeptUserId)
{
    NetworkInf* n = create();
    connect(n);
    EXPECT_EQ(g_networkLogicInf->getUserID(), JString(L"user-1"));
    logic().status(1040); // the connection is lost
    EXPECT_EQ(n->state, kNetConnectError);
    frames(NetworkInf::kConnectErrorWait + 1);
    EXPECT_EQ(n->state, kNetDisconnecting);
    frames(NetworkInf::kTimeDisconnect);
    ASSERT_EQ(n->state, kNetInit);
    frame();
    ASSERT_EQ(n->state, kNetConnecting);
    logic().regions({L"eu"});
    // The authentication carries the user id of the first connection.
    EXPECT_EQ(param(logic().peer().last(), 225), L"user-1");
}

TEST_F(OnlineTest, RoomsMadeJoinedRefusedAndLeft)
{
    NetworkInf* n = create();
    joinRoom(n, 1);
    frame();
    EXPECT_EQ(n->state, kNetJoinedRoom);
    EXPECT_EQ(n->side, 0);
    EXPECT_TRUE(isAloneInRoom());
    EXPECT_FALSE(isRivalInRoom());
    logic().rivalJoins(2);
    n->exchangeSuspended = 1; // no records here: the exchange tests have them
    EXPECT_TRUE(isRivalInRoom());
    EXPECT_EQ(getRivalPlayerNumber(), 2);
    EXPECT_STREQ(n->getRivalName(), "rival");

    // Leaving: the leave's answer, then 120 frames in which a room command
    // waits in the queue.
    requestLeaveRoom();
    frame();
    EXPECT_EQ(n->state, kNetLeavingRoom);
    EXPECT_EQ(g_networkLogicInf->getState(), kLogicLeaving);
    logic().leaveAnswered();
    frame();
    EXPECT_EQ(n->state, kNetConnected);
    EXPECT_EQ(n->cooldown, NetworkInf::kCooldown - 1); // counted down at the frame's end
    requestRandomRoom();
    frames(NetworkInf::kCooldown - 1);
    EXPECT_EQ(n->state, kNetConnected);
    EXPECT_EQ(n->commands.count, 1);
    frame();
    EXPECT_EQ(n->state, kNetJoiningRoom);

    // A failed answer of the master: back to connected with its code.
    logic().respond(logic().peer().last()->code, 32760, Parameters(), L"no match");
    frame();
    EXPECT_EQ(n->state, kNetConnected);
    EXPECT_EQ(n->resultCode, kNetResultFailed);

    // A refused operation: no answer will come, the failure is at once.
    n->resultCode = 0;
    logic().peer().sendResult = false;
    requestCreateRoom();
    frame();
    EXPECT_EQ(n->resultCode, kNetResultFailed);
    EXPECT_EQ(g_networkLogicInf->getState(), kLogicConnected);
    frame();
    EXPECT_EQ(n->state, kNetConnected);
    logic().peer().sendResult = true;

    // Command 6 outside a room is taken and does nothing.
    n->commands.push(kNetCmdLeave);
    frame();
    EXPECT_EQ(n->commands.count, 0);
    EXPECT_EQ(n->state, kNetConnected);
}

TEST_F(OnlineTest, ExitAndTeardown)
{
    // Exit asked in state 0: the task is gone the next frame.
    create();
    requestNetworkExit();
    frame();
    EXPECT_EQ(g_networkInf, nullptr);
    EXPECT_EQ(g_padStates[0], &g_padState[0]);

    // Destroyed in a room: it leaves and disconnects before it goes.
    NetworkInf* n = create();
    joinRoom(n, 2);
    frame();
    ASSERT_EQ(n->state, kNetJoinedRoom);
    EXPECT_EQ(n->side, 1);
    // The scripted servers answer the leave and the disconnect while the
    // teardown runs.
    bool left = false, disconnected = false;
    g_onPoll = [&] {
        if (!g_networkLogicInf || !g_networkInf || !g_networkInf->beingDestroyed)
            return;
        if (g_networkLogicInf->getState() == kLogicLeaving && !left) {
            left = logic().peer().last()->code == 254;
            logic().leaveAnswered();
        } else if (g_networkLogicInf->getState() == kLogicDisconnecting && !disconnected) {
            disconnected = logic().peer().disconnects > 0;
            logic().status(1025);
        }
    };
    n->exchangeSuspended = 1; // no rival answers here
    destroyNetwork();
    EXPECT_EQ(g_networkInf, nullptr);
    EXPECT_TRUE(left);
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(g_padStates[0], &g_padState[0]);
}

TEST_F(OnlineTest, ManyCreateExitCyclesFreeEveryNodeOnce)
{
    const int cycles = loopCount(1000);
    for (int i = 0; i < cycles; ++i) {
        NetworkInf* n = create();
        ASSERT_TRUE(n);
        if (i % 2) {
            // Connected first: the exit disconnects, and the answer comes.
            frame();
            logic().regions({L"eu"});
            logic().toLobby();
            frame();
            ASSERT_EQ(n->state, kNetConnected);
        }
        requestNetworkExit();
        frame();
        if (g_networkInf && n->state == kNetExitDisconnecting)
            logic().status(1025);
        for (int k = 0; k < 3 && g_networkInf; ++k)
            frame();
        ASSERT_EQ(g_networkInf, nullptr) << i;
    }
    // Nothing of the task is left: an empty calc chain quits.
    EXPECT_EQ(runCalcChain(g_funcCtrl), 0);
}
