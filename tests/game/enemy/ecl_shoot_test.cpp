// The enemy instruction set's emitters and lasers: filling and firing an
// emitter, its behaviour entries, the absolute point, copies, the exclusion
// radius around the player, the cancels, the bullet transform routine, the
// four laser kinds made from an emitter and the instructions that find a
// laser by its id; emitter and entry numbers outside their arrays change
// nothing.
#include "enemy/ecl_shoot_support.h"
#include "enemy/enemy_life_support.h"
#include "writers/msgwriter.h"

#include "game/enemy/eclops.h"
#include "game/match/front.h"
#include "game/stage/msgformat.h"
#include "game/field/laser.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs short scripts on a side 0 enemy, or calls the pool and laser managers directly, then checks
// the bullets, lasers and emitter fields that result. A script goes through load() and make(),
// which runs its time 0 lines, and frame() carries it on to later times. The tests then read the
// side's two lists through live() and laserList(), both newest first, so index 0 is the last thing
// fired. The pools and laser managers are shared by the whole side, so a test that runs several
// cases must empty them in between.
class EclShoot : public EnemyLifeTest {
protected:
    // The base set-up comes first because the pools, the lasers and the player positions build on
    // it. Both players are put at y 2000, far from enemies standing near y 100; tests of aiming or
    // the exclusion radius bring player 0 back before the script runs.
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        ASSERT_TRUE(tasks.make());
        for (int s = 0; s < 2; ++s)
            players[s]->pos = Vec3Inf{0, 2000, 0};
    }
    // Enemy managers are destroyed while the pools and laser managers their enemies fire into
    // still exist, and the base class is torn down last.
    void TearDown() override
    {
        for (auto& m : enemyCtrls)
            m.reset();
        tasks.release();
        EnemyLifeTest::TearDown();
    }
    // Follows the active list from its head. A new bullet is linked at the front, so the first one
    // fired is at the back of the result. Cancelling bullets are still listed, and callers must
    // look at state to tell them apart.
    std::vector<BulletDataInf*> live(int side = 0) const
    {
        std::vector<BulletDataInf*> out;
        for (ListLinkInf* l = pools[side]->activeList.head.next; l; l = l->next)
            out.push_back(static_cast<BulletDataInf*>(l->node));
        return out;
    }
    // Same order as live(): of four lasers made in a row, the first is at index 3.
    std::vector<LaserDataInf*> laserList(int side = 0) const
    {
        std::vector<LaserDataInf*> out;
        for (ListLinkInf* l = lasers[side]->list.head.next; l; l = l->next)
            out.push_back(static_cast<LaserDataInf*>(l->node));
        return out;
    }
    // An enemy of side 0 running these lines at time 0 (after its creation
    // frame).
    EnemyInf* run(const std::string& lines, Vec3Inf pos = {0, 100, 0})
    {
        // The time 0 label covers each following line up to the next label, so a caller can add
        // its own "1:" part. The far-off end line keeps the enemy from finishing during a test.
        load(".sub T\n0: " + lines + "\n9999999: end\n");
        return make("T", pos);
    }

    FiringTasks tasks;
    // References into tasks, so the pointers that make() fills and release() clears are seen here
    // without copying. tasks is declared above them because members are initialised in declaration
    // order.
    BulletInf* const (&pools)[2] = tasks.pools;
    LaserInf* const (&lasers)[2] = tasks.lasers;
};

// emitreset alone must leave an emitter that can fire: the values checked here are its defaults,
// with no other emitter instruction in between.
TEST_F(EclShoot, AResetEmitterFiresOneBulletAlongItsAngleWithItsSound)
{
    players[0]->pos = Vec3Inf{100, 100, 0}; // aim mode 0 aims: the player lies along angle 0
    // Cleared just before the run so that the one sound counted below belongs to this shot.
    clearSounds();
    run("emitreset 0\nemitfire 0", {0, 100, 0});
    const std::vector<BulletDataInf*> b = live();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->type, 0);
    EXPECT_EQ(b[0]->colour, 0);
    EXPECT_FLOAT_EQ(b[0]->speed, 2.0f);
    EXPECT_NEAR(b[0]->angle, 0.0f, 1e-5f);
    EXPECT_EQ(soundPans(21).size(), 1u);
}

