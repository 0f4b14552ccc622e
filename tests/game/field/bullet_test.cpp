// The bullet pool: records and lists, the walk, the playfield bounds, the
// states, time scales and game flags, and the firing patterns of every aim
// mode.
#include "field/bullet_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/log.h"
#include "game/field/bulletmsg.h"
#include "game/field/bulletpriv.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kEps = 1e-4f;

TEST_F(BulletTest, FirstSpawnTakesTheLastRecordAndReuseIsLastInFirstOut)
{
    BulletDataInf* a = fireOne(one(0, 100, 0, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index, 1999);
    BulletDataInf* b = fireOne(one(0, 100, 0, 0));
    EXPECT_EQ(b->index, 1998);
    // Releasing 1999 and then 1998 leaves 1998 on top of the free list, so the next two spawns
    // return them in the opposite order.
    a->release();
    b->release();
    EXPECT_EQ(fireOne(one(0, 100, 0, 0))->index, 1998) << "the record released last comes first";
    EXPECT_EQ(fireOne(one(0, 100, 0, 0))->index, 1999);
    EXPECT_EQ(pools[0]->records[BulletInf::kSentinel].state, kBulletSentinel);
    // Creation links both ways: the pool holds its side's row and the row holds the pool.
    EXPECT_EQ(pools[0]->row, sideTaskRow(0));
    EXPECT_EQ(sideTaskRow(1)->bullet, pools[1]);
}

TEST_F(BulletTest, AFullPoolRefusesAndOverwritesNothing)
{
    BulletShooter e = one(0, 100, 0, 0);
    for (int i = 0; i < BulletInf::kBullets; ++i) {
        e.x = static_cast<float>(i % 200) - 100.0f;
        // spawnOne answers 0 for a bullet that stays, 1 for a full pool and -1 for one dropped by
        // the exclusion radius.
        ASSERT_EQ(pools[0]->spawnOne(&e, 0, 0, 0.0f), 0) << i;
    }
    const uint64_t before = hashPool(*pools[0]);
    // The bullets in the pool all sit at whole x values from -100 to 99, so a refused spawn that
    // still wrote 55.5 into a record would change the hash.
    e.x = 55.5f;
    EXPECT_EQ(pools[0]->spawnOne(&e, 0, 0, 0.0f), 1);
    pools[0]->shoot(&e);
    EXPECT_EQ(hashPool(*pools[0]), before);
    EXPECT_EQ(live().size(), 2000u);
}

TEST_F(BulletTest, APatternOfTenByThreeHundredFillsThePoolAndStillSounds)
{
    // Ten layers of 300 ask for 3000 bullets. Layers 0 to 5 take 1800 records and layer 6 gets the
    // last 200. Speeds rise by (10 - 1) / 9 = 1 a layer, so layer 6 has 1 + 6 = 7. The sound is
    // expected once for the pattern, not once a bullet or layer.
    BulletShooter e = one(0, 100, 0, 1);
    e.speed2 = 10;
    e.countPerLayer = 300;
    e.layerCount = 10;
    e.aimMode = 3;
    e.flags = 0x23;
    e.shotSound = 21;
    pools[0]->shoot(&e);
    EXPECT_EQ(live().size(), 2000u);
    EXPECT_EQ(soundPans(21).size(), 1u);
    // The last bullet is layer 6's 200th: the pattern stopped at the refusal.
    EXPECT_FLOAT_EQ(live().front()->baseSpeed, 7.0f);
}

TEST_F(BulletTest, ReleasingDuringWalksAndNestedWalks)
{
    for (int i = 0; i < 6; ++i)
        fireOne(one(static_cast<float>(i * 10), 100, 0, 0));
    BulletInf& p = *pools[0];
    // Releasing the current bullet and the next one keeps the walk going.
    int seen = 0;
    // The second bullet seen is released while current, and the third before the walk reaches it.
    // The walk must still step on to the fourth, so five of the six are seen and four stay live.
    for (BulletDataInf* b = p.iterFirst(); b; b = p.iterNext()) {
        ++seen;
        if (seen == 2) {
            // The neighbour is read before b is released, because release moves b's link to the
            // free list and its next pointer no longer leads along this walk.
            BulletDataInf* next = static_cast<BulletDataInf*>(b->link.next->node);
            b->release();
            next->release();
        }
    }
    p.iterEnd();
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(live().size(), 4u);
    // Four walks nest, a fifth sees nothing and the outer ones stay whole.
    int counts[5] = {};
    // With four bullets left the levels count 4, 16, 64 and 256. The fifth iterFirst returns null,
    // yet it still needs its own iterEnd: every walk is closed, refused or not, and the depth must
    // come back to 0.
    for (BulletDataInf* a = p.iterFirst(); a; a = p.iterNext()) {
        ++counts[0];
        for (BulletDataInf* b = p.iterFirst(); b; b = p.iterNext()) {
            ++counts[1];
            for (BulletDataInf* c = p.iterFirst(); c; c = p.iterNext()) {
                ++counts[2];
                for (BulletDataInf* d = p.iterFirst(); d; d = p.iterNext()) {
                    ++counts[3];
                    for (BulletDataInf* x = p.iterFirst(); x; x = p.iterNext())
                        ++counts[4];
                    p.iterEnd();
                }
                p.iterEnd();
            }
            p.iterEnd();
        }
        p.iterEnd();
    }
    p.iterEnd();
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(counts[3], 256);
    EXPECT_EQ(counts[4], 0);
    EXPECT_EQ(p.activeList.depth, 0);
}

TEST_F(BulletTest, AFrameSixtyFourTallIsInPlayAtMinusNinetyFiveAndGoneAtMinusNinetySix)
{
    for (float y : {-95.0f, -96.0f}) {
        BulletDataInf* b = fireOne(one(0, y, 0, 0));
        ASSERT_TRUE(b);
        // The demo frames are 16 units: four times that is 64.
        b->scale = 4.0f;
        // With the grace gone the bounds decide on the very next frame, and speed 0 keeps y
        // exactly at the value under test.
        b->boundsGrace = 0;
        frame();
        EXPECT_EQ(b->state, y == -95.0f ? kBulletFlying : kBulletFree) << y;
        b->release();
    }
}

TEST_F(BulletTest, FarOutsideABulletLivesItsFiveFramesOfGrace)
{
    // Here the spawn's own grace is left in place. The bullet stands still well outside, so frames
    // one to five use up the grace and the sixth releases it.
    BulletDataInf* b = fireOne(one(0, -300, 0, 0));
    frame(5);
    EXPECT_EQ(b->state, kBulletFlying);
    frame();
    EXPECT_EQ(b->state, kBulletFree);
    EXPECT_TRUE(live().empty());
}

TEST_F(BulletTest, StatesMoveAsTheyShould)
{
    // Appearing: half speed until the script says it is live. Type 1's
    // script (38, even) says so at once, type 0's (37, odd) after growing.
    BulletShooter e = one(0, 100, 0, 2);
    e.ex[0].kind = kExAppear;
    e.ex[0].a = 1;
    BulletDataInf* b = fireOne(e);
    EXPECT_EQ(b->state, kBulletAppearing);
    // At speed 2 four steps are 8 units, so the bullet starts at 0 - 8 = -8. The next frame moves
    // it by half speed, 1 unit, to -7.
    EXPECT_NEAR(b->pos.x, -8.0f, kEps) << "put back by four steps";
    frame();
    EXPECT_NEAR(b->pos.x, -7.0f, kEps);
    // These eight frames with the one before make nine, enough for type 0's script to finish
    // growing and turn the bullet live. From then on a frame moves it the full 2 units.
    frame(8);
    EXPECT_EQ(b->state, kBulletFlying);
    const float x = b->pos.x;
    frame();
    EXPECT_NEAR(b->pos.x, x + 2.0f, kEps);
    // Cancelling: still; its script then ends and releases it.
    b->cancel(0);
    const float still = b->pos.x;
    frame();
    EXPECT_EQ(b->state, kBulletCancelling);
    EXPECT_FLOAT_EQ(b->pos.x, still);
    frame(10);
    EXPECT_EQ(b->state, kBulletFree);
    // Hit: half speed until the script ends.
    BulletDataInf* h = fireOne(one(0, 100, 0, 2));
    players[0]->pos = Vec3Inf{0, 100, 0};
    frame();
    EXPECT_EQ(h->state, kBulletHit);
    EXPECT_EQ(players[0]->state, kPlayerHit);
    // The player goes out of reach again, so what follows shows the hit state running out by
    // itself: 1 unit a frame, half of 2, until the script ends.
    players[0]->pos = Vec3Inf{0, 2000, 0};
    const float hx = h->pos.x;
    frame();
    EXPECT_NEAR(h->pos.x, hx + 1.0f, kEps);
    frame(10);
    EXPECT_EQ(h->state, kBulletFree);
}

TEST_F(BulletTest, TimeScalesAndGameSpeed)
{
    // A flying bullet moves 2 * gameSpeed * scaleA * scaleB, so 0.5 with scales 1 and 0.5 gives
    // 0.5. A hit bullet ignores its own scales and moves at half speed: 2 * 0.5 = 1 although
    // scaleA is 0.25. A cancelled one does not move at all.
    struct Case {
        float gameSpeed, scaleA, scaleB;
        uint32_t state;
        float step;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, kBulletFlying, 2.0f},       {0.5f, 1.0f, 1.0f, kBulletFlying, 1.0f},
        {1.0f, 0.5f, 1.0f, kBulletFlying, 1.0f},       {1.0f, 0.5f, 0.5f, kBulletFlying, 0.5f},
        {0.5f, 1.0f, 0.5f, kBulletFlying, 0.5f},       {1.0f, 0.25f, 1.0f, kBulletHit, 1.0f},
        {0.5f, 0.25f, 0.25f, kBulletCancelling, 0.0f},
    };
    for (const Case& c : cases) {
        BulletDataInf* b = fireOne(one(0, 100, 0, 2));
        b->state = c.state;
        g_gameSpeed = c.gameSpeed;
        b->timeScale[0].scale = c.scaleA;
        b->timeScale[1].scale = c.scaleB;
        // Updates this one record directly, without a frame of the pool, so the step measured
        // comes from the scales alone.
        b->update();
        EXPECT_NEAR(b->pos.x, c.step, kEps) << c.gameSpeed << " " << c.scaleA << " " << c.scaleB;
        EXPECT_EQ(g_gameSpeed, c.gameSpeed) << "put back after the update";
        b->release();
        // The speed is a global, so it goes back to 1 before the next case fires its bullet.
        g_gameSpeed = 1.0f;
    }
}

