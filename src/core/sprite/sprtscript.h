// The sprite script machine's public helpers. The tick itself is
// SprtInf::update; the instruction set is in sprtops.cpp.
#pragma once

#include "core/random.h"
#include "core/vecmath.h"

// The most segments a ring, arc or 3D band render type may ask room for.
constexpr int kSprtMaxRingSegments = 4096;

// A random angle in [-pi, pi].
float randAngle(RandInf& gen);
// A screen point as a texture coordinate over the 640x480 picture; negative
// results become 0.
Vec2Inf screenToTexCoord(const Vec2Inf& p);
