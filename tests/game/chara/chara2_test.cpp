// The characters Oskel, Pirwe, Dulvar, Moquet and Halvik run headless:
// bombs (duration, size, areas, movement), auras (shape over time, contact
// tests, seeking), landings, skills and the pooled-sprite flights.
#include "chara/chara_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_players.h"
#include "game/chara/chara_dulvar.h"
#include "game/chara/chara_halvik.h"
#include "game/chara/chara_moquet.h"
#include "game/chara/chara_oskel.h"
#include "game/chara/chara_pirwe.h"
#include "game/player/aura.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace chara;

namespace {

// Minus 90 degrees in radians. The y axis grows downwards here, so this angle points up the
// screen.
constexpr float kUp = -1.5707964f;

// Adds to the shared character fixture a way to give the rival's enemy manager a real sprite
// group, and takes that group away again at the end of each test.
class Chara2Test : public CharaTest {
protected:
    // The rival manager's sprite file 3, as the characters' scripts list it.
    SprtGroupInf* giveRivalFile3()
    {
        // The data has to be registered under its name before the load can find it. A failed load
        // returns null and leaves the manager untouched, so callers assert on the result. Slot 14
        // keeps this group apart from the player sprites that other tests load into slot 9.
        putDataFiles({{kDemoFlightAnmName, demoFlightAnm()}});
        if (!loadAnimNow(kFlightSlot, kDemoFlightAnmName))
            return nullptr;
        SprtGroupInf* g = g_sprtCtrl->group(kFlightSlot);
        enemyCtrls[1]->anmGroups[3] = g;
        return g;
    }
    void TearDown() override
    {
        // Both managers drop the group before the base class tears down, so neither still points
        // at it by then. A manager may be missing, hence the null check.
        for (auto& m : enemyCtrls)
            if (m)
                m->anmGroups[3] = nullptr;
        CharaTest::TearDown();
    }
    static constexpr int kFlightSlot = 14;
};

// ---- bombs ------------------------------------------------------------------------

TEST_F(Chara2Test, BombsLastGrowAndEndOnce)
{
    // The capacity goes into gaugeMax and sets the size, while the percentage goes into rateC and
    // scales only the duration: character 3 at 50 percent lasts 90 frames instead of 180 but still
    // grows to 96. Shapes with a single measure have 0 as endB.
    struct Case {
        int chara, capacity, percent, duration;
        float endA, endB; // the shape's interpolator ends
    } const cases[] = {
        {3, 2500, 100, 180, 96, 0},  {3, 0, 100, 180, 32, 0},
        {3, 2500, 50, 90, 96, 0},    {4, 2500, 100, 155, 378, 190.5f},
        {4, 0, 200, 240, 128, 128},  {5, 2500, 100, 155, 130, 26},
        {5, 0, 100, 120, 80, 16},    {6, 2500, 100, 155, 130, 26},
        {7, 2500, 100, 180, 128, 0}, {7, 0, 100, 180, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " G " + std::to_string(c.capacity) + " P " +
                     std::to_string(c.percent));
        character(c.chara);
        SideStatusInf* st = getSideStatus(0);
        st->gaugeMax = c.capacity;
        st->rateC = c.percent;
        bombs[0]->startBomb();
        BombBaseInf* b = bombs[0]->bomb;
        ASSERT_TRUE(b);
        EXPECT_EQ(b->duration, c.duration);
        float a = 0, bb = 0;
        // Each bomb class names its interpolators differently, so the cast finds out both which
        // bomb was made and where to read the ends. Bombs with one interpolator leave bb at 0,
        // matching the table.
        if (auto* o = dynamic_cast<BombOskelInf*>(b))
            a = o->barInterp.end;
        else if (auto* p = dynamic_cast<BombPirweInf*>(b))
            a = p->majorInterp.end, bb = p->minorInterp.end;
        else if (auto* d = dynamic_cast<BombDulvarInf*>(b))
            a = d->radiusInterp.end, bb = d->thicknessInterp.end;
        else if (auto* m = dynamic_cast<BombMoquetInf*>(b))
            a = m->radiusInterp.end, bb = m->thicknessInterp.end;
        else if (auto* h = dynamic_cast<BombHalvikInf*>(b))
            a = h->boxInterp.end;
        else
            FAIL() << "not the character's bomb";
        EXPECT_NEAR(a, c.endA, 0.01f);
        EXPECT_NEAR(bb, c.endB, 0.01f);
        // Set only after startBomb, when the size has already been taken from the capacity. The
        // end of the bomb is expected to bring gaugeMax to this level, checked below.
        st->gaugeLevel1 = 400;
        clearSounds();
        // The bomb object outlives its duration. For a duration of 180 the end sound has played by
        // frame 189 while the object still exists, and frame 190 removes it.
        runBomb(c.duration + 9);
        EXPECT_EQ(soundPans(44), std::vector<int>{0}) << "the end sound once";
        ASSERT_TRUE(bombs[0]->bomb);
        runBomb(1);
        EXPECT_FALSE(bombs[0]->bomb);
        EXPECT_EQ(st->gaugeMax, 400);
    }
}

TEST_F(Chara2Test, ADoubleSpeedGameStillEndsEveryBomb)
{
    // At double speed a timer can step over a given frame number, so an end that waits for an
    // exact count would be missed. The limit of 400 frames turns such a bomb into a failed check
    // instead of an endless loop.
    g_gameSpeed = 2.0f;
    for (int c = 3; c <= 7; ++c) {
        SCOPED_TRACE(c);
        character(c);
        bombs[0]->startBomb();
        clearSounds();
        int frames = 0;
        while (bombs[0]->bomb && frames < 400) {
            runBomb(1);
            ++frames;
        }
        EXPECT_FALSE(bombs[0]->bomb);
        EXPECT_EQ(soundPans(44).size(), 1u);
    }
    // The speed is a global that later tests share. The checks in the loop do not leave the
    // function when they fail, so this line is still reached.
    g_gameSpeed = 1.0f;
}

TEST_F(Chara2Test, OskelsCrossIsTwoBarsAFrame)
{
    character(3);
    // Copied by value before the bomb starts, so the bars are compared with the place where the
    // player stood at that moment.
    const Vec3Inf at = players[0]->pos;
    bombs[0]->startBomb();
    runBomb(178);
    const float v = static_cast<BombOskelInf*>(bombs[0]->bomb)->thickness;
    EXPECT_NEAR(v, 96.0f, 0.5f);
    // Newest first: the vertical bar, then the horizontal one, this frame.
    const std::vector<HitInf*> a = areas();
    ASSERT_GE(a.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a[i]->shape(), kHitShapeBox);
        EXPECT_EQ(a[i]->power, 20);
        EXPECT_TRUE(a[i]->kind & kHitReportsHit);
        EXPECT_FLOAT_EQ(a[i]->width, 7 * v);
        EXPECT_FLOAT_EQ(a[i]->height, v);
        EXPECT_FLOAT_EQ(a[i]->motion.pos.x, at.x);
    }
    EXPECT_FLOAT_EQ(a[0]->angle, 1.5707964f);
    EXPECT_FLOAT_EQ(a[1]->angle, 0.0f);
    // With a thickness near 96 each bar reaches about 48 to either side of its axis and 336 along
    // it. The first bullet, 150 across and 20 down, lies inside the horizontal bar; the second, 60
    // off on both axes, lies outside both.
    BulletDataInf* along = fireOne(one(at.x + 150, at.y + 20, 0.0f, 0.0f));
    BulletDataInf* between = fireOne(one(at.x + 60, at.y - 60, 0.0f, 0.0f));
    ASSERT_TRUE(along && between);
    runBomb(1);
    EXPECT_EQ(along->state, kBulletCancelling) << "along the bar";
    EXPECT_NE(between->state, kBulletCancelling) << "between the arms";
}

