#pragma once
// A brute-force reference for the shape tests: exact signed distances in
// double precision (negative inside) and a search over the plane for the
// point that lies deepest in both shapes. Two shapes overlap by at least d
// when some point lies d inside both; they are at least 2d apart when no
// point comes within d of both. Cases between are the band at the edges that
// the float and sampled tests may decide either way.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace oracle {

inline constexpr double kPiD = 3.14159265358979323846;

struct P {
    double x, y;
};

inline P sub(P a, P b)
{
    return {a.x - b.x, a.y - b.y};
}
inline double dot(P a, P b)
{
    return a.x * b.x + a.y * b.y;
}
inline double len(P a)
{
    return std::hypot(a.x, a.y);
}
inline P rot(P a, double t)
{
    return {a.x * std::cos(t) - a.y * std::sin(t), a.x * std::sin(t) + a.y * std::cos(t)};
}

inline double segDist(P p, P a, P b)
{
    P ab = sub(b, a);
    double l2 = dot(ab, ab);
    double t = l2 > 0 ? std::clamp(dot(sub(p, a), ab) / l2, 0.0, 1.0) : 0.0;
    return len(sub(p, {a.x + ab.x * t, a.y + ab.y * t}));
}

struct Box {
    double x0, y0, x1, y1;
};

// A closed shape: its signed distance and bounding box.
struct Shape {
    std::function<double(P)> sd;
    Box box;
};

inline Shape circle(P c, double r)
{
    return {[=](P p) { return len(sub(p, c)) - r; }, {c.x - r, c.y - r, c.x + r, c.y + r}};
}

inline Shape rect(P c, double w, double h, double a)
{
    double hw = w / 2, hh = h / 2;
    double ex = std::fabs(hw * std::cos(a)) + std::fabs(hh * std::sin(a));
    double ey = std::fabs(hw * std::sin(a)) + std::fabs(hh * std::cos(a));
    return {[=](P p) {
                P l = rot(sub(p, c), -a);
                double qx = std::fabs(l.x) - hw, qy = std::fabs(l.y) - hh;
                double out = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
                return out + std::min(std::max(qx, qy), 0.0);
            },
            {c.x - ex, c.y - ey, c.x + ex, c.y + ey}};
}

// Distance from (y0, y1) >= 0 to the ellipse with semi-axes e0 >= e1 > 0, by
// bisection on the root of the closest-point equation.
inline double ellipseDistQ1(double e0, double e1, double y0, double y1)
{
    if (y1 > 0) {
        if (y0 > 0) {
            double z0 = y0 / e0, z1 = y1 / e1;
            double g = z0 * z0 + z1 * z1 - 1;
            if (g == 0) {
                return 0;
            }
            double r0 = (e0 / e1) * (e0 / e1);
            double n0 = r0 * z0;
            double s0 = z1 - 1, s1 = g < 0 ? 0 : std::hypot(n0, z1) - 1, s = 0;
            for (int i = 0; i < 200; ++i) {
                s = (s0 + s1) / 2;
                if (s == s0 || s == s1) {
                    break;
                }
                double q0 = n0 / (s + r0), q1 = z1 / (s + 1);
                double gs = q0 * q0 + q1 * q1 - 1;
                if (gs > 0) {
                    s0 = s;
                } else if (gs < 0) {
                    s1 = s;
                } else {
                    break;
                }
            }
            double x0 = r0 * y0 / (s + r0), x1 = y1 / (s + 1);
            return std::hypot(x0 - y0, x1 - y1);
        }
        return std::fabs(y1 - e1);
    }
    double numer = e0 * y0, denom = e0 * e0 - e1 * e1;
    if (numer < denom) {
        double xd = numer / denom;
        double x0 = e0 * xd, x1 = e1 * std::sqrt(1 - xd * xd);
        return std::hypot(x0 - y0, x1);
    }
    return std::fabs(y0 - e0);
}

inline Shape ellipse(P c, double rx, double ry, double a)
{
    double ex = std::hypot(rx * std::cos(a), ry * std::sin(a));
    double ey = std::hypot(rx * std::sin(a), ry * std::cos(a));
    return {[=](P p) {
                P l = rot(sub(p, c), -a);
                double x = std::fabs(l.x), y = std::fabs(l.y);
                double d = rx >= ry ? ellipseDistQ1(rx, ry, x, y) : ellipseDistQ1(ry, rx, y, x);
                bool inside = (l.x / rx) * (l.x / rx) + (l.y / ry) * (l.y / ry) <= 1;
                return inside ? -d : d;
            },
            {c.x - ex, c.y - ey, c.x + ex, c.y + ey}};
}

// A simple polygon (even-odd inside test).
inline Shape polygonShape(std::vector<P> v)
{
    Box b{1e300, 1e300, -1e300, -1e300};
    for (P q : v) {
        b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
    }
    return {[v](P p) {
                double d = 1e300;
                bool inside = false;
                for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                    d = std::min(d, segDist(p, v[j], v[i]));
                    if ((v[i].y > p.y) != (v[j].y > p.y) &&
                        p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
                        inside = !inside;
                    }
                }
                return inside ? -d : d;
            },
            b};
}

