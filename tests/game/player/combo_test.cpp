// The combo counter: hits and their window, the level a long combo earns,
// the display, and the points turned into bullet attacks and ghosts.
#include "game_support.h"

#include "core/random.h"
#include "game/base/ascii.h"
#include "game/player/extraattack.h"
#include "game/player/cpu.h"
#include "player/ghost_support.h"
#include "game/player/ghost.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Feeds hits and points into each side's counter and reads the results from the objects it fills:
// the ghost controller's attacks and ghosts, the text queue, the side's level and the extra attack
// bank. The tests set banks and timers directly, then call update, which closes combo windows and
// turns points into attacks; draw decides which count is shown. Rank, difficulty, mode and the
// game's random generator are shared globals, so SetUp fixes the first three and tests of the
// draws compare against a copied generator.
class ComboTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        globals.keep(g_randGame);
        globals.keep(g_gameSpeed);
        globals.set(g_ghostCtrl, &ghosts);
        globals.set(g_asciiInf, &text);
        GameStatusInf& gs = *getGameStatus();
        gs.rank = 0;
        gs.rankMax = 200;
        gs.difficulty = 1;
        // Mode 2 does not charge the story opponent, so points have no effect there unless a test
        // picks mode 0.
        gs.gameMode = 2;
        for (int s = 0; s < 2; ++s) {
            players[s]->combo = ComboCounterInf{};
            players[s]->combo.init(s);
            getSideStatus(s)->level = 0;
            getSideStatus(s)->levelCap = 100;
        }
    }
    void TearDown() override
    {
        // The controller is a member of the fixture, so what it still holds is destroyed before
        // the base teardown takes the game state away.
        ghosts.destroyAll();
        // The story test puts a local CPUInf in the row; it is gone by now and must not be reached
        // again.
        for (int s = 0; s < 2; ++s)
            sideTaskRow(s)->cpu = nullptr;
        GameTest::TearDown();
    }

    ComboCounterInf& combo(int side = 0) { return players[side]->combo; }
    void update(int n = 1, int side = 0)
    {
        for (int i = 0; i < n; ++i)
            combo(side).update();
    }

    GhostCtrlInf ghosts;
    AsciiInf text;
};

TEST_F(ComboTest, ConversionAmountsFollowTheRank)
{
    struct Case {
        int rank;
        int spiritCost;
        int burstCost;
        int ghostBound; // bursts send ghosts while the side has fewer spirits than this
    } const cases[] = {
        // The bound is rank x 0.035 + 5: 5.0, 5.175, 5.35, 8.5 and 12.0.
        {0, 150, 120, 5},   {5, 148, 120, 6},  {10, 145, 119, 6},
        {100, 100, 101, 9}, {200, 50, 81, 12},
    };
    // Costs fall as the rank rises: the spirit cost is 150 less half the rank, cut to a whole
    // number, so rank 5 gives 150 - 2 = 148. The ghost bound is the limit rounded up, because
    // spirits are compared with the fraction: at rank 5, 5 spirits are below 5.175 and send a
    // ghost, 6 are not. At rank 0 the limit is exactly 5.0, so 5 spirits already send none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        getGameStatus()->rank = c.rank;
        // One point short must change nothing, and the exact cost must spend the whole bank.
        for (int points : {c.spiritCost - 1, c.spiritCost}) {
            ghosts.destroyAll();
            combo() = ComboCounterInf{};
            combo().init(0);
            combo().spiritPoints = points;
            update();
            EXPECT_EQ(attacksOf(ghosts).size(), points == c.spiritCost ? 1u : 0u) << points;
            EXPECT_EQ(combo().spiritPoints, points == c.spiritCost ? 0 : points);
        }
        for (int spirits : {c.ghostBound - 1, c.ghostBound}) {
            for (int points : {c.burstCost - 1, c.burstCost}) {
                ghosts.destroyAll();
                ghosts.spiritCount[0] = spirits;
                // A fresh counter for each pass: a spent burst leaves a cooldown of 10, which
                // would hold back the next one.
                combo() = ComboCounterInf{};
                combo().init(0);
                combo().burstPoints = points;
                const RandInf before = g_randGame;
                update();
                // Paying and sending are separate. With the side at its bound the points still go
                // to 0 and the cooldown still starts, though no ghost comes and the random
                // generator is not touched.
                const bool spent = points == c.burstCost;
                EXPECT_EQ(combo().burstPoints, spent ? 0 : points);
                EXPECT_EQ(combo().cooldownTimer.current, spent ? 10 : 0);
                const bool sent = spent && spirits < c.ghostBound;
                EXPECT_EQ(ghostsOf(ghosts).size(), sent ? 1u : 0u) << spirits << " " << points;
                if (!sent) {
                    EXPECT_TRUE(sameRand(before, g_randGame))
                        << "nothing drawn when no ghost is sent";
                }
            }
        }
    }
}

