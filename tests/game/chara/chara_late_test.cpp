// Lintra, Ezmor, Tarvil, Wendra, Ostrel and Kavrel run headless: bomb sizes
// and their frame, the auras' shapes and contact tests, the landings
// against a copy of the game generator, the skills and releases, Wendra's
// skill enemy and Kavrel's conversions.
#include "chara/chara_support.h"
#include "enemy/enemy_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_players.h"
#include "game/chara/chara_ezmor.h"
#include "game/chara/chara_kavrel.h"
#include "game/chara/chara_lintra.h"
#include "game/chara/chara_ostrel.h"
#include "game/chara/chara_tarvil.h"
#include "game/chara/chara_wendra.h"
#include "game/enemy/enemy.h"
#include "game/player/player.h"

#include <cmath>
#include <string>
#include <vector>

using namespace chara;

namespace {

constexpr float kDeg = kPi / 180.0f;

// Everything here acts on side 0. The helpers start, clear and probe its bomb and hit areas, and
// the tests read concrete classes by casting with the character number they passed in.
class LateTest : public CharaTest {
protected:
    // One test changes the global game speed, so it is put back to 1 before the base class tears
    // down. Otherwise later tests would run their frames at the wrong rate.
    void TearDown() override
    {
        g_gameSpeed = 1.0f;
        CharaTest::TearDown();
    }
    // The capacity has to be in gaugeMax before the bomb starts, because the tests expect duration
    // and size to follow from it. The reference is valid only while the bomb lives, and callers
    // downcast it, so the class they name must match c.
    BombBaseInf& startBomb(int c, int capacity)
    {
        character(c);
        getSideStatus(0)->gaugeMax = capacity;
        bombs[0]->startBomb();
        return *bombs[0]->bomb;
    }
    // Releasing what earlier frames left behind lets a test run one more frame and count only the
    // areas which that frame made.
    void clearAreas()
    {
        for (HitInf* x : areas())
            x->release();
    }
    // Deletes the bomb without running its closing frames, so a table test can go straight on to
    // its next row. References obtained from startBomb dangle after this call.
    void endBomb()
    {
        delete bombs[0]->bomb;
        clearAreas();
    }
    // The damage side 0's areas deal to a point this frame.
    int damageAt(const Vec3Inf& p)
    {
        // Overlapping areas add up: a point inside two circles of power 10 yields 20, which the
        // Lintra test uses to tell how many circles cover a point.
        int flag = 0;
        Vec3Inf at{};
        return hits[0]->hitTest(&p, nullptr, 1.0f, &flag, &at, 1, 0);
    }
    // Option positions are stored as integers in units of 1/128, so x = 30 becomes 3840. The cast
    // drops any remaining fraction toward zero.
    void placeOption(int i, float x, float y)
    {
        players[0]->options[i].current[0] = static_cast<int32_t>(x * 128.0f);
        players[0]->options[i].current[1] = static_cast<int32_t>(y * 128.0f);
    }
};

// ---- bombs ------------------------------------------------------------------------

TEST_F(LateTest, BombsLastAndGrowByCapacity)
{
    // Each character appears with capacity 0 and 2500. Only 13 and 16 last longer with more
    // capacity (240 against 320 frames); the others keep 180 and only grow. For 18 the inner
    // radius is half the outer one, 224 of 448.
    struct Case {
        int chara, capacity, duration;
        float size, size2; // radius, circumradius or outer radius; inner
    } const cases[] = {
        {13, 0, 240, 96, 0},     {13, 2500, 320, 144, 0}, {14, 0, 180, 320, 0},
        {14, 2500, 180, 368, 0}, {15, 0, 180, 128, 0},    {15, 2500, 180, 176, 0},
        {16, 0, 240, 144, 0},    {16, 2500, 320, 192, 0}, {17, 0, 180, 192, 0},
        {17, 2500, 180, 448, 0}, {18, 0, 180, 192, 96},   {18, 2500, 180, 448, 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " G " + std::to_string(c.capacity));
        BombBaseInf& b = startBomb(c.chara, c.capacity);
        EXPECT_EQ(b.duration, c.duration);
        // Running exactly the duration stops before the closing frames, so the bomb still exists
        // and its final size can be read.
        runBomb(c.duration);
        // got2 stays 0 for every character but 18, which matches the zero in the table's last
        // column.
        float got = 0, got2 = 0;
        switch (c.chara) {
        case 13:
            got = static_cast<BombLintraInf&>(b).radius;
            break;
        case 14:
            got = static_cast<BombEzmorInf&>(b).length;
            break;
        case 15:
            got = static_cast<BombTarvilInf&>(b).radius;
            break;
        case 16:
            got = static_cast<BombWendraInf&>(b).radius;
            break;
        case 17:
            got = static_cast<BombOstrelInf&>(b).radius;
            break;
        default:
            got = static_cast<BombKavrelInf&>(b).outer;
            got2 = static_cast<BombKavrelInf&>(b).inner;
        }
        EXPECT_NEAR(got, c.size, 0.05f);
        EXPECT_NEAR(got2, c.size2, 0.05f);
        endBomb();
    }
}

TEST_F(LateTest, TheBombFrameProtectsDrainsAndEndsOnceAtAnySpeed)
{
    // The expected length is duration plus 10 closing frames, divided by the speed. Lintra at
    // capacity 2500 has 320 + 10 = 330 frames, thus about 471 at speed 0.7 and 165 at 2.0. The
    // limit of 800 lies well above the longest case and only stops a bomb that never ends.
    for (float speed : {1.0f, 0.7f, 2.0f})
        for (int c = 13; c <= 18; ++c) {
            SCOPED_TRACE(std::to_string(c) + " speed " + std::to_string(speed));
            g_gameSpeed = speed;
            SideStatusInf* st = getSideStatus(0);
            const int d = startBomb(c, 2500).duration;
            // Cleared after the start, so that the single sound 44 expected below can only come
            // from the frames that follow.
            clearSounds();
            int frames = 0, protectedFrames = 0;
            while (bombs[0]->bomb && frames < 800) {
                // Zeroing the timer before each frame proves that a 40 found afterwards was set by
                // that very frame and is not left over from an earlier one.
                players[0]->invincibleTimer.current = 0;
                runBomb(1);
                protectedFrames += players[0]->invincibleTimer.current == 40;
                ++frames;
            }
            EXPECT_FALSE(bombs[0]->bomb);
            EXPECT_EQ(protectedFrames, frames) << "the closing frames too";
            EXPECT_EQ(soundPans(44).size(), 1u) << "the ending ran once";
            EXPECT_EQ(st->gaugeMax, 400) << "back at the base level";
            EXPECT_NEAR(frames, (d + 10) / speed, 2.0f);
            // The bomb has already ended by itself here, so only its areas remain to be released,
            // unlike in endBomb.
            clearAreas();
        }
}

TEST_F(LateTest, LintraHitsWithThreeCirclesOnThePlayerAndHerFirstTwoOptions)
{
    const Vec3Inf p = players[0]->pos;
    placeOption(0, p.x + 30.0f, p.y);
    // Option 1 is about 224 away from the player. Lintra's circles reach at most 144 at this
    // capacity, so neither the player's circle nor option 0's can touch what lies beside option 1.
    placeOption(1, p.x - 200.0f, p.y - 100.0f);
    auto& b = static_cast<BombLintraInf&>(startBomb(13, 2500));
    runBomb(40);
    clearAreas();
    runBomb(1);
    std::vector<HitInf*> made = areas();
    ASSERT_EQ(made.size(), 3u) << "three areas a frame";
    for (HitInf* h : made) {
        EXPECT_EQ(h->shape(), kHitShapeCircle);
        EXPECT_EQ(h->power, 10);
        EXPECT_TRUE(h->kind & kHitReportsHit);
    }
    EXPECT_FLOAT_EQ(b.optionPos[1].x, p.x - 200.0f) << "option record 1";
    // Between the player and option 0 two circles strike; beside option 1
    // only its own.
    EXPECT_EQ(damageAt(Vec3Inf{p.x + 15.0f, p.y, 0.0f}), 20);
    EXPECT_EQ(damageAt(Vec3Inf{p.x - 200.0f, p.y - 100.0f, 0.0f}), 10);
    auto frame = [&] { runBomb(1); };
    // The bullet is placed 4 inside the rim of option 1's circle, on the side toward the bottom of
    // the screen. It is at least 200 from the player, so only that circle can cancel it.
    BulletDataInf* near1 = fireOne(one(p.x - 200.0f, p.y - 100.0f + b.radius - 4.0f, 0, 0));
    frame();
    EXPECT_EQ(near1->state, kBulletCancelling);
}

TEST_F(LateTest, EzmorsOctagonTurnsADegreeAFrameFromItsLean)
{
    for (float step : {-1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE(step);
        // The step must be set before the bomb starts, since the starting angle is taken from it:
        // 7 degrees to the side of the movement, or 0 when standing still.
        players[0]->step[0] = step;
        auto& b = static_cast<BombEzmorInf&>(startBomb(14, 2500));
        const float from = step < 0 ? -7 * kDeg : step > 0 ? 7 * kDeg : 0.0f;
        EXPECT_FLOAT_EQ(b.angle, from);
        runBomb(30);
        // Stepping right starts at 7 degrees, so 30 frames later the angle is 37; stepping left
        // goes from -7 to 23. The lean only sets the start and does not change the direction of
        // turning.
        EXPECT_NEAR(b.angle, from + 30 * kDeg, 1e-4f) << "one degree a frame";
        // The front of the list has to be the newest area, because its angle is compared with the
        // bomb's current one.
        const HitInf& h = *areas().front();
        EXPECT_EQ(h.shape(), kHitShapePolygon);
        EXPECT_EQ(h.points, 8);
        EXPECT_NEAR(h.angle, b.angle, 1e-5f);
        endBomb();
    }
}

TEST_F(LateTest, TarvilsFigureTurnsWithItsTilt)
{
    players[0]->step[0] = 1.0f;
    auto& b = static_cast<BombTarvilInf&>(startBomb(15, 2500));
    runBomb(100);
    const float t = 7 * kDeg;
    EXPECT_NEAR(b.tilt, t, 1e-4f);
    const Vec3Inf p = players[0]->pos;
    // Rotates an offset by the tilt around the player, with y growing downward. The offset (0,
    // -128), straight ahead, becomes about (15.6, -127.0) at 7 degrees, so the figure leans toward
    // the side the player steps to.
    auto at = [&](float a, float c) {
        return Vec3Inf{p.x + a * std::cos(t) - c * std::sin(t),
                       p.y + a * std::sin(t) + c * std::cos(t), 0.0f};
    };
    const Vec3Inf want[3] = {at(0, -128), at(96, -40), at(-96, -40)};
    // The leading circle is the bomb's own position and the two others are its heads, in the order
    // right, then left, as in want.
    const Vec3Inf got[3] = {b.motion.pos, b.headPos[0], b.headPos[1]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 0.02f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 0.02f) << i;
    }
    clearAreas();
    runBomb(1);
    EXPECT_EQ(areas().size(), 3u) << "one area for each circle";
}

TEST_F(LateTest, OstrelsCircleSitsBehindTheLean)
{
    players[0]->step[0] = -1.0f;
    auto& b = static_cast<BombOstrelInf&>(startBomb(17, 2500));
    runBomb(120);
    const float t = -7 * kDeg;
    const Vec3Inf p = players[0]->pos;
    // The circle lies 96 behind the player, opposite to the lean. At -7 degrees it is shifted
    // about 11.7 to the right and 95.3 down, while the direction ahead leans left.
    EXPECT_NEAR(b.motion.pos.x, p.x - 96.0f * std::sin(t), 0.02f);
    EXPECT_NEAR(b.motion.pos.y, p.y + 96.0f * std::cos(t), 0.02f);
    EXPECT_EQ(areas().front()->power, 10);
}

TEST_F(LateTest, WendrasAndKavrelsBombAreas)
{
    startBomb(16, 2500);
    runBomb(10);
    EXPECT_EQ(areas().front()->power, 14) << "Wendra hits harder";
    EXPECT_EQ(areas().front()->shape(), kHitShapeCircle);
    endBomb();
    auto& k = static_cast<BombKavrelInf&>(startBomb(18, 2500));
    runBomb(30);
    const HitInf& h = *areas().front();
    EXPECT_EQ(h.shape(), kHitShapeStar);
    EXPECT_EQ(h.points, 5);
    EXPECT_EQ(h.limit, kHitNoLimit);
    EXPECT_TRUE(h.kind & kHitReportsHit);
    EXPECT_FLOAT_EQ(h.radius, k.outer);
    EXPECT_FLOAT_EQ(h.radius2, k.inner);
    EXPECT_NEAR(h.angle, -kPi / 2, 1e-5f) << "a point straight ahead";
    // Ahead, within the outer radius: a point of the star; beside at the
    // same distance: between two points.
    const Vec3Inf p = players[0]->pos;
    auto frame = [&] { runBomb(1); };
    // Five tips stand 72 degrees apart, so 36 degrees is the notch halfway between two of them,
    // where the star reaches only its inner radius. At full size that is 224 of 448, while 0.8 of
    // the outer radius is about 358: inside along a tip, outside in the notch.
    const float r = 0.8f * k.outer;
    BulletDataInf* tip = fireOne(one(p.x, p.y - r, 0, 0));
    BulletDataInf* gap =
        fireOne(one(p.x + r * std::sin(36 * kDeg), p.y - r * std::cos(36 * kDeg), 0, 0));
    frame();
    EXPECT_EQ(tip->state, kBulletCancelling);
    EXPECT_NE(gap->state, kBulletCancelling);
}

// ---- auras ------------------------------------------------------------------------

TEST_F(LateTest, AurasGrowToTheirSizeAndLeanAsFarAsTheirOwn)
{
    // frames is how many updates the aura gets to reach its size. Only 15 has different leans: it
    // starts at 7 degrees and goes on to 20 while the player keeps stepping, whereas the others
    // hold their starting lean.
    struct Case {
        int chara, frames;
        float size;
        float startLean, lean; // degrees while stepping right: at the start, after long
    } const cases[] = {{13, 10, 40, 0, 0}, {14, 10, 32, 7, 7},    {15, 10, 48, 7, 20},
                       {16, 10, 56, 0, 0}, {17, 30, 120, 14, 14}, {18, 20, 128, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        std::unique_ptr<AuraInf> a(g_auraFactories[c.chara](0));
        players[0]->step[0] = 0.0f;
        a->start();
        for (int i = 0; i < c.frames; ++i)
            a->update();
        float size = 0;
        // Characters 13 and 16 have no tilt to read here and report 0, which agrees with their
        // table rows.
        auto tilt = [&]() -> float {
            switch (c.chara) {
            case 14:
                return static_cast<AuraEzmorInf&>(*a).tilt;
            case 15:
                return static_cast<AuraTarvilInf&>(*a).tilt;
            case 17:
                return static_cast<AuraOstrelInf&>(*a).tilt;
            case 18:
                return static_cast<AuraKavrelInf&>(*a).tilt;
            default:
                return 0.0f;
            }
        };
        switch (c.chara) {
        case 13:
            size = static_cast<AuraLintraInf&>(*a).radius;
            break;
        case 14:
            size = static_cast<AuraEzmorInf&>(*a).size;
            break;
        case 15:
            size = static_cast<AuraTarvilInf&>(*a).radius;
            break;
        case 16:
            size = static_cast<AuraWendraInf&>(*a).radius;
            break;
        case 17:
            size = static_cast<AuraOstrelInf&>(*a).radius;
            break;
        default:
            size = static_cast<AuraKavrelInf&>(*a).outer;
            EXPECT_FLOAT_EQ(static_cast<AuraKavrelInf&>(*a).inner, 64.0f);
        }
        EXPECT_FLOAT_EQ(size, c.size);
        // The same aura is started a second time, now with the player stepping right. The lean is
        // read before any update, so it must come from start() itself; the 300 updates after it
        // give the tilt time to settle.
        players[0]->step[0] = 1.0f;
        a->start();
        EXPECT_NEAR(tilt(), c.startLean * kDeg, 1e-5f) << "the start's lean";
        for (int i = 0; i < 300; ++i)
            a->update();
        EXPECT_NEAR(tilt(), c.lean * kDeg, 1e-4f);
    }
}

TEST_F(LateTest, EzmorsRingMissesItsHoleAndWhatCoversItsCentre)
{
    std::unique_ptr<AuraInf> a(g_auraFactories[14](0));
    a->start();
    for (int i = 0; i < 10; ++i)
        a->update();
    const Vec3Inf c = a->motion.pos; // 32 ahead of the player
    EXPECT_NEAR(c.y, players[0]->pos.y - 32.0f, 0.01f);
    // Corners at pi/8 from straight right: an edge's middle lies right.
    const float apothem = std::cos(kPi / 8);
    struct Case {
        float x, y, q;
        int hit;
        const char* what;
    } const cases[] = {
        {0, 0, 5, 0, "covering the centre"},
        {0, 60, 5, 0, "in the hole"},
        {128 * apothem, 0, 2, 1, "in the band"},
        {150, 0, 2, 0, "outside"},
        {150, 0, 20, 1, "outside, reaching the band"},
        {20, 0, 40, 0, "a large circle over the centre"},
    };
    for (const Case& k : cases) {
        const Vec3Inf p{c.x + k.x, c.y + k.y, 0};
        EXPECT_EQ(a->hitTestPoint(&p, k.q), k.hit) << k.what;
    }
    // A rectangle across the band hits; one that reaches into the hole
    // does not, even where it crosses the band.
    const Vec3Inf band{c.x + 128 * apothem, c.y, 0};
    EXPECT_EQ(a->hitTestRect(&band, 0.0f, 8.0f, 4.0f), 1);
    EXPECT_EQ(a->hitTestRect(&band, 0.0f, 80.0f, 4.0f), 0);
    const Vec3Inf hole{c.x, c.y, 0};
    EXPECT_EQ(a->hitTestRect(&hole, 0.0f, 10.0f, 10.0f), 0);
}

TEST_F(LateTest, CircleAurasAnswerForEachOfTheirCircles)
{
    const Vec3Inf p = players[0]->pos;
    placeOption(0, p.x + 100.0f, p.y);
    placeOption(1, p.x - 100.0f, p.y);
    // The hits sit right at the limit, where distance equals circle radius plus q, and the misses
    // one unit further. Option 0's circle gives 40 + 4 = 44, a head 48 + 4 = 52, Ostrel 120 + 4 =
    // 124 and Wendra 56 + 4 = 60, so touching counts as a hit.
    struct Case {
        int chara, frames;
        float x, y, q; // relative to the player
        int hit;
    } const cases[] = {
        {13, 10, 100 + 44, 0, 4, 1}, // option 0's circle of 40
        {13, 10, 100 + 45, 0, 4, 0},  {13, 10, -100, -44, 4, 1},
        {15, 10, 96 + 52, -40, 4, 1}, // a head of 48
        {15, 10, 0, -128 - 52, 4, 1}, {15, 10, 0, -128 - 53, 4, 0},
        {17, 30, 0, 48 + 124, 4, 1}, // 120 around a point 48 behind
        {17, 30, 0, 48 + 125, 4, 0},  {16, 10, 60, 0, 4, 1},
        {16, 10, 61, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chara) + " " + std::to_string(c.x));
        std::unique_ptr<AuraInf> a(g_auraFactories[c.chara](0));
        a->start();
        for (int i = 0; i < c.frames; ++i)
            a->update();
        const Vec3Inf at{p.x + c.x, p.y + c.y, 0};
        EXPECT_EQ(a->hitTestPoint(&at, c.q), c.hit);
    }
}

TEST_F(LateTest, WendrasAuraStrikesEverySeventhFrameWithoutKilling)
{
    std::unique_ptr<AuraInf> a(g_auraFactories[16](0));
    a->start();
    std::vector<int> strikes;
    for (int f = 0; f < 20; ++f) {
        // Earlier areas are not released in this loop, so a strike is recognised by the list
        // growing during the update. With a period of 7 the strikes fall on frames 0, 7 and 14;
        // the next would be 21, past the end of the loop.
        const size_t before = areas().size();
        a->update();
        if (areas().size() > before) {
            strikes.push_back(f);
            EXPECT_EQ(areas().front()->power, 4);
            EXPECT_FALSE(areas().front()->kind & kHitReportsHit);
        }
    }
    EXPECT_EQ(strikes, (std::vector<int>{0, 7, 14}));
}

TEST_F(LateTest, KavrelsAuraStarTouchesAtItsPoints)
{
    std::unique_ptr<AuraInf> a(g_auraFactories[18](0));
    a->start();
    for (int i = 0; i < 20; ++i)
        a->update();
    const Vec3Inf p = players[0]->pos;
    // The star's point is 128 ahead and this spot is 3 further, so a circle of 4 reaches it and
    // one of 2 does not. The other spot is 100 out at 36 degrees, where the star extends only to
    // its inner radius of 64.
    const Vec3Inf tip{p.x, p.y - 128.0f - 3.0f, 0},
        gap{p.x + 100.0f * std::sin(36 * kDeg), p.y - 100.0f * std::cos(36 * kDeg), 0};
    EXPECT_EQ(a->hitTestPoint(&tip, 4.0f), 1) << "a point straight ahead";
    EXPECT_EQ(a->hitTestPoint(&tip, 2.0f), 0);
    EXPECT_EQ(a->hitTestPoint(&gap, 4.0f), 0) << "between two points";
    const Vec3Inf centre{p.x + 1.0f, p.y, 0};
    EXPECT_EQ(a->hitTestPoint(&centre, 2.0f), 1);
    EXPECT_EQ(a->hitTestRect(&tip, 0.0f, 10.0f, 10.0f), 1);
    EXPECT_EQ(a->hitTestRect(&gap, 0.0f, 4.0f, 4.0f), 0);
}

// ---- the point bank and the landings ------------------------------------------------

TEST_F(LateTest, ThePointBankLandsWhereEachCharacterAims)
{
    for (int c = 13; c <= 18; ++c) {
        SCOPED_TRACE(c);
        character(c);
        getGameStatus()->difficulty = 0;
        ExtraAttackInf& x = make();
        x.pointBank = 350;
        // The copy must be taken right before the frame runs. From then on the loop below repeats
        // the game's draws in the same order: landing x, landing y, flight duration, then the two
        // tangents. Reordering any of these statements shifts all later values.
        RandInf copy = g_randGame;
        clearSounds();
        runEx(1);
        EXPECT_EQ(x.objectCount, 3);
        EXPECT_EQ(x.pointBank, 50);
        std::vector<ShapeFlightInf*> got = objects<ShapeFlightInf>();
        ASSERT_EQ(got.size(), 3u);
        const Vec3Inf rival = players[1]->pos;
        for (int i = 0; i < 3; ++i) {
            float lx = 0, ly = 0;
            switch (c) {
            case 14: {
                // A signed draw of -1 to 1 turns into 30 degrees either way around straight up the
                // screen. A draw of 0 aims at the rival's x, 128 ahead, and the second draw moves
                // the point up to 48 further ahead.
                const float a = randSignedUnit(copy) * 0.5235988f - 1.5707964f;
                lx = std::clamp(rival.x + 128.0f * std::cos(a), -152.0f, 152.0f);
                ly = rival.y + 128.0f * std::sin(a) - 48.0f * randUnit(copy);
                break;
            }
            case 15:
                lx = std::clamp(rival.x + 128.0f * randSignedUnit(copy), -150.0f, 150.0f);
                ly = std::clamp(rival.y - 128.0f * randUnit(copy), 0.0f, 448.0f);
                break;
            case 16:
                lx = 140.0f * randSignedUnit(copy);
                // A draw of 0.5 lands at y = 348, in the lower part of the field; the same draw
                // gives Ostrel 96, near the top.
                ly = 448.0f - 200.0f * randUnit(copy);
                break;
            case 17:
                lx = 140.0f * randSignedUnit(copy);
                ly = 192.0f * randUnit(copy);
                break;
            case 18:
                // Kavrel's three objects use different zones, chosen by launch order: the top, the
                // left edge, then the right edge. A draw of 0.5 gives x = -151 for the second and
                // 151 for the third, with y = 180 for both.
                if (i == 0) {
                    lx = 128.0f * randSignedUnit(copy);
                    ly = 32.0f * randUnit(copy);
                } else if (i == 1) {
                    lx = 16.0f * randUnit(copy) - 159.0f;
                    ly = 160.0f * randUnit(copy) + 100.0f;
                } else {
                    lx = 159.0f - 16.0f * randUnit(copy);
                    ly = 160.0f * randUnit(copy) + 100.0f;
                }
                break;
            default:
                lx = 128.0f * randSignedUnit(copy);
                ly = 32.0f * randUnit(copy);
            }
            // The list holds the newest object first, so launch i is found at index 2 - i.
            const ShapeFlightInf& f = *got[2 - i];
            // A draw of 125 gives 5 + 70 = 75 frames.
            const int d = rand16(copy) % 60 + 70;
            const float r1 = randSignedUnit(copy), r2 = randSignedUnit(copy);
            EXPECT_FLOAT_EQ(launchFloat(f.params, 3), lx) << i;
            EXPECT_FLOAT_EQ(launchFloat(f.params, 4), ly) << i;
            EXPECT_EQ(f.flightDuration, d);
            EXPECT_FLOAT_EQ(f.interp.startTangent.x, 100.0f * r1);
            EXPECT_FLOAT_EQ(f.interp.endTangent.x, 100.0f * r2);
            EXPECT_STREQ(f.landingSub(), "ExAttack");
            EXPECT_EQ(f.kind->life, 4000);
        }
        // Equal states at the end show that the launches drew exactly as many numbers as the loop
        // did, so a surplus draw would be noticed even if all landings matched.
        EXPECT_EQ(copy.state, g_randGame.state) << "no other draw";
        EXPECT_EQ(soundPans(44).size(), c == 14 ? 3u : 0u) << "only Ezmor's launches sound";
        if (c == 14) {
            EXPECT_EQ(soundPans(44).front(), -520);
        }
    }
}

TEST_F(LateTest, LimitsByDifficultyAndAFullLimitStillSpends)
{
    struct Case {
        int chara, difficulty, limit, life;
    } const cases[] = {{18, 0, 8, 300}, {18, 1, 10, 300}, {18, 3, 16, 300}, {18, 7, 16, 300}};
    for (const Case& c : cases) {
        character(c.chara);
        getGameStatus()->difficulty = c.difficulty;
        ExtraAttackInf& x = make();
        EXPECT_EQ(x.objectLimit, c.limit) << c.difficulty;
        EXPECT_EQ(x.slotLife, c.life);
    }
    character(13);
    getGameStatus()->difficulty = 3;
    ExtraAttackInf& x = make();
    // Only the counter is raised and no object is made, so any object found afterwards would have
    // been launched by this frame.
    x.objectCount = x.objectLimit;
    x.pointBank = 170;
    runEx(1);
    // 170 - 80 leaves 90, which would pay for another launch. A full limit therefore spends one
    // price in the frame, whereas the test above spends three when there is room.
    EXPECT_EQ(x.pointBank, 90) << "T = 80 spent once";
    EXPECT_TRUE(objects<ShapeFlightInf>().empty());
}

// ---- releases and skills ------------------------------------------------------------

TEST_F(LateTest, SkillsAndReleasesRunTheirFramesAndWaitTheirTurn)
{
    // The fire columns count frames whose timer lies from 0 up to that number, and the active
    // columns count all frames until the controller is idle. Kavrel's skill has no such fire
    // window (0) but is active for 90 frames.
    struct Case {
        int chara;
        int skillState, skillFires, skillActive;
        int releaseFires, releaseActive;
    } const cases[] = {
        {13, 11, 140, 151, 50, 61}, {14, 11, 80, 91, 50, 61},   {15, 11, 60, 71, 10, 16},
        {16, 10, 50, 61, 50, 61},   {17, 11, 120, 131, 50, 61}, {18, 10, 0, 90, 50, 61},
    };
    const Vec3Inf at{1, 2, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chara);
        character(c.chara);
        ExtraAttackInf& x = make();
        auto& k = static_cast<LateControllerInf&>(*x.controller);
        // The skill goes first and the release second on the same controller, so the release is
        // accepted only if the skill has fully finished. The 200 frames below exceed the longest
        // run, 151.
        for (bool skill : {true, false}) {
            clearSounds();
            if (skill) {
                EXPECT_FALSE(k.anyObjectActive());
                EXPECT_EQ(k.launchSkill(), 0);
                EXPECT_TRUE(k.anyObjectActive());
                EXPECT_EQ(k.skillState, c.skillState);
                EXPECT_EQ(k.launchSkill(), -1) << "refused while it runs";
                k.setTarget(&at);
                EXPECT_EQ(k.skillState, c.skillState) << "a release is ignored meanwhile";
            } else {
                k.setTarget(&at);
                EXPECT_EQ(k.skillState, 10);
                EXPECT_FLOAT_EQ(k.targetPoint.y, 2.0f);
            }
            EXPECT_EQ(soundPans(45).size(), c.chara == 13 ? 1u : 0u);
            int active = 0, fired = 0;
            for (int i = 0; i < 200; ++i) {
                // Activity and timer are read before the frame runs, so both describe the frame
                // about to be played. Each timer value in the window must appear exactly once, or
                // the count would differ from the table.
                active += k.isActive();
                const int t = k.skillTimer.current;
                runEx(1);
                fired += t >= 0 && t < (skill ? c.skillFires : c.releaseFires);
            }
            EXPECT_EQ(active, skill ? c.skillActive : c.releaseActive);
            EXPECT_EQ(fired, skill ? c.skillFires : c.releaseFires);
            EXPECT_EQ(k.skillBusy, 0);
            EXPECT_FALSE(k.anyObjectActive());
        }
    }
}

