// The enemy instruction set's control and movement groups: child enemies,
// sprite slots and their sprites, free sprites for the effect task, other
// enemies of the side, and every form of movement.
#include "enemy/enemy_support.h"

#include "core/log.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "game/enemy/eclops.h"
#include "game/field/effect.h"
#include "script/sptoptable.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Loads small scripts for both sides, runs enemies on them and checks the fields the instructions
// leave behind. load() must come before spawn() or make(), since it builds the two managers.
// spawn() already runs the time 0 lines; make() adds the one pass that skips a new enemy, after
// which frame(n) reaches time n. Tests that need values untouched by later frames therefore use
// spawn(), and those that follow a movement use make(). Enemies stay listed from one case to the
// next, newest first, so index 0 is the latest one linked.
class EclTest : public EnemyTest {
protected:
    // One file of subs; each enemy runs one of them.
    void load(const std::string& subs)
    {
        // Every file starts with an anim file and a sub named Idle that does nothing, so a test
        // can ask for a plain enemy without writing one.
        putScripts({{"i.ecl", ".anim tbody.anm\n.sub Idle\n0: 9999999: end\n" + subs}});
        ASSERT_TRUE(makeManager(0, "i.ecl"));
        // Side 1 gets a manager from the same file because some tests link or place enemies across
        // the sides.
        ASSERT_TRUE(makeManager(1, "i.ecl"));
    }
    // An enemy after its creation frame: from here frame n runs its time n.
    EnemyInf* make(const char* sub, Vec3Inf pos = {0, 100, 0}, bool mirrored = false)
    {
        EnemyInf* e = spawn(0, sub, pos, 10, mirrored);
        frame(); // the pass after a creation skips the new enemy
        return e;
    }
    // A child made in its parent's first tick is linked before its parent.
    EnemyInf* firstChild(int side = 0) { return enemiesOf(side).at(1); }
    static int tickAgain(EnemyInf* e)
    {
        e->flags &= ~kEnemyTicked;
        return e->tick();
    }
};

TEST(EclTable, EveryEnemyRowHasAnInstruction)
{
    int rows = 0;
    for (const SptOpInfo& r : kSptOps)
        if (r.kind == SptOpKind::Owner) {
            EXPECT_TRUE(eclHasHandler(r.op)) << r.op << " " << r.name;
            ++rows;
        }
    // One number per instruction group, 248 in all. Adding or removing an Owner row needs the
    // matching number changed here.
    EXPECT_EQ(rows, 41 + 48 + 3 + 66 + 11 + 36 + 4 + 24 + 15);
    // Numbers without a handler, which shows that the query does not simply say yes.
    EXPECT_FALSE(eclHasHandler(299));
    EXPECT_FALSE(eclHasHandler(1042));
}

// --- Child enemies -------------------------------------------------------------------

TEST_F(EclTest, ChildEnemiesArePlacedAndMirroredByTheirOpcode)
{
    // The parent stands at (100, 50) and the child's offset is (16, 0). Relative forms give 100 +
    // 16 = 116, absolute ones 16, and a mirrored parent negates the result, -116 or -16. The x
    // depends on the parent's flag alone. The child's flag copies the parent's, except that the
    // "mirror" forms give it the opposite.
    struct Case {
        const char* op;
        bool parentMirrored;
        float x, y;
        bool mirrored;
    };
    const Case cases[] = {
        {"child", false, 116, 50, false},           {"child", true, -116, 50, true},
        {"childmirror", false, 116, 50, true},      {"childmirror", true, -116, 50, false},
        {"childabs", false, 16, 0, false},          {"childabs", true, -16, 0, true},
        {"childabsmirror", false, 16, 0, true},     {"childabsmirror", true, -16, 0, false},
        {"childsolo", false, 116, 50, false},       {"childsoloabs", false, 16, 0, false},
        {"childsolomirror", true, -116, 50, false}, {"childsoloabsmirror", false, 16, 0, true},
        {"childnear", false, 116, 50, false},
    };
    std::string subs;
    // An opcode listed twice writes the same sub twice with the same body, so it makes no
    // difference which one is found.
    for (const Case& c : cases)
        subs += std::string(".sub P_") + c.op + "\n0: " + c.op +
                " Kid 16.0 0.0 30 7 3\n"
                "9999999: end\n";
    load(subs + ".sub Kid\n0: 9999999: end\n");
    for (const Case& c : cases) {
        EnemyInf* parent =
            spawn(0, (std::string("P_") + c.op).c_str(), {100, 50, 0}, 10, c.parentMirrored);
        // Works straight after spawn() because the child is made in the parent's first tick.
        // Enemies of earlier cases sit further back in the list and do not move the index.
        EnemyInf* kid = firstChild();
        ASSERT_NE(kid, parent) << c.op;
        EXPECT_FLOAT_EQ(kid->absMotion.pos.x, c.x) << c.op << " " << c.parentMirrored;
        EXPECT_FLOAT_EQ(kid->absMotion.pos.y, c.y) << c.op;
        EXPECT_EQ((kid->flags & kEnemyMirrored) != 0, c.mirrored)
            << c.op << " " << c.parentMirrored;
        // The three numbers after the offset in the script: life 30, user parameter 7 and drop
        // kind 3.
        EXPECT_EQ(kid->life, 30);
        EXPECT_EQ(kid->userParam, 7);
        EXPECT_EQ(kid->dropRecord.mainKind, 3);
        EXPECT_EQ(kid->parentId, parent->id);
    }
}

