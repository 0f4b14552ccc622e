/*
 * Checks the angle and vector helpers of vecmath against results worked out by hand, in radians.
 * The tests share no state, but inside a test the order counts: several helpers change their
 * argument in place, and later checks read what earlier calls left there. Exact comparison is used
 * where the result must match to the bit, a tolerance where sines, cosines or wrapping leave
 * rounding.
 */
#include "core/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Angle, NormaliseSteps)
{
    // Each row is an input and its expected wrapped angle: -20 needs three turns added and ends
    // near -1.15, while both pi and -pi count as in range.
    struct Case {
        float in, out;
    } cases[] = {
        {9.42477798f, 3.14159250f}, // 3 pi: one step
        {-4.0f, -4.0f + kTwoPi},
        {kPi, kPi}, // the bounds stay
        {-kPi, -kPi},
        {0.0f, 0.0f},
        {3.0f, 3.0f},
        {7.0f, 7.0f - kTwoPi},
        {-20.0f, -20.0f + kTwoPi + kTwoPi + kTwoPi},
        // 34 steps at most: far values come back out of range.
        {1000.0f, 786.371277f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(normalizeAngle(c.in), c.out) << c.in;
    }
    // The expected value repeats the subtraction one turn at a time because each step rounds;
    // taking off 34 turns as a single product could differ in the last bits.
    float far = 1000.0f;
    for (int i = 0; i < 34; ++i) {
        far -= kTwoPi;
    }
    EXPECT_EQ(normalizeAngle(1000.0f), far);
    EXPECT_GT(normalizeAngle(1000.0f), kPi);
    EXPECT_LT(normalizeAngle(-1000.0f), -kPi);
    // NaN compares unequal even to itself, so it needs isnan rather than a table row.
    EXPECT_TRUE(std::isnan(normalizeAngle(NAN)));
}

TEST(Angle, SumsDifferencesAndHalfTurns)
{
    EXPECT_FLOAT_EQ(angleSum(3.0f, 1.0f), 4.0f - kTwoPi);
    EXPECT_FLOAT_EQ(angleAdd(-3.0f, -1.0f), -4.0f + kTwoPi);
    EXPECT_FLOAT_EQ(angleScaled(2.0f, 2.0f), 4.0f - kTwoPi);

    // A variable is needed here: the wrapped difference, 6 - 2 pi or about -0.283, is both
    // returned and stored back into the first argument.
    float a = 3.0f;
    EXPECT_FLOAT_EQ(normalizeAngleDiff(a, -3.0f), 6.0f - kTwoPi);
    EXPECT_FLOAT_EQ(a, 6.0f - kTwoPi);

    // The short way across pi.
    EXPECT_NEAR(angleSub(3.0f, -3.0f), -0.2831855f, 1e-6f);
    EXPECT_NEAR(angleSub(-3.0f, 3.0f), 0.2831855f, 1e-6f);
    EXPECT_FLOAT_EQ(angleSub(1.0f, 0.5f), 0.5f);
    // One turn only: angleDelta does not normalise further.
    EXPECT_FLOAT_EQ(angleDelta(3.0f, -3.0f), 3.0f - (-3.0f + kTwoPi));
    EXPECT_FLOAT_EQ(angleDelta(-3.0f, 3.0f), -3.0f - (3.0f - kTwoPi));
    EXPECT_FLOAT_EQ(angleDelta(1.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(angleDelta(20.0f, 0.0f), 20.0f - kTwoPi);
    // Unlike the one-turn result above, about 13.72, this one is wrapped fully: three turns come
    // off and leave about 1.15.
    EXPECT_NEAR(angleSub(20.0f, 0.0f), 20.0f - 3.0f * 6.283185307f, 2e-6f);

    EXPECT_FLOAT_EQ(angleSubHalfPi(0.0f), -kHalfPi);
    EXPECT_FLOAT_EQ(angleSubHalfPi(kPi), kHalfPi);
    EXPECT_FLOAT_EQ(angleSubHalfPi(-kPi), kHalfPi);            // a < -pi/2: a + 3pi/2
    EXPECT_FLOAT_EQ(angleSubHalfPi(5.0f), 5.0f - 7.85398163f); // above pi: a - 5pi/2
    EXPECT_FLOAT_EQ(angleSubHalfPi(-2.0f), -2.0f + 4.71238898f);
    EXPECT_EQ(angleCopy(1.25f), 1.25f);
}

TEST(Vec, PolarRotationAndAngles)
{
    Vec2Inf p = vec2FromPolar(0.0f, 5.0f);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 0.0f);
    p = vec2FromPolar(kHalfPi, 5.0f);
    // The float nearest pi/2 has a tiny nonzero cosine, so x is compared within an absolute
    // tolerance.
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.y, 5.0f);
    p = vec2FromPolar(-3.0f * kPi / 4.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, -std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(p.y, -std::sqrt(2.0f));

    Vec2Inf r = rotateVec2({1.0f, 0.0f}, kHalfPi);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.y, 1.0f);
    r = rotateVec2({3.0f, 4.0f}, kPi);
    EXPECT_FLOAT_EQ(r.x, -3.0f);
    EXPECT_FLOAT_EQ(r.y, -4.0f);

    // A quarter turn carries each corner to the next one's place, (1, 0) to (0, 1) and so on.
    Vec2Inf quad[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    rotateQuad(quad, kHalfPi);
    EXPECT_NEAR(quad[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(quad[1].x, -1.0f, 1e-6f);
    EXPECT_NEAR(quad[2].y, -1.0f, 1e-6f);
    EXPECT_NEAR(quad[3].x, 1.0f, 1e-6f);
    zeroQuad(quad);
    EXPECT_EQ(quad[0].x, 0.0f);
    EXPECT_EQ(quad[1].y, 0.0f);
    EXPECT_NEAR(quad[2].y, -1.0f, 1e-6f); // only the first two corners

    EXPECT_FLOAT_EQ(atan2Float(1.0f, 1.0f), kPi / 4.0f);
    EXPECT_EQ(atan2Float(0.0f, -1.0f), kPi);
    EXPECT_FLOAT_EQ(vec2Angle({0.0f, -2.0f}), -kHalfPi);
    EXPECT_EQ(vec2Angle({0.0f, 0.0f}), 0.0f);
}

TEST(Vec, Arithmetic)
{
    Vec3Inf a{};
    vec3Set(a, 1.0f, 2.0f, 3.0f);
    Vec3Inf b{};
    vec3Copy(b, a);
    EXPECT_EQ(b.z, 3.0f);
    Vec3Inf c = vec3Add(a, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(c.x, 1.5f);
    c = vec3Sub(a, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(c.z, 2.5f);
    Vec3Inf d = vec3AddAssign(a, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(a.x, 2.0f);
    EXPECT_EQ(d.y, 3.0f);
    // Reads the sum stored in a above: z is now 4, hence 8 and not 6.
    EXPECT_EQ(vec3Scale(a, 2.0f).z, 8.0f);
    // Division is one reciprocal and products: 1/3 rounded, then scaled.
    Vec3Inf q = vec3Div({1.0f, 3.0f, 6.0f}, 3.0f);
    float third = 1.0f / 3.0f;
    EXPECT_EQ(q.x, third);
    EXPECT_EQ(q.y, 3.0f * third);
    EXPECT_EQ(q.z, 6.0f * third);
    Vec3Inf e = vec3Assign(b, {7.0f, 8.0f, 9.0f});
    EXPECT_EQ(e.x, 7.0f);
    EXPECT_EQ(b.y, 8.0f);
    vec3Zero(b);
    EXPECT_EQ(b.x + b.y + b.z, 0.0f);

    Vec2Inf v{3.0f, 4.0f};
    EXPECT_EQ(vec2LengthSq(v), 25.0f);
    EXPECT_EQ(vec2DistSq(v, {0.0f, 1.0f}), 18.0f);
    EXPECT_EQ(vec2Dist(v, {0.0f, 0.0f}), 5.0f);
    vec2Zero(v);
    EXPECT_EQ(v.x, 0.0f);

    const uint8_t bytes[3] = {200, 7, 255};
    Color3Inf col = color3FromBytes(bytes);
    EXPECT_EQ(col.r, 200);
    EXPECT_EQ(col.g, 7);
    EXPECT_EQ(col.b, 255);
}

} // namespace