TEST_F(ComboTest, AFullSpiritBankSendsNineAttacksThenWaitsFourFrames)
{
    // At rank 0 an attack costs 150, so one update sends 1400 / 150 = 9 and leaves 1400 - 1350 =
    // 50.
    combo().spiritPoints = 1400;
    combo().pointPos = Vec3Inf{10.0f, 200.0f, 0.0f};
    update();
    EXPECT_EQ(attacksOf(ghosts).size(), 9u);
    EXPECT_EQ(combo().spiritPoints, 50);
    combo().spiritPoints = 150;
    // The bank holds enough for one more attack, so the cooldown is what stops it: four updates
    // send nothing and the fifth sends the tenth.
    update(4);
    EXPECT_EQ(attacksOf(ghosts).size(), 9u) << "the cooldown holds the next one";
    update();
    EXPECT_EQ(attacksOf(ghosts).size(), 10u);
    for (const BulletAttackInf* s : attacksOf(ghosts)) {
        EXPECT_EQ(s->side, 0);
        const Vec3Inf from = attackStart(*s);
        // Attacks start up to 24 away from the point where the combo scored; the extra hundredth
        // is for float rounding.
        EXPECT_LE(std::hypot(from.x - 10.0f, from.y - 200.0f), 24.01f);
        EXPECT_LE(std::fabs(s->target.x), 148.0f);
        EXPECT_GE(s->target.y, 0.0f);
        EXPECT_LE(s->target.y, 16.0f);
        EXPECT_EQ(s->type, 1) << "no big ones in the first minute";
        EXPECT_FLOAT_EQ(s->speed, 1.0f);
    }
}

// The draws of one spirit attack in their order, on a copy of the generator.
TEST_F(ComboTest, SpiritAttacksDrawTheirNumbersInOrder)
{
    struct Case {
        int playFrames;
        int bigModulo; // 0: no draw
        int bigFrom;
    } const cases[] = {{0, 0, 0}, {3600, 5, 4}, {7200, 5, 3}, {10800, 6, 3}, {20000, 6, 3}};
    // The chance of a big attack grows with play time: a remainder of 4 out of 0..4 is one in five
    // from frame 3600, 3 or 4 is two in five from 7200, and 3 to 5 out of 0..5 is one half from
    // 10800.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playFrames);
        for (int seed = 1; seed < 12; ++seed) {
            // Spreads the seeds over the 16-bit state. From seed 9 the product wraps: 71,271
            // becomes 5,735.
            g_randGame.state = static_cast<uint16_t>(seed * 7919);
            timerSet(ghosts.playTimer, c.playFrames);
            ghosts.destroyAll();
            combo().spiritPoints = 150;
            // The attack of the previous seed left a cooldown, which would stop this update from
            // sending.
            timerSet(combo().cooldownTimer, 0);
            combo().pointPos = Vec3Inf{-30.0f, 100.0f, 0.0f};
            // Copied just before the update, so that repeating the draws below in the same order
            // must give the same values. A swapped or added draw would shift those after it.
            RandInf copy = g_randGame;
            update();
            ASSERT_EQ(attacksOf(ghosts).size(), 1u);
            const float d = randUnit(copy) * 24.0f;
            const float a = randAngleFromUnit(copy);
            const float tx = randSignedUnit(copy) * 148.0f;
            const float ty = randUnit(copy) * 16.0f;
            // With a modulo of 0 the test stops before rand32, so the copy makes no draw either;
            // an unused draw here would already put the colour out of step.
            const bool big =
                c.bigModulo != 0 && static_cast<int>(rand32(copy) % c.bigModulo) >= c.bigFrom;
            const int colour = rand16(copy) & 0xF;
            // Then the attack's own: its flight time and the two tangents.
            const int flight = rand16(copy) % 100 + 60;
            const float startSway = randSignedUnit(copy);
            const float endSway = randSignedUnit(copy);
            const BulletAttackInf& s = *attacksOf(ghosts)[0];
            const Vec3Inf from = attackStart(s);
            EXPECT_NEAR(from.x, -30.0f + std::cos(a) * d, 1e-4f);
            EXPECT_NEAR(from.y, 100.0f + std::sin(a) * d, 1e-4f);
            EXPECT_FLOAT_EQ(s.target.x, tx);
            EXPECT_FLOAT_EQ(s.target.y, ty);
            EXPECT_EQ(s.type, big ? 4 : 1);
            EXPECT_EQ(s.colour, colour);
            EXPECT_EQ(s.flightTime, flight);
            EXPECT_FLOAT_EQ(s.path.startTangent.x, startSway * 100.0f);
            EXPECT_FLOAT_EQ(s.path.endTangent.x, endSway * 100.0f);
            // Equal end states show that the update drew nothing beyond the numbers listed here.
            EXPECT_TRUE(sameRand(copy, g_randGame));
        }
    }
}

