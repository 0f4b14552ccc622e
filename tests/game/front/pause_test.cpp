// The per-game input views and the pause and continue menus without a
// device: the view step's hold and repeat frames, which records it covers
// and what a round start clears; the menus' mode machine frame by frame
// (who opens it, greyed items, the quit box, the sub-menus, closing).
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/timer.h"
#include "game/base/pauselink.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/front/abilitymenu.h"
#include "game/front/option.h"
#include "game/front/pause.h"
#include "game/front/replay.h"
#include "game/front/title.h"
#include "game/net/network.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// --- Views ------------------------------------------------------------------------

TEST(InputView, HeldFromTheEighthFrameRepeatingAtTwentySixThenEveryEighth)
{
    PadStateInf pad{};
    pad.current = kButtonShot | 0x30000; // bits above 15 never reach the view
    std::vector<int> held, repeats;
    // The same record goes through all 50 steps, so the view sees one press that lasts. altPressed
    // therefore shows on frame 1 and must be zero on the 49 frames after it.
    for (int f = 1; f <= 50; ++f) {
        stepInputView(pad);
        EXPECT_EQ(pad.altCurrent, uint32_t{kButtonShot}) << f;
        EXPECT_EQ(pad.altPressed, f == 1 ? uint32_t{kButtonShot} : 0u) << f;
        if (pad.altHeld & kButtonShot)
            held.push_back(f);
        if (pad.altRepeat & kButtonShot)
            repeats.push_back(f);
        EXPECT_EQ((pad.altHeld | pad.altRepeat | pad.altPressed) & 0xFFFF0000u, 0u);
    }
    // Held on frames 8 to 50 makes 50 - 8 + 1 = 43 entries. The repeats start at 26 and come 8
    // apart, so 50 is the last one that fits into the loop.
    EXPECT_EQ(held.front(), 8);
    EXPECT_EQ(held.size(), 43u);
    EXPECT_EQ(repeats, (std::vector<int>{26, 34, 42, 50}));
    // A one-frame tap: pressed, then released, never held.
    PadStateInf tap{};
    tap.current = kButtonBomb;
    stepInputView(tap);
    EXPECT_EQ(tap.altPressed, uint32_t{kButtonBomb});
    // The button goes up one step after it went down, far short of the eighth frame. That step
    // must report the release, drop the press and show nothing as held.
    tap.current = 0;
    stepInputView(tap);
    EXPECT_EQ(tap.altPressed, 0u);
    EXPECT_EQ(tap.altReleased, uint32_t{kButtonBomb});
    EXPECT_EQ(tap.altHeld, 0u);
}

// Gives the view tests blank pad records, a function chain for tasks to register in and no online
// task. The chain made in SetUp belongs to the fixture, so TearDown deletes it.
class ViewTaskTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_padState);
        globals.set(g_funcCtrl, new FuncCtrlInf());
        globals.set(g_networkInf, nullptr);
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
    }
    void TearDown() override { delete g_funcCtrl; }
};

TEST_F(ViewTaskTest, FourRecordsAloneSixWithTheOnlineTask)
{
    // The online task is built in both rounds but published through g_networkInf in the second one
    // alone. The first round can thus prove that its records stay untouched while the pointer is
    // null.
    for (bool online : {false, true}) {
        auto net = std::make_unique<NetworkInf>();
        g_networkInf = online ? net.get() : nullptr;
        // Blank records are needed again in the second round. The button was already down at the
        // end of the first one, so without the reset the next step would see it as kept and
        // altPressed would stay 0.
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        for (PadStateInf& p : g_padState)
            p.current = kButtonUp;
        for (PadStateInf& p : net->pads)
            p.current = kButtonDown;
        updateAllInputViews();
        for (const PadStateInf& p : g_padState)
            EXPECT_EQ(p.altPressed, uint32_t{kButtonUp}) << online;
        for (const PadStateInf& p : net->pads)
            EXPECT_EQ(p.altPressed, online ? uint32_t{kButtonDown} : 0u);
        // The pointer is cleared before net is destroyed at the end of the round, so the global
        // never refers to a freed task.
        g_networkInf = nullptr;
    }
}