TEST_F(BulletTest, GameFlagsStopHoldOrLetThePoolRun)
{
    BulletDataInf* b = fireOne(one(0, 100, 0, 2));
    players[0]->pos = Vec3Inf{0, 100, 0}; // touching, to see whether it is tested
    // Under either flag the pool's update does not run at all: even its frame counter stands
    // still, and the touching player goes unnoticed.
    for (uint32_t flag : {kPlayStopped, kPlayBuilding}) {
        playWord = flag;
        const int frames = pools[0]->frameCounter;
        frame(3);
        EXPECT_EQ(pools[0]->frameCounter, frames) << flag;
        EXPECT_FLOAT_EQ(b->pos.x, 0.0f) << flag;
    }
    playWord = kPlayBulletsHeld;
    frame(3);
    EXPECT_FLOAT_EQ(b->pos.x, 0.0f) << "held: not moved";
    EXPECT_EQ(b->state, kBulletFlying) << "held: not tested";
    EXPECT_EQ(pools[0]->groupFirst[b->drawGroup], b) << "held: still drawn";
    EXPECT_EQ(pools[0]->liveCount, 1);
    // The age of 3 comes from the three held frames alone; the six stopped ones before them added
    // nothing.
    EXPECT_EQ(b->age.current, 3);
    playWord = 0;
    frame();
    EXPECT_EQ(b->state, kBulletHit);
}

