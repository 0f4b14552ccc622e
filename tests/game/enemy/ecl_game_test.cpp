// Calls between enemies, frame routines, the distortion grid and the game
// instructions: restarts of linked and named enemies, recoil and steering,
// drop rates, levels, waves, per-difficulty tables, spirits and the rival
// side.
#include "enemy/enemy_life_support.h"

#include "core/playflags.h"
#include "game/field/effect.h"
#include "game/field/item.h"
#include "game/player/extraattack.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs short scripts on enemies and checks what their instructions leave behind in the enemy, its
// side or the game. The subs in this text are loaded before each test; a test creates an enemy on
// one of them, steps frames and reads the result. Script variables carry values in and out: %i0 is
// inherited[0], %i1 the word after it, and %f0 is word 4. Instructions at time 0 run while the
// enemy is created, so a sub whose variables a test fills in uses them from time 1 on.
const char* const kSubs = R"(
.sub Linked0
0: linkslot 0
phase 2 0 0 "Moved"
9999999: end
.sub Linked2
0: linkslot 2
phase 2 0 0 "Moved"
9999999: end
.sub Issuer
0: linkslot 1
phase 2 0 0 "Moved"
1: interruptlinked 2
9999999: end
.sub Moved
0: push 7
pop %i0
9999999: end
.sub Restarts
0: frame 8
1: restartenemy %i1 "Moved"
9999999: end
.sub PosOf
0: frame 8
1: enemyposof %f0 %f1 %i1
9999999: end
.sub Recoils
0: frameroutine 1
9999999: end
.sub Steers
0: frameroutineb 3
9999999: end
.sub Grid
0: frame 8
1: grid %f0 0xFF4080C0
9999999: end
.sub Rate
0: frame 8
1: droprate %i0
9999999: end
.sub Blend
0: frame 8
1: droprateblend %i0
9999999: end
.sub Spawner
0: frame 8
1: spawnwave
9999999: end
.sub Levels
0: frame 8
1: level %i0
2: gamelevel
9999999: end
.sub Tables
0: frame 8
inttable 5 10 11 12 13 14 15 16 17
floattable 5 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5
1: inttable %i2 1 1 1 1 1 1 1 1
floattable %i2 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0
readint %i0 %i1
readfloat %f0 %i1
9999999: end
.sub Spirits
0: frame 8
1: spirit 3
2: spirit 5
3: spiritpure 2
9999999: end
.sub WaitsForPlayer
0: waitplayer
push 1
pop %i0
9999999: end
.sub BeatsRival
0: frame 8
1: defeatrival
rivalattack 1.5 -2.25
9999999: end
.sub Outside
0: frameroutine 1
1: frameroutine 4
frameroutineb -1
damageroutine 1
contactroutine -3
runframeroutine 99
runframeroutine 0
9999999: end
.sub Removes
0: frameroutine 3
1: frameroutineb 0
9999999: end
.sub Wave01
0: 9999999: end
.sub Wave01f
0: 9999999: end
.sub Wave20
0: 9999999: end
.sub Wave20f
0: 9999999: end
)";

class EclGame : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        // The wave test writes entry 40 of this table and the spawns move the id counter, so both
        // are handed to the fixture's keeper before a script runs.
        globals.keep(g_waveValues);
        globals.keep(g_lastEnemyId);
        load(kSubs);
    }
    // Float variables lie behind four integer words, so %f0 is word 4 and %f1 word 5. The words
    // are unsigned integers holding float bits; a cast would convert the number, the copy keeps
    // the bits.
    static float localF(const EnemyInf* e, int k)
    {
        float f;
        std::memcpy(&f, &e->inherited[4 + k], 4);
        return f;
    }
    static void setLocalF(EnemyInf* e, int k, float f) { std::memcpy(&e->inherited[4 + k], &f, 4); }
};

