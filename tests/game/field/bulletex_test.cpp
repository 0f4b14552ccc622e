// Scripted bullet behaviours: how the chain starts entries, the entries that
// act at once, and the timed behaviours against paths worked out by hand.
#include "field/bullet_support.h"

#include "core/random.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr float kEps = 1e-3f;

class BulletExTest : public BulletTest {
protected:
    // One bullet at (x, y) along `angle` at `speed` with entries from 0.
    BulletDataInf* fireEx(float x, float y, float angle, float speed,
                          std::initializer_list<BulletExInf> entries, int first = 0)
    {
        BulletShooter e = one(x, y, angle, speed);
        int i = 0;
        for (const BulletExInf& entry : entries)
            e.ex[i++] = entry;
        e.firstEx = first;
        return fireOne(e);
    }
    uint32_t lowMask(const BulletDataInf* b) const { return b->exMask[0]; }
    int enemyCount(int side) const
    {
        int n = 0;
        for (ListLinkInf* l = enemyCtrls[side]->enemies.head.next; l; l = l->next)
            ++n;
        return n;
    }
};

TEST_F(BulletExTest, AZeroKindFirstDoesNothing)
{
    BulletDataInf* b = fireEx(0, 100, 0, 1, {{.kind = 0}, {.kind = kExCancel}});
    frame(5);
    EXPECT_EQ(b->state, kBulletFlying);
    EXPECT_EQ(b->exIndex, 0);
    EXPECT_EQ(b->exMask[0] | b->exMask[1], 0u);
    // A first index outside the list ends it, as does a jump out of it.
    BulletDataInf* c = fireEx(0, 100, 0, 1, {{.kind = kExCancel}}, 40);
    BulletDataInf* d = fireEx(0, 100, 0, 1, {{.a = -7, .kind = kExJump}, {.kind = kExCancel}}, 0);
    frame();
    EXPECT_EQ(c->state, kBulletFlying);
    EXPECT_EQ(d->state, kBulletFlying);
}

TEST_F(BulletExTest, TimedEntriesRunInTurnAndAsyncOnesBeside)
{
    BulletDataInf* b = fireEx(0, 100, 0, 1,
                              {{.r = 0.1f, .s = kAngleKeep, .a = 10, .kind = kExAccelerate},
                               {.s = 0.1f, .a = 10, .kind = kExTurn}});
    EXPECT_EQ(lowMask(b), kExAccelerate);
    frame(9);
    EXPECT_EQ(lowMask(b), kExAccelerate) << "the turn waits for the speed-up";
    frame();
    EXPECT_EQ(lowMask(b), kExTurn) << "and starts in the frame the speed-up ends";
    BulletDataInf* c = fireEx(0, 100, 0, 1,
                              {{.r = 0.1f, .s = kAngleKeep, .a = 10, .kind = kExAccelerate},
                               {.r = 0, .s = 1, .a = 5, .kind = kExDrift, .async = 1}});
    EXPECT_EQ(lowMask(c), kExAccelerate | kExDrift);
    // Stay-outside never holds the chain.
    BulletDataInf* d =
        fireEx(0, 100, 0, 1, {{.a = 50, .kind = kExStayOutside}, {.a = 7, .kind = kExImmunity}});
    EXPECT_EQ(d->immuneFrames, 7);
}

TEST_F(BulletExTest, AJumpWithBTwoRunsItsEntriesThreeTimes)
{
    fireEx(0, 100, 0, 1,
           {{.a = 5, .kind = kExSound},
            {.a = 0, .b = 2, .kind = kExJump},
            {.a = 9, .kind = kExSound}});
    EXPECT_EQ(soundPans(5).size(), 3u);
    EXPECT_EQ(soundPans(9).size(), 1u);
}

TEST_F(BulletExTest, ALoopOfImmediateEntriesEndsEveryFrame)
{
    BulletDataInf* b =
        fireEx(0, 100, 0, 1, {{.a = 5, .kind = kExSound}, {.a = 0, .kind = kExJump}});
    // Each update starts a bounded number of entries; the rest waits.
    const size_t atSpawn = soundPans(5).size();
    EXPECT_GT(atSpawn, 10u);
    EXPECT_LT(atSpawn, 100u);
    clearSounds();
    frame();
    EXPECT_EQ(soundPans(5).size(), atSpawn);
    EXPECT_EQ(b->state, kBulletFlying);
}

