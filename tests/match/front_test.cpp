// The head-up display on the demo data: the interrupts each icon, marker,
// backdrop and timer digit is sent, read back from the scripts of the demo
// files, which keep the last four interrupts they took (I0 the newest); the
// boss timer's sounds; the texts it queues; screenshots for a person to see.
#include "match_support.h"

#include "core/mother.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "draw_device_support.h"
#include "game/base/ascii.h"
#include "game/stage/background.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/scene/mother.h"
#include "game/player/bomb.h"
#include "game/player/card.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The interrupts an instance took, newest first (up to four).
std::vector<int> taken(SprtID id)
{
    SprtInf* s = id.get();
    if (!s)
        return {-99};
    std::vector<int> v;
    for (int i = 0; i < 4 && s->vars.i[i] != 0; ++i)
        v.push_back(s->vars.i[i]);
    return v;
}

void forget(SprtID id)
{
    if (SprtInf* s = id.get())
        for (int32_t& v : s->vars.i)
            v = 0;
}

class Front : public MatchTest {
protected:
    void SetUp() override
    {
        MatchTest::SetUp();
        g_mother.config.sideRules[0] = 0x0A; // three lives
        g_mother.config.sideRules[1] = 0x09;
        prepareVersus();
        ASSERT_TRUE(startGame());
        ASSERT_TRUE(g_frontInf);
    }
    HudSideInf& hud(int s) { return g_frontInf->hud[s]; }
    bool requested(int se) const
    {
        for (const SeRequestInf& r : g_soundCtrl.requests)
            if (r.id == se)
                return true;
        return false;
    }
    // The texts queued this frame.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (int i = 0; i < g_asciiInf->count; ++i)
            t.push_back(g_asciiInf->entries[i].text);
        return t;
    }
};

TEST_F(Front, LifeIconsFollowLivesAndSlots)
{
    SideStatusInf& st = *getSideStatus(0);
    ASSERT_EQ(st.livesCap, 3);
    // Three slots at the top, left of the field's centre line.
    for (int i = 0; i < 3; ++i) {
        SprtInf* s = hud(0).lifeIcons[i].get();
        ASSERT_TRUE(s) << i;
        EXPECT_FLOAT_EQ(s->entityPos.x, 164.0f - 24 + 16 * i);
        EXPECT_FLOAT_EQ(s->entityPos.y, 16.0f);
        // Shown at the round start, full, and again by the player's round reset.
        EXPECT_EQ(taken(hud(0).lifeIcons[i]), (std::vector<int>{2, 4, 2})) << i;
    }
    EXPECT_FALSE(hud(0).lifeIcons[3]);
    st.lives = 1;
    g_frontInf->refreshLives(hud(0));
    EXPECT_EQ(taken(hud(0).lifeIcons[0]), (std::vector<int>{7, 2, 2, 4}));
    EXPECT_EQ(taken(hud(0).lifeIcons[1]), (std::vector<int>{3, 2, 4, 2}));
    EXPECT_EQ(taken(hud(0).lifeIcons[2]), (std::vector<int>{3, 2, 4, 2}));
    // Out-of-range fields read within their bounds.
    st.lives = 12;
    st.livesCap = -4;
    g_frontInf->refreshLives(hud(0));
    EXPECT_EQ(st.lives, 7);
    EXPECT_EQ(st.livesCap, 0);
}