// Three enemies sit in slots 0, 1 and 2, each with phase 2 naming "Moved", and the one in slot 1
// interrupts the linked enemies at time 1. "Moved" writes 7 to %i0, so a 7 in word 0 shows which
// enemies were restarted.
TEST_F(EclGame, InterruptingTheLinkedEnemiesRestartsTheOthersAtTheirPhaseSub)
{
    for (const bool thirdArmed : {true, false}) {
        EnemyInf* a = make("Linked0");
        EnemyInf* c = make("Linked2");
        // A threshold of -1 switches phase 2 off again although its sub was named, so in the
        // second round the interrupt has to pass over slot 2.
        if (!thirdArmed)
            c->setPhase(2, -1, 0, nullptr);
        EnemyInf* b = make("Issuer");
        frame(3);
        EXPECT_EQ(a->inherited[0], 7u) << "slot 0 runs its phase sub";
        EXPECT_EQ(c->inherited[0], thirdArmed ? 7u : 0u) << "slot 2 only while its phase is on";
        EXPECT_EQ(b->inherited[0], 0u) << "never itself";
        EXPECT_GT(a->scriptTimer.current, 2) << "the restart keeps the script timer";
        // Empties the side so that the second round finds slots 0 to 2 free; the controller is
        // enabled again before new enemies are made.
        enemyCtrls[0]->clearAll();
        enemyCtrls[0]->enable();
    }
}

TEST_F(EclGame, RestartingAnEnemyByIdStartsItsSubAtItsNextUpdate)
{
    EnemyInf* target = make("Linked0");
    // The ids go in after the spawn because the restart waits until time 1. Three issuers cover
    // another enemy, the issuer itself and an id that no enemy holds; the last must simply stay in
    // the list.
    EnemyInf* self = spawn(0, "Restarts");
    self->inherited[1] = static_cast<uint32_t>(self->id);
    EnemyInf* other = spawn(0, "Restarts");
    other->inherited[1] = static_cast<uint32_t>(target->id);
    EnemyInf* nobody = spawn(0, "Restarts");
    nobody->inherited[1] = 0x7fff1234u;
    frame(3);
    EXPECT_EQ(target->inherited[0], 7u);
    EXPECT_EQ(self->inherited[0], 7u) << "restarting itself is safe";
    EXPECT_TRUE(listed(nobody));
}

TEST_F(EclGame, PositionOfAnotherEnemyLeavesTheOutputsWithoutOne)
{
    EnemyInf* target = make("Linked0", {30, 140, 0});
    for (const bool exists : {true, false}) {
        EnemyInf* e = spawn(0, "PosOf");
        // 5 and 6 differ from the target's 30 and 140, so an output left alone can be told from
        // one written. With the unknown id 999999 both must keep these values.
        setLocalF(e, 0, 5.0f);
        setLocalF(e, 1, 6.0f);
        e->inherited[1] = exists ? static_cast<uint32_t>(target->id) : 999999u;
        frame(2);
        EXPECT_EQ(localF(e, 0), exists ? 30.0f : 5.0f);
        EXPECT_EQ(localF(e, 1), exists ? 140.0f : 6.0f);
    }
}

TEST_F(EclGame, RecoilMovesOneUnitAwayFromThePlayerOnlyAfterDamage)
{
    // From the enemy at (0, 100) to the player at (30, 140) is (30, 40), a distance of 50. The
    // unit vector is (0.6, 0.8), so recoil away from the player moves the enemy by -0.6 and -0.8.
    players[0]->pos = Vec3Inf{30, 140, 0};
    EnemyInf* e = make("Recoils", {0, 100, 0});
    const Vec3Inf before = e->relMotion.pos;
    frame();
    EXPECT_EQ(e->relMotion.pos.x, before.x) << "no damage, no move";
    EXPECT_EQ(e->relMotion.pos.y, before.y);
    // The amount does not scale the push: 25 damage still gives a step of length 1. The routine
    // also sets the sum back to 0, so a further step needs new damage.
    e->totalDamage = 25;
    frame();
    EXPECT_NEAR(e->relMotion.pos.x, before.x - 0.6f, 1e-5f);
    EXPECT_NEAR(e->relMotion.pos.y, before.y - 0.8f, 1e-5f);
    EXPECT_EQ(e->totalDamage, 0);
}

