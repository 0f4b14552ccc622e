// A network task on a scripted peer, with the chains, a sprite manager on the
// test device and "network.anm" from the demo data; frames run the calc
// chain once. Every poll of a wait is counted instead of slept.
#pragma once

#include "core/funcchain.h"
#include "core/input.h"
#include "core/pad.h"
#include "core/random.h"
#include "demo/demo_network.h"
#include "online_support.h"
#include "pack/arcmngr.h"
#include "sprite_support.h"
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace onlinetest {

inline int g_polls = 0;
inline std::function<void()> g_onPoll;

class OnlineTest : public SprtTest {
protected:
    void SetUp() override
    {
        SprtTest::SetUp();
        if (std::getenv("VEMO_ONLINE_MODE")) {
            // A second process of the live test reads the first one's archive.
            g_arcMngr.close();
            ASSERT_TRUE(g_arcMngr.open("sprites_test.dat"));
        } else {
            putDataFiles({{"network.anm", demoNetworkAnm()}});
        }
        ownChains = !g_funcCtrl;
        if (ownChains)
            g_funcCtrl = new FuncCtrlInf;
        globals.keep(g_padState);
        globals.keep(g_padStates);
        globals.keep(g_randGame);
        globals.keep(g_randAux);
        globals.keep(g_randGameSeed);
        globals.keep(g_randAuxSeed);
        globals.set(g_makeNetworkLogic, &makeScripted);
        globals.set(
            g_networkPollSleep, +[] {
                ++g_polls;
                if (g_onPoll)
                    g_onPoll();
            });
        g_polls = 0;
        g_onPoll = nullptr;
        std::memset(g_padState, 0, sizeof g_padState);
        setLocalPadStates();
    }
    void TearDown() override
    {
        destroyNetwork();
        g_onPoll = nullptr;
        g_scripted = nullptr;
        if (ownChains) {
            delete g_funcCtrl;
            g_funcCtrl = nullptr;
        }
        SprtTest::TearDown();
    }

    NetworkInf* create()
    {
        NetworkInf* n = createNetwork();
        EXPECT_NE(n, nullptr);
        return n;
    }
    ScriptedLogic& logic() { return *g_scripted; }
    // The watchdog's bound follows frames run: the two-process games take
    // minutes on a loaded machine.
    void frame()
    {
        runCalcChain(g_funcCtrl);
        testProgress();
    }
    void frames(int k)
    {
        for (int i = 0; i < k; ++i)
            frame();
    }
    int state() const { return g_networkInf ? g_networkInf->state : -1; }
    // Connected, in the lobby.
    void connect(NetworkInf* n)
    {
        frame();
        logic().regions({L"eu"});
        logic().toLobby();
        frame();
        ASSERT_EQ(n->state, kNetConnected);
    }
    // In a room of two as player `nr` (1 made the room).
    void joinRoom(NetworkInf* n, int nr = 1)
    {
        connect(n);
        std::snprintf(n->roomName, sizeof n->roomName, "duel");
        requestCreateRoom();
        frame();
        ASSERT_EQ(n->state, kNetJoiningRoom);
        logic().toRoom(nr,
                       nr == 1 ? std::initializer_list<int>{1} : std::initializer_list<int>{1, 2});
    }

    bool ownChains = false;
};

} // namespace onlinetest
