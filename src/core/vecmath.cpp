#include "core/vecmath.h"

#include <cmath>

void vec3Set(Vec3Inf& v, float x, float y, float z)
{
    v.x = x;
    v.y = y;
    v.z = z;
}

void vec3Zero(Vec3Inf& v)
{
    vec3Set(v, 0.0f, 0.0f, 0.0f);
}

void vec3Copy(Vec3Inf& v, const Vec3Inf& other)
{
    v = other;
}

Vec3Inf vec3Assign(Vec3Inf& v, const Vec3Inf& other)
{
    v = other;
    return v;
}

Vec3Inf vec3Add(const Vec3Inf& a, const Vec3Inf& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3Inf vec3Sub(const Vec3Inf& a, const Vec3Inf& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3Inf vec3AddAssign(Vec3Inf& v, const Vec3Inf& b)
{
    v = vec3Add(v, b);
    return v;
}

Vec3Inf vec3Scale(const Vec3Inf& v, float s)
{
    return {s * v.x, s * v.y, s * v.z};
}

Vec3Inf vec3Div(const Vec3Inf& v, float s)
{
    float r = 1.0f / s;
    return {v.x * r, v.y * r, v.z * r};
}

void vec2Zero(Vec2Inf& v)
{
    v.x = 0.0f;
    v.y = 0.0f;
}

void zeroQuad(Vec2Inf* quad)
{
    vec2Zero(quad[0]);
    vec2Zero(quad[1]);
}

float vec2LengthSq(const Vec2Inf& v)
{
    return v.x * v.x + v.y * v.y;
}

float vec2DistSq(const Vec2Inf& a, const Vec2Inf& b)
{
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float vec2Dist(const Vec2Inf& a, const Vec2Inf& b)
{
    return std::sqrt(vec2DistSq(a, b));
}

float atan2Float(float y, float x)
{
    return static_cast<float>(atan2l(y, x));
}

float vec2Angle(const Vec2Inf& v)
{
    return atan2Float(v.y, v.x);
}

Vec2Inf vec2FromPolar(float angle, float length)
{
    long double a = angle;
    long double c = cosl(a);
    long double s = sinl(a);
    return {static_cast<float>(c * length), static_cast<float>(s * length)};
}

Vec2Inf rotateVec2(const Vec2Inf& v, float angle)
{
    float c = std::cos(angle);
    float s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

void rotateQuad(Vec2Inf* quad, float angle)
{
    for (int i = 0; i < 4; ++i) {
        quad[i] = rotateVec2(quad[i], angle);
    }
}

float wrapAngle(float a, int maxSteps)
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

float normalizeAngle(float a)
{
    return wrapAngle(a, 34);
}

float angleSum(float a, float b)
{
    return normalizeAngle(a + b);
}

float angleAdd(float a, float b)
{
    return normalizeAngle(a + b);
}

float normalizeAngleDiff(float& a, float b)
{
    a = normalizeAngle(a - b);
    return a;
}

float angleScaled(float a, float s)
{
    return normalizeAngle(s * a);
}

float angleDelta(float a, float b)
{
    if (a - b > kPi) {
        return a - (b + kTwoPi);
    }
    if (b - a > kPi) {
        return a - (b - kTwoPi);
    }
    return a - b;
}

float angleSub(float a, float b)
{
    if (a - b > kPi) {
        b += kTwoPi;
    } else if (b - a > kPi) {
        b -= kTwoPi;
    }
    return normalizeAngle(a - b);
}

float angleSubHalfPi(float a)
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

Color3Inf color3FromBytes(const uint8_t* bytes)
{
    return {bytes[0], bytes[1], bytes[2]};
}
