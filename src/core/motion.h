#pragma once
// The small movement record that enemies, shots, hit records and character
// objects embed. Its owner calls updateVelocity to turn speed and angle into
// this frame's step, then step (or applyVelocity) to move. Every rate is per
// frame and scaled by the game speed. Positions are snapped down to the 0.01
// grid after every move, in float, so that both machines of an online match
// keep the same bits.

#include "core/vecmath.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kMotionLinear = 0,
    kMotionStill = 1,
    kMotionCircle = 2,
    kMotionEllipse = 3,
    kMotionDirected = 4,
    kMotionModeMask = 0xF,
    kMotionTurning = 0x10, // linear mode: the angle turns by angularSpeed
    kMotionFrozen = 0x20,  // neither update nor move does anything
};

struct MotionInf {
    Vec3Inf pos;
    Vec3Inf origin;     // directed mode: the base point
    float speed;        // linear and directed: speed; circle and ellipse: orbit speed
    float angle;        // kept in [-pi, pi]
    float radius;       // circle and ellipse: orbit radius
    float angularSpeed; // turn, radius growth or phase advance per frame
    float axisAngle;    // ellipse axis; directed: travel direction
    float ellipseRatio; // ellipse: scale of the x extent along the axis
    float phase;        // directed: wave phase
    float damping;      // 0 none; rates are scaled by 1 - damping
    Vec3Inf velocity;   // this frame's step, or the orbit centre
    uint32_t flags;

    void updateVelocity();
    void applyVelocity();
    void step();
    void setAngle(float a);
    void clear();
    void copyFrom(const MotionInf& other);

    uint32_t mode() const { return flags & kMotionModeMask; }
};
static_assert(sizeof(MotionInf) == 72);
static_assert(offsetof(MotionInf, speed) == 24);
static_assert(offsetof(MotionInf, damping) == 52);
static_assert(offsetof(MotionInf, velocity) == 56);
static_assert(offsetof(MotionInf, flags) == 68);