class LateOnDemoScripts : public LateTest {
protected:
    void SetUp() override
    {
        LateTest::SetUp();
        putDemoEnemyFiles();
        for (int s = 0; s < 2; ++s) {
            // The old controller is destroyed first; a single reset with the new pointer would
            // have built the replacement while the old one still existed.
            enemyCtrls[s].reset();
            enemyCtrls[s].reset(EnemyCtrlInf::create(s, s ? "pl01.ecl" : "pl00.ecl"));
            ASSERT_TRUE(enemyCtrls[s]);
        }
    }
    // Counts by the sub an enemy's main thread is in at the moment, so an enemy that has moved on
    // to another sub is no longer counted under the first.
    int count(int side, const char* sub) const
    {
        const int n = enemyCtrls[side]->resource->findSub(sub);
        int k = 0;
        for (ListLinkInf* l = enemyCtrls[side]->enemies.head.next; l; l = l->next)
            k += static_cast<EnemyInf*>(l->node)->mainThread.subIndex == n;
        return k;
    }
    // The extra flags are added after creation, on top of those the enemy already has. The result
    // may be null, and the caller has to check it.
    EnemyInf* put(int side, float x, float y, uint32_t flags)
    {
        EnemyParamInf b;
        b.clear();
        b.pos = Vec3Inf{x, y, 0};
        b.life = 50;
        EnemyInf* e = enemyCtrls[side]->createEnemy("ExAttack", &b);
        if (e)
            e->flags |= flags;
        return e;
    }
};