// The point replaces the enemy's position as the base, and the offset is still added: 50 + 5 and
// 60 - 5 give (55, 55). At time 1 an x of -999 switches the point off, and the polar offset of 10
// at a quarter turn gives (20, 100 + 10). Speed 0 keeps the bullets where they were fired.
TEST_F(EclShoot, TheAbsolutePointFiresFromItselfUntilSwitchedOff)
{
    EnemyInf* e = run(R"(emitreset 0
emitcount 0 1 1
emitaim 0 1
emitspeed 0 0.0 0.0
emitabspos 0 50.0 60.0
emitoffset 0 5.0 -5.0
emitfire 0
1: emitabspos 0 -999.0 60.0
emitoffsetpolar 0 1.5707964 10.0
emitfire 0)",
                      {20, 100, 0});
    std::vector<BulletDataInf*> b = live();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0]->pos.x, 55.0f);
    EXPECT_FLOAT_EQ(b[0]->pos.y, 55.0f);
    EXPECT_FLOAT_EQ(e->emitters[0].z, 0.0f) << "z 0 from the absolute point";
    frame();
    EXPECT_FLOAT_EQ(e->emitterAbsPos[0].z, 0.0f);
    // Fetched again because the earlier vector is a snapshot; the bullet of time 1 is now in front
    // of the old one.
    b = live();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0]->pos.x, 20.0f, 1e-4f) << "the enemy again, with the polar offset";
    EXPECT_NEAR(b[0]->pos.y, 110.0f, 1e-4f);
}

// Each emitter has a counter naming the entry the "next" forms write. For emitter 1 three writes
// bring it to 3, emitexback returns it to 2, and the fourth write fills entry 2 again and leaves
// 3. Writing entry k by number sets the counter to k + 1.
TEST_F(EclShoot, EntriesAreFilledInTurnAndByNumber)
{
    EnemyInf* e = run(R"(emitreset 1
emitexnext 1 0 1 10 11 1.0 1.5
emitexnext 1 1 2 20 21 2.0 2.5
emitexnextlong 1 0 4 30 31 32 33 3.0 3.5 3.25 3.75
emitexback 1
emitexnext 1 0 8 40 41 4.0 4.5
emitex 2 5 0 1 1 2 1.0 2.0
emitexnext 2 0 2 3 4 5.0 6.0
emitexlong 2 23 1 0x40000001 1 2 3 4 1.0 2.0 3.0 4.0
emitexname 2 6 "Named"
emitreset 3
emitexback 3)");
    // The short form's operands are emitter, async, kind, a, b, r and s; the long form has four
    // integers and four floats after the kind.
    const BulletExInf* x = e->emitters[1].ex;
    EXPECT_EQ(x[0].kind, 1u);
    EXPECT_EQ(x[0].a, 10);
    EXPECT_FLOAT_EQ(x[0].s, 1.5f);
    EXPECT_EQ(x[1].async, 1);
    EXPECT_EQ(x[1].b, 21);
    // 633 took the counter back: the short form rewrote entry 2's named
    // fields and kept the long form's others.
    EXPECT_EQ(x[2].kind, 8u);
    EXPECT_EQ(x[2].a, 40);
    EXPECT_FLOAT_EQ(x[2].r, 4.0f);
    EXPECT_EQ(x[2].c, 32);
    EXPECT_FLOAT_EQ(x[2].u, 3.75f);
    // Still empty, since the step back sent the fourth write to entry 2.
    EXPECT_EQ(x[3].kind, 0u);
    EXPECT_EQ(e->emitterExNext[1], 3);
    // 609 with k = 5, then 611 writes entry 6.
    const BulletExInf* y = e->emitters[2].ex;
    EXPECT_EQ(y[5].kind, 1u);
    EXPECT_EQ(y[6].kind, 2u);
    EXPECT_EQ(y[6].a, 3);
    EXPECT_STREQ(y[6].subName, "Named");
    EXPECT_EQ(y[23].kind, 0x40000001u);
    EXPECT_FLOAT_EQ(y[23].u, 4.0f);
    // 24 is one past the last entry, 23: the counter may rest there, meaning the emitter is full.
    EXPECT_EQ(e->emitterExNext[2], 24);
    EXPECT_EQ(e->emitterExNext[3], 0) << "not below 0";
}