TEST_F(BulletExTest, ABounceOfOneReflectsOnceAndLetsTheBulletGo)
{
    BulletDataInf* b = fireEx(140, 224, 0, 4, {{.r = -999.0f, .a = 1, .b = 15, .kind = kExBounce}});
    frame(2);
    EXPECT_NEAR(b->pos.x, 148.0f, kEps);
    frame();
    EXPECT_NEAR(b->pos.x, 144.0f, kEps) << "mirrored at the wall, then moved back";
    EXPECT_NEAR(std::fabs(b->angle), kPi, kEps);
    EXPECT_EQ(lowMask(b), 0u);
    EXPECT_EQ(soundPans(38).size(), 1u) << "the ex sound";
    float most = b->pos.x;
    for (int i = 0; i < 100 && b->state == kBulletFlying; ++i) {
        frame();
        most = std::max(most, b->pos.x);
    }
    EXPECT_EQ(b->state, kBulletFree) << "it left on the other side";
    EXPECT_LE(most, 148.0f);
}

TEST_F(BulletExTest, BouncesOffTheWallsTheScriptsSet)
{
    pools[0]->setAuxFloats(100, 200); // x within +-50, y from 124 to 324
    BulletDataInf* b = fireEx(0, 130, -kHalfPi, 10, {{.r = 5, .a = 3, .b = 3, .kind = kExBounce}});
    frame();
    EXPECT_NEAR(b->pos.y, 120.0f, kEps);
    frame();
    // 120 is past the top at 124: mirrored to 128, turned down, slowed to 5.
    EXPECT_NEAR(b->pos.y, 133.0f, kEps);
    EXPECT_FLOAT_EQ(b->speed, 5.0f);
    EXPECT_EQ(b->slots[4].counter, 1);
    // Its own walls when the settings have none; 0x10 counts without
    // reflecting.
    pools[0]->setAuxFloats(0, 0);
    BulletDataInf* c = fireEx(
        0, 224, 0, 6,
        {{.r = -999.0f, .s = 20, .t = 448, .a = 2, .b = 0x20 | 0x10 | 8, .kind = kExBounce}});
    frame(3);
    EXPECT_NEAR(c->pos.x, 18.0f, kEps);
    EXPECT_EQ(c->slots[4].counter, 1) << "x = 12 was past the wall at 10 and was counted";
    EXPECT_FLOAT_EQ(c->angle, 0.0f);
}

TEST_F(BulletExTest, AWrapCarriesTheBulletToTheOtherEdge)
{
    BulletDataInf* b = fireEx(0, 20, -kHalfPi, 8, {{.a = 1, .b = 1, .kind = kExWrap}});
    frame(3);
    EXPECT_NEAR(b->pos.y, -4.0f, kEps) << "half of its 16-unit frame still shows";
    frame();
    EXPECT_NEAR(b->pos.y, -12.0f + 448.0f + 16.0f, kEps);
    EXPECT_EQ(lowMask(b), 0u);
    frame();
    EXPECT_EQ(b->state, kBulletFlying);
}

TEST_F(BulletExTest, StayingOutside)
{
    // Out of the field for twenty frames, then released.
    BulletDataInf* b = fireEx(0, -100, -kHalfPi, 1, {{.a = 20, .kind = kExStayOutside}});
    frame(19);
    EXPECT_EQ(b->state, kBulletFlying);
    frame();
    EXPECT_EQ(b->state, kBulletFree);
    // With b set, heading away ends it at once (then the grace runs out);
    // heading back keeps it.
    BulletDataInf* away =
        fireEx(0, -100, -kHalfPi, 1, {{.a = 200, .b = 1, .kind = kExStayOutside}});
    BulletDataInf* back = fireEx(0, -100, kHalfPi, 1, {{.a = 200, .b = 1, .kind = kExStayOutside}});
    frame();
    EXPECT_EQ(lowMask(away), 0u);
    EXPECT_EQ(lowMask(back), kExStayOutside);
    frame(5);
    EXPECT_EQ(away->state, kBulletFree);
    EXPECT_EQ(back->state, kBulletFlying);
}

