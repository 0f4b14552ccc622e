// The pause and continue menus in games on the real device over the demo
// data: the frozen fields against the frame drawn last before the pause, the
// interrupts the menu gives its sprites through its modes, and a story player
// left without lives who continues (the stage starts again) and then leaves
// for the title. Pictures of each are kept for a person to look at.
#include "match_support.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtinf.h"
#include "core/view.h"
#include "draw_device_support.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/front/pause.h"
#include "game/match/game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The interrupts the menu's sprites receive, in order: the sprite's script
// and the number.
struct Received {
    const SprtInf* sprite;
    int script;
    int n;
};
std::vector<Received>* g_received = nullptr;
SprtInterruptFunc g_forward = nullptr;
constexpr int kRecorderSlot = kSprtInterruptFuncs - 1;

void recordInterrupt(SprtInf* s, int n)
{
    if (g_received)
        g_received->push_back({s, s->scriptNumber, n});
    if (g_forward)
        g_forward(s, n);
}

constexpr int kRoots[] = {PauseInf::kPauseScript, PauseInf::kContinueScript};

class PauseOnScreen : public MatchTest {
protected:
    void SetUp() override
    {
        MatchTest::SetUp();
        globals.keep(g_sprtInterruptFuncs);
        g_forward = g_sprtInterruptFuncs[kRecorderSlot];
        g_sprtInterruptFuncs[kRecorderSlot] = &recordInterrupt;
    }
    void TearDown() override
    {
        g_received = nullptr;
        MatchTest::TearDown();
    }

    // The menu's sprites and the frozen fields made so far report to the
    // recorder.
    void mark()
    {
        marked.clear();
        PauseInf* p = g_pauseInf;
        if (!p)
            return;
        auto add = [&](SprtInf* s) {
            if (s) {
                s->interruptFunc = kRecorderSlot;
                marked.insert(s);
            }
        };
        if (SprtInf* root = p->menuSprt.get()) {
            add(root);
            for (int i = 0; SprtInf* c = root->findDescendant(-1, i); ++i)
                add(c);
        }
        for (SprtID& f : p->fieldSprts)
            add(f.get());
    }

    // One frame with `buttons` newly pressed on player 1's record. What the
    // menu's sprites received goes to `log`: a root's interrupt as
    // "root:n" (its children receive it too and are left out), a child's own
    // as "script:n".
    bool step(uint32_t buttons = 0)
    {
        mark();
        std::vector<Received> got;
        g_received = &got;
        g_padState[0].pressed = buttons;
        const bool ran = frame();
        g_padState[0].pressed = 0;
        g_received = nullptr;
        std::set<int> broadcast;
        for (const Received& r : got)
            if (marked.count(r.sprite) &&
                std::count(std::begin(kRoots), std::end(kRoots), r.script))
                broadcast.insert(r.n);
        for (const Received& r : got) {
            if (!marked.count(r.sprite))
                continue;
            const bool root = std::count(std::begin(kRoots), std::end(kRoots), r.script) != 0;
            if (root)
                log.push_back("root:" + std::to_string(r.n));
            else if (!broadcast.count(r.n) || r.script == PauseInf::kFieldScripts[0] ||
                     r.script == PauseInf::kFieldScripts[1])
                log.push_back(std::to_string(r.script) + ":" + std::to_string(r.n));
        }
        return ran;
    }
    bool steps(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!step())
                return false;
        return true;
    }
    // Frames until the menu is in `mode` (at most `limit`).
    bool untilMode(int mode, int limit = 120)
    {
        for (int i = 0; i < limit && g_pauseInf && g_pauseInf->mode != mode; ++i)
            if (!step())
                return false;
        return g_pauseInf && g_pauseInf->mode == mode;
    }
    // Presses cancel every 10 frames, on player 1's record and the menu
    // record the manual reads, until the menu is back from one of its pages.
    bool backFromPage()
    {
        for (int i = 0; i < 300 && g_pauseInf->mode != PauseInf::kMain; ++i) {
            const uint32_t cancel = i % 10 == 0 ? uint32_t{kButtonBomb} : 0u;
            g_padState[2].pressed = cancel;
            if (!step(cancel))
                return false;
        }
        g_padState[2].pressed = 0;
        return g_pauseInf->mode == PauseInf::kMain;
    }
    // Frames until the menu has closed (at most 30): the frame it closes in
    // requests the next scene, which the supervisor takes in the next.
    bool untilClosed()
    {
        for (int i = 0; i < 30 && g_pauseInf->kind != PauseInf::kClosed; ++i)
            if (!step())
                return false;
        return g_pauseInf->kind == PauseInf::kClosed;
    }
    // The pause button pressed until the menu of side 0 is up (the game takes
    // none in the first 30 frames of a round), shot between the presses to
    // get through a dialogue.
    bool openMenu()
    {
        for (int i = 0; i < 600 && g_pauseInf->kind == PauseInf::kClosed; ++i)
            if (!step(i % 2 ? uint32_t{kButtonPause} : uint32_t{kButtonShot}))
                return false;
        return untilMode(PauseInf::kMain);
    }
    static bool menuVisible()
    {
        const SprtInf* m = g_pauseInf ? g_pauseInf->menuSprt.get() : nullptr;
        return m && m->visible;
    }
    std::vector<std::string> taken()
    {
        std::vector<std::string> t;
        t.swap(log);
        return t;
    }

    std::set<const SprtInf*> marked;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// The screen rectangle of side s's playfield.
