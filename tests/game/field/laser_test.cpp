// The laser manager and the four kinds: ids and limits, removal, the side's
// queries, growth, travel, bounces, cuts, the player test, the fixed
// laser's phases, the curved laser's path, and beam records.
#include "field/laser_support.h"

#include "core/playflags.h"
#include "core/random.h"
#include "game/field/laserpriv.h"
#include "player/aura_support.h"
#include "game/player/aura.h"

#include <cmath>
#include <limits>

namespace {

// Tolerance for positions and lengths that build up over many float steps; results of a single
// step are compared more tightly with EXPECT_FLOAT_EQ.
constexpr float kEps = 1e-3f;

using LaserManagerTest = LaserTest;

TEST_F(LaserManagerTest, IdsLimitAndLookUp)
{
    LaserInf& m = *managers[0];
    const LaserLineParams l = line(0, 100, 0, 50, 8, 0);
    // The first id handed out is 0x10001, one past the value that the wrap at the end of this test
    // returns to. The counter moves only when a laser is made, which is why the unknown kind
    // leaves it at 0x10002.
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0x10001);
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0x10002);
    EXPECT_EQ(m.spawn(7, &l), 0) << "an unknown kind makes nothing and returns no id";
    EXPECT_EQ(m.lastId, 0x10002);
    // A beam takes its id from the record rather than from the counter, so it can share one with a
    // straight laser. Two lasers now answer to 0x10001, and the look-up has to pick the one nearer
    // the list's head.
    LaserBeamParams shared = beam(0, 100, 0x10001);
    LaserDataInf* newest = spawn(kLaserBeam, &shared);
    EXPECT_EQ(m.findLaser(0x10001), newest) << "the newest of a shared id";
    // Starts at 3, the two straight lasers and the beam, so 509 more beams fill the manager to
    // 512.
    for (int i = m.count; i < LaserInf::kMaxLasers; ++i)
        ASSERT_NE(m.spawn(kLaserBeam, &shared), 0) << i;
    EXPECT_EQ(m.count, 512);
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0) << "the 513th";
    EXPECT_EQ(static_cast<int>(lasers().size()), 512);
    m.deleteAllLasers();
    EXPECT_EQ(m.count, 0);
    // Adding one to this value would overflow a signed 32-bit integer, so the counter has to be
    // tested before it is advanced.
    m.lastId = 0x7fffffff;
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0x10000) << "wraps to the first id without overflow";
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0x10001);
}

TEST_F(LaserManagerTest, RefusedRecordsAreLogged)
{
    LaserInf& m = *managers[0];
    LaserLineParams l = line(0, 100, 0, 50, 8, 0);
    // 48 and 16 are out of range for type and colour. Each is tried with the other field valid, so
    // that neither refusal can hide behind the other.
    l.type = 48;
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0);
    l.type = 0;
    l.colour = 16;
    EXPECT_EQ(m.spawn(kLaserLine, &l), 0);
    // One point is refused and two are accepted below, so two is the smallest curve. The large
    // counts must be turned away before they size or index anything.
    for (int n : {-1, 0, 1, 513, 100000}) {
        LaserCurveParams c = curve(0, 100, 0, 2, n);
        EXPECT_EQ(m.spawn(kLaserCurve, &c), 0) << n;
    }
    EXPECT_EQ(m.count, 0);
    LaserCurveParams two = curve(0, 100, 0, 2, 2);
    EXPECT_NE(m.spawn(kLaserCurve, &two), 0);
}

TEST_F(LaserManagerTest, RemovalCountdownCancelAndEnd)
{
    LaserInf& m = *managers[0];
    LaserLineParams l = line(0, 100, 0, 50, 8, 0);
    LaserDataInf* a = spawn(kLaserLine, &l);
    LaserDataInf* b = spawn(kLaserLine, &l);
    frame();
    EXPECT_EQ(a->life.current, 1);
    // The countdown only marks the laser; the next update unlinks it. From then on a must not be
    // read, so the remaining checks go through b.
    a->startCountdown();
    frame();
    EXPECT_EQ(lasers().size(), 1u) << "removed one update later";
    EXPECT_EQ(b->life.current, 2);
    // cancelAll skips finished lasers; endAll reaches immune ones.
    b->immunity = 5;
    EXPECT_EQ(m.cancelAll(0), 1);
    EXPECT_EQ(b->state, kLaserFinished) << "cancelAll ignores immunity";
    frame();
    EXPECT_TRUE(lasers().empty());

    LaserDataInf* c = spawn(kLaserLine, &l);
    c->immunity = 5;
    const Vec3Inf at{25, 100, 0};
    // Three cancels fail in turn: the circle because of immunity, the first rectangle because the
    // laser has not stepped yet, and the second because immunity is still running after one frame.
    // Only endAll gets through, and it clears the immunity as well.
    EXPECT_EQ(m.cancelInCircle(&at, 100, 1), 0) << "immune to the flagged cancels";
    const Vec3Inf size{200, 200, 0};
    EXPECT_EQ(m.cancelInRect(&at, &size, 0), 0) << "a laser that has not stepped is left alone";
    frame();
    EXPECT_EQ(m.cancelInRect(&at, &size, 0), 0) << "still immune";
    m.endAll();
    EXPECT_EQ(c->state, kLaserFinished);
    EXPECT_EQ(c->immunity, 0);
}