// --- Patterns -----------------------------------------------------------------------------

std::vector<std::pair<float, float>> anglesAndSpeeds(const std::vector<BulletDataInf*>& v)
{
    // live() lists the newest bullet first, so walking it backwards gives firing order, which the
    // expected values below are written in.
    std::vector<std::pair<float, float>> out;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        out.push_back({(*it)->angle, (*it)->speed});
    return out;
}

TEST_F(BulletTest, FansAimAtThePlayer)
{
    players[0]->pos = Vec3Inf{100, 200, 0};
    // The player is 100 right of the emitter and 100 below it, so the aim is pi/4, about 0.785.
    const float aim = std::atan2(100.0f, 100.0f);
    BulletShooter e = one(0, 100, 0, 3);
    e.aimMode = 0;
    fireOne(e);
    EXPECT_NEAR(live()[0]->angle, aim, kEps);
    EXPECT_NEAR(live()[0]->velocity.x, 3 * std::cos(aim), kEps);
    live()[0]->release();
    // An even fan has no middle bullet: the two sit half of angle2 to each side of the aim, at
    // +0.2 and -0.2.
    e.countPerLayer = 2;
    e.angle2 = 0.4f;
    pools[0]->shoot(&e);
    const auto two = anglesAndSpeeds(live());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].first, aim + 0.2f, kEps);
    EXPECT_NEAR(two[1].first, aim - 0.2f, kEps);
}