TEST_F(EclGame, SteeringTurnsFivePercentTowardsStraightDown)
{
    EnemyInf* e = make("Steers");
    ASSERT_TRUE(e->frameCallback);
    struct Case {
        float vx, vy, angle;
    };
    // y grows downwards, so straight down is half pi, and each result is the old heading plus 5
    // percent of the way there. Heading left, the angle is pi and the way is minus half pi;
    // heading up, it is minus half pi and the way is a whole pi.
    const Case cases[] = {
        {1.0f, 0.0f, 0.05f * kHalfPi},
        {0.0f, 1.0f, kHalfPi},
        {-1.0f, 0.0f, kPi - 0.05f * kHalfPi},
        {0.0f, -1.0f, -kHalfPi + 0.05f * kPi},
    };
    for (const Case& c : cases) {
        e->motion.velocity = Vec3Inf{c.vx, c.vy, 0};
        // Called directly, without a frame, so that the velocity set above is the one it reads. It
        // takes the heading from the velocity and writes the new angle to absMotion.
        EXPECT_EQ(e->frameCallback(e), 0);
        EXPECT_NEAR(e->absMotion.angle, c.angle, 1e-5f) << c.vx << " " << c.vy;
    }
}

// Recoil is installed at time 0 and the numbers outside the tables follow at time 1. Each must
// leave its callback as it was, and running routine 99 or 0 must do nothing.
TEST_F(EclGame, FrameRoutinesOutsideTheirTableChangeNothing)
{
    EnemyInf* e = make("Outside");
    frame();
    EXPECT_TRUE(e->frameCallback) << "recoil stays installed";
    EXPECT_FALSE(e->damageCallback);
    EXPECT_FALSE(e->contactCallback);
    // Steering goes in through one instruction and comes out through the other with number 0: both
    // write the same callback, and 0 stands for no routine.
    EnemyInf* r = make("Removes");
    frame();
    EXPECT_FALSE(r->frameCallback);
}

TEST_F(EclGame, TheGridBendsRoundTheEnemyAndGrows)
{
    EnemyInf* e = spawn(0, "Grid", {0, 200, 0});
    setLocalF(e, 0, 64.0f);
    frame(2);
    ASSERT_TRUE(e->m_bossRMesh);
    MeshInf* m = e->m_bossRMesh;
    EXPECT_EQ(m->columns, 17);
    EXPECT_EQ(m->points, 17);
    frame();
    // The radius starts at 16 and reaches 20 here, by way of 18; the 64 from the script is where
    // it is heading, not where it starts.
    EXPECT_FLOAT_EQ(e->gridRadius, 20.0f) << "16 grows by 2 a frame";
    // The middle vertex sits on the enemy: the colour itself, opaque; the
    // corners lie outside the lens and vanish.
    EXPECT_EQ(m->vertexAt(8, 8)->color, 0xFF4080C0u);
    EXPECT_EQ(m->vertexAt(0, 0)->color >> 24, 0u);
    EXPECT_EQ(m->vertexAt(16, 16)->color >> 24, 0u);
    // A vertex half-way out is paler and pushed away from the enemy; the
    // corner, outside the lens, shows where the layout put a vertex.
    const sprtVERTEXC* mid = m->vertexAt(10, 8);
    EXPECT_EQ(mid->color >> 24, 0xFFu);
    EXPECT_GT(mid->color & 0xFF, 0xC0u);
    // The layout and the drawn vertices use different origins. The corner is not bent, so its
    // drawn x minus its layout x is the plain shift between the two, which the next check adds to
    // the layout before measuring the push.
    const float toView = m->vertexAt(0, 0)->x - m->positions[0].x;
    // Layout positions run column by column, 17 to a column, so column 10, row 8 is entry 178.
    EXPECT_GT(mid->x - (m->positions[10 * 17 + 8].x + toView), 10.0f);
    // Radius 0 takes the grid away.
    setLocalF(e, 0, 0.0f);
    // The new radius is read when the grid instruction runs again, so the sub is started over and
    // given two frames to reach time 1.
    e->restartAt("Grid");
    frame(2);
    EXPECT_FALSE(e->m_bossRMesh);
}