TEST_F(BulletExTest, MovingToAPoint)
{
    BulletDataInf* b =
        fireEx(0, 100, 0, 2, {{.r = 50, .s = 200, .a = 10, .b = 0, .kind = kExMoveTo}});
    frame(5);
    EXPECT_NEAR(b->pos.x, 25.0f, kEps);
    EXPECT_NEAR(b->pos.y, 150.0f, kEps);
    frame(5);
    // At the point, then on at the saved speed along the way it came.
    const float a = std::atan2(10.0f, 5.0f);
    EXPECT_NEAR(b->pos.x, 50.0f + 2 * std::cos(a), kEps);
    EXPECT_NEAR(b->pos.y, 200.0f + 2 * std::sin(a), kEps);
    EXPECT_FLOAT_EQ(b->speed, 2.0f);
    EXPECT_EQ(lowMask(b), 0u);
    // Relative to where it is.
    BulletDataInf* c =
        fireEx(10, 100, 0, 0, {{.r = 30, .s = -20, .a = 4, .b = 0x100, .kind = kExMoveTo}});
    frame(2);
    EXPECT_NEAR(c->pos.x, 25.0f, kEps);
    EXPECT_NEAR(c->pos.y, 90.0f, kEps);
}

TEST_F(BulletExTest, HomingSteersTowardsThePlayer)
{
    players[0]->pos = Vec3Inf{0, 300, 0};
    BulletDataInf* b = fireEx(0, 100, 0, 2, {{.r = 3, .s = 0, .t = 0.5f, .a = 2, .kind = kExHome}});
    float vx = 2, vy = 0, x = 0, y = 100;
    for (int f = 0; f < 2; ++f) {
        const float aim = atan2Float(300.0f - y, 0.0f - x);
        vx += (std::cos(aim) * 3 - vx) * 0.5f;
        vy += (std::sin(aim) * 3 - vy) * 0.5f;
        x += vx;
        y += vy;
        frame();
        EXPECT_NEAR(b->pos.x, x, kEps) << f;
        EXPECT_NEAR(b->pos.y, y, kEps) << f;
    }
    EXPECT_EQ(b->exMask[1], 0u) << "ended at its duration";
    EXPECT_NEAR(b->speed, std::sqrt(vx * vx + vy * vy), kEps);
}

TEST_F(BulletExTest, StopAndRelaunch)
{
    // Slows over four frames, relaunches along angle 1.0 at speed 3, twice.
    BulletDataInf* b = fireEx(
        0, 100, 0, 4, {{.r = 1.0f, .s = 3, .t = 0, .a = 4, .b = 2, .c = 0, .kind = kExRelaunch}});
    frame(4);
    EXPECT_NEAR(b->pos.x, 4 + 3 + 2 + 3 * std::cos(1.0f), kEps);
    EXPECT_NEAR(b->pos.y, 100 + 3 * std::sin(1.0f), kEps);
    EXPECT_EQ(b->slots[3].counter, 1);
    frame(4);
    EXPECT_EQ(lowMask(b), 0u) << "ended with the second relaunch";
    EXPECT_FLOAT_EQ(b->speed, 3.0f);
    EXPECT_NEAR(b->angle, 1.0f, kEps);
    // The direction modes at the first relaunch (a = 1: at once).
    players[0]->pos = Vec3Inf{0, 300, 0};
    struct Case {
        int mode;
        float r;
    } cases[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f},
                 {5, 0.5f}, {6, 0.5f}, {7, 0.5f}, {-1, 0.5f}};
    for (const Case& c : cases) {
        RandInf copy = g_randGame;
        BulletDataInf* d =
            fireEx(0, 100, 0.25f, 2,
                   {{.kind = kExSnapshot},
                    {.r = c.r, .s = 1, .a = 1, .b = 1, .c = c.mode, .kind = kExRelaunch}});
        float want = 0.25f, speed = 1.0f;
        switch (c.mode) {
        case 0:
            want = 0.5f;
            break;
        case 1:
            want = kHalfPi + 0.5f;
            break;
        case 2:
            want = kHalfPi + 0.5f; // from the snapshot point (0, 100)
            break;
        case 3:
            want = 0.5f + 0.25f;
            break;
        case 5:
            want = randSignedUnit(copy) * 0.5f;
            break;
        case 6: {
            const float stored = randSignedUnit(copy) * 0.5f;
            want = kHalfPi + stored; // aim from the bullet, which has not moved yet
            break;
        }
        case 7:
            want = 0.5f;
            speed = 2.0f + randSignedUnit(copy) * 1.0f;
            break;
        default:
            break;
        }
        frame();
        EXPECT_NEAR(d->angle, want, kEps) << c.mode;
        EXPECT_NEAR(d->speed, speed, kEps) << c.mode;
        d->release();
    }
}

