#pragma once
// Shape tests for bullets, lasers, hit areas and cancel areas: pure float
// computations with no state. The ellipse tests are sampled approximations;
// their sample counts decide what counts as a hit.
//
// Shapes: a rectangle is its centre, full width w, full height h and angle,
// with local corners (-w/2, -h/2), (-w/2, h/2), (w/2, h/2), (w/2, -h/2) and
// edges 0-1, 1-2, 2-3, 3-0. A star has 2n vertices at angles a + k pi / n,
// radius r1 for even k and r2 for odd k; a regular polygon n vertices at
// a + k 2 pi / n and radius r. An ellipse has semi-axes rx and ry along its own
// x and y axes. Only x and y of the points are used.

#include "core/vecmath.h"

// The turn that brings points into the frame of a shape turned by angle. The
// "Turned" tests take it in place of the angle, so a caller testing many
// points against one shape works out its sine and cosine once; they give the
// same results as the tests that take the angle.
Vec2Inf localTurn(float angle);

bool isPointInRect(const Vec3Inf& centre, float w, float h, float angle, const Vec3Inf& p);
bool isPointInTurnedRect(const Vec3Inf& centre, float w, float h, const Vec2Inf& back,
                         const Vec3Inf& p);
bool isQuadCornerInRect(const Vec2Inf* quad, const Vec3Inf& centre, float w, float h, float angle);
bool hitCircleRect(const Vec3Inf& rectCentre, float w, float h, float angle,
                   const Vec3Inf& circleCentre, float radius);
bool hitCircleTurnedRect(const Vec3Inf& rectCentre, float w, float h, const Vec2Inf& back,
                         const Vec3Inf& circleCentre, float radius);
bool hitRectRect(const Vec3Inf& centreA, float wA, float hA, float angleA, const Vec3Inf& centreB,
                 float wB, float hB, float angleB);

bool isPointInEllipse(const Vec3Inf& p, const Vec3Inf& centre, float rx, float ry, float angle);
bool isPointInTurnedEllipse(const Vec3Inf& p, const Vec3Inf& centre, float rx, float ry,
                            const Vec2Inf& back);
bool hitCircleEllipse(const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre, float rx,
                      float ry, float angle);
bool hitRectEllipse(const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                    const Vec3Inf& centre, float rx, float ry, float angle);

// Inside when the segment to the centre crosses no edge, so a point on an
// edge is outside; true for n <= 0.
bool isPointInStar(int n, const Vec3Inf& p, const Vec3Inf& centre, float r1, float r2, float angle);
bool isPointInPolygon(int n, const Vec3Inf& p, const Vec3Inf& centre, float r, float angle);
// The segment touches an edge; false for n <= 0.
bool hitSegmentStar(int n, const Vec3Inf& a, const Vec3Inf& b, const Vec3Inf& centre, float r1,
                    float r2, float angle);
bool hitSegmentPolygon(int n, const Vec3Inf& a, const Vec3Inf& b, const Vec3Inf& centre, float r,
                       float angle);
bool hitCircleStar(int n, const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre,
                   float r1, float r2, float angle);
bool hitCirclePolygon(int n, const Vec3Inf& circleCentre, float radius, const Vec3Inf& centre,
                      float r, float angle);
bool hitRectStar(int n, const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                 const Vec3Inf& centre, float r1, float r2, float angle);
bool hitRectPolygon(int n, const Vec3Inf& rectCentre, float w, float h, float rectAngle,
                    const Vec3Inf& centre, float r, float angle);

// Segments P1P2 and Q1Q2 meet; touching counts.
bool hitSegmentSegment(const Vec3Inf& p1, const Vec3Inf& p2, const Vec3Inf& q1, const Vec3Inf& q2);
// True for a vertical line (|dx| < 0.01: slope 0, intercept p1.x).
bool lineFromPoints(const Vec3Inf& p1, const Vec3Inf& p2, float* slope, float* intercept);
// The meeting point of two segments (z 0); false when they miss.
bool intersectSegments(Vec3Inf* out, const Vec3Inf& p1, const Vec3Inf& p2, const Vec3Inf& q1,
                       const Vec3Inf& q2);
// Where the line through p at angle a (1000 each way) crosses the rectangle,
// the point nearer the line's start first.
bool intersectLineRect(Vec3Inf* nearPoint, Vec3Inf* farPoint, const Vec3Inf& p, float a,
                       const Vec3Inf& rectCentre, float w, float h, float rectAngle);
// Entry and exit distances along the ray; both 0 when it misses.
bool intersectRayCircle(float* entry, float* exit, const Vec3Inf& origin, const Vec3Inf& centre,
                        float angle, float radius);
// The distance from q to the segment of length len through centre at angle
// a; the nearest point (with the centre's z) in out.
float nearestPointOnSegment(const Vec3Inf& centre, float len, float angle, const Vec3Inf& q,
                            Vec3Inf* out);