TEST_F(LateOnDemoScripts, WendrasSkillSendsItsEnemyToTheRivalEvenInADecidedRound)
{
    for (bool decided : {false, true}) {
        SCOPED_TRACE(decided);
        character(16);
        ExtraAttackInf& x = make();
        auto& k = static_cast<EXWendraInf&>(*x.controller);
        // Both sides are emptied on each pass, because the checks below expect exactly one enemy
        // on the rival's side and none on the own side.
        for (auto& m : enemyCtrls)
            m->clearAll();
        if (decided)
            setPlayFlags(kPlayRoundOver);
        // The rival's side is made current on purpose. With side 0 already current, the check
        // after the launch would prove nothing.
        setSprtSide(1);
        EXPECT_EQ(k.launchSkill(), 0);
        EXPECT_EQ(g_sprtCtrl->curSide, 0) << "the own side is current again";
        ASSERT_EQ(count(1, "SkillAttack"), 1);
        // Taking the first node without a null check relies on the assertion above having found
        // exactly one enemy.
        const auto* e = static_cast<EnemyInf*>(enemyCtrls[1]->enemies.head.next->node);
        EXPECT_EQ(e->maxLife, 4000);
        EXPECT_EQ(enemyCtrls[0]->enemyCount, 0);
        // The skill sprite's line: from the player to the rival in 60 frames.
        const Vec3Inf from = screenPointOf(0, players[0]->pos);
        const Vec3Inf to = screenPointOf(1, players[1]->pos);
        // The line is checked at both ends and in the middle: at 30 of 60 frames the point must be
        // halfway between the two players in screen coordinates.
        for (int t : {0, 30, 60}) {
            const Vec3Inf p = k.skillLinePoint(t);
            EXPECT_NEAR(p.x, from.x + (to.x - from.x) * t / 60.0f, 0.01f) << t;
            EXPECT_NEAR(p.y, from.y + (to.y - from.y) * t / 60.0f, 0.01f) << t;
        }
        clearPlayFlags(kPlayRoundOver);
    }
}