TEST_F(BulletExTest, AFreezeHoldsTheBulletThirtyFrames)
{
    BulletDataInf* b = fireEx(0, 100, 0, 2, {{.a = 30, .kind = kExFreeze}});
    const int scriptTime = b->sprt.scriptTime.current;
    for (int f = 1; f <= 30; ++f) {
        frame();
        ASSERT_FLOAT_EQ(b->pos.x, 0.0f) << f;
        ASSERT_EQ(pools[0]->groupFirst[b->drawGroup], nullptr) << f;
        ASSERT_EQ(b->sprt.scriptTime.current, scriptTime) << f;
    }
    frame();
    EXPECT_FLOAT_EQ(b->pos.x, 2.0f);
    EXPECT_EQ(pools[0]->groupFirst[b->drawGroup], b);
    EXPECT_FALSE(b->flags & kBulletFrozen);
}

TEST_F(BulletExTest, FiringIntoAFullPoolStillCancels)
{
    BulletShooter plain = one(0, 100, 0, 0);
    for (int i = 0; i < BulletInf::kBullets - 1; ++i)
        pools[0]->spawnOne(&plain, 0, 0, 0);
    const BulletExInf fire{.a = 3, .b = 24, .c = 4, .d = 1, .kind = kExFire};
    const BulletExInf second{.a = 2, .b = 5, .c = 1};
    BulletDataInf* b = fireEx(0, 100, 0, 1, {fire, second});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->state, kBulletCancelling);
    EXPECT_EQ(live().size(), 2000u);
    // Into room: four bullets of type 2 colour 5 from the bullet's place,
    // with its list from the first index given.
    for (BulletDataInf* x : live())
        x->release();
    fireEx(30, 100, 0, 1,
           {{.r = 0.5f, .s = 0, .t = 3, .a = 3, .b = 2, .c = 4, .d = 1, .kind = kExFire},
            {.a = 2, .b = 5, .c = 0},
            {.a = 77, .kind = kExImmunity}});
    const auto all = live();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back()->state, kBulletFlying) << "the first one, which fired";
    EXPECT_EQ(all.back()->immuneFrames, 77) << "and went on down its list";
    for (BulletDataInf* x : all) {
        if (x == all.back())
            continue;
        EXPECT_EQ(x->type, 2);
        EXPECT_EQ(x->colour, 5);
        EXPECT_FLOAT_EQ(x->speed, 3.0f);
        EXPECT_FLOAT_EQ(x->pos.x, 30.0f);
        EXPECT_EQ(x->immuneFrames, 77);
        EXPECT_EQ(x->exSound, -1);
    }
    // The last entry has no following one: nothing is fired there.
    BulletShooter e = one(0, 100, 0, 1);
    e.ex[23] = fire;
    e.firstEx = 23;
    const size_t before = live().size();
    fireOne(e);
    EXPECT_EQ(live().size(), before + 1);
}

