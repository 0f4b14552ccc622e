// The ghost controller: death blasts and their rewards, bullets sent back
// across the screen, ghosts and the enemies they become, the ghost limit,
// the rank and the order of the play generator's draws.
#include "enemy/enemy_life_support.h"
#include "player/ghost_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "demo/demo_ghost.h"
#include "game/field/bullet.h"
#include "game/player/extraattack.h"
#include "game/base/status.h"

#include <cmath>
#include <string>

namespace {

// Each ghost sub shows which one ran by the life it sets.
const char* const kGhostSubs = R"(
.sub GhostPure
0: setlife 1001
9999999: end
.sub GhostWolf
0: setlife 1002
9999999: end
.sub GhostOtterR
0: setlife 1003
9999999: end
.sub GhostOtterL
0: setlife 1004
9999999: end
.sub GhostEagle
0: setlife 1005
9999999: end
.sub Spirit
0: spirit 1
3: die
9999999: end
)";

// The fixture joins a ghost controller to two bullet pools, two extra attack records and the
// players' combo counters, so that a kill can be followed from addGhost() to its rewards, its
// blast, and the bullet or ghost that lands on the other side. Tests call the controller directly,
// step it with calc() or land(), and read its lists. Where chance decides, a test copies the play
// generator beforehand, repeats the expected draws on the copy, and compares both generators at
// the end. A draw added, dropped or moved in the controller therefore fails here even if the
// values still look plausible.
class Ghost : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        globals.keep(g_randGame);
        globals.keep(g_gameSpeed);
        globals.keep(g_displayScale);
        g_displayScale = 1.0f;
        putDataFiles({{"ghost.anm", demoGhostAnm()}});
        ghosts.ghostFile = loadAnimNow(GhostCtrlInf::kGhostFileSlot, "ghost.anm");
        ASSERT_TRUE(ghosts.ghostFile);
        load(kGhostSubs);
        GameStatusInf& gs = *getGameStatus();
        gs.difficulty = 1;
        gs.gameMode = 2;
        gs.rank = 0;
        gs.rankMax = 200;
        // The longest interval the controller accepts, so the rank stays at 0 for the few frames
        // most tests run.
        gs.rankInterval = 59940;
        for (int s = 0; s < 2; ++s) {
            pools[s] = BulletInf::create(s);
            ASSERT_TRUE(pools[s]);
            extras[s].side = s;
            extras[s].row = sideTaskRow(s);
            // The controller finds a side's extra attack record through its row. These records are
            // members of the fixture, not made by create(), so the row has to be filled by hand.
            sideTaskRow(s)->extraAttack = &extras[s];
            players[s]->combo.init(s);
            players[s]->pos = Vec3Inf{0.0f, 400.0f, 0.0f};
        }
    }
    void TearDown() override
    {
        // Blasts keep a pointer to their side's row, so the controller is emptied while rows and
        // pools are still there.
        ghosts.destroyAll();
        for (int s = 0; s < 2; ++s) {
            delete pools[s];
            // The row would otherwise keep pointing at the deleted pool when the base fixture is
            // torn down. The extra attack records are not deleted, but their pointers must go as
            // well, since they end with the fixture.
            sideTaskRow(s)->bullet = nullptr;
            sideTaskRow(s)->extraAttack = nullptr;
        }
        EnemyLifeTest::TearDown();
    }

    void calc(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            GhostCtrlInf::calc(&ghosts);
    }
    // Runs the controller until the bullet attacks and ghosts have all landed.
    void land()
    {
        // A ghost flies 179 frames at most and lands on the step after, so 200 steps suffice. The
        // bound keeps a flight that fails to end from hanging the test.
        for (int i = 0; i < 200 && (ghosts.bulletAttacks.head.next || ghosts.ghosts.head.next); ++i)
            calc();
    }
    // A bullet of a side's pool at a point, flying.
    BulletDataInf* bulletAt(int side, Vec3Inf at, int type = 1, int colour = 3)
    {
        BulletShooter e;
        e.clear();
        e.type = static_cast<int16_t>(type);
        e.colour = static_cast<int16_t>(colour);
        e.x = at.x;
        e.y = at.y;
        // A quarter turn points straight down the field.
        e.angle1 = kHalfPi;
        e.speed1 = 1.5f;
        e.aimMode = 1;
        e.flags = 0;
        pools[side]->shoot(&e);
        // The newest bullet is taken from the head of the active list. An empty list gives null,
        // which callers that need the bullet check.
        ListLinkInf* newest = pools[side]->activeList.head.next;
        return newest ? static_cast<BulletDataInf*>(newest->node) : nullptr;
    }
    ComboCounterInf& combo(int side = 0) { return players[side]->combo; }
    // The newest enemy of a side.
    EnemyInf* newest(int side) { return enemiesOf(side).empty() ? nullptr : enemiesOf(side)[0]; }

    BulletInf* pools[2] = {};
    ExtraAttackInf extras[2];
};