TEST_F(ViewTaskTest, ARoundStartClearsOnlyPlayerOnesView)
{
    auto task = std::make_unique<ReplayInf>();
    // After init the task has published itself as g_replayInf, and its calc node exists but is
    // switched off until enable() is called.
    ASSERT_EQ(task->init(), 0);
    EXPECT_EQ(g_replayInf, task.get());
    EXPECT_FALSE(task->calcNode->flags & kNodeEnabled);
    for (PadStateInf& p : g_padState)
        p.current = kButtonShot;
    // Thirty frames take the button well past the eighth, so all four records show it as held
    // before the round starts.
    for (int f = 0; f < 30; ++f)
        updateAllInputViews();
    task->enable(); // the next round starts with the button still held
    EXPECT_TRUE(task->calcNode->flags & kNodeEnabled);
    // enable() has wiped the view of record 0, so the button that never went up counts there as a
    // new press and its hold count starts over. Records 1 to 3 go on as before: no press, still
    // held.
    updateAllInputViews();
    EXPECT_EQ(g_padState[0].altPressed, uint32_t{kButtonShot});
    EXPECT_EQ(g_padState[0].altHeld, 0u);
    for (int r = 1; r < 4; ++r) {
        EXPECT_EQ(g_padState[r].altPressed, 0u) << r;
        EXPECT_EQ(g_padState[r].altHeld, uint32_t{kButtonShot}) << r;
    }
    task->disable(); // the views stay current while disabled
    EXPECT_TRUE(task->calcNode->flags & kNodeEnabled);
    // Destroying the task must also clear g_replayInf, or later code would follow a dangling
    // pointer.
    task.reset();
    EXPECT_EQ(g_replayInf, nullptr);
}

TEST(PlayKind, LeavingPracticeForgetsTheCard)
{
    // Each row gives the flags before, the kind to set, and the card and flags expected after. The
    // kind sits in bits 5 and 6: kind 1 is 0x20, 2 is 0x40 and 3 is 0x60. Other bits survive, as
    // in the row where 0xE0 with kind 1 becomes 0xA0. The card 7 stays in the rows that start from
    // kind 2, whatever comes next, and becomes -1 in the others.
    KeptGlobals globals;
    globals.keep(g_gameData);
    struct Case {
        uint32_t flagsBefore;
        int kind;
        int32_t spellAfter;
        uint32_t flagsAfter;
    } cases[] = {
        {0x00, 0, -1, 0x00}, {0x40, 2, 7, 0x40},         {0x40, 0, 7, 0x00},
        {0x20, 2, -1, 0x40}, {0x60 | 0x80, 1, -1, 0xA0}, {0x00, 3, -1, 0x60},
    };
    for (const Case& c : cases) {
        g_gameData.gameFlags = c.flagsBefore;
        g_gameData.status.practiceSpell = 7;
        setPlayKind(c.kind);
        EXPECT_EQ(g_gameData.status.practiceSpell, c.spellAfter) << c.flagsBefore << " " << c.kind;
        EXPECT_EQ(g_gameData.gameFlags, c.flagsAfter) << c.flagsBefore << " " << c.kind;
    }
}

// --- Pause --------------------------------------------------------------------------

TEST(PauseAsk, SideZeroFirst)
{
    PadStateInf none{}, pause{};
    pause.pressed = kButtonPause;
    struct Case {
        const PadStateInf *first, *second;
        bool reset;
        int side;
    } cases[] = {
        {&none, &none, false, -1},   {&pause, &none, false, 0},   {&none, &pause, false, 1},
        {&pause, &pause, false, 0},  {&none, &pause, true, 0},    {nullptr, nullptr, true, 0},
        {nullptr, &pause, false, 1}, {&none, nullptr, false, -1},
    };
    // A null record counts as one that asks for nothing. The reset flag answers side 0 even if
    // side 1 alone pressed pause or both records are null, and with two presses side 0 wins.
    for (const Case& c : cases)
        EXPECT_EQ(pauseSideAsked(c.first, c.second, c.reset), c.side)
            << (c.first == &pause) << (c.second == &pause) << c.reset;
}

