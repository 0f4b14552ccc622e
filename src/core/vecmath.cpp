/*
 * Angle and vector helpers in radians. Polar conversion and arctangent compute in long double and
 * round to float at the end, while turnOf works in single precision.
 */
#include "core/vecmath.h"

#include <cmath>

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

Vec2Inf turnOf(float angle)
{
    return {std::cos(angle), std::sin(angle)};
}

Vec2Inf rotateVec2(const Vec2Inf& v, float angle)
{
    return rotateByTurn(v, turnOf(angle));
}

void rotateQuad(Vec2Inf* quad, float angle)
{
    for (int i = 0; i < 4; ++i) {
        quad[i] = rotateVec2(quad[i], angle);
    }
}

Color3Inf color3FromBytes(const uint8_t* bytes)
{
    // The bytes are taken unscaled, so 255 stays 255 and does not become 1.
    return {bytes[0], bytes[1], bytes[2]};
}
