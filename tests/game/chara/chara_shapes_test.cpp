// The shaped characters Brenzo, Quillet, Farnok, Vespry and Gorvash run
// headless: bomb sizes and their frame, the auras' lean and contact tests,
// the point bank's landings against a copy of the game generator, the
// flights and what they leave, and the skills.
#include "chara/chara_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_ghost.h"
#include "demo/demo_players.h"
#include "game/base/status.h"
#include "game/chara/chara_brenzo.h"
#include "game/chara/chara_farnok.h"
#include "game/chara/chara_gorvash.h"
#include "game/chara/chara_quillet.h"
#include "game/chara/chara_vespry.h"
#include "game/field/hit.h"
#include "game/player/extraattack.h"
#include "game/player/ghost.h"
#include "loop_counts.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace chara;

namespace {

constexpr float kDeg = kPi / 180.0f;

// Adds to the shared fixture the shortcuts these tests repeat: starting a bomb at a chosen
// capacity, emptying the hit areas, listing the flights in the air and asking whether one frame
// cancels a bullet put at a given offset.
class ShapesTest : public CharaTest {
protected:
    void SetUp() override
    {
        CharaTest::SetUp();
        // The flight test with out-of-range sub indices ends with this flag set, so it is
        // registered here before the test body can change it.
        globals.keep(g_shapeFlightBadIndexLogged);
    }
    void TearDown() override
    {
        // The bomb frame test leaves the speed at 2.0, the last value of its loop, so the normal
        // speed is put back here.
        g_gameSpeed = 1.0f;
        // giveRivalFile3 stores a group that belongs to g_sprtCtrl in the manager. The borrowed
        // pointer is dropped before the base teardown runs.
        for (auto& m : enemyCtrls)
            if (m)
                m->anmGroups[3] = nullptr;
        CharaTest::TearDown();
    }
    // The rival manager's sprite file 3, which the flights' pooled sprites
    // come from.
    bool giveRivalFile3()
    {
        // The file's data must be in place before the load names it. A failed load returns false,
        // so the caller can stop at its ASSERT instead of flying without pooled sprites.
        putDataFiles({{kDemoFlightAnmName, demoFlightAnm()}});
        if (!loadAnimNow(14, kDemoFlightAnmName))
            return false;
        enemyCtrls[1]->anmGroups[3] = g_sprtCtrl->group(14);
        return enemyCtrls[1]->anmGroups[3] != nullptr;
    }
    BombBaseInf& startBomb(int c, int capacity)
    {
        // The capacity is written before the bomb starts, because the sizes under test depend on
        // it. The returned reference is good only while bombs[0] holds this bomb; a bomb that runs
        // to its end clears that pointer.
        character(c);
        getSideStatus(0)->gaugeMax = capacity;
        bombs[0]->startBomb();
        return *bombs[0]->bomb;
    }
    void clearAreas()
    {
        // Cases in a loop share the area list, so it is emptied between them and areas().front()
        // then belongs to the case being run.
        for (HitInf* x : areas())
            x->release();
    }
    std::vector<ExtraAttackBaseInf*> flights(int side = 0)
    {
        // Walks the controller's list from the link after its head. The tests rely on the newest
        // flight standing first, so with two launches the first one is at index 1.
        std::vector<ExtraAttackBaseInf*> out;
        for (ListLinkInf* l = ex[side]->controller->objects.head.next; l; l = l->next)
            out.push_back(static_cast<ExtraAttackBaseInf*>(l->node));
        return out;
    }
    // The sub a flight leaves: Brenzo's flights are Halvik's.
    static const char* landingSub(const ExtraAttackBaseInf* f)
    {
        // Shaped flights answer through their own method, the others through the look they carry.
        // Null means that the flight names no sub and so should leave no enemy.
        if (const auto* s = dynamic_cast<const ShapeFlightInf*>(f))
            return s->landingSub();
        const auto* c = dynamic_cast<const CharaFlightInf*>(f);
        return c ? c->look->landSub : nullptr;
    }
    // A bullet at p relative to `at`; true when the frame cancelled it.
    bool cancels(const Vec3Inf& at, float dx, float dy, const std::function<void()>& frame)
    {
        // The bullet is made before the frame runs, so an area laid during that frame can catch
        // it. The state is read straight afterwards, while a caught bullet is still in its
        // cancelling state.
        BulletDataInf* b = fireOne(one(at.x + dx, at.y + dy, 0.0f, 0.0f));
        if (!b)
            return false;
        frame();
        return b->state == kBulletCancelling;
    }
};

// ---- bombs ------------------------------------------------------------------------

TEST_F(ShapesTest, BombShapesGrowToTheirSizeByCapacity)
{
    // A row pairs a full gauge of 2500 or an empty one of 0 with the size it should give: Farnok's
    // radius, for example, ends at 176 or at 160.
    struct Case {
        int chara, capacity;
        float size, size2; // the shape's final size (and the across radius of 11)
        int sizeFrames;    // frames to reach it
    } const cases[] = {
        {8, 2500, 104, 0, 20},    {8, 0, 64, 0, 20},       {9, 2500, 80, 0, 180},
        {9, 0, 48, 0, 180},       {10, 2500, 176, 0, 180}, {10, 0, 160, 0, 180},
        {11, 2500, 192, 64, 180}, {11, 0, 144, 48, 180},   {12, 2500, 448, 0, 180},
        {12, 0, 400, 0, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " G " + std::to_string(c.capacity));
        BombBaseInf& b = startBomb(c.chara, c.capacity);
        EXPECT_EQ(b.duration, 180) << "180 at any capacity";
        // Brenzo's bar is full after 20 frames, while the others grow through the whole 180. The
        // bomb still exists at frame 180, since its closing frames last until about frame 190, so
        // its fields can be read below.
        runBomb(c.sizeFrames);
        // got2 is set for Vespry alone; for the others it stays 0 and matches the 0 in their rows.
        float got = 0, got2 = 0;
        switch (c.chara) {
        case 8:
            got = static_cast<BombBrenzoInf&>(b).size;
            break;
        case 9:
            got = static_cast<BombQuilletInf&>(b).radius;
            break;
        case 10:
            got = static_cast<BombFarnokInf&>(b).radius;
            break;
        case 11:
            got = static_cast<BombVespryInf&>(b).length;
            got2 = static_cast<BombVespryInf&>(b).across;
            break;
        default:
            got = static_cast<BombGorvashInf&>(b).radius;
        }
        EXPECT_NEAR(got, c.size, 0.05f);
        EXPECT_NEAR(got2, c.size2, 0.05f);
        // The bomb has not reached its own end at this point, so it is deleted by hand before the
        // next case starts another.
        delete bombs[0]->bomb;
        clearAreas();
    }
}

TEST_F(ShapesTest, TheBombFrameProtectsDrainsAndEndsOnceAtAnySpeed)
{
    for (float speed : {1.0f, 0.7f, 2.0f}) {
        for (int c = 8; c <= 12; ++c) {
            SCOPED_TRACE(std::to_string(c) + " speed " + std::to_string(speed));
            g_gameSpeed = speed;
            SideStatusInf* st = getSideStatus(0);
            // This is the base level the gauge must fall back to. startBomb raises gaugeMax to
            // 2500, so finding 400 afterwards shows that the bomb brought it down.
            st->gaugeLevel1 = 400;
            startBomb(c, 2500);
            clearSounds();
            int frames = 0, protectedFrames = 0;
            // The cap keeps a bomb that never ends from hanging the test. The slowest run, at
            // speed 0.7, needs about 271 frames, well under 600.
            while (bombs[0]->bomb && frames < 600) {
                // Zeroed before the frame, so a value of 40 afterwards can only have been set by
                // that frame and not left from an earlier one.
                players[0]->invincibleTimer.current = 0;
                runBomb(1);
                protectedFrames += players[0]->invincibleTimer.current == 40;
                ++frames;
            }
            EXPECT_FALSE(bombs[0]->bomb);
            EXPECT_EQ(protectedFrames, frames) << "the closing frames too";
            EXPECT_EQ(soundPans(44).size(), 1u) << "the ending ran once";
            EXPECT_EQ(st->gaugeMax, 400) << "back at the base level";
            // The length is measured in game time: 190 frames at speed 1, about 271 at 0.7 and 95
            // at 2. The margin of 2 takes up the rounding of fractional steps.
            EXPECT_NEAR(frames, 190.0f / speed, 2.0f);
            clearAreas();
        }
    }
}

TEST_F(ShapesTest, BrenzosBarRisesTurnsAndHits)
{
    // Copied before the bomb starts, as the reference for how far the bar has risen.
    const Vec3Inf at = players[0]->pos;
    auto& b = static_cast<BombBrenzoInf&>(startBomb(8, 2500));
    // Minus a quarter turn points up the screen, since y shrinks as the bar rises.
    EXPECT_FLOAT_EQ(b.motion.angle, -kPi / 2);
    runBomb(10);
    EXPECT_NEAR(b.motion.pos.y, at.y - 10.0f, 0.02f) << "1 a frame";
    EXPECT_NEAR(b.motion.pos.x, at.x, 0.02f);
    // Ten frames turn the bar by 50 degrees, from -90 to -40.
    EXPECT_NEAR(b.motion.angle, -kPi / 2 + 10 * 5 * kDeg, 1e-4f) << "5 degrees a frame";
    const HitInf& h = *areas().front();
    EXPECT_EQ(h.shape(), kHitShapeBox);
    EXPECT_EQ(h.power, 20);
    EXPECT_TRUE(h.kind & kHitReportsHit);
    // The box is four times as long as it is thick. At the full size of 104 that makes 416 by 104,
    // or 208 to either end and 52 to either side of the centre.
    EXPECT_NEAR(h.width, 4.0f * b.size, 0.01f);
    EXPECT_NEAR(h.height, b.size, 0.01f);
    // Along the bar near its end is inside; across it, as far, is not.
    runBomb(10);
    const float a = b.motion.angle, s = b.size; // 104 by now
    const Vec3Inf c = b.motion.pos;
    auto frame = [&] { runBomb(1); };
    // 1.8 times 104 is 187.2, inside the half length of 208 but far beyond the half thickness of
    // 52, so one distance serves both checks.
    const float along = 1.8f * s;
    // The checking frame itself turns the bar another 5 degrees, so the bullet is placed where the
    // bar will be, not where it is now.
    EXPECT_TRUE(cancels(c, along * std::cos(a + 5 * kDeg), along * std::sin(a + 5 * kDeg), frame));
    // By this second frame the bar has turned 10 degrees past a, which still leaves it 80 degrees
    // away from the bullet.
    EXPECT_FALSE(cancels(c, along * std::cos(a + kPi / 2), along * std::sin(a + kPi / 2), frame));
}

TEST_F(ShapesTest, TheOtherBombsCoverTheirShapes)
{
    // Each row gives one bullet offset that the shape must cover and one that it must miss, both
    // measured from the player and not from the shape's own centre.
    struct Case {
        int chara;
        float inX, inY, outX, outY; // relative to the player at the start, at frame 60
        int shape, power;
    } const cases[] = {
        {9, 64, -64, 0, 0, kHitShapeCircle, 20},           // the triangle above, not the player
        {10, 0, -110, 0, -160, kHitShapePolygon, 20},      // corners up: 110 reaches, 160 not
        {11, 0, -64 - 100, 60, -64, kHitShapeEllipse, 10}, // long ahead, narrow across
        {12, 250, 0, 300, 200, kHitShapeCircle, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        // The offsets refer to where the player stands as the bomb starts, so the position is
        // saved first.
        const Vec3Inf at = players[0]->pos;
        startBomb(c.chara, 2500);
        // The first check runs frame 60 itself and the second runs frame 61, so the missed point
        // must still lie outside one frame later.
        runBomb(59);
        auto frame = [&] { runBomb(1); };
        EXPECT_TRUE(cancels(at, c.inX, c.inY, frame));
        EXPECT_FALSE(cancels(at, c.outX, c.outY, frame));
        const HitInf& h = *areas().front();
        EXPECT_EQ(h.shape(), c.shape);
        EXPECT_EQ(h.power, c.power);
        EXPECT_TRUE(h.kind & kHitReportsHit);
        if (c.chara == 9) {
            // The count is tested as a multiple of three because the list can hold areas from
            // several frames at once.
            EXPECT_EQ(areas().size() % 3, 0u) << "three circles a frame";
        }
        delete bombs[0]->bomb;
        clearAreas();
    }
}

TEST_F(ShapesTest, VesprysEllipseLeansAheadOfAMovingPlayer)
{
    auto& b = static_cast<BombVespryInf&>(startBomb(11, 2500));
    players[0]->step[0] = 2.0f;
    // Long enough for the tilt to settle on its goal of 7 degrees within the tolerance.
    runBomb(150);
    EXPECT_NEAR(b.tilt, 7 * kDeg, 1e-4f);
    const Vec3Inf p = players[0]->pos;
    EXPECT_NEAR(b.motion.pos.x - p.x, 64.0f * std::sin(7 * kDeg), 0.02f) << "about 7.8 right";
    // The centre keeps its distance of 64 from the player while it leans: about 7.8 to the right
    // and 63.5 up.
    EXPECT_NEAR(b.motion.pos.y - p.y, -64.0f * std::cos(7 * kDeg), 0.02f);
}

// ---- auras ------------------------------------------------------------------------

TEST_F(ShapesTest, AurasLeanWithThePlayersStep)
{
    for (int c = 8; c <= 12; ++c) {
        SCOPED_TRACE(c);
        std::unique_ptr<AuraInf> a(g_auraFactories[c](0));
        // The step is set before start, because start puts the lean directly on its goal and does
        // not ease towards it.
        players[0]->step[0] = -1.0f;
        a->start();
        EXPECT_FLOAT_EQ(a->motion.angle, -7 * kDeg) << "starts at the goal";
        players[0]->step[0] = 0.0f;
        a->update();
        // From -7 degrees towards 0, one update leaves nine tenths of the gap, which is -6.3
        // degrees.
        EXPECT_NEAR(a->motion.angle, -7 * kDeg * 0.9f, 1e-5f) << "a tenth of the way back";
        players[0]->step[0] = 0.1f;
        // A hundred updates shrink the gap to 0.9 to the power 100, under 0.00003 of its size. Had
        // 0.1 counted as a step, the lean would stand near 7 degrees instead.
        for (int i = 0; i < 100; ++i)
            a->update();
        EXPECT_NEAR(a->motion.angle, 0.0f, 1e-4f) << "0.1 is not a step";
        // With the 0.1 above, this brackets the threshold: the smaller step is ignored, while 0.2
        // leans the aura fully.
        players[0]->step[0] = 0.2f;
        for (int i = 0; i < 200; ++i)
            a->update();
        EXPECT_NEAR(a->motion.angle, 7 * kDeg, 1e-4f);
    }
}

TEST_F(ShapesTest, AurasGrowAndAnswerContactTests)
{
    const Vec3Inf p = players[0]->pos;
    // Brenzo: a bar 200 x 50 across the player.
    {
        std::unique_ptr<AuraInf> a(g_auraFactories[8](0));
        a->start();
        for (int i = 0; i < 10; ++i)
            a->update();
        EXPECT_FLOAT_EQ(static_cast<AuraBrenzoInf&>(*a).size, 50.0f);
        // The bar reaches 100 to either end and 25 to either side. The first point is 5 beyond the
        // end and the second 5 above the side, so a radius of 6 touches both and 4 falls short of
        // the end.
        const Vec3Inf end{p.x + 105, p.y, 0}, above{p.x, p.y - 30, 0},
            corner{p.x + 104, p.y - 29, 0};
        EXPECT_EQ(a->hitTestPoint(&end, 6.0f), 1);
        EXPECT_EQ(a->hitTestPoint(&end, 4.0f), 0);
        EXPECT_EQ(a->hitTestPoint(&above, 6.0f), 1);
        // The point is 4 past the end and 4 past the side, so it is about 5.66 from the corner. A
        // radius of 5 would reach along either axis alone but not diagonally.
        EXPECT_EQ(a->hitTestPoint(&corner, 5.0f), 0) << "the corner is round";
        const Vec3Inf bar{p.x, p.y - 40, 0};
        // The rectangle's centre is 40 above the player. Upright, its half length of 20 brings it
        // down to 20, inside the bar's 25; lying flat, it stays 38 or more away.
        EXPECT_EQ(a->hitTestRect(&bar, kPi / 2, 40.0f, 4.0f), 1);
        EXPECT_EQ(a->hitTestRect(&bar, 0.0f, 40.0f, 4.0f), 0);
    }
    // Quillet: three circles of 28; the two drawn smaller count in full.
    {
        std::unique_ptr<AuraInf> a(g_auraFactories[9](0));
        a->start();
        for (int i = 0; i < 10; ++i)
            a->update();
        auto& q = static_cast<AuraQuilletInf&>(*a);
        EXPECT_FLOAT_EQ(q.size, 28.0f);
        EXPECT_NEAR(q.centres[1].x, p.x + 64, 0.02f);
        EXPECT_NEAR(q.centres[1].y, p.y - 64, 0.02f);
        // The point is 33 to the side of the second circle's centre, and 28 plus 5 just touches
        // it, which counts as contact. At 0.6 of the size the reach would be 16.8 plus 5, well
        // short.
        const Vec3Inf touch{p.x + 64 + 33, p.y - 64, 0};
        EXPECT_EQ(a->hitTestPoint(&touch, 5.0f), 1) << "v + q, not 0.6 v + q";
        EXPECT_EQ(a->hitTestPoint(&touch, 4.9f), 0);
    }
    // Farnok: a hexagon of 88, a corner ahead; a bullet outside an edge
    // but within q of it is caught.
    {
        std::unique_ptr<AuraInf> a(g_auraFactories[10](0));
        a->start();
        for (int i = 0; i < 10; ++i)
            a->update();
        EXPECT_FLOAT_EQ(static_cast<AuraFarnokInf&>(*a).size, 88.0f);
        // With a corner up, the hexagon's flat edges face left and right, so its sideways reach is
        // the distance to an edge, about 76.2, and not the corner's 88.
        const float apothem = 88.0f * std::cos(kPi / 6);
        const Vec3Inf side{p.x + apothem + 3.0f, p.y, 0}, tip{p.x, p.y - 88.0f - 3.0f, 0};
        EXPECT_EQ(a->hitTestPoint(&side, 4.0f), 1);
        EXPECT_EQ(a->hitTestPoint(&side, 2.0f), 0);
        EXPECT_EQ(a->hitTestPoint(&tip, 4.0f), 1) << "a corner up";
        const Vec3Inf rect{p.x + apothem + 10.0f, p.y, 0};
        // The rectangle's centre is 10 outside the edge. A length of 24 reaches 12 each way and
        // crosses the edge; 16 reaches 8 and does not.
        EXPECT_EQ(a->hitTestRect(&rect, 0.0f, 24.0f, 4.0f), 1);
        EXPECT_EQ(a->hitTestRect(&rect, 0.0f, 16.0f, 4.0f), 0);
    }
    // Vespry: an ellipse 96 long and 32 across, 32 ahead of the player.
    {
        std::unique_ptr<AuraInf> a(g_auraFactories[11](0));
        a->start();
        for (int i = 0; i < 10; ++i)
            a->update();
        auto& v = static_cast<AuraVespryInf&>(*a);
        EXPECT_FLOAT_EQ(v.length, 96.0f);
        EXPECT_FLOAT_EQ(v.across, 32.0f);
        EXPECT_NEAR(a->motion.pos.y, p.y - 32.0f, 0.02f);
        // The ellipse's centre is 32 ahead of the player. The first point lies 95 ahead of that
        // centre, inside the 96; the second is 40 across, beyond 32 plus its radius of 2.
        const Vec3Inf tipAhead{p.x, p.y - 32 - 95, 0}, wide{p.x + 40, p.y - 32, 0};
        EXPECT_EQ(a->hitTestPoint(&tipAhead, 2.0f), 1);
        EXPECT_EQ(a->hitTestPoint(&wide, 2.0f), 0);
    }
    // Gorvash: 16 to 400 over 600 frames, in a straight line.
    {
        std::unique_ptr<AuraInf> a(g_auraFactories[12](0));
        a->start();
        for (int i = 0; i < 300; ++i)
            a->update();
        // Half of the 600 frames gives half of the growth: 16 plus 192.
        EXPECT_NEAR(static_cast<AuraGorvashInf&>(*a).radius, 208.0f, 0.01f);
    }
}

// ---- the point bank and the flights ------------------------------------------------

TEST_F(ShapesTest, ThePointBankLandsWhereEachCharacterAims)
{
    for (int c = 8; c <= 12; ++c) {
        SCOPED_TRACE(c);
        character(c);
        getGameStatus()->difficulty = 0;
        ExtraAttackInf& x = make();
        // A launch costs 100 points, so 250 should pay for two and leave 50 in the bank.
        x.pointBank = 250;
        // Copied after the set-up and right before the frame, so the replay starts from the state
        // the launches will see. The draws below must keep the controller's order, or every later
        // value would be wrong.
        RandInf copy = g_randGame;
        runEx(1);
        EXPECT_EQ(x.objectCount, 2);
        EXPECT_EQ(x.pointBank, 50);
        std::vector<ExtraAttackBaseInf*> got = flights();
        ASSERT_EQ(got.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            // The list has its newest flight first, so this index visits the flights in launch
            // order, as the copied generator must.
            const ExtraAttackBaseInf& f = *got[1 - i];
            float lx = 0, ly = 0;
            int word18 = 0;
            if (c == 8) {
                const float r = randSignedUnit(copy);
                // Even launches aim around -148 and odd ones around 148, each spread by up to 16
                // to either side.
                lx = (i & 1) ? 148.0f + 16.0f * r : 16.0f * r - 148.0f;
                ly = 160.0f + 200.0f * randUnit(copy);
                EXPECT_EQ(launchWord(f.params, kLaunchColourWord), 1);
            } else if (c == 9) {
                word18 = static_cast<int>(rand32(copy) % 3u);
                if (word18 == 2) {
                    // This kind takes a single draw for its place and leaves ly at 0. A second
                    // draw here would shift the duration and the tangents below.
                    lx = 148.0f * randUnit(copy);
                } else {
                    lx = (rand16(copy) & 1) ? 148.0f : -148.0f;
                    const float u = randUnit(copy);
                    // Kind 0 lands level with the rival or up to 128 above, kind 1 between 128 and
                    // 256 down the field.
                    ly = word18 == 0 ? players[1]->pos.y - 128.0f * u : 128.0f * (u + 1.0f);
                }
            } else {
                lx = 128.0f * randSignedUnit(copy);
                const float u = randUnit(copy);
                ly = c == 10 ? 128.0f * (u + 1.0f) : 32.0f * u;
            }
            // This gives a flight of 70 to 129 frames. It is drawn after the landing point and
            // before the two tangents.
            const int d = rand16(copy) % 60 + 70;
            // Declarators in one declaration are evaluated left to right, so r1 is sure to be the
            // earlier draw.
            const float r1 = randSignedUnit(copy), r2 = randSignedUnit(copy);
            EXPECT_FLOAT_EQ(launchFloat(f.params, 3), lx) << i;
            EXPECT_FLOAT_EQ(launchFloat(f.params, 4), ly) << i;
            if (const auto* shaped = dynamic_cast<const ShapeFlightInf*>(&f))
                EXPECT_EQ(shaped->subIndex, word18);
            else
                EXPECT_TRUE(dynamic_cast<const EXHalvikExtraInf*>(&f)) << "Brenzo's are Halvik's";
            EXPECT_EQ(f.flightDuration, d);
            EXPECT_FLOAT_EQ(f.interp.startTangent.x, 100.0f * r1);
            EXPECT_FLOAT_EQ(f.interp.endTangent.x, 100.0f * r2);
            EXPECT_FLOAT_EQ(f.interp.startTangent.y, 200.0f);
            EXPECT_FLOAT_EQ(f.interp.endTangent.y, -300.0f);
            // The launch block holds the landing point in the rival field's own coordinates; 476
            // shifts it into the coordinates the path uses.
            EXPECT_FLOAT_EQ(f.interp.end.x, lx + 476.0f) << "to the rival's field";
        }
        // Equal states show that the controller drew exactly as often as the replay; an extra or
        // missing draw would show up here.
        EXPECT_EQ(copy.state, g_randGame.state) << "no other draw";
        if (c == 8) {
            // The left aim never goes past -148 plus 16, which is -132, so the bound leaves a
            // little room for rounding.
            EXPECT_LT(launchFloat(got[1]->params, 3), -131.9f) << "the first on the left";
            EXPECT_GT(launchFloat(got[0]->params, 3), 131.9f);
        }
    }
}

TEST_F(ShapesTest, QuilletsThreeLandingKindsComeInThirds)
{
    character(9);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXQuilletInf&>(*x.controller);
    int kinds[3] = {};
    for (int i = 0; i < 3000; ++i) {
        EnemyParamInf b;
        b.clear();
        // The landing choice is called directly, without launching, so 3000 samples can be taken
        // with no bank and no object limit in the way.
        k.placeLanding(b);
        const int w = launchWord(b, kLaunchMarkerWord);
        ASSERT_TRUE(w >= 0 && w <= 2);
        ++kinds[w];
        const float lx = launchFloat(b, 3), ly = launchFloat(b, 4);
        if (w == 2) {
            EXPECT_TRUE(lx >= 0 && lx <= 148 && ly == 0);
        } else {
            EXPECT_EQ(std::fabs(lx), 148.0f);
            const float lo = w == 1 ? 128.0f : players[1]->pos.y - 128.0f;
            EXPECT_TRUE(ly >= lo && ly <= lo + 128.0f) << w << " " << ly;
        }
    }
    for (int n : kinds)
        EXPECT_NEAR(n, 1000, 120);
}

TEST_F(ShapesTest, TheObjectLimitsOfFarnokAndVespry)
{
    struct Case {
        int chara, difficulty, limit;
    } const cases[] = {{10, 0, 10}, {10, 3, 20}, {10, 9, 20}, {11, 0, 12}, {11, 3, 20}};
    for (const Case& c : cases) {
        character(c.chara);
        // The difficulty goes in before make(), because the limit is read from the new object
        // without running a frame.
        getGameStatus()->difficulty = c.difficulty;
        EXPECT_EQ(make().objectLimit, c.limit) << c.chara << " " << c.difficulty;
    }
}

TEST_F(ShapesTest, FlightsLeaveTheirEnemyAndTheirSpriteGoesEveryWay)
{
    // Only Quillet's rows change sub with word 18: 0, 1 and 2 pick one, while 3 and -1 lie outside
    // the table and give none. Farnok's 5 shows that his flight does not depend on it.
    struct Case {
        int chara, word18;
        const char* sub; // null: none
        int life;
    } const cases[] = {
        {8, 0, "ExAttack", 200},   {9, 0, "ExAttackW", 200},  {9, 1, "ExAttackO", 200},
        {9, 2, "ExAttackE", 200},  {9, 3, nullptr, 0},        {9, -1, nullptr, 0},
        {10, 5, "ExAttack", 2400}, {11, 0, "ExAttack", 4000}, {12, 0, "ExAttack", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " word 18 " + std::to_string(c.word18));
        character(c.chara);
        ExtraAttackInf& x = make();
        EnemyParamInf b;
        b.clear();
        setLaunchWord(b, kLaunchSideWord, 0);
        setLaunchWord(b, kLaunchMarkerWord, c.word18);
        setLaunchFloat(b, 3, 12.0f);
        setLaunchFloat(b, 4, 34.0f);
        x.controller->launch(&b);
        ExtraAttackBaseInf& f = *flights().front();
        // A null sub is turned into an empty string first, since building a std::string from a
        // null pointer is undefined.
        EXPECT_EQ(landingSub(&f) ? std::string(landingSub(&f)) : std::string(),
                  c.sub ? std::string(c.sub) : std::string());
        const int before = enemyCtrls[1]->enemyCount;
        // The flight stays up through its whole duration and lands on the frame after it. That
        // landing frame destroys the flight, so f must not be used after the next runEx.
        runEx(f.flightDuration);
        EXPECT_EQ(enemyCtrls[1]->enemyCount, before);
        runEx(1);
        EXPECT_TRUE(x.controller->objects.head.next == nullptr);
        EXPECT_EQ(enemyCtrls[1]->enemyCount, before + (c.sub ? 1 : 0));
        if (c.sub) {
            const auto* e = static_cast<const EnemyInf*>(enemyCtrls[1]->enemies.head.next->node);
            EXPECT_EQ(e->life, c.life);
            // The enemy stands at the launch block's own x of 12, without the 476 that the
            // flight's path adds.
            EXPECT_FLOAT_EQ(e->motion.pos.x, 12.0f);
        }
    }
    // Quillet's rows with 3 and -1 are the ones that should have set this.
    EXPECT_TRUE(g_shapeFlightBadIndexLogged);
}

TEST_F(ShapesTest, AShapedFlightTakesItsPooledSpriteOnEveryEnd)
{
    // The flight's sprite comes from the rival's file 3; without that file there would be no
    // pooled sprite to follow.
    ASSERT_TRUE(giveRivalFile3());
    const char* const ways[] = {"landing", "round over", "destroyAllObjects"};
    for (int c = 9; c <= 18; ++c)
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::to_string(c) + " " + ways[way]);
            character(c);
            ExtraAttackInf& x = make();
            EnemyParamInf b;
            b.clear();
            setLaunchWord(b, kLaunchSideWord, 0);
            setLaunchFloat(b, 3, 12.0f);
            setLaunchFloat(b, 4, 34.0f);
            x.controller->launch(&b);
            ASSERT_FALSE(flights().empty());
            auto* f = dynamic_cast<ShapeFlightInf*>(flights().front());
            ASSERT_TRUE(f);
            // The handle is copied out because the flight is gone by the time it is checked.
            // Afterwards the copy must resolve to null.
            SprtID pooled = f->pooledSprite;
            ASSERT_TRUE(pooled.get());
            // The flag is raised after the launch, since a launch during a finished round makes no
            // flight.
            if (way == 1)
                setPlayFlags(kPlayRoundOver);
            if (way == 2)
                x.controller->destroyAllObjects();
            else
                runEx(f->flightDuration + 1);
            clearPlayFlags(kPlayRoundOver);
            // Runs a further frame before the handle is checked, so that a sprite marked for
            // removal has really left its list.
            frame();
            EXPECT_TRUE(x.controller->objects.head.next == nullptr);
            EXPECT_FALSE(pooled.get());
        }
}