TEST_F(BulletTest, LayersStepTheSpeedFromSpeedOneToSpeedTwo)
{
    BulletShooter e = one(0, 100, 0, 4);
    // Three layers span two steps, so each changes the speed by (2 - 4) / 2 = -1, giving 4, 3 and
    // 2.
    e.speed2 = 2;
    e.layerCount = 3;
    pools[0]->shoot(&e);
    const auto v = anglesAndSpeeds(live());
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].second, 4.0f);
    EXPECT_FLOAT_EQ(v[1].second, 3.0f);
    EXPECT_FLOAT_EQ(v[2].second, 2.0f);
    // The side's slow-bullet setting slows emitters that allow it.
    for (BulletDataInf* b : live())
        b->release();
    // The setting works only together with the emitter's slowAllowed. It scales speed to 4 * 0.85
    // = 3.4 and leaves baseSpeed at 4, so the unslowed value stays known.
    sideTaskRow(0)->status->slowBulletFlag = 1;
    e.slowAllowed = 1;
    e.layerCount = 1;
    fireOne(e);
    EXPECT_FLOAT_EQ(live()[0]->speed, 4.0f * 0.85f);
    EXPECT_FLOAT_EQ(live()[0]->baseSpeed, 4.0f);
    sideTaskRow(0)->status->slowBulletFlag = 0;
}

