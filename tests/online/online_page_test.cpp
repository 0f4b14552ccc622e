// The title's online page (state 9) on the network task and a scripted
// matchmaking peer: what each entry does, the refusals, the rules a room
// plays by, the delay and its cool-down, who steers the delay, the rules menu,
// leaving the room and the page, and the page reopening inside its room after
// a game. Also the page without the task's sprite file.
#include "online_fixture.h"

#include "core/log.h"
#include "core/mother.h"
#include "core/sound.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/base/titlelink.h"
#include "game/front/gamerule.h"
#include "game/front/title.h"

#include <memory>
#include <set>

using namespace onlinetest;

namespace {

constexpr uint32_t kConfigRules[3] = {0x23, 0x12, 0x1b};
constexpr uint32_t kDefaultRules[3] = {0x54, 0x09, 0x09};

class OnlinePage : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        globals.keep(g_gameData);
        globals.keep(g_mother.config);
        globals.keep(g_logBuffer);
        globals.set(g_mother.nextScene, kSceneTitle);
        globals.set(g_mother.currentScene, kSceneTitle);
        globals.set(g_titleEntryMode, 1);
        globals.set(g_inputTask, nullptr);
        g_gameData.gameFlags = 0;
        g_gameData.status.gameMode = 2;
        g_gameData.status.vsMode = 0;
        g_gameData.status.vsRules = 0xff00;
        g_gameData.status.sideRules[0] = g_gameData.status.sideRules[1] = 0xff00;
        g_mother.config.vsRules = kConfigRules[0];
        g_mother.config.sideRules[0] = kConfigRules[1];
        g_mother.config.sideRules[1] = kConfigRules[2];
        title = std::make_unique<TitleInf>();
        title->mainCursor.push();
        title->setState(kTitleOnline);
        sounds();
    }
    void TearDown() override
    {
        delete g_gameRuleTaskInf;
        title.reset();
        OnlineTest::TearDown();
    }
    // The sound effects asked for since the last call.
    std::set<int> sounds()
    {
        std::set<int> ids;
        for (auto& r : g_soundCtrl.requests) {
            if (r.id >= 0)
                ids.insert(r.id);
            r.id = -1;
            r.count = 0;
        }
        return ids;
    }
    // One frame: the network task, then the page with `pressed` on the
    // records the page reads (`record`: the menu record, or 1 for player 2's).
    void step(uint32_t pressed = 0, int record = 2)
    {
        frame();
        for (PadStateInf* p : {g_padStates[1], g_padStates[2], g_padStates[3], &g_padState[2]})
            p->pressed = p->current = p->repeatFast = 0;
        g_padStates[record]->pressed = g_padStates[record]->current = pressed;
        if (record == 2)
            g_padStates[3]->pressed = pressed;
        title->frame();
    }
    void steps(int k)
    {
        for (int i = 0; i < k; ++i)
            step();
    }
    // On the menu, cursor on `entry`.
    void toMenu(int entry = 0)
    {
        for (int i = 0; i < 20 && title->subState != 2; ++i)
            step();
        ASSERT_EQ(title->subState, 2);
        title->mainCursor.cursor = entry;
        sounds();
    }
    // Confirmed on `entry` and past the page's 14 frames.
    void choose(int entry)
    {
        toMenu(entry);
        step(kMenuConfirm);
        ASSERT_EQ(title->subState, 3);
        for (int i = 0; i < 20 && title->subState == 3; ++i)
            step();
    }
    // In a room of two on side `side`, the rival mirroring.
    NetworkInf* inRoomWithRival(int side)
    {
        NetworkInf* n = g_networkInf;
        connect(n);
        std::snprintf(n->editRoomName, sizeof n->editRoomName, "duel");
        choose(0);
        step(); // the task takes the command
        EXPECT_EQ(n->state, kNetJoiningRoom);
        logic().toRoom(side == 0 ? 1 : 2, side == 0 ? std::initializer_list<int>{1}
                                                    : std::initializer_list<int>{1, 2});
        step();
        EXPECT_EQ(n->state, kNetJoinedRoom);
        if (side == 0)
            logic().rivalJoins(2);
        rival.nr = side == 0 ? 2 : 1;
        rival.side = 1 - side;
        rival.input = [](int32_t) { return 0; };
        rival.attach(&logic());
        step();
        EXPECT_TRUE(isRivalInRoom());
        return n;
    }
    uint32_t rowColour(int row)
    {
        SprtInf* s = findSprt(g_networkInf->rowSprts[row]);
        return s ? s->color : 0;
    }

    std::unique_ptr<TitleInf> title;
    MirrorRival rival;
};