TEST_F(Ghost, KillRewardsFollowTheModeStageAndPlayTime)
{
    struct Case {
        int mode, stage, frames;
        // Here a is added to the 40 spirit points of an enemy kill and b to the 10 extra points of
        // a level 0 spirit. At 7200 frames of mode 2 that makes 40 + 110 = 150 and 10 + 40 = 50.
        // The rows at 3599 and 3600 pin the step to its exact frame, and the last row shows that
        // stage 0 of mode 0 adds nothing even late.
        int a, b;
    } const cases[] = {
        {2, 3, 0, 0, 0},         {2, 3, 3599, 0, 0},  {2, 3, 3600, 30, 20}, {2, 3, 7200, 110, 40},
        {2, 3, 10800, 200, 100}, {0, 3, 0, 15, 3},    {0, 3, 3600, 30, 6},  {0, 3, 7200, 60, 9},
        {1, 3, 10800, 150, 15},  {0, 0, 10800, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.stage << " " << c.frames);
        getGameStatus()->gameMode = c.mode;
        getGameStatus()->stage = c.stage;
        timerSet(ghosts.playTimer, c.frames);
        const Vec3Inf at{10.0f, 100.0f, 0.0f};
        // An ordinary enemy with no combo: 40 + a spirit points.
        combo().spiritPoints = 0;
        combo().comboCount = 0;
        // After the point come the blast's duration in frames, its power, its kind, the level and
        // the full radius. With a combo of 0 no combo bonus mixes into the sum.
        ghosts.addGhost(0, &at, 30, 10, kBlastEnemy, 0, 32.0f);
        EXPECT_EQ(combo().spiritPoints, 40 + c.a);
        EXPECT_EQ(combo().burstPoints, 0);
        // A spirit of level 0: b + 10 extra points.
        extras[0].pointBank = 0;
        ghosts.addGhost(0, &at, 30, 10, kBlastSpirit, 0, 32.0f);
        EXPECT_EQ(extras[0].pointBank, c.b + 10);
        // The spirit kill also made a ghost, so blasts and ghosts are cleared before the next row.
        ghosts.destroyAll();
        combo().burstPoints = 0;
    }
}

TEST_F(Ghost, KillsRewardTheComboAndPushThePressures)
{
    const Vec3Inf at{0.0f, 100.0f, 0.0f};
    // Kind 0 with a combo of 10: 3c capped at 60, and 30 burst points.
    combo().comboCount = 25;
    // Three times 25 is 75, cut to 60; the 40 of the kill itself comes on top and is not part of
    // the cap.
    ghosts.addGhost(0, &at, 30, 10, kBlastEnemy, 0, 32.0f);
    EXPECT_EQ(combo().spiritPoints, 60 + 40);
    EXPECT_EQ(combo().burstPoints, 30);
    EXPECT_EQ(extras[0].comboPressure, 0);
    // Kind 1 at level 2 with a combo of 5: both pressures + 15 unless locked.
    combo() = ComboCounterInf{};
    // The assignment above wiped what init() had set for this side, so it has to run again.
    combo().init(0);
    combo().comboCount = 5;
    extras[0].bossLockout = 10;
    // The bank gets 10 for each level counted from one, so level 2 brings 30. The spirit points
    // are 3 * 5 for the combo and 20 for the spirit.
    ghosts.addGhost(0, &at, 30, 10, kBlastSpirit, 2, 32.0f);
    EXPECT_EQ(extras[0].pointBank, 30);
    EXPECT_EQ(combo().burstPoints, 5);
    EXPECT_EQ(combo().spiritPoints, 15 + 20);
    EXPECT_EQ(extras[0].comboPressure, 15);
    EXPECT_EQ(extras[0].bossPressure, 0) << "the boss lockout runs";
    EXPECT_EQ(ghostsOf(ghosts).size(), 1u);
    // Kind 3: 50 and 50, no ghost; kind 2 rewards nothing.
    ghosts.addGhost(0, &at, 30, 10, kBlastBigSpirit, 0, 32.0f);
    // These are running totals: 30 + 50 in the bank, 5 + 50 burst points and 15 + 15 pressure.
    EXPECT_EQ(extras[0].pointBank, 80);
    EXPECT_EQ(combo().burstPoints, 55);
    EXPECT_EQ(extras[0].comboPressure, 30);
    ghosts.addGhost(0, &at, 30, 10, kBlastReturn, 0, 32.0f);
    EXPECT_EQ(extras[0].pointBank, 80);
    EXPECT_EQ(ghostsOf(ghosts).size(), 1u);
    // Every kind leaves a blast, even the one without reward. None has ended, because calc() has
    // not run.
    EXPECT_EQ(blastsOf(ghosts).size(), 4u);
}