TEST_F(BulletExTest, BulletsFiringThemselvesAtOnceEnd)
{
    // Every bullet fires its own list at its spawn: the nesting is bounded.
    const BulletExInf fire{
        .r = kAngleKeep, .t = 1, .a = 3, .b = 0, .c = 3, .d = 1, .kind = kExFire};
    const BulletExInf second{.a = 0, .b = 0, .c = 0};
    fireEx(0, 100, 0, 1, {fire, second});
    EXPECT_GT(live().size(), 100u);
    EXPECT_LE(live().size(), 2000u);
    frame(3);
}

TEST_F(BulletExTest, EntriesThatActAtOnce)
{
    players[0]->pos = Vec3Inf{0, 300, 0};
    // Set motion: at the player plus r - 999, or kept.
    BulletDataInf* b = fireEx(0, 100, 0, 1, {{.r = 999.5f, .s = 2.5f, .kind = kExSetMotion}});
    EXPECT_NEAR(b->angle, kHalfPi + 0.5f, kEps);
    EXPECT_FLOAT_EQ(b->speed, 2.5f);
    b = fireEx(0, 100, 0.3f, 1, {{.r = -995, .s = -995, .kind = kExSetMotion}});
    EXPECT_FLOAT_EQ(b->angle, 0.3f);
    EXPECT_FLOAT_EQ(b->speed, 1.0f);
    // Blend, draw group, hit size, immunity, snapshot.
    b = fireEx(5, 100, 0.3f, 1,
               {{.a = 1, .kind = kExBlend},
                {.a = 0, .kind = kExDrawGroup},
                {.a = 9, .kind = kExDrawGroup},
                {.r = 8, .kind = kExHitSize},
                {.a = 40, .kind = kExImmunity},
                {.kind = kExSnapshot}});
    EXPECT_EQ(b->sprt.blendMode, 1);
    EXPECT_EQ(b->drawGroup, 0) << "a group outside 0..5 is ignored";
    EXPECT_FLOAT_EQ(b->hitWidth, 8.0f);
    EXPECT_FLOAT_EQ(b->hitHeight, 8.0f);
    EXPECT_EQ(b->immuneFrames, 40);
    EXPECT_FLOAT_EQ(b->slots[12].vec.x, 5.0f);
    EXPECT_FLOAT_EQ(b->slots[12].direction, 0.3f);
    b = fireEx(0, 100, 0, 1, {{.r = -1, .kind = kExHitSize}, {.a = 2, .kind = kExBlend}});
    EXPECT_FLOAT_EQ(b->hitWidth, 2.4f);
    EXPECT_EQ(b->sprt.blendMode, 2);
    // Sound at the bullet's x; a wait holds the next entry.
    b = fireEx(0, 100, 0, 0, {{.a = 5, .kind = kExWait}, {.a = 30, .kind = kExSound}});
    frame(4);
    EXPECT_TRUE(soundPans(30).empty());
    frame();
    EXPECT_EQ(soundPans(30).size(), 1u);
    // Appear in the middle of a list: back by four steps, appearing.
    b = fireEx(0, 100, 0, 2, {{.a = 2, .kind = kExWait}, {.a = 0, .kind = kExAppear}});
    frame(2);
    EXPECT_EQ(b->state, kBulletAppearing);
    // Two frames of flight, back by four steps, then that frame's own step.
    EXPECT_NEAR(b->pos.x, 2.0f - 8.0f + 2.0f, kEps);
}

TEST_F(BulletExTest, ChangingLooks)
{
    BulletDataInf* b = fireEx(0, 100, 0, 1, {{.a = 5, .b = 2 | 0x8000, .kind = kExChangeLook}});
    EXPECT_EQ(b->type, 5);
    EXPECT_EQ(b->colour, 2);
    EXPECT_EQ(b->cancelScript, 212 + 6);
    EXPECT_EQ(b->cancelColour, 0x808080u) << "type 0 colour 0's tint: kept here";
    EXPECT_FLOAT_EQ(b->hitWidth, 4.0f);
    EXPECT_EQ(b->drawGroup, 3);
    // A type outside the table changes nothing.
    b = fireEx(0, 100, 0, 1, {{.a = 70, .b = 2, .kind = kExChangeLook}});
    EXPECT_EQ(b->type, 0);
    // A sprite of one of the side's enemy files (0 is the bullet file);
    // none there: nothing.
    b = fireEx(0, 100, 0, 1, {{.a = 0x8000 | 0, .b = 115, .kind = kExChangeLook}});
    EXPECT_EQ(b->sprt.scriptIndex, 115);
    EXPECT_EQ(b->type, 0);
    b = fireEx(0, 100, 0, 1, {{.a = 0x8000 | 4, .b = 115, .kind = kExChangeLook}});
    EXPECT_EQ(b->sprt.scriptIndex, 37);
}

