#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Vec3Inf v(float x, float y)
{
    return {x, y, 0.0f};
}

TEST(Geometry, RectangleBordersAndCorners)
{
    // On the border counts as inside.
    EXPECT_TRUE(isPointInRect(v(10, 20), 8, 6, 0, v(14, 23)));
    EXPECT_TRUE(isPointInRect(v(10, 20), 8, 6, 0, v(6, 20)));
    EXPECT_FALSE(isPointInRect(v(10, 20), 8, 6, 0, v(14.01f, 20)));
    // Turned by a quarter: the long side now runs along y.
    EXPECT_TRUE(isPointInRect(v(0, 0), 20, 2, kHalfPi, v(0, 9)));
    EXPECT_FALSE(isPointInRect(v(0, 0), 20, 2, kHalfPi, v(9, 0)));

    // A circle reaching exactly to a corner misses (corners are strict); one
    // reaching a side hits. Corner (1, 1), circle centre 5 away.
    EXPECT_FALSE(hitCircleRect(v(0, 0), 2, 2, 0, v(4, 5), 5));
    EXPECT_TRUE(hitCircleRect(v(0, 0), 2, 2, 0, v(4, 5), 5.01f));
    EXPECT_TRUE(hitCircleRect(v(0, 0), 2, 2, 0, v(4, 0), 3));
    EXPECT_TRUE(hitCircleRect(v(0, 0), 2, 2, 0, v(0, -4), 3));
    EXPECT_FALSE(hitCircleRect(v(0, 0), 2, 2, 0, v(4.01f, 0), 3));

    Vec2Inf quad[4] = {{50, 50}, {60, 60}, {1, 1}, {70, 70}};
    EXPECT_TRUE(isQuadCornerInRect(quad, v(0, 0), 2, 2, 0));
    quad[2] = {1.5f, 0};
    EXPECT_FALSE(isQuadCornerInRect(quad, v(0, 0), 2, 2, 0));
}

TEST(Geometry, TestsTakingATurnAgreeWithTestsTakingTheAngle)
{
    // Callers that test many points against one shape pass the shape's turn
    // instead of its angle; every answer must be the same, near borders too.
    const float angles[] = {0.0f, -0.0f, kHalfPi, -kHalfPi, kPi, 0.7f, -2.3f, 1e-7f, 3.0f};
    const Vec3Inf c = v(10, 20);
    for (float a : angles) {
        const Vec2Inf back = localTurn(a);
        for (int i = 0; i < 400; ++i) {
            // Points on a spiral through the borders of a 30 by 8 rectangle.
            const float t = static_cast<float>(i) * 0.173f;
            const Vec3Inf p = v(c.x + 0.05f * static_cast<float>(i) * std::cos(t),
                                c.y + 0.05f * static_cast<float>(i) * std::sin(t));
            EXPECT_EQ(isPointInTurnedRect(c, 30, 8, back, p), isPointInRect(c, 30, 8, a, p))
                << a << " " << i;
            EXPECT_EQ(hitCircleTurnedRect(c, 30, 8, back, p, 1.5f),
                      hitCircleRect(c, 30, 8, a, p, 1.5f))
                << a << " " << i;
            EXPECT_EQ(isPointInTurnedEllipse(p, c, 15, 4, back), isPointInEllipse(p, c, 15, 4, a))
                << a << " " << i;
        }
    }
}

TEST(Geometry, RectanglesWhoseBoundingCirclesTouchMiss)
{
    // Two 6 by 8 rectangles (half diagonal 5) turned so that a corner of each
    // lies at (5, 0): they touch in one point, and equal reach is no hit.
    float a = -std::atan2(4.0f, 3.0f);
    EXPECT_FALSE(hitRectRect(v(0, 0), 6, 8, a, v(10, 0), 6, 8, a));
    EXPECT_TRUE(hitRectRect(v(0, 0), 6, 8, a, v(9.9f, 0), 6, 8, a));
    // Crossing bars: no corner inside the other, only the edges cross.
    EXPECT_TRUE(hitRectRect(v(0, 0), 100, 2, 0, v(0, 0), 2, 100, 0));
    EXPECT_FALSE(hitRectRect(v(0, 0), 100, 2, 0, v(0, 30), 100, 2, 0));
}

