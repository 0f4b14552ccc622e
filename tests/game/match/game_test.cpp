// The game task's tables and records without a device: stage rows, the
// per-game set-up of both sides, damaged status fields, the judging of a
// round, the score roll-up and the bonus pop-ups' numbers.
#include "core/funcchain.h"
#include "core/playflags.h"
#include "core/random.h"
#include "game/match/game.h"
#include "game/base/gametables.h"
#include "game/field/smallscore.h"
#include "game/base/status.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the set-up functions on a blank g_gameData. The steps work on that shared record, not on a
// copy, so it is kept together with the side table before a test touches it.
class GameSetup : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_gameData);
        globals.keep(g_sideTaskTable);
        g_gameData = GameDataInf{};
    }
    // The build-up's set-up steps in their order.
    GameSetupInf setUp(RandInf& rand)
    {
        GameSetupInf s = selectStageRow(g_gameData);
        setUpSideDefaults(g_gameData);
        setUpRules(g_gameData);
        setUpSides(g_gameData, s);
        // Mode 2 alone reaches the generator; in other modes setUp leaves rand untouched.
        if (s.gameMode == 2)
            chooseVsBackground(g_gameData, rand);
        setUpRanks(g_gameData, s);
        return s;
    }
    // A reference into g_gameData, which stays valid when a test assigns a fresh GameDataInf over
    // the old contents.
    GameStatusInf& gs() { return g_gameData.status; }
};

TEST(GameTables, StageRows)
{
    using gametables::stageRow;
    struct Case {
        int stage, difficulty;
        int rankMax, rankInterval, cpuLevel;
    } cases[] = {
        {0, 0, 10, 900, 0},
        {0, 3, 100, 360, 70},
        {1, 0, 10, 1200, 0},
        {1, 1, 20, 480, 0},
        {2, 1, 50, 480, 20},
        {8, 2, 80, 480, 40},
        {5, 3, 100, 360, 70},
        // The extra difficulty: the next stage's first row; stage 8 reads the
        // first row of the 2..8 block; above 4 reads as 4.
        {0, 4, 10, 1200, 0},
        {1, 4, 20, 600, 0},
        {7, 4, 20, 600, 0},
        {8, 4, 20, 600, 0},
        {0, 99999, 10, 1200, 0},
        // Out-of-range stages and difficulties stay inside the table.
        {999, 1, 50, 480, 20},
        {-5, -5, 10, 900, 0},
    };
    // The borrowed and bounded rows show in the figures: {0, 4} expects the 10, 1200, 0 of {1, 0},
    // {999, 1} the 50, 480, 20 of {2, 1}, and {-5, -5} the 10, 900, 0 of {0, 0}.
    for (const Case& c : cases) {
        const int32_t* row = stageRow(c.stage, c.difficulty);
        EXPECT_EQ(row[gametables::kRowRankMax], c.rankMax) << c.stage << "/" << c.difficulty;
        EXPECT_EQ(row[gametables::kRowRankInterval], c.rankInterval)
            << c.stage << "/" << c.difficulty;
        EXPECT_EQ(row[gametables::kRowCpuLevel], c.cpuLevel) << c.stage << "/" << c.difficulty;
    }
    // The low four bits of the rule word pick the time limit: 0x54 holds 4 there and gives 36000,
    // 0x50 holds 0 and gives no limit, 0x56 holds 6 and gives 72000.
    EXPECT_EQ(gametables::timeLimitOf(0x54), 36000);
    EXPECT_EQ(gametables::timeLimitOf(0x50), 0);
    EXPECT_EQ(gametables::timeLimitOf(0x56), 72000);
    // These values fit bits 4 and 5 plus one: 0x54 holds 1 there, so two rounds win, and 0x30
    // holds 3, so four do.
    EXPECT_EQ(gametables::roundsToWinOf(0x54), 2);
    EXPECT_EQ(gametables::roundsToWinOf(0x30), 4);
    EXPECT_EQ(gametables::characterTheme(5), 6);
    EXPECT_STREQ(gametables::music(gametables::characterTheme(18)).baseName, "vemo_12");
    // Index 99 still yields a named entry, so a bad music number does not read past the table.
    EXPECT_STREQ(gametables::music(99).baseName, "vemo_91");
    EXPECT_EQ(gametables::music(14).musicRoom, 3);
}

