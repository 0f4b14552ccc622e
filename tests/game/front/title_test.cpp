// The title's pages without a device, driven frame by frame with button
// records written by the test: the entry modes, the main menu, the way to a
// started game and what a start writes, the character grid and locks, input
// assignment, the tint and mesh formulas.
#include "core/input.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/random.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/base/titlelink.h"
#include "game/base/vsrules.h"
#include "game/front/title.h"
#include "game/front/titletables.h"
#include "game/base/score.h"
#include "game/net/network.h"
#include "game/front/notice.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

class TitleTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_gameData);
        globals.keep(g_mother.config);
        globals.set(g_mother.nextScene, kSceneTitle);
        globals.set(g_mother.currentScene, kSceneTitle);
        globals.set(g_mother.runFlags, 0u);
        globals.set(g_titleEntryMode, 1);
        globals.set(g_vsMenuCursor, 0);
        globals.set(g_levelCursor, 1);
        globals.keep(g_randGame);
        // A new record: story character 0, versus characters 0 to 9.
        score = std::make_unique<ScoreInf>();
        const uint8_t kinds[kProgressCards] = {};
        score->live.progress.init(kinds, kinds, 0, 0);
        globals.set(g_scoreInf, score.get());
        globals.set(g_networkInf, nullptr);
        globals.set(g_inputTask, nullptr);
        // The pages point the readers back at the live records.
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        g_gameData.gameFlags = 0;
        title = std::make_unique<TitleInf>();
    }
    void TearDown() override
    {
        title.reset();
        delete g_noticeInf;
        g_noticeInf = nullptr;
    }

    // One frame with `pressed` newly down on a record (current holds it too).
    void frame(uint32_t pressed = 0, int record = 2)
    {
        for (PadStateInf* p : g_padStates)
            if (p)
                p->pressed = p->repeatFast = p->current = 0;
        g_padStates[record]->pressed = g_padStates[record]->current = pressed;
        title->frame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Runs frames until the state is `state` (at most `limit`).
    bool runUntil(int state, int limit = 400)
    {
        for (int i = 0; i < limit && title->state != state; ++i)
            frame();
        return title->state == state;
    }
    // From the main menu's entry to reading its keys.
    void openMainMenu()
    {
        g_titleEntryMode = 1;
        frame();
        ASSERT_EQ(title->state, kTitleMainMenu);
        for (int i = 0; i < 300 && title->subState != 2; ++i)
            frame();
        ASSERT_EQ(title->subState, 2);
    }
    void confirm(int record = 2) { frame(kButtonShot, record); }
    void cancel(int record = 2) { frame(kButtonCharge, record); }

    std::unique_ptr<ScoreInf> score;
    std::unique_ptr<TitleInf> title;
    GameStatusInf& gs = g_gameData.status;
};