TEST_F(LaserManagerTest, HeldAndPausedFrames)
{
    uint32_t w = kPlayBulletsHeld;
    // The flags are bound by address, so each later assignment to w takes effect without binding
    // again. The hook unbinds them because w is a local of this test.
    bindPlayFlags(&w);
    globals.atEnd([] { bindPlayFlags(nullptr); });
    LaserLineParams l = line(0, 100, 0, 50, 8, 4);
    LaserDataInf* a = spawn(kLaserLine, &l);
    frame(3);
    EXPECT_EQ(a->life.current, 0) << "held";
    w = kPlayPaused;
    // The laser lies on y 100 from x 0 to 50, so this player is 30 off its axis: near enough to
    // graze, too far to be hit.
    players[0]->pos = Vec3Inf{25, 130, 0};
    frame();
    EXPECT_FLOAT_EQ(a->pos.x, 0.0f) << "no movement at game speed 0";
    EXPECT_GT(a->grazeStreak, 0) << "still tested against the player";
    w = 0;
    frame();
    EXPECT_FLOAT_EQ(a->pos.x, 4.0f);
}

// --- Straight lasers ---------------------------------------------------------------------------

using LaserLineTest = LaserTest;

TEST_F(LaserLineTest, GrowsThenTravelsAndStopsAtItsDistance)
{
    // At speed 4, growing from 0 to 100 takes 25 frames with the tail fixed at y 400. Another 60
    // frames move the tail 240, to y 160, while the head is held 300 from the start at y 100,
    // which leaves a length of 60.
    LaserLineParams l = line(0, 400, -kHalfPi, 100, 8, 4);
    l.startLength = 0;
    l.stopDistance = 300;
    LaserDataInf* a = spawn(kLaserLine, &l);
    frame(25);
    EXPECT_NEAR(a->length, 100, kEps);
    EXPECT_NEAR(a->pos.y, 400, kEps) << "the tail stays while it grows";
    frame(60);
    // 60 frames of travel: head 300 from the start, the tail catching up.
    EXPECT_NEAR(a->distance, 240, kEps);
    EXPECT_NEAR(a->pos.y - a->length, 100, kEps);
    EXPECT_NEAR(a->length, 60, kEps);
    // The remaining 60 shrinks by 4 a frame: after 14 frames 4 is left, and the 15th uses it up.
    frame(14);
    EXPECT_EQ(lasers().size(), 1u);
    frame();
    EXPECT_TRUE(lasers().empty()) << "removed when its length is used up";

    LaserLineParams big = line(0, 100, 0, 50, 8, 2);
    // The starting length is above the full length of 50. The laser must keep its 80 and neither
    // grow nor be trimmed to the full length.
    big.startLength = 80;
    LaserDataInf* b = spawn(kLaserLine, &big);
    EXPECT_FLOAT_EQ(b->distance, 0.01f);
    frame();
    EXPECT_FLOAT_EQ(b->length, 80) << "never grows";
}

TEST_F(LaserLineTest, GraceOutsideTheField)
{
    // Speed 0 keeps the laser outside for the whole test, so only elapsed time can remove it. It
    // is still there after 30 frames and gone by 33, while the one placed inside outlasts 40.
    LaserLineParams l = line(0, -500, -kHalfPi, 20, 8, 0);
    spawn(kLaserLine, &l);
    frame(30);
    EXPECT_EQ(lasers().size(), 1u);
    frame(3);
    EXPECT_TRUE(lasers().empty());
    LaserLineParams in = line(0, 200, 0, 20, 8, 0);
    spawn(kLaserLine, &in);
    frame(40);
    EXPECT_EQ(lasers().size(), 1u);
}

TEST_F(LaserLineTest, SamplesOfLengthSixteen)
{
    LaserLineParams l = line(0, 100, 0, 16, 8, 0);
    // Two equal lasers are used so that each kind of cancel meets an untouched one. The circle
    // sits at x 8, the middle of a laser that runs from 0 to 16.
    LaserDataInf* a = spawn(kLaserLine, &l);
    EXPECT_EQ(a->cancel(0, 0), 0) << "no sample for the whole cancel";
    LaserDataInf* b = spawn(kLaserLine, &l);
    const Vec3Inf at{8, 100, 0};
    EXPECT_EQ(b->cancelInCircle(&at, 2, 0, 1), 1) << "one for the shape cancels";
    EXPECT_EQ(b->countdown(), 1) << "all marked: the laser goes";
    // Shape cancels are also counted in the side's bullet pool. The count of 1 shows that the
    // whole cancel on the first laser, which found no sample, added nothing.
    EXPECT_EQ(pools[0]->areaCancels, 1);
}

TEST_F(LaserLineTest, AHitCutsAroundThePlayer)
{
    LaserLineParams l = line(-100, 100, 0, 200, 16, 0);
    LaserDataInf* a = spawn(kLaserLine, &l);
    players[0]->pos = Vec3Inf{0, 100, 0};
    frame();
    EXPECT_EQ(players[0]->state, kPlayerHit);
    // The list is newest first, so the piece made by the cut is v[0] and the original v[1]. The
    // original keeps its tail at -100 and now ends at -20, and the piece runs from 28 to 92. The
    // gap of 48 lies around the player at x 0.
    const auto v = lasers();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], a);
    EXPECT_NEAR(a->pos.x, -100, kEps);
    EXPECT_NEAR(a->length, 80, kEps) << "the part before the cut";
    EXPECT_NEAR(v[0]->pos.x, 28, kEps) << "the part after it lives on";
    EXPECT_NEAR(v[0]->length, 64, kEps);
}