// Time 0 makes valid changes, including filling the counter of emitter 3 up to 24. Time 10 then
// tries emitter numbers -1, 16 and 20, entries -1 and 24, "next" writes on the full emitter 3, and
// a copy onto itself. The state is compared across that moment.
TEST_F(EclShoot, EmittersAndEntriesOutsideTheirArraysChangeNothing)
{
    load(R"(.sub T
0: emitreset 3
emitexlong 3 23 0 1 1 1 1 1 1.0 1.0 1.0 1.0
emitcopy 4 3
10: emitreset 16
emitreset -1
emitfire 16
emitlook 16 1 1
emitoffset -1 1.0 1.0
emitoffsetpolar 16 1.0 1.0
emitabspos 16 1.0 1.0
emitangle 16 1.0 1.0
emitspeed 16 1.0 1.0
emitcount 16 2 2
emitaim 16 1
emitsound 16 1 1
emitdistance 16 1.0
emitex 16 0 0 1 1 1 1.0 1.0
emitex 20 0 0 1 1 1 1.0 1.0
emitex 3 24 0 1 1 1 1.0 1.0
emitex 3 -1 0 1 1 1 1.0 1.0
emitexlong 3 24 0 1 1 1 1 1 1.0 1.0 1.0 1.0
emitexnext 3 0 1 1 1 1.0 1.0
emitexnextlong 3 0 1 1 1 1 1 1.0 1.0 1.0 1.0
emitexname 3 24 "X"
emitexname 16 0 "X"
emitexback 16
emitcopy 3 3
emitcopy 16 3
emitcopy 3 -1
laserfloats 16 1.0 1.0 1.0 1.0
lasertimes -1 1 1 1 1 1
laserline 16
laserinfinite -1 5
lasercurve 16
laserbeam 16 5
9999999: end
)");
    EnemyInf* e = make("T");
    // Runs times 1 to 5, which leaves the script short of its time 10 lines when the snapshot is
    // taken.
    frame(5);
    // Raw copies of whole arrays, so a stray write to a field nobody thought of, or to a
    // neighbouring emitter, shows up too.
    struct Snapshot {
        BulletShooter emitters[kEnemyEmitters];
        int32_t next[kEnemyEmitters];
        Vec3Inf offsets[kEnemyEmitters], abs[kEnemyEmitters];
    } before;
    std::memcpy(before.emitters, e->emitters, sizeof before.emitters);
    std::memcpy(before.next, e->emitterExNext, sizeof before.next);
    std::memcpy(before.offsets, e->emitterOffsets, sizeof before.offsets);
    std::memcpy(before.abs, e->emitterAbsPos, sizeof before.abs);
    EXPECT_EQ(e->emitterExNext[3], 24);
    EXPECT_EQ(e->emitters[4].ex[23].kind, 1u) << "the copy";
    // Speed 2 is what emitreset gave emitter 3, so the copy brought plain fields along with the
    // entries.
    EXPECT_FLOAT_EQ(e->emitters[4].speed1, 2.0f);
    EXPECT_EQ(e->emitterExNext[4], 0) << "the counter is not copied";
    frame(10);
    // Fifteen frames after creation have run times 1 to 15 and the timer stands at 16, so no bad
    // number stopped the script.
    EXPECT_EQ(e->scriptTimer.current, 16) << "the script went on";
    EXPECT_EQ(std::memcmp(before.emitters, e->emitters, sizeof before.emitters), 0);
    EXPECT_EQ(std::memcmp(before.next, e->emitterExNext, sizeof before.next), 0);
    EXPECT_EQ(std::memcmp(before.offsets, e->emitterOffsets, sizeof before.offsets), 0);
    EXPECT_EQ(std::memcmp(before.abs, e->emitterAbsPos, sizeof before.abs), 0);
    EXPECT_TRUE(live().empty());
    EXPECT_TRUE(laserList().empty());
}