// Three rules of creation: the caller's inherited words are copied to the new enemy, the manager's
// limit refuses a child, and the "solo" form refuses one while linked slot 0 names a live enemy.
TEST_F(EclTest, ChildrenTakeTheLocalsAndStopAtTheLimitOrALinkedEnemy)
{
    load(R"(
.sub Two
0: child Kid 0.0 0.0 1 0 0
child Kid 0.0 0.0 1 0 0
9999999: end
.sub Solo
0: childsolo Kid 0.0 0.0 1 0 0
9999999: end
.sub Kid
0: 9999999: end
)");
    EnemyParamInf p;
    p.clear();
    p.pos = Vec3Inf{0, 100, 0};
    for (int i = 0; i < kEnemyInherited; ++i)
        p.inherited[i] = 100u + static_cast<uint32_t>(i);
    EnemyInf* parent = enemyCtrls[0]->createEnemy("Idle", &p);
    EXPECT_EQ(parent->inherited[11], 111u);
    // One enemy exists already. The first child brings the count to 2, the second is refused, and
    // only then is the enemy running Two itself counted, which is why 3 are listed under a limit
    // of 2.
    enemyCtrls[0]->maxEnemies = 2;
    make("Two");
    EXPECT_EQ(enemiesOf(0).size(), 3u) << "the second child met the limit";
    EXPECT_EQ(enemyCtrls[0]->enemyCount, 3);

    enemyCtrls[1]->linkedIds[0] = spawn(1, "Idle")->id;
    spawn(1, "Solo");
    EXPECT_EQ(enemiesOf(1).size(), 2u) << "linked slot 0 holds a live enemy";
    // An id that belongs to no enemy. A stale link does not block the child, so both the new
    // parent and its child are added: 2 + 2 = 4.
    enemyCtrls[1]->linkedIds[0] = 0x7fff1234;
    spawn(1, "Solo");
    EXPECT_EQ(enemiesOf(1).size(), 4u);
}

// A new enemy's first frame runs inside its creation: a sub that makes
// itself at once, twice, would nest without end and double at every step.
TEST_F(EclTest, ASubMakingItselfAtOnceStopsAtTheNestingBound)
{
    load(R"(
.sub Self
0: child Self 0.0 0.0 1 0 0
child Self 0.0 0.0 1 0 0
9999999: end
)");
    clearLogText();
    globals.set(g_logBuffer.error, uint8_t{0});
    ASSERT_TRUE(spawn(0, "Self"));
    // One enemy per level of the bound; every creation past it is refused
    // with one error for the whole chain.
    EXPECT_EQ(enemiesOf(0).size(), 32u);
    // A bound on depth alone would not be enough: as the nesting unwinds, the second child line at
    // each level would build a branch of its own. 32 shows that those were refused too.
    EXPECT_EQ(enemyCtrls[0]->enemyCount, 32);
    EXPECT_EQ(g_logBuffer.error, 1);
    const std::string& log = g_logBuffer.text;
    const std::string said = "enemy sub Self not made";
    const size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    // Searches again from behind the first hit, so the message must appear exactly once.
    EXPECT_EQ(log.find(said, at + said.size()), std::string::npos) << log;
    // Play goes on, and the next creation is not refused.
    frame(3);
    EXPECT_EQ(enemiesOf(0).size(), 32u);
    // The bound is on nesting and not on the number of live enemies, so a 33rd one can still be
    // made.
    EXPECT_TRUE(spawn(0, "Idle"));
    EXPECT_EQ(enemiesOf(0).size(), 33u);
}