TEST_F(LaserLineTest, HitBoxWidthRuleAndGrazes)
{
    struct Case {
        float width, length;
        uint32_t flags;
        float hitWidth, hitLength;
        bool valid;
    } cases[] = {
        {16, 100, 0, 8, 80, true}, {40, 100, 0, 12, 80, true}, {16, 100, 2, 8, 100, true},
        {3, 100, 0, 0, 0, false},  {16, 16, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        LaserLineParams l = line(0, 100, 0, k.length, k.width, 0);
        l.flags = k.flags;
        LaserDataInf* a = spawn(kLaserLine, &l);
        LaserHitDataInf out{};
        EXPECT_EQ(a->makeHitData(&out), k.valid ? 1 : 0) << k.width;
        if (k.valid) {
            EXPECT_FLOAT_EQ(out.width, k.hitWidth);
            EXPECT_FLOAT_EQ(out.length, k.hitLength);
            EXPECT_FLOAT_EQ(out.centre.x, k.length / 2);
            EXPECT_EQ(out.flags & (kHitLaser | kHitValid), kHitLaser | kHitValid);
        }
        // Finished lasers are dropped by the next frame, so none of these five can add to the
        // graze counts checked below.
        a->state = kLaserFinished;
    }
    frame();

    // A player 20 across the axis grazes every frame; every 8th is credited
    // at the axis point nearest to the player.
    LaserLineParams l = line(-100, 100, 0, 200, 16, 0);
    LaserDataInf* a = spawn(kLaserLine, &l);
    players[0]->pos = Vec3Inf{-30, 120, 0};
    // 17 frames give three credits, not two: the first frame of contact counts, and so do the ones
    // 8 and 16 frames later.
    frame(17);
    EXPECT_EQ(grazeCount(0), 3);
    EXPECT_EQ(a->grazeStreak, 17);
    players[0]->pos = Vec3Inf{0, 400, 0};
    frame();
    EXPECT_EQ(a->grazeStreak, 0);
}

TEST_F(LaserLineTest, TheAuraSlowsItForGood)
{
    RoundTestAura aura;
    aura.radius = 30;
    aura.motion.pos = Vec3Inf{0, 100, 0};
    LendingAuraCtrl ctrl;
    timerSet(ctrl.chargeTimer, 10);
    ctrl.aura = &aura;
    // The row holds a plain pointer to a local object, so the hook must clear it before anything
    // later reads the row.
    sideTaskRow(0)->auraCtrl = &ctrl;
    globals.atEnd([] { sideTaskRow(0)->auraCtrl = nullptr; });
    // The laser spans x -60 to -20 and the aura reaches from -30 to 30, so its head is already
    // inside on the first frame.
    LaserLineParams l = line(-60, 100, 0, 40, 8, 4);
    LaserDataInf* a = spawn(kLaserLine, &l);
    frame();
    EXPECT_FLOAT_EQ(a->factorB, 0.75f);
    // With the charge at zero the aura no longer acts, yet the next step is still 4 x 0.75 = 3.
    // The factor stays on the laser and is not worked out afresh each frame.
    timerSet(ctrl.chargeTimer, 0);
    const float x = a->pos.x;
    frame();
    EXPECT_NEAR(a->pos.x - x, 3.0f, kEps);
}

TEST_F(LaserLineTest, BouncesThreeTimesInAll)
{
    LaserLineParams l = line(0, 200, -kHalfPi, 50, 8, 8);
    // In a bounce entry, a is the number of bounces and b the edges that reflect. Taken with the
    // corner case below, 1 is the top, 2 the bottom and 4 the left.
    l.ex[0].kind = kExBounce;
    l.ex[0].a = 3;
    l.ex[0].b = 1 | 2;
    l.ex[0].r = -1;
    spawn(kLaserLine, &l);
    frame(600);
    // A bounce makes a new laser with its own id, so three bounces raise the counter by three past
    // the first laser. The 600 frames also give the last one time to leave the field and be
    // removed.
    EXPECT_EQ(managers[0]->lastId, 0x10001 + 3);
    EXPECT_TRUE(lasers().empty());

    // A corner crossing spawns two, the second from the record as the first changed it.
    LaserLineParams c = line(-100, 50, -3 * kPi / 4, 50, 8, 8);
    c.ex[0] = l.ex[0];
    c.ex[0].a = 1;
    c.ex[0].b = 1 | 4;
    // The counter rises by three: the laser itself and its two bounces. The heading -3π/4 becomes
    // 3π/4 off the top, and the left edge then turns that into π - 3π/4 = π/4. Reflecting the
    // original heading off the left instead would give -π/4.
    const int32_t before = managers[0]->lastId;
    spawn(kLaserLine, &c);
    frame(4);
    const auto v = lasers();
    ASSERT_EQ(managers[0]->lastId, before + 3);
    EXPECT_NEAR(v[1]->angle, 3 * kPi / 4, kEps) << "off the top";
    EXPECT_NEAR(v[0]->angle, kPi / 4, kEps) << "then off the left";
}

TEST_F(LaserLineTest, ExLoopsAreBoundedAndIndicesChecked)
{
    LaserLineParams l = line(0, 100, 0, 50, 8, 0);
    // Neither entry waits, so a reader without a limit would circle between the two inside a
    // single update and the frame would never return.
    l.ex[0].kind = kExImmunity;
    l.ex[1].kind = kExJump; // back to 0 for ever, all at once
    l.ex[1].a = 0;
    l.ex[23].kind = kExFire;
    LaserDataInf* a = spawn(kLaserLine, &l);
    frame(2);
    EXPECT_EQ(lasers().size(), 1u);
    LaserLineParams late = l;
    // Starts on the last of the 24 entries, so moving on from it must not read past the end of the
    // array. The jump to -5 below tests the other end.
    late.firstEx = 23;
    spawn(kLaserLine, &late);
    frame();
    LaserLineParams neg = l;
    neg.ex[1].a = -5;
    spawn(kLaserLine, &neg);
    frame();
    EXPECT_EQ(a->state, kLaserActive);
}

// --- Fixed lasers ------------------------------------------------------------------------------

using LaserInfiniteTest = LaserTest;

TEST_F(LaserInfiniteTest, WarnsWidensHoldsNarrows)
{
    // The phases add up to 60 + 10 + 120 + 20 = 210 frames, which is the loop's length; the frame
    // after it removes the laser.
    const LaserInfiniteParams p = infinite(0, 0, kHalfPi, 400, 20, 60, 10, 120, 20);
    LaserDataInf* a = spawn(kLaserInfinite, &p);
    std::vector<int> hurting;
    for (int k = 0; k < 210; ++k) {
        frame();
        ASSERT_EQ(lasers().size(), 1u) << k;
        if (a->hit->flags & kHitValid)
            hurting.push_back(k);
        // Four frames into a widening of ten, the width is 20 x 4 / 10 = 8.
        if (k == 64) {
            EXPECT_NEAR(a->width, 8.0f, kEps) << "rising over the widening";
        }
    }
    ASSERT_FALSE(hurting.empty());
    // The laser hurts through widening and hold, 10 + 120 = 130 frames from index 60 to 189. The
    // warning before and the narrowing after are harmless.
    EXPECT_EQ(hurting.front(), 60);
    EXPECT_EQ(hurting.back(), 189);
    EXPECT_EQ(hurting.size(), 130u);
    frame();
    EXPECT_TRUE(lasers().empty());

    const LaserInfiniteParams quick = infinite(0, 0, kHalfPi, 400, 20, 5, 5, 0, 0);
    // The 5 frames of warning and 5 of widening keep it for 10 frames, and the 11th removes it.
    spawn(kLaserInfinite, &quick);
    frame(10);
    EXPECT_EQ(lasers().size(), 1u);
    frame();
    EXPECT_TRUE(lasers().empty()) << "no hold, no narrowing: gone in the frame it is wide";
}

TEST_F(LaserInfiniteTest, ACutRegrowsTheHeadPartAndSendsTheRestOff)
{
    LaserInfiniteParams p = infinite(0, 0, kHalfPi, 400, 20, 0, 0, 1000, 10);
    LaserDataInf* a = spawn(kLaserInfinite, &p);
    frame(2);
    ASSERT_EQ(a->state, kLaserActive);
    const Vec3Inf at{0, 200, 0};
    // Three samples are cancelled, and they account for the 48 between 176, where the near part
    // now ends, and 224, where the far part begins: 16 for each sample.
    EXPECT_EQ(managers[0]->cancelInCircle(&at, 20, 1), 3);
    EXPECT_NEAR(a->length, 176, kEps);
    auto v = lasers();
    ASSERT_EQ(v.size(), 2u);
    LaserDataInf* piece = v[0];
    // A fixed laser stays at its origin, so the part cut off carries on as a straight laser. It
    // covers y 224 to 384 and travels at 8, the same amount by which the near part grows back each
    // frame.
    EXPECT_EQ(piece->kind, kLaserLine);
    EXPECT_NEAR(piece->pos.y, 224, kEps);
    EXPECT_NEAR(piece->length, 160, kEps);
    EXPECT_FLOAT_EQ(piece->speed, 8);
    frame();
    EXPECT_NEAR(a->length, 184, kEps) << "grows back";
    frame(30);
    EXPECT_LE(piece->pos.y + piece->length, 400 + kEps) << "its head stops at the reach";
}

TEST_F(LaserInfiniteTest, FollowsTheBossUntilItIsGone)
{
    EnemyInf* boss = placeEnemy(0, 77);
    // The laser finds its boss through the linked id, so the enemy has to be placed and linked
    // under the same number. Flag 1 in the record turns the following on.
    enemyCtrls[0]->linkedIds[0] = 77;
    boss->getPos()->x = 50;
    boss->getPos()->y = 60;
    LaserInfiniteParams p = infinite(-20, 10, kHalfPi, 400, 20, 0, 0, 1000, 10);
    p.flags = 1;
    LaserDataInf* a = spawn(kLaserInfinite, &p);
    frame();
    EXPECT_FLOAT_EQ(a->pos.x, 50);
    boss->getPos()->x = 70;
    frame();
    EXPECT_FLOAT_EQ(a->pos.x, 70);
    // Only the link is cleared and the enemy itself stays placed, so the link alone decides. The
    // laser goes back to the origin in its own record instead of staying where the boss was.
    enemyCtrls[0]->linkedIds[0] = 0;
    frame();
    EXPECT_FLOAT_EQ(a->pos.x, -20);
    EXPECT_FLOAT_EQ(a->pos.y, 10);
}

// --- Curved lasers -----------------------------------------------------------------------------

using LaserCurveTest = LaserTest;

TEST_F(LaserCurveTest, EvaluateAndStepBackAgreeAtWholeFrames)
{
    // A path can be evaluated at any time or stepped back from a known point, and the two must
    // agree or points reached in different ways would drift apart. Here evaluate(t) stepped back
    // by one frame is compared with evaluate(t - 1) for each of the three kinds.
    for (int kindNo : {0, 1, 2}) {
        CurveEquationInf c{};
        c.kind = kindNo;
        c.start = 5;
        c.end = CurveEquationInf::kNoEnd;
        c.startPos = Vec3Inf{10, 20, 0};
        c.startAngle = 0.3f;
        c.direction = Vec3Inf{std::cos(0.3f), std::sin(0.3f), 0};
        c.startSpeed = 3;
        c.param1 = 0.1f;
        c.param2 = kindNo == 1 ? -999.0f : 0.05f;
        // Starts one frame after the piece's start time of 5, so the first step back lands exactly
        // on the start.
        for (int t = 6; t < 40; ++t) {
            Vec3Inf p, q;
            float v, a, w, b;
            c.evaluate(static_cast<float>(t), &p, &v, &a);
            c.evaluate(static_cast<float>(t - 1), &q, &w, &b);
            Vec3Inf back;
            float bv, ba;
            c.stepBack(p, v, a, static_cast<float>(t - 1), &back, &bv, &ba);
            EXPECT_NEAR(back.x, q.x, 1e-3f) << kindNo << " " << t;
            EXPECT_NEAR(back.y, q.y, 1e-3f) << kindNo << " " << t;
            EXPECT_NEAR(bv, w, 1e-4f) << kindNo << " " << t;
        }
        Vec3Inf p;
        float v, a;
        c.evaluate(5, &p, &v, &a);
        EXPECT_NEAR(p.x, 10, kEps) << kindNo << ": starts where it is placed";
    }
}

TEST_F(LaserCurveTest, PointsLeaveTheEmitterOneAFrame)
{
    LaserCurveParams p = curve(0, 100, kHalfPi, 2, 10);
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    frame(4);
    // Placed with the clock at 3: the head three frames out.
    EXPECT_NEAR(a->points[0].pos.y, 106, kEps);
    EXPECT_NEAR(a->points[1].pos.y, 104, kEps);
    EXPECT_NEAR(a->points[3].pos.y, 100, kEps);
    EXPECT_NEAR(a->points[9].pos.y, 100, kEps);
}

TEST_F(LaserCurveTest, TurnsOnItsPathAndEveryPointFollows)
{
    LaserCurveParams p = curve(0, 0, 0, 1, 64);
    // For a turn, b is the time it begins, a how many frames it lasts and s the angle added per
    // frame.
    p.ex[0].kind = kExTurn;
    p.ex[0].b = 60;
    p.ex[0].a = 30;
    p.ex[0].s = 0.05f;
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    // The clock stands at 100 and point j is j frames behind it. Point 25 is at time 75, 15 frames
    // into the turn, so its angle is 15 x 0.05 = 0.75. Point 45 is at time 55, before the turn,
    // and has gone straight to x 55.
    frame(101);
    EXPECT_NEAR(a->points[0].angle, 1.5f, 1e-4f) << "turned 30 x 0.05, then straight";
    EXPECT_NEAR(a->points[9].angle, 1.5f, 1e-4f);
    EXPECT_NEAR(a->points[25].angle, 0.75f, 1e-4f);
    EXPECT_NEAR(a->points[30].angle, 0.05f * 10, 1e-4f) << "at its own time 70";
    EXPECT_NEAR(a->points[45].angle, 0.0f, 1e-4f);
    EXPECT_NEAR(a->points[45].pos.x, 55, kEps);

    LaserCurveParams q = curve(0, 0, 0, 1, 8);
    q.ex[0] = p.ex[0];
    // A negative length means the turn has no end: by time 100 it has run for 40 frames, which is
    // an angle of 2.
    q.ex[0].a = -1;
    auto* b = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &q));
    frame(101);
    EXPECT_NEAR(b->points[0].angle, normalizeAngle(0.05f * 40), 1e-4f) << "turns for good";
}