TEST_F(OnlinePage, WithoutItsSpriteFileThePageRefusesTheRoomsAndStillLeaves)
{
    putDataFiles({{"network.anm", {'A', 'N', 'M'}}});
    g_logBuffer.error = 0;
    step();
    EXPECT_EQ(g_networkInf, nullptr);
    EXPECT_EQ(g_logBuffer.error, 1);
    EXPECT_NE(g_logBuffer.text.find("network.anm"), std::string::npos);
    for (int entry : {0, 1}) {
        toMenu(entry);
        step(kMenuConfirm);
        EXPECT_EQ(sounds(), std::set<int>{16});
        EXPECT_EQ(title->subState, 2);
    }
    // The name entries and the rules have nothing to wait for.
    for (int entry : {3, 4}) {
        choose(entry);
        step();
        EXPECT_EQ(title->subState, 2) << entry;
    }
    toMenu();
    step(kMenuCancel);
    EXPECT_EQ(title->subState, 9);
    step();
    EXPECT_EQ(title->state, kTitleMainMenu);
    EXPECT_EQ(title->mainCursor.cursor, kMenuOnline);
}

TEST_F(OnlinePage, TheRoomEntriesWaitForTheConnectionThenPlayByTheirRules)
{
    struct Case {
        int entry;
        int command;
        const uint32_t* rules;
    };
    const Case cases[] = {{0, kNetCmdJoinOrCreate, kConfigRules},
                          {1, kNetCmdRandom, kDefaultRules}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        title->setState(kTitleOnline);
        step();
        NetworkInf* n = g_networkInf;
        ASSERT_TRUE(n);
        EXPECT_EQ(n->statusPage, 1);
        EXPECT_EQ(g_gameData.status.vsMode, 3);
        toMenu(c.entry);
        step(kMenuConfirm);
        EXPECT_EQ(sounds(), std::set<int>{16});
        EXPECT_EQ(title->subState, 2);
        connect(n);
        std::snprintf(n->editRoomName, sizeof n->editRoomName, "typed room");
        n->delayLevel = 3;
        step(kMenuConfirm);
        EXPECT_EQ(sounds(), std::set<int>{7});
        EXPECT_EQ(title->subState, 3);
        for (int i = 0; i < 13; ++i)
            step();
        EXPECT_EQ(title->subState, 3);
        step();
        EXPECT_EQ(title->subState, 6);
        EXPECT_EQ(n->statusPage, 2);
        EXPECT_EQ(n->delayLevel, 1);
        EXPECT_EQ(title->onlineCooldown, 6);
        // A named room copies the configuration's words; a random one puts the
        // default fields into the words it has.
        EXPECT_EQ(g_gameData.status.vsRules, c.entry == 0 ? c.rules[0] : 0xff00u | c.rules[0]);
        if (c.entry == 0) {
            EXPECT_STREQ(n->roomName, "typed room");
            EXPECT_EQ(g_gameData.status.sideRules[1], kConfigRules[2]);
        } else {
            EXPECT_EQ(g_gameData.status.sideRules[0], 0xff00u | kDefaultRules[1]);
        }
        step();
        EXPECT_EQ(n->state, kNetJoiningRoom);
        // Cancel is ignored while the join runs.
        step(kMenuCancel);
        EXPECT_EQ(title->subState, 6);
        EXPECT_EQ(n->state, kNetJoiningRoom);
        logic().toRoom(1, {1});
        step();
        EXPECT_EQ(n->state, kNetJoinedRoom);
        sounds();
        step(kMenuCancel);
        EXPECT_EQ(title->subState, 2);
        EXPECT_EQ(sounds(), std::set<int>{9});
        EXPECT_EQ(n->statusPage, 1);
        step();
        EXPECT_EQ(n->state, kNetLeavingRoom);
        title.reset();
        destroyNetwork();
        title = std::make_unique<TitleInf>();
        title->mainCursor.push();
        g_gameData.status.vsRules = 0xff00;
        g_gameData.status.sideRules[0] = g_gameData.status.sideRules[1] = 0xff00;
    }
}

