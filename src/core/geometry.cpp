#include "core/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

Vec2Inf xy(const Vec3Inf& v)
{
    return {v.x, v.y};
}

Vec3Inf xyz(const Vec2Inf& v)
{
    return {v.x, v.y, 0.0f};
}

float sq(float x)
{
    return x * x;
}

// Cheap first rejection: shapes whose bounding circles are apart (with a unit
// to spare for rounding) cannot touch, and no sampled test could find them
// touching either.
bool farApart(const Vec3Inf& a, const Vec3Inf& b, float reach)
{
    return sq(a.x - b.x) + sq(a.y - b.y) > sq(reach + 1.0f);
}

float halfDiagonal(float w, float h)
{
    return std::sqrt(w * w + h * h) / 2.0f;
}

// p in the frame of a shape at centre c turned by angle.
Vec2Inf toLocal(const Vec3Inf& p, const Vec3Inf& c, float angle)
{
    return rotateVec2({p.x - c.x, p.y - c.y}, -angle);
}

// toLocal with the shape's localTurn worked out before.
Vec2Inf toLocalByTurn(const Vec3Inf& p, const Vec3Inf& c, const Vec2Inf& back)
{
    return rotateByTurn({p.x - c.x, p.y - c.y}, back);
}

void rectCorners(const Vec3Inf& c, float w, float h, float angle, Vec2Inf* out)
{
    float hw = w / 2.0f;
    float hh = h / 2.0f;
    out[0] = {-hw, -hh};
    out[1] = {-hw, hh};
    out[2] = {hw, hh};
    out[3] = {hw, -hh};
    if (angle != 0.0f) {
        rotateQuad(out, angle);
    }
    for (int i = 0; i < 4; ++i) {
        out[i].x += c.x;
        out[i].y += c.y;
    }
}

// The running vertex angle of stars and polygons: back into [-pi, pi] after
// each step, by at most 33 turns.
float wrapVertexAngle(float a)
{
    return wrapAngle(a, 33);
}

// A star (two radii alternating) or a regular polygon (one radius), walked
// edge by edge without storing its vertices.
struct Ring {
    Vec3Inf centre;
    int count;   // vertices
    float step;  // angle between vertices
    float r[2];  // radius of even and odd vertices
    float angle; // of vertex 0

    float outerRadius() const { return std::max(std::fabs(r[0]), std::fabs(r[1])); }

    Vec2Inf vertex(float a, int k) const
    {
        float r0 = r[k & 1];
        return {centre.x + r0 * std::cos(a), centre.y + r0 * std::sin(a)};
    }

    // f(edge start, edge end) for edges 0-1, 1-2, ..., last-0; stops at the
    // first true.
    template <typename F> bool anyEdge(F f) const
    {
        if (count <= 0) {
            return false;
        }
        float a = angle;
        Vec2Inf first = vertex(a, 0);
        Vec2Inf prev = first;
        for (int k = 1; k < count; ++k) {
            a = wrapVertexAngle(a + step);
            Vec2Inf cur = vertex(a, k);
            if (f(prev, cur)) {
                return true;
            }
            prev = cur;
        }
        return f(prev, first);
    }
};

// Point counts can come from enemy scripts: a wild one must not turn every
// test into an endless walk. Far below this cap the edges are already shorter
// than a pixel.
constexpr int kMaxVertices = 4096;

Ring star(int n, const Vec3Inf& c, float r1, float r2, float angle)
{
    n = std::min(n, kMaxVertices / 2);
    return {c, 2 * n, n > 0 ? kPi / static_cast<float>(n) : 0.0f, {r1, r2}, angle};
}

Ring polygon(int n, const Vec3Inf& c, float r, float angle)
{
    n = std::min(n, kMaxVertices);
    return {c, n, n > 0 ? kTwoPi / static_cast<float>(n) : 0.0f, {r, r}, angle};
}