TEST_F(LaserCurveTest, HomingPointsTrailTheHead)
{
    players[0]->pos = Vec3Inf{100, 100, 0};
    LaserCurveParams p = curve(0, 100, kHalfPi, 3, 8);
    p.ex[0].kind = kExHome;
    p.ex[0].r = 3;
    p.ex[0].t = 1;
    p.ex[0].a = 20;
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    // The player is level with the emitter, so y staying at 100 shows the head faced him before
    // its first move, although the record starts it straight down. Five steps of 3 put it at x 15,
    // and the next point is at 12, where the head was a frame earlier.
    frame(5);
    EXPECT_EQ(a->shiftMode, 1);
    EXPECT_NEAR(a->points[0].pos.x, 15, kEps);
    EXPECT_NEAR(a->points[1].pos.x, 12, kEps);
    EXPECT_NEAR(a->points[0].pos.y, 100, kEps);
}

// Each hit box lies half its point's step ahead along the point's own
// heading, to the bit, frame after frame, while the points turn, home and
// move down the laser.
TEST_F(LaserCurveTest, HitBoxesFollowEachPointsHeadingEveryFrame)
{
    players[0]->pos = Vec3Inf{100, 300, 0};
    LaserCurveParams turning = curve(0, 0, 0, 2, 32);
    turning.ex[0].kind = kExTurn;
    turning.ex[0].b = 5;
    turning.ex[0].a = -1;
    turning.ex[0].s = 0.07f;
    LaserCurveParams homing = curve(-50, 100, kHalfPi, 3, 32);
    homing.ex[0].kind = kExHome;
    homing.ex[0].r = 3;
    homing.ex[0].t = 0.2f;
    homing.ex[0].a = 1000;
    LaserCurveInf* lasers[] = {static_cast<LaserCurveInf*>(spawn(kLaserCurve, &turning)),
                               static_cast<LaserCurveInf*>(spawn(kLaserCurve, &homing))};
    for (int f = 0; f < 60; ++f) {
        frame();
        for (LaserCurveInf* a : lasers) {
            float sum = 0;
            int k = 0;
            for (int j = 0; j + 1 < a->pointCount() && k < a->hitCount; ++j) {
                const LaserCurveVtxInf& p = a->points[j];
                sum += p.speed;
                // Points whose added-up steps are still below 16 have no box. At a steady speed of
                // 2 the first box belongs to the eighth point, so k and j count separately.
                if (!(sum >= 16.0f))
                    continue;
                const Vec3Inf want = vec3Add(p.pos, laserimpl::polar(p.angle, p.speed / 2));
                const LaserHitDataInf& h = a->hit[k++];
                // The comparison is exact on purpose and works only while the expected centre is
                // built with the same helpers and the same order of operations as the laser's own.
                EXPECT_EQ(h.centre.x, want.x) << f << " " << j;
                EXPECT_EQ(h.centre.y, want.y) << f << " " << j;
            }
            EXPECT_EQ(k, a->hitCount) << f;
        }
    }
}