// Builds a running round without a device: side 0 has control type 0, side 1 has type 1, five
// continues are left and no scene change is asked for. The helpers then drive the menu by calling
// its frame step directly, one call for one game frame.
class PauseTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_padState);
        globals.keep(g_gameData);
        globals.keep(g_mother.nextScene);
        globals.keep(g_mother.runFlags);
        // The pointer table must lead to the records that hold() writes, since a press reaches the
        // menu through them.
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        globals.set(g_funcCtrl, new FuncCtrlInf());
        globals.keep(g_gameSpeed);
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        g_gameData.status.sides[0].controlType = 0;
        g_gameData.status.sides[1].controlType = 1;
        g_gameData.menuWord = 5;
        g_mother.nextScene = -1;
        g_mother.runFlags &= ~kRunAltExit;
        // The menu raises and drops its bit in the play flags, so the fixture's own word is bound
        // before createPause and unbound again in TearDown before it goes away.
        bindPlayFlags(&flags);
        ASSERT_EQ(createPause(), 0);
        pause = g_pauseInf;
    }
    void TearDown() override
    {
        // The pause task goes first, while the flags and the function chain it was made with still
        // exist; the chain is deleted last. Tests may already have deleted the options task or a
        // card viewer, so this relies on their destructors clearing the global pointers.
        destroyPause();
        delete g_optionTaskInf;
        for (AbilityMenuInf*& m : g_abilityMenu)
            delete m;
        bindPlayFlags(nullptr);
        delete g_funcCtrl;
    }
    // One frame with `buttons` tapped on side `side`'s record, through the
    // record's own tracker: down for this frame, up again after it.
    void frame(uint32_t buttons = 0, int side = 0)
    {
        // The second call releases the button in the record without running the menu. One call is
        // thus exactly one menu frame, and two calls in a row with the same button are two
        // separate presses.
        hold(buttons, side);
        hold(0, side, false);
    }
    // One frame with `buttons` down (kept from the frame before, or new).
    void hold(uint32_t buttons, int side = 0, bool run = true)
    {
        PadStateInf& p = g_padState[side];
        // The old state must be saved before it is overwritten, because update() finds presses and
        // releases by comparing the two.
        p.previous = p.current;
        p.current = buttons;
        p.update();
        if (run)
            pause->frame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Runs until the mode is `mode` (at most n frames).
    bool until(int mode, int n = 60)
    {
        // The mode is tested before each frame, so no frame is spent if the menu is already there.
        // Tests that count frames afterwards depend on this.
        for (int i = 0; i < n && pause->mode != mode; ++i)
            frame();
        return pause->mode == mode;
    }
    void openMain(int side = 0)
    {
        openSidePause(side);
        // A failed ASSERT here leaves this helper alone; the calling test carries on.
        ASSERT_TRUE(until(PauseInf::kMain));
    }

    uint32_t flags = kPlayRoundStarted;
    PauseInf* pause = nullptr;
};

TEST_F(PauseTest, OpeningFreezesThePlayAndTheMenuComesUpAfterTenFrames)
{
    g_gameSpeed = 0.5f;
    g_padState[0].systemOnly = 1;
    openSidePause(1);
    EXPECT_TRUE(pauseMenuOpen());
    EXPECT_EQ(pause->kind, PauseInf::kPause);
    EXPECT_EQ(pause->side, 1);
    EXPECT_TRUE(flags & kPlayPauseMenu);
    EXPECT_EQ(g_gameSpeed, 1.0f);
    EXPECT_EQ(pause->savedSpeed, 0.5f);
    // The menu is still building after ten frames. The eleventh moves it to kRebuild and the
    // twelfth to kMain, where the cursor stands on the first item.
    frames(10);
    EXPECT_EQ(pause->mode, PauseInf::kBuild);
    frame();
    EXPECT_EQ(pause->mode, PauseInf::kRebuild);
    frame();
    EXPECT_EQ(pause->mode, PauseInf::kMain);
    EXPECT_EQ(pause->cursor.cursor, 0);
    EXPECT_EQ(pause->closeByPause, 1);
}

TEST_F(PauseTest, ItemsGreyedWithoutCardsAndOnline)
{
    for (bool online : {false, true}) {
        g_gameData.status.gameMode = online ? 2 : 1;
        g_gameData.status.vsMode = online ? 3 : 0;
        openMain();
        EXPECT_TRUE(pause->cursor.isDisabled(PauseInf::kCardsItem)); // no ability task
        EXPECT_EQ(pause->cursor.isDisabled(PauseInf::kManualItem), online);
        EXPECT_EQ(pause->cursor.isDisabled(PauseInf::kOptionsItem), online);
        // Up from the first item wraps round to the last one that can be had.
        frame(kButtonUp);
        // Item 4 is the options entry. Online the options, manual and cards entries (4, 3 and 2)
        // are all greyed, so the cursor passes over them and lands on 1, return to title.
        EXPECT_EQ(pause->cursor.cursor, online ? 1 : 4);
        frame(kButtonPause);
        ASSERT_TRUE(until(PauseInf::kClosing));
        // Closing has to run to its end before the second round can open the menu afresh.
        frames(13);
        EXPECT_FALSE(pauseMenuOpen());
    }
}