TEST_F(EclTest, ChildArgumentsMayBeVariables)
{
    // "frame 16" reserves 16 bytes of locals, and $0 and $4 are byte offsets into them, one used
    // as an integer and one as a float. The child lands at 10 - 8.5 = 1.5 and 100 + 2 = 102.
    load(R"(
.sub Var
0: frame 16
push 44
pop $0
pushf -8.5
popf $4
child Kid $4 2.0 $0 0 5
9999999: end
.sub Kid
0: 9999999: end
)");
    spawn(0, "Var", {10, 100, 0});
    EnemyInf* kid = firstChild();
    EXPECT_FLOAT_EQ(kid->absMotion.pos.x, 1.5f);
    EXPECT_FLOAT_EQ(kid->absMotion.pos.y, 102.0f);
    EXPECT_EQ(kid->life, 44);
    EXPECT_EQ(kid->dropRecord.mainKind, 5);
}

// --- Sprite slots ----------------------------------------------------------------------

TEST_F(EclTest, SlotSpritesComeAndGo)
{
    // Each step has its own time so that the test can look at the slots between steps. The last
    // two lines name slots 16 and -1, outside the array, and the script must get past them.
    load(R"(
.sub Slots
0: anmindex 2
slotsprite 3 1
slotsprite 0 2
1: slotsprite 3 -1
2: slotbody 0 0
3: bodystill
4: slotbodyextra 5
slotbodyextran 6 -1
slotbodyextran 7 0
slotsprite 16 1
slotsprite -1 1
9999999: end
)");
    EnemyInf* e = make("Slots");
    ASSERT_TRUE(e->getSlotSprt(3));
    EXPECT_EQ(e->getSlotSprt(3)->layer, 8);
    // Slot 0 is the body: filling it also records the anim index and script number as the enemy's
    // main ones, which slot 3 does not do.
    EXPECT_EQ(e->mainAnm, 2);
    EXPECT_EQ(e->mainScript, 2);
    EXPECT_FLOAT_EQ(e->mainWidth, 16.0f);
    frame();
    EXPECT_FALSE(e->getSlotSprt(3)) << "script -1 empties the slot and makes nothing";
    frame();
    EXPECT_TRUE(e->flags & kEnemyMoveAnim);
    EXPECT_EQ(e->baseScript, 0);
    frame();
    EXPECT_FALSE(e->flags & kEnemyMoveAnim);
    EXPECT_EQ(e->getSlotSprt(0)->scriptNumber, 0);
    frame();
    EXPECT_EQ(e->getSlotSprt(5)->scriptNumber, 5);
    // With -1 the numbered form uses the base script 0 itself; with 0 it gives script 5, the same
    // as the plain form in slot 5.
    EXPECT_EQ(e->getSlotSprt(6)->scriptNumber, 0);
    EXPECT_EQ(e->getSlotSprt(7)->scriptNumber, 5);
}

TEST_F(EclTest, SlotPropertiesSetTheSpriteOrClearAGoneSlot)
{
    // Slot 1 gets every property in turn, slot 2 a sprite that ends by itself, and slots 20 and -3
    // lie outside the array. The interpolating forms are checked by their end values, since no
    // frame has run yet.
    load(R"(
.sub Props
0: anmindex 2
slotsprite 1 0
slotsprite 2 7
slotrotate 1 1.25
slotcolor 1 10 20 30
slotalpha 1 40
slotalpha2 1 50
slotscale 1 2.0 3.0
slotscale2 1 4.0 5.0
slotlayer 1 12
slotblend 1 1
slotcolorto 1 10 0 100 110 120
slotalphato 1 10 0 200
slotalpha2to 1 10 0 220
slotscaleto 1 10 0 6.0 7.0
slotposto 1 10 0 30.0 40.0
slotinterrupt 1 3
slotoffset 1 4.0 5.0
slotparent 1 2
slotoffset 20 4.0 5.0
slotparent -3 2
5: slotcolor 2 1 2 3
slotrotate 2 1.0
9999999: end
)");
    EnemyInf* e = spawn(0, "Props"); // checked before the sprite runs a frame
    SprtInf* s = e->getSlotSprt(1);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->rotation.z, 1.25f);
    // The colour is packed with the first operand highest: 10, 20, 30 become 0a, 14, 1e. Alpha is
    // in the top byte and is checked apart from it.
    EXPECT_EQ(s->color & 0xffffff, 0x0a141eu);
    EXPECT_EQ(s->color >> 24, 40u);
    EXPECT_EQ(s->color2 >> 24, 50u);
    EXPECT_FLOAT_EQ(s->scale.x, 2.0f);
    EXPECT_FLOAT_EQ(s->scale2.y, 5.0f);
    EXPECT_EQ(s->layer, 12);
    EXPECT_EQ(s->blendMode, 1);
    EXPECT_EQ(s->colorInterp.duration, 10);
    EXPECT_EQ(s->colorInterp.end.b, 120);
    EXPECT_EQ(s->alphaInterp.end, 200);
    EXPECT_EQ(s->alpha2Interp.end, 220);
    EXPECT_EQ(s->colorMode, 1);
    EXPECT_FLOAT_EQ(s->scaleInterp.end.y, 7.0f);
    EXPECT_FLOAT_EQ(s->posInterp.end.x, 30.0f);
    EXPECT_FLOAT_EQ(e->spriteOffsets[1].x, 4.0f);
    EXPECT_EQ(e->spriteParents[1], 2);
    // The short-lived sprite of slot 2 has gone by the enemy's time 5.
    for (int i = 0; i < 6; ++i) {
        // Two things must advance: the enemy, to reach its time 5, and the sprite lists, so that
        // the sprite in slot 2 can end. Six frames are needed because the first one skips the new
        // enemy.
        frame();
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    EXPECT_EQ(e->sprites[2].value, 0u) << "a property on a gone sprite clears the slot";
}

