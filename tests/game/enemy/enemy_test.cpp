// Enemies: ids, creation and its first tick, the difficulty mask, the
// default death sprite, leaving the field, slowdown, the sprites that follow
// the enemy, the body's movement animation, movement bounds and the searches
// over a side's enemies.
#include "enemy/enemy_support.h"

#include "core/sprite/sprtctrl.h"
#include "core/timer.h"
#include "player/aura_support.h"
#include "game/player/aura.h"
#include "core/log.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The lower 16 bits of the id that follows: 5 gives 6, while 0xffff wraps to 1 because 0 is left
// out.
uint32_t nextLow(uint32_t low)
{
    return low == 0xffff ? 1 : low + 1;
}

// In "Masked" the two masks complement each other in eight bits: 0x4 takes the third difficulty
// bit and 0xfb the other seven, so one of the two anmindex lines runs for a level below 8.
// "Parent" makes its child at script time 3, late enough for the child to be born inside a manager
// pass.
const char* const kBasic = R"(
.anim tbody.anm
.sub Idle
0: 9999999: end
.sub Bar
0: anmindex 2
slotsprite 0 6
9999999: end
.sub Body
0: anmindex 2
slotbody 0 0
9999999: end
.sub Mover
0: anmindex 2
slotsprite 0 0
dir 0.0 4.0
9999999: end
.sub First
0: anmindex 9
9999999: end
.sub Masked
0: anmindex 1 diff=0x4
anmindex 2 diff=0xfb
9999999: end
.sub Parent
3: child Idle 0.0 0.0 1 0 0
9999999: end
)";

// Gives the tests a manager on both sides for the same small script file. A test that needs other
// subs puts its own file into the archive and replaces side 0's manager.
class EnemyBasics : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        putScripts({{"t.ecl", kBasic}});
        ASSERT_TRUE(makeManager(0, "t.ecl"));
        ASSERT_TRUE(makeManager(1, "t.ecl"));
    }
    // One more frame of an enemy alone, as the manager would run it.
    static int tickAgain(EnemyInf* e)
    {
        // Creation leaves the ticked mark set; without clearing it the enemy would still count as
        // done for this frame. The result is that of tick: 0 while the enemy stays, -1 when it is
        // to go.
        e->flags &= ~kEnemyTicked;
        return e->tick();
    }
};

TEST_F(EnemyBasics, IdsCountBothSidesAndAManagerTakesOne)
{
    // Made on side 0 so that the next enemy has a known predecessor: the upper half of an id tells
    // the side of what was made before it, not the enemy's own side.
    spawn(0, "Idle");
    EnemyInf* a = spawn(1, "Idle");
    EnemyInf* b = spawn(1, "Idle");
    const uint32_t lowA = static_cast<uint32_t>(a->id) & 0xffff;
    const uint32_t lowB = static_cast<uint32_t>(b->id) & 0xffff;
    EXPECT_EQ(lowB, nextLow(lowA));
    EXPECT_EQ(a->id >> 16, 0) << "the enemy before it was made on side 0";
    EXPECT_EQ(b->id >> 16, 1);
    EXPECT_EQ(g_lastEnemyId, b->id);
    EXPECT_NE(lowA, 0u);

    // Creating a manager uses up an id as well. If b has lower half 6, the manager takes 7 with
    // upper half 1, as b is on side 1, and c gets 8 with upper half 0.
    EnemyCtrlInf extra;
    EXPECT_EQ(g_lastEnemyId, static_cast<int32_t>(nextLow(lowB) | 1u << 16));
    EnemyInf* c = spawn(1, "Idle");
    EXPECT_EQ(c->id, static_cast<int32_t>(nextLow(nextLow(lowB)))) << "upper half 0 after it";
}