// A tap moves the cursor once; a key held down moves it again from its 26th
// frame and every 8th after, skipping the greyed card item.
TEST_F(PauseTest, TheCursorMovesOnATapAndRepeatsWhenHeld)
{
    g_gameData.status.gameMode = 1;
    openMain();
    frame(kButtonDown);
    EXPECT_EQ(pause->cursor.cursor, PauseInf::kToTitle);
    std::vector<int> seen;
    // seen[n] is the cursor after held frame n + 1, so the jump on the 26th frame shows at index
    // 25 and the one on the 34th at index 33.
    for (int f = 1; f <= 42; ++f) {
        hold(kButtonDown);
        seen.push_back(pause->cursor.cursor);
    }
    hold(0);
    EXPECT_EQ(seen[0], PauseInf::kManualItem); // new press: over the greyed cards
    EXPECT_EQ(seen[24], PauseInf::kManualItem);
    EXPECT_EQ(seen[25], PauseInf::kOptionsItem); // the 26th held frame
    EXPECT_EQ(seen[32], PauseInf::kOptionsItem);
    EXPECT_EQ(seen[33], PauseInf::kResume); // then every 8th, wrapping round
    EXPECT_EQ(seen[41], PauseInf::kToTitle);
}

TEST_F(PauseTest, ContinueWithNoneLeftStartsOnReturnToTitle)
{
    for (int left : {5, 0}) {
        g_gameData.menuWord = left;
        g_mother.nextScene = -1;
        openContinueMenu();
        EXPECT_EQ(pause->kind, PauseInf::kContinue);
        ASSERT_TRUE(until(PauseInf::kMain));
        frame();
        for (int item : {2, 3, 4})
            EXPECT_TRUE(pause->cursor.isDisabled(item));
        // Without continues the first item is greyed, so the cursor has to start on item 1. With
        // five left it starts on item 0.
        EXPECT_EQ(pause->cursor.cursor, left > 0 ? 0 : 1) << left;
        EXPECT_EQ(pause->cursor.isDisabled(0), left <= 0);
        // The pause button never continues without continues.
        frame(kButtonPause);
        EXPECT_EQ(pause->mode == PauseInf::kClosing, left > 0);
        // The pause press did nothing when no continue was left, so the menu still waits and needs
        // a confirm on return to title.
        if (left <= 0)
            frame(kButtonShot);
        ASSERT_TRUE(until(PauseInf::kClosed) || pause->kind == PauseInf::kClosed);
        frames(13);
        EXPECT_EQ(g_mother.nextScene, left > 0 ? kSceneRetry : kSceneTitle) << left;
        EXPECT_EQ(pause->kind, PauseInf::kClosed);
    }
}

TEST_F(PauseTest, TheQuitBoxOpensOnNoAndCancelOnNoClosesIt)
{
    openMain();
    frame(kButtonDown);
    ASSERT_EQ(pause->cursor.cursor, PauseInf::kToTitle);
    frame(kButtonShot);
    EXPECT_EQ(pause->mode, PauseInf::kQuitBox);
    // After these frames the box has its own cursor level with two items, yes at 0 and no at 1.
    // The ten frames that follow let it settle before a key is sent.
    frames(21);
    EXPECT_EQ(pause->cursor.depth, 1);
    EXPECT_EQ(pause->cursor.itemCount, 2);
    EXPECT_EQ(pause->cursor.cursor, 1);
    frames(10);
    frame(kButtonUp);
    EXPECT_EQ(pause->cursor.cursor, 0);
    frame(kButtonBomb); // cancel on yes: back to no
    EXPECT_EQ(pause->cursor.cursor, 1);
    EXPECT_EQ(pause->mode, PauseInf::kQuitBox);
    frame(kButtonBomb); // cancel on no: the box closes
    // Both answers pass through kQuitChosen. What follows tells them apart: no leads back to kMain
    // with the outer cursor level restored, yes leads on to kClosing.
    EXPECT_EQ(pause->mode, PauseInf::kQuitChosen);
    ASSERT_TRUE(until(PauseInf::kMain));
    EXPECT_EQ(pause->cursor.depth, 0);
    EXPECT_EQ(pause->cursor.cursor, PauseInf::kToTitle);
    EXPECT_EQ(pause->cursor.itemCount, 5);
    // Now yes: the title (scene 2 with the alternative exit).
    g_mother.runFlags |= kRunAltExit;
    frame(kButtonShot);
    // The 21 and 10 frames of the first visit in one go; the box opens on no again, so one step up
    // is needed to reach yes.
    frames(31);
    frame(kButtonUp);
    frame(kButtonShot);
    EXPECT_EQ(pause->mode, PauseInf::kQuitChosen);
    ASSERT_TRUE(until(PauseInf::kClosing));
    frames(13);
    EXPECT_EQ(g_mother.nextScene, kSceneAltExit);
    EXPECT_FALSE(flags & kPlayPauseMenu);
}

