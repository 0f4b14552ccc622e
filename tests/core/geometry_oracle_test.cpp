// Every hit test against the brute-force reference on a few thousand random
// shapes. Cases within a band of the edge are skipped: for the exact tests a
// hair for float rounding; the sampled ellipse tests are held to an answer
// only where it stays the same when one shape moves by up to half the spacing
// of their finer sampling, since a smaller overlap can fall between samples.
#include "core/geometry.h"
#include "geometry_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

using namespace oracle;

namespace {

// A SplitMix64 generator whose whole state is s. Each test seeds its own, so a run repeats
// exactly. The order of the draws is part of the cases: adding, removing or moving one call
// changes every shape drawn after it.
struct Rng {
    uint64_t s;
    double next()
    {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so the result runs from 0 up to but not including
        // 1.
        return static_cast<double>(z >> 11) * 0x1p-53;
    }
    float in(double a, double b) { return static_cast<float>(a + (b - a) * next()); }
    // Both ends can come up: next() stays below 1, so inInt(3, 10) adds at most int(0.99.. * 8) =
    // 7 to 3.
    int inInt(int a, int b) { return a + static_cast<int>(next() * (b - a + 1)); }
    // Braces fix the evaluation order, so x is drawn before y; as plain function arguments the
    // order would be up to the compiler.
    Vec3Inf point(double reach) { return {in(-reach, reach), in(-reach, reach), 0.0f}; }
    // Somewhere around c, close enough for about half the pairs to touch.
    Vec3Inf near(const Vec3Inf& c, double reach)
    {
        // The offset fills a square, not a disc, so the point can lie up to reach * sqrt 2 away.
        return {c.x + in(-reach, reach), c.y + in(-reach, reach), 0.0f};
    }
    float angle() { return in(-3.14159, 3.14159); }
};

// Widening float to double loses nothing, so the reference sees exactly the coordinates that the
// tested function gets.
P pd(const Vec3Inf& v)
{
    return {v.x, v.y};
}

// Size ranges of one run of random shapes.
struct Sizes {
    // Also the suffix of the test's name, so it must be unique and hold only characters that gtest
    // accepts there.
    const char* name;
    double circle0, circle1; // circle radius
    // Each pair is the low and high bound handed to Rng::in.
    double rx0, rx1, ry0, ry1;
    double w0, w1, h0, h1;
};

constexpr Sizes kGeneral{"general", 0.5, 60, 4, 100, 4, 100, 1, 120, 1, 120};
// Bullet-sized circles, thin ellipses and laser-like rectangles.
constexpr Sizes kThin{"thin", 0.5, 12, 20, 150, 1, 6, 30, 200, 1, 6};

constexpr double kExactBand = 0.02;

// The tally of one hit test over a run. hits and misses count what the reference expects, not what
// the tested function answered.
struct Outcome {
    int hits = 0, misses = 0, skipped = 0;
    std::string failures;
    int failed = 0;

