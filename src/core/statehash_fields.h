#pragma once
// The engine's small records added to a play-state digest field by field, so
// that every task kind's hashState can add its vectors, timers, motions and
// interpolators the same way.

#include "core/interp.h"
#include "core/motion.h"
#include "core/random.h"
#include "core/statehash.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstring>
#include <type_traits>

template <typename T>
requires std::is_arithmetic_v<T>
inline void hashState(StateHash& h, T v)
{
    h.add(v);
}
inline void hashState(StateHash& h, const Vec2Inf& v)
{
    h.add(v.x);
    h.add(v.y);
}
inline void hashState(StateHash& h, const Vec3Inf& v)
{
    h.add(v.x);
    h.add(v.y);
    h.add(v.z);
}
inline void hashState(StateHash& h, const Color3Inf& c)
{
    h.add(c.r);
    h.add(c.g);
    h.add(c.b);
}
inline void hashState(StateHash& h, const RandInf& r)
{
    h.add(r.state);
    h.add(r.calls);
}
inline void hashState(StateHash& h, const TimerInf& t)
{
    h.add(t.previous);
    h.add(t.current);
    h.add(t.currentF);
    h.add(t.speedIndex);
    h.add(t.flags);
}
inline void hashState(StateHash& h, const MotionInf& m)
{
    hashState(h, m.pos);
    hashState(h, m.origin);
    h.add(m.speed);
    h.add(m.angle);
    h.add(m.radius);
    h.add(m.angularSpeed);
    h.add(m.axisAngle);
    h.add(m.ellipseRatio);
    h.add(m.phase);
    h.add(m.damping);
    hashState(h, m.velocity);
    h.add(m.flags);
}
template <typename T> void hashState(StateHash& h, const InterpInf<T>& it)
{
    hashState(h, it.start);
    hashState(h, it.end);
    hashState(h, it.startTangent);
    hashState(h, it.endTangent);
    hashState(h, it.currentValue);
    hashState(h, it.timer);
    h.add(it.duration);
    h.add(it.mode);
}
// Every element of an array of records.
template <typename T, std::size_t N> void hashState(StateHash& h, const T (&a)[N])
{
    for (const T& x : a)
        hashState(h, x);
}
// A text up to its end (what follows the terminator was never part of it).
inline void hashText(StateHash& h, const char* s, std::size_t cap)
{
    const std::size_t n = s ? strnlen(s, cap) : 0;
    h.add(static_cast<uint32_t>(n));
    h.bytes(s, n);
}
