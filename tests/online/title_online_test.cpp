// The title's level and character pages in an online game, on the network
// task and a scripted rival: each page waits for its sync step, takes the
// host's seeds (and, on the character page, the host's rule words), and a
// rival who leaves sends it back to the online page only after 120 frames
// and a held confirm.
#include "online_fixture.h"

#include "core/input.h"
#include "core/mother.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/base/titlelink.h"
#include "game/front/title.h"

#include <memory>

using namespace onlinetest;

namespace {

constexpr uint32_t kOwnRules[3] = {0x13, 0x0A, 0x09};
constexpr int32_t kRivalRules[3] = {0x21, 0x0A, 0x13};

class TitleOnline : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        globals.keep(g_gameData);
        globals.keep(g_mother.config);
        globals.set(g_mother.nextScene, kSceneTitle);
        globals.set(g_mother.currentScene, kSceneTitle);
        globals.set(g_titleEntryMode, 1);
        globals.set(g_inputTask, nullptr);
        g_gameData.gameFlags = 0;
        GameStatusInf& gs = g_gameData.status;
        gs.gameMode = 2;
        gs.vsMode = 3;
        gs.vsRules = kOwnRules[0];
        gs.sideRules[0] = kOwnRules[1];
        gs.sideRules[1] = kOwnRules[2];
        title = std::make_unique<TitleInf>();
    }
    void TearDown() override
    {
        title.reset();
        OnlineTest::TearDown();
    }

    // In a room of two as player `nr` (1: the host), a mirroring rival
    // attached.
    NetworkInf* paired(int nr)
    {
        NetworkInf* n = create();
        joinRoom(n, nr);
        frame();
        EXPECT_EQ(n->state, kNetJoinedRoom);
        if (nr == 1)
            logic().rivalJoins(2);
        rival.nr = nr == 1 ? 2 : 1;
        rival.side = nr == 1 ? 1 : 0;
        rival.gameSeed = 0x1234;
        rival.auxSeed = 0x5678;
        for (int i = 0; i < 3; ++i)
            rival.rules[i] = kRivalRules[i];
        // The rival presses nothing: its buttons count on the menus too.
        rival.input = [](int32_t) { return 0; };
        rival.attach(&logic());
        return n;
    }
    // One frame: the network task, then the title with `held` down on the
    // menu record (whichever record the readers point at).
    void step(uint32_t held = 0)
    {
        frame();
        for (PadStateInf* p : {g_padStates[2], &g_padState[2]}) {
            p->pressed = p->current = held;
            p->repeatFast = 0;
        }
        title->frame();
    }

    MirrorRival rival;
    std::unique_ptr<TitleInf> title;
};

TEST_F(TitleOnline, BothPagesWaitForTheRivalAndPlayByTheHostsSeedsAndRules)
{
    for (const int nr : {1, 2}) {
        SCOPED_TRACE(nr);
        g_randGameSeed.state = 0x0abc;
        g_randAuxSeed.state = 0x0def;
        NetworkInf* n = paired(nr);
        title = std::make_unique<TitleInf>();
        title->setState(kTitleLevel);
        step();
        EXPECT_EQ(n->gameFrame, &title->onlineFrames);
        EXPECT_EQ(title->subState, 0); // waiting for step 1
        int waited = 1;
        while (title->subState == 0 && waited < 300) {
            step();
            ++waited;
        }
        EXPECT_GE(waited, NetworkInf::kSyncFrames - 2);
        ASSERT_LT(waited, 300);
        EXPECT_GT(n->syncCountdown, 0);
        const uint16_t game = nr == 1 ? 0x0abc : uint16_t(rival.gameSeed);
        EXPECT_EQ(g_randGameSeed.state, game);
        EXPECT_EQ(g_randAuxSeed.state, nr == 1 ? 0x0def : uint16_t(rival.auxSeed));

        // Confirm a level: the character page waits for step 2.
        for (int i = 0; i < 40 && title->subState != 2; ++i)
            step();
        step(kButtonShot);
        for (int i = 0; i < 60 && title->state != kTitleChara; ++i)
            step();
        ASSERT_EQ(title->state, kTitleChara);
        step();
        EXPECT_EQ(title->subState, 0);
        for (int i = 0; i < 300 && title->subState == 0; ++i)
            step();
        ASSERT_NE(title->subState, 0);
        const GameStatusInf& gs = g_gameData.status;
        if (nr == 1) {
            EXPECT_EQ(gs.vsRules, kOwnRules[0]);
            EXPECT_EQ(gs.sideRules[0], kOwnRules[1]);
            EXPECT_EQ(gs.sideRules[1], kOwnRules[2]);
        } else {
            EXPECT_EQ(gs.vsRules, uint32_t(kRivalRules[0]));
            EXPECT_EQ(gs.sideRules[0], uint32_t(kRivalRules[1]));
            EXPECT_EQ(gs.sideRules[1], uint32_t(kRivalRules[2]));
        }
        title.reset();
        destroyNetwork();
        g_gameData.status.vsRules = kOwnRules[0];
        g_gameData.status.sideRules[0] = kOwnRules[1];
        g_gameData.status.sideRules[1] = kOwnRules[2];
    }
}

TEST_F(TitleOnline, ARivalWhoLeavesSendsThePageBackOnlyAfter120FramesAndAHeldConfirm)
{
    for (const int page : {int(kTitleLevel), int(kTitleChara)}) {
        SCOPED_TRACE(page);
        NetworkInf* n = paired(1);
        title = std::make_unique<TitleInf>();
        title->setState(page);
        for (int i = 0; i < 300 && title->subState == 0; ++i)
            step();
        ASSERT_NE(title->subState, 0);
        logic().rivalLeaves(2);
        const int gone = n->rivalGoneFrames;
        for (int i = 0; i < 119; ++i)
            step(kButtonShot);
        EXPECT_EQ(title->state, page);
        step();
        EXPECT_EQ(n->rivalGoneFrames - gone, 120);
        EXPECT_EQ(title->state, page); // not without confirm
        step(kButtonShot);
        EXPECT_EQ(title->state, kTitleOnline);
        EXPECT_EQ(title->mainCursor.itemCount, page == kTitleChara ? 19 : 4);
        EXPECT_EQ(title->mainCursor.cursor, 0);
        EXPECT_EQ(g_padStates[2], &g_padState[2]); // the local records again
        title.reset();
        destroyNetwork();
    }
}

} // namespace