TEST_F(Ghost, ASpiritSendsAWolfOtterOrEagleByThePlayersDistance)
{
    struct Case {
        float distance;
        int kind;
    } const cases[] = {{50, kGhostWolf},   {68, kGhostWolf},   {69, kGhostOtter},
                       {100, kGhostOtter}, {128, kGhostOtter}, {129, kGhostEagle},
                       {200, kGhostEagle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        players[0]->pos = Vec3Inf{30.0f, 300.0f, 0.0f};
        // The kill lies straight above the player, so the difference in y is the whole distance.
        // The rows put the borders between 68 and 69 and between 128 and 129.
        const Vec3Inf at{30.0f, 300.0f - c.distance, 0.0f};
        // Without this the ghost of the row before would still be first in the list.
        ghosts.destroyAll();
        ghosts.addGhost(0, &at, 30, 10, kBlastSpirit, 1, 32.0f);
        ASSERT_EQ(ghostsOf(ghosts).size(), 1u);
        EXPECT_EQ(ghostsOf(ghosts)[0]->record.kind, c.kind);
        EXPECT_EQ(ghostsOf(ghosts)[0]->record.level, 1);
    }
}

TEST_F(Ghost, GhostsBecomeTheirEnemyWithBoostAndWeakenWords)
{
    struct Case {
        int kind, level;
        bool boost, weaken;
        int sub; // the life the sub sets
        // w8 starts at level + 1, gains 1 from a boost and loses 1 from a weaken; w9 is 1 for a
        // boost and 2 as soon as a weaken is involved. Level 2 with both gives 3 + 1 - 1 = 3 and
        // 2, level 0 weakened gives 1 - 1 = 0. A pure ghost ignores both.
        uint32_t w8, w9;
    } const cases[] = {
        {kGhostPure, 2, true, true, 1001, 3, 0},  {kGhostWolf, 2, false, false, 1002, 3, 0},
        {kGhostWolf, 2, true, false, 1002, 4, 1}, {kGhostWolf, 2, false, true, 1002, 2, 2},
        {kGhostWolf, 2, true, true, 1002, 3, 2},  {kGhostWolf, 0, false, true, 1002, 0, 2},
        {kGhostEagle, 2, true, true, 1005, 3, 2}, {kGhostOtter, 5, true, false, 1003, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.boost << c.weaken);
        SideStatusInf& sender = *getSideStatus(0);
        SideStatusInf& receiver = *getSideStatus(1);
        // The boost is read from the side that sends the ghost and the weaken from the side that
        // receives it.
        sender.wolfBoost = sender.otterBoost = sender.eagleBoost = c.boost ? 1 : 0;
        receiver.wolfWeaken = receiver.otterWeaken = receiver.eagleWeaken = c.weaken ? 1 : 0;
        // The rival's own bytes change nothing.
        receiver.wolfBoost = receiver.otterBoost = receiver.eagleBoost = 1;
        sender.wolfWeaken = sender.otterWeaken = sender.eagleWeaken = 0;
        GhostSpawnInf r{0, {10, 200, 0}, {-100, 50, 0}, c.level, c.kind};
        ghosts.spawnBurst(&r);
        ASSERT_EQ(ghostsOf(ghosts).size(), 1u);
        GhostInf& g = *ghostsOf(ghosts)[0];
        EXPECT_GE(g.flightTime, 60);
        EXPECT_LE(g.flightTime, 179);
        // Wolves and otters draw their own landing place. Fixing x makes it known, and being left
        // of the middle it selects the otter sub that sets life 1003.
        g.record.target.x = -100.0f;
        const Vec3Inf target = g.record.target;
        // The landing comes one step after the flight time has run out, hence the separate call
        // below.
        calc(g.flightTime);
        EXPECT_EQ(ghostsOf(ghosts).size(), 1u) << "still flying on its last frame";
        calc();
        EXPECT_TRUE(ghostsOf(ghosts).empty());
        // Enemies of earlier rows are still on the field, so the newest one has to be picked.
        EnemyInf* e = newest(1);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->life, c.sub);
        EXPECT_NEAR(e->motion.pos.x, target.x, 0.01f);
        EXPECT_NEAR(e->motion.pos.y, target.y, 0.01f);
        EXPECT_EQ(e->inherited[0], c.w8);
        EXPECT_EQ(e->inherited[1], c.w9);
        // This word carries the plain level + 1, without the boost or weaken that changed the
        // first one.
        EXPECT_EQ(e->inherited[2], static_cast<uint32_t>(c.level + 1));
    }
}

TEST_F(Ghost, OttersTurnByTheSideOfTheFieldTheyLandOn)
{
    for (float x : {-100.0f, -0.5f, 0.0f, 100.0f}) {
        SCOPED_TRACE(x);
        // Sent by side 1, so the otter lands on side 0.
        GhostSpawnInf r{1, {0, 200, 0}, {0, 0, 0}, 0, kGhostOtter};
        ghosts.spawnBurst(&r);
        GhostInf& g = *ghostsOf(ghosts)[0];
        EXPECT_LE(std::fabs(g.record.target.x), 140.0f);
        // The height is 144 plus or minus 128, which gives 16 to 272; the small margin allows for
        // rounding.
        EXPECT_GE(g.record.target.y, 16.0f - 1e-3f);
        EXPECT_LE(g.record.target.y, 272.0f + 1e-3f);
        // The drawn x is replaced before landing, because the turn is chosen from the target at
        // that moment. Exactly 0 counts as the right half.
        g.record.target.x = x;
        land();
        EnemyInf* e = newest(0);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->life, x < 0 ? 1003 : 1004);
    }
}