TEST(Geometry, StarsAndPolygons)
{
    const Vec3Inf c = v(100, 50);
    // n = 5, r1 = 10, r2 = 4: 7 out on the bisector between two tips lies in
    // the notch, 3 out lies inside whichever way.
    float bisector = 0.3f + kPi / 5.0f;
    EXPECT_FALSE(isPointInStar(5, v(100 + 7 * std::cos(bisector), 50 + 7 * std::sin(bisector)), c,
                               10, 4, 0.3f));
    for (int k = 0; k < 16; ++k) {
        float t = k * kTwoPi / 16.0f;
        EXPECT_TRUE(
            isPointInStar(5, v(100 + 3 * std::cos(t), 50 + 3 * std::sin(t)), c, 10, 4, 0.3f))
            << k;
    }
    EXPECT_TRUE(isPointInStar(5, v(100 + 9 * std::cos(0.3f), 50 + 9 * std::sin(0.3f)), c, 10, 4,
                              0.3f));                 // along a tip
    EXPECT_TRUE(isPointInStar(5, c, c, 10, 4, 0.3f)); // the centre itself

    // No vertices: every point is inside, no segment touches.
    EXPECT_TRUE(isPointInPolygon(0, v(1e6f, 0), c, 10, 0));
    EXPECT_TRUE(isPointInStar(-2, v(1e6f, 0), c, 10, 4, 0));
    EXPECT_FALSE(hitSegmentPolygon(0, v(0, 50), v(200, 50), c, 10, 0));
    EXPECT_FALSE(hitSegmentStar(-1, v(0, 50), v(200, 50), c, 10, 4, 0));

    // A point on an edge is outside: the square with corners at radius
    // sqrt 2 has its edge x = 1.
    EXPECT_FALSE(isPointInPolygon(4, v(1, 0), v(0, 0), std::sqrt(2.0f), kPi / 4.0f));
    EXPECT_TRUE(isPointInPolygon(4, v(0.99f, 0), v(0, 0), std::sqrt(2.0f), kPi / 4.0f));
    EXPECT_TRUE(hitSegmentPolygon(4, v(0, 0), v(5, 0), v(0, 0), std::sqrt(2.0f), kPi / 4.0f));
    EXPECT_FALSE(
        hitSegmentPolygon(4, v(-0.5f, 0), v(0.5f, 0), v(0, 0), std::sqrt(2.0f), kPi / 4.0f));
}

TEST(Geometry, SizesAndCountsFromScriptsStayBounded)
{
    const Vec3Inf c = v(100, 50);
    // Wild sizes keep the sample counts bounded.
    EXPECT_TRUE(hitCircleEllipse(v(0, 0), 3e30f, v(1, 1), 1e30f, 1e30f, 0));
    EXPECT_FALSE(hitRectEllipse(v(0, 0), 1e30f, 1e-3f, 0.5f, v(0, 1e29f), 1e30f, 1e-30f, 0));
    EXPECT_FALSE(hitCircleEllipse(v(0, 0), NAN, v(1, 1), 5, 5, 0));

    // A wild point count stays a bounded walk: the shape is then as good as a
    // circle.
    EXPECT_TRUE(isPointInPolygon(2000000000, v(99, 50), c, 10, 0));
    EXPECT_FALSE(isPointInStar(2000000000, v(111, 50), c, 10, 10, 0));
    EXPECT_TRUE(hitSegmentStar(1500000000, v(0, 50), v(200, 50), c, 10, 4, 0));
}

TEST(Geometry, CircleReachingATipOffTheLineToTheCentre)
{
    // Star n = 4, tips at radius 50 on the axes, notches at radius 10 on the
    // diagonals. A circle out on the diagonal: its point nearest the centre
    // lies in the notch (11.6 out), yet the edges from the tips pass 37.8
    // from its centre, well inside its radius of 45.
    EXPECT_TRUE(hitCircleStar(4, v(40, 40), 45, v(0, 0), 50, 10, 0));
    EXPECT_FALSE(hitCircleStar(4, v(40, 40), 37, v(0, 0), 50, 10, 0));
    EXPECT_TRUE(hitCircleStar(4, v(60, 0), 10, v(0, 0), 50, 10, 0)); // on a tip
    EXPECT_TRUE(hitCircleStar(4, v(3, 3), 1, v(0, 0), 50, 10, 0));   // inside
    EXPECT_TRUE(hitCirclePolygon(6, v(0, 0), 2, v(1, 1), 50, 0));    // centres close
    EXPECT_FALSE(hitCirclePolygon(6, v(70, 0), 19, v(0, 0), 50, 0));
    EXPECT_TRUE(hitCirclePolygon(6, v(70, 0), 21, v(0, 0), 50, 0));
}

