/*
 * Moves a point by one of several modes. updateVelocity turns speed, angle and damping into a
 * velocity or advances an orbit, and applyVelocity then works out the position from the result;
 * step only applies what is already there. Game speed is scaled in by updateVelocity alone, so a
 * velocity it sets is a distance per frame.
 */
#include "core/motion.h"

#include "core/timer.h"

#include <cmath>

namespace {

// Down to the 0.01 grid, in float exactly like this: a value such as 0.53
// settles on 0.52, and every build must agree on that.
float snap(float v)
{
    return std::floor(v * 100.0f) * 0.01f;
}

} // namespace

void MotionInf::updateVelocity()
{
    if (flags & kMotionFrozen) {
        return;
    }
    float g = g_gameSpeed;
    float k = 1.0f - damping;
    switch (mode()) {
    case kMotionLinear:
        velocity.x = std::cos(angle) * speed * g;
        velocity.y = std::sin(angle) * speed * g;
        // x and y are rebuilt from speed each frame, so damping does not build up: speed 2 at
        // angle 0 with damping 0.25 gives 1.5 every frame at game speed 1. z is not rebuilt and
        // shrinks further each time.
        if (damping > 0.0f) {
            velocity.x -= velocity.x * damping;
            velocity.y -= velocity.y * damping;
            velocity.z -= velocity.z * damping;
        }
        if (flags & kMotionTurning) {
            angle = normalizeAngle(angle + angularSpeed * g * k);
        }
        break;
    case kMotionCircle:
    case kMotionEllipse:
        radius += angularSpeed * g * k;
        angle = normalizeAngle(angle + speed * g * k);
        break;
    case kMotionDirected:
        phase = normalizeAngle(phase + angularSpeed * g * k);
        velocity.x = std::cos(axisAngle) * speed * g;
        velocity.y = std::sin(axisAngle) * speed * g;
        velocity.z = 0.0f;
        break;
    default:
        break;
    }
}

void MotionInf::applyVelocity()
{
    if (flags & kMotionFrozen) {
        return;
    }
    switch (mode()) {
    case kMotionLinear:
        pos = vec3Add(pos, velocity);
        break;
    case kMotionCircle:
        // In the orbit modes velocity holds the centre, not a movement.
        pos.x = velocity.x + radius * std::cos(angle);
        pos.y = velocity.y + radius * std::sin(angle);
        pos.z = velocity.z;
        break;
    case kMotionEllipse: {
        // The ellipse is worked out along its own axis, then turned by axisAngle.
        float t = normalizeAngle(angle - axisAngle);
        Vec2Inf offset{radius * std::cos(t) * ellipseRatio, radius * std::sin(t)};
        offset = rotateVec2(offset, axisAngle);
        pos.x = velocity.x + offset.x;
        pos.y = velocity.y + offset.y;
        pos.z = velocity.z;
        break;
    }
    case kMotionDirected: {
        Vec3Inf old = pos;
        // origin sums the path unsnapped, so the rounding of pos does not add up unless step
        // reseeds it.
        origin = vec3Add(origin, velocity);
        pos = origin;
        angle = atan2Float(pos.y - old.y, pos.x - old.x);
        break;
    }
    default:
        break;
    }
    pos.x = snap(pos.x);
    pos.y = snap(pos.y);
}

void MotionInf::step()
{
    if (flags & kMotionFrozen) {
        return;
    }
    if (mode() == kMotionDirected) {
        origin = pos;
    }
    applyVelocity();
}

void MotionInf::setAngle(float a)
{
    angle = normalizeAngle(a);
}

void MotionInf::clear()
{
    *this = MotionInf{};
}

void MotionInf::copyFrom(const MotionInf& other)
{
    *this = other;
}