TEST_F(Chara2Test, PirwesEllipseFollowsThePlayerUpright)
{
    character(4);
    bombs[0]->startBomb();
    runBomb(100);
    const auto& pw = static_cast<BombPirweInf&>(*bombs[0]->bomb);
    const HitInf& h = *areas().front();
    EXPECT_EQ(h.shape(), kHitShapeEllipse);
    EXPECT_FLOAT_EQ(h.width, pw.major) << "the first semi-axis, along -90 degrees";
    EXPECT_FLOAT_EQ(h.height, pw.minor);
    // The interpolators of a full-capacity bomb end at 378 and 190.5, a ratio of about 1.98, so
    // 1.9 is a bound that tells a tall ellipse from a round one without fixing the exact frame.
    EXPECT_GT(pw.major, 1.9f * pw.minor);
    EXPECT_FLOAT_EQ(h.angle, kUp);
    EXPECT_TRUE(h.kind & kHitReportsHit);
    players[0]->pos.x += 25.0f;
    runBomb(1);
    EXPECT_FLOAT_EQ(bombs[0]->bomb->motion.pos.x, players[0]->pos.x);
}

TEST_F(Chara2Test, DulvarsRingHeadsForTheNearestSpiritOrHome)
{
    character(5);
    bombs[0]->startBomb();
    BombBaseInf& b = *bombs[0]->bomb;
    const Vec3Inf home = players[0]->pos;
    // No spirit: back to the player at 3 a frame, the last step exact.
    b.motion.pos = Vec3Inf{home.x + 10.0f, home.y, 0.0f};
    runBomb(1);
    EXPECT_FLOAT_EQ(b.motion.pos.x, home.x + 7.0f);
    runBomb(2);
    EXPECT_FLOAT_EQ(b.motion.pos.x, home.x + 1.0f);
    runBomb(1);
    EXPECT_FLOAT_EQ(b.motion.pos.x, home.x);
    // A spirit on the own field draws it.
    EnemyInf* e = placeEnemy(0, 77, 0x100000);
    // The spirit is straight above the ring, which now stands on the player, so one step of 3
    // changes y alone.
    e->motion.pos = Vec3Inf{home.x, home.y - 100.0f, 0.0f};
    runBomb(1);
    EXPECT_FLOAT_EQ(b.motion.pos.y, home.y - 3.0f);
    EXPECT_FLOAT_EQ(b.motion.pos.x, home.x);
}