// Each case writes the record as an earlier game might have left it, runs the set-up and compares
// both sides. Without kGameFlagVsContinues a mode 2 game starts afresh: in the first case the wins
// go from 1 to 0 and attack level 7 becomes the difficulty, 2. With the flag the wins stay and the
// attack levels drop, 3 to 1 and 1 to 0.
TEST_F(GameSetup, SidesOverModesFlagsRulesAndDifficulty)
{
    // A side's rule word packs two fields. In these cases bits 0 to 2 plus one give the lives, and
    // bits 3 to 5 pick the pair of barrier values: 0x12 holds 2 and 2, so 3 lives with 1800 and
    // 900, while 0x1B holds 3 and 3, so 4 lives with 900 and 600.
    struct Case {
        const char* name;
        int mode;
        uint32_t gameFlags;
        int difficulty, stage;
        uint32_t vsRules, rules0, rules1;
        // Before: side 0's lives, both sides' wins and attack levels.
        int livesBefore, winsBefore, levelBefore;
        // After, per side.
        int lives[2], livesCap[2], wins[2], exLevel[2], bossLevel[2];
        int barrierA[2], barrierB[2];
        int timeLimit, roundsToWin, rankMax, cpuLevel, cpuLevelCap;
    };
    const Case cases[] = {
        {"versus", 2, 0,      2,      5,      0x54,   0x09,   0x12,          4,
         1,        7, {2, 3}, {2, 3}, {0, 0}, {2, 2}, {2, 2}, {60000, 1800}, {6000, 900},
         36000,    2, 80,     0,      200},
        {"rematch", 2,        kGameFlagVsContinues,
         3,         0,        0x61,
         0x00,      0x1B,     4,
         1,         3,        {1, 4},
         {1, 4},    {1, 1},   {1, 1},
         {1, 1},    {0, 900}, {0, 600},
         10800,     3,        100,
         0,         200},
        {"rematch at the floor",
         2,
         kGameFlagVsContinues,
         0,
         0,
         0x54,
         0x09,
         0x09,
         4,
         2,
         1,
         {2, 2},
         {2, 2},
         {2, 2},
         {0, 0},
         {0, 0},
         {60000, 60000},
         {6000, 6000},
         36000,
         2,
         10,
         0,
         200},
        {"story", 0, 0,      1,      3,      0x40,   0x0C,   0x0C,           1,
         3,       7, {5, 5}, {5, 5}, {0, 0}, {0, 0}, {0, 0}, {60000, 60000}, {6000, 6000},
         0,       1, 50,     20,     50},
        {"story after a clear",
         0,
         kGameFlagStageCleared,
         2,
         4,
         0x40,
         0x0C,
         0x0C,
         1,
         0,
         0,
         {1, 5},
         {5, 5},
         {0, 0},
         {0, 4},
         {0, 4},
         {60000, 60000},
         {6000, 6000},
         0,
         1,
         80,
         40,
         80},
        {"story retry with a continue",
         0,
         kGameFlagStageCleared | kGameFlagContinued,
         0,
         1,
         0x40,
         0x0C,
         0x0C,
         1,
         0,
         0,
         {5, 5},
         {5, 5},
         {0, 0},
         {0, 0},
         {0, 0},
         {60000, 60000},
         {6000, 6000},
         0,
         1,
         10,
         0,
         20},
        {"extra difficulty",
         2,
         0,
         4,
         0,
         0x54,
         0x09,
         0x09,
         2,
         0,
         0,
         {2, 2},
         {2, 2},
         {0, 0},
         {4, 4},
         {4, 4},
         {60000, 60000},
         {6000, 6000},
         36000,
         2,
         10,
         0,
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blank record for each case, so nothing set up by the case before can satisfy the
        // checks.
        g_gameData = GameDataInf{};
        gs().gameMode = c.mode;
        gs().difficulty = c.difficulty;
        gs().stage = c.stage;
        gs().vsRules = c.vsRules;
        gs().sideRules[0] = c.rules0;
        gs().sideRules[1] = c.rules1;
        g_gameData.gameFlags = c.gameFlags;
        // Both sides get the same starting values, so a difference afterwards comes from the
        // set-up. In "story after a clear" both begin with 1 life; side 0 keeps it and side 1 is
        // filled up to its cap of 5. Adding kGameFlagContinued fills side 0 as well.
        for (SideStatusInf& s : gs().sides) {
            s.lives = c.livesBefore;
            s.roundsWon = c.winsBefore;
            s.exAttackLevel = s.bossAttackLevel = c.levelBefore;
            // Misses of 9 and no bombs are values the set-up must replace, with 0 and 3; left at
            // their defaults, a skipped reset could go unnoticed.
            s.misses = 9;
            s.bombs = 0;
        }
        RandInf rand{0x1234, 0};
        setUp(rand);
        EXPECT_EQ(gs().timeLimit, c.timeLimit);
        EXPECT_EQ(gs().timeLeft, c.timeLimit);
        EXPECT_EQ(gs().roundsToWin, c.roundsToWin);
        EXPECT_EQ(gs().rankMax, c.rankMax);
        EXPECT_EQ(g_gameData.menuWord, 5);
        EXPECT_EQ(gs().reserved2536, 10000000);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            SideStatusInf& s = gs().sides[i];
            EXPECT_EQ(s.lives, c.lives[i]);
            EXPECT_EQ(s.livesCap, c.livesCap[i]);
            EXPECT_EQ(s.roundsWon, c.wins[i]);
            EXPECT_EQ(s.exAttackLevel, c.exLevel[i]);
            EXPECT_EQ(s.bossAttackLevel, c.bossLevel[i]);
            EXPECT_EQ(s.barrierA, c.barrierA[i]);
            EXPECT_EQ(s.barrierB, c.barrierB[i]);
            EXPECT_EQ(s.bombs, 3);
            EXPECT_EQ(s.bombsCap, 7);
            EXPECT_EQ(s.misses, 0);
            EXPECT_EQ(s.side, i);
            EXPECT_EQ(s.rateC, 100);
        }
        // In mode 2 the stage row's CPU level is not used: "rematch" has stage 0 and difficulty 3,
        // whose row says 70, yet level 0 is expected. The story cases do take it from the row, as
        // with 20 for stage 3 at difficulty 1.
        EXPECT_EQ(gs().sides[1].level, c.cpuLevel);
        EXPECT_EQ(gs().sides[1].levelCap, c.cpuLevelCap);
    }
}