TEST_F(EnemyBasics, BigLifeFromAThousand)
{
    EXPECT_TRUE(spawn(0, "Idle", {0, 100, 0}, 1000)->flags & kEnemyBigLife);
    EXPECT_FALSE(spawn(0, "Idle", {0, 100, 0}, 999)->flags & kEnemyBigLife);
    EnemyInf* e = spawn(0, "Idle", {0, 100, 0}, 1234);
    EXPECT_EQ(e->life, 1234);
    EXPECT_EQ(e->maxLife, 1234);
    EXPECT_EQ(e->lifeToPhase, 1234);
    EXPECT_EQ(e->invulnerableTimer.current, 1) << "two frames without life loss, one gone";
}

TEST_F(EnemyBasics, DifficultyMaskHasOneBitBelowEight)
{
    struct Case {
        int32_t stored;
        int level;
        uint8_t mask;
    };
    // The stored level is clamped to 0..99999 and the mask is 1 shifted left by it, but 0 from
    // level 8 on: 7 gives 0x80, 8 gives 0, and -5 becomes level 0 with mask 0x1.
    const Case cases[] = {{0, 0, 0x1}, {2, 2, 0x4},       {7, 7, 0x80},       {8, 8, 0},
                          {31, 31, 0}, {99999, 99999, 0}, {100000, 99999, 0}, {-5, 0, 0x1}};
    for (const Case& c : cases) {
        g_gameData.status.difficulty = c.stored;
        EnemyInf* e = spawn(0, "Idle");
        EXPECT_EQ(e->difficulty, c.level) << c.stored;
        EXPECT_EQ(g_gameData.status.difficulty, c.level) << "clamped and written back";
        EXPECT_EQ(e->mainThread.difficultyMask, c.mask) << c.stored;
    }
    // Level 2 has mask 0x4, which meets the first line of "Masked" and not 0xfb; level 0 has mask
    // 0x1, where it is the other way round.
    g_gameData.status.difficulty = 2;
    EXPECT_EQ(spawn(0, "Masked")->anmIndex, 1);
    g_gameData.status.difficulty = 0;
    EXPECT_EQ(spawn(0, "Masked")->anmIndex, 2);
}

TEST_F(EnemyBasics, FirstInstructionsRunAtCreationAndEachEnemyTicksOncePerFrame)
{
    EnemyInf* e = spawn(0, "First");
    EXPECT_EQ(e->anmIndex, 9) << "inside createEnemy";
    EXPECT_TRUE(e->flags & kEnemyTicked);
    EXPECT_EQ(e->ageTimer.current, 1);
    frame();
    EXPECT_EQ(e->ageTimer.current, 1) << "made before the pass: ticked once this frame";
    EXPECT_FALSE(e->flags & kEnemyTicked);
    frame();
    EXPECT_EQ(e->ageTimer.current, 2);

    spawn(1, "Parent");
    frame(4); // its time 3 comes in the fourth pass: the first skips it
    std::vector<EnemyInf*> side1 = enemiesOf(1);
    ASSERT_EQ(side1.size(), 2u);
    // The list runs newest first, so the child stands before its parent. Its age is already 1 from
    // the tick inside its creation.
    EnemyInf* child = side1[0];
    EXPECT_EQ(child->ageTimer.current, 1);
    frame();
    EXPECT_EQ(child->ageTimer.current, 1) << "made during the pass: the next pass skips it";
    frame();
    EXPECT_EQ(child->ageTimer.current, 2);
}

// The creation tick's update reports the ended script and leaves the enemy
// marked as updated; the next pass skips it as ticked, the one after that
// finds it updated and the third ends it.
TEST_F(EnemyBasics, AnUndefinedSubEndsWithinThreePasses)
{
    EnemyInf* e = spawn(0, "NoSuchSub");
    ASSERT_TRUE(e);
    frame(2);
    EXPECT_EQ(enemiesOf(0).size(), 1u);
    frame();
    EXPECT_TRUE(enemiesOf(0).empty());
    EXPECT_EQ(enemyCtrls[0]->enemyCount, 0);
}