inline std::vector<P> starVertices(int n, P c, double r1, double r2, double a)
{
    std::vector<P> v;
    for (int k = 0; k < 2 * n; ++k) {
        double t = a + k * kPiD / n, r = (k & 1) ? r2 : r1;
        v.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return v;
}

inline std::vector<P> polygonVertices(int n, P c, double r, double a)
{
    std::vector<P> v;
    for (int k = 0; k < n; ++k) {
        double t = a + k * 2 * kPiD / n;
        v.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return v;
}

enum class Verdict { Hit, Miss, Band };

// Depth of the overlap of two shapes: whether some point lies more than d
// inside both (Hit), none comes within d of both (Miss), or neither.
inline Verdict overlap(const Shape& a, const Shape& b, double d)
{
    Box box{std::max(a.box.x0, b.box.x0) - d, std::max(a.box.y0, b.box.y0) - d,
            std::min(a.box.x1, b.box.x1) + d, std::min(a.box.y1, b.box.y1) + d};
    if (box.x0 > box.x1 || box.y0 > box.y1) {
        return Verdict::Miss;
    }
    // Branch and bound over squares: max(sdA, sdB) is 1-Lipschitz, so a
    // square of half size s around a centre value v holds nothing below
    // v - s sqrt 2.
    struct Cell {
        double x, y, s;
    };
    double s0 = std::max(box.x1 - box.x0, box.y1 - box.y0) / 2;
    std::vector<Cell> stack{{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, s0}};
    bool band = false;
    while (!stack.empty()) {
        Cell c = stack.back();
        stack.pop_back();
        double v = std::max(a.sd({c.x, c.y}), b.sd({c.x, c.y}));
        if (v < -d) {
            return Verdict::Hit;
        }
        double reach = c.s * 1.4142135623730951;
        if (v - reach > d) {
            continue;
        }
        if (reach < d / 4) {
            band = true;
            continue;
        }
        double h = c.s / 2;
        stack.push_back({c.x - h, c.y - h, h});
        stack.push_back({c.x + h, c.y - h, h});
        stack.push_back({c.x - h, c.y + h, h});
        stack.push_back({c.x + h, c.y + h, h});
    }
    return band ? Verdict::Band : Verdict::Miss;
}

inline Shape shifted(const Shape& s, P by)
{
    auto sd = s.sd;
    return {[sd, by](P p) { return sd(sub(p, by)); },
            {s.box.x0 + by.x, s.box.y0 + by.y, s.box.x1 + by.x, s.box.y1 + by.y}};
}

// The same question asked by moving: the shapes touch wherever b is moved by
// up to d (Hit), or stay apart so (Miss). Unlike the depth, this also decides
// a thin shape that crosses deep into the other.
inline Verdict overlapUnderShifts(const Shape& a, const Shape& b, double d)
{
    Verdict apart = overlap(a, b, d / 2);
    if (apart != Verdict::Hit) {
        return apart == Verdict::Miss ? Verdict::Miss : Verdict::Band;
    }
    constexpr int kDirections = 16;
    for (int k = 0; k < kDirections; ++k) {
        double t = 2 * kPiD * k / kDirections;
        if (overlap(a, shifted(b, {d * std::cos(t), d * std::sin(t)}), 0.005) != Verdict::Hit) {
            return Verdict::Band;
        }
    }
    return Verdict::Hit;
}

// A segment against a shape's outline: it crosses it with more than d to
// spare on both sides (Hit), stays more than d away from it (Miss), or
// neither.
inline Verdict crossesOutline(P p0, P p1, const Shape& s, double d)
{
    // Bisection along the segment; |sd| is 1-Lipschitz as well.
    double length = len(sub(p1, p0));
    auto at = [&](double t) { return s.sd({p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t}); };
    double lo = std::min(at(0), at(1)), hi = std::max(at(0), at(1));
    struct Span {
        double t0, t1;
    };
    std::vector<Span> stack{{0, 1}};
    bool band = false;
    while (!stack.empty()) {
        Span sp = stack.back();
        stack.pop_back();
        double mid = (sp.t0 + sp.t1) / 2, v = at(mid);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (lo < -d && hi > d) {
            return Verdict::Hit;
        }
        double half = (sp.t1 - sp.t0) / 2 * length;
        if (std::fabs(v) - half > d) {
            continue;
        }
        if (half < d / 4) {
            band = true;
            continue;
        }
        stack.push_back({sp.t0, mid});
        stack.push_back({mid, sp.t1});
    }
    return band ? Verdict::Band : Verdict::Miss;
}

inline Verdict pointIn(P p, const Shape& s, double d)
{
    double v = s.sd(p);
    return v < -d ? Verdict::Hit : v > d ? Verdict::Miss : Verdict::Band;
}

} // namespace oracle
