#pragma once
// Small value helpers for everything that moves: float vectors, angles kept in
// [-pi, pi] and rotations. Angles follow the screen: x right, y down, 0 along
// +x and growing toward +y. All single precision unless a helper says
// otherwise, so that play gives the same bits in every build.

#include <cmath>
#include <cstdint>

struct Vec2Inf {
    float x, y;
};
static_assert(sizeof(Vec2Inf) == 8);

struct Vec3Inf {
    float x, y, z;
};
static_assert(sizeof(Vec3Inf) == 12);

struct Color3Inf {
    int r, g, b;
};
static_assert(sizeof(Color3Inf) == 12);

// Single-precision pi and 2 pi.
inline constexpr float kPi = 3.14159274f;
inline constexpr float kTwoPi = 6.28318548f;
inline constexpr float kHalfPi = 1.57079637f;

inline void vec3Set(Vec3Inf& v, float x, float y, float z)
{
    v.x = x;
    v.y = y;
    v.z = z;
}

inline void vec3Zero(Vec3Inf& v)
{
    vec3Set(v, 0.0f, 0.0f, 0.0f);
}

inline void vec3Copy(Vec3Inf& v, const Vec3Inf& other)
{
    v = other;
}

inline Vec3Inf vec3Assign(Vec3Inf& v, const Vec3Inf& other)
{
    v = other;
    return v;
}

inline Vec3Inf vec3Add(const Vec3Inf& a, const Vec3Inf& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vec3Inf vec3Sub(const Vec3Inf& a, const Vec3Inf& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3Inf vec3AddAssign(Vec3Inf& v, const Vec3Inf& b)
{
    v = vec3Add(v, b);
    return v;
}

inline Vec3Inf vec3Scale(const Vec3Inf& v, float s)
{
    return {s * v.x, s * v.y, s * v.z};
}

// One reciprocal, then three products.
inline Vec3Inf vec3Div(const Vec3Inf& v, float s)
{
    float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r};
}

inline void vec2Zero(Vec2Inf& v)
{
    v.x = 0.0f;
    v.y = 0.0f;
}

// Clears four words: the first two corners of a quad.
inline void zeroQuad(Vec2Inf* quad)
{
    vec2Zero(quad[0]);
    vec2Zero(quad[1]);
}

inline float vec2LengthSq(const Vec2Inf& v)
{
    return v.x * v.x + v.y * v.y;
}

inline float vec2DistSq(const Vec2Inf& a, const Vec2Inf& b)
{
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

inline float vec2Dist(const Vec2Inf& a, const Vec2Inf& b)
{
    return std::sqrt(vec2DistSq(a, b));
}

// The helpers with sines and arc tangents stay out of line: inlined, a constant
// angle would be folded with the compiler's own exact value, which can differ
// in the last bit from the library's.

// atan2 in extended precision, rounded to float.
float atan2Float(float y, float x);
float vec2Angle(const Vec2Inf& v);
// (cos a, sin a) * length with the sine and cosine in extended precision.
Vec2Inf vec2FromPolar(float angle, float length);
// (cos a, sin a) in single precision: a turn that rotateByTurn applies. A
// caller that turns many points by one angle works it out once.
Vec2Inf turnOf(float angle);
// Sine and cosine in single precision.
Vec2Inf rotateVec2(const Vec2Inf& v, float angle);
void rotateQuad(Vec2Inf* quad, float angle);

// v turned by the turn t (cos, sin): the same products as rotateVec2.
inline Vec2Inf rotateByTurn(const Vec2Inf& v, const Vec2Inf& t)
{
    return {v.x * t.x - v.y * t.y, v.x * t.y + v.y * t.x};
}

// Brings an angle into [-pi, pi] by steps of 2 pi, at most maxSteps of them,
// so a value far out of range comes back out of range instead of taking long.
inline float wrapAngle(float a, int maxSteps)
{
    if (a > kPi) {
        for (int i = 0; i < maxSteps && a > kPi; ++i) {
            a -= kTwoPi;
        }
    } else {
        for (int i = 0; i < maxSteps && a < -kPi; ++i) {
            a += kTwoPi;
        }
    }
    return a;
}

// wrapAngle with at most 34 steps.
inline float normalizeAngle(float a)
{
    return wrapAngle(a, 34);
}

inline float angleSum(float a, float b)
{
    return normalizeAngle(a + b);
}

inline float angleAdd(float a, float b)
{
    return normalizeAngle(a + b);
}

// Normalised a - b, stored back into a.
inline float normalizeAngleDiff(float& a, float b)
{
    a = normalizeAngle(a - b);
    return a;
}

inline float angleScaled(float a, float s)
{
    return normalizeAngle(s * a);
}

// a - b moved by one turn when it leaves [-pi, pi].
inline float angleDelta(float a, float b)
{
    if (a - b > kPi) {
        return a - (b + kTwoPi);
    }
    if (b - a > kPi) {
        return a - (b - kTwoPi);
    }
    return a - b;
}

// a - b the short way round.
inline float angleSub(float a, float b)
{
    if (a - b > kPi) {
        b += kTwoPi;
    } else if (b - a > kPi) {
        b -= kTwoPi;
    }
    return normalizeAngle(a - b);
}

inline float angleSubHalfPi(float a)
{
    constexpr float kFiveHalfPi = 7.85398163f;
    constexpr float kThreeHalfPi = 4.71238898f;
    float v = a - kHalfPi;
    if (v > kPi) {
        v = a - kFiveHalfPi;
    } else if (a < -kHalfPi) {
        v = a + kThreeHalfPi;
    }
    return normalizeAngle(v);
}

inline float angleCopy(float a)
{
    return a;
}

Color3Inf color3FromBytes(const uint8_t* bytes);