TEST_F(BulletTest, RingsAndFansByHand)
{
    players[0]->pos = Vec3Inf{0, 300, 0}; // straight down: aim pi/2
    const float aim = kHalfPi;
    // Modes 2, 4 and 9 turn around the aim, while 1, 3, 5, 10 and 11 go by angle1 alone. A ring
    // steps by 2 pi / count, pi/2 for four bullets. Modes 4 and 5 begin half a step on, so mode 5
    // with four bullets starts at pi/4. In mode 3 each further layer adds angle2: 0.1 + 0.2 = 0.3
    // for the second.
    struct Case {
        uint16_t mode;
        int16_t count, layers;
        float a1, a2, s1, s2;
        std::vector<std::pair<float, float>> want; // in firing order
    } cases[] = {
        {1, 3, 1, 0.5f, 0.1f, 2, 2, {{0.5f, 2}, {0.4f, 2}, {0.6f, 2}}},
        {2,
         4,
         1,
         0.0f,
         0.0f,
         2,
         2,
         {{aim, 2}, {aim + kHalfPi, 2}, {aim + kPi, 2}, {aim - kHalfPi, 2}}},
        {3,
         2,
         2,
         0.1f,
         0.2f,
         3,
         1,
         {{0.1f, 3}, {0.1f + kPi, 3}, {0.3f, 1}, {0.3f + kPi - kTwoPi, 1}}},
        {5,
         4,
         1,
         0.0f,
         0.0f,
         1,
         1,
         {{kPi / 4, 1}, {3 * kPi / 4, 1}, {-3 * kPi / 4, 1}, {-kPi / 4, 1}}},
        {4, 2, 1, 0.0f, 0.0f, 1, 1, {{aim + kHalfPi, 1}, {aim + kHalfPi + kPi - kTwoPi, 1}}},
        // Ring of fans: three layers (odd): offsets 0, -A2 and +A2 around each
        // ring position (negated on odd layers), speeds S1, S2, S2.
        {10,
         2,
         3,
         0.0f,
         0.1f,
         4,
         2,
         {{0, 4},
          {kPi, 4},
          {-0.1f, 2},
          {-(kPi + 0.1f) + kTwoPi, 2},
          {0.1f, 2},
          {kPi + 0.1f - kTwoPi, 2}}},
        // Two layers (even): +-A2/2, speeds S1 and S1 (i with its low bit cleared).
        {9, 1, 2, 0.0f, 0.2f, 3, 1, {{aim + 0.1f, 3}, {aim - 0.1f, 3}}},
        // Ellipse ring: (cos t S1, sin t S2).
        {11, 4, 1, 0.0f, 0.0f, 2, 1, {{0, 2}, {kHalfPi, 1}, {kPi, 2}, {-kHalfPi, 1}}},
    };
    for (const Case& c : cases) {
        // live() returns a vector of its own, so releasing bullets inside the loop does not
        // disturb the iteration.
        for (BulletDataInf* b : live())
            b->release();
        BulletShooter e = one(0, 100, c.a1, c.s1);
        e.aimMode = c.mode;
        e.countPerLayer = c.count;
        e.layerCount = c.layers;
        e.angle2 = c.a2;
        e.speed2 = c.s2;
        pools[0]->shoot(&e);
        const auto got = anglesAndSpeeds(live());
        ASSERT_EQ(got.size(), c.want.size()) << c.mode;
        for (size_t k = 0; k < got.size(); ++k) {
            // remainder folds the difference into -pi to pi, so an angle near -pi still matches
            // one near pi. The range of the angle itself is therefore checked separately below.
            const float d = std::remainder(got[k].first - c.want[k].first, kTwoPi);
            EXPECT_NEAR(d, 0.0f, 1e-3f) << "mode " << c.mode << " bullet " << k;
            EXPECT_NEAR(got[k].second, c.want[k].second, 1e-3f) << "mode " << c.mode << " " << k;
            EXPECT_LE(std::fabs(got[k].first), kPi) << "angles stay in [-pi, pi]";
        }
    }
}

TEST_F(BulletTest, FlowerRingSpeedsStayBetweenTheLayerSpeedAndItsHalf)
{
    BulletShooter e = one(0, 100, 0, 3);
    e.aimMode = 12;
    e.countPerLayer = 36;
    e.speed2 = 0.5f;
    pools[0]->shoot(&e);
    // With a single layer the layer speed is speed1, 3, and its half is 1.5. The first two checks
    // hold the ring inside those limits. The last two make sure it comes close to both, which a
    // ring of one constant speed would not.
    float lo = 99, hi = 0;
    for (BulletDataInf* b : live()) {
        lo = std::min(lo, b->speed);
        hi = std::max(hi, b->speed);
    }
    EXPECT_GE(lo, 1.5f - kEps);
    EXPECT_LE(hi, 3.0f + kEps);
    EXPECT_LT(lo, 1.6f);
    EXPECT_GT(hi, 2.85f);
}