TEST_F(TitleTest, EntryModes)
{
    struct Case {
        int mode;
        uint32_t gameFlags;
        int state, nextMode;
        bool intro, restartMusic;
    };
    const Case cases[] = {
        {0, 0, kTitleMainMenu, 1, true, true},
        {1, 0, kTitleMainMenu, 1, false, true},
        {3, 0, kTitleChara, 3, false, true},
        {5, 0, kTitleMainMenu, 5, false, true},
        // Bit 7: the music goes on and the saved difficulty comes back.
        {1, kGameFlagDemo, kTitleMainMenu, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        title = std::make_unique<TitleInf>();
        g_titleEntryMode = c.mode;
        g_gameData.gameFlags = c.gameFlags;
        g_gameData.savedDifficulty = 3;
        gs.difficulty = 1;
        title->updateEntry();
        EXPECT_EQ(title->state, c.state);
        EXPECT_EQ(g_titleEntryMode, c.nextMode);
        EXPECT_EQ((title->titleFlags & kTitleFlagIntro) != 0, c.intro && c.mode == 0);
        EXPECT_EQ((title->titleFlags & kTitleFlagRestartMusic) != 0, c.restartMusic);
        EXPECT_EQ(gs.difficulty, c.gameFlags ? 3 : 1);
        EXPECT_EQ(g_gameData.gameFlags & kGameFlagDemo, 0u);
    }
}

TEST_F(TitleTest, OnlineVersusIsSkippedBothWaysUntilEveryStoryIsCleared)
{
    openMainMenu();
    EXPECT_TRUE(title->mainCursor.isDisabled(kMenuOnline));
    frame(kButtonDown);
    EXPECT_EQ(title->mainCursor.cursor, kMenuVs);
    frame(kButtonDown);
    EXPECT_EQ(title->mainCursor.cursor, kMenuAchievement);
    frame(kButtonUp);
    EXPECT_EQ(title->mainCursor.cursor, kMenuVs);

    // With every story cleared the entry opens the online page (here without
    // its network task: no sprite manager); leaving the page comes back to it.
    globals.keep(g_logBuffer);
    setAllStoryCleared();
    title = std::make_unique<TitleInf>();
    openMainMenu();
    frame(kButtonDown);
    frame(kButtonDown);
    EXPECT_EQ(title->mainCursor.cursor, kMenuOnline);
    confirm();
    ASSERT_TRUE(runUntil(kTitleOnline, 40));
    for (int i = 0; i < 20 && title->subState != 2; ++i)
        frame();
    EXPECT_EQ(title->state, kTitleOnline);
    EXPECT_EQ(title->subState, 2);
    cancel();
    ASSERT_TRUE(runUntil(kTitleMainMenu, 40));
    EXPECT_EQ(title->mainCursor.cursor, kMenuOnline);
}

TEST_F(TitleTest, CancelGoesToQuitAndASecondCancelQuits)
{
    for (uint32_t altExit : {0u, uint32_t{kRunAltExit}}) {
        SCOPED_TRACE(altExit);
        g_mother.runFlags = altExit;
        g_mother.nextScene = kSceneTitle;
        title = std::make_unique<TitleInf>();
        openMainMenu();
        cancel();
        EXPECT_EQ(title->mainCursor.cursor, kMenuQuit);
        EXPECT_EQ(title->subState, 2);
        cancel();
        ASSERT_TRUE(runUntil(kTitleLeave, 40));
        frame();
        EXPECT_EQ(g_mother.nextScene, altExit ? kSceneAltExit : kSceneQuit);
    }
}

TEST_F(TitleTest, CharaSelectGridStaysOnTheGridAndLeftUndoesRight)
{
    for (int c = 0; c < kCharacters; ++c) {
        for (int d = 0; d < 4; ++d) {
            EXPECT_GE(CharaSelectGrid[c][d], 0);
            EXPECT_LT(CharaSelectGrid[c][d], kCharacters);
        }
        EXPECT_EQ(CharaSelectGrid[CharaSelectGrid[c][3]][2], c) << c;
        EXPECT_EQ(CharaSelectGrid[CharaSelectGrid[c][2]][3], c) << c;
    }
}

// From the main menu through the level menu to a started story run.
TEST_F(TitleTest, StoryRunFromTheMainMenu)
{
    gs.sides[0].character = 7; // locked in the story: the cursor starts on 0
    openMainMenu();
    confirm();
    ASSERT_TRUE(runUntil(kTitleLevel, 40));
    EXPECT_EQ(gs.gameMode, 0);
    frames(10);
    EXPECT_EQ(title->mainCursor.cursor, 1); // the remembered level
    confirm();
    ASSERT_TRUE(runUntil(kTitleChara, 40));
    EXPECT_EQ(gs.difficulty, 1);
    EXPECT_EQ(g_levelCursor, 1);
    ASSERT_TRUE(runUntil(kTitleChara) && title->subState == 0);
    for (int i = 0; i < 60 && title->subState != 3; ++i)
        frame();
    ASSERT_EQ(title->subState, 3);
    EXPECT_EQ(title->charaCursor[0].cursor, 0);
    // Story rules are forced, the bits above them kept.
    EXPECT_EQ(gs.vsRules & 0xFF, 0x40u);
    EXPECT_EQ(gs.sideRules[0] & 0x3F, 0x0Cu);

    // A locked character is refused.
    frame(kButtonDown, 0);
    EXPECT_EQ(title->charaCursor[0].cursor, 2);
    confirm(0);
    EXPECT_EQ(title->chosen[0], 0);
    frame(kButtonUp, 0);
    confirm(0);
    EXPECT_EQ(title->chosen[0], 1);
    EXPECT_EQ(title->subState, 4);
    // The supervisor changes the scene before the title's next frame: the
    // title stops at the request.
    for (int i = 0; i < 60 && g_mother.nextScene != kSceneGame; ++i)
        frame();
    EXPECT_EQ(g_mother.nextScene, kSceneGame);
    EXPECT_EQ(title->state, kTitleLeave);
    EXPECT_EQ(g_titleEntryMode, 3);
    EXPECT_EQ(gs.sides[0].controlType, 0);
    EXPECT_EQ(gs.sides[1].controlType, 1);
    EXPECT_EQ(gs.stage, 1);
    EXPECT_EQ(gs.startStage, 1);
    EXPECT_EQ(gs.sides[0].character, 0);
    EXPECT_EQ(gs.musicMark, -1);
}

// What a versus start writes, by kind and card rule.
TEST_F(TitleTest, VersusStartWritesByKindAndCardRule)
{
    struct Case {
        int kind, cardRule;
        int control0, control1;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 2, 1, 1}, {4, 3, 7, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        title = std::make_unique<TitleInf>();
        gs.gameMode = 2;
        gs.vsMode = c.kind;
        gs.vsRules = 0xFFFFFF00u | static_cast<uint32_t>(c.cardRule << 6);
        gs.sides[0].controlType = 7;
        gs.sides[1].controlType = 8;
        gs.sides[0].startCard = 5;
        gs.metRivals[3] = 9;
        title->charaCursor[0].cursor = 4;
        title->charaCursor[1].cursor = 9;
        g_mother.nextScene = kSceneTitle;
        title->startGame();
        EXPECT_EQ(gs.sides[0].controlType, c.control0);
        EXPECT_EQ(gs.sides[1].controlType, c.control1);
        EXPECT_EQ(gs.stage, 0);
        EXPECT_EQ(gs.startStage, 1);
        EXPECT_EQ(gs.sides[0].character, 4);
        EXPECT_EQ(gs.sides[1].character, 9);
        EXPECT_EQ(gs.metRivals[3], 0);
        EXPECT_EQ(g_titleEntryMode, 3);
        EXPECT_EQ(g_mother.nextScene, kSceneGame);
        if (c.cardRule != 1) {
            EXPECT_EQ(gs.sides[0].startCard, 5);
        }
    }
}

TEST_F(TitleTest, RandomCardRuleDrawsEveryCardFromThePlayGenerator)
{
    gs.gameMode = 2;
    gs.vsMode = 2;
    gs.vsRules = 1u << 6;
    std::set<int> seen;
    g_randGame.state = 1234;
    for (int i = 0; i < 10000; ++i) {
        const uint32_t calls = g_randGame.calls;
        title->startGame();
        EXPECT_EQ(g_randGame.calls, calls + 4); // two 32-bit draws
        for (int s = 0; s < 2; ++s) {
            const int card = gs.sides[s].startCard;
            ASSERT_GE(card, 0);
            ASSERT_LE(card, 38);
            seen.insert(card);
        }
    }
    EXPECT_EQ(seen.size(), 39u);
}

TEST_F(TitleTest, SequentialKindsCancelSideOneBackToSideZero)
{
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        title = std::make_unique<TitleInf>();
        gs.gameMode = 2;
        gs.vsMode = kind;
        gs.sides[0].character = 3;
        gs.sides[1].character = 15; // locked in versus: side 1 starts on 1
        title->setState(kTitleChara);
        for (int i = 0; i < 60 && title->subState != 3; ++i)
            frame();
        ASSERT_EQ(title->subState, 3);
        EXPECT_EQ(title->charaCursor[0].cursor, 3);
        EXPECT_EQ(title->charaCursor[1].cursor, 1);
        confirm(0);
        EXPECT_EQ(title->chosen[0], 1);
        EXPECT_EQ(title->chosen[1], 0); // the same confirm does not choose for side 1
        cancel(0);
        EXPECT_EQ(title->chosen[0], 0);
        EXPECT_EQ(title->subState, 3);
        cancel(0);
        EXPECT_EQ(title->subState, 5);
        ASSERT_TRUE(runUntil(kTitleLevel, 20));
    }
}