TEST_F(EclGame, DropRateArithmetic)
{
    struct Case {
        const char* sub;
        int rate, n, expected;
    };
    // Blending takes the mean and drops the fraction: 100 and 60 give 80, 101 and 0 give 50, 100
    // and -61 give 19. A current rate of 0 takes the new number whole, so 60 stays 60 and not 30.
    // Setting the rate holds it between 0 and 500.
    const Case cases[] = {
        {"Blend", 100, 60, 80},  {"Blend", 0, 60, 60},    {"Blend", 101, 0, 50},
        {"Blend", 100, -61, 19}, {"Rate", 100, 700, 500}, {"Rate", 100, -5, 0},
        {"Rate", 0, 250, 250},
    };
    for (const Case& c : cases) {
        items[0]->dropRate = c.rate;
        EnemyInf* e = spawn(0, c.sub);
        e->inherited[0] = static_cast<uint32_t>(c.n);
        frame(2);
        EXPECT_EQ(items[0]->dropRate, c.expected) << c.sub << " " << c.rate << " " << c.n;
    }
}

// The counter picks a byte of the order table, the byte modulo the list length picks an entry, and
// the entry is the wave number. An even number n runs the sub numbered n / 2 with an "f": 40 gives
// Wave20f and 2 gives Wave01f.
TEST_F(EclGame, WavesFollowTheOrderTableAndWrapAfter256)
{
    GameStatusInf& gs = g_gameData.status;
    EnemyCtrlInf* m = enemyCtrls[0].get();
    gs.valueCount = 0;
    gs.pushValues(1, 1);
    gs.pushValues(40, 1);
    gs.pushValues(2, 1);
    g_waveValues[40] = 4040;
    gs.randomBytes[255] = 7; // 7 mod 3: entry 1, wave 40
    gs.randomBytes[0] = 2;   // wave 2
    m->waveCounter = 255;
    EnemyInf* e = spawn(0, "Spawner");
    // Twelve distinct words, 100 to 111, show that the wave's enemy gets its parent's variables:
    // its word 11 must read 111.
    for (int k = 0; k < 12; ++k)
        e->inherited[k] = 100u + static_cast<uint32_t>(k);
    frame(2);
    ASSERT_EQ(m->waveCounter, 0);
    EXPECT_STREQ(m->waveName, "Wave20f");
    EXPECT_EQ(m->waveCounts[40], 1);
    EXPECT_EQ(gs.waveWord, 40);
    EXPECT_EQ(g_scriptGlobals[0], 4040);
    EnemyInf* w = enemiesOf(0).front();
    EXPECT_EQ(w->parentId, e->id);
    EXPECT_EQ(w->life, 10);
    EXPECT_EQ(w->motion.pos.x, 0.0f);
    EXPECT_EQ(w->inherited[11], 111u);
    EnemyInf* again = spawn(0, "Spawner");
    frame(2);
    EXPECT_EQ(m->waveCounter, 1) << "the order table from its beginning";
    EXPECT_STREQ(m->waveName, "Wave01f");
    EXPECT_TRUE(listed(again));

    // Lists and entries that name no wave spawn nothing and move nothing.
    struct Bad {
        int count, order, value;
    };
    // In turn: an empty list, which has no length to divide by, a negative order byte, a wave
    // number above 40 and a negative one. The order -3 is refused as such, since -3 % 1 is 0 and
    // would reach the valid wave 1.
    const Bad bad[] = {{0, 0, 1}, {1, -3, 1}, {1, 0, 41}, {1, 0, -1}};
    for (const Bad& b : bad) {
        gs.valueCount = b.count;
        gs.values[0] = b.value;
        // The counter stands at 1 after the second wave and a refused wave leaves it there, so
        // each case is read from byte 1.
        gs.randomBytes[1] = b.order;
        const size_t listedBefore = enemiesOf(0).size() + 1;
        spawn(0, "Spawner");
        frame(2);
        EXPECT_EQ(m->waveCounter, 1) << b.count << " " << b.order << " " << b.value;
        EXPECT_EQ(enemiesOf(0).size(), listedBefore);
        EXPECT_STREQ(m->waveName, "Wave01f");
    }
}