TEST(Geometry, RectangleAgainstStarUsesTheRectanglesFrame)
{
    // A long rectangle stood upright by a quarter turn: 4 wide, 200 high.
    // A small star inside it far from its centre is a hit; one beside it is
    // not, even though it would lie inside the unturned rectangle.
    EXPECT_TRUE(hitRectStar(5, v(0, 0), 200, 4, kHalfPi, v(0, 80), 1.5f, 0.6f, 0));
    EXPECT_FALSE(hitRectStar(5, v(0, 0), 200, 4, kHalfPi, v(80, 0), 1.5f, 0.6f, 0));
    EXPECT_TRUE(hitRectPolygon(6, v(0, 0), 200, 4, kHalfPi, v(0, -90), 1.5f, 0));
    EXPECT_FALSE(hitRectPolygon(6, v(0, 0), 200, 4, kHalfPi, v(-90, 0), 1.5f, 0));
    // The rectangle's centre inside the shape, and an edge crossing.
    EXPECT_TRUE(hitRectStar(5, v(0, 0), 2, 2, 0.5f, v(1, 0), 30, 12, 0));
    EXPECT_TRUE(hitRectPolygon(3, v(0, 45), 4, 20, 0, v(0, 0), 50, kHalfPi));
}

TEST(Geometry, Ellipses)
{
    const Vec3Inf c = v(10, 10);
    EXPECT_TRUE(isPointInEllipse(v(30, 10), c, 20, 5, 0));
    EXPECT_FALSE(isPointInEllipse(v(10, 15.1f), c, 20, 5, 0));
    EXPECT_TRUE(isPointInEllipse(v(10, 30), c, 20, 5, kHalfPi));

    // A circle below radius 1 hits only with its centre inside the ellipse
    // shrunk by its radius; the outlines are not sampled for it.
    EXPECT_TRUE(hitCircleEllipse(v(19.4f, 10), 0.5f, c, 10, 5, 0));
    EXPECT_FALSE(hitCircleEllipse(v(19.6f, 10), 0.5f, c, 10, 5, 0));
    // A circle holding the whole ellipse, and one inside it.
    EXPECT_TRUE(hitCircleEllipse(v(12, 10), 40, c, 20, 5, 0.7f));
    EXPECT_TRUE(hitCircleEllipse(v(12, 10), 2, c, 20, 5, 0.7f));
    // A circle wider than a thin ellipse, which crosses it between the
    // circle's outline samples (every 45 degrees).
    EXPECT_TRUE(hitCircleEllipse(v(0, 0), 30, v(0, 10), 100, 1.5f, 0));
    EXPECT_FALSE(hitCircleEllipse(v(0, 0), 30, v(0, 32), 100, 1.5f, 0));
}

TEST(Geometry, RectangleAgainstEllipseAtEveryTurn)
{
    // A 4 by 30 bar standing on a 20 by 5 ellipse's top: the same rectangle
    // whether given upright or turned half way round, or lying down and
    // turned a quarter.
    const Vec3Inf e = v(0, 0);
    for (float turn : {0.0f, kPi, -kPi}) {
        EXPECT_TRUE(hitRectEllipse(v(0, 18), 4, 30, turn, e, 20, 5, 0)) << turn;
        EXPECT_FALSE(hitRectEllipse(v(0, 21), 4, 30, turn, e, 20, 5, 0)) << turn;
    }
    EXPECT_TRUE(hitRectEllipse(v(0, 18), 30, 4, kHalfPi, e, 20, 5, 0));
    EXPECT_TRUE(hitRectEllipse(v(0, 18), 30, 4, -kHalfPi, e, 20, 5, 0));
    EXPECT_FALSE(hitRectEllipse(v(0, 21), 30, 4, kHalfPi, e, 20, 5, 0));
    // A square turned by 45 degrees reaches 7.07 down from its centre.
    EXPECT_TRUE(hitRectEllipse(v(0, 11), 10, 10, kPi / 4, e, 20, 5, 0));
    EXPECT_FALSE(hitRectEllipse(v(0, 13), 10, 10, kPi / 4, e, 20, 5, 0));
    // Larger than the ellipse's radii yet lying inside it.
    EXPECT_TRUE(hitRectEllipse(v(0, 0), 30, 2, 0.1f, e, 20, 8, 0));
    // The ellipse's own turn: the bar across a turned ellipse.
    EXPECT_TRUE(hitRectEllipse(v(0, 18), 4, 30, 0, e, 20, 5, kHalfPi));
}