TEST_F(BulletExTest, CancelEnemyAndLaserEntries)
{
    BulletDataInf* b = fireEx(0, 100, 0, 1, {{.a = 0, .kind = kExCancel}});
    EXPECT_EQ(b->state, kBulletCancelling);
    EXPECT_TRUE(pools[0]->cancelSprts[b->index]);
    BulletDataInf* q = fireEx(0, 100, 0, 1, {{.a = 1, .kind = kExCancel}});
    EXPECT_EQ(q->state, kBulletCancelling);
    EXPECT_FALSE(pools[0]->cancelSprts[q->index]) << "no cancel sprite";
    // An enemy from the named sub with the entry's words; none without a name.
    b = fireEx(7, 90, 0, 1,
               {{.r = 1.5f,
                 .s = -2,
                 .t = 0,
                 .u = 4,
                 .a = 1,
                 .b = 2,
                 .c = 3,
                 .d = 4,
                 .kind = kExEnemy,
                 .subName = "Sub"},
                {.kind = kExEnemy}});
    ASSERT_EQ(enemyCount(0), 1);
    const EnemyInf* made = enemyCtrls[0]->findEnemy(g_lastEnemyId);
    ASSERT_TRUE(made);
    EXPECT_FLOAT_EQ(made->absMotion.pos.x, 7.0f);
    EXPECT_EQ(made->maxLife, 10000);
    EXPECT_EQ(made->inherited[3], 4u);
    float f;
    std::memcpy(&f, &made->inherited[5], 4);
    EXPECT_FLOAT_EQ(f, -2.0f);
    EXPECT_EQ(made->inherited[8], 0u);
    // Lasers: the bullet ends as asked.
    struct Case {
        int a, d;
        bool cancels;
    } cases[] = {{0, 1, true}, {0, 0, false}, {1, 0x10000, true}, {1, 1, false}, {2, 1, false}};
    for (const Case& c : cases) {
        b = fireEx(0, 100, 0, 1, {{.a = c.a, .d = c.d, .kind = kExLaser}, {}});
        EXPECT_EQ(b->state, c.cancels ? kBulletCancelling : kBulletFlying) << c.a << " " << c.d;
    }
}