TEST_F(EclTest, FreeSpritesGoToTheEffectTask)
{
    loadShotFiles();
    // Both effect tasks exist before the spawn because the script makes its sprites in its very
    // first tick. The one for side 1 is there to show that nothing goes to it.
    EffectInf* fx[2] = {EffectInf::create(0), EffectInf::create(1)};
    load(R"(
.sub Free
0: fxsprite 2 0
fxspritefree 2 1
fxspriteex 2 2
fxspriteturn 2 3 0.5
fxspriteat 2 4 10.0 20.0 0.75
fxspriteskip 2 16 0
fxspriteskip 2 17 3
fxspriteskip 30 17 3
fxeffect 0
9999999: end
)");
    // Counts the ids in the ring that still lead to a sprite; stale ones give null and are left
    // out.
    auto tracked = [&](int side) {
        int n = 0;
        for (SprtID& id : fx[side]->ring)
            n += id.get() ? 1 : 0;
        return n;
    };
    const int before = tracked(0);
    EnemyInf* e = spawn(0, "Free", {10, 100, 0});
    EXPECT_EQ(tracked(0) - before, 8);
    EXPECT_EQ(tracked(1), 0);
    std::vector<SprtInf*> made;
    // Keeps only sprites of anim index 2, the one the script names, so that they can be told apart
    // by script number. Seven of the eight new sprites belong to it.
    for (SprtID& id : fx[0]->ring)
        if (SprtInf* s = id.get(); s && s->getScriptGroup() == enemyCtrls[0]->getAnmGroup(2))
            made.push_back(s);
    ASSERT_EQ(made.size(), 7u);
    auto byScript = [&](int n) -> SprtInf* {
        for (SprtInf* s : made)
            if (s->scriptNumber == n)
                return s;
        return nullptr;
    };
    EXPECT_FLOAT_EQ(byScript(0)->entityPos.x, e->motion.pos.x);
    // The free form does not take the enemy's position: its x stays 0 although the enemy stands at
    // 10.
    EXPECT_FLOAT_EQ(byScript(1)->entityPos.x, 0.0f);
    EXPECT_FLOAT_EQ(byScript(3)->rotation.z, 0.5f);
    EXPECT_FLOAT_EQ(byScript(4)->entityPos.x, e->motion.pos.x + 10.0f);
    EXPECT_FLOAT_EQ(byScript(4)->rotation.z, 0.75f);
    // The two ages are compared with each other, so the result does not depend on how many frames
    // either sprite has run.
    EXPECT_EQ(byScript(17)->ageTimer.current - byScript(16)->ageTimer.current, 3)
        << "skipped ahead three frames; none with 0";
    delete fx[0];
    delete fx[1];
}