TEST_F(Front, BombIconsShowBombsTheRunningBombAndPieces)
{
    SideStatusInf& st = *getSideStatus(1);
    HudSideInf& h = hud(1);
    // Seven icons stacked up from the foot of side 1's right edge.
    for (int i = 0; i < HudSideInf::kIcons; ++i) {
        ASSERT_TRUE(h.bombIcons[i].get());
        EXPECT_FLOAT_EQ(h.bombIcons[i].get()->entityPos.x, 616.0f);
        EXPECT_FLOAT_EQ(h.bombIcons[i].get()->entityPos.y, 464.0f - 8 * i);
    }
    struct Case {
        const char* name;
        int bombs, pieces, busy;
        std::vector<std::vector<int>> icons;
    } cases[] = {
        {"2 bombs, a bomb running, 1 piece",
         2,
         1,
         1,
         {{2, 20}, {2, 20}, {7}, {18, 2}, {3}, {3}, {3}}},
        {"2 pieces", 0, 2, 0, {{19, 2}, {3}, {3}, {3}, {3}, {3}, {3}}},
        {"ten bombs fill seven icons",
         10,
         0,
         0,
         {{2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}}},
        {"seven bombs and a piece",
         7,
         1,
         1,
         {{2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}, {2, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.bombs = c.bombs;
        st.bombPieces = c.pieces;
        sideTaskRow(1)->bomb->busy = c.busy;
        for (SprtID& id : h.bombIcons)
            forget(id);
        g_frontInf->refreshBombs(h);
        for (int i = 0; i < HudSideInf::kIcons; ++i) {
            EXPECT_EQ(taken(h.bombIcons[i]), c.icons[i]) << i;
        }
    }
}

TEST_F(Front, StockChangesRefreshTheirOwnSidesIcons)
{
    SideStatusInf& st = *getSideStatus(1);
    ASSERT_EQ(st.side, 1);
    const int lives = st.getLives();
    ASSERT_GT(lives, 0);
    auto forgetAll = [this] {
        for (int s = 0; s < 2; ++s) {
            for (SprtID& id : hud(s).lifeIcons)
                forget(id);
            for (SprtID& id : hud(s).bombIcons)
                forget(id);
        }
    };
    forgetAll();
    EXPECT_EQ(st.loseLife(), 1);
    EXPECT_EQ(taken(hud(1).lifeIcons[lives - 1]), std::vector<int>{3});
    EXPECT_TRUE(taken(hud(0).lifeIcons[0]).empty()) << "side 0 untouched";

    st.bombs = 0;
    st.bombPieces = 0;
    forgetAll();
    st.addBombPiece();
    EXPECT_EQ(taken(hud(1).bombIcons[0]), (std::vector<int>{18, 2}));
    EXPECT_TRUE(requested(46));
    forgetAll();
    st.addBombs(1, false);
    EXPECT_EQ(taken(hud(1).bombIcons[0]), (std::vector<int>{2, 20}));
    EXPECT_EQ(taken(hud(1).bombIcons[1]), (std::vector<int>{18, 2}));
    forgetAll();
    st.setBombs(0);
    EXPECT_EQ(taken(hud(1).bombIcons[0]), (std::vector<int>{18, 2}));
    EXPECT_TRUE(taken(hud(0).bombIcons[0]).empty()) << "side 0 untouched";
}

TEST_F(Front, BombIconsFadeWhileThePlayerIsInTheirCorner)
{
    HudSideInf& h = hud(0);
    getSideStatus(0)->bombs = 2;
    struct Step {
        float x, y;
        int faded;
        int interrupt; // to the two full icons, 0 none
    } steps[] = {
        {0, 300, 0, 0},
        {120, 420, 1, 9},
        {130, 440, 1, 0},
        // Leaving upward only, or leftward only, shows them again.
        {130, 400, 0, 8},
        {120, 420, 1, 9},
        {100, 420, 0, 8},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
        for (SprtID& id : h.bombIcons)
            forget(id);
        placePlayer(0, s.x, s.y);
        ASSERT_TRUE(frame());
        EXPECT_EQ(h.bombsFaded, s.faded);
        for (int i = 0; i < 2; ++i) {
            if (s.interrupt) {
                EXPECT_EQ(taken(h.bombIcons[i]), std::vector<int>{s.interrupt}) << i;
            } else {
                EXPECT_TRUE(taken(h.bombIcons[i]).empty()) << i;
            }
        }
        EXPECT_TRUE(taken(h.bombIcons[2]).empty());
    }
}

TEST_F(Front, BackdropsByRoundRuleAndRoundsPlayed)
{
    EXPECT_EQ(roundBackdropScript(0, 3), 347);
    const int rule1[] = {351, 355, 367, 367};
    const int rule2[] = {351, 355, 359, 363, 367, 367};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(roundBackdropScript(1, n), rule1[n]) << n;
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(roundBackdropScript(2, n), rule2[n]) << n;
        EXPECT_EQ(roundBackdropScript(3, n), rule2[n]) << n;
    }
    // The round start made this game's: rule 1, no round played, each side
    // placed by its interrupt.
    for (int s = 0; s < 2; ++s) {
        SprtInf* b = hud(s).roundSprt.get();
        ASSERT_TRUE(b) << s;
        EXPECT_EQ(b->scriptNumber, 351) << s;
        EXPECT_EQ(taken(hud(s).roundSprt), std::vector<int>{7 + s}) << s;
    }
    // The next game of a match with one round won in all uses 355, and
    // the round won shows as a marker.
    getSideStatus(1)->roundsWon = 1;
    g_gameData.gameFlags |= kGameFlagVsContinues;
    ASSERT_TRUE(startGame(kSceneNextVersus));
    EXPECT_EQ(hud(0).roundSprt.get()->scriptNumber, 355);
    EXPECT_EQ(hud(1).roundSprt.get()->scriptNumber, 355);
    EXPECT_FALSE(hud(0).winMarkers[0]);
    ASSERT_TRUE(hud(1).winMarkers[0].get());
    EXPECT_FLOAT_EQ(hud(1).winMarkers[0].get()->entityPos.x, 2 * 624.0f);
    EXPECT_FALSE(hud(1).winMarkers[1]);
}

TEST_F(Front, TheBossTimerShowsCountsAndMakesWay)
{
    HudSideInf& h = hud(0);
    PlayerInf& p = *sideTaskRow(0)->player;
    EnemyCtrlInf& m = *sideTaskRow(0)->enemyCtrl;
    // The demo's bosses would write their own times: only the test's count.
    m.clearAll();
    m.enable();
    placePlayer(0, 0, 300);
    ASSERT_TRUE(frame());
    EXPECT_EQ(h.placement, kTimerHidden);
    EXPECT_FALSE(h.timerTens.get()->visible);
    // A boss with time left brings it in: plain (no card), in place, risen.
    forget(h.timerTens);
    forget(h.timerUnits);
    h.prevSeconds = -1; // as a new block starts
    m.linkedIds[3] = 77;
    h.bossSeconds = 6;
    h.bossHundredths = 50;
    ASSERT_TRUE(frame(true));
    EXPECT_EQ(h.placement, kTimerPlaced);
    EXPECT_TRUE(h.timerTens.get()->visible);
    EXPECT_EQ(taken(h.timerTens), (std::vector<int>{7, 4, 3}));
    EXPECT_EQ(taken(h.timerUnits), (std::vector<int>{7, 4, 3}));
    EXPECT_EQ(h.timerTens.get()->spriteIndex, 239);
    EXPECT_EQ(h.timerUnits.get()->spriteIndex, 245);
    // The hundredths beside it, in its colour, in the number font.
    const std::vector<std::string> t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "."), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "50"), t.end());

    struct Step {
        int seconds;
        float y;
        uint32_t cardFlags;
        std::vector<int> tens;
        int se;
        int placement;
    } steps[] = {
        {5, 300, 0, {}, 0, kTimerPlaced},
        {4, 300, 0, {8}, 11, kTimerPlaced},
        {2, 300, 0, {8}, 11, kTimerPlaced},
        {1, 300, 0, {9}, 12, kTimerPlaced},
        {3, 300, 0, {7}, 0, kTimerPlaced},
        // The player under it: aside, and back once well away.
        {3, 100, 0, {5}, 0, kTimerAside},
        {3, 150, 0, {}, 0, kTimerAside},
        {3, 160, 0, {4}, 0, kTimerPlaced},
        // With a card's name at the bottom it makes way downwards.
        {3, 100, kCardNameLow, {}, 0, kTimerPlaced},
        {3, 330, kCardNameLow, {5}, 0, kTimerAside},
        {3, 300, kCardNameLow, {}, 0, kTimerAside},
        {3, 280, kCardNameLow, {4}, 0, kTimerPlaced},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.seconds << "s at y " << s.y);
        forget(h.timerTens);
        for (SeRequestInf& r : g_soundCtrl.requests)
            r.id = -1;
        sideTaskRow(0)->card->cardFlags = s.cardFlags;
        h.bossSeconds = s.seconds;
        placePlayer(0, p.pos.x, s.y);
        ASSERT_TRUE(frame());
        EXPECT_EQ(taken(h.timerTens), s.tens);
        EXPECT_EQ(h.placement, s.placement);
        EXPECT_EQ(h.timerTens.get()->spriteIndex, 239 + s.seconds / 10);
        EXPECT_EQ(h.timerUnits.get()->spriteIndex, 239 + s.seconds % 10);
        for (int se : {11, 12}) {
            EXPECT_EQ(requested(se), se == s.se) << se;
        }
    }
    // A running card colours it when it comes back; no boss hides it.
    sideTaskRow(0)->card->cardFlags = kCardRunning;
    m.linkedIds[3] = 0;
    ASSERT_TRUE(frame());
    EXPECT_EQ(h.placement, kTimerHidden);
    EXPECT_FALSE(h.timerTens.get()->visible);
    m.linkedIds[0] = 5;
    forget(h.timerTens);
    ASSERT_TRUE(frame());
    EXPECT_EQ(taken(h.timerTens), (std::vector<int>{4, 2}));
    // A dialogue, a stopped manager or the music restart hide it too.
    m.flags |= 1;
    ASSERT_TRUE(frame());
    EXPECT_EQ(h.placement, kTimerHidden);
    m.flags &= ~1u;
    ASSERT_TRUE(frame());
    EXPECT_EQ(h.placement, kTimerPlaced);
}