TEST_F(BulletTest, RandomModesDrawFromThePlayGeneratorInOrder)
{
    for (uint16_t mode : {6, 7, 8}) {
        for (BulletDataInf* b : live())
            b->release();
        BulletShooter e = one(0, 100, 0.5f, 2);
        e.aimMode = mode;
        e.countPerLayer = 5;
        e.angle2 = 0.8f;
        e.speed2 = 1.5f;
        // The copy is taken before the shot and replays the draws the pattern should make. Equal
        // state and call count at the end show that shoot drew neither more nor fewer numbers.
        RandInf copy = g_randGame;
        pools[0]->shoot(&e);
        const auto got = anglesAndSpeeds(live());
        ASSERT_EQ(got.size(), 5u);
        for (int j = 0; j < 5; ++j) {
            float angle = 0.5f, speed = 2.0f;
            if (mode == 6) {
                // Mode 6 takes one draw a bullet, for the angle only; its speed stays at speed1.
                angle = 0.5f + 0.8f * randSignedUnit(copy);
            } else if (mode == 7) {
                // Mode 7 places its bullets evenly, 2 pi / 5 apart from angle1, and spends its one
                // draw on the speed.
                angle = static_cast<float>(j) * kTwoPi / 5.0f + 0.5f;
                speed = 2.0f + 1.5f * randUnit(copy);
            } else {
                // Mode 8 draws the angle first and the speed second. Two separate statements fix
                // that order; inside one expression C++ could evaluate the calls either way round.
                const float r = randSignedUnit(copy);
                const float u = randUnit(copy);
                angle = 0.5f + 0.8f * r;
                speed = 2.0f + 1.5f * u;
            }
            EXPECT_NEAR(std::remainder(got[j].first - angle, kTwoPi), 0.0f, kEps) << mode << j;
            EXPECT_FLOAT_EQ(got[j].second, speed) << mode << " " << j;
        }
        EXPECT_EQ(g_randGame.state, copy.state) << mode;
        EXPECT_EQ(g_randGame.calls, copy.calls) << mode;
    }
}

TEST_F(BulletTest, TheExclusionRadiusReleasesBulletsNearThePlayer)
{
    players[0]->pos = Vec3Inf{0, 100, 0};
    // The field holds the squared radius: 32 * 32 = 1024. An emitter at y 120 is 20 from the
    // player, and 400 is inside. At y 140 it is 40 away, and 1600 is outside, so all three bullets
    // stay.
    pools[0]->exclusionRadiusSq = 32 * 32;
    BulletShooter e = one(0, 120, 0, 1);
    e.aimMode = 3;
    // A bullet dropped by the radius gives its record back, so the pool never fills and its
    // refusal cannot end this pattern.
    e.countPerLayer = 30000;
    e.layerCount = 30000;
    EXPECT_EQ(pools[0]->spawnOne(&e, 0, 0, 0), -1);
    pools[0]->shoot(&e); // nine hundred million would all be released: it stops
    EXPECT_TRUE(live().empty());
    e.y = 140;
    e.countPerLayer = 3;
    e.layerCount = 1;
    pools[0]->shoot(&e);
    EXPECT_EQ(live().size(), 3u);
    pools[0]->exclusionRadiusSq = 0;
}

TEST_F(BulletTest, TypesAndColoursOutsideTheTableFireNothing)
{
    // Valid types are 0 to 47 and valid colours 0 to 15. Each pair breaks just one of the two
    // limits, so both are checked on their own and at both ends.
    for (auto [type, colour] :
         {std::pair{48, 0}, std::pair{-1, 0}, std::pair{0, 16}, std::pair{3, -2}}) {
        BulletShooter e = one(0, 100, 0, 1);
        e.type = static_cast<int16_t>(type);
        e.colour = static_cast<int16_t>(colour);
        e.flags = 0x23;
        pools[0]->shoot(&e);
        EXPECT_TRUE(live().empty()) << type << " " << colour;
    }
    EXPECT_TRUE(soundPans(21).empty());
    BulletDataInf* b = fireOne(one(0, 100, 0, 1));
    // An unknown type leaves the bullet as it was. A known one, 46, also brings its own hit width
    // and draw group from the table.
    b->setType(60, 0);
    EXPECT_EQ(b->type, 0);
    b->setType(46, 3);
    EXPECT_EQ(b->type, 46);
    EXPECT_FLOAT_EQ(b->hitWidth, 28.0f);
    EXPECT_EQ(b->drawGroup, 0);
}