TEST_F(EclTest, OtherEnemiesOfTheSide)
{
    load(R"(
.sub Ask
0: frame 16
1: enemypos $0 $4 $8
childabs Kid $0 $4 1 0 0
9999999: end
.sub Kill
0: frame 16
1: killenemy $8
deathsprite 5 6
9999999: end
.sub Kid
0: 9999999: end
)");
    // The ids come in through a frame variable that the test fills.
    auto withId = [&](const char* sub, int32_t id, Vec3Inf at) {
        // The order matters: make() runs "frame 16", which reserves the locals, then the id goes
        // into the word at offset 8, which the script calls $8, and the next frame runs time 1,
        // which reads it.
        EnemyInf* e = make(sub, at);
        e->mainThread.storeWord(e->mainThread.bp + 8, static_cast<uint32_t>(id));
        frame();
        return e;
    };
    EnemyInf* target = spawn(0, "Idle", {30, 40, 0});
    withId("Ask", target->id, {-5, 90, 0});
    // The child is made at the position read into $0 and $4, so its place shows what enemypos
    // returned.
    EXPECT_FLOAT_EQ(enemiesOf(0)[0]->absMotion.pos.x, 30.0f);
    EXPECT_FLOAT_EQ(enemiesOf(0)[0]->absMotion.pos.y, 40.0f);
    withId("Ask", 0x7ffffff0, {-5, 90, 0});
    EXPECT_FLOAT_EQ(enemiesOf(0)[0]->absMotion.pos.x, -5.0f) << "none: its own position";
    // The killer is newer than its target, so the same pass removes it.
    const size_t before = enemiesOf(0).size();
    EnemyInf* killer = withId("Kill", target->id, {0, 100, 0});
    EXPECT_EQ(killer->deathAnm, 5);
    EXPECT_EQ(killer->deathScript, 6);
    const std::vector<EnemyInf*> now = enemiesOf(0);
    // The killer came and the target went, so the number is unchanged.
    EXPECT_EQ(now.size(), before);
    // Only the pointer's value is compared; the enemy it pointed to has been removed from the list
    // and must not be read.
    EXPECT_EQ(std::find(now.begin(), now.end(), target), now.end());
}

// --- Movement --------------------------------------------------------------------------

TEST_F(EclTest, PositionsKeepValuesAndRecomputeAtOnce)
{
    // -999999 or anything below it keeps the old value. Absolute: (7, 10) after pos, then (8, 12).
    // Relative: (3, 0), then (4, 1). The final position is the sum of the two, (12, 13).
    load(R"(
.sub Keep
0: pos -999999.0 10.0
relpos 3.0 -1000000.0
posadd 1.0 2.0 0.0
relposadd 1.0 1.0 0.0
9999999: end
.sub Centre
0: circle 0.0 0.0 10.0 0.0
1: centre 50.0 -999999.0
9999999: end
)");
    EnemyInf* e = make("Keep", {7, 100, 0});
    EXPECT_FLOAT_EQ(e->absMotion.pos.x, 8.0f);
    EXPECT_FLOAT_EQ(e->absMotion.pos.y, 12.0f);
    EXPECT_FLOAT_EQ(e->relMotion.pos.x, 4.0f);
    EXPECT_FLOAT_EQ(e->relMotion.pos.y, 1.0f);
    EXPECT_FLOAT_EQ(e->motion.pos.x, 12.0f) << "recomputed inside the instruction";
    EXPECT_FLOAT_EQ(e->motion.pos.y, 13.0f);

    EnemyInf* c = make("Centre", {0, 100, 0});
    frame();
    // While an enemy circles, the velocity fields hold the centre. x was set to 50 and y kept at
    // the 100 where it stood when the circle began.
    EXPECT_FLOAT_EQ(c->absMotion.velocity.x, 50.0f);
    EXPECT_FLOAT_EQ(c->absMotion.velocity.y, 100.0f);
}

// Covers linked slot 0 while empty, linked slot 0 naming an enemy of the other side, and an id
// nobody has. Where no enemy is found the position must stay as it was and not become zero.
TEST_F(EclTest, PositionsOfOtherEnemiesOrNone)
{
    load(R"(
.sub Linked
0: poslinked
relposlinked
9999999: end
.sub ById
0: posenemy 999
9999999: end
)");
    EnemyInf* l = spawn(0, "Linked", {5, 6, 0});
    EXPECT_FLOAT_EQ(l->absMotion.pos.x, 5.0f) << "no linked enemy: unchanged";
    EnemyInf* boss = spawn(1, "Idle", {40, 50, 0});
    enemyCtrls[0]->linkedIds[0] = boss->id;
    EnemyInf* l2 = spawn(0, "Linked", {5, 6, 0});
    EXPECT_FLOAT_EQ(l2->absMotion.pos.x, 40.0f) << "found on either side";
    EXPECT_FLOAT_EQ(l2->relMotion.pos.y, 50.0f);
    EnemyInf* b = spawn(0, "ById", {5, 6, 0});
    EXPECT_FLOAT_EQ(b->absMotion.pos.x, 5.0f);
}