TEST_F(TitleTest, AssignPlayerDevices)
{
    static InputInf input;
    g_inputTask = &input;
    struct Case {
        int mode, kind, device0, device1, guest;
        int slot0, slot1, want0, want1;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 2, 1, 0, 0}, // story: devices untouched
        {2, 1, 0, 0, 0, 0, 1, 0, 0}, {2, 2, 5, 5, 0, 0, 1, 5, 5}, {2, 0, 0, 0, 0, 0, 1, 1, 2},
        {2, 0, 2, 0, 0, 0, 1, 1, 2}, {2, 0, 0, 3, 0, 0, 1, 0, 3}, {2, 0, 2, 2, 0, 0, 1, 1, 2},
        {2, 0, 4, 4, 0, 0, 1, 4, 0}, {2, 0, 3, 4, 0, 0, 1, 3, 4}, {2, 3, 0, 0, 0, 2, 1, 0, 0},
        {2, 3, 0, 0, 1, 1, 2, 0, 0},
    };
    NetworkInf net;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.kind << " " << c.device0 << " "
                                        << c.device1 << " " << c.guest);
        gs.gameMode = c.mode;
        gs.vsMode = c.kind;
        input.player1Device = c.device0;
        input.player2Device = c.device1;
        net.side = c.guest;
        g_networkInf = c.kind == 3 ? &net : nullptr;
        assignPlayerDevices();
        EXPECT_EQ(input.sideSlot[0], c.slot0);
        EXPECT_EQ(input.sideSlot[1], c.slot1);
        EXPECT_EQ(input.player1Device, c.want0);
        EXPECT_EQ(input.player2Device, c.want1);
    }
    g_networkInf = nullptr;
}