TEST_F(BulletTest, TheTypeTableAndTheColourSprites)
{
    EXPECT_EQ(bulletTypeScript(0), 37);
    EXPECT_EQ(bulletTypeScript(47), 330);
    EXPECT_EQ(bulletTypeScript(48), -1);
    EXPECT_FLOAT_EQ(bulletTypeHitSize(32), 14.0f);
    const BulletTypeTable* a = bulletTypeRecord(9);
    EXPECT_EQ(a->colours[5].sprites[0], 165);
    EXPECT_EQ(a->colours[5].sprites[1], 326);
    EXPECT_EQ(a->colours[5].sprites[2], 341);
    // The cancel script here is 212 plus three for each colour, so colour 5 gives 212 + 15 = 227.
    EXPECT_EQ(a->colours[5].cancelScript, 212 + 15);
    EXPECT_EQ(a->colours[5].tint, 0x0000ffu);
    EXPECT_EQ(bulletTypeRecord(38)->colours[7].tint, 7u);
    EXPECT_EQ(bulletTypeRecord(46)->colours[2].tint, 10u);
    EXPECT_EQ(bulletTypeRecord(17)->colours[2].sprites[2], 337);
    EXPECT_EQ(bulletTypeRecord(23)->colours[9].sprites[0], 0);
    // The sprite-select: entry n of the colour, n itself outside the five
    // entries or for types without colours.
    BulletDataInf* b = fireOne(one(0, 100, 0, 0));
    b->setType(9, 5);
    // The five entries are the colour's three sprites, then its cancel script (227), then its tint
    // (0xff). They are the values checked on type 9's record above.
    for (auto [n, want] :
         {std::pair{0, 165}, std::pair{1, 326}, std::pair{2, 341}, std::pair{3, 227},
          std::pair{4, 0xff}, std::pair{5, 5}, std::pair{-3, -3}, std::pair{1000, 1000}})
        EXPECT_EQ(bulletColourSprite(&b->sprt, n), want) << n;
    b->setType(27, 0);
    EXPECT_EQ(bulletColourSprite(&b->sprt, 0), 0);
    EXPECT_EQ(bulletColourSprite(&b->sprt, 2), 2);
    // The spawned sprite shows selection 0 of its colour.
    b->release();
    BulletShooter e = one(0, 100, 0, 0);
    e.type = 4;
    e.colour = 6;
    EXPECT_EQ(fireOne(e)->sprt.spriteIndex, 70);
}

