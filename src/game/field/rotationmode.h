// The rotation mode a sprite script sets in its user byte (1..5): how a game
// object's sprite turns to the object's direction of travel.
#pragma once

#include "core/sprite/sprtinf.h"
#include "core/vecmath.h"

#include <cmath>

// Turns the sprite to direction `a` by its rotation mode and returns the z
// rotation written: 1 a; 2 a, mirrored (x scale negated) with a + pi while
// heading left, so that it is never upside down; 3 a + pi; 4 a + pi/2;
// 5 a - pi/2. Other modes leave the sprite as it is and return its rotation.
inline float applyRotationMode(SprtInf* s, float a)
{
    float r;
    switch (s->userByte) {
    case 1:
        r = a;
        break;
    case 2: {
        const bool ahead = a >= -kHalfPi && a <= kHalfPi;
        r = normalizeAngle(ahead ? a : a + kPi);
        s->scale.x = ahead ? std::fabs(s->scale.x) : -std::fabs(s->scale.x);
        s->scaleChanged = 1;
        break;
    }
    case 3:
        r = normalizeAngle(a + kPi);
        break;
    case 4:
        r = normalizeAngle(a + kHalfPi);
        break;
    case 5:
        r = normalizeAngle(a - kHalfPi);
        break;
    default:
        return s->rotation.z;
    }
    s->rotation.z = r;
    s->rotationChanged = 1;
    return r;
}