TEST_F(LaserCurveTest, CutsKeepTheHeadAndFlyOnOnTheSamePath)
{
    LaserCurveParams p = curve(0, 0, kHalfPi, 4, 40);
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    // After 61 frames the clock is at 60, so the head is at y 240 and point j at 240 - 4j. The
    // circle takes points 19, 20 and 21, at 164, 160 and 156. That leaves 0 to 18 with the
    // original, 19 points, and 22 to 39 with the piece, 18 points.
    frame(61);
    ASSERT_NEAR(a->points[20].pos.y, 160, kEps);
    const Vec3Inf at{0, 160, 0};
    EXPECT_EQ(a->cancelInCircle(&at, 6, 0, 1), 3);
    EXPECT_EQ(a->pointCount(), 19);
    auto v = lasers();
    ASSERT_EQ(v.size(), 2u);
    auto* piece = static_cast<LaserCurveInf*>(v[0]);
    EXPECT_EQ(piece->pointCount(), 18);
    frame();
    for (int k = 0; k < 18; ++k)
        EXPECT_NEAR(piece->points[k].pos.y, 4.0f * static_cast<float>(39 - k), kEps)
            << "on the same path: " << k;

    // Cutting away 37 of 40 points at the head leaves 3: gone.
    LaserCurveParams q = curve(0, 0, kHalfPi, 4, 40);
    auto* b = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &q));
    frame(61);
    const Vec3Inf c{0, 164, 0};
    // The circle reaches from y 91 to 237, which takes points 1 to 37. What is left is the head
    // point and points 38 and 39, too little on either side to live on.
    EXPECT_EQ(b->cancelInCircle(&c, 73, 0, 1), 37);
    EXPECT_EQ(b->countdown(), 1);
}