RECT fieldRect(int s)
{
    const D3DVIEWPORT9& vp = g_mother.views[kViewPlayfield].sideViewports[s];
    return RECT{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
}

bool alike(uint32_t p, uint32_t q)
{
    for (int sh : {0, 8, 16})
        if (std::abs(int(p >> sh & 0xFF) - int(q >> sh & 0xFF)) > 8)
            return false;
    return true;
}

// Pixels of a rectangle that differ between two pictures by more than 8 in
// a channel.
int differing(const ImageArgb& a, const ImageArgb& b, const RECT& r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += !alike(a.at(x, y), b.at(x, y));
    return n;
}

// A game against the CPU paused from player 1's button: the two frozen
// fields behind the menu (drawn again with the menu hidden) show what the
// last frame drew into the playfields, pixel for pixel, although play had
// moved on between frames. The head-up display drawn over the fields is not
// the fields': the comparison takes the pixels where the last frame showed
// the playfield surface itself.
TEST_F(PauseOnScreen, TheFrozenFieldsAreTheFieldsLastDrawn)
{
    prepareVersus();
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current >= 120; }, 400));
    const ImageArgb earlier = drawFrame();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(frame(true));
    const ImageArgb last = drawFrame();
    IDirect3DSurface9* fields = g_mother.surfaces[kSurfaceA];
    ASSERT_TRUE(fields);
    const ImageArgb drawnFields = readSurface(fields);
    ASSERT_EQ(drawnFields.width, last.width);
    ASSERT_TRUE(step(kButtonPause));
    ASSERT_EQ(g_pauseInf->kind, PauseInf::kPause);
    ASSERT_TRUE(untilMode(PauseInf::kMain));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(frame(true));
    const ImageArgb withMenu = drawFrame();
    g_pauseInf->menuSprt.hide();
    const ImageArgb frozen = drawFrame();
    g_pauseInf->menuSprt.show();
    saveShot(withMenu, "pause_frozen_with_menu.png");
    saveShot(frozen, "pause_frozen_menu_hidden.png");
    saveShot(last, "pause_last_drawn.png");
    for (int s = 0; s < 2; ++s) {
        const RECT r = fieldRect(s);
        const int area = int((r.right - r.left) * (r.bottom - r.top));
        ASSERT_GT(area, 100000) << s;
        EXPECT_GT(differing(earlier, last, r), 500) << "side " << s << " did not move";
        int shown = 0, wrong = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (alike(last.at(x, y), drawnFields.at(x, y))) {
                    ++shown;
                    wrong += !alike(frozen.at(x, y), last.at(x, y));
                }
        std::printf("[pause] side %d: %d of %d field pixels showed the playfield, %d of them "
                    "differ frozen\n",
                    s, shown, area, wrong);
        EXPECT_GT(shown, area * 8 / 10) << "side " << s;
        EXPECT_LT(wrong, area / 1000) << "side " << s;
    }
    // The menu stands over side 0's field only.
    EXPECT_GT(differing(withMenu, frozen, fieldRect(0)), 2000);
    EXPECT_EQ(differing(withMenu, frozen, fieldRect(1)), 0);
}