TEST(Geometry, SegmentsMeetingOnOneLine)
{
    struct Case {
        Vec3Inf p1, p2, q1, q2;
        bool hit;
    } cases[] = {
        // Horizontal overlapping, touching end to end, apart.
        {v(0, 0), v(10, 0), v(5, 0), v(20, 0), true},
        {v(0, 0), v(10, 0), v(10, 0), v(20, 0), true},
        {v(0, 0), v(10, 0), v(11, 0), v(20, 0), false},
        // Parallel one unit apart.
        {v(0, 0), v(10, 0), v(0, 1), v(10, 1), false},
        // Rising, falling and vertical lines, ends given either way round.
        {v(0, 0), v(10, 10), v(5, 5), v(20, 20), true},
        {v(10, 10), v(0, 0), v(20, 20), v(5, 5), true},
        {v(0, 10), v(10, 0), v(5, 5), v(20, -10), true},
        {v(0, 10), v(10, 0), v(20, -10), v(5, 5), true},
        {v(0, 10), v(10, 0), v(11, -1), v(20, -10), false},
        {v(3, 0), v(3, 10), v(3, 5), v(3, 20), true},
        {v(3, 10), v(3, 0), v(3, 20), v(3, 5), true},
        {v(3, 0), v(3, 10), v(3, 11), v(3, 20), false},
        // A single point: on the segment, off the line inside its extent.
        {v(5, 5), v(5, 5), v(0, 0), v(10, 10), true},
        {v(2, 8), v(2, 8), v(0, 10), v(10, 0), true},
        {v(2, 2), v(2, 2), v(0, 10), v(10, 0), false},
        {v(0, 0), v(10, 10), v(2, 3), v(2, 3), false},
        // Crossing, and near misses.
        {v(0, 0), v(10, 10), v(0, 10), v(10, 0), true},
        {v(0, 0), v(4, 4), v(0, 10), v(10, 0), false},
        {v(0, 0), v(5, 5), v(0, 10), v(10, 0), true}, // touching
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hitSegmentSegment(c.p1, c.p2, c.q1, c.q2), c.hit)
            << c.p1.x << "," << c.p1.y << " " << c.p2.x << "," << c.p2.y << " x " << c.q1.x << ","
            << c.q1.y << " " << c.q2.x << "," << c.q2.y;
    }
}

TEST(Geometry, IntersectionPoints)
{
    float k, m;
    EXPECT_TRUE(lineFromPoints(v(3, 0), v(3.005f, 10), &k, &m));
    EXPECT_EQ(k, 0.0f);
    EXPECT_EQ(m, 3.0f);
    EXPECT_FALSE(lineFromPoints(v(0, 1), v(2, 5), &k, &m));
    EXPECT_EQ(k, 2.0f);
    EXPECT_EQ(m, 1.0f);

    Vec3Inf at{};
    EXPECT_TRUE(intersectSegments(&at, v(0, 0), v(10, 10), v(0, 10), v(10, 0)));
    EXPECT_FLOAT_EQ(at.x, 5);
    EXPECT_FLOAT_EQ(at.y, 5);
    EXPECT_FALSE(intersectSegments(&at, v(0, 0), v(4, 4), v(0, 10), v(10, 0)));
    EXPECT_TRUE(intersectSegments(&at, v(3, -5), v(3, 5), v(0, 1), v(10, 1))); // first vertical
    EXPECT_FLOAT_EQ(at.x, 3);
    EXPECT_FLOAT_EQ(at.y, 1);
    EXPECT_TRUE(intersectSegments(&at, v(0, 1), v(10, 3), v(5, -5), v(5, 5))); // second vertical
    EXPECT_FLOAT_EQ(at.x, 5);
    EXPECT_FLOAT_EQ(at.y, 2);

    // Overlapping on one sloped line: a finite point common to both, the
    // first one seen from P1.
    EXPECT_TRUE(intersectSegments(&at, v(0, 0), v(10, 5), v(4, 2), v(20, 10)));
    EXPECT_FLOAT_EQ(at.x, 4);
    EXPECT_FLOAT_EQ(at.y, 2);
    EXPECT_TRUE(intersectSegments(&at, v(6, 3), v(10, 5), v(0, 0), v(20, 10)));
    EXPECT_FLOAT_EQ(at.x, 6);
    EXPECT_TRUE(intersectSegments(&at, v(20, -10), v(0, 0), v(4, -2), v(10, -5)));
    EXPECT_FLOAT_EQ(at.x, 10);
    EXPECT_FLOAT_EQ(at.y, -5);
    // Both vertical on one line.
    EXPECT_TRUE(intersectSegments(&at, v(0, 0), v(0, 10), v(0, 5), v(0, 20)));
    EXPECT_EQ(at.y, 5);
    EXPECT_TRUE(intersectSegments(&at, v(0, 8), v(0, 10), v(0, 5), v(0, 20)));
    EXPECT_EQ(at.y, 8);
}