TEST_F(Ghost, TheGhostDrawsAreInTheDocumentedOrder)
{
    // Close to the edge on purpose: 120 plus or minus 48 reaches 168, so the wolf's clamp to 140
    // can come into play.
    players[1]->pos = Vec3Inf{120.0f, 400.0f, 0.0f};
    for (int kind = 1; kind <= 4; ++kind) {
        for (int seed = 1; seed < 8; ++seed) {
            SCOPED_TRACE(testing::Message() << kind << " " << seed);
            g_randGame.state = static_cast<uint16_t>(seed * 4099);
            ghosts.destroyAll();
            GhostSpawnInf r{0, {-20, 300, 0}, {30, 40, 0}, 0, kind};
            // Copied before the call, so both generators start from the same state.
            RandInf copy = g_randGame;
            ghosts.spawnBurst(&r);
            // The flight time is drawn first, for every kind, and lies between 60 and 179.
            const int flight = rand16(copy) % 120 + 60;
            Vec3Inf t{30, 40, 0};
            if (kind == kGhostWolf) {
                // The wolf aims near the rival player and keeps the y it was given.
                t.x = std::clamp(120.0f + randSignedUnit(copy) * 48.0f, -140.0f, 140.0f);
            } else if (kind == kGhostOtter) {
                // The otter draws y before x, then one more number for the side. Each draw has its
                // own statement because swapping two would hand their values to the wrong
                // coordinates. Before the clamp x lies between -212 and -84, or mirrored, so
                // otters land towards the edges.
                t.y = randSignedUnit(copy) * 128.0f + 144.0f;
                t.x = randSignedUnit(copy) * 64.0f - 148.0f;
                if (rand32(copy) % 2 == 0)
                    t.x = -t.x;
                t.x = std::clamp(t.x, -140.0f, 140.0f);
            }
            // The sway at the end of the path is drawn before the one at its start.
            const float endSway = randSignedUnit(copy);
            const float startSway = randSignedUnit(copy);
            EXPECT_TRUE(sameRand(copy, g_randGame));
            const GhostInf& g = *ghostsOf(ghosts)[0];
            EXPECT_EQ(g.flightTime, flight);
            EXPECT_FLOAT_EQ(g.record.target.x, t.x);
            EXPECT_FLOAT_EQ(g.record.target.y, t.y);
            // The path runs between screen points, not scaled by the display.
            SprtInf* s = const_cast<SprtID&>(g.sprite).get();
            ASSERT_TRUE(s);
            // 164 and 476 move field coordinates of side 0 and side 1 to the screen, and 16 is the
            // top edge. The path starts on the sender's field and ends on the rival's.
            EXPECT_FLOAT_EQ(s->posInterp.start.x, -20.0f + 164.0f);
            EXPECT_FLOAT_EQ(s->posInterp.end.x, t.x + 476.0f);
            EXPECT_FLOAT_EQ(s->posInterp.end.y, t.y + 16.0f);
            EXPECT_FLOAT_EQ(s->posInterp.startTangent.x, startSway * 100.0f);
            EXPECT_FLOAT_EQ(s->posInterp.endTangent.x, endSway * 100.0f);
            EXPECT_FLOAT_EQ(s->posInterp.endTangent.y, 120.0f);
            EXPECT_EQ(s->posInterp.duration, flight);
        }
    }
}

TEST_F(Ghost, AtTheLimitAGhostBecomesAHundredSpiritPoints)
{
    ghosts.spiritCount[0] = ghosts.ghostLimit;
    // Kept to show that a refused ghost draws nothing. A draw here would shift every later result
    // of the play generator.
    const RandInf before = g_randGame;
    GhostSpawnInf r{0, {12, 34, 0}, {0, 0, 0}, 0, kGhostPure};
    ghosts.spawnBurst(&r);
    EXPECT_TRUE(ghostsOf(ghosts).empty());
    EXPECT_EQ(combo().spiritPoints, 100);
    // The points are credited at the place the ghost would have left from, not at its target.
    EXPECT_FLOAT_EQ(combo().pointPos.x, 12.0f);
    EXPECT_TRUE(sameRand(before, g_randGame));
    // One below the limit there is still room, so the limit itself is the first count that
    // refuses.
    ghosts.spiritCount[0] = ghosts.ghostLimit - 1;
    ghosts.spawnBurst(&r);
    EXPECT_EQ(ghostsOf(ghosts).size(), 1u);
}

TEST_F(Ghost, TheLimitFollowsCalcFramesHoweverMuchIsDrawn)
{
    for (int draws : {0, 1, 3}) {
        SCOPED_TRACE(draws);
        timerSet(ghosts.limitTimer, 0);
        ghosts.ghostLimit = GhostCtrlInf::kStartLimit;
        ghosts.limitSteps = 0;
        // The limit timer gains 2 a calc, so it reaches 3600 at the end of this loop. The check
        // comes before the count, so the limit moves on the next calc.
        for (int f = 0; f < 1800; ++f) {
            calc();
            for (int d = 0; d < draws; ++d)
                GhostCtrlInf::draw(&ghosts);
        }
        EXPECT_EQ(ghosts.ghostLimit, 40);
        calc(); // calc frame 1800: the limit timer stands at 3600
        EXPECT_EQ(ghosts.ghostLimit, 60);
        calc(1799);
        EXPECT_EQ(ghosts.ghostLimit, 60);
        calc();
        EXPECT_EQ(ghosts.ghostLimit, 80);
        // The third mark, 10800, does not add 20 like the two before it but lifts the limit to
        // 999.
        calc(1800);
        EXPECT_EQ(ghosts.ghostLimit, 999);
    }
    // A count that jumps a mark (game speed) steps it all the same, once.
    struct Case {
        // One calc takes every step that is due: 7203 has passed two marks and gives 40 + 20 + 20
        // = 80, while 20000 has passed all three and ends at 999.
        int at, limit;
    } const jumps[] = {{3601, 60}, {7203, 80}, {20000, 999}};
    for (const Case& c : jumps) {
        timerSet(ghosts.limitTimer, c.at);
        ghosts.ghostLimit = GhostCtrlInf::kStartLimit;
        // The steps already taken are remembered apart from the timer. Setting back the timer
        // alone would leave the limit where it is.
        ghosts.limitSteps = 0;
        calc();
        EXPECT_EQ(ghosts.ghostLimit, c.limit) << c.at;
    }
}

