#pragma once
// Interpolators: a start and an end value, a frame timer, a duration and a
// mode; one step per frame produces the current value. Most modes shape the
// progress with the shared easing curves; mode 7 adds a velocity each frame,
// mode 17 accelerates and mode 8 follows a cubic Hermite curve.
//
// Value types: float, Vec2Inf, int, Color3Inf and Vec3Inf. An angle
// interpolator is a float one stepped with interpStepAngle, which keeps every
// sum in [-pi, pi] so it turns the short way round.

#include "core/timer.h"
#include "core/vecmath.h"

// Interpolator modes: the easing curves of easeCurve and the three modes that
// step differently (velocity, Hermite, acceleration). Any other number eases
// linearly.
enum InterpMode : int {
    kEaseLinear = 0,
    kEaseIn2 = 1, // x^2
    kEaseIn3 = 2,
    kEaseIn4 = 3,
    kEaseOut2 = 4, // 1 - (1 - x)^2
    kEaseOut3 = 5,
    kEaseOut4 = 6,
    kInterpVelocity = 7, // end is the velocity per frame
    kInterpHermite = 8,
    kEaseInOut2 = 9, // ease in to the middle, then out
    kEaseInOut3 = 10,
    kEaseInOut4 = 11,
    kEaseOutIn2 = 12, // ease out to the middle, then in
    kEaseOutIn3 = 13,
    kEaseOutIn4 = 14,
    kEaseHoldStart = 15, // stays at the start until the end
    kEaseJumpToEnd = 16,
    kInterpAccelerate = 17, // end is the acceleration
    kEaseSineOut = 18,
    kEaseSineIn = 19,
    kEaseSineOutIn = 20,
    kEaseSineInOut = 21,
    // Dipping below the start before rising to the end, deeper each step.
    kEaseBackIn1 = 22,
    kEaseBackIn2 = 23,
    kEaseBackIn3 = 24,
    kEaseBackIn4 = 25,
    kEaseBackIn5 = 26,
    // Overshooting the end before settling, further each step.
    kEaseOvershoot1 = 27,
    kEaseOvershoot2 = 28,
    kEaseOvershoot3 = 29,
    kEaseOvershoot4 = 30,
    kEaseOvershoot5 = 31,
};

template <typename T> struct InterpInf {
    T start;        // in modes 7 and 17 the running value
    T end;          // mode 7: velocity per frame; mode 17: acceleration
    T startTangent; // mode 8
    T endTangent;   // mode 8; mode 17: the running velocity
    T currentValue; // the last value produced
    TimerInf timer;
    int duration; // frames; 0 finished (hold), negative endless
    int mode;

    // Every field 0.
    void clear() { *this = InterpInf{}; }
};
static_assert(sizeof(InterpInf<float>) == 48);
static_assert(sizeof(InterpInf<Vec3Inf>) == 88);

// Progress for frame t of d frames; 1.0 when d is 0.
float easeCurve(int mode, float t, float d);

template <typename T> void interpStartAny(InterpInf<T>& it, int duration, int mode, T start, T end)
{
    it.duration = duration;
    it.mode = mode;
    it.start = start;
    it.end = end;
    it.currentValue = start;
    timerSet(it.timer, 0);
}

inline void interpStart(InterpInf<float>& it, int duration, int mode, float start, float end)
{
    interpStartAny(it, duration, mode, start, end);
}
inline void interpStartVec2(InterpInf<Vec2Inf>& it, int duration, int mode, Vec2Inf start,
                            Vec2Inf end)
{
    interpStartAny(it, duration, mode, start, end);
}
inline void interpStartVec3(InterpInf<Vec3Inf>& it, int duration, int mode, Vec3Inf start,
                            Vec3Inf end)
{
    interpStartAny(it, duration, mode, start, end);
}
inline void interpStartColor(InterpInf<Color3Inf>& it, int duration, int mode, Color3Inf start,
                             Color3Inf end)
{
    interpStartAny(it, duration, mode, start, end);
}
inline void interpStartInt(InterpInf<int>& it, int duration, int mode, int start, int end)
{
    interpStartAny(it, duration, mode, start, end);
}
inline void interpStartHermiteVec3(InterpInf<Vec3Inf>& it, int duration, Vec3Inf start, Vec3Inf end,
                                   Vec3Inf startTangent, Vec3Inf endTangent)
{
    interpStartAny(it, duration, kInterpHermite, start, end);
    it.startTangent = startTangent;
    it.endTangent = endTangent;
}

template <typename T> void interpSetStart(InterpInf<T>& it, T v)
{
    it.start = v;
}
template <typename T> void interpSetEnd(InterpInf<T>& it, T v)
{
    it.end = v;
}
template <typename T> void interpSetStartTangent(InterpInf<T>& it, T v)
{
    it.startTangent = v;
}
template <typename T> void interpSetEndTangent(InterpInf<T>& it, T v)
{
    it.endTangent = v;
}
template <typename T> void interpSetMode(InterpInf<T>& it, int mode)
{
    it.mode = mode;
}
template <typename T> void interpSetDuration(InterpInf<T>& it, int duration)
{
    it.duration = duration;
}
template <typename T> void interpRestart(InterpInf<T>& it)
{
    timerSet(it.timer, 0);
}
template <typename T> void interpStop(InterpInf<T>& it)
{
    it.duration = 0;
}

// One frame; returns the value.
float interpStep(InterpInf<float>& it);
Vec2Inf interpStep(InterpInf<Vec2Inf>& it);
Vec3Inf interpStep(InterpInf<Vec3Inf>& it);
int interpStep(InterpInf<int>& it);
Color3Inf interpStep(InterpInf<Color3Inf>& it);
float interpStepAngle(InterpInf<float>& it);
