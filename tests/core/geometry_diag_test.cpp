/*
 * Compares the game's hit tests with the slower reference in geometry_oracle.h on many random
 * shapes and prints how often and how far they disagree. survey() draws the shapes, calls one hit
 * function and wraps the matching oracle question in a lambda that takes a tolerance. tally()
 * sorts the answer into a Stats and report() prints one line for each pairing. There are no
 * expectations, so disagreements show up only in the printed output. The size ranges come from the
 * global g, which the test changes between surveys.
 */
#include "core/geometry.h"
#include "geometry_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>

using namespace oracle;

namespace {

// The SplitMix64 generator. Its whole state is one integer, so a seed gives the same shapes on
// every run.
struct Rng {
    uint64_t s;
    double next()
    {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Keeps the top 53 bits, as many as a double holds exactly, and scales them to the range
        // from 0 up to but not including 1.
        return (z >> 11) * 0x1p-53;
    }
    float in(double a, double b) { return static_cast<float>(a + (b - a) * next()); }
    // Both ends are included: inInt(3, 10) scales by 8 and truncates to 0 to 7, which gives 3 to
    // 10.
    int inInt(int a, int b) { return a + static_cast<int>(next() * (b - a + 1)); }
};

P pd(const Vec3Inf& v)
{
    return {v.x, v.y};
}

// hit, miss and band count the oracle's verdicts. falseNeg is the part of hit that the game
// missed, falsePos the part of miss that it reported as a hit.
struct Stats {
    const char* name;
    int hit = 0, miss = 0, band = 0, falseNeg = 0, falsePos = 0;
    double worstNeg = 0, worstPos = 0;
};

// Deepest d at which the oracle still gives verdict v.
template <typename F> double depth(F verdictAt, Verdict v)
{
    // Halves the interval 30 times, which narrows 200 units to less than a millionth. This works
    // only if v holds up to some tolerance and not beyond it. When no midpoint gives v, the result
    // is the lower limit, 0.01.
    double lo = 0.01, hi = 200;
    for (int i = 0; i < 30; ++i) {
        double mid = (lo + hi) / 2;
        if (verdictAt(mid) == v) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Compares the game's answer with the oracle's verdict at the given tolerance. The costly depth
// search runs only on a disagreement, and a case is printed only when it beats the worst so far,
// so the last line printed for a pairing is its worst.
template <typename F> void tally(Stats& st, bool got, F verdictAt, double band, const char* desc)
{
    Verdict v = verdictAt(band);
    // Too close to the boundary to call: either answer is accepted, and the case counts as neither
    // hit nor miss.
    if (v == Verdict::Band) {
        ++st.band;
        return;
    }
    if (v == Verdict::Hit) {
        ++st.hit;
        if (!got) {
            ++st.falseNeg;
            double d = depth(verdictAt, Verdict::Hit);
            if (d > st.worstNeg) {
                st.worstNeg = d;
                std::printf("  %s false miss depth %.3f: %s\n", st.name, d, desc);
            }
        }
    } else {
        ++st.miss;
        if (got) {
            ++st.falsePos;
            double d = depth(verdictAt, Verdict::Miss);
            if (d > st.worstPos) {
                st.worstPos = d;
                std::printf("  %s false hit gap %.3f: %s\n", st.name, d, desc);
            }
        }
    }
}

void report(const Stats& s)
{
    std::printf("%-18s hit %5d miss %5d band %5d  falseMiss %4d (worst %.3f)  falseHit %4d "
                "(worst %.3f)\n",
                s.name, s.hit, s.miss, s.band, s.falseNeg, s.worstNeg, s.falsePos, s.worstPos);
}

// Per pairing. One survey has 12 pairings and so makes 36,000 comparisons.
constexpr int kCases = 3000;
constexpr double kBand = 0.05;
// Lower and upper limits for the circle radius (r), the two ellipse radii (e and f) and the
// rectangle's width and height (w and h). The braces in the Survey test fill them in this order.
struct Ranges { double r0, r1, e0, e1, f0, f1, w0, w1, h0, h1; };
Ranges g{0.5, 60, 4, 100, 4, 100, 1, 120, 1, 120};


// One generator runs through all blocks, so an extra draw anywhere changes every case after it,
// and results are then no longer comparable with an earlier run.
void survey(uint64_t seed)
{
    Rng r{seed};
    char desc[256];
    {
        Stats st{"circleRect"};
        for (int i = 0; i < kCases; ++i) {
            // Braces evaluate their values from left to right, so x is drawn before y with every
            // compiler. Function arguments would not guarantee that.
            Vec3Inf rc{r.in(-50, 50), r.in(-50, 50), 0};
            float w = r.in(g.w0, g.w1), h = r.in(g.h0, g.h1), a = r.in(-3.14, 3.14);
            Vec3Inf cc{r.in(-120, 120), r.in(-120, 120), 0};
            float R = r.in(g.r0, g.r1);
            bool got = hitCircleRect(rc, w, h, a, cc, R);
            // Holds references to this round's shapes, so it must be used before the round ends,
            // as tally() does.
            auto at = [&](double d) { return overlap(rect(pd(rc), w, h, a), circle(pd(cc), R), d); };
            std::snprintf(desc, sizeof desc, "rect %g %g %g %g %g circle %g %g %g", rc.x, rc.y, w,
                          h, a, cc.x, cc.y, R);
            tally(st, got, at, kBand, desc);
        }
        report(st);
    }
    {
        Stats st{"rectRect"};
        for (int i = 0; i < kCases; ++i) {
            Vec3Inf ca{r.in(-50, 50), r.in(-50, 50), 0};
            // The sizes are fixed here and do not follow g, so the later surveys change only the
            // seed for this pairing.
            float wa = r.in(1, 120), ha = r.in(1, 120), aa = r.in(-3.14, 3.14);
            Vec3Inf cb{r.in(-120, 120), r.in(-120, 120), 0};
            float wb = r.in(1, 120), hb = r.in(1, 120), ab = r.in(-3.14, 3.14);
            // A random angle practically never is exactly 0, so every fourth case forces an
            // unrotated rectangle. The angle is drawn all the same, which keeps the sequence of
            // numbers independent of this choice.
            if (i % 4 == 0) {
                aa = 0;
            }
            bool got = hitRectRect(ca, wa, ha, aa, cb, wb, hb, ab);
            auto at = [&](double d) {
                return overlap(rect(pd(ca), wa, ha, aa), rect(pd(cb), wb, hb, ab), d);
            };
            std::snprintf(desc, sizeof desc, "A %g %g %g %g %g B %g %g %g %g %g", ca.x, ca.y, wa,
                          ha, aa, cb.x, cb.y, wb, hb, ab);
            tally(st, got, at, kBand, desc);
        }
        report(st);
    }
    {
        Stats st{"circleEllipse"};
        for (int i = 0; i < kCases; ++i) {
            Vec3Inf ec{r.in(-50, 50), r.in(-50, 50), 0};
            // Each radius has its own range, so g can ask for thin ellipses, such as 20 to 150 by
            // 1 to 5.
            float rx = r.in(g.e0, g.e1), ry = r.in(g.f0, g.f1), a = r.in(-3.14, 3.14);
            Vec3Inf cc{r.in(-150, 150), r.in(-150, 150), 0};
            float R = r.in(g.r0, g.r1);
            bool got = hitCircleEllipse(cc, R, ec, rx, ry, a);
            auto at = [&](double d) {
                return overlap(ellipse(pd(ec), rx, ry, a), circle(pd(cc), R), d);
            };
            std::snprintf(desc, sizeof desc, "ellipse %g %g %g %g %g circle %g %g %g", ec.x, ec.y,
                          rx, ry, a, cc.x, cc.y, R);
            tally(st, got, at, kBand, desc);
        }
        report(st);
    }
    {
        Stats st{"rectEllipse"};
        for (int i = 0; i < kCases; ++i) {
            Vec3Inf ec{r.in(-50, 50), r.in(-50, 50), 0};
            float rx = r.in(g.e0, g.e1), ry = r.in(g.f0, g.f1), a = r.in(-3.14, 3.14);
            Vec3Inf rc{r.in(-150, 150), r.in(-150, 150), 0};
            float w = r.in(g.w0, g.w1), h = r.in(g.h0, g.h1), ra = r.in(-3.14, 3.14);
            bool got = hitRectEllipse(rc, w, h, ra, ec, rx, ry, a);
            auto at = [&](double d) {
                return overlap(ellipse(pd(ec), rx, ry, a), rect(pd(rc), w, h, ra), d);
            };
            std::snprintf(desc, sizeof desc, "ellipse %g %g %g %g %g rect %g %g %g %g %g", ec.x,
                          ec.y, rx, ry, a, rc.x, rc.y, w, h, ra);
            tally(st, got, at, kBand, desc);
        }
        report(st);
    }
    // The first round takes stars, the second regular polygons. The four pairings share the shape
    // of each case, so it is built only once.
    for (int poly = 0; poly < 2; ++poly) {
        Stats circ{poly ? "circlePolygon" : "circleStar"};
        Stats rct{poly ? "rectPolygon" : "rectStar"};
        Stats seg{poly ? "segPolygon" : "segStar"};
        Stats pt{poly ? "pointPolygon" : "pointStar"};
        for (int i = 0; i < kCases; ++i) {
            Vec3Inf c{r.in(-50, 50), r.in(-50, 50), 0};
            // Stars may have as few as 2 points, while a polygon needs at least 3 corners.
            int n = poly ? r.inInt(3, 10) : r.inInt(2, 8);
            // The inner radius is 25 to 80 percent of the outer one. It is drawn for polygons too,
            // although only stars use it.
            float r1 = r.in(10, 100), r2 = r1 * r.in(0.25, 0.8), a = r.in(-3.14, 3.14);
            Shape s = poly ? polygonShape(polygonVertices(n, pd(c), r1, a))
                           : polygonShape(starVertices(n, pd(c), r1, r2, a));
            Vec3Inf cc{r.in(-150, 150), r.in(-150, 150), 0};
            float R = r.in(g.r0, g.r1);
            bool got = poly ? hitCirclePolygon(n, cc, R, c, r1, a)
                            : hitCircleStar(n, cc, R, c, r1, r2, a);
            std::snprintf(desc, sizeof desc, "n %d c %g %g r %g %g a %g circle %g %g %g", n, c.x,
                          c.y, r1, r2, a, cc.x, cc.y, R);
            tally(circ, got, [&](double d) { return overlap(s, circle(pd(cc), R), d); }, kBand,
                  desc);

            Vec3Inf rc{r.in(-150, 150), r.in(-150, 150), 0};
            float w = r.in(g.w0, g.w1), h = r.in(g.h0, g.h1), ra = r.in(-3.14, 3.14);
            got = poly ? hitRectPolygon(n, rc, w, h, ra, c, r1, a)
                       : hitRectStar(n, rc, w, h, ra, c, r1, r2, a);
            std::snprintf(desc, sizeof desc, "n %d c %g %g r %g %g a %g rect %g %g %g %g %g", n,
                          c.x, c.y, r1, r2, a, rc.x, rc.y, w, h, ra);
            tally(rct, got, [&](double d) { return overlap(s, rect(pd(rc), w, h, ra), d); }, kBand,
                  desc);

            // p0 serves twice: as one end of the segment and as the point in the last pairing.
            Vec3Inf p0{r.in(-150, 150), r.in(-150, 150), 0}, p1{r.in(-150, 150), r.in(-150, 150), 0};
            got = poly ? hitSegmentPolygon(n, p0, p1, c, r1, a)
                       : hitSegmentStar(n, p0, p1, c, r1, r2, a);
            tally(seg, got, [&](double d) { return crossesOutline(pd(p0), pd(p1), s, d); }, kBand,
                  desc);
            got = poly ? isPointInPolygon(n, p0, c, r1, a) : isPointInStar(n, p0, c, r1, r2, a);
            tally(pt, got, [&](double d) { return pointIn(pd(p0), s, d); }, kBand, desc);
        }
        report(circ);
        report(rct);
        report(seg);
        report(pt);
    }
}

TEST(GeometryDiag, Survey)
{
    // Uses the initial value of g, so it has to run before the assignments below.
    survey(12345);
    std::printf("-- thin ellipses, small circles, long thin rects\n");
    // Circle radius 0.5 to 4, ellipse radii 20 to 150 and 1 to 5, rectangles 50 to 200 wide and 1
    // to 6 high.
    g = {0.5, 4, 20, 150, 1, 5, 50, 200, 1, 6};
    survey(777);
    std::printf("-- thin ellipses, mid circles, squares\n");
    g = {4, 40, 10, 150, 1, 8, 5, 60, 5, 60};
    survey(778);
    std::printf("-- big circles, small shapes\n");
    g = {30, 120, 2, 30, 2, 30, 1, 20, 1, 20};
    survey(779);
}

} // namespace