// The title refreshes the devices as it leaves for the game: two players on
// one keyboard keep its two halves in the game, and the configuration keeps
// the devices the user chose.
TEST_F(TitleTest, TwoPlayersKeepTheKeyboardHalvesIntoTheGame)
{
    static InputInf input;
    g_inputTask = &input;
    g_mother.config.flags |= ConfigInf::kFlagNoDirectInput;
    const struct {
        int mode, kind, want0, want1;
    } cases[] = {{2, 0, 1, 2}, {2, 1, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.kind);
        g_mother.config.inputDevice[0] = g_mother.config.inputDevice[1] = 0;
        input.refreshDevices();
        gs.gameMode = c.mode;
        gs.vsMode = c.kind;
        assignPlayerDevices();
        title.reset();
        EXPECT_EQ(input.player1Device, c.want0);
        EXPECT_EQ(input.player2Device, c.want1);
        EXPECT_EQ(g_mother.config.inputDevice[0], 0);
        EXPECT_EQ(g_mother.config.inputDevice[1], 0);
        title = std::make_unique<TitleInf>();
    }
    title.reset();
    input.releaseDevices();
}

TEST_F(TitleTest, TintFadesOverFortyFramesAndTheMeshShadesByAngle)
{
    title->startTint(3);
    title->startTint(5);
    for (int i = 0; i < 20; ++i)
        title->stepTint();
    // Halfway (counter 19 was the last step) from entry 3's start, which was
    // the zero tint the title starts with.
    const int32_t* target = titletables::kTints[5];
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(title->tint[ch], static_cast<int32_t>(target[ch] * 19 * 0.025f) & 0xFF);
    for (int i = 0; i < 30; ++i)
        title->stepTint();
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(title->tint[ch], static_cast<int32_t>(target[ch] * 39 * 0.025f) & 0xFF);

    const int32_t tint[4] = {224, 224, 64, 160};
    for (float a : {-3.0f, -1.0f, 0.0f, 0.7853982f, 2.0f, 3.1f}) {
        const float w = std::sin(a) + std::cos(a);
        auto ch = [w](int v) {
            const int c =
                static_cast<int>(static_cast<float>(v) - static_cast<float>(v) * w / 2.0f);
            return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
        };
        EXPECT_EQ(titleMeshColour(tint, a), 160u << 24 | ch(64) << 16 | ch(224) << 8 | ch(224));
    }
    EXPECT_NEAR(titleMeshAngle(0.0f, 90.0f), -3.14159f / 2.0f, 1e-4f);
    EXPECT_NEAR(titleMeshAngle(0.5f, 30.0f), 0.5f + 3.14159f / 2.0f, 1e-4f);
}

} // namespace