TEST_F(EnemyBasics, DefaultDeathSpriteFollowsTheMainSprite)
{
    struct Case {
        int anm, script, death;
    };
    // In sprite file 2 the script number picks the death script; the other files here give 37
    // whatever the script. So script 5 gives 33 in file 2 but 37 in file 3.
    const Case cases[] = {{2, 5, 33},   {2, 25, 33}, {2, 53, 33}, {2, 91, 33}, {2, 15, 45},
                          {2, 106, 45}, {2, 10, 41}, {2, 56, 41}, {2, 96, 41}, {2, 30, 51},
                          {2, 35, 50},  {2, 40, 49}, {2, 7, 37},  {3, 5, 37},  {0, 0, 37}};
    // Writes one sub per case, named after its numbers, such as "D2_5" for script 5 of file 2.
    // "Given" sets its own death sprite, which the default must not overwrite.
    std::string text = ".sub Given\n0: deathsprite 4 12\n9999999: end\n";
    for (const Case& c : cases)
        text += ".sub D" + std::to_string(c.anm) + "_" + std::to_string(c.script) +
                "\n0: anmindex " + std::to_string(c.anm) + "\nslotsprite 0 " +
                std::to_string(c.script) + "\n9999999: end\n";
    putScripts({{"d.ecl", text}});
    makeManager(0, "d.ecl");
    for (const Case& c : cases) {
        const std::string sub = "D" + std::to_string(c.anm) + "_" + std::to_string(c.script);
        EnemyInf* e = spawn(0, sub.c_str());
        EXPECT_EQ(e->deathScript, c.death) << sub;
        EXPECT_EQ(e->deathAnm, 1) << sub;
        // The lowest id bit chooses between two sounds: an even id gives 3, an odd one 4.
        EXPECT_EQ(e->deathSound, 3 + (e->id & 1));
    }
    EnemyInf* e = spawn(0, "Given");
    EXPECT_EQ(e->deathScript, 12);
    EXPECT_EQ(e->deathAnm, 4);
}