TEST_F(Front, TheVersusTimeIsShownInWholeSecondsRoundedUp)
{
    GameStatusInf& gs = *getGameStatus();
    ASSERT_EQ(gs.timeLimit, 36000);
    gs.timeLeft = 3600;
    ASSERT_TRUE(frame(true));
    EXPECT_EQ(gs.timeLeft, 3599);
    std::vector<std::string> t = texts();
    ASSERT_NE(std::find(t.begin(), t.end(), "60"), t.end());
    const AsciiEntryInf& e = g_asciiInf->entries[std::find(t.begin(), t.end(), "60") - t.begin()];
    EXPECT_EQ(e.kind, 4);
    EXPECT_EQ(e.hAlign, 0);
    EXPECT_FLOAT_EQ(e.x, 318.0f);
    EXPECT_FLOAT_EQ(e.y, 0.0f);
    EXPECT_EQ(g_asciiInf->kind, 0);
    EXPECT_EQ(g_asciiInf->hAlign, 1);
    gs.timeLeft = 61;
    ASSERT_TRUE(frame(true));
    t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "1"), t.end());
    gs.timeLimit = 0;
    ASSERT_TRUE(frame(true));
    t = texts();
    EXPECT_EQ(std::find(t.begin(), t.end(), "1"), t.end());
}