TEST_F(LaserCurveTest, BoxesStartSixteenFromTheHead)
{
    LaserCurveParams p = curve(0, 0, kHalfPi, 4, 20);
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    frame(40);
    // One slot fewer than the points, since the last point has no box. Boxes begin where four
    // steps of 4 add up to 16, at point 3, and run to point 18, which makes 16.
    std::vector<LaserHitDataInf> out(19);
    EXPECT_EQ(a->makeHitData(out.data()), 16);
    EXPECT_NEAR(out[0].centre.y, a->points[3].pos.y + 2, kEps);
    // Length and width are both enlarged by 1.1: a step of 4 gives 4.4, and the width of 12 is
    // halved as well, giving 6.6.
    EXPECT_NEAR(out[0].length, 4.4f, kEps);
    EXPECT_NEAR(out[0].width, 12 * 1.1f * 0.5f, kEps);
}

TEST_F(LaserCurveTest, AFreezeHoldsThePoints)
{
    LaserCurveParams p = curve(0, 0, kHalfPi, 4, 10);
    // A script of wait, freeze, wait, release: a at 1 holds the points and a at 2 lets them go.
    // Frames 8 and 13 both fall inside the hold, and frame 23 is well past it.
    p.ex[0].kind = kExWait;
    p.ex[0].a = 5;
    p.ex[1].kind = kExFreezePoints;
    p.ex[1].a = 1;
    p.ex[2].kind = kExWait;
    p.ex[2].a = 10;
    p.ex[3].kind = kExFreezePoints;
    p.ex[3].a = 2;
    auto* a = static_cast<LaserCurveInf*>(spawn(kLaserCurve, &p));
    frame(8);
    const float held = a->points[0].pos.y;
    frame(5);
    EXPECT_FLOAT_EQ(a->points[0].pos.y, held);
    EXPECT_GT(a->kindTime.current, 12) << "the clock runs on";
    frame(10);
    EXPECT_GT(a->points[0].pos.y, held) << "released";
}