TEST_F(ShapesTest, NothingFliesWhileTheRoundIsOver)
{
    character(11);
    ExtraAttackInf& x = make();
    x.pointBank = 200;
    runEx(1);
    ASSERT_EQ(flights().size(), 2u);
    setPlayFlags(kPlayRoundOver);
    const int before = enemyCtrls[1]->enemyCount;
    // The longest flight lasts 129 frames, so 200 would be enough for both to land and leave
    // enemies if the finished round did not stop them.
    runEx(200);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before);
    EXPECT_TRUE(x.controller->objects.head.next == nullptr);
    // Exactly the price of one launch, so it is the finished round and not an empty bank that
    // holds the flight back.
    x.pointBank = 100;
    runEx(1);
    EXPECT_TRUE(x.controller->objects.head.next == nullptr) << "nothing launched";
}

TEST_F(ShapesTest, SeededRandomLaunchBlocksNeverCrash)
{
    // A generator of its own with a fixed seed repeats the same blocks on each run and leaves the
    // game's generator out of the filling.
    RandInf r{0x51C3, 0};
    for (int c = 8; c <= 18; ++c) {
        SCOPED_TRACE(c);
        character(c);
        ExtraAttackInf& x = make();
        const int before = enemyCtrls[1]->enemyCount;
        int named = 0;
        const int blocks = loopCount(10000); // 110,000 over the eleven controllers
        for (int i = 0; i < blocks; ++i) {
            EnemyParamInf b;
            b.clear();
            auto* words = reinterpret_cast<uint8_t*>(&b);
            for (size_t k = 0; k < sizeof b; k += 2) {
                const uint16_t v = rand16(r);
                // Copies two bytes at a time; the min keeps the last copy inside the block should
                // its size be odd.
                std::memcpy(words + k, &v, std::min<size_t>(2, sizeof b - k));
            }
            // Finite points keep the flight's path a number.
            for (int w : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
                setLaunchFloat(b, w, randSignedUnit(r) * 300.0f);
            // A random word would hardly ever fall near the table, so every fourth block gets 0 to
            // 4: three usable kinds and two just past the end. This must follow the random fill,
            // which would overwrite it.
            if (i % 4 == 0)
                setLaunchWord(b, kLaunchMarkerWord, rand16(r) % 5);
            const bool over = i % 500 == 499;
            if (over)
                setPlayFlags(kPlayRoundOver);
            // New flights go to the front, so a changed front link means that this launch made
            // one.
            ListLinkInf* newest = x.controller->objects.head.next;
            x.controller->launch(&b);
            const bool made = x.controller->objects.head.next != newest;
            EXPECT_FALSE(over && made) << "made while the round is over";
            // Counts the flights that name a sub, as the upper limit for the enemies checked after
            // the loop.
            if (made)
                named += landingSub(flights().front()) != nullptr;
            runEx(3);
            clearPlayFlags(kPlayRoundOver);
        }
        // Lets the flights still in the air finish before the list is checked.
        runEx(200);
        EXPECT_TRUE(x.controller->objects.head.next == nullptr);
        // Not an equality, because a round ending in mid-flight removes flights that had a sub
        // before they can leave an enemy.
        EXPECT_LE(enemyCtrls[1]->enemyCount - before, named);
    }
}

// ---- releases and skills ------------------------------------------------------------

TEST_F(ShapesTest, BrenzosSkillBlastsFromWhereItBegan)
{
    putDataFiles({{"ghost.anm", demoGhostAnm()}});
    // The skill's blasts go into this controller's list, so it must exist before the skill runs.
    // The unique_ptr removes it at the end of the test.
    std::unique_ptr<GhostCtrlInf> ghosts(GhostCtrlInf::create());
    ASSERT_TRUE(ghosts);
    character(8);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXBrenzoInf&>(*x.controller);
    const Vec3Inf start = players[0]->pos;
    EXPECT_FALSE(k.anyObjectActive());
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_TRUE(k.anyObjectActive());
    // The player moves after the skill has begun, so a blast that followed him would be centred 50
    // away from start.
    players[0]->pos.x += 50.0f;
    auto newest = [&]() -> BlastInf* {
        ListLinkInf* last = nullptr;
        // The blast list grows at its tail, unlike the flight list, so the newest blast is found
        // by walking to the end.
        for (ListLinkInf* l = ghosts->blasts.head.next; l; l = l->next)
            last = l;
        return last ? static_cast<BlastInf*>(last->node) : nullptr;
    };
    std::vector<float> radii;
    // Ten frames more than the hundred blasts expected, so a skill that did not stop would give
    // too many.
    for (int i = 0; i < 110; ++i) {
        BlastInf* before = newest();
        runEx(1);
        // A changed tail means that this frame added a blast.
        if (newest() != before) {
            BlastInf* blast = newest();
            EXPECT_EQ(blast->kind, kBlastReturn);
            EXPECT_FLOAT_EQ(blast->centre.x, start.x) << "where the skill began";
            radii.push_back(blast->radius.end);
        }
    }
    ASSERT_EQ(radii.size(), 100u);
    EXPECT_GT(radii.front(), 20.0f);
    EXPECT_LT(radii.front(), 30.0f);
    EXPECT_FLOAT_EQ(radii.back(), 190.0f);
    EXPECT_FALSE(k.anyObjectActive());
    EXPECT_FALSE(k.skillSprite2) << "both skill sprites go at the end";
}

TEST_F(ShapesTest, BrenzosSkillAgainKeepsOneSecondSprite)
{
    putDataFiles({{"pl08.anm", demoPlayerAnm(8)}});
    ASSERT_TRUE(loadAnimNow(9, "pl08.anm"));
    // The player's sprite file is put in place before the skill starts, so the second skill sprite
    // is a real one whose removal can be followed.
    players[0]->mainSprites = g_sprtCtrl->group(9);
    character(8);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXBrenzoInf&>(*x.controller);
    k.launchSkill();
    runEx(30);
    // Keeps the first run's handle, since the second launch replaces the member.
    SprtID first = k.skillSprite2;
    ASSERT_TRUE(first.get());
    k.launchSkill();
    EXPECT_TRUE(k.skillSprite2.get());
    // The removal takes effect when the sprite lists are updated; only then can the old handle be
    // expected to be empty.
    SprtCtrlInf::updateGameLists(g_sprtCtrl);
    EXPECT_FALSE(first.get()) << "the old second sprite went";
    // After 30 frames the countdown had moved on, so a full 100 shows a fresh start and not a run
    // that continued.
    EXPECT_EQ(k.skillCountdown.current, 100) << "a skill again restarts";
}

TEST_F(ShapesTest, QuilletsSkillTurnsIntoABombPiece)
{
    character(9);
    ExtraAttackInf& x = make();
    SideStatusInf* st = getSideStatus(0);
    st->bombs = 2;
    st->bombsCap = 2;
    clearSounds();
    // With the bombs at their cap the skill returns 1 and does nothing, which the missing sound
    // confirms.
    EXPECT_EQ(x.controller->launchSkill(), 1) << "at the cap";
    EXPECT_TRUE(soundPans(46).empty());
    st->bombs = 1;
    st->bombPieces = 0;
    const Vec3Inf at = players[0]->pos;
    // The two bullets bracket the skill's reach: 35 away must be cancelled and 45 must not. No
    // frame runs in between, so the cancelling happens inside the call itself.
    BulletDataInf* in = fireOne(one(at.x + 35, at.y, 0.0f, 0.0f));
    BulletDataInf* out = fireOne(one(at.x + 45, at.y, 0.0f, 0.0f));
    EXPECT_EQ(x.controller->launchSkill(), 0);
    EXPECT_EQ(soundPans(46), std::vector<int>{0});
    EXPECT_EQ(st->bombPieces, 1);
    EXPECT_EQ(in->state, kBulletCancelling);
    EXPECT_NE(out->state, kBulletCancelling);
    EXPECT_EQ(areas().front()->power, 20);
    // The first launch left one piece. These two bring it to three, which are exchanged for a bomb
    // and raise the count from 1 to 2.
    x.controller->launchSkill();
    x.controller->launchSkill();
    EXPECT_EQ(st->bombs, 2) << "the third piece a bomb";
    EXPECT_FALSE(x.controller->anyObjectActive());
}

TEST_F(ShapesTest, FarnoksBurstsGrowAtThePlayer)
{
    character(10);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXFarnokInf&>(*x.controller);
    // A point away from the player, to show that the burst takes its centre from the player
    // instead.
    const Vec3Inf elsewhere{0, 0, 0};
    clearSounds();
    k.setTarget(&elsewhere);
    EXPECT_EQ(soundPans(41), std::vector<int>{-520});
    EXPECT_FLOAT_EQ(k.targetPoint.x, players[0]->pos.x) << "the given point is not used";
    runEx(10);
    EXPECT_FLOAT_EQ(k.burstRadius.end, 48.0f);
    EXPECT_NEAR(k.burstRadius.currentValue, 48.0f, 0.5f);
    EXPECT_EQ(areas().front()->shape(), kHitShapePolygon);
    // The small burst is full at frame 10 and ends on the next one. The skill below follows the
    // same pattern, with 60 frames and an end on the 61st.
    runEx(1);
    EXPECT_FALSE(k.isActive()) << "stopped at frame 11";
    k.launchSkill();
    EXPECT_EQ(k.skillBusy, 1);
    runEx(30);
    k.setTarget(&elsewhere);
    // A release that was accepted would have restarted the timer, so 30 shows that the skill went
    // on undisturbed.
    EXPECT_EQ(k.skillTimer.current, 30) << "ignored while the skill runs";
    runEx(30);
    EXPECT_FLOAT_EQ(k.burstRadius.end, 128.0f);
    EXPECT_NEAR(k.burstRadius.currentValue, 128.0f, 0.1f) << "in 60 frames";
    runEx(1);
    EXPECT_FALSE(k.isActive());
    EXPECT_EQ(k.skillBusy, 0);
    EXPECT_FALSE(k.anyObjectActive());
}

TEST_F(ShapesTest, VesprysPatternsRunTheirFramesAndTheSkillWaitsItsTurn)
{
    character(11);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXVespryInf&>(*x.controller);
    const Vec3Inf at{1, 2, 0};
    // fires is the number of frames in which the pattern's timer lies in its firing span, and
    // active the number in which it still runs. In both rows it stays active for 11 frames after
    // firing.
    struct Case {
        bool skill;
        int fires, active;
    } const cases[] = {{false, 50, 61}, {true, 60, 71}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        if (c.skill)
            EXPECT_EQ(k.launchSkill(), 0);
        else
            k.setTarget(&at);
        EXPECT_EQ(k.skillState, c.skill ? 11 : 10);
        EXPECT_EQ(k.anyObjectActive(), c.skill);
        if (c.skill) {
            // A return of 0 means started and -1 refused, and the refusal must leave the running
            // skill's state untouched.
            EXPECT_EQ(k.launchSkill(), -1) << "refused while it runs";
        }
        k.setTarget(&at);
        EXPECT_EQ(k.skillState, c.skill ? 11 : 10) << "a release is ignored meanwhile";
        int active = 0, fired = 0;
        // Longer than the longer run of 71 frames, so the loop also sees the pattern stop.
        for (int i = 0; i < 100; ++i) {
            active += k.isActive();
            // The timer is read before the frame, as that is the value the frame starts from; the
            // same goes for isActive above.
            const int t = k.skillTimer.current;
            runEx(1);
            fired += t >= 0 && t < (c.skill ? 60 : 50);
        }
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(fired, c.fires);
        EXPECT_EQ(k.skillBusy, 0);
    }
    // A skill may start during a release's run.
    k.setTarget(&at);
    runEx(5);
    EXPECT_EQ(k.launchSkill(), 0);
    // Five frames of the release had passed, so a timer of 0 shows that the skill took over with a
    // fresh run.
    EXPECT_EQ(k.skillTimer.current, 0);
}

TEST_F(ShapesTest, GorvashsBurstsFollowThePlayerForTenFrames)
{
    character(12);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXGorvashInf&>(*x.controller);
    clearSounds();
    EXPECT_EQ(k.launchSkill(), 0);
    EXPECT_EQ(soundPans(45), std::vector<int>{-520});
    EXPECT_EQ(k.launchSkill(), -1);
    int areasMade = 0;
    for (int i = 0; i < 25; ++i) {
        // The player moves before every frame, so an area laid at a remembered place would be off
        // by at least one.
        players[0]->pos.x = -40.0f + i;
        const Vec3Inf at{0, 0, 0};
        // A release in the middle of the skill. Had it restarted the burst, more than ten areas
        // would be counted.
        if (i == 5)
            k.setTarget(&at);
        const size_t before = areas().size();
        runEx(1);
        // A frame counts as laying an area when the list has grown over it.
        if (areas().size() > before) {
            ++areasMade;
            const HitInf& h = *areas().front();
            EXPECT_EQ(h.power, 150);
            EXPECT_FLOAT_EQ(h.motion.pos.x, players[0]->pos.x) << "follows the player";
        }
        if (i == 19) {
            EXPECT_TRUE(k.isActive()) << "through frame 20";
        }
    }
    EXPECT_EQ(areasMade, 10);
    EXPECT_FALSE(k.isActive()) << "over after frame 20";
    EXPECT_EQ(k.skillBusy, 0);
    // Ten of its 50 frames: it acts on a fifth of its course.
    EXPECT_NEAR(k.burstRadius.currentValue, 64.0f + 196.0f * 10 / 50, 0.01f);
}

// ---- the sprite scripts the pieces name -------------------------------------------

TEST_F(ShapesTest, TheNamedScriptsDrawAndEndAsThePiecesNeed)
{
    // The first list holds scripts that must stay until they are told to go, the second those that
    // must end unaided.
    struct Case {
        int chara;
        std::vector<int> untilInterrupt;  // the pieces that stay until interrupt 1
        std::vector<int> endByThemselves; // the bursts
    } const cases[] = {{8, {8, 9, 12, 13}, {}},
                       {9, {10, 11, 14}, {9}},
                       {10, {13, 14, 17}, {8, 10}},
                       {11, {14, 15, 18}, {}},
                       {12, {15, 16, 19}, {9, 10}}};
    for (const Case& c : cases) {
        const std::string name = demoPlayerAnmName(c.chara);
        putDataFiles({{name, demoPlayerAnm(c.chara)}});
        ASSERT_TRUE(loadAnimNow(9, name.c_str()));
        SprtGroupInf* file = g_sprtCtrl->group(9);
        ASSERT_TRUE(file);
        for (int n : c.untilInterrupt) {
            SCOPED_TRACE(name + " script " + std::to_string(n));
            ASSERT_TRUE(file->hasScript(n));
            EXPECT_FALSE(demoCharaPieceScript(c.chara, n).empty());
            // The sprite lives on the stack and is stepped by hand, so no sprite list takes part.
            // A nonzero return from update means that the script has ended.
            SprtInf s;
            file->startSprt(&s, n);
            int ended = 0;
            // 240 updates without an end stand for staying on; a script with a hidden time limit
            // would be caught here.
            for (int f = 0; f < 240 && !ended; ++f)
                ended = s.update();
            EXPECT_EQ(ended, 0);
            EXPECT_TRUE(s.drawable);
            s.setInterrupt(1);
            // ended is still 0 if the script stayed on, so this loop measures only how it reacts
            // to the interrupt, within 60 updates.
            for (int f = 0; f < 60 && !ended; ++f)
                ended = s.update();
            EXPECT_NE(ended, 0) << "goes on after interrupt 1";
        }
        for (int n : c.endByThemselves) {
            SCOPED_TRACE(name + " burst " + std::to_string(n));
            SprtInf s;
            file->startSprt(&s, n);
            int ended = 0, f = 0;
            // A burst has no interrupt to wait for and must be over within 120 updates, or its
            // sprite would be left standing.
            for (; f < 120 && !ended; ++f)
                ended = s.update();
            EXPECT_NE(ended, 0);
        }
        // The rival's title moved where a piece took 8.
        const int title = gametables::titleScript(c.chara);
        // Script 8 is a piece for Brenzo and a burst for Farnok, as the lists above show, so their
        // titles must use another number while the other three keep 8.
        EXPECT_EQ(title == 8, c.chara != 8 && c.chara != 10);
        EXPECT_TRUE(file->hasScript(title));
    }
}

} // namespace