bool segmentsMeet(Vec2Inf p1, Vec2Inf p2, Vec2Inf q1, Vec2Inf q2)
{
    float s1 = (p1.x - q1.x) * (p1.y - p2.y) + (q1.y - p1.y) * (p1.x - p2.x);
    float s2 = (p1.x - q2.x) * (p1.y - p2.y) + (q2.y - p1.y) * (p1.x - p2.x);
    if (s1 * s2 > 0.0f) {
        return false;
    }
    float t1 = (p1.y - q1.y) * (q1.x - q2.x) + (q1.x - p1.x) * (q1.y - q2.y);
    if (s1 != 0.0f || s2 != 0.0f) {
        float t2 = (p2.y - q1.y) * (q1.x - q2.x) + (q1.x - p2.x) * (q1.y - q2.y);
        return t1 * t2 <= 0.0f;
    }
    // All four points on one line, or P a single point (then both s vanish
    // wherever it is, so it must lie on Q's line as well). They meet when
    // their extents overlap on both axes, which holds for any slope,
    // vertical lines included.
    if (p1.x == p2.x && p1.y == p2.y && t1 != 0.0f) {
        return false;
    }
    return std::max(p1.x, p2.x) >= std::min(q1.x, q2.x) &&
           std::max(q1.x, q2.x) >= std::min(p1.x, p2.x) &&
           std::max(p1.y, p2.y) >= std::min(q1.y, q2.y) &&
           std::max(q1.y, q2.y) >= std::min(p1.y, p2.y);
}

bool pointInRing(const Ring& ring, const Vec3Inf& p)
{
    if (ring.count <= 0) {
        return true;
    }
    Vec2Inf a = xy(p);
    Vec2Inf c = xy(ring.centre);
    return !ring.anyEdge([&](Vec2Inf e0, Vec2Inf e1) { return segmentsMeet(a, c, e0, e1); });
}

bool segmentHitsRing(const Ring& ring, const Vec3Inf& a, const Vec3Inf& b)
{
    Vec2Inf p1 = xy(a);
    Vec2Inf p2 = xy(b);
    return ring.anyEdge([&](Vec2Inf e0, Vec2Inf e1) { return segmentsMeet(p1, p2, e0, e1); });
}

float segmentDistSq(Vec2Inf p, Vec2Inf a, Vec2Inf b)
{
    float ex = b.x - a.x;
    float ey = b.y - a.y;
    float lenSq = ex * ex + ey * ey;
    float t = 0.0f;
    if (lenSq > 0.0f) {
        t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / lenSq, 0.0f, 1.0f);
    }
    float dx = a.x + ex * t - p.x;
    float dy = a.y + ey * t - p.y;
    return dx * dx + dy * dy;
}

bool circleHitsRing(const Ring& ring, const Vec3Inf& cc, float radius)
{
    if (ring.count > 0 && farApart(cc, ring.centre, ring.outerRadius() + radius)) {
        return false;
    }
    float dx = ring.centre.x - cc.x;
    float dy = ring.centre.y - cc.y;
    float distSq = dx * dx + dy * dy;
    if (radius * radius >= distSq) {
        return true;
    }
    // The circle's point nearest the shape's centre.
    float len = std::sqrt(distSq);
    if (len >= 0.01f) {
        dx /= len;
        dy /= len;
    }
    Vec3Inf near{cc.x + dx * radius, cc.y + dy * radius, 0.0f};
    if (pointInRing(ring, near)) {
        return true;
    }
    // That point can fall into a notch or past a corner while a tip or a
    // corner still reaches into the circle: an edge within the radius hits.
    Vec2Inf c = xy(cc);
    float rr = radius * radius;
    return ring.anyEdge([&](Vec2Inf e0, Vec2Inf e1) { return segmentDistSq(c, e0, e1) <= rr; });
}

bool rectHitsRing(const Ring& ring, const Vec3Inf& rc, float w, float h, float rectAngle)
{
    if (ring.count > 0 && farApart(rc, ring.centre, ring.outerRadius() + halfDiagonal(w, h))) {
        return false;
    }
    // The shape's centre inside the rectangle (in the rectangle's own frame,
    // so a turned rectangle is tested where it really lies).
    Vec2Inf local = rectAngle != 0.0f ? toLocal(ring.centre, rc, rectAngle)
                                      : Vec2Inf{ring.centre.x - rc.x, ring.centre.y - rc.y};
    if (w / 2.0f > std::fabs(local.x) && h / 2.0f > std::fabs(local.y)) {
        return true;
    }
    if (pointInRing(ring, rc)) {
        return true;
    }
    Vec2Inf corners[4];
    rectCorners(rc, w, h, rectAngle, corners);
    for (int i = 0; i < 4; ++i) {
        if (segmentHitsRing(ring, xyz(corners[i]), xyz(corners[(i + 1) & 3]))) {
            return true;
        }
    }
    return false;
}