// --- Beam records ------------------------------------------------------------------------------

using LaserBeamTest = LaserTest;

TEST_F(LaserBeamTest, LivesUntilEndedAndCounts)
{
    LaserInf& m = *managers[0];
    const LaserBeamParams b = beam(0, 100, 42);
    LaserDataInf* a = spawn(kLaserBeam, &b);
    EXPECT_EQ(m.findLaser(42), a);
    EXPECT_EQ(a->state, kLaserHarmless);
    frame(100);
    EXPECT_EQ(lasers().size(), 1u);
    // A beam refuses a direct cancel even with no immunity set and ignores the flagged circle, so
    // endAll is what removes it here.
    EXPECT_EQ(a->cancel(0, 1), 0);
    const Vec3Inf at{0, 100, 0};
    m.cancelInCircle(&at, 500, 1);
    frame();
    EXPECT_EQ(lasers().size(), 1u) << "survives immune cancels and shapes";
    a->setHold(3);
    EXPECT_EQ(static_cast<LaserBeamInf*>(a)->params.flags, 1u);
    // recordFloats gives access to the laser's own record, not a copy, so the value written at
    // index 3 is read back from the record's first unread slot.
    a->recordFloats()[3] = 9.5f;
    EXPECT_FLOAT_EQ(static_cast<LaserBeamInf*>(a)->params.unread[0], 9.5f);
    m.endAll();
    frame();
    EXPECT_TRUE(lasers().empty());
}

// --- Bullets that make lasers ------------------------------------------------------------------

using LaserFromBulletTest = LaserTest;

TEST_F(LaserFromBulletTest, BothFormsOfTheEntry)
{
    BulletShooter e = one(10, 100, 0.5f, 2);
    // In a laser entry, a picks the form, 0 for straight and 1 for fixed. The entry after it
    // carries the fields that do not fit, such as the stop distance in r and the width in s.
    e.ex[0].kind = kExLaser;
    e.ex[0].a = 0;
    e.ex[0].r = 1.0f;
    // Far below any real speed, this value asks for the bullet's own, so the laser gets 2. The
    // angle is given outright and replaces the bullet's 0.5.
    e.ex[0].s = -999990.0f;
    e.ex[0].t = 5;
    e.ex[0].u = 60;
    e.ex[0].b = 1;
    e.ex[0].c = 2;
    e.ex[0].d = 0;
    e.ex[1].r = 300;
    e.ex[1].s = 12;
    e.ex[1].a = -1;
    e.ex[1].b = -1;
    e.ex[1].c = 2;
    BulletDataInf* b = fireOne(e);
    ASSERT_TRUE(b);
    auto v = lasers();
    ASSERT_EQ(v.size(), 1u);
    auto* l = static_cast<LaserLineInf*>(v[0]);
    EXPECT_FLOAT_EQ(l->angle, 1.0f);
    EXPECT_FLOAT_EQ(l->speed, 2.0f) << "the bullet's speed";
    EXPECT_FLOAT_EQ(l->params.fullLength, 60);
    EXPECT_FLOAT_EQ(l->params.stopDistance, 300);
    EXPECT_FLOAT_EQ(l->width, 12);
    EXPECT_EQ(l->params.flags, 1u);
    EXPECT_EQ(b->state, kBulletFlying);

    BulletShooter f = one(-10, 100, 0.5f, 2);
    f.ex[0].kind = kExLaser;
    f.ex[0].a = 1;
    f.ex[0].r = 0.25f;
    f.ex[0].s = 6;
    f.ex[0].u = 300;
    // Three values packed together: the low byte 0x05 is the flags, which become 7 once bit 1 is
    // added, the next byte makes 3 the first entry to run, and 0x10000 ends the bullet. The first
    // form left d at 0, so that bullet flew on.
    f.ex[0].d = 0x10000 | 0x0305;
    f.ex[1].r = 24;
    f.ex[1].a = 10;
    f.ex[1].b = 11;
    f.ex[1].c = 12;
    f.ex[1].d = 13;
    BulletDataInf* c = fireOne(f);
    v = lasers();
    ASSERT_EQ(v.size(), 2u);
    auto* k = static_cast<LaserInfiniteInf*>(v[0]);
    EXPECT_EQ(k->params.flags, 0x7u) << "low byte, bit 1 always";
    EXPECT_EQ(k->params.firstEx, 3);
    EXPECT_EQ(k->params.warnTime, 10);
    EXPECT_EQ(k->params.narrowTime, 13);
    EXPECT_FLOAT_EQ(k->params.width, 24);
    EXPECT_FLOAT_EQ(k->params.growthSpeed, 6);
    EXPECT_EQ(c->state, kBulletCancelling) << "bit 0x10000 ends the bullet";
}

// --- A hostile mix -----------------------------------------------------------------------------