    void add(bool got, Verdict v, const char* fmt, ...)
    {
        // Too close to call: the answer is not looked at, and the case only counts towards the
        // limit on skipped ones.
        if (v == Verdict::Band) {
            ++skipped;
            return;
        }
        bool want = v == Verdict::Hit;
        (want ? hits : misses) += 1;
        // failed rises on every mismatch, but only the first five are written out: eight
        // mismatches give failed = 8 and five lines of text.
        if (got != want && ++failed <= 5) {
            char buf[300];
            va_list ap;
            va_start(ap, fmt);
            std::vsnprintf(buf, sizeof buf, fmt, ap);
            va_end(ap);
            failures += std::string(want ? "missed: " : "false hit: ") + buf + "\n";
        }
    }
};

// The band may skip at most maxSkipped of all cases.
void expectAgreement(const char* test, const Sizes& sizes, const Outcome& o,
                     double maxSkipped = 0.1)
{
    SCOPED_TRACE(std::string(test) + " / " + sizes.name);
    std::printf("%-18s %-8s hits %5d misses %5d skipped %5d\n", test, sizes.name, o.hits, o.misses,
                o.skipped);
    EXPECT_EQ(o.failed, 0) << o.failures;
    // Both answers must actually occur, and the band must stay thin.
    int all = o.hits + o.misses + o.skipped;
    // Integer division: of 3000 cases more than 100 must be hits and more than 100 misses. Without
    // this a test whose shapes never met would pass while checking nothing.
    EXPECT_GT(o.hits, all / 30);
    EXPECT_GT(o.misses, all / 30);
    EXPECT_LT(o.skipped, all * maxSkipped);
}

constexpr int kCases = 3000;

// The radius of the circle around the rectangle: 6 by 8 gives 5. The tests use it as the reach
// within which a second shape is placed.
double halfDiagonal(float w, float h)
{
    return std::sqrt(double(w) * w + double(h) * h) / 2;
}

// Ramanujan's approximation. It is exact for a circle: a = b = r gives pi * (6r - 4r) = 2 pi r.
double ellipsePerimeter(double a, double b)
{
    return kPiD * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
}

// The mean gap between k samples spread over the outline. The cast covers the sum before the
// integer division: radii 100 and 4 give k = 104 / 4 = 26, a perimeter of about 400 and a gap of
// about 15.4.
double ellipseOutlineSpacing(float rx, float ry)
{
    int k = std::max(8, static_cast<int>(rx + ry) / 4);
    return ellipsePerimeter(rx, ry) / k;
}

class GeometryOracle : public ::testing::TestWithParam<Sizes> {};

TEST_P(GeometryOracle, RectanglesAndCircles)
{
    const Sizes& z = GetParam();
    Rng r{0x5EED0001};
    Outcome circleRect, rectRect, pointRect;
    for (int i = 0; i < kCases; ++i) {
        Vec3Inf rc = r.point(50);
        float w = r.in(z.w0, z.w1), h = r.in(z.h0, z.h1), a = r.angle();
        // Every fifth rectangle is unturned, an angle that a random draw would hardly give. The
        // angle is drawn first all the same, so the later draws do not shift.
        if (i % 5 == 0) {
            a = 0.0f;
        }
        float rad = r.in(z.circle0, z.circle1);
        // With the two radii added as reach, the bounding circles can just touch along an axis,
        // which gives a mix of hits and misses.
        Vec3Inf cc = r.near(rc, halfDiagonal(w, h) + rad);
        Shape rs = rect(pd(rc), w, h, a);
        circleRect.add(
            hitCircleRect(rc, w, h, a, cc, rad), overlap(rs, circle(pd(cc), rad), kExactBand),
            "rect (%g,%g) %gx%g %g, circle (%g,%g) %g", rc.x, rc.y, w, h, a, cc.x, cc.y, rad);

        float wb = r.in(z.w0, z.w1), hb = r.in(z.h0, z.h1), b = r.angle();
        Vec3Inf cb = r.near(rc, halfDiagonal(w, h) + halfDiagonal(wb, hb));
        rectRect.add(hitRectRect(rc, w, h, a, cb, wb, hb, b),
                     overlap(rs, rect(pd(cb), wb, hb, b), kExactBand),
                     "A (%g,%g) %gx%g %g, B (%g,%g) %gx%g %g", rc.x, rc.y, w, h, a, cb.x, cb.y, wb,
                     hb, b);

        Vec3Inf p = r.near(rc, halfDiagonal(w, h));
        pointRect.add(isPointInRect(rc, w, h, a, p), pointIn(pd(p), rs, kExactBand),
                      "rect (%g,%g) %gx%g %g, point (%g,%g)", rc.x, rc.y, w, h, a, p.x, p.y);
    }
    expectAgreement("hitCircleRect", z, circleRect);
    expectAgreement("hitRectRect", z, rectRect);
    expectAgreement("isPointInRect", z, pointRect);
}

TEST_P(GeometryOracle, Ellipses)
{
    const Sizes& z = GetParam();
    Rng r{0x5EED0002};
    Outcome circleEllipse, rectEllipse, pointEllipse;
    for (int i = 0; i < kCases; ++i) {
        Vec3Inf ec = r.point(50);
        // Thin against thin overlaps by less than the sampling band, so in
        // the thin run only one of the two shapes is thin.
        bool thinEllipse = i % 2 == 0;
        // In the general run both choices are the same sizes; only the thin run alternates.
        const Sizes& ze = thinEllipse ? z : kGeneral;
        const Sizes& zr = thinEllipse ? kGeneral : z;
        float rx = r.in(ze.rx0, ze.rx1), ry = r.in(ze.ry0, ze.ry1), a = r.angle();
        // Taken modulo 4 while thinEllipse goes by 2, so thin ellipses occur both with their long
        // axis along rx and along ry.
        if (i % 4 < 2) {
            std::swap(rx, ry);
        }
        Shape es = ellipse(pd(ec), rx, ry, a);
        double outline = ellipseOutlineSpacing(rx, ry);

        float rad = r.in(zr.circle0, zr.circle1);
        Vec3Inf cc = r.near(ec, std::max(rx, ry) + rad);
        // Samples on the circle's outline: radius 30 stays at the least count of 8, radius 60
        // gives 15.
        int kc = std::max(8, static_cast<int>(rad * 0.25f));
        // Below radius 1 the circle hits only with its centre in the shrunken ellipse. The band
        // then exceeds the radius, so no point lies that deep in the circle and overlap cannot
        // answer Hit: such circles are checked for false hits only. Larger ones use half the finer
        // of the two spacings.
        double band = rad < 1.0f ? rad + kExactBand
                                 : kExactBand + 0.5 * std::min(outline, 2 * kPiD * rad / kc);
        circleEllipse.add(
            hitCircleEllipse(cc, rad, ec, rx, ry, a), overlap(es, circle(pd(cc), rad), band),
            "ellipse (%g,%g) %g %g %g, circle (%g,%g) %g", ec.x, ec.y, rx, ry, a, cc.x, cc.y, rad);

        float w = r.in(zr.w0, zr.w1), h = r.in(zr.h0, zr.h1), ra = r.angle();
        Vec3Inf rc = r.near(ec, std::max(rx, ry) + halfDiagonal(w, h));
        // n points along the longer side leave n - 1 gaps: a side of 120 gives 15 points about 8.6
        // apart, and so a band of at most about 4.3.
        int n = std::max(3, static_cast<int>(std::max(w, h) * 0.125f));
        band = kExactBand + 0.5 * std::min(outline, std::max(w, h) / (n - 1.0));
        // A bar 6 high has no point more than 3 inside it, so with a band of 4 plain overlap could
        // never say Hit. overlapUnderShifts asks for a depth of half the band, here 2, and then
        // tries the shifts.
        rectEllipse.add(hitRectEllipse(rc, w, h, ra, ec, rx, ry, a),
                        overlapUnderShifts(es, rect(pd(rc), w, h, ra), band),
                        "ellipse (%g,%g) %g %g %g, rect (%g,%g) %gx%g %g", ec.x, ec.y, rx, ry, a,
                        rc.x, rc.y, w, h, ra);

        Vec3Inf p = r.near(ec, std::max(rx, ry));
        pointEllipse.add(isPointInEllipse(p, ec, rx, ry, a), pointIn(pd(p), es, kExactBand),
                         "ellipse (%g,%g) %g %g %g, point (%g,%g)", ec.x, ec.y, rx, ry, a, p.x,
                         p.y);
    }
    // The sampling bands can be several units wide, so up to half the cases may be skipped; the
    // point test has no sampling and keeps the default tenth.
    expectAgreement("hitCircleEllipse", z, circleEllipse, 0.5);
    expectAgreement("hitRectEllipse", z, rectEllipse, 0.5);
    expectAgreement("isPointInEllipse", z, pointEllipse);
}

TEST_P(GeometryOracle, StarsAndPolygons)
{
    const Sizes& z = GetParam();
    Rng r{0x5EED0003};
    for (int polygonKind = 0; polygonKind < 2; ++polygonKind) {
        Outcome circ, rct, seg, pt;
        for (int i = 0; i < kCases; ++i) {
            Vec3Inf c = r.point(50);
            // The least counts that enclose an area: a star of 2 has four vertices, a polygon
            // needs 3.
            int n = polygonKind ? r.inInt(3, 10) : r.inInt(2, 8);
            // r2 is drawn for polygons too, though there it appears only in the failure text.
            float r1 = r.in(10, 100), r2 = r1 * r.in(0.25, 0.8), a = r.angle();
            Shape s = polygonKind ? polygonShape(polygonVertices(n, pd(c), r1, a))
                                  : polygonShape(starVertices(n, pd(c), r1, r2, a));
            auto hitCircle = [&](const Vec3Inf& cc, float rad) {
                return polygonKind ? hitCirclePolygon(n, cc, rad, c, r1, a)
                                   : hitCircleStar(n, cc, rad, c, r1, r2, a);
            };

            float rad = r.in(z.circle0, z.circle1);
            Vec3Inf cc = r.near(c, r1 + rad);
            circ.add(hitCircle(cc, rad), overlap(s, circle(pd(cc), rad), kExactBand),
                     "n %d (%g,%g) r %g %g a %g, circle (%g,%g) %g", n, c.x, c.y, r1, r2, a, cc.x,
                     cc.y, rad);

            float w = r.in(z.w0, z.w1), h = r.in(z.h0, z.h1), ra = r.angle();
            Vec3Inf rc = r.near(c, r1 + halfDiagonal(w, h));
            bool got = polygonKind ? hitRectPolygon(n, rc, w, h, ra, c, r1, a)
                                   : hitRectStar(n, rc, w, h, ra, c, r1, r2, a);
            rct.add(got, overlap(s, rect(pd(rc), w, h, ra), kExactBand),
                    "n %d (%g,%g) r %g %g a %g, rect (%g,%g) %gx%g %g", n, c.x, c.y, r1, r2, a,
                    rc.x, rc.y, w, h, ra);

            // Reaching half as far again as the tips puts ends both inside and outside. A segment
            // wholly inside the shape counts as a miss, since only the outline matters; p0 serves
            // again for the point test below.
            Vec3Inf p0 = r.near(c, r1 * 1.5), p1 = r.near(c, r1 * 1.5);
            got = polygonKind ? hitSegmentPolygon(n, p0, p1, c, r1, a)
                              : hitSegmentStar(n, p0, p1, c, r1, r2, a);
            seg.add(got, crossesOutline(pd(p0), pd(p1), s, kExactBand),
                    "n %d (%g,%g) r %g %g a %g, segment (%g,%g)-(%g,%g)", n, c.x, c.y, r1, r2, a,
                    p0.x, p0.y, p1.x, p1.y);

            got = polygonKind ? isPointInPolygon(n, p0, c, r1, a)
                              : isPointInStar(n, p0, c, r1, r2, a);
            pt.add(got, pointIn(pd(p0), s, kExactBand), "n %d (%g,%g) r %g %g a %g, point (%g,%g)",
                   n, c.x, c.y, r1, r2, a, p0.x, p0.y);
        }
        const char* kind = polygonKind ? "polygon" : "star";
        // The temporary string lives until the call returns, so the pointer stays valid throughout
        // expectAgreement.
        expectAgreement((std::string("circle/") + kind).c_str(), z, circ);
        expectAgreement((std::string("rect/") + kind).c_str(), z, rct);
        expectAgreement((std::string("segment/") + kind).c_str(), z, seg);
        expectAgreement((std::string("point/") + kind).c_str(), z, pt);
    }
}

TEST_P(GeometryOracle, Segments)
{
    Rng r{0x5EED0004};
    Outcome o;
    for (int i = 0; i < kCases * 2; ++i) {
        Vec3Inf p1 = r.point(100), p2 = r.point(100), q1 = r.point(100), q2 = r.point(100);
        // Distance between the segments, and how far each pair of ends lies on
        // either side of the other segment's line.
        double dist = std::min({segDist(pd(p1), pd(q1), pd(q2)), segDist(pd(p2), pd(q1), pd(q2)),
                                segDist(pd(q1), pd(p1), pd(p2)), segDist(pd(q2), pd(p1), pd(p2))});
        // Signed distance of x from the line through a and b, positive to the left of a towards b:
        // (0,0), (10,0) and (3,4) give 4. a and b must differ, or len(d) is 0.
        auto side = [](P a, P b, P x) {
            P d = sub(b, a);
            return (d.x * (x.y - a.y) - d.y * (x.x - a.x)) / len(d);
        };
        double s1 = side(pd(q1), pd(q2), pd(p1)), s2 = side(pd(q1), pd(q2), pd(p2));
        double t1 = side(pd(p1), pd(p2), pd(q1)), t2 = side(pd(p1), pd(p2), pd(q2));
        // Each segment's ends must lie strictly on opposite sides of the other's line. An end
        // exactly on the line gives a product of 0 and is no crossing.
        bool crossing = s1 * s2 < 0 && t1 * t2 < 0;
        double margin = std::min({std::fabs(s1), std::fabs(s2), std::fabs(t1), std::fabs(t2)});
        // Segments that do not cross are nearest at one of the four ends, so dist is their true
        // distance; for crossing ones it says nothing and margin decides. A crossing by only 0.01
        // falls in the band.
        Verdict v = crossing && margin > kExactBand  ? Verdict::Hit
                    : !crossing && dist > kExactBand ? Verdict::Miss
                                                     : Verdict::Band;
        o.add(hitSegmentSegment(p1, p2, q1, q2), v, "(%g,%g)-(%g,%g) x (%g,%g)-(%g,%g)", p1.x, p1.y,
              p2.x, p2.y, q1.x, q1.y, q2.x, q2.y);
        Vec3Inf at{};
        // The point is checked only for clear crossings, against both segments, since lying on one
        // alone would not make it their intersection.
        if (v == Verdict::Hit && intersectSegments(&at, p1, p2, q1, q2)) {
            EXPECT_LT(segDist(pd(at), pd(p1), pd(p2)), 0.05) << i;
            EXPECT_LT(segDist(pd(at), pd(q1), pd(q2)), 0.05) << i;
        }
    }
    expectAgreement("hitSegmentSegment", GetParam(), o);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeometryOracle, ::testing::Values(kGeneral, kThin),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