TEST_F(Chara2Test, MoquetsRingStandsAboveWhereItBegan)
{
    character(6);
    players[0]->pos = Vec3Inf{20.0f, 100.0f, 0.0f};
    bombs[0]->startBomb();
    runBomb(30);
    // The player moves after the start to show that the ring keeps its first x of 20. Its y is 160
    // above the starting point: 100 - 160 = -60, which is beyond the top edge.
    players[0]->pos.x = 60.0f;
    runBomb(1);
    const HitInf& h = *areas().front();
    EXPECT_FLOAT_EQ(h.motion.pos.x, 20.0f);
    EXPECT_FLOAT_EQ(h.motion.pos.y, -60.0f) << "not clamped to the field";
}

TEST_F(Chara2Test, PirwesAbortDeletesItsSpritesWithoutTheirEnd)
{
    // The bomb needs real sprites for this test, so the player's own sprite file is loaded and
    // assigned before the character is set up.
    putDataFiles({{"pl04.anm", demoPlayerAnm(4)}});
    ASSERT_TRUE(loadAnimNow(9, "pl04.anm"));
    players[0]->mainSprites = g_sprtCtrl->group(9);
    character(4);
    for (bool aborted : {true, false}) {
        SCOPED_TRACE(aborted ? "abort" : "finish");
        bombs[0]->startBomb();
        BombBaseInf* b = bombs[0]->bomb;
        ASSERT_TRUE(b);
        runBomb(10);
        // The raw pointers are taken while the bomb still exists, because its own sprite list goes
        // with it.
        SprtInf* first = b->sprites[0].get();
        SprtInf* second = b->sprites[1].get();
        ASSERT_TRUE(first && second);
        aborted ? b->abort() : b->finish();
        EXPECT_FALSE(bombs[0]->bomb);
        // Both go with the bomb; only a finished bomb's are told interrupt 1
        // first.
        for (SprtInf* x : {first, second}) {
            // Read before the next frame: at this point the sprites are only marked for deletion,
            // so their fields can still be looked at.
            EXPECT_NE(x->deleteState, 0);
            EXPECT_EQ(x->pendingInterrupt, aborted ? 0 : 1);
        }
        frame();
        // Areas left by this bomb are released by hand so the second pass starts without them.
        for (HitInf* x : areas())
            x->release();
    }
}

TEST_F(Chara2Test, HalviksBoxClimbsSpeedsUpAndBrakes)
{
    struct Case {
        float step, angle;
    } const cases[] = {{-0.5f, -1.6755161f}, {0.5f, -1.4660766f}, {0.05f, kUp}};
    // A sideways step of 0.5 tilts the path by 6 degrees (0.10472 radians) to that side, while
    // 0.05 is too small to count and the box goes straight up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        character(7);
        getSideStatus(0)->gaugeMax = 2500;
        players[0]->step[0] = c.step;
        bombs[0]->startBomb();
        BombBaseInf& b = *bombs[0]->bomb;
        EXPECT_FLOAT_EQ(b.motion.angle, c.angle);
        EXPECT_FLOAT_EQ(b.motion.speed, 1.0f);
        // With a capacity of 2500 the box is at full size by frame 20, and its width is twice its
        // height. It is turned along the path, so the angle of the area equals the angle of
        // movement.
        runBomb(20);
        const HitInf& h = *areas().front();
        EXPECT_FLOAT_EQ(h.width, 256.0f);
        EXPECT_FLOAT_EQ(h.height, 128.0f);
        EXPECT_FLOAT_EQ(h.angle, c.angle);
        runBomb(39);
        EXPECT_NEAR(b.motion.speed, 1.0f + 59 * 0.05f, 1e-4f) << "up to frame 59";
        runBomb(1);
        // The 60th frame is the first that brakes: 59 steps of 0.05 bring the speed from 1 to
        // 3.95, then 0.035 comes off, giving 3.915.
        EXPECT_NEAR(b.motion.speed, 1.0f + 59 * 0.05f - 0.035f, 1e-4f);
        // Braking from 3.915 takes 112 steps of 0.035 and ends at about -0.005. Braking stops once
        // the speed is no longer above 0, so the result may lie below 0 by less than one step.
        runBomb(120);
        EXPECT_LE(b.motion.speed, 0.0f) << "stopped, perhaps just below 0";
        EXPECT_GT(b.motion.speed, -0.035f);
        delete bombs[0]->bomb;
        for (HitInf* x : areas())
            x->release();
    }
}