TEST_F(PauseTest, SubMenusEndWhenTheirTaskIsGoneOrCouldNotBeMade)
{
    openMain();
    // Options: made at frame 20, opened from the pause menu.
    frame(kButtonUp);
    ASSERT_EQ(pause->cursor.cursor, PauseInf::kOptionsItem);
    frame(kButtonShot);
    EXPECT_EQ(pause->mode, PauseInf::kOptions);
    frames(21);
    ASSERT_NE(g_optionTaskInf, nullptr);
    EXPECT_EQ(g_optionTaskInf->fromPause, 1);
    frames(5);
    EXPECT_EQ(pause->mode, PauseInf::kOptions);
    delete g_optionTaskInf;
    // The mode notices the missing task on the next frame, passes through kRebuild for one frame
    // and comes back with the cursor still on the entry it was opened from.
    frame();
    EXPECT_EQ(pause->mode, PauseInf::kRebuild);
    frame();
    EXPECT_EQ(pause->mode, PauseInf::kMain);
    EXPECT_EQ(pause->cursor.cursor, PauseInf::kOptionsItem);
    // The side's card viewer: the mode ends once the viewer is gone.
    pause->setMode(PauseInf::kCards);
    frames(22);
    ASSERT_NE(g_abilityMenu[0], nullptr);
    EXPECT_EQ(g_abilityMenu[0]->kind, AbilityMenuInf::kViewer);
    EXPECT_EQ(pause->mode, PauseInf::kCards);
    delete g_abilityMenu[0];
    frames(2);
    EXPECT_EQ(pause->mode, PauseInf::kMain);
}

TEST_F(PauseTest, ResumeRestoresSpeedAndTheCpuSidesTrailingWord)
{
    // Both sides CPU players: side 0 pauses with player 1's record.
    g_gameData.status.sides[0].controlType = 1;
    g_padState[0].systemOnly = 1;
    g_gameSpeed = 0.75f;
    openSidePause(0);
    // While the menu is open this word must be 0 on the record side 0 uses; its old value 1 comes
    // back when the menu closes, along with the speed.
    EXPECT_EQ(g_padState[0].systemOnly, 0);
    ASSERT_TRUE(until(PauseInf::kMain));
    frame(kButtonPause);
    EXPECT_EQ(pause->mode, PauseInf::kClosing);
    // The play stays frozen for eleven frames of closing and is released on the twelfth. Speed,
    // pad word and menu kind are all back on that same frame.
    frames(11);
    EXPECT_TRUE(flags & kPlayPauseMenu);
    frame();
    EXPECT_FALSE(flags & kPlayPauseMenu);
    EXPECT_EQ(g_gameSpeed, 0.75f);
    EXPECT_EQ(g_padState[0].systemOnly, 1);
    EXPECT_EQ(g_mother.nextScene, -1);
    EXPECT_EQ(pause->kind, PauseInf::kClosed);
    EXPECT_EQ(pause->previousKind, PauseInf::kPause);
    // The quick-exit button leaves for the title at once.
    openMain();
    frame(0x10000);
    // No quit box comes in between: the press goes straight from kMain to kClosing. SetUp cleared
    // kRunAltExit, so the scene asked for is the title.
    EXPECT_EQ(pause->mode, PauseInf::kClosing);
    frames(13);
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
}

TEST(SoundDrain, EndsWhenEmptyOrStuck)
{
    struct Queue {
        std::vector<int> heads;
        size_t at = 0;
    };
    // Hands out the listed heads one by one and then 0, which stands for an empty queue.
    auto pass = [](void* c) {
        Queue& q = *static_cast<Queue*>(c);
        return q.at < q.heads.size() ? q.heads[q.at++] : 0;
    };
    Queue moving{{6, 9, 7}};
    // Heads 6, 9 and 7 differ from one another and the fourth pass returns 0, so four passes are
    // counted. In the stuck queue the second pass returns 6 again and ends the drain at 2.
    EXPECT_EQ(drainSoundQueue(pass, &moving, 64), 4);
    Queue stuck{{6, 6, 6, 6, 6}};
    EXPECT_EQ(drainSoundQueue(pass, &stuck, 64), 2);
    Queue endless{std::vector<int>(100, 0)};
    // Alternating 1 and 2 is never empty and never repeats a head, so the limit of 64 alone can
    // end the drain. A hundred entries keep the list from running out first.
    for (size_t i = 0; i < endless.heads.size(); ++i)
        endless.heads[i] = 1 + static_cast<int>(i % 2);
    EXPECT_EQ(drainSoundQueue(pass, &endless, 64), 64);
}

} // namespace