TEST(Geometry, LineThroughRectangle)
{
    Vec3Inf nearP{}, farP{};
    const Vec3Inf c = v(30, 40);
    ASSERT_TRUE(intersectLineRect(&nearP, &farP, c, 0, c, 10, 10, 0));
    EXPECT_FLOAT_EQ(nearP.x, 25);
    EXPECT_FLOAT_EQ(nearP.y, 40);
    EXPECT_FLOAT_EQ(farP.x, 35);
    EXPECT_FLOAT_EQ(farP.y, 40);
    // Pointing the other way swaps them.
    ASSERT_TRUE(intersectLineRect(&nearP, &farP, v(0, 42), kPi, c, 10, 10, 0));
    EXPECT_FLOAT_EQ(nearP.x, 35);
    EXPECT_FLOAT_EQ(farP.x, 25);
    EXPECT_NEAR(nearP.y, 42, 1e-3f);
    // Missing the rectangle.
    EXPECT_FALSE(intersectLineRect(&nearP, &farP, v(0, 60), 0, c, 10, 10, 0));
    // A turned rectangle: the vertical line through its centre.
    ASSERT_TRUE(intersectLineRect(&nearP, &farP, c, kHalfPi, c, 20, 6, kHalfPi));
    EXPECT_NEAR(nearP.y, 30, 1e-3f);
    EXPECT_NEAR(farP.y, 50, 1e-3f);
}

TEST(Geometry, RayAgainstCircle)
{
    float in = -1, out = -1;
    ASSERT_TRUE(intersectRayCircle(&in, &out, v(0, 0), v(10, 0), 0, 2));
    EXPECT_FLOAT_EQ(in, 8);
    EXPECT_FLOAT_EQ(out, 12);
    // Off to the side by less than the radius.
    ASSERT_TRUE(intersectRayCircle(&in, &out, v(0, 0), v(10, 1), 0, 2));
    EXPECT_FLOAT_EQ(in, 10 - std::sqrt(3.0f));
    // An origin inside counts, with a negative entry.
    ASSERT_TRUE(intersectRayCircle(&in, &out, v(9, 0), v(10, 0), 0, 2));
    EXPECT_FLOAT_EQ(in, -1);
    EXPECT_FLOAT_EQ(out, 3);
    // Behind the origin, and beside the ray: no hit, both distances 0.
    EXPECT_FALSE(intersectRayCircle(&in, &out, v(0, 0), v(-10, 0), 0, 2));
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(intersectRayCircle(&in, &out, v(0, 0), v(10, 3), 0, 2));
    EXPECT_TRUE(intersectRayCircle(&in, &out, v(0, 0), v(0, 10), kHalfPi, 2));
    EXPECT_NEAR(in, 8, 1e-5f);
}

TEST(Geometry, NearestPointOnSegment)
{
    Vec3Inf out{};
    const Vec3Inf c{0, 0, 5};
    EXPECT_FLOAT_EQ(nearestPointOnSegment(c, 10, 0, v(3, 4), &out), 4);
    EXPECT_FLOAT_EQ(out.x, 3);
    EXPECT_FLOAT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 5);
    EXPECT_FLOAT_EQ(nearestPointOnSegment(c, 10, 0, v(8, 0), &out), 3);
    EXPECT_FLOAT_EQ(out.x, 5);
    EXPECT_FLOAT_EQ(nearestPointOnSegment(c, 10, 0, v(-9, 3), &out), 5);
    EXPECT_FLOAT_EQ(out.x, -5);
    EXPECT_FLOAT_EQ(nearestPointOnSegment(c, 10, kHalfPi, v(1, 7), &out), std::sqrt(5.0f));
    EXPECT_NEAR(out.x, 0, 1e-5f);
    EXPECT_FLOAT_EQ(out.y, 5);
}

} // namespace