TEST_F(EclTest, InterpolatedMovesStopWithZeroFrames)
{
    // Move goes from x 0 to 100 in 10 frames at an even rate, so it is at 50 when the second
    // moveto stops it at time 5. The keep value holds y at 100.
    load(R"(
.sub Move
0: moveto 10 0 100.0 -999999.0
5: moveto 0 0 0.0 0.0
9999999: end
.sub By
0: moveby 4 0 20.0 -999999.0
9999999: end
.sub Two
0: moveto2 4 0 99 -20.0 140.0
9999999: end
.sub Curve
0: movehermite 8 0.0 0.0 40.0 120.0 0.0 0.0
9999999: end
)");
    EnemyInf* e = make("Move", {0, 100, 0});
    frame(5);
    const float x = e->motion.pos.x;
    EXPECT_NEAR(x, 50.0f, 0.02f);
    frame(3);
    EXPECT_FLOAT_EQ(e->motion.pos.x, x) << "a move of 0 frames stops where it is";
    EXPECT_FLOAT_EQ(e->motion.pos.y, 100.0f);

    EnemyInf* m = make("By", {10, 100, 0}, true);
    frame(4);
    // The move of 20 is turned round but the starting x is not: 10 - 20 = -10.
    EXPECT_NEAR(m->motion.pos.x, -10.0f, 0.02f) << "the offset is mirrored";
    EnemyInf* t = make("Two", {0, 100, 0});
    frame(4);
    EXPECT_NEAR(t->motion.pos.x, -20.0f, 0.02f);
    EXPECT_NEAR(t->motion.pos.y, 140.0f, 0.02f);
    EnemyInf* h = make("Curve", {0, 100, 0});
    frame(8);
    EXPECT_NEAR(h->motion.pos.x, 40.0f, 0.02f);
    EXPECT_NEAR(h->motion.pos.y, 120.0f, 0.02f);
}

TEST_F(EclTest, MirroredAnglesAndTheirRawForms)
{
    load(R"(
.sub Dir
0: dir 0.0 2.0
9999999: end
.sub Raw
0: dirraw 0.0 2.0
9999999: end
.sub Angle
0: angle 0.5
speed 1.0
9999999: end
)");
    for (bool mirrored : {false, true}) {
        EnemyInf* d = make("Dir", {0, 100, 0}, mirrored);
        EnemyInf* r = make("Raw", {0, 100, 0}, mirrored);
        frame();
        // One check for both runs: the factor turns the sign so that an unmirrored enemy must move
        // right and a mirrored one left.
        EXPECT_LT(d->motion.velocity.x * (mirrored ? 1.0f : -1.0f), 0.0f) << mirrored;
        EXPECT_FLOAT_EQ(d->absMotion.angle, mirrored ? kPi : 0.0f);
        EXPECT_GT(r->motion.velocity.x, 0.0f) << "the raw form is never mirrored";
        EnemyInf* a = spawn(0, "Angle", {0, 100, 0}, 10, mirrored);
        // Mirroring an angle takes it from pi, so 0.5 becomes about 2.64.
        EXPECT_NEAR(a->absMotion.angle, mirrored ? kPi - 0.5f : 0.5f, 1e-6f);
    }
}

TEST_F(EclTest, AngleInterpolationTurnsTheShortWay)
{
    load(R"(
.sub Turn
0: dir 3.0 1.0
dirto 10 0 -3.0 -999999.0
9999999: end
.sub Alone
0: dir 3.0 1.0
turnto 10 0 -3.0
9999999: end
.sub Speed
0: speed 1.0
speedto 4 0 5.0
9999999: end
.sub Rate
0: speed 1.0
speedto 4 7 0.5
9999999: end
)");
    EnemyInf* e = make("Turn");
    EXPECT_FLOAT_EQ(e->absAngleInterp.start, 3.0f);
    // From 3.0 the direct way to -3.0 would be 6 radians. Adding a full turn to the target gives
    // about 3.283, only 0.283 away.
    EXPECT_NEAR(e->absAngleInterp.end, -3.0f + kTwoPi, 1e-5f);
    EXPECT_FLOAT_EQ(e->absSpeedInterp.end, 1.0f) << "keep value: the current speed";
    for (int i = 0; i < 10; ++i) {
        frame();
        // The interpolated value runs past pi and the stored angle wraps to the negative side, so
        // its size stays near 3 throughout.
        EXPECT_GT(std::fabs(e->absMotion.angle), 2.9f) << "through pi, never through 0";
    }
    EXPECT_NEAR(e->absMotion.angle, -3.0f, 1e-5f);

    EnemyInf* a = make("Alone");
    EXPECT_NEAR(a->absAngleInterp.end, 3.0f + angleDelta(-3.0f, 3.0f), 1e-5f);
    EnemyInf* s = make("Speed");
    frame(4);
    EXPECT_FLOAT_EQ(s->absMotion.speed, 5.0f);
    EnemyInf* r = make("Rate");
    frame(4);
    // 1.0 and three additions of 0.5. In this mode the last operand is a rate, where mode 0 takes
    // it as the speed to reach.
    EXPECT_FLOAT_EQ(r->absMotion.speed, 2.5f) << "mode 7 adds the rate every frame";
}