// Sizes can come from enemy scripts too: sample counts grow with the size of
// a shape, but only up to these.
constexpr int kMaxSamples = 4096;
constexpr int kMaxGridSide = 256;

// x truncated toward zero, within 0..most (NaN gives 0).
int truncatedCount(float x, int most)
{
    if (!(x >= 0.0f)) {
        return 0;
    }
    if (!(x <= static_cast<float>(most))) {
        return most;
    }
    return static_cast<int>(x);
}

// Outline and grid sample angles: start + i 2 pi / k.
float sampleAngle(float start, int i, int k)
{
    return start + static_cast<float>(i) * kTwoPi / static_cast<float>(k);
}

int outlineSamples(float rx, float ry)
{
    return std::max(8, truncatedCount(rx + ry, 4 * kMaxSamples) / 4);
}

bool insideAxes(float x, float y, float rx, float ry)
{
    return sq(x / rx) + sq(y / ry) <= 1.0f;
}

// The first common point of two overlapping segments on one line, seen from
// P1: P1 itself when it lies on Q, else the end of Q that lies on P nearest
// to P1.
Vec2Inf overlapStart(Vec2Inf p1, Vec2Inf p2, Vec2Inf q1, Vec2Inf q2)
{
    auto within = [](Vec2Inf v, Vec2Inf a, Vec2Inf b) {
        return v.x >= std::min(a.x, b.x) && v.x <= std::max(a.x, b.x) &&
               v.y >= std::min(a.y, b.y) && v.y <= std::max(a.y, b.y);
    };
    if (within(p1, q1, q2)) {
        return p1;
    }
    bool in1 = within(q1, p1, p2);
    bool in2 = within(q2, p1, p2);
    if (in1 && in2) {
        return vec2DistSq(q1, p1) <= vec2DistSq(q2, p1) ? q1 : q2;
    }
    if (in2) {
        return q2;
    }
    return in1 ? q1 : p1;
}

} // namespace

Vec2Inf localTurn(float angle)
{
    return turnOf(-angle);
}

bool isPointInRect(const Vec3Inf& centre, float w, float h, float angle, const Vec3Inf& p)
{
    return isPointInTurnedRect(centre, w, h, localTurn(angle), p);
}

bool isPointInTurnedRect(const Vec3Inf& centre, float w, float h, const Vec2Inf& back,
                         const Vec3Inf& p)
{
    Vec2Inf local = toLocalByTurn(p, centre, back);
    return std::fabs(local.x) <= w / 2.0f && std::fabs(local.y) <= h / 2.0f;
}

bool isQuadCornerInRect(const Vec2Inf* quad, const Vec3Inf& centre, float w, float h, float angle)
{
    for (int i = 0; i < 4; ++i) {
        if (isPointInRect(centre, w, h, angle, xyz(quad[i]))) {
            return true;
        }
    }
    return false;
}

bool hitCircleRect(const Vec3Inf& rectCentre, float w, float h, float angle,
                   const Vec3Inf& circleCentre, float radius)
{
    return hitCircleTurnedRect(rectCentre, w, h, localTurn(angle), circleCentre, radius);
}

bool hitCircleTurnedRect(const Vec3Inf& rectCentre, float w, float h, const Vec2Inf& back,
                         const Vec3Inf& circleCentre, float radius)
{
    Vec2Inf local = toLocalByTurn(circleCentre, rectCentre, back);
    float x = local.x;
    float y = local.y;
    float hw = w / 2.0f;
    float hh = h / 2.0f;
    float ax = std::fabs(x);
    float ay = std::fabs(y);
    if ((ax <= hw + radius && ay <= hh) || (ax <= hw && ay <= hh + radius)) {
        return true;
    }
    // A corner strictly inside the circle.
    float rr = radius * radius;
    return rr > sq(y - hh) + sq(x - hw) || rr > sq(y - hh) + sq(x + hw) ||
           rr > sq(y + hh) + sq(x - hw) || rr > sq(y + hh) + sq(x + hw);
}