TEST_F(GameSetup, TheVersusBackgroundSideStaysForAMatch)
{
    gs().gameMode = 2;
    gs().sides[0].character = 5;  // world 12
    gs().sides[1].character = 11; // world 6
    // The side is bit 0 of a 32-bit draw of the game's own generator.
    for (uint16_t seed : {uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(77)}) {
        // Two generators with one seed: copy repeats the draw made inside chooseVsBackground, so
        // the expected side can be worked out without disturbing the call count of rand.
        RandInf rand{seed, 0}, copy{seed, 0};
        g_gameData.gameFlags = 0;
        const int side = chooseVsBackground(g_gameData, rand);
        EXPECT_EQ(side, static_cast<int>(rand32(copy) & 1));
        EXPECT_EQ(rand.calls, 2u);
        EXPECT_EQ(gs().world, side ? 6 : 12);
        EXPECT_EQ(gs().reserved2496, -1);
        // The next game of the match keeps it and draws nothing.
        g_gameData.gameFlags = kGameFlagVsContinues;
        // With world cleared, the right value afterwards must come from the second call. The side
        // itself has to be remembered elsewhere in the record, since the call count stays at 2.
        gs().world = 0;
        EXPECT_EQ(chooseVsBackground(g_gameData, rand), side);
        EXPECT_EQ(rand.calls, 2u);
        EXPECT_EQ(gs().world, side ? 6 : 12);
    }
}