TEST_F(Ghost, TheRankGrowsWithPlayTime)
{
    GameStatusInf& gs = *getGameStatus();
    gs.rankInterval = 0; // read as 1
    gs.rankMax = 3;
    // With an interval of 1 the rank would reach 5 in as many frames; rankMax holds it at 3.
    calc(5);
    EXPECT_EQ(gs.rankInterval, 1);
    EXPECT_EQ(gs.rank, 3) << "clamped to rankMax";
    gs.rank = 0;
    gs.rankMax = 100;
    gs.rankInterval = 70000; // read as 59940
    calc(10);
    EXPECT_EQ(gs.rankInterval, 59940);
    EXPECT_EQ(gs.rank, 0);
    // From three minutes of versus on: rank cap by difficulty, interval 240.
    gs.rankInterval = 10;
    // The play timer is counted up before it is used: the first calc brings 10799 and changes
    // nothing, the second brings 10800.
    timerSet(ghosts.playTimer, 10798);
    calc();
    EXPECT_EQ(gs.rankInterval, 10);
    calc();
    EXPECT_EQ(gs.rankMax, 200);
    EXPECT_EQ(gs.rankInterval, 240);
    gs.difficulty = 0;
    // The cap is written again on later frames too, so a changed difficulty shows at once: 100 in
    // place of 200.
    calc();
    EXPECT_EQ(gs.rankMax, 100);
}

TEST_F(Ghost, BlastsSendTheSidesBulletsBack)
{
    struct Case {
        int kind, frames;
        // With 9 one remainder in ten gives type 4, with 8 two and with 7 three.
        int drawFrom; // type 4 when rand32 % 10 reaches it; 0: no draw
    } const cases[] = {{kBlastEnemy, 0, 0},
                       {kBlastEnemy, 3600, 9},
                       {kBlastSpirit, 7200, 8},
                       {kBlastEnemy, 10800, 7},
                       {kBlastReturn, 20000, 0}};
    for (const Case& c : cases) {
        for (int seed = 1; seed < 6; ++seed) {
            SCOPED_TRACE(testing::Message() << c.kind << " " << c.frames << " " << seed);
            // Bullets and blasts of the run before must be gone, or the counts of one below would
            // not hold.
            pools[0]->reset();
            ghosts.destroyAll();
            combo() = ComboCounterInf{};
            combo().init(0);
            extras[0].pointBank = 0;
            const Vec3Inf at{20.0f, 150.0f, 0.0f};
            // 2 units from the centre of a blast whose full radius is 4; the second bullet is 60
            // away.
            BulletDataInf* inReach = bulletAt(0, {22.0f, 150.0f, 0});
            ASSERT_TRUE(inReach);
            bulletAt(0, {80.0f, 150.0f, 0}); // out of reach
            // Place and speed are noted before the blast changes the bullet's state.
            const Vec3Inf bulletPos = inReach->pos;
            const float launch = inReach->baseSpeed;
            // A blast made by hand: no rewards of its own.
            auto* b = new BlastInf();
            b->kind = c.kind;
            b->side = 0;
            b->row = sideTaskRow(0);
            // The list hands out node, not the link, so it must point back at the blast before the
            // controller walks the list.
            b->link.node = b;
            listPushBack(ghosts.blasts, &b->link);
            b->init(at, 30, 10, 4.0f);
            // One less than the wanted frame, as calc() counts the play timer up before the blasts
            // use it.
            timerSet(ghosts.playTimer, c.frames - 1);
            g_randGame.state = static_cast<uint16_t>(seed * 131);
            RandInf copy = g_randGame;
            calc();
            // The target's x spreads 16 to either side of the bullet's own x, and y falls in the
            // top 32 units of the rival's field. Both are drawn before the type.
            const float tx = bulletPos.x + randSignedUnit(copy) * 16.0f;
            const float ty = randUnit(copy) * 32.0f;
            int type = 1;
            if (c.kind == kBlastReturn)
                type = 6;
            else if (c.drawFrom && static_cast<int>(rand32(copy) % 10) >= c.drawFrom)
                type = 4;
            // Three more draws follow for each attack. Their values are not looked at, but they
            // must be made for the generators to match.
            rand16(copy);
            randSignedUnit(copy);
            randSignedUnit(copy);
            EXPECT_TRUE(sameRand(copy, g_randGame));
            EXPECT_EQ(inReach->state, static_cast<uint32_t>(kBulletCancelling));
            ASSERT_EQ(attacksOf(ghosts).size(), 1u);
            const BulletAttackInf& a = *attacksOf(ghosts)[0];
            EXPECT_EQ(a.type, type);
            EXPECT_EQ(a.colour, 3);
            EXPECT_FLOAT_EQ(a.speed, launch + 0.5f);
            EXPECT_FLOAT_EQ(a.target.x, tx);
            EXPECT_FLOAT_EQ(a.target.y, ty);
            // The start is stored in screen coordinates; attackStart() takes the field's offset
            // off again, which can cost a little precision.
            EXPECT_NEAR(attackStart(a).x, bulletPos.x, 1e-3f);
            // One hit without a window, 30 spirit points, 1 extra point.
            EXPECT_EQ(combo().comboCount, 1);
            EXPECT_EQ(combo().windowTimer.current, 0);
            EXPECT_EQ(combo().spiritPoints, 30);
            EXPECT_EQ(extras[0].pointBank, 1);
        }
    }
}