bool hitRectRect(const Vec3Inf& centreA, float wA, float hA, float angleA, const Vec3Inf& centreB,
                 float wB, float hB, float angleB)
{
    float dist = std::sqrt(sq(centreA.x - centreB.x) + sq(centreA.y - centreB.y));
    float reach = std::sqrt((wA * wA + hA * hA) / 4.0f) + std::sqrt((wB * wB + hB * hB) / 4.0f);
    if (dist >= reach) {
        return false;
    }
    Vec2Inf a[4];
    Vec2Inf b[4];
    rectCorners(centreA, wA, hA, angleA, a);
    rectCorners(centreB, wB, hB, angleB, b);
    if (isQuadCornerInRect(b, centreA, wA, hA, angleA) ||
        isQuadCornerInRect(a, centreB, wB, hB, angleB)) {
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (segmentsMeet(a[i], a[(i + 1) & 3], b[j], b[(j + 1) & 3])) {
                return true;
            }
        }
    }
    return false;
}

bool isPointInEllipse(const Vec3Inf& p, const Vec3Inf& centre, float rx, float ry, float angle)
{
    return isPointInTurnedEllipse(p, centre, rx, ry, localTurn(angle));
}

bool isPointInTurnedEllipse(const Vec3Inf& p, const Vec3Inf& centre, float rx, float ry,
                            const Vec2Inf& back)
{
    Vec2Inf local = toLocalByTurn(p, centre, back);
    return insideAxes(local.x, local.y, rx, ry);
}