// Feeds both modes values far outside their ranges. Two bounds act on the difficulty in turn:
// 150000 is stored as 99999, and the row lookup then reads that as 4.
TEST_F(GameSetup, DamagedStatusFieldsStayInsideTheTables)
{
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        g_gameData = GameDataInf{};
        gs().gameMode = mode;
        gs().vsRules = gs().sideRules[0] = gs().sideRules[1] = 0xFFFFFFFF;
        gs().sides[0].character = gs().sides[1].character = 25;
        gs().world = 40;
        gs().stage = 999;
        gs().difficulty = 150000;
        gs().sides[0].levelCap = gs().sides[1].levelCap = 1000;
        RandInf rand{9, 0};
        const GameSetupInf s = setUp(rand);
        EXPECT_EQ(gs().difficulty, 99999);
        // Compares pointers, not contents, so it proves which row of the table was chosen. Mode 2
        // uses stage 0 whatever the record says; the story bounds stage 999 to 8.
        EXPECT_EQ(s.row, gametables::stageRow(mode == 2 ? 0 : 8, 4));
        EXPECT_EQ(gs().timeLimit, 36000); // index 15 reads as the default
        EXPECT_EQ(gs().roundsToWin, 4);
        for (SideStatusInf& side : gs().sides) {
            // All bits set give 7 in the lives field, which would mean 8 lives; the cap holds it
            // at 7.
            EXPECT_EQ(side.livesCap, 7);
            EXPECT_EQ(side.lives, 7);
            EXPECT_EQ(side.barrierA, 60000); // index 7 reads as the default
            EXPECT_EQ(side.barrierB, 6000);
            // A fresh mode 2 game takes its attack level from the difficulty, so a stored 99999
            // must be bounded here too.
            EXPECT_LE(side.exAttackLevel, 7);
        }
        if (mode == 2) {
            // Character 19 has no record: the last one's world.
            EXPECT_EQ(gs().world, gametables::kCharacterWorlds[18]);
        } else {
            EXPECT_EQ(gametables::boundWorld(gs().world), 16);
        }
        EXPECT_LE(gs().rank, gs().rankMax);
        EXPECT_GE(gs().rankInterval, 1);
    }
}

// --- Judging a round -------------------------------------------------------------

class Judge : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_gameData);
        globals.keep(g_sideTaskTable);
        // The four generators are kept along with the tables, so draws or reseeding during a test
        // do not leak into later ones.
        for (RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
            globals.keep(*r);
        // Made before a test builds its GameInf and deleted only in TearDown, so the chains
        // outlive each GameInf, which is local to the loop in the test.
        g_funcCtrl = new FuncCtrlInf;
        g_gameData = GameDataInf{};
    }
    void TearDown() override
    {
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }
};

