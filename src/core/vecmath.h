#pragma once
// Small value helpers for everything that moves: float vectors, angles kept in
// [-pi, pi] and rotations. Angles follow the screen: x right, y down, 0 along
// +x and growing toward +y. All single precision unless a helper says
// otherwise, so that play gives the same bits in every build.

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

void vec3Set(Vec3Inf& v, float x, float y, float z);
void vec3Zero(Vec3Inf& v);
void vec3Copy(Vec3Inf& v, const Vec3Inf& other);
Vec3Inf vec3Assign(Vec3Inf& v, const Vec3Inf& other);
Vec3Inf vec3Add(const Vec3Inf& a, const Vec3Inf& b);
Vec3Inf vec3Sub(const Vec3Inf& a, const Vec3Inf& b);
Vec3Inf vec3AddAssign(Vec3Inf& v, const Vec3Inf& b);
Vec3Inf vec3Scale(const Vec3Inf& v, float s);
// One reciprocal, then three products.
Vec3Inf vec3Div(const Vec3Inf& v, float s);

void vec2Zero(Vec2Inf& v);
// Clears four words: the first two corners of a quad.
void zeroQuad(Vec2Inf* quad);
float vec2LengthSq(const Vec2Inf& v);
float vec2DistSq(const Vec2Inf& a, const Vec2Inf& b);
float vec2Dist(const Vec2Inf& a, const Vec2Inf& b);

// atan2 in extended precision, rounded to float.
float atan2Float(float y, float x);
float vec2Angle(const Vec2Inf& v);
// (cos a, sin a) * length with the sine and cosine in extended precision.
Vec2Inf vec2FromPolar(float angle, float length);
// Sine and cosine in single precision.
Vec2Inf rotateVec2(const Vec2Inf& v, float angle);
void rotateQuad(Vec2Inf* quad, float angle);

// Brings an angle into [-pi, pi] by steps of 2 pi, at most maxSteps of them,
// so a value far out of range comes back out of range instead of taking long.
float wrapAngle(float a, int maxSteps);
// wrapAngle with at most 34 steps.
float normalizeAngle(float a);
float angleSum(float a, float b);
float angleAdd(float a, float b);
// Normalised a - b, stored back into a.
float normalizeAngleDiff(float& a, float b);
float angleScaled(float a, float s);
// a - b moved by one turn when it leaves [-pi, pi].
float angleDelta(float a, float b);
// a - b the short way round.
float angleSub(float a, float b);
float angleSubHalfPi(float a);
inline float angleCopy(float a)
{
    return a;
}

Color3Inf color3FromBytes(const uint8_t* bytes);