// The ring of 8 at (0, 100) is 10 from the player, and 10 squared is 100, below 1024, so it goes.
// The copied emitter is shifted by -40 to (0, 60), 50 away, and 2500 is above 1024, so it stays.
TEST_F(EclShoot, TheExclusionRadiusReleasesBulletsNearThePlayerForOneShot)
{
    players[0]->pos = Vec3Inf{0, 110, 0};
    // A ring at the enemy (10 from the player) and one 50 away.
    EnemyInf* e = run(R"(exclusion 32.0
emitreset 0
emitcount 0 8 1
emitaim 0 3
emitspeed 0 0.0 0.0
emitfire 0
emitcopy 1 0
emitoffset 1 0.0 -40.0
emitfire 1)",
                      {0, 100, 0});
    // Kept squared, 32 * 32, which lets distances be compared without a square root.
    EXPECT_FLOAT_EQ(e->exclusionRadiusSq, 1024.0f);
    EXPECT_EQ(live().size(), 8u) << "only the far ring";
    // The radius belongs to the enemy and the pool has it only during a shot. Left in the pool, it
    // would also thin out the shots of other enemies on this side.
    EXPECT_FLOAT_EQ(pools[0]->exclusionRadiusSq, 0.0f);
    for (BulletDataInf* b : live())
        EXPECT_FLOAT_EQ(b->pos.y, 60.0f);
}

TEST_F(EclShoot, CancelsAroundTheEnemyReachBulletsAndLasers)
{
    struct Case {
        const char* line;
        int nearCancelled, farCancelled;
        bool laserCancelled;
    };
    // Bullets 20 and 100 units right of the enemy; a straight laser beside
    // the near one.
    const Case cases[] = {
        {"cancelshots", 1, 1, true},
        {"cancelcircle 50.0", 1, 0, true},
        {"cancelcircle2 50.0", 1, 0, true},
        {"cancelcirclelimited 50.0", 1, 0, true},
        {"cancelcirclelimited2 50.0", 1, 0, true},
        {"cancelrect 60.0 60.0", 1, 0, false},
        {"cancelcircle 10.0", 0, 0, false},
    };
    // One sub per case, with its instruction at time 5, so the bullets and the laser can be set up
    // after the enemy exists and before the cancel runs.
    std::string subs;
    for (size_t i = 0; i < std::size(cases); ++i)
        subs += ".sub T" + std::to_string(i) + "\n5: " + cases[i].line + "\n9999999: end\n";
    load(subs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.line);
        EnemyInf* e = make(("T" + std::to_string(i)).c_str(), {0, 100, 0});
        BulletShooter s;
        s.clear();
        s.aimMode = 1;
        s.speed1 = s.speed2 = 0.0f;
        s.flags = 0x3;
        s.x = 20;
        s.y = 100;
        pools[0]->shoot(&s);
        s.x = 100;
        pools[0]->shoot(&s);
        LaserLineParams p;
        initLaserLineParams(&p);
        // The laser starts 20 below the enemy: inside the radius of 50, outside the radius of 10,
        // and inside the rectangle, which is expected to cancel bullets only.
        p.pos = Vec3Inf{0, 120, 0};
        p.fullLength = p.startLength = 40;
        p.width = 8;
        p.spawnSound = p.exSound = -1;
        lasers[0]->spawn(kLaserLine, &p);
        // One frame passes before the laser's state is noted, so the comparison starts from a
        // laser that has already been through a pass. The next six frames run times 2 to 7 and so
        // include the cancel at 5.
        frame();
        const std::vector<LaserDataInf*> before = laserList();
        ASSERT_EQ(before.size(), 1u);
        const int stateBefore = before[0]->state;
        frame(6);
        ASSERT_EQ(live().size(), 2u);
        // Newest first: the bullet at x 100 was fired second.
        const BulletDataInf* farB = live()[0];
        const BulletDataInf* nearB = live()[1];
        EXPECT_EQ(nearB->state == kBulletCancelling, c.nearCancelled == 1);
        EXPECT_EQ(farB->state == kBulletCancelling, c.farCancelled == 1);
        const std::vector<LaserDataInf*> after = laserList();
        // A cancelled laser may leave the list, be replaced, or only change state. The state is
        // read only when both lists are equal, which guarantees that after[0] exists and is the
        // same laser.
        const bool laserChanged = after != before || after[0]->state != stateBefore;
        EXPECT_EQ(laserChanged, c.laserCancelled);
        // Empties the side for the next case, whose checks expect exactly two bullets and one
        // laser.
        e->flags |= kEnemyKilled;
        pools[0]->reset();
        lasers[0]->deleteAllLasers();
        frame();
    }
}