// A side with no lives left loses outright. Otherwise the tie-breaks run in order: misses, attacks
// sent, then gauge. In "fewer misses" side 0 wins with 1 miss against 2 although side 1 leads 9 to
// 0 in both attacks and gauge; in "more attacks" 5 beats 3 despite a gauge of 0 against 9. A draw
// gives neither side a win, and wins stop at 9.
TEST_F(Judge, KnockoutsJudgementsAndDraws)
{
    struct Case {
        const char* name;
        int lives[2], misses[2], attacks[2], gauge[2], wins[2];
        uint32_t result; // the round bits besides round over
        int winsAfter[2];
    } cases[] = {
        {"both out", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, 0x300000, {1, 1}},
        {"both out, -1 and 0", {-1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0x300000, {0, 0}},
        {"side 1 flawless", {0, 2}, {3, 0}, {0, 0}, {0, 0}, {0, 1}, 0x500000, {0, 2}},
        {"side 0 by knockout", {2, 0}, {3, 1}, {0, 0}, {0, 0}, {0, 0}, 0x000000, {1, 0}},
        {"fewer misses", {2, 1}, {1, 2}, {0, 9}, {0, 9}, {0, 0}, 0x200000, {1, 0}},
        {"more attacks", {2, 2}, {1, 1}, {3, 5}, {9, 0}, {0, 0}, 0x600000, {0, 1}},
        {"larger gauge", {3, 3}, {0, 0}, {4, 4}, {100, 50}, {8, 0}, 0x200000, {9, 0}},
        {"all equal", {3, 3}, {0, 0}, {4, 4}, {100, 100}, {0, 0}, 0x300000, {0, 0}},
        {"nine wins at most", {1, 0}, {0, 0}, {0, 0}, {0, 0}, {9, 0}, 0x100000, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameInf g(kGamePlay);
        g.playFlags = kPlaySide1Won | kPlayFlawless; // stale bits of no meaning
        for (int s = 0; s < 2; ++s) {
            SideStatusInf& st = *getSideStatus(s);
            st.lives = c.lives[s];
            st.misses = c.misses[s];
            // The table gives a total that is split over two counters, so the judging has to add
            // them: 5 becomes 2 and 3.
            st.exAttackCount = c.attacks[s] / 2;
            st.bossAttackCount = c.attacks[s] - c.attacks[s] / 2;
            st.gaugeMax = c.gauge[s];
            st.roundsWon = c.wins[s];
        }
        // A non-zero start makes the later check for 0 show that judgeRound restarts the timer.
        timerSet(g.roundTimer, 77);
        g.judgeRound();
        const uint32_t bits = kPlayRoundOver | kPlayFlawless | kPlayByJudgement | kPlaySide1Won;
        // A draw is the flawless and the by-judgement bit set together. A judged win must
        // therefore leave the flawless bit clear even with no misses, as "larger gauge" expects
        // with 0x200000 alone.
        const bool draw = (c.result & 0x300000) == 0x300000;
        // In a draw the winner bit carries no meaning, so it is left out of the comparison; it was
        // set beforehand and may still be.
        const uint32_t mask = draw ? bits & ~uint32_t{kPlaySide1Won} : bits;
        EXPECT_EQ(g.playFlags & mask, kPlayRoundOver | c.result);
        EXPECT_EQ(g.roundTimer.current, 0);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(getSideStatus(s)->roundsWon, c.winsAfter[s]) << s;
        }
        // Decided once: a second call changes nothing.
        getSideStatus(0)->lives = 0;
        getSideStatus(1)->lives = 5;
        g.judgeRound();
        EXPECT_EQ(getSideStatus(0)->roundsWon, c.winsAfter[0]);
    }
}

// --- The score roll-up -------------------------------------------------------

TEST(ScoreRollUp, StepsTowardsTheTarget)
{
    // The caller owns both values and passes them back in on each call; a step of 0 means that no
    // roll is under way.
    uint64_t shown = 0, step = 0;
    rollShownScore(32000000, shown, step);
    EXPECT_EQ(step, 578910u);
    EXPECT_EQ(shown, 578910u);
    // The step holds while the distance is large; only the last one is the
    // remaining distance.
    int frames = 1;
    while (shown < 32000000 && frames < 1000) {
        const uint64_t before = shown;
        rollShownScore(32000000, shown, step);
        // Skipped on the call that arrives, as the step is 0 again by then. At 578910 a call, 55
        // calls reach 31840050 and the 56th adds the remaining 159950, well under the limit of
        // 100.
        if (shown < 32000000) {
            EXPECT_EQ(step, 578910u);
        }
        EXPECT_GT(shown, before);
        ++frames;
    }
    EXPECT_EQ(shown, 32000000u);
    EXPECT_EQ(step, 0u);
    EXPECT_LT(frames, 100);

    shown = 100;
    step = 0;
    // A short distance still moves by at least 1 a call, so 31 points take exactly 31 calls and
    // the roll cannot stall.
    for (int i = 1; i <= 31; ++i) {
        rollShownScore(131, shown, step);
        EXPECT_EQ(shown, 100u + i);
    }
    EXPECT_EQ(step, 0u);

    // A target that keeps moving away never shrinks the step.
    shown = 0;
    step = 0;
    uint64_t target = 64000;
    rollShownScore(target, shown, step);
    const uint64_t first = step;
    // The first call has already used up part of the distance, so a step worked out anew for 64001
    // could come out smaller. The larger one must be kept.
    target = 64001;
    rollShownScore(target, shown, step);
    EXPECT_GE(step, first);

    // Shown above the target (both unsigned) snaps to it.
    shown = 500;
    step = 7;
    // In unsigned arithmetic 20 - 500 wraps to a huge distance instead of going negative, so this
    // case has to be caught before any subtraction.
    rollShownScore(20, shown, step);
    EXPECT_EQ(shown, 20u);
    EXPECT_EQ(step, 0u);
}

// --- Bonus pop-ups --------------------------------------------------------------

class PopUps : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_sideTaskTable);
        g_funcCtrl = new FuncCtrlInf;
    }
    void TearDown() override
    {
        // The task goes before the chains, so it never outlives them.
        deleteSmallScore(0);
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }
    // Digits in stored order, lowest place first: 120340 is held as 0, 4, 3, 0, 2, 1.
    static std::vector<int> digits(const SmallScoreNumberInf& n)
    {
        return std::vector<int>(n.digits, n.digits + n.digitCount);
    }
};