// ---- auras ------------------------------------------------------------------------

AuraInf* startAura(int c)
{
    // Makes the aura through the factory table, indexed by character, for side 0 only; a test for
    // side 1 has to call the factory itself. The result may be null, and the caller has to delete
    // it.
    AuraInf* a = g_auraFactories[c](0);
    if (a)
        a->start();
    return a;
}

TEST_F(Chara2Test, OskelsCrossTouchesAlongItsBarsOnly)
{
    AuraInf* a = startAura(3);
    ASSERT_TRUE(a);
    for (int i = 0; i < 30; ++i)
        a->update();
    EXPECT_FLOAT_EQ(static_cast<AuraOskelInf*>(a)->size, 30.0f);
    const Vec3Inf p = players[0]->pos;
    // Offsets are from the player and q widens the point. At size 30 a bar reaches 105 along and
    // 15 across: 106 misses, but with q 2 it touches. At 40, 40 a q of 10 still leaves 30, outside
    // both bars; at 20, 20 it leaves 10, inside.
    struct Case {
        float dx, dy, q;
        int hit;
    } const cases[] = {
        {0, 100, 0, 1},   {0, 106, 0, 0},   {100, 0, 0, 1}, {0, 106, 2, 1},
        {40, 40, 10, 0},  {20, 20, 10, 1}, // between the arms, then touching a corner
        {-104, 14, 0, 1}, {-104, 16, 0, 0},
    };
    for (const Case& k : cases) {
        const Vec3Inf at{p.x + k.dx, p.y + k.dy, 0};
        EXPECT_EQ(a->hitTestPoint(&at, k.q), k.hit) << k.dx << " " << k.dy << " " << k.q;
    }
    const Vec3Inf rect{p.x + 40, p.y + 40, 0};
    // The rectangle is centred on the point. A length of 40 starts at x 20, outside the upright
    // bar's 15; a length of 62 starts at 9 and overlaps it.
    EXPECT_EQ(a->hitTestRect(&rect, 0.0f, 40.0f, 4.0f), 0);
    EXPECT_EQ(a->hitTestRect(&rect, 0.0f, 62.0f, 4.0f), 1) << "reaches the upright bar";
    delete a;
}

TEST_F(Chara2Test, PirwesAuraChangesShapeAt30And40)
{
    AuraInf* a = startAura(4);
    ASSERT_TRUE(a);
    auto& pw = static_cast<AuraPirweInf&>(*a);
    struct Case {
        int frames;
        float a1, a2;
    } const cases[] = {{30, 32, 32}, {11, 64, 192}, {10, 80, 16}, {40, 80, 16}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.frames; ++i)
            a->update();
        EXPECT_NEAR(pw.a1, c.a1, 0.01f) << pw.timer.current;
        EXPECT_NEAR(pw.a2, c.a2, 0.01f) << pw.timer.current;
    }
    // The tall phase: 64 across, 192 along the upright axis.
    a->start();
    for (int i = 0; i < 41; ++i)
        a->update();
    const Vec3Inf p = players[0]->pos;
    const Vec3Inf up{p.x, p.y - 180, 0}, side{p.x + 70, p.y, 0}, in{p.x + 60, p.y, 0};
    EXPECT_EQ(a->hitTestPoint(&up, 0.0f), 1);
    EXPECT_EQ(a->hitTestPoint(&side, 0.0f), 0);
    EXPECT_EQ(a->hitTestPoint(&in, 0.0f), 1);
    // Centred 70 to the side, the rectangle covers 60 to 80 and so reaches into the half width of
    // 64, although its centre alone misses.
    EXPECT_EQ(a->hitTestRect(&side, 0.0f, 20.0f, 4.0f), 1);
    // At game speed 3 the timer steps from 39 to 42: the flat phase still
    // comes, once.
    g_gameSpeed = 3.0f;
    a->start();
    for (int i = 0; i < 60; ++i)
        a->update();
    g_gameSpeed = 1.0f;
    EXPECT_EQ(pw.phasesDone, 2);
    EXPECT_NEAR(pw.a1, 80.0f, 0.01f);
    EXPECT_NEAR(pw.a2, 16.0f, 0.01f);
    delete a;
}