namespace {

// Points of the ellipse's outline, in its own frame, within radius of (x, y).
bool ellipseOutlineInCircle(float rx, float ry, float x, float y, float radius)
{
    int k = outlineSamples(rx, ry);
    for (int i = 0; i < k; ++i) {
        float t = sampleAngle(-kPi, i, k);
        if (sq(rx * std::cos(t) - x) + sq(ry * std::sin(t) - y) <= radius * radius) {
            return true;
        }
    }
    return false;
}

// Points of the outline of the circle at (x, y) inside the ellipse.
bool circleOutlineInEllipse(float x, float y, float radius, float rx, float ry)
{
    int k = std::max(8, truncatedCount(radius * 0.25f, kMaxSamples));
    for (int i = 0; i < k; ++i) {
        float t = sampleAngle(-kPi, i, k);
        if (insideAxes(x + radius * std::cos(t), y + radius * std::sin(t), rx, ry)) {
            return true;
        }
    }
    return false;
}

// A rectangle at (x, y) in the ellipse's frame, turned by b there.
struct LocalRect {
    float x, y, w, h, b;
};

// Points of the ellipse's outline inside the rectangle, taken in the
// rectangle's own frame.
bool ellipseOutlineInRect(float rx, float ry, const LocalRect& r, float firstAngle)
{
    int k = outlineSamples(rx, ry);
    for (int i = 0; i < k; ++i) {
        float t = sampleAngle(firstAngle, i, k);
        Vec2Inf d{rx * std::cos(t) - r.x, ry * std::sin(t) - r.y};
        if (r.b != 0.0f) {
            d = rotateVec2(d, -r.b);
        }
        if (std::fabs(d.x) < r.w / 2.0f && std::fabs(d.y) < r.h / 2.0f) {
            return true;
        }
    }
    return false;
}

// A grid over the rectangle, its points inside the ellipse.
bool rectGridInEllipse(const LocalRect& r, float rx, float ry)
{
    int n = std::max(3, truncatedCount(std::max(r.w, r.h) * 0.125f, kMaxGridSide));
    float span = static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            Vec2Inf o{-r.w / 2.0f + static_cast<float>(j) * r.w / span,
                      -r.h / 2.0f + static_cast<float>(i) * r.h / span};
            if (r.b != 0.0f) {
                o = rotateVec2(o, r.b);
            }
            if (insideAxes(r.x + o.x, r.y + o.y, rx, ry)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool hitCircleEllipse(const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre, float rx,
                      float ry, float angle)
{
    float big = std::max(rx, ry);
    if (farApart(circleCentre, centre, big + radius)) {
        return false;
    }
    Vec2Inf local = toLocal(circleCentre, centre, angle);
    float x = local.x;
    float y = local.y;
    // The centre inside the ellipse shrunk by the radius.
    if (std::min(rx, ry) > radius && insideAxes(x, y, rx - radius, ry - radius)) {
        return true;
    }
    // The circle holds the ellipse's bounding circle.
    if (radius > big && sq(radius - big) >= x * x + y * y) {
        return true;
    }
    if (radius < 1.0f || big < 1.0f) {
        return false;
    }
    // Sample the smaller outline first. Each sampling alone misses shapes
    // that cross between its points (a thin ellipse through a wider circle),
    // so the other one follows.
    if (radius > big) {
        return ellipseOutlineInCircle(rx, ry, x, y, radius) ||
               circleOutlineInEllipse(x, y, radius, rx, ry);
    }
    return circleOutlineInEllipse(x, y, radius, rx, ry) ||
           ellipseOutlineInCircle(rx, ry, x, y, radius);
}

bool hitRectEllipse(const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                    const Vec3Inf& centre, float rx, float ry, float angle)
{
    if (farApart(rectCentre, centre, std::max(rx, ry) + halfDiagonal(w, h))) {
        return false;
    }
    Vec2Inf local = toLocal(rectCentre, centre, angle);
    // The samples are taken in the rectangle's own frame, so every turn of it
    // tests the same rectangle.
    LocalRect r{local.x, local.y, w, h, normalizeAngle(rectAngle - angle)};
    // The outline finds a rectangle that crosses the ellipse and the grid one
    // that lies inside it; the cheaper one for the sizes goes first.
    if (std::max(w, h) > std::max(rx, ry)) {
        return ellipseOutlineInRect(rx, ry, r, rectAngle) || rectGridInEllipse(r, rx, ry);
    }
    return rectGridInEllipse(r, rx, ry) || ellipseOutlineInRect(rx, ry, r, rectAngle);
}

bool isPointInStar(int n, const Vec3Inf& p, const Vec3Inf& centre, float r1, float r2, float angle)
{
    return pointInRing(star(n, centre, r1, r2, angle), p);
}

bool isPointInPolygon(int n, const Vec3Inf& p, const Vec3Inf& centre, float r, float angle)
{
    return pointInRing(polygon(n, centre, r, angle), p);
}

bool hitSegmentStar(int n, const Vec3Inf& a, const Vec3Inf& b, const Vec3Inf& centre, float r1,
                    float r2, float angle)
{
    return segmentHitsRing(star(n, centre, r1, r2, angle), a, b);
}

bool hitSegmentPolygon(int n, const Vec3Inf& a, const Vec3Inf& b, const Vec3Inf& centre, float r,
                       float angle)
{
    return segmentHitsRing(polygon(n, centre, r, angle), a, b);
}

bool hitCircleStar(int n, const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre,
                   float r1, float r2, float angle)
{
    return circleHitsRing(star(n, centre, r1, r2, angle), circleCentre, radius);
}

bool hitCirclePolygon(int n, const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre,
                      float r, float angle)
{
    return circleHitsRing(polygon(n, centre, r, angle), circleCentre, radius);
}

bool hitRectStar(int n, const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                 const Vec3Inf& centre, float r1, float r2, float angle)
{
    return rectHitsRing(star(n, centre, r1, r2, angle), rectCentre, w, h, rectAngle);
}

bool hitRectPolygon(int n, const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                    const Vec3Inf& centre, float r, float angle)
{
    return rectHitsRing(polygon(n, centre, r, angle), rectCentre, w, h, rectAngle);
}

bool hitSegmentSegment(const Vec3Inf& p1, const Vec3Inf& p2, const Vec3Inf& q1, const Vec3Inf& q2)
{
    return segmentsMeet(xy(p1), xy(p2), xy(q1), xy(q2));
}

bool lineFromPoints(const Vec3Inf& p1, const Vec3Inf& p2, float* slope, float* intercept)
{
    float dx = p2.x - p1.x;
    if (std::fabs(dx) < 0.01f) {
        *slope = 0.0f;
        *intercept = p1.x;
        return true;
    }
    *slope = (p2.y - p1.y) / dx;
    *intercept = p1.y - *slope * p1.x;
    return false;
}

bool intersectSegments(Vec3Inf* out, const Vec3Inf& p1, const Vec3Inf& p2, const Vec3Inf& q1,
                       const Vec3Inf& q2)
{
    if (!hitSegmentSegment(p1, p2, q1, q2)) {
        return false;
    }
    float k1, m1, k2, m2;
    bool vertical1 = lineFromPoints(p1, p2, &k1, &m1);
    bool vertical2 = lineFromPoints(q1, q2, &k2, &m2);
    if (!vertical1 && !vertical2) {
        if (k1 == k2) {
            // Overlapping on one line: no single crossing to solve for.
            *out = xyz(overlapStart(xy(p1), xy(p2), xy(q1), xy(q2)));
            return true;
        }
        float x = (m2 - m1) / (k1 - k2);
        *out = {x, k1 * x + m1, 0.0f};
    } else if (vertical1 && !vertical2) {
        *out = {p1.x, k2 * p1.x + m2, 0.0f};
    } else if (!vertical1) {
        *out = {q1.x, k1 * q1.x + m1, 0.0f};
    } else {
        if (std::fabs(p1.x - q1.x) >= 0.001f) {
            return false;
        }
        *out = xyz(overlapStart(xy(p1), xy(p2), xy(q1), xy(q2)));
    }
    return true;
}

bool intersectLineRect(Vec3Inf* nearPoint, Vec3Inf* farPoint, const Vec3Inf& p, float a,
                       const Vec3Inf& rectCentre, float w, float h, float rectAngle)
{
    float dx = 1000.0f * std::cos(a);
    float dy = 1000.0f * std::sin(a);
    Vec3Inf start{p.x - dx, p.y - dy, 0.0f};
    Vec3Inf end{p.x + dx, p.y + dy, 0.0f};
    Vec2Inf corners[4];
    rectCorners(rectCentre, w, h, rectAngle, corners);
    Vec3Inf found[2];
    int count = 0;
    for (int i = 0; i < 4 && count < 2; ++i) {
        if (intersectSegments(&found[count], start, end, xyz(corners[i]),
                              xyz(corners[(i + 1) & 3]))) {
            ++count;
        }
    }
    if (count == 0) {
        return false;
    }
    if (count == 1) {
        *nearPoint = found[0];
        *farPoint = found[0];
        return true;
    }
    bool swap = vec2DistSq(xy(found[1]), xy(start)) < vec2DistSq(xy(found[0]), xy(start));
    *nearPoint = found[swap ? 1 : 0];
    *farPoint = found[swap ? 0 : 1];
    return true;
}

bool intersectRayCircle(float* entry, float* exit, const Vec3Inf& origin, const Vec3Inf& centre,
                        float angle, float radius)
{
    Vec2Inf local = toLocal(centre, origin, angle);
    float u = local.x;
    float v = local.y;
    if (std::fabs(v) > radius || u < -radius || (u < 0.0f && u * u + v * v > radius * radius)) {
        *entry = 0.0f;
        *exit = 0.0f;
        return false;
    }
    float half = radius * std::sqrt(1.0f - sq(v / radius));
    *entry = u - half;
    *exit = u + half;
    return true;
}

float nearestPointOnSegment(const Vec3Inf& centre, float len, float angle, const Vec3Inf& q,
                            Vec3Inf* out)
{
    Vec2Inf local = toLocal(q, centre, angle);
    float u = local.x;
    float v = local.y;
    float half = len / 2.0f;
    float clamped = u;
    if (u > half) {
        clamped = half;
    } else if (u < -half) {
        clamped = -half;
    }
    out->x = centre.x + clamped * std::cos(angle);
    out->y = centre.y + clamped * std::sin(angle);
    out->z = centre.z;
    return std::sqrt(v * v + sq(clamped - u));
}