TEST_F(LaserTest, RandomRecordsAndCancelsKeepTheListIntact)
{
    // The fixed seed, separate from the game's own generator, makes a failing round come back on
    // the next run.
    RandInf r{12345, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Three draws in eight give NaN, infinity or a huge number, and the rest give whole numbers
    // from -400 to 799. Every return has to be a float, because the lambda's return type is
    // deduced from them.
    auto value = [&] {
        switch (rand32(r) % 8) {
        case 0:
            return nan;
        case 1:
            return inf;
        case 2:
            return 1e9f;
        default:
            return static_cast<float>(static_cast<int>(rand32(r) % 1200)) - 400.0f;
        }
    };
    auto fill = [&](BulletExInf* ex) {
        for (int i = 0; i < 24; ++i) {
            // Skips two entries in three, so a list usually mixes gaps with active entries.
            if (rand32(r) % 3)
                continue;
            static constexpr uint32_t kinds[] = {
                kExBurst,       kExAccelerate, kExTurn,   kExRelaunch, kExBounce,      kExImmunity,
                kExStayOutside, kExChangeLook, kExCancel, kExWrap,     kExFire,        kExJump,
                kExRelabel,     kExReachSpeed, kExWait,   kExHome,     kExFreezePoints};
            ex[i].kind = kinds[rand32(r) % (sizeof kinds / sizeof kinds[0])];
            // Both a and b run from -10 to 69, so jumps can aim before and beyond the 24 entries,
            // and counts and times can be negative.
            ex[i].a = static_cast<int>(rand32(r) % 80) - 10;
            ex[i].b = static_cast<int>(rand32(r) % 80) - 10;
            ex[i].c = static_cast<int>(rand32(r) % 4);
            ex[i].r = value();
            ex[i].s = rand32(r) % 2 ? value() : 0.05f;
            ex[i].t = value();
            ex[i].async = static_cast<int>(rand32(r) % 2);
        }
    };
    for (int round = 0; round < 400; ++round) {
        const int side = static_cast<int>(rand32(r) % 2);
        switch (rand32(r) % 6) {
        case 0: {
            LaserLineParams p = line(value(), value(), value(), value(), value(), value(), side);
            p.startLength = value();
            p.stopDistance = value();
            // The ranges go slightly past what a record may hold: types 48 and 49 and colour 16
            // can come up, and the first entry runs from -3 to 26. Refused spawns are therefore
            // part of the mix.
            p.type = static_cast<int>(rand32(r) % 50);
            p.colour = static_cast<int>(rand32(r) % 17);
            p.firstEx = static_cast<int>(rand32(r) % 30) - 3;
            fill(p.ex);
            managers[side]->spawn(kLaserLine, &p);
            break;
        }
        case 1: {
            LaserInfiniteParams p =
                infinite(value(), value(), value(), value(), value(),
                         static_cast<int>(rand32(r) % 30), static_cast<int>(rand32(r) % 30),
                         static_cast<int>(rand32(r) % 30), static_cast<int>(rand32(r) % 30), side);
            p.angularVelocity = rand32(r) % 2 ? value() : 0.01f;
            p.flags = rand32(r) % 4;
            fill(p.ex);
            managers[side]->spawn(kLaserInfinite, &p);
            break;
        }
        case 2: {
            LaserCurveParams p = curve(value(), value(), value(), value(),
                                       static_cast<int>(rand32(r) % 600) - 20, side);
            p.startTime = rand32(r) % 2 ? value() : 0.0f;
            p.shiftMode = static_cast<int>(rand32(r) % 2);
            p.type = static_cast<int>(rand32(r) % 4);
            fill(p.ex);
            managers[side]->spawn(kLaserCurve, &p);
            break;
        }
        case 3: {
            LaserBeamParams p = beam(value(), value(), static_cast<int>(rand32(r) % 10), side);
            managers[side]->spawn(kLaserBeam, &p);
            break;
        }
        case 4: {
            const Vec3Inf at{value(), value(), 0};
            const Vec3Inf size{value(), value(), 0};
            switch (rand32(r) % 6) {
            case 0:
                managers[side]->cancelInCircle(&at, value(), static_cast<int>(rand32(r) % 2));
                break;
            case 1:
                managers[side]->cancelInRect(&at, &size, value());
                break;
            case 2:
                managers[side]->cancelInPolygon(&at, value(), value(),
                                                static_cast<int>(rand32(r) % 8));
                break;
            case 3:
                managers[side]->cancelInEllipse(&at, value(), value(), value());
                break;
            case 4:
                managers[side]->cancelInStar(&at, value(), value(), value());
                break;
            default:
                managers[side]->cancelAll(0);
                break;
            }
            break;
        }
        default:
            // Moving the player by the same wild values sends NaN and infinity through the hit and
            // graze tests too, and the one to five frames let marked lasers be unlinked between
            // spawns and cancels.
            players[side]->pos = Vec3Inf{value(), value(), 0};
            frame(1 + static_cast<int>(rand32(r) % 5));
            break;
        }
        for (int s = 0; s < 2; ++s) {
            ASSERT_LE(managers[s]->count, LaserInf::kMaxLasers);
            // Walking the list and comparing with the stored count exposes a laser that was
            // unlinked without being counted, or counted twice. It is checked after every round,
            // so a failure points at the operation that caused it.
            ASSERT_EQ(static_cast<int>(lasers(s).size()), managers[s]->count);
        }
    }
}

} // namespace