TEST_F(OnlinePage, TheHostSteersTheDelayOncePer60FramesAndTheGuestFollowsIt)
{
    for (const int side : {0, 1}) {
        SCOPED_TRACE(side);
        title->setState(kTitleOnline);
        step();
        NetworkInf* n = inRoomWithRival(side);
        steps(8); // past the join's cool-down
        ASSERT_EQ(title->onlineCooldown, 0);
        EXPECT_EQ(rowColour(0), 0xffffffffu);
        // The host's buttons: the menu record on the host, player 2's record
        // (the host's, through the exchange) on the guest.
        const int own = side == 0 ? 2 : 1, other = side == 0 ? 1 : 2;
        step(kButtonRight, other);
        EXPECT_EQ(n->delayLevel, 1);
        step(kButtonRight, own);
        EXPECT_EQ(n->delayLevel, 2);
        EXPECT_EQ(title->onlineCooldown, 59);
        EXPECT_EQ(rowColour(0), 0xff808080u);
        step(kButtonRight, own);
        EXPECT_EQ(n->delayLevel, 2);
        step(kMenuConfirm, own);
        EXPECT_EQ(title->subState, 6); // refused while cooling down
        steps(58);
        EXPECT_EQ(title->onlineCooldown, 0);
        step();
        EXPECT_EQ(rowColour(0), 0xffffffffu);
        step(kButtonRight, own);
        step(kButtonRight, own);
        EXPECT_EQ(n->delayLevel, 3);
        steps(60);
        step(kButtonRight, own);
        EXPECT_EQ(n->delayLevel, 0); // wraps
        steps(60);
        step(kButtonLeft, own);
        EXPECT_EQ(n->delayLevel, 3);
        steps(60);
        sounds();
        step(kMenuConfirm, own);
        EXPECT_EQ(title->subState, 7);
        EXPECT_EQ(n->statusPage, 3);
        EXPECT_EQ(sounds(), std::set<int>{7});
        steps(14);
        EXPECT_EQ(title->state, kTitleLevel);
        EXPECT_EQ(title->returnToRoom, 1);
        EXPECT_EQ(g_vsMenuCursor, 3);
        title.reset();
        destroyNetwork();
        title = std::make_unique<TitleInf>();
        title->mainCursor.push();
    }
}

TEST_F(OnlinePage, AfterAGameThePageReopensInsideItsRoom)
{
    step();
    NetworkInf* n = inRoomWithRival(0);
    title = std::make_unique<TitleInf>();
    title->returnToRoom = 1;
    title->setState(kTitleOnline);
    step();
    EXPECT_EQ(g_networkInf, n); // the same task, still in its room
    EXPECT_EQ(title->subState, 6);
    EXPECT_EQ(n->statusPage, 2);
    step();
    EXPECT_EQ(title->returnToRoom, 0);
}

TEST_F(OnlinePage, TheRulesMenuOpensOverThePageAndComesBack)
{
    step();
    choose(2);
    EXPECT_EQ(title->subState, 8);
    ASSERT_TRUE(g_gameRuleTaskInf);
    EXPECT_EQ(g_networkInf->statusPage, 4);
    steps(3);
    EXPECT_EQ(title->subState, 8);
    delete g_gameRuleTaskInf;
    step();
    EXPECT_EQ(title->subState, 2);
    EXPECT_EQ(g_networkInf->statusPage, 1);
}

TEST_F(OnlinePage, LeavingThePageWaitsForTheTaskToEndThenLandsOnOnlineVs)
{
    step();
    NetworkInf* n = g_networkInf;
    connect(n);
    toMenu(3);
    step(kMenuCancel);
    EXPECT_EQ(title->subState, 9);
    EXPECT_EQ(sounds(), std::set<int>{9});
    for (int i = 0; i < 6; ++i)
        step();
    EXPECT_EQ(n->exitRequested, 1);
    int frames = 0;
    while (g_networkInf && frames < 400) {
        EXPECT_EQ(title->state, kTitleOnline);
        step();
        ++frames;
    }
    EXPECT_EQ(g_networkInf, nullptr);
    EXPECT_EQ(title->state, kTitleMainMenu);
    EXPECT_EQ(title->mainCursor.cursor, kMenuOnline);
}

} // namespace