TEST_F(Front, AScreenOfTheDisplay)
{
    // Lives, bombs with a piece, a win marker, the boss timer and the time,
    // over no stage background and without the demo's bosses (whose own
    // times would show).
    for (const NodeInf& n : nodesOf(g_backGroundInf))
        if (!n.calc)
            n.node->flags &= ~kNodeEnabled;
    for (int s = 0; s < 2; ++s) {
        sideTaskRow(s)->enemyCtrl->clearAll();
        sideTaskRow(s)->enemyCtrl->enable();
    }
    getSideStatus(0)->lives = 1;
    getSideStatus(1)->bombs = 4;
    getSideStatus(1)->bombPieces = 2;
    g_frontInf->refreshLives(hud(0));
    g_frontInf->refreshBombs(hud(1));
    sideTaskRow(1)->enemyCtrl->linkedIds[0] = 9;
    hud(1).bossSeconds = 27;
    hud(1).bossHundredths = 40;
    placePlayer(1, 0, 300);
    ImageArgb img;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(frame());
        img = drawFrame();
    }
    saveShot(img, "hud_versus.png");
    // Pixels near a colour inside a rectangle.
    auto count = [&](int x0, int y0, int x1, int y1, uint32_t rgb, int tol) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = img.at(x, y);
                bool alike = true;
                for (int sh : {0, 8, 16})
                    alike = alike && std::abs(int(p >> sh & 0xFF) - int(rgb >> sh & 0xFF)) <= tol;
                n += alike;
            }
        return n;
    };
    // Side 0's one life left, a red diamond at the top left of its icons,
    // then two hollow slots.
    EXPECT_GT(count(136, 8, 152, 24, 0xFF3050, 100), 20);
    EXPECT_EQ(count(152, 8, 184, 24, 0xFF3050, 100), 0);
    EXPECT_GT(count(152, 8, 184, 24, 0xA0A0A0, 40), 10);
    // Side 1's four bombs and a piece, green orbs up its right edge.
    EXPECT_GT(count(608, 400, 624, 472, 0x40FF70, 60), 60);
    // The time at the top centre and the boss timer under side 1's lives,
    // both white.
    EXPECT_GT(count(300, 0, 340, 16, 0xFFFFFF, 30), 10);
    EXPECT_GT(count(460, 26, 500, 48, 0xFFFFFF, 30), 10);
}

} // namespace