TEST_F(Chara2Test, DulvarsAndMoquetsAuras)
{
    AuraInf* d = startAura(5);
    ASSERT_TRUE(d);
    const Vec3Inf home = players[0]->pos;
    // These two updates use up the time the aura stays on the player, so the first one after the
    // spirit appears already moves it.
    d->update();
    d->update();
    EXPECT_FLOAT_EQ(d->motion.pos.x, home.x) << "on the player for two frames";
    EnemyInf* e = placeEnemy(0, 78, 0x200000);
    e->motion.pos = Vec3Inf{home.x + 100.0f, home.y, 0.0f};
    d->update();
    EXPECT_FLOAT_EQ(d->motion.pos.x, home.x + 2.0f) << "2 a frame towards the spirit";
    // No spirit: back to the player at 2 a frame, the last step exact.
    enemyCtrls[0]->clearAll();
    d->motion.pos = Vec3Inf{home.x + 5.0f, home.y, 0.0f};
    d->update();
    EXPECT_FLOAT_EQ(d->motion.pos.x, home.x + 3.0f);
    d->update();
    EXPECT_FLOAT_EQ(d->motion.pos.x, home.x + 1.0f);
    d->update();
    EXPECT_FLOAT_EQ(d->motion.pos.x, home.x);
    delete d;
    // On side 1 the id is not in side 0's manager: found in side 1's.
    AuraInf* d1 = g_auraFactories[5](1);
    ASSERT_TRUE(d1);
    d1->start();
    const Vec3Inf home1 = players[1]->pos;
    EnemyInf* e1 = placeEnemy(1, 79, 0x100000);
    e1->motion.pos = Vec3Inf{home1.x, home1.y + 100.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        d1->update();
    EXPECT_FLOAT_EQ(d1->motion.pos.y, home1.y + 2.0f);
    delete d1;

    AuraInf* m = startAura(6);
    ASSERT_TRUE(m);
    for (int i = 0; i < 30; ++i)
        m->update();
    EXPECT_FLOAT_EQ(static_cast<AuraMoquetInf*>(m)->radius, 48.0f);
    // The aura stands 160 above the player, the same distance as this character's bomb.
    EXPECT_FLOAT_EQ(m->motion.pos.y, players[0]->pos.y - 160.0f);
    delete m;
}

TEST_F(Chara2Test, HalviksProjectileRelaunchesAndItsBurstPurifies)
{
    putDataFiles({{"pl07.anm", demoPlayerAnm(7)}});
    ASSERT_TRUE(loadAnimNow(9, "pl07.anm"));
    players[0]->mainSprites = g_sprtCtrl->group(9);
    character(7);
    AuraInf* a = startAura(7);
    ASSERT_TRUE(a);
    // The aura is driven and deleted by this test alone, so the side's row must not offer one as
    // well.
    sideTaskRow(0)->auraCtrl = nullptr;
    auto& h = static_cast<AuraHalvikInf&>(*a);
    int relaunched = 0;
    float lastY = a->motion.pos.y;
    for (int i = 0; i < 200; ++i) {
        // Sampled before the update: if the projectile is already above the field, this very
        // update has to bring it back to the player, not a later one.
        const bool off = a->motion.pos.y < -60.0f;
        a->update();
        // The projectile flies upwards, so y grows only on an update that puts it back at the
        // player. That makes each increase one relaunch.
        relaunched += a->motion.pos.y > lastY;
        lastY = a->motion.pos.y;
        if (off) {
            EXPECT_NEAR(a->motion.pos.y, players[0]->pos.y, 2.0f) << "on the frame it left";
        }
    }
    EXPECT_GE(relaunched, 1) << "back at the player once off the top";
    EXPECT_FLOAT_EQ(h.size, 50.0f);
    // The projectile box answers 1; inside the burst everything is -2.
    const Vec3Inf box{a->motion.pos.x + 45.0f, a->motion.pos.y + 20.0f, 0};
    EXPECT_EQ(a->hitTestPoint(&box, 0.0f), 1);
    h.startBurst();
    // Being active refers to the burst, not to the aura itself: it is true from startBurst until
    // the radius has reached 300 after 60 updates, and false again afterwards.
    EXPECT_TRUE(a->isActive());
    for (int i = 0; i < 60; ++i)
        a->updateExtra();
    EXPECT_FLOAT_EQ(h.burstRadius, 300.0f);
    EXPECT_FALSE(a->isActive());
    h.startBurst();
    for (int i = 0; i < 30; ++i)
        a->updateExtra();
    const Vec3Inf inside{players[0]->pos.x + 100.0f, players[0]->pos.y, 0};
    EXPECT_EQ(a->hitTestPoint(&inside, 0.0f), -2);
    // Ten skills leave one burst sprite.
    std::vector<SprtID> made;
    // Each new burst has to drop the sprite of the one before. The ids are collected by value, and
    // after a frame has carried out the deletions only the last one may still lead to a sprite.
    for (int i = 0; i < 10; ++i) {
        h.startBurst();
        made.push_back(h.burstSprite);
    }
    frame();
    int alive = 0;
    for (SprtID id : made)
        alive += id.get() != nullptr;
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(h.burstSprite.get());
    // The sprite is let go before the aura that holds its id is deleted.
    h.releaseSprite();
    delete a;
}

// ---- controllers ------------------------------------------------------------------

TEST_F(Chara2Test, OskelsLandingsGoRoundTheEdges)
{
    character(3);
    ExtraAttackInf& x = make();
    // The limit is raised so that all 22 flights can exist at once and none is refused.
    x.objectLimit = 100;
    // A copy of the generator replays the draws that the launches make. It has to be taken before
    // the first launch and read in exactly the same order; one draw too many or too few would
    // shift every later value.
    RandInf copy = g_randGame;
    for (int i = 0; i < 22; ++i) {
        // A bank of 100 pays for one flight, so refilling it before each frame gives one launch a
        // frame, and 22 launches go through the 11 edges twice.
        x.pointBank = 100;
        runEx(1);
    }
    std::vector<CharaFlightInf*> got = objects<CharaFlightInf>();
    ASSERT_EQ(got.size(), 22u);
    const char* const order = "tlrtbrltblr";
    for (int i = 0; i < 22; ++i) {
        // The list runs from newest to oldest, so launch number i is found at 21 - i.
        const CharaFlightInf& f = *got[21 - i];
        float lx, ly;
        switch (order[i % 11]) {
        case 't':
        case 'b':
            lx = 132.0f * randSignedUnit(copy);
            ly = order[i % 11] == 't' ? 0.0f : 448.0f;
            break;
        default:
            lx = order[i % 11] == 'l' ? -148.0f : 148.0f;
            ly = 16.0f + 416.0f * randUnit(copy);
        }
        const int d = rand16(copy) % 40 + 50;
        // These two results are not compared, but the launch draws them as well, so the copy must
        // skip them to stay in step for the next flight.
        randSignedUnit(copy);
        randSignedUnit(copy);
        EXPECT_FLOAT_EQ(launchFloat(f.params, 3), lx) << i;
        EXPECT_FLOAT_EQ(launchFloat(f.params, 4), ly) << i;
        EXPECT_EQ(f.flightDuration, d) << i;
        EXPECT_EQ(f.look->script, 14);
        EXPECT_TRUE(dynamic_cast<const EXOskelExtraInf*>(&f));
    }
}

TEST_F(Chara2Test, OskelsPowerUpHoldsFor600Frames)
{
    // Both starting values must end at 200: the skill sets the power to 400 while it runs and to a
    // fixed value afterwards, without remembering the old one.
    for (int before : {300, 100}) {
        SCOPED_TRACE(before);
        character(3);
        ExtraAttackInf& x = make();
        auto& k = static_cast<EXOskelInf&>(*x.controller);
        SideStatusInf* st = getSideStatus(0);
        st->power = before;
        clearSounds();
        EXPECT_EQ(k.launchSkill(), 0);
        EXPECT_EQ(st->power, 400);
        EXPECT_EQ(soundPans(13), std::vector<int>{-520});
        EXPECT_TRUE(k.anyObjectActive());
        EXPECT_EQ(k.launchSkill(), 1) << "refused while it runs";
        // A release during the power-up fires for 61 frames (pattern 11).
        const Vec3Inf at{0, 0, 0};
        k.setTarget(&at);
        int active = 0;
        // The advance sits in the loop header, so isActive is read before each frame, and the
        // first reading comes right after setTarget.
        for (int i = 0; i < 70; ++i, runEx(1))
            active += k.isActive();
        EXPECT_EQ(active, 61);
        // Together with the 70 frames above this makes 599, the last frame on which the power is
        // still held. The next one is number 600.
        runEx(599 - 70);
        EXPECT_EQ(st->power, 400);
        runEx(1);
        EXPECT_EQ(st->power, 200) << "whatever it was before";
        EXPECT_FALSE(k.anyObjectActive());
    }
}

TEST_F(Chara2Test, PirwesDulvarsAndMoquetsLaunchesPickTheirOwnPlace)
{
    struct Case {
        int chara;
        float xSpan, yBase, ySpan;
        int script, sound;
    } const cases[] = {
        {4, 120, 40, 120, 17, 62}, {5, 120, 120, 180, 11, 62}, {6, 120, 120, 180, 15, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        character(c.chara);
        ExtraAttackInf& x = make();
        // A block from an enemy script with its own landing place.
        EnemyParamInf b;
        b.clear();
        // The block brings its own landing place, which the launch must replace both in the flight
        // and in the caller's block. For character 4 the new y lies between 40 and 160, so the 400
        // given here cannot survive.
        setLaunchFloat(b, 3, -140.0f);
        setLaunchFloat(b, 4, 400.0f);
        RandInf copy = g_randGame;
        x.controller->launch(&b);
        // The sign draw comes first. Both variables are in one declaration, where each initialiser
        // is finished before the next begins, so the order of the draws is fixed.
        const float s = randSignedUnit(copy), r = randUnit(copy);
        EXPECT_FLOAT_EQ(launchFloat(b, 3), c.xSpan * s) << "the caller's words too";
        EXPECT_FLOAT_EQ(launchFloat(b, 4), c.ySpan * r + c.yBase);
        CharaFlightInf* f = objects<CharaFlightInf>().front();
        EXPECT_EQ(f->look->script, c.script);
        EXPECT_GE(f->flightDuration, 60);
        EXPECT_LE(f->flightDuration, 159);
        clearSounds();
        const int before = enemyCtrls[1]->enemyCount;
        // One frame more than the flight time, so that the landing has surely happened and the new
        // enemy is in the rival's manager.
        runEx(f->flightDuration + 1);
        EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 1);
        EXPECT_EQ(soundPans(c.sound), std::vector<int>{520}) << "on the rival's side";
    }
}

TEST_F(Chara2Test, PirwesAndMoquetsSkillsRunTheirOwnPattern)
{
    struct Case {
        int chara, activeFrames, invincible;
    } const cases[] = {{4, 101, 90}, {6, 161, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        character(c.chara);
        ExtraAttackInf& x = make();
        auto& k = static_cast<BusyControllerInf&>(*x.controller);
        // Cleared first, so that a value of 90 afterwards can only come from the skill. The -1 in
        // the table means that the timer is not checked for that character.
        timerSet(players[0]->invincibleTimer, 0);
        EXPECT_EQ(k.launchSkill(), 0);
        EXPECT_EQ(k.skillState, 11);
        if (c.invincible > 0) {
            EXPECT_EQ(players[0]->invincibleTimer.current, c.invincible);
        }
        const Vec3Inf at{0, 0, 0};
        int active = 0;
        for (int i = 0; i < 200; ++i, runEx(1)) {
            // A new target is offered on every frame. If it were accepted while the skill runs,
            // the pattern would start over and the count of active frames would not match.
            k.setTarget(&at);
            active += k.skillState == 11 && k.isActive();
        }
        EXPECT_EQ(active, c.activeFrames) << "setTarget ignored meanwhile";
    }
}

TEST_F(Chara2Test, DulvarsSkillAreaLivesWithItsSprite)
{
    putDataFiles({{"pl05.anm", demoPlayerAnm(5)}});
    ASSERT_TRUE(loadAnimNow(9, "pl05.anm"));
    players[0]->mainSprites = g_sprtCtrl->group(9);
    character(5);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXDulvarInf&>(*x.controller);
    players[0]->pos = Vec3Inf{-48.0f, 300.0f, 0.0f};
    clearSounds();
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_EQ(soundPans(29), std::vector<int>{static_cast<int>(-48.0f * 5.2083335f)});
    // Picks out the skill's area by its power of 1, which sets it apart from other areas in the
    // list.
    auto skillAreas = [&] {
        std::vector<HitInf*> out;
        for (HitInf* a : areas())
            if (a->power == 1)
                out.push_back(a);
        return out;
    };
    ASSERT_EQ(skillAreas().size(), 1u);
    HitInf* a = skillAreas()[0];
    EXPECT_FLOAT_EQ(a->radius, 100.0f);
    EXPECT_EQ(a->lifetime.current, 999);
    EXPECT_EQ(a->kind & 0x3C0u, 0x2C0u) << "0x2C0 set, 0x100 clear";
    // The sprite's script sets the radius from the next frame on.
    for (int i = 0; i < 5; ++i)
        frame();
    runEx(1);
    SprtInf* s = k.skillSprite.get();
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(a->radius, s->scale.x);
    // A second skill leaves one area and deletes the first sprite.
    SprtID first = k.skillSprite;
    EXPECT_EQ(k.launchSkill(), 0);
    runEx(1);
    EXPECT_EQ(skillAreas().size(), 1u);
    frame();
    EXPECT_FALSE(first.get());
    EXPECT_TRUE(k.skillSprite.get());
    // The sprite grows to 100, holds and ends by itself; its end ends the
    // skill and its area.
    float widest = 0;
    int frames = 0;
    // The skill should end when its sprite does, so the loop waits for skillBusy to fall. The
    // limit of 600 frames makes a skill that never ends fail the check below instead of hanging
    // the test.
    for (; frames < 600 && k.skillBusy; ++frames) {
        frame();
        runEx(1);
        if (!skillAreas().empty())
            widest = std::max(widest, skillAreas()[0]->radius);
    }
    EXPECT_LT(frames, 600);
    EXPECT_FLOAT_EQ(widest, 100.0f);
    EXPECT_EQ(k.skillBusy, 0);
    EXPECT_FALSE(k.skillSprite.get());
    EXPECT_TRUE(skillAreas().empty());
}

TEST_F(Chara2Test, HalviksFlightsRideAPooledSpriteThatNeverOutlivesThem)
{
    ASSERT_TRUE(giveRivalFile3());
    character(7);
    ExtraAttackInf& x = make();
    // A bank of 200 pays for two flights within a single frame. The list is newest first, so the
    // first flight, whose draws are replayed below, is at index 1.
    x.pointBank = 200;
    RandInf copy = g_randGame;
    runEx(1);
    std::vector<CharaFlightInf*> got = objects<CharaFlightInf>();
    ASSERT_EQ(got.size(), 2u);
    const float s = randSignedUnit(copy), r = randUnit(copy);
    const CharaFlightInf& first = *got[1];
    EXPECT_FLOAT_EQ(launchFloat(first.params, 3), 132.0f * s);
    EXPECT_FLOAT_EQ(launchFloat(first.params, 4), 128.0f * r);
    EXPECT_GE(first.flightDuration, 70);
    EXPECT_LE(first.flightDuration, 129);
    SprtID pooled = first.pooledSprite;
    ASSERT_TRUE(pooled.get()) << "script 31 of the rival's file 3";
    runEx(10);
    Vec3Inf drawn;
    pooled.get()->getWorldPos(&drawn);
    EXPECT_NEAR(drawn.x, first.motion.pos.x, 0.01f) << "follows the path";
    // Destroyed early, each takes its pooled sprite along.
    SprtID second = got[0]->pooledSprite;
    x.controller->destroyAllObjects();
    frame();
    EXPECT_FALSE(pooled.get());
    EXPECT_FALSE(second.get());
    // One that lands leaves the enemy and no sprite.
    x.pointBank = 100;
    runEx(1);
    CharaFlightInf* f = objects<CharaFlightInf>().front();
    SprtID third = f->pooledSprite;
    const int before = enemyCtrls[1]->enemyCount;
    runEx(f->flightDuration);
    frame();
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 1);
    EXPECT_FALSE(third.get());
    // One whose flight ends while the round is over leaves neither.
    x.pointBank = 100;
    runEx(1);
    f = objects<CharaFlightInf>().front();
    SprtID fourth = f->pooledSprite;
    ASSERT_TRUE(fourth.get());
    // With the round over, the flight still runs to its end and is removed together with its
    // sprite, but it adds no enemy, so the count stays where the previous landing left it.
    setPlayFlags(kPlayRoundOver);
    runEx(f->flightDuration + 1);
    clearPlayFlags(kPlayRoundOver);
    frame();
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 1);
    EXPECT_TRUE(x.controller->objects.head.next == nullptr);
    EXPECT_FALSE(fourth.get());
}