TEST_F(LateOnDemoScripts, KavrelsCircleConvertsSpiritsAndMarkedEnemiesOnce)
{
    character(18);
    ExtraAttackInf& x = make();
    auto& k = static_cast<EXKavrelInf&>(*x.controller);
    enemyCtrls[0]->clearAll();
    const Vec3Inf p = players[0]->pos;
    EnemyInf* spirit = put(0, p.x + 50, p.y - 20, 1u << kEnemySpiritShift);
    EnemyInf* marked = put(0, p.x - 60, p.y - 30, kEnemyScriptMark);
    EnemyInf* plain = put(0, p.x + 10, p.y - 10, 0);
    // 330 away is just past the final radius of 320, so this enemy stays out of reach although it
    // carries the mark.
    EnemyInf* distant = put(0, p.x, p.y - 330, kEnemyScriptMark);
    ASSERT_TRUE(spirit && marked && plain && distant);
    BulletDataInf* close = fireOne(one(p.x + 20, p.y, 0, 0));
    // The bullet circle ends at 0.2 * 320 = 64, short of this bullet at 100. If the circle
    // followed the player's move of 80 below, the bullet would be only 20 from its centre and
    // would be cancelled.
    BulletDataInf* beyond = fireOne(one(p.x + 100, p.y, 0, 0));
    EXPECT_EQ(k.launchSkill(), 0);
    players[0]->pos.x += 80.0f; // the circle stays where it began
    int frames = 0;
    while (k.skillBusy && frames < 200) {
        runEx(1);
        ++frames;
    }
    EXPECT_EQ(frames, 90) << "over at 90";
    EXPECT_NEAR(k.radius, 320.0f, 0.01f);
    // One spirit and one marked enemy lead to one new enemy of each kind. Both stay within the
    // growing circle for many frames, so the counts also show that neither is converted again.
    EXPECT_EQ(count(0, "GhostPure2"), 1);
    EXPECT_EQ(count(0, "GhostPure2G"), 1);
    EXPECT_TRUE(spirit->flags & kEnemyKilled);
    EXPECT_TRUE(marked->flags & kEnemyKilled);
    EXPECT_FALSE(plain->flags & kEnemyKilled) << "never, however close";
    EXPECT_FALSE(distant->flags & kEnemyKilled) << "beyond the radius";
    EXPECT_EQ(close->state, kBulletCancelling) << "within 0.2 r";
    EXPECT_NE(beyond->state, kBulletCancelling);
    EXPECT_FALSE(k.skillSprite);
}