TEST_F(EclTest, CirclesAndEllipsesKeepOrTakeTheirCentre)
{
    // The operands of circle are angle, turn rate, radius and growth, each of which can be kept
    // with -999999. The second line of Circle thus changes only the turn rate, and the enemy goes
    // on from where it is.
    load(R"(
.sub Circle
0: circle 0.0 0.1 20.0 0.0
5: circle -999999.0 0.2 -999999.0 -999999.0
9999999: end
.sub Oval
0: oval 0.0 0.1 20.0 0.0 0.5 0.5
5: oval -999999.0 0.2 -999999.0 -999999.0 -999999.0 -999999.0
9999999: end
.sub OvalTo
0: oval 0.0 0.1 20.0 0.0 0.0 1.0
5: ovalto 10 0 0.1 30.0 0.0 0.0 1.0
9999999: end
.sub CircleTo
0: circle 0.0 0.1 20.0 0.0
5: circleto 10 0 0.1 40.0 1.0
9999999: end
)");
    EnemyInf* c = make("Circle", {0, 100, 0});
    EXPECT_FLOAT_EQ(c->absMotion.velocity.x, 0.0f) << "centred where it stood";
    EXPECT_FLOAT_EQ(c->absMotion.pos.x, 20.0f) << "and moved onto the circle at once";
    frame(5);
    EXPECT_FLOAT_EQ(c->absMotion.velocity.y, 100.0f) << "already circling: the centre stays";
    // In a circling motion speed holds the turn rate and angularSpeed the growth of the radius,
    // which is why circleto's 1.0 is looked for in angularSpeed further down.
    EXPECT_FLOAT_EQ(c->absMotion.speed, 0.2f);
    EnemyInf* o = make("Oval", {0, 100, 0});
    frame(5);
    EXPECT_FLOAT_EQ(o->absMotion.velocity.x, 0.0f);
    EXPECT_EQ(o->absMotion.mode(), kMotionEllipse);
    EnemyInf* t = make("OvalTo", {0, 100, 0});
    frame(5);
    EXPECT_GT(std::fabs(t->absMotion.velocity.x), 1.0f) << "ovalto always re-centres";
    EnemyInf* ct = make("CircleTo", {0, 100, 0});
    // Five frames to reach the circleto and ten for it to finish.
    frame(15);
    EXPECT_FLOAT_EQ(ct->absMotion.velocity.x, 0.0f) << "circleto keeps the centre";
    EXPECT_NEAR(ct->absMotion.radius, 41.0f, 1e-4f) << "40, then grown once";
    EXPECT_FLOAT_EQ(ct->absMotion.angularSpeed, 1.0f);
}