TEST_F(EclShoot, PoolSettingsAndTheLiveCount)
{
    // The count is asked for two frames after the shot because it comes from the last calc pass
    // and not from the list at that moment. It is popped into %i0, which the test reads as
    // inherited[0].
    load(R"(.sub T
0: bouncewalls 100.0 200.0
emitreset 0
emitcount 0 5 1
emitaim 0 3
emitspeed 0 0.0 0.0
emitfire 0
2: push %bulletcount
pop %i0
9999999: end
)");
    EnemyInf* e = make("T");
    EXPECT_FLOAT_EQ(pools[0]->bounceWidth, 100.0f);
    EXPECT_FLOAT_EQ(pools[0]->bounceHeight, 200.0f);
    frame(2);
    EXPECT_EQ(static_cast<int32_t>(e->inherited[0]), 5) << "the count of the last calc pass";
}

// Calls the routine directly with no frame in between, so positions and ages stay exactly as set
// here.
TEST_F(EclShoot, TheTransformRoutineTurnsEachBulletOncePerEnemy)
{
    load("");
    EnemyInf* a = spawn(0, "Idle");
    EnemyInf* b = spawn(0, "Idle");
    ASSERT_TRUE(a && b);
    a->motion.pos = b->motion.pos = Vec3Inf{0, 100, 0};
    struct Case {
        int type, colour, age;
        float dx;
        int wantType, wantColour;
    };
    // The edges are age 21 against 20 and distance 31 against 32: the first of each pair changes,
    // the second does not. Types 0 and 1 become 4 and keep their colour, types 4, 5, 8, 9 and 18
    // take colour 1, and type 2 is left as it is.
    const Case cases[] = {
        {8, 3, 21, 10, 20, 1}, {0, 5, 21, 10, 4, 5}, {1, 2, 21, 31, 4, 2},  {4, 7, 30, 0, 18, 1},
        {5, 0, 21, 0, 18, 1},  {9, 4, 21, 0, 31, 1}, {18, 2, 21, 0, 33, 1}, {2, 6, 21, 0, 2, 6},
        {8, 3, 20, 0, 8, 3},   {8, 3, 21, 32, 8, 3},
    };
    for (const Case& c : cases) {
        BulletShooter s;
        s.clear();
        s.type = static_cast<int16_t>(c.type);
        s.colour = static_cast<int16_t>(c.colour);
        s.aimMode = 1;
        s.speed1 = s.speed2 = 0.0f;
        s.flags = 0x3;
        s.x = c.dx;
        s.y = 100;
        pools[0]->shoot(&s);
        // live()[0] is the bullet just shot.
        timerSet(live()[0]->age, c.age);
    }
    eclBulletTransform(a);
    const std::vector<BulletDataInf*> got = live();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The list runs backwards compared with the table, so case 0 is the last element.
        const BulletDataInf* bl = got[got.size() - 1 - i];
        EXPECT_EQ(bl->type, c.wantType) << i;
        EXPECT_EQ(bl->colour, c.wantColour) << i;
    }
    // Once per enemy: the same enemy leaves a bullet it marked alone,
    // another enemy changes it again.
    BulletDataInf* first = got.back();
    // Put back to its first look, so that a second change by the same enemy would be visible.
    first->setType(8, 3);
    eclBulletTransform(a);
    EXPECT_EQ(first->type, 8);
    eclBulletTransform(b);
    EXPECT_EQ(first->type, 20);
    // A bullet remembers one enemy id, and the second enemy's id has replaced the first.
    EXPECT_EQ(first->lastEnemyId, b->id);
}