// ---- the sprite scripts the pieces name -------------------------------------------

TEST_F(LateTest, TheNamedScriptsDrawAndEndAsThePiecesNeed)
{
    // Scripts in the first list must still run after 240 updates and end within 60 more once
    // interrupt 1 is set. Those in the second, only Wendra's 9, must end within 120 updates
    // without any interrupt.
    struct Case {
        int chara;
        std::vector<int> untilInterrupt;
        std::vector<int> endByThemselves;
    } const cases[] = {{13, {11, 12, 15}, {}},  {14, {10, 11, 14}, {}}, {15, {11, 12, 15}, {}},
                       {16, {10, 11, 14}, {9}}, {17, {12, 13, 16}, {}}, {18, {10, 11, 12, 15}, {}}};
    for (const Case& c : cases) {
        const std::string name = demoPlayerAnmName(c.chara);
        // The generated animation file has to be in place before it is loaded into slot 9, from
        // which the group is then fetched.
        putDataFiles({{name, demoPlayerAnm(c.chara)}});
        ASSERT_TRUE(loadAnimNow(9, name.c_str()));
        SprtGroupInf* file = g_sprtCtrl->group(9);
        ASSERT_TRUE(file);
        for (int n : c.untilInterrupt) {
            SCOPED_TRACE(name + " script " + std::to_string(n));
            EXPECT_FALSE(demoCharaPieceScript(c.chara, n).empty());
            SprtInf s;
            file->startSprt(&s, n);
            int ended = 0;
            for (int f = 0; f < 240 && !ended; ++f)
                ended = s.update();
            EXPECT_EQ(ended, 0);
            s.setInterrupt(1);
            for (int f = 0; f < 60 && !ended; ++f)
                ended = s.update();
            EXPECT_NE(ended, 0);
        }
        for (int n : c.endByThemselves) {
            SCOPED_TRACE(name + " ends by itself " + std::to_string(n));
            SprtInf s;
            file->startSprt(&s, n);
            int ended = 0;
            for (int f = 0; f < 120 && !ended; ++f)
                ended = s.update();
            EXPECT_NE(ended, 0);
        }
    }
}

} // namespace