TEST_F(Chara2Test, HalviksSkillNeedsItsOwnAura)
{
    character(7);
    ExtraAttackInf& x = make();
    clearSounds();
    EXPECT_EQ(x.controller->launchSkill(), 0) << "no aura: no burst, still counted";
    EXPECT_EQ(soundPans(30), std::vector<int>{-520});
    EXPECT_FALSE(x.controller->anyObjectActive());
    // Another character's aura is left alone; its own starts the burst.
    for (int c : {3, 7}) {
        SCOPED_TRACE(c);
        AuraCtrlInf ctrl;
        ctrl.aura = startAura(c);
        ASSERT_TRUE(ctrl.aura);
        // The row points to a local controller, so it has to be set back to null before that
        // object goes out of scope at the end of the pass.
        sideTaskRow(0)->auraCtrl = &ctrl;
        clearSounds();
        EXPECT_EQ(x.controller->launchSkill(), 0);
        EXPECT_EQ(soundPans(30), std::vector<int>{-520});
        // The skill sounds and returns 0 for both auras, but only character 7's own aura starts a
        // burst. Aura 3 must stay inactive.
        EXPECT_EQ(ctrl.aura->isActive(), c == 7);
        sideTaskRow(0)->auraCtrl = nullptr;
    }
}

} // namespace