TEST_F(BulletExTest, TimedMotions)
{
    // Burst: five faster, easing back over sixteen frames.
    BulletDataInf* b = fireEx(0, 100, 0, 2, {{.kind = kExBurst}});
    float x = 0;
    for (int f = 0; f <= 16; ++f)
        x += 2 + 5 - 0.3125f * static_cast<float>(f);
    frame(17);
    EXPECT_NEAR(b->pos.x, x, 1e-2f);
    frame();
    EXPECT_NEAR(b->pos.x, x + 2, 1e-2f);
    EXPECT_EQ(lowMask(b), 0u);
    // Accelerate along the current angle; reach a speed; turn; drift.
    b = fireEx(0, 100, 0, 2, {{.r = 0.1f, .s = kAngleKeep, .a = 5, .kind = kExAccelerate}});
    frame(5);
    EXPECT_NEAR(b->speed, 2.5f, kEps);
    EXPECT_NEAR(b->pos.x, 2.1f + 2.2f + 2.3f + 2.4f + 2.5f, kEps);
    b = fireEx(0, 100, 0, 2, {{.r = 4, .s = kAngleKeep, .a = 4, .kind = kExReachSpeed}});
    frame(4);
    EXPECT_NEAR(b->speed, 4.0f, kEps);
    b = fireEx(0, 100, 0, 2, {{.r = 4, .s = kAngleKeep, .a = 0, .kind = kExReachSpeed}});
    frame();
    EXPECT_NEAR(b->speed, 4.0f, kEps) << "no frames: in one step";
    b = fireEx(0, 100, 0, 1, {{.r = 0.5f, .s = 0.25f, .a = 2, .kind = kExTurn}});
    frame(2);
    EXPECT_NEAR(b->angle, 0.5f, kEps);
    EXPECT_NEAR(b->speed, 2.0f, kEps);
    b = fireEx(0, 100, 0, 1, {{.r = kHalfPi, .s = 3, .a = 2, .kind = kExDrift}});
    frame(3);
    EXPECT_NEAR(b->pos.x, 3.0f, kEps);
    EXPECT_NEAR(b->pos.y, 106.0f, kEps);
    // Scale over ten frames; the flag stays while the scale is not 1.
    b = fireEx(0, 100, 0, 0, {{.r = 1, .s = 2, .a = 10, .b = 0, .kind = kExScale}});
    frame(10);
    EXPECT_FLOAT_EQ(b->scale, 2.0f);
    EXPECT_EQ(lowMask(b), 0u);
    EXPECT_TRUE(b->flags & kBulletScaled);
}

TEST_F(BulletExTest, AimParameters)
{
    players[0]->pos = Vec3Inf{0, 300, 0};
    placeEnemy(1, 42)->motion.pos = Vec3Inf{100, 100, 0};
    players[0]->aimEnemyId = 42;
    struct Case {
        float p, w, want;
    } cases[] = {
        {kAngleKeep, 0, 0.3f},
        {kAngleAim, 0.1f, kHalfPi + 0.1f},
        {kAngleAim, kAngleKeep, kHalfPi + kPi},
        {1.25f, 0, 1.25f},
        {kAngleAimEnemy, 0, 0.0f}, // found on the rival's manager
    };
    for (const Case& c : cases) {
        BulletDataInf* b =
            fireEx(0, 100, 0.3f, 1, {{.r = 0, .s = c.p, .t = c.w, .a = 1, .kind = kExAccelerate}});
        EXPECT_NEAR(std::remainder(b->slots[1].direction - c.want, kTwoPi), 0.0f, kEps) << c.p;
        b->release();
    }
    players[0]->aimEnemyId = 7; // nobody: the current angle
    BulletDataInf* b =
        fireEx(0, 100, 0.3f, 1, {{.s = kAngleAimEnemy, .a = 1, .kind = kExAccelerate}});
    EXPECT_FLOAT_EQ(b->slots[1].direction, 0.3f);
    // The random ones draw from the play generator.
    RandInf copy = g_randGame;
    b = fireEx(0, 100, 0.3f, 1,
               {{.s = kAngleCurrentRandom, .t = 0.5f, .a = 1, .kind = kExAccelerate}});
    EXPECT_FLOAT_EQ(b->slots[1].direction, 0.3f + 0.5f * randSignedUnit(copy));
    b = fireEx(0, 100, 0.3f, 1, {{.s = kAngleAimRandom, .t = 0.5f, .a = 1, .kind = kExAccelerate}});
    EXPECT_FLOAT_EQ(b->slots[1].direction, kHalfPi + 0.5f * randSignedUnit(copy));
}

} // namespace

namespace {

TEST_F(BulletExTest, AHighWordBehaviourIsRunningByItsOwnBit)
{
    // A second wait does not start beside a running one, async or not.
    const BulletExInf wait{.a = 5, .kind = kExWait, .async = 1};
    BulletDataInf* b = fireEx(0, 100, 0, 0, {wait, wait, {.a = 30, .kind = kExSound}});
    EXPECT_EQ(b->exIndex, 1);
    frame(5);
    EXPECT_EQ(b->exIndex, 2) << "the second wait started when the first ended";
    EXPECT_TRUE(soundPans(30).empty());
    frame(5);
    EXPECT_EQ(soundPans(30).size(), 1u);
}

} // namespace