// --- Lasers ---

// An emitter with a value of its own in every field a laser reads.
const char* const kLaserEmitter = R"(emitreset 0
emitlook 0 1 2
emitangle 0 4.0 0.0
emitspeed 0 1.5 0.0
emitsound 0 5 6
emitdistance 0 7.0
emitoffset 0 10.0 -10.0
emitexnext 0 0 0x2000 1 2 3.0 4.0
laserfloats 0 11.0 12.0 13.0 14.0
lasertimes 0 21 22 23 24 0x40
)";

// Nearly every emitter field has its own value, so a field copied from the wrong place gives a
// wrong number here. The lasers are made inside spawn(), and the parameters are read before a
// frame can change them.
TEST_F(EclShoot, EachLaserKindTakesItsFieldsFromTheEmitter)
{
    load(".sub T\n0: " + std::string(kLaserEmitter) +
         "laserline 0\nlaserinfinite 0 77\nlasercurve 0\nlaserbeam 0 88\n9999999: end\n");
    ASSERT_TRUE(spawn(0, "T", {30, 100, 0}));
    const std::vector<LaserDataInf*> ls = laserList();
    ASSERT_EQ(ls.size(), 4u);
    // 4.0 lies beyond pi, so the laser gets it wrapped by a full turn, about -2.283.
    const float angle = 4.0f - 6.28318548f;
    auto checkCommon = [&](const Vec3Inf& pos, float a, const BulletExInf* ex) {
        // Enemy position plus emitter offset: 30 + 10 and 100 - 10.
        EXPECT_FLOAT_EQ(pos.x, 40.0f);
        EXPECT_FLOAT_EQ(pos.y, 90.0f);
        EXPECT_NEAR(a, angle, 1e-5f);
        EXPECT_EQ(ex[0].kind, 0x2000u);
        EXPECT_FLOAT_EQ(ex[0].s, 4.0f);
    };
    ASSERT_EQ(ls[3]->kind, kLaserLine);
    const LaserLineParams& line = static_cast<LaserLineInf*>(ls[3])->params;
    checkCommon(line.pos, line.angle, line.ex);
    EXPECT_FLOAT_EQ(line.speed, 1.5f);
    EXPECT_EQ(line.type, 1);
    EXPECT_EQ(line.colour, 2);
    EXPECT_FLOAT_EQ(line.startLength, 11.0f);
    EXPECT_FLOAT_EQ(line.fullLength, 12.0f);
    EXPECT_FLOAT_EQ(line.stopDistance, 13.0f);
    EXPECT_FLOAT_EQ(line.width, 14.0f);
    // The 0x40 given by lasertimes with the line's own bit 0x1 added. The infinite laser adds 0x2
    // instead, and the curve has 0x1 without the 0x40.
    EXPECT_EQ(line.flags, 0x41u);
    EXPECT_FLOAT_EQ(line.spare, 7.0f);
    EXPECT_EQ(line.firstEx, 0);
    EXPECT_EQ(line.spawnSound, 5);
    EXPECT_EQ(line.exSound, 6);
    EXPECT_EQ(line.side, 0);

    ASSERT_EQ(ls[2]->kind, kLaserInfinite);
    const LaserInfiniteParams& inf = static_cast<LaserInfiniteInf*>(ls[2])->params;
    checkCommon(inf.origin, inf.angle, inf.ex);
    EXPECT_FLOAT_EQ(inf.growthSpeed, 1.5f);
    EXPECT_EQ(inf.type, 1);
    EXPECT_EQ(inf.colour, 2);
    EXPECT_FLOAT_EQ(inf.startLength, 11.0f);
    EXPECT_FLOAT_EQ(inf.reach, 12.0f);
    EXPECT_FLOAT_EQ(inf.width, 14.0f);
    EXPECT_EQ(inf.warnTime, 21);
    EXPECT_EQ(inf.widenTime, 22);
    EXPECT_EQ(inf.holdTime, 23);
    EXPECT_EQ(inf.narrowTime, 24);
    EXPECT_EQ(inf.flags, 0x42u);
    EXPECT_FLOAT_EQ(inf.spare, 7.0f);
    EXPECT_EQ(inf.spawnSound, 5);
    EXPECT_EQ(inf.secondSound, 6);
    EXPECT_EQ(inf.scriptId, 77);
    EXPECT_EQ(ls[2]->scriptId, 77);

    ASSERT_EQ(ls[1]->kind, kLaserCurve);
    const LaserCurveParams& curve = static_cast<LaserCurveInf*>(ls[1])->params;
    checkCommon(curve.pos, curve.angle, curve.ex);
    EXPECT_FLOAT_EQ(curve.speed, 1.5f);
    EXPECT_EQ(curve.type, 1);
    EXPECT_EQ(curve.colour, 2);
    EXPECT_FLOAT_EQ(curve.width, 14.0f);
    // The curve reads the first lasertimes number as its point count, where the infinite laser
    // reads it as the warning time.
    EXPECT_EQ(curve.points, 21);
    EXPECT_EQ(curve.flags, 0x1u);
    EXPECT_EQ(curve.spawnSound, 5);
    EXPECT_EQ(curve.exSound, 6);

    ASSERT_EQ(ls[0]->kind, kLaserBeam);
    const LaserBeamParams& beam = static_cast<LaserBeamInf*>(ls[0])->params;
    checkCommon(beam.pos, beam.angle, beam.ex);
    EXPECT_EQ(beam.colour, 2);
    EXPECT_EQ(ls[0]->type, 0) << "a beam takes no type";
    EXPECT_FLOAT_EQ(beam.length, 13.0f);
    EXPECT_FLOAT_EQ(beam.size2, 14.0f);
    EXPECT_EQ(beam.timing, 21);
    float distance = 0;
    // The field is not declared as a float but holds the bits of one, so they are copied out and
    // not converted.
    std::memcpy(&distance, &beam.emitterDistance, sizeof distance);
    EXPECT_FLOAT_EQ(distance, 7.0f);
    EXPECT_EQ(beam.scriptId, 88);
    EXPECT_EQ(ls[0]->scriptId, 88);
}