// The pause menu of a game against the CPU (side 0 holds cards), item by
// item: what each choice and each mode gives the menu's sprites, and where
// it ends.
TEST_F(PauseOnScreen, EachModeInterruptsItsSprites)
{
    prepareVersus();
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(openMenu());
    EXPECT_EQ(taken(), Log{}) << "nothing greyed: cards held, no continue used, offline";
    const struct {
        const char* what;
        std::vector<uint32_t> presses; // one a frame, 0 for none
        int pageMode;                  // a page left with cancel, or 0
        Log want;
    } pages[] = {
        {"cards",
         {kButtonDown, 0, kButtonDown, 0, kButtonShot},
         PauseInf::kCards,
         {"root:8", "root:9", "60:6"}},
        {"manual", {kButtonDown, 0, kButtonShot}, PauseInf::kManual, {"root:10", "61:6"}},
        {"options", {kButtonDown, 0, kButtonShot}, PauseInf::kOptions, {"root:11", "62:6"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        for (uint32_t b : p.presses)
            ASSERT_TRUE(step(b));
        EXPECT_EQ(g_pauseInf->mode, p.pageMode);
        ASSERT_TRUE(untilMode(p.pageMode == 0 ? PauseInf::kMain : p.pageMode));
        ASSERT_TRUE(steps(25));
        EXPECT_FALSE(menuVisible()) << "the page stands alone";
        ASSERT_TRUE(backFromPage());
        EXPECT_TRUE(menuVisible());
        EXPECT_EQ(taken(), p.want);
    }
    // Return to title, "no": the box opens at frame 20 and lights "no" at 30.
    ASSERT_TRUE(step(kButtonDown)); // from options round to resume
    ASSERT_TRUE(step());
    ASSERT_TRUE(step(kButtonDown));
    ASSERT_TRUE(step(kButtonShot));
    EXPECT_EQ(g_pauseInf->mode, PauseInf::kQuitBox);
    ASSERT_TRUE(steps(31));
    EXPECT_EQ(taken(), (Log{"root:7", "root:8", "59:6", "root:14", "root:16"}));
    ASSERT_TRUE(step(kButtonShot));
    ASSERT_TRUE(untilMode(PauseInf::kMain));
    EXPECT_EQ(taken(), (Log{"85:6", "root:8"}));
    // Up to "yes" and cancel: back to "no"; cancel on "no" closes the box.
    ASSERT_TRUE(step(kButtonShot));
    ASSERT_TRUE(steps(31));
    ASSERT_TRUE(step(kButtonUp));
    ASSERT_TRUE(step(kButtonBomb));
    EXPECT_EQ(g_pauseInf->mode, PauseInf::kQuitBox);
    ASSERT_TRUE(step(kButtonBomb));
    ASSERT_TRUE(untilMode(PauseInf::kMain));
    EXPECT_EQ(taken(), (Log{"59:6", "root:14", "root:16", "root:15", "root:16", "85:6", "root:8"}));
    // Resume: the menu and both fields end; play goes on.
    ASSERT_TRUE(step(kButtonUp));
    ASSERT_TRUE(step(kButtonShot));
    ASSERT_TRUE(steps(13));
    EXPECT_EQ(g_pauseInf->kind, PauseInf::kClosed);
    EXPECT_FALSE(anyPlayFlag(kPlayPauseMenu));
    EXPECT_EQ(taken(), (Log{"root:7", "root:1", "92:1", "93:1"}));
    const int t = g_gameInf->frameTimer.current;
    ASSERT_TRUE(steps(2));
    EXPECT_EQ(g_gameInf->frameTimer.current, t + 2);
    // Again, and "yes": the title.
    ASSERT_TRUE(openMenu());
    taken();
    ASSERT_TRUE(step(kButtonDown));
    ASSERT_TRUE(step(kButtonShot));
    ASSERT_TRUE(steps(31));
    ASSERT_TRUE(step(kButtonUp));
    ASSERT_TRUE(step(kButtonShot));
    ASSERT_TRUE(untilMode(PauseInf::kClosing));
    ASSERT_TRUE(untilClosed());
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
    const Log yes = taken();
    const Log head(yes.begin(), yes.begin() + std::min<size_t>(yes.size(), 7));
    EXPECT_EQ(head, (Log{"root:8", "59:6", "root:14", "root:16", "root:15", "84:6", "root:1"}));
    EXPECT_NE(std::find(yes.begin() + 7, yes.end(), "92:1"), yes.end());
    ASSERT_TRUE(runUntil([] { return g_mother.currentScene == kSceneTitle; }, 100));
}

// A story player without lives: the continue menu on side 0 (no cards, the
// manual and options greyed); "continue" starts the stage again with the
// player's lives back; lost again, "return to title" leaves at once.
TEST_F(PauseOnScreen, AStoryPlayerWithoutLivesContinuesThenLeaves)
{
    prepareStory(0);
    getGameStatus()->sides[0].setCharacter(0);
    ASSERT_TRUE(startGame());
    const int stage = getGameStatus()->stage;
    // The pause menu first: without cards its card item is greyed.
    ASSERT_TRUE(openMenu());
    // Built at frame 10 and again as the menu takes its keys.
    EXPECT_EQ(taken(), (Log{"60:5", "60:5"}));
    ASSERT_TRUE(step(kButtonPause));
    ASSERT_TRUE(steps(13));
    ASSERT_EQ(g_pauseInf->kind, PauseInf::kClosed);
    taken();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        GameInf* game = g_gameInf;
        getSideStatus(0)->lives = 0;
        g_gameInf->judgeRound();
        // Shot every other frame through the dialogues, each frame drawn: the
        // menu stands over the fields as last drawn.
        int k = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                g_padState[0].pressed = (++k & 1) ? uint32_t{kButtonShot} : 0u;
                return g_pauseInf->kind == PauseInf::kContinue;
            },
            3000, true));
        g_padState[0].pressed = 0;
        ASSERT_TRUE(untilMode(PauseInf::kMain));
        ASSERT_TRUE(steps(5));
        EXPECT_EQ(g_pauseInf->cursor.cursor, PauseInf::kResume);
        for (int item : {2, 3, 4})
            EXPECT_TRUE(g_pauseInf->cursor.isDisabled(item)) << item;
        for (int i = 0; i < 3; ++i)
            frame(true);
        saveShot(drawFrame(), round == 0 ? "continue_menu.png" : "continue_menu_again.png");
        taken();
        if (round == 0) {
            ASSERT_TRUE(step(kButtonShot));
            ASSERT_TRUE(untilClosed());
            EXPECT_EQ(g_mother.nextScene, kSceneRetry);
            Log got = taken();
            EXPECT_EQ(Log(got.begin(), got.begin() + std::min<size_t>(got.size(), 3)),
                      (Log{"root:1", "92:1", "93:1"}));
            // The stage again: a new game of the same stage, lives back.
            ASSERT_TRUE(runUntil(
                [&] { return g_gameInf && g_gameInf != game && g_gameInf->frameTimer.current > 0; },
                3000));
            EXPECT_EQ(getGameStatus()->stage, stage);
            EXPECT_GT(getSideStatus(0)->lives, 0);
            EXPECT_EQ(g_pauseInf->kind, PauseInf::kClosed);
            for (int i = 0; i < 60; ++i)
                ASSERT_TRUE(frame(true));
            saveShot(drawFrame(), "continue_stage_again.png");
        } else {
            ASSERT_TRUE(step(kButtonDown));
            ASSERT_TRUE(step(kButtonShot));
            EXPECT_EQ(g_pauseInf->mode, PauseInf::kClosing) << "no quit box after a loss";
            ASSERT_TRUE(untilClosed());
            EXPECT_EQ(g_mother.nextScene, kSceneTitle);
            Log got = taken();
            EXPECT_EQ(Log(got.begin(), got.begin() + std::min<size_t>(got.size(), 2)),
                      (Log{"root:8", "59:6"}));
            ASSERT_TRUE(runUntil([] { return g_mother.currentScene == kSceneTitle; }, 100));
        }
    }
}

} // namespace