TEST_F(EclGame, LevelsSetTheMainThreadsDifficultyBit)
{
    struct Case {
        int level, gameDifficulty;
        uint8_t maskAfterLevel, maskAfterGame;
    };
    // The mask is 1 shifted left by the level for levels 0 to 7: 2 gives 0x04 and 7 gives 0x80.
    // Any other level here gives 0. With mask 0 the later gamelevel is skipped too, so level 31
    // followed by game difficulty 2 stays 0 instead of becoming 0x04.
    const Case cases[] = {
        {2, 3, 0x04, 0x08},
        {0, 7, 0x01, 0x80},
        {3, 8, 0x08, 0x00},
        {1, 99999, 0x02, 0x00},
        // Without a bit no later instruction runs.
        {8, 0, 0x00, 0x00},
        {-1, 0, 0x00, 0x00},
        {31, 2, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        g_gameData.status.difficulty = 0;
        EnemyInf* e = spawn(0, "Levels");
        e->inherited[0] = static_cast<uint32_t>(c.level);
        frame(2);
        EXPECT_EQ(e->difficulty, c.level);
        EXPECT_EQ(e->mainThread.difficultyMask, c.maskAfterLevel) << c.level;
        // Changed between the two instructions: level ran at time 1, and gamelevel reads this
        // value at time 2.
        g_gameData.status.difficulty = c.gameDifficulty;
        frame();
        EXPECT_EQ(e->mainThread.difficultyMask, c.maskAfterGame) << c.gameDifficulty;
        EXPECT_EQ(e->difficulty, c.level) << "the game's level leaves the enemy's";
    }
}

TEST_F(EclGame, PerDifficultyTablesReadByTheGamesDifficulty)
{
    struct Case {
        int row, difficulty;
        int32_t i;
        float f;
    };
    // Rows 0 to 31 and difficulties 0 to 7 exist. Row 5 on difficulty 3 reads 13 and 3.5;
    // difficulty 8 and rows -1 and 32 leave the -4 put into both outputs beforehand.
    const Case cases[] = {
        {5, 3, 13, 3.5f},  {5, 0, 10, 0.5f},   {5, 7, 17, 7.5f},
        {5, 8, -4, -4.0f}, {-1, 3, -4, -4.0f}, {32, 3, -4, -4.0f},
    };
    EnemyCtrlInf* m = enemyCtrls[0].get();
    for (const Case& c : cases) {
        // Made on difficulty 0 so that its script runs; read on the case's.
        g_gameData.status.difficulty = 0;
        EnemyInf* e = spawn(0, "Tables");
        g_gameData.status.difficulty = c.difficulty;
        e->inherited[0] = static_cast<uint32_t>(-4);
        setLocalF(e, 0, -4.0f);
        e->inherited[1] = static_cast<uint32_t>(c.row);
        // The row for the writes at time 1, bad in both forms: -1 while row 5 is read, 32
        // otherwise. The checks after the loop look at the ends of the table, where a row forced
        // into range would have left a 1.
        e->inherited[2] = c.row == 5 ? static_cast<uint32_t>(-1) : 32u;
        frame(2);
        EXPECT_EQ(static_cast<int32_t>(e->inherited[0]), c.i) << c.row << " " << c.difficulty;
        EXPECT_EQ(localF(e, 0), c.f) << c.row << " " << c.difficulty;
    }
    EXPECT_EQ(m->intTable[5][3], 13) << "a bad row wrote nothing";
    EXPECT_EQ(m->intTable[31][7], 0);
    EXPECT_EQ(m->intTable[0][0], 0);
    EXPECT_EQ(m->floatTable[0][0], 0.0f);
}

// The sub changes the spirit kind at times 1, 2 and 3, one change a frame. The kind follows each
// time, but the side's count rises with the first alone.
TEST_F(EclGame, SpiritsAreCountedOnce)
{
    EnemyInf* e = make("Spirits");
    frame();
    EXPECT_EQ((e->flags & kEnemySpiritKind) >> kEnemySpiritShift, 3u);
    EXPECT_EQ(ghosts.spiritCount[0], 1);
    frame();
    EXPECT_EQ((e->flags & kEnemySpiritKind) >> kEnemySpiritShift, 5u);
    EXPECT_FALSE(e->flags & kEnemyPurified);
    frame();
    EXPECT_EQ((e->flags & kEnemySpiritKind) >> kEnemySpiritShift, 2u);
    EXPECT_TRUE(e->flags & kEnemyPurified);
    EXPECT_EQ(ghosts.spiritCount[0], 1) << "one enemy, counted once";
    EXPECT_EQ(ghosts.spiritCount[1], 0);
}

TEST_F(EclGame, WaitingForThePlayerThenTheDialogueBit)
{
    // The script is held in states 2 and 4 and goes on in state 0. The dialogue bit is checked on
    // both sides of the wait because it is raised when the wait ends, not when it begins.
    players[0]->state = 2;
    EnemyInf* e = make("WaitsForPlayer");
    frame(3);
    EXPECT_EQ(e->inherited[0], 0u);
    EXPECT_FALSE(playWord & kPlayDialogue);
    players[0]->state = 4;
    frame();
    EXPECT_EQ(e->inherited[0], 0u);
    players[0]->state = 0;
    frame();
    EXPECT_EQ(e->inherited[0], 1u);
    EXPECT_TRUE(playWord & kPlayDialogue);
}

TEST_F(EclGame, TheRivalLosesAndGetsAnExtraAttack)
{
    std::unique_ptr<ExtraAttackInf> ex(ExtraAttackInf::create(1));
    ASSERT_TRUE(ex);
    players[1]->pos = Vec3Inf{-20.0f, 380.0f, 0.0f};
    getSideStatus(1)->lives = 3;
    EnemyInf* e = spawn(0, "BeatsRival");
    e->inherited[0] = 0x1234u;
    // The second variable is given a value as well to show that it does not travel: 0x1234 turns
    // up in word 18 of the block, 0x5678 nowhere.
    e->inherited[1] = 0x5678u;
    const int misses[2] = {getSideStatus(0)->misses, getSideStatus(1)->misses};
    frame(2);
    // Lives set to 0, then the hit takes one more.
    EXPECT_EQ(getSideStatus(1)->lives, -1);
    EXPECT_EQ(getSideStatus(1)->misses, misses[1] + 1);
    EXPECT_EQ(players[1]->state, 2);
    EXPECT_EQ(getSideStatus(0)->misses, misses[0]);
    // The rival's controller made one object from the block.
    ListLinkInf* first = ex->controller->objects.head.next;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->next, nullptr);
    const auto* object = static_cast<const ExtraAttackBaseInf*>(first->node);
    // Starts as zeros, so a word not filled in below is checked to be 0. The first five are the
    // rival's position and the two numbers of the script's rivalattack.
    uint32_t expected[21] = {};
    const float words[5] = {-20.0f, 380.0f, 0.0f, 1.5f, -2.25f};
    std::memcpy(expected, words, sizeof words);
    expected[15] = 1;
    expected[18] = 0x1234u;
    expected[20] = 1;
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(static_cast<uint32_t>(launchWord(object->params, k)), expected[k])
            << "word " << k;
}

} // namespace