TEST_F(Ghost, ABulletInTwoBlastsGoesBackOnce)
{
    // It lies in the centre of both blasts. The first one sets it to cancelling, and the second
    // must then pass it over.
    bulletAt(0, {0.0f, 100.0f, 0});
    bulletAt(1, {0.0f, 100.0f, 0}); // the other side's blasts do not reach it
    const Vec3Inf at{0.0f, 100.0f, 0.0f};
    ghosts.addGhost(0, &at, 30, 10, kBlastEnemy, 0, 16.0f);
    ghosts.addGhost(0, &at, 30, 10, kBlastEnemy, 0, 16.0f);
    calc();
    EXPECT_EQ(attacksOf(ghosts).size(), 1u);
    EXPECT_EQ(combo().comboCount, 1);
    ListLinkInf* other = pools[1]->activeList.head.next;
    ASSERT_TRUE(other);
    EXPECT_EQ(static_cast<BulletDataInf*>(other->node)->state,
              static_cast<uint32_t>(kBulletFlying));
}

TEST_F(Ghost, BlastsLiveTheirDurationAndTakeTheirAreaAlong)
{
    const Vec3Inf at{0.0f, 200.0f, 0.0f};
    ghosts.addGhost(1, &at, 20, 7, kBlastEnemy, 0, 40.0f);
    BlastInf& b = *blastsOf(ghosts)[0];
    // The id is copied because the blast is gone by the time it is needed for the last lookup.
    const int32_t id = b.hitId;
    HitInf* area = hits[1]->findHit(id);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->power, 7);
    EXPECT_TRUE(area->kind & kHitMarksEnemy);
    ASSERT_TRUE(b.sprite.get());
    EXPECT_EQ(b.sprite.get()->scriptNumber, 16) << "side 1's blast";
    calc(10);
    // Halfway through its 20 frames the area is still growing towards its full 40.
    EXPECT_GT(area->radius, 1.0f);
    EXPECT_LT(area->radius, 40.0f);
    // The full radius is reached on frame 20 and the blast is still listed. The next step removes
    // it, and neither b nor area may be used after that.
    calc(10);
    EXPECT_FLOAT_EQ(area->radius, 40.0f);
    EXPECT_EQ(blastsOf(ghosts).size(), 1u);
    calc();
    EXPECT_TRUE(blastsOf(ghosts).empty());
    EXPECT_EQ(hits[1]->findHit(id), nullptr) << "the area went with the blast";
    // A returning blast shows nothing.
    ghosts.addGhost(0, &at, 20, 7, kBlastReturn, 0, 40.0f);
    EXPECT_FALSE(blastsOf(ghosts)[0]->sprite);
}

TEST_F(Ghost, ReturnedBulletsLeaveDownwardsLeaningInwards)
{
    struct Case {
        float x;
        // Angles above a quarter turn lean left and those below lean right. From 64 outwards the
        // bullet therefore leans towards the middle, up to 30 degrees; closer in it may lean
        // either way.
        float lo, hi; // angle range
    } const cases[] = {
        {0.0f, kHalfPi - kPi / 6, kHalfPi + kPi / 6}, {63.0f, kHalfPi - kPi / 6, kHalfPi + kPi / 6},
        {100.0f, kHalfPi, kHalfPi + kPi / 6},         {64.0f, kHalfPi, kHalfPi + kPi / 6},
        {-64.0f, kHalfPi - kPi / 6, kHalfPi},         {-100.0f, kHalfPi - kPi / 6, kHalfPi}};
    getGameStatus()->rank = 50;
    for (const Case& c : cases) {
        for (int seed = 1; seed < 6; ++seed) {
            SCOPED_TRACE(testing::Message() << c.x << " " << seed);
            pools[1]->reset();
            g_randGame.state = static_cast<uint16_t>(seed * 977);
            const Vec3Inf from{0, 300, 0}, to{c.x, 20, 0};
            // The launch speed of 7 is above the limit, so the attack flies with 6.
            ghosts.spawnSpirit(0, &from, &to, 2, 5, 7.0f);
            EXPECT_FLOAT_EQ(attacksOf(ghosts)[0]->speed, 6.0f) << "speed limited";
            // Copied after the launch, whose own draws are not the subject; what is left are the
            // draws made on landing.
            RandInf copy = g_randGame;
            land();
            BulletDataInf* b = pools[1]->iterFirst();
            // The walk over the pool is closed at once, because the first bullet is all that is
            // needed.
            pools[1]->iterEnd();
            ASSERT_TRUE(b);
            EXPECT_EQ(b->type, 2);
            EXPECT_EQ(b->colour, 5);
            EXPECT_FLOAT_EQ(b->pos.x, c.x);
            EXPECT_GE(b->angle, c.lo - 1e-5f);
            EXPECT_LE(b->angle, c.hi + 1e-5f);
            EXPECT_GE(b->baseSpeed, 6.5f - 1e-4f);
            EXPECT_LE(b->baseSpeed, 6.7f + 1e-4f);
            // One draw for the angle, one for the speed.
            float angle = kHalfPi;
            // The border belongs to the outer case: 63 may lean both ways, 64 no longer.
            if (std::fabs(c.x) < 64.0f)
                angle += randSignedUnit(copy) * kPi / 6.0f;
            else
                angle += (c.x < 0 ? -1.0f : 1.0f) * randUnit(copy) * kPi / 6.0f;
            // The landing adds 0.5 and a drawn 0 to 0.2 to the limited speed of 6, hence the range
            // from 6.5 to 6.7.
            const float speed = randUnit(copy) * 0.2f + 6.0f + 0.5f;
            EXPECT_TRUE(sameRand(copy, g_randGame));
            EXPECT_FLOAT_EQ(b->baseSpeed, speed);
            EXPECT_NEAR(b->angle, angle, 1e-5f);
        }
    }
}