TEST_F(ComboTest, LongCombosRaiseTheLevelWhenTheirWindowCloses)
{
    struct Case {
        int hits;
        int levelAfter;
    } const cases[] = {{19, 0}, {20, 1}, {45, 1}};
    // One closed window raises the level by at most one: 20 hits are enough and 45 give no more.
    // Hits add up in the window only to 60, so with 30 a hit the second one already fills it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        getSideStatus(0)->level = 0;
        combo().init(0);
        for (int i = 0; i < c.hits; ++i)
            combo().addHit(30);
        EXPECT_EQ(combo().windowTimer.current, 60) << "the window stops at 60";
        // The count survives 59 updates and ends on the sixtieth, which is also when the level is
        // decided.
        update(59);
        EXPECT_EQ(combo().comboCount, c.hits);
        update();
        EXPECT_EQ(combo().comboCount, 0);
        EXPECT_EQ(combo().lastHitCount, c.hits) << "kept after the end";
        EXPECT_EQ(getSideStatus(0)->level, c.levelAfter);
    }
    // The level stops at its cap.
    getSideStatus(0)->level = 3;
    getSideStatus(0)->levelCap = 3;
    for (int i = 0; i < 20; ++i)
        combo().addHit(5);
    update(5);
    EXPECT_EQ(getSideStatus(0)->level, 3);
}

TEST_F(ComboTest, BlastHitsPileUpUntilAWindowOpens)
{
    // A hit of 0 counts but opens no window, so there is nothing to run out: 100 updates leave the
    // 5 hits in place, and draw shows nothing.
    for (int i = 0; i < 5; ++i)
        combo().addHit(0);
    combo().draw();
    update(100);
    EXPECT_EQ(combo().comboCount, 5) << "no window: nothing ends";
    EXPECT_EQ(combo().shownCount, 0);
    EXPECT_EQ(text.count, 0);
    // The first of these opens a window of a single frame, the other 14 just count. With the 5
    // from before that makes 20, and the next update closes the window and raises the level.
    for (int i = 0; i < 15; ++i)
        combo().addHit(i == 0 ? 1 : 0);
    combo().draw();
    EXPECT_EQ(combo().shownCount, 20);
    update();
    EXPECT_EQ(getSideStatus(0)->level, 1) << "the earlier blast hits count towards 20";
}

TEST_F(ComboTest, TheDisplayShowsTheCountAndBlinksOut)
{
    // The last queued entry with a text (an outlined font queues its outline
    // first).
    auto shown = [&](const char* what) -> const AsciiEntryInf* {
        const AsciiEntryInf* found = nullptr;
        for (int i = 0; i < text.count; ++i)
            if (std::string(text.entries[i].text) == what)
                found = &text.entries[i];
        return found;
    };
    for (int i = 0; i < 15; ++i)
        combo().addHit(10);
    combo().draw();
    const AsciiEntryInf* number = shown("15");
    const AsciiEntryInf* word = shown("hits");
    ASSERT_TRUE(number && word);
    EXPECT_EQ(number->color, 0xFFFFFF00u);
    EXPECT_FLOAT_EQ(number->x, 48.0f);
    EXPECT_FLOAT_EQ(number->y, 32.0f);
    EXPECT_EQ(number->hAlign, 2);
    EXPECT_EQ(word->hAlign, 1);
    EXPECT_FLOAT_EQ(word->scaleX, 0.6f);
    EXPECT_FLOAT_EQ(word->x, 48.0f);
    EXPECT_EQ(text.kind, 0) << "the style is put back";
    EXPECT_EQ(text.hAlign, 1);
    // Side 1 stands at 360.
    players[1]->combo.addHit(10);
    players[1]->combo.addHit(10);
    // Emptying the queue leaves just the next draw's entries to search, so an older number cannot
    // be found by mistake.
    text.count = 0;
    players[1]->combo.draw();
    ASSERT_TRUE(shown("2"));
    EXPECT_FLOAT_EQ(shown("2")->x, 360.0f);
    // The window closes after 60 frames; the count blinks until 120 frames
    // after its last rise.
    update(60);
    // Three looks two updates apart. If the timer moves by one an update, both colours of its
    // six-frame cycle are met wherever it starts: 0, 2, 4 gives yellow twice and grey once, 1, 3,
    // 5 the reverse.
    for (int f = 0; f < 3; ++f) {
        text.count = 0;
        combo().draw();
        ASSERT_TRUE(shown("15"));
        EXPECT_EQ(shown("15")->color,
                  combo().blinkTimer.current % 6 < 3 ? 0xFFFFFF00u : 0xFF808080u);
        update(2);
    }
    // A new, shorter combo is not shown while the old count stays up.
    for (int i = 0; i < 3; ++i)
        combo().addHit(10);
    text.count = 0;
    combo().draw();
    EXPECT_TRUE(shown("15"));
    // By now 60 + 6 + 60 = 126 updates have passed since the count last rose, past the 120 it
    // stays up, and the short combo's window of 30 has closed too. So neither count is left to
    // show.
    update(60);
    text.count = 0;
    combo().draw();
    EXPECT_EQ(combo().shownCount, 0);
    EXPECT_EQ(text.count, 0);
}