TEST_F(EnemyBasics, LeavingTheFieldByTheMainSpritesSize)
{
    struct Case {
        float x, y;
        bool entered;
        uint32_t protect;
        int result;
    };
    // The bar is 200 x 20, so its edges lie 100 and 10 from the position, and y grows downwards:
    // at y = -20 the bottom edge is at -10, which is outside. Sideways protection ends the test
    // for an enemy that is out sideways, which is why (-250, 600) stays; at (0, 600) it is not out
    // sideways, so the vertical test still removes it.
    const Case cases[] = {
        {-240, 100, true, 0, 0},  // right edge at -140
        {-250, 100, true, 0, -1}, // right edge at -150
        {240, 100, true, 0, 0},
        {250, 100, true, 0, -1},
        {0, 455, true, 0, 0}, // top edge at 445
        {0, 460, true, 0, -1},
        {0, -20, false, 0, 0}, // never entered: stays
        {0, -20, true, 0, -1},
        {0, -20, true, kProtectLeaveVertically, 0},
        {-250, 100, true, kProtectLeaveSideways, 0},
        {-250, 600, true, kProtectLeaveSideways, 0}, // no vertical test then
        {0, 600, true, kProtectLeaveSideways, -1},
        {-250, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Spawned at the default (0, 100), well inside, so the on-field flag is set before the
        // case changes anything. The extra tick here also brings the main sprite's size, which the
        // edge test needs.
        EnemyInf* e = spawn(0, "Bar");
        ASSERT_EQ(tickAgain(e), 0);
        EXPECT_FLOAT_EQ(e->mainWidth, 200.0f);
        EXPECT_FLOAT_EQ(e->mainHeight, 20.0f);
        if (!c.entered)
            e->flags &= ~kEnemyOnField;
        e->protectFlags = c.protect;
        // The absolute motion is moved, not motion.pos, because the tick works out motion.pos anew
        // from it.
        e->absMotion.pos = Vec3Inf{c.x, c.y, 0};
        EXPECT_EQ(tickAgain(e), c.result) << c.x << " " << c.y << " " << c.protect;
    }
    // Entering sets the flag for good.
    EnemyInf* e = spawn(0, "Bar", {0, -40, 0});
    // At y = -40 the bottom edge is at -30, outside, yet the enemy stays because it has not been
    // on the field. After the visit to y = 20 the flag remains, so y = -20 ends it.
    EXPECT_EQ(tickAgain(e), 0);
    EXPECT_FALSE(e->flags & kEnemyOnField);
    e->absMotion.pos = Vec3Inf{0, 20, 0};
    EXPECT_EQ(tickAgain(e), 0);
    EXPECT_TRUE(e->flags & kEnemyOnField);
    e->absMotion.pos = Vec3Inf{0, -20, 0};
    EXPECT_EQ(tickAgain(e), -1);
}

TEST_F(EnemyBasics, SlowdownRunsAFrameSlowerAndRestoresTheGameSpeed)
{
    EnemyInf* e = spawn(0, "Mover", {0, 100, 0});
    // This pass just clears the ticked mark left by creation, so the values read next are those of
    // the creation tick.
    frame();
    const float x = e->motion.pos.x;
    const float scriptTime = e->mainThread.time;
    SprtInf* body = e->getSlotSprt(0);
    ASSERT_TRUE(body);
    // A slowdown of 0.25 runs the tick at 0.75 of the normal speed: the 4 units per frame of
    // "Mover" become 3 and script time advances by 0.75. The full step after it brings the
    // distance to 3 + 4 = 7.
    e->slowdown = 0.25f;
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(g_gameSpeed, 1.0f);
    EXPECT_NEAR(e->motion.pos.x - x, 3.0f, 0.011f);
    EXPECT_FLOAT_EQ(e->mainThread.time - scriptTime, 0.75f);
    EXPECT_FLOAT_EQ(body->slowdown, 0.25f);
    EXPECT_TRUE(e->flags & kEnemySlowedOnce);
    e->slowdown = 0.0f;
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(body->slowdown, 0.0f);
    EXPECT_NEAR(e->motion.pos.x - x, 7.0f, 0.021f);
}

TEST_F(EnemyBasics, SpritesFollowWithOffsetsParentsAndRotationModes)
{
    // Slots 6..10 hold the sprites with user bytes 1..5 and slot 11 the one with 0, as the user
    // byte is the rotation mode. Slot 3 is the anchor whose script position (5, 7) slot 2 takes on
    // as its child. The heading of 2.5 radians points left.
    putScripts({{"s.ecl", R"(
.anim tbody.anm
.sub Sprites
0: anmindex 2
slotsprite 0 0
slotsprite 1 0
slotoffset 1 10.0 0.0
slotsprite 3 20
slotsprite 2 0
slotparent 2 3
slotsprite 4 0
slotparent 4 9
slotsprite 5 0
slotparent 5 99
slotsprite 6 11
slotsprite 7 12
slotsprite 8 13
slotsprite 9 14
slotsprite 10 15
slotsprite 11 10
slotsprite 14 0
slotsprite 15 0
dir 2.5 3.0
9999999: end
)"}});
    makeManager(0, "s.ecl");
    EnemyInf* e = spawn(0, "Sprites", {0, 100, 0});
    SprtInf* still = e->getSlotSprt(14);
    ASSERT_TRUE(still);
    // A position that following the enemy would overwrite, so the checks below can tell that the
    // tick left slot 14 alone.
    still->entityPos = Vec3Inf{1, 2, 3};
    ASSERT_EQ(tickAgain(e), 0);
    const Vec3Inf p = e->motion.pos;
    auto at = [&](int slot) { return e->getSlotSprt(slot)->entityPos; };
    EXPECT_FLOAT_EQ(at(0).x, p.x);
    EXPECT_FLOAT_EQ(at(1).x, p.x + 10.0f);
    EXPECT_FLOAT_EQ(at(2).x, p.x + 5.0f) << "the parent's script position is added";
    EXPECT_FLOAT_EQ(at(2).y, p.y + 7.0f);
    EXPECT_FLOAT_EQ(at(4).x, p.x) << "an empty parent slot counts as none";
    EXPECT_FLOAT_EQ(at(5).x, p.x) << "a parent outside 0..15 counts as none";
    EXPECT_FLOAT_EQ(at(14).x, 1.0f) << "slot 14 keeps its own position";
    EXPECT_FLOAT_EQ(at(15).x, 0.0f) << "and so does slot 15";

    const float a = atan2Float(e->motion.velocity.y, e->motion.velocity.x);
    // Guards the table below: modes 2 and 3 agree on the angle plus pi just for a heading to the
    // left.
    ASSERT_GT(std::fabs(a), kHalfPi);
    const float expected[] = {a, normalizeAngle(a + kPi), normalizeAngle(a + kPi),
                              normalizeAngle(a + kHalfPi), normalizeAngle(a - kHalfPi)};
    for (int mode = 1; mode <= 5; ++mode) {
        // Mode 1 is in slot 6 and mode 5 in slot 10. Relative to the heading the modes turn by 0,
        // pi, pi, half pi and minus half pi, mode 2 being mirrored in x as well.
        SprtInf* s = e->getSlotSprt(5 + mode);
        EXPECT_FLOAT_EQ(s->rotation.z, expected[mode - 1]) << mode;
        EXPECT_EQ(s->rotationChanged, 1) << mode;
    }
    EXPECT_LT(e->getSlotSprt(7)->scale.x, 0.0f) << "mode 2 heading left shows mirrored";
    EXPECT_FLOAT_EQ(e->getSlotSprt(11)->rotation.z, 0.0f) << "mode 0 leaves the rotation";
    // The shape angle is the one mode 5 gives, a quarter turn back from the heading.
    EXPECT_FLOAT_EQ(e->shapeAngle, expected[4]);

    // Heading right, mode 2 shows unmirrored with the plain angle.
    e->absMotion.setAngle(0.5f);
    ASSERT_EQ(tickAgain(e), 0);
    const float b = atan2Float(e->motion.velocity.y, e->motion.velocity.x);
    EXPECT_FLOAT_EQ(e->getSlotSprt(7)->rotation.z, b);
    EXPECT_GT(e->getSlotSprt(7)->scale.x, 0.0f);
}

TEST_F(EnemyBasics, SimpleSpritesSitOnThePosition)
{
    // Script 11 has user byte 1, which would turn the sprite to the heading, and the slot has an
    // offset of (10, 10). Simple sprites have to ignore both.
    putScripts({{"s.ecl", ".anim tbody.anm\n.sub S\n0: anmindex 2\nslotsprite 3 11\n"
                          "slotoffset 3 10.0 10.0\ndir 1.0 2.0\n9999999: end\n"}});
    makeManager(0, "s.ecl");
    // Filled in by hand because spawn has no argument for simpleSprites.
    EnemyParamInf p;
    p.clear();
    p.pos = Vec3Inf{20, 100, 0};
    p.simpleSprites = 1;
    EnemyInf* e = enemyCtrls[0]->createEnemy("S", &p);
    ASSERT_EQ(tickAgain(e), 0);
    SprtInf* s = e->getSlotSprt(3);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->entityPos.x, e->motion.pos.x);
    EXPECT_FLOAT_EQ(s->entityPos.y, e->motion.pos.y);
    EXPECT_FLOAT_EQ(s->rotation.z, 0.0f);
}

TEST_F(EnemyBasics, BodyScriptFollowsTheHorizontalDirection)
{
    // k by (from, to): -1 left, 0 still, 1 right; -9 none (no change).
    struct Case {
        int from, to, k;
    };
    // The k values are script numbers counted from baseScript, which is 0 here. Starting to the
    // left plays 1 and to the right 2, also straight from the opposite direction; stopping plays 3
    // after left and 4 after right. State 7 is none of the three directions, and leaving it plays
    // 0.
    const Case cases[] = {{-1, -1, -9}, {-1, 0, 3}, {-1, 1, 2}, {0, -1, 1}, {0, 0, -9},
                          {0, 1, 2},    {1, -1, 1}, {1, 0, 4},  {1, 1, -9}, {7, 1, 0}};
    for (const Case& c : cases) {
        EnemyInf* e = spawn(0, "Body", {0, 100, 0});
        ASSERT_TRUE(e->flags & kEnemyMoveAnim);
        ASSERT_EQ(e->baseScript, 0);
        // The handle's value shows whether the sprite was replaced: a new script means a new
        // sprite in the slot, while an unchanged direction must keep the old one.
        const uint32_t before = e->sprites[0].value;
        e->moveAnimState = c.from;
        // The direction comes from the change in x during the tick, so one unit either way is
        // enough, and 0 means standing still.
        e->absMotion.pos.x += static_cast<float>(c.to);
        ASSERT_EQ(tickAgain(e), 0);
        SprtInf* s = e->getSlotSprt(0);
        ASSERT_TRUE(s);
        if (c.k < 0) {
            EXPECT_EQ(e->sprites[0].value, before) << c.from << " " << c.to;
        } else {
            EXPECT_NE(e->sprites[0].value, before) << c.from << " " << c.to;
            EXPECT_EQ(s->scriptNumber, c.k) << c.from << " " << c.to;
            EXPECT_EQ(s->layer, e->layerBase + 7);
        }
        EXPECT_EQ(e->moveAnimState, c.to == 0 && c.from == 7 ? 7 : c.to);
    }
}

TEST_F(EnemyBasics, BoundsClampThePositionAndTheAbsoluteMotion)
{
    // The bounds are a centre and a size: (0, 200) with 100 x 50 allows x from -50 to 50 and y
    // from 175 to 225.
    putScripts({{"b.ecl", ".sub B\n0: bounds 0.0 200.0 100.0 50.0\nrelpos 5.0 0.0\n"
                          "9999999: end\n"}});
    makeManager(0, "b.ecl");
    EnemyInf* e = spawn(0, "B", {0, 200, 0});
    // With the relative offset of 5 the enemy would be at x = 85. It is clamped to 50, and the
    // absolute motion gets 50 - 5 = 45, so that the sum of both gives the clamped position again.
    e->absMotion.pos = Vec3Inf{80, 300, 0};
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(e->motion.pos.x, 50.0f);
    EXPECT_FLOAT_EQ(e->motion.pos.y, 225.0f);
    EXPECT_FLOAT_EQ(e->absMotion.pos.x, 45.0f) << "the absolute motion is put back";
    EXPECT_FLOAT_EQ(e->absMotion.pos.y, 225.0f);
    // The opposite corner: -95 is clamped to -50 and 0 to 175.
    e->absMotion.pos = Vec3Inf{-100, 0, 0};
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(e->motion.pos.x, -50.0f);
    EXPECT_FLOAT_EQ(e->motion.pos.y, 175.0f);
}

TEST_F(EnemyBasics, TheChargeAuraSlowsAndPurifies)
{
    putScripts({{"a.ecl", R"(
.sub Walker
0: dir 0.0 2.0
9999999: end
.sub GhostPureHalvikDisable
0: anmindex 5
9999999: end
.sub Turned
0: anmindex 6
9999999: end
)"}});
    makeManager(0, "a.ecl");
    LendingAuraCtrl ctrl;
    RoundTestAura aura;
    aura.motion.pos = Vec3Inf{0, 100, 0};
    aura.radius = 40.0f;
    ctrl.aura = &aura;
    // The row refers to an object on this test's stack, so the pointer has to be cleared at the
    // end.
    g_sideTaskTable.rows[0].auraCtrl = &ctrl;
    EnemyInf* e = spawn(0, "Walker", {0, 100, 0});
    EXPECT_FLOAT_EQ(e->auraFactor, 0.0f) << "no charge and no lasting aura: no test";
    // A running charge switches the aura test on. The enemy is inside the radius of 40, gets a
    // factor of 0.5 and moves 1 unit instead of 2.
    timerSet(ctrl.chargeTimer, 1);
    float x = e->motion.pos.x;
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(e->auraFactor, 0.5f);
    EXPECT_FLOAT_EQ(e->absMotion.damping, 0.5f);
    EXPECT_NEAR(e->motion.pos.x - x, 1.0f, 0.011f) << "half speed inside the aura";
    // An enemy marked as untested is passed over by the aura, and its factor falls back to 0.
    e->protectFlags |= kProtectUntested;
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_FLOAT_EQ(e->auraFactor, 0.0f);
    e->protectFlags = 0;

    // The purifying contact turns an ordinary enemy and, once, a spirit one.
    aura.purifying = true;
    // An ordinary enemy goes to the sub "GhostPureHalvikDisable", seen by its anmindex of 5.
    ASSERT_EQ(tickAgain(e), 0);
    EXPECT_EQ(e->anmIndex, 5);
    EXPECT_TRUE(e->flags & kEnemyPurified);
    EnemyInf* spirit = spawn(0, "Walker", {10, 100, 0});
    // Nonzero spirit bits make it a spirit enemy, which turns to its own phase timeout sub
    // instead, here "Turned" with anmindex 6.
    spirit->flags |= 3u << kEnemySpiritShift;
    spirit->setPhaseTimeoutSub(0, "Turned");
    // With the charge timer at 0, the active aura alone must be enough for the contact.
    timerSet(ctrl.chargeTimer, 0);
    aura.active = true;
    ASSERT_EQ(tickAgain(spirit), 0);
    EXPECT_EQ(spirit->anmIndex, 6);
    EXPECT_TRUE(spirit->flags & kEnemyPurified);
    // Reset so that a second start of "Turned" would show as 6 again.
    spirit->anmIndex = 0;
    ASSERT_EQ(tickAgain(spirit), 0);
    EXPECT_EQ(spirit->anmIndex, 0) << "purified once";
    g_sideTaskTable.rows[0].auraCtrl = nullptr;
}

TEST_F(EnemyBasics, NearestEnemySearchesKeepTheNewestOfATie)
{
    // The older and newer enemies are both 30 from the origin, one on each side, and the newer has
    // to win. The two added after them are just 5 away but carry flags that keep them out of the
    // search, so a radius of 20 finds nobody.
    EnemyInf* distant = spawn(0, "Idle", {0, 100, 0});
    EnemyInf* older = spawn(0, "Idle", {30, 0, 0});
    EnemyInf* newer = spawn(0, "Idle", {-30, 0, 0});
    EnemyInf* hidden = spawn(0, "Idle", {5, 0, 0});
    hidden->flags |= kEnemyNotNearest;
    EnemyInf* untested = spawn(0, "Idle", {0, 5, 0});
    untested->protectFlags |= kProtectUntested;
    const Vec3Inf origin{0, 0, 0};
    EXPECT_EQ(enemyCtrls[0]->findNearestEnemy(&origin, 50.0f), newer->id);
    EXPECT_EQ(enemyCtrls[0]->findNearestEnemy(&origin, 20.0f), 0);
    const Vec3Inf below{0, 90, 0};
    EXPECT_EQ(enemyCtrls[0]->findNearestEnemy(&below, 50.0f), distant->id);
    (void)older;

    EXPECT_EQ(enemyCtrls[0]->findNearestGhost(&origin), 0) << "no spirit enemies yet";
    // Either nonzero kind counts as a spirit enemy. The older one wins at distance 30; once it is
    // purified it drops out and the one at 100 is next. From (0, 500) that one is 400 away, beyond
    // the reach of 320.
    older->flags |= 2u << kEnemySpiritShift;
    distant->flags |= 1u << kEnemySpiritShift;
    EXPECT_EQ(enemyCtrls[0]->findNearestGhost(&origin), older->id);
    older->flags |= kEnemyPurified;
    EXPECT_EQ(enemyCtrls[0]->findNearestGhost(&origin), distant->id);
    const Vec3Inf away{0, 500, 0};
    EXPECT_EQ(enemyCtrls[0]->findNearestGhost(&away), 0) << "farther than 320";
}

} // namespace