TEST_F(Ghost, NothingIsSentWhileTheRoundIsOver)
{
    const Vec3Inf from{0, 300, 0}, to{0, 20, 0};
    // One attack and one ghost leave before the flag is set, so that flights already under way can
    // be watched as well.
    ghosts.spawnSpirit(0, &from, &to, 1, 1, 1.0f);
    GhostSpawnInf r{0, {0, 300, 0}, {0, 20, 0}, 0, kGhostPure};
    ghosts.spawnBurst(&r);
    setPlayFlags(kPlayRoundOver);
    const RandInf before = g_randGame;
    ghosts.spawnSpirit(0, &from, &to, 1, 1, 1.0f);
    ghosts.spawnBurst(&r);
    // Both calls must turn back before their first draw.
    EXPECT_TRUE(sameRand(before, g_randGame));
    EXPECT_EQ(attacksOf(ghosts).size(), 1u);
    EXPECT_EQ(ghostsOf(ghosts).size(), 1u);
    const int enemies = enemyCtrls[1]->enemyCount;
    land();
    EXPECT_TRUE(attacksOf(ghosts).empty()) << "what flies still finishes";
    EXPECT_TRUE(ghostsOf(ghosts).empty());
    // Flights that end in a finished round are removed without leaving an enemy or a bullet.
    EXPECT_EQ(enemyCtrls[1]->enemyCount, enemies);
    EXPECT_EQ(pools[1]->iterFirst(), nullptr);
    // The walk is closed even though it found nothing.
    pools[1]->iterEnd();
    clearPlayFlags(kPlayRoundOver);
}

// A scripted spirit's death: the drop's draw, then the ghost's target,
// flight time, target change and tangents, all from the play generator.
TEST_F(Ghost, AScriptedSpiritKillDrawsInTheDocumentedOrder)
{
    // The spirit stands at y 140, 40 away and so well inside the 68 that give a wolf.
    players[0]->pos = Vec3Inf{0.0f, 100.0f, 0.0f}; // a wolf's distance
    players[1]->pos = Vec3Inf{-50.0f, 400.0f, 0.0f};
    EnemyInf* e = make("Spirit", {0, 140, 0}, 100);
    // This word of the enemy becomes the level of the ghost its death sends.
    e->inherited[2] = 4;
    EXPECT_EQ(ghosts.spiritCount[0], 1);
    // Copied once the enemy exists, so the draws compared are those of its death.
    RandInf copy = g_randGame;
    // Stops in the very frame the ghost appears, since further frames could draw again.
    for (int i = 0; i < 10 && ghostsOf(ghosts).empty(); ++i)
        frame();
    ASSERT_EQ(ghostsOf(ghosts).size(), 1u);
    randSignedUnit(copy); // the drop's angle
    // The general target is drawn for every kind. The wolf then replaces x, but the draw still has
    // to be counted; y is kept.
    const float tx = randSignedUnit(copy) * 148.0f;
    const float ty = randUnit(copy) * 64.0f;
    const int flight = rand16(copy) % 120 + 60;
    const float wx = std::clamp(-50.0f + randSignedUnit(copy) * 48.0f, -140.0f, 140.0f);
    randSignedUnit(copy);
    randSignedUnit(copy);
    EXPECT_TRUE(sameRand(copy, g_randGame));
    const GhostInf& g = *ghostsOf(ghosts)[0];
    EXPECT_EQ(g.record.kind, kGhostWolf);
    EXPECT_EQ(g.record.level, 4);
    EXPECT_FLOAT_EQ(g.record.target.x, wx);
    EXPECT_FLOAT_EQ(g.record.target.y, ty);
    EXPECT_EQ(g.flightTime, flight);
    (void)tx; // a wolf aims at the rival player instead
    ASSERT_EQ(blastsOf(ghosts).size(), 1u);
    EXPECT_EQ(blastsOf(ghosts)[0]->kind, kBlastSpirit);
}