TEST_F(PopUps, NumbersGoRoundTheRing)
{
    SmallScoreInf* t = SmallScoreInf::create(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(sideTaskRow(0)->smallScore, t);
    const Vec3Inf at{10, 300, 0};
    t->addNumber(&at, 0);
    EXPECT_EQ(digits(t->numbers[0]), std::vector<int>{0});
    t->addNumber(&at, -5);
    // A negative amount is stored as the minus glyph alone, without its value, whereas 0 still
    // gets one digit.
    EXPECT_EQ(digits(t->numbers[1]), std::vector<int>{SmallScoreInf::kMinusGlyph});
    t->addNumber(&at, 120340);
    EXPECT_EQ(digits(t->numbers[2]), (std::vector<int>{0, 4, 3, 0, 2, 1}));
    EXPECT_EQ(t->numbers[2].speed, 1.0f);
    EXPECT_EQ(t->numbers[2].colour, 0xFFFFFFFFu);
    for (int i = 3; i < 10; ++i)
        t->addNumber(&at, i);
    // The eleventh overwrites the first.
    t->addNumber(&at, 77);
    EXPECT_EQ(digits(t->numbers[0]), (std::vector<int>{7, 7}));
    EXPECT_EQ(t->next, 1);
    // The array has a slot beyond the ring: ten numbers fill slots 0 to 9, the next wraps to 0,
    // and slot 10 stays unused by addNumber here.
    EXPECT_FALSE(t->numbers[10].active);

    // Rising and slowing, inactive after 60 frames.
    timerSet(t->numbers[1].timer, 0);
    const float y0 = t->numbers[1].pos.y;
    SmallScoreInf::update(t);
    // The number moves by its old speed first and is slowed afterwards: a full 1.0 on this update,
    // with 0.95 left for the next.
    EXPECT_FLOAT_EQ(t->numbers[1].pos.y, y0 - 1.0f);
    EXPECT_FLOAT_EQ(t->numbers[1].speed, 0.95f);
    // With the update above this makes 60, and the number is still active; the 61st finds the time
    // used up and ends it.
    for (int f = 1; f < 60; ++f)
        SmallScoreInf::update(t);
    EXPECT_TRUE(t->numbers[1].active);
    SmallScoreInf::update(t);
    EXPECT_FALSE(t->numbers[1].active);
}

TEST_F(PopUps, DigitsFadeFromTheLeftAndNearThePlayer)
{
    using S = SmallScoreInf;
    // A four-digit number: its first digit starts fading at 44 and is gone
    // from 52; its last is gone from 58.
    EXPECT_EQ(S::glyphSprite(7, 0, 4, 43), 289 + 7);
    // Each fade stage lasts four frames: 44 to 47 use the sprites from 300, 48 to 51 those from
    // 310, then -1 means nothing to draw. The last of four digits runs the same course six frames
    // later, which fits two frames per place.
    EXPECT_EQ(S::glyphSprite(7, 0, 4, 44), 300 + 7);
    EXPECT_EQ(S::glyphSprite(7, 0, 4, 48), 310 + 7);
    EXPECT_EQ(S::glyphSprite(7, 0, 4, 51), 310 + 7);
    EXPECT_EQ(S::glyphSprite(7, 0, 4, 52), -1);
    EXPECT_EQ(S::glyphSprite(7, 3, 4, 49), 289 + 7);
    EXPECT_EQ(S::glyphSprite(7, 3, 4, 57), 310 + 7);
    EXPECT_EQ(S::glyphSprite(7, 3, 4, 58), -1);
    // The minus glyph never fades.
    EXPECT_EQ(S::glyphSprite(S::kMinusGlyph, 0, 1, 59), 299);
    // Half transparent within 64 pixels, opaque beyond 128; a byte at 128.
    EXPECT_EQ(S::alphaAt(0), 128);
    EXPECT_EQ(S::alphaAt(4096), 128);
    EXPECT_EQ(S::alphaAt(4097), 128);
    // The argument is a squared distance, 4096 being 64 squared and 16384 being 128 squared. Alpha
    // rises evenly in between: 10240 is halfway, so 128 + 64 = 192. At 16384 the sum would be 256,
    // which is held at 255 to fit a byte.
    EXPECT_EQ(S::alphaAt(10240), 192);
    EXPECT_EQ(S::alphaAt(16383), 255);
    EXPECT_EQ(S::alphaAt(16384), 255);
    EXPECT_EQ(S::alphaAt(16385), 255);
    // The digit step closes in over the first frames.
    const float steps[] = {8, 4, 8.0f / 3, 2, 1.6f, 8.0f / 6, 8.0f / 7, 8};
    // The step is 8 / t for the first seven frames, so 8, 4, 2.67 and so on down to 1.14, and from
    // frame 8 it is back at the full 8.
    for (int t = 1; t <= 8; ++t)
        EXPECT_FLOAT_EQ(S::digitStep(t, static_cast<float>(t)), steps[t - 1]) << t;
}

} // namespace