TEST_F(ComboTest, PointsScaleWithDifficultyAndFeedTheStoryOpponentFromSideZeroOnly)
{
    struct Case {
        int difficulty;
        int spirit10; // spirit points for 10
    } const factors[] = {{0, 5}, {1, 10}, {2, 12}, {3, 15}, {4, 15}};
    // Ten points become 5, 10, 12 and 15 for difficulties 0 to 3, and difficulty 4 gives the same
    // as 3. The null position is allowed: the points count without a place.
    for (const Case& c : factors) {
        getGameStatus()->difficulty = c.difficulty;
        combo().spiritPoints = 0;
        combo().addSpiritPoints(10, nullptr);
        EXPECT_EQ(combo().spiritPoints, c.spirit10) << c.difficulty;
    }
    // Caps.
    combo().addSpiritPoints(5000, nullptr);
    combo().addBurstPoints(5000, nullptr);
    EXPECT_EQ(combo().spiritPoints, 1400);
    EXPECT_EQ(combo().burstPoints, 700);

    // The bank: trunc(factor x n) + 2 x (rank x n / 100).
    getGameStatus()->difficulty = 1;
    getGameStatus()->rank = 55;
    std::unique_ptr<ExtraAttackInf> ex[2] = {
        std::unique_ptr<ExtraAttackInf>(ExtraAttackInf::create(0)),
        std::unique_ptr<ExtraAttackInf>(ExtraAttackInf::create(1))};
    const Vec3Inf at{12.0f, 34.0f, 0.0f};
    combo().addExtraPoints(10, &at);
    // With 10 points at rank 55 the division comes before the doubling: 55 x 10 / 100 is 5 in
    // whole numbers, doubled 10, plus the 10 points gives 20. Doubling first would give 11 and a
    // bank of 21.
    EXPECT_EQ(ex[0]->pointBank, 20);
    EXPECT_FLOAT_EQ(ex[0]->pointOrigin.y, 34.0f);
    EXPECT_FLOAT_EQ(combo().pointPos.y, 0.0f) << "extra points leave the combo's point alone";

    CPUInf cpu;
    // The opponent sits on side 1 and is charged by side 0's points.
    cpu.side = 1;
    cpu.story = new CPUStoryInf;
    sideTaskRow(1)->cpu = &cpu;
    struct Story {
        int mode;
        int side;
        int charge;
    } const stories[] = {{0, 0, 16}, {0, 1, 0}, {2, 0, 0}, {1, 0, 0}};
    // Just mode 0 with side 0 charges the opponent. The 16 is what three calls of one point add
    // together at difficulty 1 and rank 55; the charge goes back to 0 before each case so that
    // they do not add up.
    for (const Story& c : stories) {
        getGameStatus()->gameMode = c.mode;
        cpu.story->attackCharge = 0;
        combo(c.side).addSpiritPoints(1, nullptr);
        combo(c.side).addBurstPoints(1, nullptr);
        combo(c.side).addExtraPoints(1, nullptr);
        EXPECT_EQ(cpu.story->attackCharge, c.charge) << c.mode << " side " << c.side;
    }
}

} // namespace