TEST_F(BulletTest, CancelLooksByMode)
{
    // Spawns take the type's whole switch; mode 6 also its tint.
    BulletShooter e = one(0, 100, 0, 0);
    e.type = 5;
    e.colour = 3;
    BulletDataInf* b = fireOne(e);
    // Colour 3 gives 212 + 3 * 3 = 221 in this mode, and the spawn also copies the type's tint
    // into cancelColour.
    EXPECT_EQ(b->cancelScript, 212 + 9);
    EXPECT_EQ(b->cancelColour, 0xff00ffu);
    e.type = 17;
    e.colour = 1;
    // Mode 0 counts 6 plus two for each colour, so colour 1 gives 8 and, in the table below,
    // colour 15 gives 36.
    EXPECT_EQ(fireOne(e)->cancelScript, 1 * 2 + 6) << "mode 0";
    e.type = 27;
    e.colour = 0;
    EXPECT_EQ(fireOne(e)->cancelScript, 269) << "mode 9";
    // setType: modes 0..6, mode 6 without the tint; above 6 unchanged.
    b->cancelScript = 999;
    b->setType(26, 0);
    EXPECT_EQ(b->cancelScript, 999);
    EXPECT_EQ(b->cancelColour, 0xffd08080u);
    b->setType(2, 4);
    EXPECT_EQ(b->cancelScript, 212 + 12);
    EXPECT_EQ(b->cancelColour, 0xffd08080u);
    // The modes no type of the table carries, on a record of one's own.
    BulletTypeTable t = *bulletTypeRecord(0);
    struct Case {
        int mode, colour, want;
    } cases[] = {{1, 0, 6}, {1, 7, 36}, {1, 8, 0},   {2, 3, -1},   {3, 3, 18},
                 {4, 3, 8}, {5, 3, 14}, {0, 15, 36}, {10, 0, 278}, {11, 0, 555}};
    for (const Case& c : cases) {
        t.cancelMode = c.mode;
        // With 10 as the third argument mode 10 is still looked up and gives 278, while mode 11
        // hands back the last argument, 555.
        EXPECT_EQ(cancelScriptOfMode(t, c.colour, 10, 555), c.want) << c.mode << " " << c.colour;
    }
}

} // namespace

namespace {

TEST_F(BulletTest, ABulletWhosePositionIsNotANumberLeavesPlay)
{
    BulletDataInf* b = fireOne(one(0, 100, 0, 1));
    // One move turns pos.x into NaN, and every ordered comparison with NaN is false, so a test for
    // lying beyond an edge would never catch it. The grace of 5 shows that such a bullet goes at
    // once, without the frames a merely distant one is granted.
    b->velocity.x = std::numeric_limits<float>::quiet_NaN();
    b->boundsGrace = 5;
    frame();
    EXPECT_EQ(b->state, kBulletFree);
    BulletDataInf* c = fireOne(one(0, 100, 0, 1));
    c->pos.y = std::numeric_limits<float>::infinity();
    frame();
    EXPECT_EQ(c->state, kBulletFree);
}

TEST_F(BulletTest, AppearingBulletsAreTestedOnceAFrameAtAnyAge)
{
    // Speed 0 makes the step back on appearing zero as well, so the bullet stays 20 units from the
    // player throughout.
    BulletShooter e = one(0, 100, 0, 0);
    e.ex[0].kind = kExAppear;
    e.ex[0].a = 1;
    BulletDataInf* b = fireOne(e);
    players[0]->pos = Vec3Inf{20, 100, 0}; // in graze reach
    for (int f = 0; f < 20; ++f) {
        // The script reports that the bullet is live through this variable. Clearing it before
        // each frame keeps the bullet appearing for all 20 frames.
        b->sprt.vars.i[0] = 0; // never says it is live
        frame();
    }
    EXPECT_EQ(b->state, kBulletAppearing);
    // The streak grows by one each frame, while the graze itself is counted once for the bullet.
    EXPECT_EQ(b->grazeStreak.current, 20) << "one tick a frame, also past the age of 8";
    EXPECT_EQ(grazeCount(0), 1);
}

// Built on GameTest, because BulletTest's SetUp would already have made both pools and asserted
// that they exist.
class MissingBulletFile : public GameTest {};

TEST_F(MissingBulletFile, ADamagedFileMakesNoPoolAndLogsAnError)
{
    globals.keep(g_logBuffer);
    g_logBuffer.error = 0;
    // The four-byte file has to be in place before create, which is where the bullet file is
    // needed.
    putDataFiles({{"bullet.anm", std::vector<uint8_t>(4, 0)}});
    EXPECT_EQ(BulletInf::create(0), nullptr);
    EXPECT_EQ(g_logBuffer.error, 1);
    EXPECT_NE(g_logBuffer.text.find(kMsgBulletFileMissing), std::string::npos);
    // A failed create must leave the side's row empty, so nothing can reach a pool that was never
    // finished.
    EXPECT_EQ(sideTaskRow(0)->bullet, nullptr);
}

} // namespace
