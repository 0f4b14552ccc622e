/*
 * Pins down the easing curves and the runs that are stepped along them. The first two tests call
 * easeCurve directly with a mode, a time and a duration. The others start an InterpInf with a
 * duration, a mode, a start and an end, then call a step function once per frame and compare what
 * it returns. The timer, the duration and the tangents live in the object between calls, so most
 * expected values depend on how many steps came before. Modes 7, 8 and 17 are straight lines to
 * easeCurve; their velocity, Hermite and acceleration behaviour appears only when stepping.
 */
#include "core/interp.h"
#include "game_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(EaseCurve, EveryModeAtQuarterPoints)
{
    // Values from the curve definitions, computed in double precision.
    struct Case {
        int mode;
        float at[4]; // x = 0.25, 0.5, 0.75, 1
    } cases[] = {
        {0, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {1, {0.0625000f, 0.2500000f, 0.5625000f, 1.0000000f}},
        {2, {0.0156250f, 0.1250000f, 0.4218750f, 1.0000000f}},
        {3, {0.00390625f, 0.0625000f, 0.31640625f, 1.0000000f}},
        {4, {0.4375000f, 0.7500000f, 0.9375000f, 1.0000000f}},
        {5, {0.5781250f, 0.8750000f, 0.9843750f, 1.0000000f}},
        {6, {0.68359375f, 0.9375000f, 0.99609375f, 1.0000000f}},
        {7, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {8, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {9, {0.1250000f, 0.5000000f, 0.8750000f, 1.0000000f}},
        {10, {0.0625000f, 0.5000000f, 0.9375000f, 1.0000000f}},
        {11, {0.0312500f, 0.5000000f, 0.9687500f, 1.0000000f}},
        {12, {0.3750000f, 0.5000000f, 0.6250000f, 1.0000000f}},
        {13, {0.4375000f, 0.5000000f, 0.5625000f, 1.0000000f}},
        {14, {0.4687500f, 0.5000000f, 0.5312500f, 1.0000000f}},
        {15, {0.0000000f, 0.0000000f, 0.0000000f, 0.0000000f}},
        {16, {1.0000000f, 1.0000000f, 1.0000000f, 1.0000000f}},
        {17, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {18, {0.3826834f, 0.7071068f, 0.9238795f, 1.0000000f}},
        {19, {0.0761205f, 0.2928932f, 0.6173166f, 1.0000000f}},
        {20, {0.3535534f, 0.5000000f, 0.6464466f, 1.0000000f}},
        {21, {0.1464466f, 0.5000000f, 0.8535534f, 1.0000000f}},
        {22, {-0.1250000f, 0.0000000f, 0.3750000f, 1.0000000f}},
        {23, {-0.2187500f, -0.1250000f, 0.2812500f, 1.0000000f}},
        {24, {-0.3750000f, -0.3333333f, 0.1250000f, 1.0000000f}},
        {25, {-0.5312500f, -0.5416667f, -0.0312500f, 1.0000000f}},
        {26, {-0.6875000f, -0.7500000f, -0.1875000f, 1.0000000f}},
        {27, {0.6250000f, 1.0000000f, 1.1250000f, 1.0000000f}},
        {28, {0.7187500f, 1.1250000f, 1.2187500f, 1.0000000f}},
        {29, {0.8750000f, 1.3333333f, 1.3750000f, 1.0000000f}},
        {30, {1.0312500f, 1.5416667f, 1.5312500f, 1.0000000f}},
        {31, {1.1875000f, 1.7500000f, 1.6875000f, 1.0000000f}},
        {32, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {1000, {0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            // Times are 2.5, 5, 7.5 and 10 against a duration of 10, which gives x = 0.25, 0.5,
            // 0.75 and 1.
            float t = 2.5f * static_cast<float>(i + 1);
            // The table is rounded to about seven decimals, as in -0.3333333 for mode 24, so the
            // comparison needs a small tolerance.
            EXPECT_NEAR(easeCurve(c.mode, t, 10.0f), c.at[i], 2e-6f)
                << "mode " << c.mode << " x " << t / 10.0f;
        }
        // A duration of 0 means done, whatever the curve.
        EXPECT_EQ(easeCurve(c.mode, 3.0f, 0.0f), 1.0f) << "mode " << c.mode;
        EXPECT_EQ(easeCurve(c.mode, 0.0f, 0.0f), 1.0f) << "mode " << c.mode;
    }
    // These results are exact in binary, so no tolerance is needed: mode 4 at x = 0.5 is 1 - 0.5 *
    // 0.5 = 0.75.
    EXPECT_EQ(easeCurve(4, 5.0f, 10.0f), 0.75f);
    EXPECT_EQ(easeCurve(9, 2.5f, 10.0f), 0.125f);
    EXPECT_EQ(easeCurve(22, 2.5f, 10.0f), -0.125f);
    // Not clamped: past the end the curve goes on.
    EXPECT_EQ(easeCurve(1, 20.0f, 10.0f), 4.0f);
}

TEST(EaseCurve, DippingAndOvershootingConstants)
{
    // Each curve reaches its extreme -m (or 1 + m) at x = c (or c'), and
    // passes through 0 at the start and 1 at the end.
    struct Case {
        // The dipping curve is a parabola through (0, 0) and (1, 1) with its lowest point at c,
        // which fixes m as c * c / (1 - 2c). For c = 0.25 that is 0.0625 / 0.5 = 0.125.
        float c, cMirror, m;
    } cases[] = {
        {0.25f, 0.75f, 0.125f},
        {0.300000012f, 0.699999988f, 0.225000024f},
        {0.349999994f, 0.649999976f, 0.408333302f},
        {0.379999995f, 0.620000005f, 0.601666629f},
        {0.400000006f, 0.600000024f, 0.800000072f},
    };
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        // At the extreme the squared term vanishes and only the constant is left, so equality is
        // exact. This relies on the nine-digit literals naming the very same floats as the curve
        // uses.
        EXPECT_EQ(easeCurve(22 + i, c.c, 1.0f), -c.m) << i;
        EXPECT_EQ(easeCurve(27 + i, c.cMirror, 1.0f), 1.0f + c.m) << i;
        // Away from the extreme the squared term is rounded before m is taken off, so the ends
        // only come close to 0 and 1.
        EXPECT_NEAR(easeCurve(22 + i, 0.0f, 1.0f), 0.0f, 1e-6f) << i;
        EXPECT_NEAR(easeCurve(22 + i, 1.0f, 1.0f), 1.0f, 1e-6f) << i;
        EXPECT_NEAR(easeCurve(27 + i, 0.0f, 1.0f), 0.0f, 1e-6f) << i;
        EXPECT_NEAR(easeCurve(27 + i, 1.0f, 1.0f), 1.0f, 1e-6f) << i;
    }
}

TEST(Interp, FloatRunsToTheEndAndHolds)
{
    InterpInf<float> it{};
    interpStart(it, 10, 0, 0.0f, 10.0f);
    EXPECT_EQ(it.currentValue, 0.0f);
    EXPECT_EQ(it.timer.current, 0);
    EXPECT_EQ(it.timer.previous, -1);
    EXPECT_EQ(it.timer.flags & 1, 1);
    // A step moves the timer first and evaluates afterwards, so the first call already returns 1
    // and not the start value.
    for (int i = 1; i <= 9; ++i) {
        EXPECT_FLOAT_EQ(interpStep(it), static_cast<float>(i));
    }
    // The tenth step reaches the duration: it returns the end value itself and sets the duration
    // to 0, which marks the run as finished.
    EXPECT_EQ(interpStep(it), 10.0f);
    EXPECT_EQ(it.duration, 0);
    EXPECT_EQ(it.timer.current, 10);
    EXPECT_FLOAT_EQ(it.currentValue, 9.0f); // the finishing step stores nothing
    // With a duration of 0, later steps return the end and leave the timer where it stopped.
    EXPECT_EQ(interpStep(it), 10.0f);
    EXPECT_EQ(it.timer.current, 10);
}

TEST(Interp, FinishingRulesPerMode)
{
    struct Case {
        int mode, duration;
        float start, end, endTangent;
        // Expected result of each successive step. Rows longer than their duration also check that
        // a finished run holds its value.
        std::vector<float> values;
    } cases[] = {
        // Velocity: 2, 4, then the running value when the duration is reached.
        {7, 3, 0.0f, 2.0f, 0.0f, {2.0f, 4.0f, 4.0f, 4.0f}},
        // Acceleration 1 from velocity 0.5.
        {17, 4, 0.0f, 1.0f, 0.5f, {0.5f, 2.0f, 4.5f, 4.5f, 4.5f}},
        // Finished from the start: end, or the running value in 7 and 17.
        {0, 0, 3.0f, 8.0f, 0.0f, {8.0f, 8.0f}},
        {7, 0, 3.0f, 8.0f, 0.0f, {3.0f, 3.0f}},
        {17, 0, 3.0f, 8.0f, 0.0f, {3.0f}},
        // Endless velocity never stops.
        {7, -1, 0.0f, 1.5f, 0.0f, {1.5f, 3.0f, 4.5f, 6.0f, 7.5f}},
        // The curve at the last frame before the end, then the end itself.
        {4, 2, 0.0f, 8.0f, 0.0f, {6.0f, 8.0f, 8.0f}},
        {15, 3, 1.0f, 5.0f, 0.0f, {1.0f, 1.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        InterpInf<float> it{};
        interpStart(it, c.duration, c.mode, c.start, c.end);
        // In mode 17 the end tangent is the running velocity and the end is the acceleration. Each
        // step adds the tangent to the value, then the end to the tangent: 0.5, then 0.5 + 1.5 =
        // 2, then 2 + 2.5 = 4.5.
        interpSetEndTangent(it, c.endTangent);
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_FLOAT_EQ(interpStep(it), c.values[i]) << "mode " << c.mode << " step " << i;
        }
    }

    // Endless: the timer does not move, so an eased endless run stays put.
    InterpInf<float> endless{};
    // A duration of -5 counts as endless just as -1 does in the table above.
    interpStart(endless, -5, 0, 2.0f, 9.0f);
    EXPECT_EQ(interpStep(endless), 2.0f);
    EXPECT_EQ(endless.timer.current, 0);
}

TEST(Interp, SlowGameSpeedStretchesTheRun)
{
    GameSpeed speed(0.5f);
    InterpInf<float> it{};
    interpStart(it, 10, 0, 0.0f, 10.0f);
    int steps = 0;
    float first = interpStep(it);
    ++steps;
    // The duration falling to 0 is the sign that the run is done; the limit of 100 keeps a run
    // that never finishes from hanging the test.
    while (it.duration != 0 && steps < 100) {
        interpStep(it);
        ++steps;
    }
    // At speed 0.5 the timer gains half a frame per step, so 10 frames take 20 steps and the first
    // returns 10 * 0.5 / 10 = 0.5.
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(first, 0.5f);
}

TEST(Interp, IntegerAndColourTruncateTowardZero)
{
    InterpInf<int> i{};
    interpStartInt(i, 2, 0, 0, 3);
    EXPECT_EQ(interpStep(i), 1); // 1.5
    EXPECT_EQ(interpStep(i), 3);
    interpStartInt(i, 2, 0, 0, -3);
    // Rounding down would give -2 here, so the negative run tells truncation from flooring.
    EXPECT_EQ(interpStep(i), -1); // -1.5
    EXPECT_EQ(interpStep(i), -3);
    // Mode 7 adds the end value on every step, also for integers: 10 - 4 = 6, then 6 - 4 = 2.
    interpStartInt(i, -1, 7, 10, -4);
    EXPECT_EQ(interpStep(i), 6);
    EXPECT_EQ(interpStep(i), 2);

    InterpInf<Color3Inf> c{};
    interpStartColor(c, 4, 0, {0, 0, 255}, {255, 128, -10});
    Color3Inf v = interpStep(c); // e = 0.25: 63.75, 32, 188.75
    EXPECT_EQ(v.r, 63);
    EXPECT_EQ(v.g, 32);
    EXPECT_EQ(v.b, 188);
    EXPECT_EQ(c.currentValue.r, 63);
    interpStep(c);
    interpStep(c);
    v = interpStep(c);
    EXPECT_EQ(v.r, 255);
    // Channels are not clamped to 0..255; an end of -10 comes back unchanged.
    EXPECT_EQ(v.b, -10);
}

TEST(Interp, VectorsStepEachComponent)
{
    InterpInf<Vec2Inf> v2{};
    // Step 1 of 2 in mode 4 gives e = 0.75, so x = 8 * 0.75 = 6 and y = 10 - 8 * 0.75 = 4.
    interpStartVec2(v2, 2, 4, {0.0f, 10.0f}, {8.0f, 2.0f});
    Vec2Inf a = interpStep(v2); // e = 0.75
    EXPECT_FLOAT_EQ(a.x, 6.0f);
    EXPECT_FLOAT_EQ(a.y, 4.0f);

    InterpInf<Vec3Inf> v3{};
    interpStartVec3(v3, -1, 7, {1.0f, 2.0f, 3.0f}, {0.5f, -1.0f, 0.0f});
    interpStep(v3);
    // Two velocity steps: x = 1 + 2 * 0.5, y = 2 - 2 * 1, and z stays at 3.
    Vec3Inf b = interpStep(v3);
    EXPECT_FLOAT_EQ(b.x, 2.0f);
    EXPECT_FLOAT_EQ(b.y, 0.0f);
    EXPECT_FLOAT_EQ(b.z, 3.0f);
}

TEST(Interp, HermiteCurve)
{
    InterpInf<Vec3Inf> h{};
    // The arguments after the duration are start, end, start tangent and end tangent. y depends on
    // the end alone and z on the end tangent alone, so a mixed-up term shows in its own component.
    interpStartHermiteVec3(h, 4, {0.0f, 0.0f, 0.0f}, {10.0f, 20.0f, 0.0f}, {8.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 4.0f});
    EXPECT_EQ(h.mode, 8);
    // s = 0.25: h00 = 0.84375, h01 = 0.15625, h10 = 0.140625, h11 = -0.046875.
    Vec3Inf p = interpStep(h);
    EXPECT_FLOAT_EQ(p.x, 10.0f * 0.15625f + 8.0f * 0.140625f);
    EXPECT_FLOAT_EQ(p.y, 20.0f * 0.15625f);
    EXPECT_FLOAT_EQ(p.z, 4.0f * -0.046875f);
    p = interpStep(h); // s = 0.5: 0.5, 0.5, 0.125, -0.125
    EXPECT_FLOAT_EQ(p.x, 5.0f + 1.0f);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
    EXPECT_FLOAT_EQ(p.z, -0.5f);
    interpStep(h);
    p = interpStep(h);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 20.0f);

    InterpInf<float> f{};
    interpStart(f, 2, 8, 4.0f, 0.0f);
    EXPECT_FLOAT_EQ(interpStep(f), 2.0f); // s = 0.5 with no tangents: halfway
}

TEST(Interp, AngleTurnsTheShortWay)
{
    InterpInf<float> a{};
    // The plain difference is -6, but the short way is 2 pi - 6, about 0.283, so each of the four
    // steps turns by about 0.071.
    interpStart(a, 4, 0, 3.0f, -3.0f);
    for (int i = 0; i < 3; ++i) {
        float v = interpStepAngle(a);
        // The second step lands about on pi, where the sign may go either way, hence the absolute
        // value.
        EXPECT_GE(std::fabs(v), 3.0f) << i; // through pi, never near 0
        EXPECT_LE(std::fabs(v), kPi) << i;
    }
    EXPECT_EQ(interpStepAngle(a), -3.0f);

    // Velocity and acceleration sums wrap round.
    interpStart(a, -1, 7, 3.0f, 0.5f);
    EXPECT_FLOAT_EQ(interpStepAngle(a), 3.5f - kTwoPi);
    interpStart(a, -1, 17, 3.0f, 0.0f);
    interpSetEnd(a, 0.25f);
    interpSetEndTangent(a, 3.0f);
    EXPECT_FLOAT_EQ(interpStepAngle(a), 6.0f - kTwoPi);
    // The velocity is wrapped as well as the angle: 3 + 0.25 = 3.25 lies above pi.
    EXPECT_FLOAT_EQ(a.endTangent, 3.25f - kTwoPi);

    // Hermite adds its four scaled terms, each normalised: the tangents stay
    // from before (a start keeps them), here -0.125 * (3.25 - 2 pi).
    interpStart(a, 2, 8, 3.0f, -3.0f);
    EXPECT_FLOAT_EQ(interpStepAngle(a), 1.5f - 1.5f + 0.0f - 0.125f * (3.25f - kTwoPi));
    a.clear();
    interpStart(a, 2, 8, 3.0f, 3.0f);
    interpSetEndTangent(a, 8.0f);
    // 1.5 + 1.5 + 0 + norm(-1.0) = 2.0
    EXPECT_FLOAT_EQ(interpStepAngle(a), 2.0f);
}

TEST(Interp, SettersRestartStopAndClear)
{
    InterpInf<float> it{};
    interpStart(it, 10, 0, 0.0f, 10.0f);
    interpStep(it);
    interpStep(it);
    // A restart only rewinds the timer; range, duration and mode stay, so the next step returns 1
    // again.
    interpRestart(it);
    EXPECT_EQ(it.timer.current, 0);
    EXPECT_FLOAT_EQ(interpStep(it), 1.0f);
    // These setters leave the timer at 1, so the next step evaluates frame 2 of the new duration
    // 5.
    interpSetStart(it, 5.0f);
    interpSetEnd(it, 15.0f);
    interpSetDuration(it, 5);
    interpSetMode(it, 1);
    EXPECT_FLOAT_EQ(interpStep(it), 5.0f + 0.16f * 10.0f); // (2/5)^2
    // Stopping jumps to the finish: the next step returns the end value, not the value reached so
    // far.
    interpStop(it);
    EXPECT_EQ(interpStep(it), 15.0f);
    interpSetStartTangent(it, 2.0f);
    EXPECT_EQ(it.startTangent, 2.0f);

    InterpInf<Vec2Inf> v{};
    interpStartVec2(v, 3, 2, {1.0f, 2.0f}, {3.0f, 4.0f});
    interpStep(v);
    v.clear();
    // Looking at raw bytes covers the timer, the tangents and any padding without naming each
    // field.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

} // namespace