// The shot writes its starting point (30, 100, 0) over the first three laserfloats values of the
// emitter, and only the fourth, the width, survives. A script that fires in between must set the
// lengths again before making its laser.
TEST_F(EclShoot, FiringBetweenTheLengthsAndTheLaserOverwritesTheFirstThree)
{
    load(R"(.sub T
0: emitreset 0
laserfloats 0 11.0 12.0 13.0 14.0
emitfire 0
laserline 0
9999999: end
)");
    ASSERT_TRUE(spawn(0, "T", {30, 100, 0}));
    ASSERT_EQ(live().size(), 1u);
    EXPECT_FLOAT_EQ(live()[0]->pos.x, 30.0f) << "the bullet left from the enemy";
    const std::vector<LaserDataInf*> ls = laserList();
    ASSERT_EQ(ls.size(), 1u);
    const LaserLineParams& p = static_cast<LaserLineInf*>(ls[0])->params;
    EXPECT_FLOAT_EQ(p.startLength, 30.0f);
    EXPECT_FLOAT_EQ(p.fullLength, 100.0f);
    EXPECT_FLOAT_EQ(p.stopDistance, 0.0f);
    EXPECT_FLOAT_EQ(p.width, 14.0f);
}

TEST_F(EclShoot, LasersAreFoundByIdChangedHeldAndEnded)
{
    load(".sub T\n0: " + std::string(kLaserEmitter) + R"(laserinfinite 0 5
laserinfinite 0 5
laserinfinite 0 6
laserbeam 0 9
laserpos 6 -20.0 50.0
laseroffset 6 0.5 0.25
laserspeed 6 3.0
laserwidth 6 9.0
laserangle 6 1.0
laserturn 6 0.125
laserhold 9 1
laserpos 999 1.0 1.0
laserhold 999 1
1: laserend 5
2: laserend 0
laserend 0
3: laserbeam 0 0
laserend 0
9999999: end
)");
    // The time 0 lines have all run when spawn() returns, so the changed values are checked before
    // the lasers move.
    EnemyInf* e = spawn(0, "T");
    ASSERT_TRUE(e);
    std::vector<LaserDataInf*> ls = laserList();
    ASSERT_EQ(ls.size(), 4u);
    LaserDataInf* six = lasers[0]->findLaser(6);
    ASSERT_TRUE(six);
    const LaserInfiniteParams& p = static_cast<LaserInfiniteInf*>(six)->params;
    EXPECT_FLOAT_EQ(six->pos.x, -20.0f);
    EXPECT_FLOAT_EQ(six->pos.y, 50.0f);
    EXPECT_FLOAT_EQ(p.originOffset.x, 0.5f);
    EXPECT_FLOAT_EQ(p.originOffset.y, 0.25f);
    EXPECT_FLOAT_EQ(six->speed, 3.0f);
    EXPECT_FLOAT_EQ(six->width, 9.0f);
    EXPECT_FLOAT_EQ(six->angle, 1.0f);
    EXPECT_FLOAT_EQ(p.angularVelocity, 0.125f);
    // laserhold with 1 sets bit 0 of the beam's flags.
    EXPECT_EQ(static_cast<LaserBeamInf*>(lasers[0]->findLaser(9))->params.flags & 1u, 1u);
    // An unknown id moves nothing.
    for (LaserDataInf* l : ls)
        EXPECT_NE(l->pos.x, 1.0f);
    // 710 ends both lasers of id 5 and lets go of their id.
    frame(2);
    EXPECT_FALSE(lasers[0]->findLaser(5));
    EXPECT_TRUE(lasers[0]->findLaser(6));
    // Id 0 (the id ended lasers carry) ends each of them once and returns.
    frame(3);
    // A search for id 0 that kept finding the lasers it had just ended would never leave the
    // instruction, and this line would not be reached.
    EXPECT_GE(e->scriptTimer.current, 4) << "the script went on";
    EXPECT_TRUE(lasers[0]->findLaser(6));
    EXPECT_TRUE(lasers[0]->findLaser(9));
}