TEST_F(Ghost, TheDigestFollowsWhatDecidesPlay)
{
    auto digest = [this] {
        // A new hash for each call, so that two results differ only if the state does.
        StateHash h;
        ghosts.hashState(h);
        return h.h;
    };
    const uint64_t empty = digest();
    const Vec3Inf from{0, 300, 0}, to{0, 20, 0};
    ghosts.spawnSpirit(0, &from, &to, 1, 1, 1.0f);
    const uint64_t one = digest();
    EXPECT_NE(one, empty);
    // Taking the digest must not change what it measures.
    EXPECT_EQ(digest(), one);
    calc();
    const uint64_t moved = digest();
    EXPECT_NE(moved, one);
    // Display-only state leaves it alone.
    attacksOf(ghosts)[0]->sprite.color = 0x12345678u;
    EXPECT_EQ(digest(), moved);
    // The spirit count decides whether a ghost may still be sent, so it has to be part of the
    // digest.
    ghosts.spiritCount[1] = 3;
    EXPECT_NE(digest(), moved);
}

} // namespace

namespace {

// The demo data's ghost enemies on the demo enemy scripts: a pure ghost
// bursts by itself and leaves spirits of kinds 5 to 7; the ghost it sends
// back lands as a wolf, otter or eagle.
class GhostDemo : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        globals.keep(g_randGame);
        // The enemies reach the ghost controller through this global, so their deaths land in the
        // one the test reads.
        globals.set(g_ghostCtrl, &ghosts);
        // The files must be in place before the managers below load their scripts from them.
        putDemoEnemyFiles();
        ASSERT_TRUE(makeManager(0, "pl00.ecl"));
        ASSERT_TRUE(makeManager(1, "pl01.ecl"));
        for (int s = 0; s < 2; ++s)
            players[s]->combo.init(s);
    }
    void TearDown() override
    {
        // The enemies go while the controller they report to still exists.
        for (auto& m : enemyCtrls)
            m.reset();
        ghosts.destroyAll();
        EnemyTest::TearDown();
    }
    // A frame of the enemies and of the ghosts, noting the blast kinds made.
    void step(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
            GhostCtrlInf::calc(&ghosts);
            for (const BlastInf* b : blastsOf(ghosts))
                if (b->timer.current == 1)
                    ++blastKinds[b->kind & 3];
        }
    }

    GhostCtrlInf ghosts;
    int blastKinds[4] = {};
};

TEST_F(GhostDemo, APureGhostBurstsAndSendsAGhostBack)
{
    players[1]->pos = Vec3Inf{0.0f, 400.0f, 0.0f};
    GhostSpawnInf r{0, {0, 300, 0}, {20, 60, 0}, 0, kGhostPure};
    ghosts.spawnBurst(&r);
    const int flight = ghostsOf(ghosts)[0]->flightTime;
    // One frame beyond the flight time, the step on which a ghost turns into an enemy.
    step(flight + 1);
    ASSERT_EQ(enemiesOf(1).size(), 1u) << "the pure ghost";
    EXPECT_EQ(ghosts.spiritCount[1], 1);
    // The ghost had level 0, and its enemy is given one more.
    EXPECT_EQ(enemiesOf(1)[0]->inherited[2], 1u);
    // It leaves three spirits after half a second and bursts after two
    // seconds; the spirits of kinds 5 to 7 burst a second after they came.
    step(40);
    // The pure ghost and its three spirits, and all four count as spirits.
    EXPECT_EQ(enemiesOf(1).size(), 4u);
    EXPECT_EQ(ghosts.spiritCount[1], 4);
    step(100);
    EXPECT_EQ(blastKinds[kBlastSpirit], 1) << "the pure ghost, a spirit of kind 1";
    EXPECT_EQ(blastKinds[kBlastBigSpirit], 1) << "the spirit of kind 5; 6 and 7 leave none";
    EXPECT_EQ(ghosts.spiritCount[1], 0);
    EXPECT_TRUE(enemiesOf(1).empty());
    // The ghost it sent back lands on side 0 as its kind's enemy, a spirit.
    ASSERT_EQ(ghostsOf(ghosts).size(), 1u);
    // Copied now, because the ghost is gone once it has landed.
    const int kind = ghostsOf(ghosts)[0]->record.kind;
    EXPECT_GE(kind, kGhostWolf);
    // The level comes from the word of the pure ghost that sent it, so the exchange climbs by one
    // a trip: 0 went out, 1 comes back, and the enemy on side 0 carries 2.
    EXPECT_EQ(ghostsOf(ghosts)[0]->record.level, 1);
    // Single steps, so that the checks see the enemy in the frame it lands, before its script has
    // run on. The bound is above the longest flight of 179.
    for (int i = 0; i < 200 && !ghostsOf(ghosts).empty(); ++i)
        step(1);
    ASSERT_EQ(enemiesOf(0).size(), 1u);
    EXPECT_EQ(ghosts.spiritCount[0], 1);
    EXPECT_EQ((enemiesOf(0)[0]->flags & kEnemySpiritKind) >> kEnemySpiritShift,
              static_cast<uint32_t>(kind));
    EXPECT_EQ(enemiesOf(0)[0]->inherited[2], 2u);
}

} // namespace