// Computes the heading a second time with its own generator from the same seed. The cases stand in
// every zone that the thresholds at x -50 and 50 and y 150 and 250 create, with the player on
// either side.
TEST_F(EclTest, WanderingDrawsFromTheGameGeneratorInOrder)
{
    load(R"(
.sub Wander
0: bounds 0.0 200.0 200.0 200.0
wander 30 0 2.0
9999999: end
)");
    struct Case {
        float x, y;
        float playerX;
    };
    const Case cases[] = {{-80, 200, 0}, {80, 200, 0}, {0, 200, 50}, {0, 200, -50},
                          {0, 110, 0},   {0, 290, 0},  {-80, 110, 0}};
    for (uint16_t seed : {1, 77, 4242, 60000})
        for (const Case& c : cases) {
            // Set before the spawn, since wander reads it in the enemy's first tick. No frame runs
            // in this loop, so enemies left from earlier cases draw nothing from the shared
            // generator.
            players[0]->pos.x = c.playerX;
            g_randGame = RandInf{seed, 0};
            RandInf mine{seed, 0};
            EnemyInf* e = spawn(0, "Wander", {c.x, c.y, 0});
            // The same draws by hand.
            float a;
            if (c.x < -50.0f) {
                // Left zone: up to 60 degrees to either side of straight right. The right zone
                // uses the same spread around pi, heading left.
                a = randSignedUnit(mine) * kPi * (1.0f / 3.0f);
            } else if (c.x > 50.0f) {
                a = normalizeAngle(randSignedUnit(mine) * kPi * (1.0f / 3.0f) + kPi);
            } else {
                a = randSignedUnit(mine) * kPi * 0.25f;
                // The middle zone alone makes a second draw. With the player to the right, one
                // remainder of three turns the enemy left; otherwise two of three do, so it leans
                // towards the player. An equal x counts as the player being on the left.
                const int r = rand16(mine) % 3;
                if (c.playerX > c.x ? r == 0 : r != 0)
                    a += kPi;
            }
            // Changes only the sign of the angle; its size stays as drawn.
            if (c.y < 150.0f)
                a = std::fabs(a);
            else if (c.y > 250.0f)
                a = -std::fabs(a);
            if (std::fabs(a + kHalfPi) < 0.05f)
                a = a < -kHalfPi ? -kHalfPi - 0.05f : -kHalfPi + 0.05f;
            else if (std::fabs(a - kHalfPi) < 0.05f)
                a = a < kHalfPi ? kHalfPi - 0.05f : kHalfPi + 0.05f;
            // Equal states mean that the instruction made the same number of draws; one more or
            // fewer would shift every later random value of the game.
            EXPECT_EQ(g_randGame.state, mine.state);
            EXPECT_FLOAT_EQ(e->absAngleInterp.start, a) << seed << " " << c.x << " " << c.y;
            // Start and end are the same angle: the heading stays fixed while the speed falls from
            // 2 to 0.
            EXPECT_FLOAT_EQ(e->absAngleInterp.end, a);
            EXPECT_FLOAT_EQ(e->absSpeedInterp.start, 2.0f);
            EXPECT_FLOAT_EQ(e->absSpeedInterp.end, 0.0f);
            if (c.x < -50.0f) {
                EXPECT_LE(std::fabs(a), kPi / 3.0f + 1e-5f) << "heads right";
            }
        }
}

TEST_F(EclTest, MergingLeavesThePositionAndStandsStill)
{
    // Gives the enemy an absolute heading, a relative circle and a relative move all at once, so
    // the merge has each kind of motion to end.
    load(R"(
.sub Merge
0: dir 1.0 2.0
relcircle 0.0 0.1 15.0 0.0
relmoveto 30 0 5.0 5.0
5: mergemotion
9999999: end
)");
    EnemyInf* e = make("Merge", {0, 100, 0});
    frame(5);
    // Taken right after the merge of time 5. The position shown is the sum of both motions, so
    // clearing the relative one without adding it to the absolute one would make the enemy jump.
    const Vec3Inf p = e->motion.pos;
    frame(3);
    EXPECT_NEAR(e->motion.pos.x, p.x, 0.011f);
    EXPECT_NEAR(e->motion.pos.y, p.y, 0.011f);
    EXPECT_FLOAT_EQ(e->relMotion.pos.x, 0.0f);
    EXPECT_EQ(e->relMoveInterp.duration, 0);
    EXPECT_EQ(e->relMotion.mode(), kMotionLinear);
    EXPECT_FLOAT_EQ(e->absMotion.speed, 0.0f);
}

TEST_F(EclTest, MirrorFlagAndBounds)
{
    // One instruction per time, so each frame() shows the effect of a single one. The operands 3
    // and 2 differ in bit 0: the first leaves the mirror flag set, the second clears it.
    load(R"(
.sub Flags
0: mirror 3
1: mirrorset 2
2: bounds 0.0 100.0 20.0 20.0
3: nobounds
9999999: end
)");
    EnemyInf* e = make("Flags");
    EXPECT_TRUE(e->flags & kEnemyMirrored);
    frame();
    EXPECT_FALSE(e->flags & kEnemyMirrored);
    frame();
    EXPECT_TRUE(e->flags & kEnemyBounded);
    // Index 2 is the third operand of bounds, stored as given.
    EXPECT_FLOAT_EQ(e->moveBounds[2], 20.0f);
    frame();
    EXPECT_FALSE(e->flags & kEnemyBounded);
}

} // namespace