// Two subs set protect 0x400, one of them being the sub that starts the dialogue; "Other" does not
// and is the enemy expected to go.
TEST_F(EclShoot, StartingADialogueClearsTheSide)
{
    load(R"(.sub Kept
0: protect 0x400
9999999: end
.sub Other
0: 9999999: end
.sub T
0: protect 0x400
1: msgstart 3
9999999: end
)");
    make("Kept");
    EnemyInf* other = make("Other");
    BulletShooter s;
    s.clear();
    s.aimMode = 1;
    s.flags = 0x3;
    s.y = 100;
    pools[0]->shoot(&s);
    LaserBeamParams b;
    initLaserBeamParams(&b);
    b.scriptId = 4;
    lasers[0]->spawn(kLaserBeam, &b);
    // Dialogue entry 3 exists, so the instruction starts it.
    MsgWriter w;
    // Four entries, because the script asks for number 3 and counting starts at 0.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(w.script(w.entry(1, 19, 0), "0: wait 100\n"));
    FrontInf::MsgFile& file = front.msgFiles[0];
    file.bytes = w.build();
    ASSERT_TRUE(parseMsgFile(file.bytes.data(), file.bytes.size(), file.info, nullptr));
    make("T");
    // Runs time 1, where the msgstart stands.
    frame();
    EXPECT_TRUE(front.hasMsg());
    front.startMsg(0, -1); // releases it
    for (BulletDataInf* bl : live())
        EXPECT_EQ(bl->state, kBulletCancelling);
    EXPECT_FALSE(listed(other)) << "the side's enemies are killed";
    int kept = 0;
    for (EnemyInf* o : enemiesOf(0))
        kept += listed(o) ? 1 : 0;
    // The enemy running Kept and the one running T itself.
    EXPECT_EQ(kept, 2) << "but not the protected ones";
}

} // namespace
