/*
 * Moves a value from its start towards its end one step per call, along an easing curve, a Hermite
 * spline or a running sum. The interpStep overloads share one template, which first lets finished
 * advance the timer, then computes the new value by mode and stores it in currentValue.
 * interpStepAngle follows the same path with angle arithmetic. All progress lives in the
 * interpolator itself, and the two running modes even rewrite its start, so a second call in one
 * frame moves the value twice. easeCurve keeps no state and can be used alone.
 */
#include "core/interp.h"

#include <cmath>

namespace {

// The curves that dip below 0 (22 to 26) or rise above 1 (27 to 31) before
// settling: (x - c)^2 k - m and 1 - ((c' - x)^2 k - m), with k = 1 / (1 - 2c)
// and m = c^2 k so that they pass through 0 at x = 0 and 1 at x = 1.
struct OvershootCurve {
    float c, cMirror, k, m;
};
// Rows are in mode order, because easeCurve indexes them by the distance from the first mode of
// each family. In the first row c = 0.25 gives k = 1 / 0.5 = 2 and m = 0.0625 * 2 = 0.125, so the
// curve dips to -0.125 at x = 0.25, or peaks at 1.125 at x = 0.75 when mirrored.
constexpr OvershootCurve kOvershoot[5] = {
    {0.25f, 0.75f, 2.0f, 0.125f},
    {0.300000012f, 0.699999988f, 2.5f, 0.225000024f},
    {0.349999994f, 0.649999976f, 3.33333302f, 0.408333302f},
    {0.379999995f, 0.620000005f, 4.16666603f, 0.601666629f},
    {0.400000006f, 0.600000024f, 5.00000048f, 0.800000072f},
};

float pow2(float x)
{
    return x * x;
}
float pow3(float x)
{
    return x * x * x;
}
float pow4(float x)
{
    return x * x * x * x;
}

// Modes 9 to 14 and 20, 21: an ease-in half and an ease-out half around y = 1.
float easeHalves(int mode, float y)
{
    // The caller passes y = 2x, so y runs from 0 to 2 and the halves meet at a result of 0.5. For
    // kEaseInOut2, x = 0.25 gives 0.5^2 / 2 = 0.125 and x = 0.75 gives (2 - 0.25) / 2 = 0.875.
    bool first = y < 1.0f;
    switch (mode) {
    case kEaseInOut2:
        return first ? pow2(y) / 2.0f : (2.0f - pow2(2.0f - y)) / 2.0f;
    case kEaseInOut3:
        return first ? pow3(y) / 2.0f : (2.0f - pow3(2.0f - y)) / 2.0f;
    case kEaseInOut4:
        return first ? pow4(y) / 2.0f : (2.0f - pow4(2.0f - y)) / 2.0f;
    case kEaseOutIn2:
        return first ? (1.0f - pow2(1.0f - y)) / 2.0f : (pow2(y - 1.0f) + 1.0f) / 2.0f;
    case kEaseOutIn3:
        return first ? 0.5f - pow3(1.0f - y) / 2.0f : pow3(y - 1.0f) / 2.0f + 0.5f;
    case kEaseOutIn4:
        return first ? 0.5f - pow4(1.0f - y) / 2.0f : pow4(y - 1.0f) / 2.0f + 0.5f;
    // The sine climbs to 1 at y = 1 and falls back to 0 at y = 2, so the second half is turned
    // over to keep rising from 0.5 to 1.
    case kEaseSineOutIn: {
        float s = std::sin(y * kHalfPi);
        return first ? s / 2.0f : (2.0f - s) / 2.0f;
    }
    default: // kEaseSineInOut
        return first ? (1.0f - std::sin((1.0f + y) * kHalfPi)) / 2.0f
                     : (1.0f + std::sin((y - 1.0f) * kHalfPi)) / 2.0f;
    }
}

} // namespace

// Returns the share of the way from start to end, normally 0 at t = 0 and 1 at t = d. The ratio is
// not clamped, so a t beyond d runs on past the end of the curve.
float easeCurve(int mode, float t, float d)
{
    // Avoids dividing by zero; a run of no length counts as already at its end.
    if (d == 0.0f) {
        return 1.0f;
    }
    float x = t / d;
    switch (mode) {
    case kEaseIn2:
        return pow2(x);
    case kEaseIn3:
        return pow3(x);
    case kEaseIn4:
        return pow4(x);
    case kEaseOut2:
        return 1.0f - pow2(1.0f - x);
    case kEaseOut3:
        return 1.0f - pow3(1.0f - x);
    case kEaseOut4:
        return 1.0f - pow4(1.0f - x);
    case kEaseInOut2:
    case kEaseInOut3:
    case kEaseInOut4:
    case kEaseOutIn2:
    case kEaseOutIn3:
    case kEaseOutIn4:
    case kEaseSineOutIn:
    case kEaseSineInOut:
        return easeHalves(mode, 2.0f * x);
    case kEaseHoldStart:
        return 0.0f;
    case kEaseJumpToEnd:
        return 1.0f;
    case kEaseSineOut:
        return std::sin(x * kHalfPi);
    case kEaseSineIn:
        // Uses the falling quarter of the sine, from 1 at x = 0 to 0 at x = 1, so the result
        // starts slowly and rises to 1.
        return 1.0f - std::sin((x + 1.0f) * kHalfPi);
    case kEaseBackIn1:
    case kEaseBackIn2:
    case kEaseBackIn3:
    case kEaseBackIn4:
    case kEaseBackIn5: {
        // Needs the five mode numbers to be consecutive, as does the overshoot family below; a gap
        // would index the wrong row or leave the table.
        const OvershootCurve& o = kOvershoot[mode - kEaseBackIn1];
        return pow2(x - o.c) * o.k - o.m;
    }
    case kEaseOvershoot1:
    case kEaseOvershoot2:
    case kEaseOvershoot3:
    case kEaseOvershoot4:
    case kEaseOvershoot5: {
        const OvershootCurve& o = kOvershoot[mode - kEaseOvershoot1];
        return 1.0f - (pow2(o.cMirror - x) * o.k - o.m);
    }
    default: // linear, the stepping modes and unknown numbers
        return x;
    }
}

namespace {

// Component access: every value type is stepped as a few floats; integer
// components are truncated toward zero when stored.
template <typename T> struct Comps;
template <> struct Comps<float> {
    static constexpr int n = 1;
    static float get(const float& v, int) { return v; }
    static void set(float& v, int, float x) { v = x; }
};
// Integers pass through float on every step, which holds whole numbers exactly only up to
// 16777216.
template <> struct Comps<int> {
    static constexpr int n = 1;
    static float get(const int& v, int) { return static_cast<float>(v); }
    static void set(int& v, int, float x) { v = static_cast<int>(x); }
};
template <> struct Comps<Vec2Inf> {
    static constexpr int n = 2;
    static float get(const Vec2Inf& v, int i) { return i == 0 ? v.x : v.y; }
    static void set(Vec2Inf& v, int i, float x) { (i == 0 ? v.x : v.y) = x; }
};
template <> struct Comps<Vec3Inf> {
    static constexpr int n = 3;
    static float get(const Vec3Inf& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
    static void set(Vec3Inf& v, int i, float x) { (i == 0 ? v.x : i == 1 ? v.y : v.z) = x; }
};
template <> struct Comps<Color3Inf> {
    static constexpr int n = 3;
    static float get(const Color3Inf& v, int i)
    {
        return static_cast<float>(i == 0 ? v.r : i == 1 ? v.g : v.b);
    }
    static void set(Color3Inf& v, int i, float x)
    {
        (i == 0 ? v.r : i == 1 ? v.g : v.b) = static_cast<int>(x);
    }
};

// In these two modes end is an amount added per step, not a destination, so start holds the
// position reached and is what remains when the run is over.
bool keepsRunningValue(int mode)
{
    return mode == kInterpVelocity || mode == kInterpAccelerate;
}

// The timer and the end of the run. True with the held value in out when the
// interpolator has finished (on this step or before).
template <typename T> bool finished(InterpInf<T>& it, T& out)
{
    // The sign of duration is the state: positive is a timed run, zero is finished, and negative
    // runs without end and without ticking the timer. The tick comes before the test, so with
    // whole ticks from 0 a duration of 3 gives two curve steps and the held value on the third
    // call.
    if (it.duration > 0) {
        timerTick(it.timer);
        if (it.timer.current < it.duration) {
            return false;
        }
        // The timer is pinned to the duration before that is cleared, as the next line destroys
        // the number. The zero then makes later calls skip the timer and return the held value.
        timerSet(it.timer, it.duration);
        it.duration = 0;
    } else if (it.duration < 0) {
        return false;
    }
    out = keepsRunningValue(it.mode) ? it.start : it.end;
    return true;
}

// Weights for the start value, the end value, the start tangent and the end tangent, in that
// order.
struct Hermite {
    float h00, h01, h10, h11;
};

Hermite hermite(const TimerInf& timer, int duration)
{
    // A duration of zero never gets here, since finished has already returned true for it.
    // Halfway, at s = 0.5, the weights are 0.5, 0.5, 0.125 and -0.125.
    float s = timer.currentF / static_cast<float>(duration);
    return {pow2(s - 1.0f) * (2.0f * s + 1.0f), pow2(s) * (3.0f - 2.0f * s), pow2(1.0f - s) * s,
            (s - 1.0f) * pow2(s)};
}

template <typename T> T step(InterpInf<T>& it)
{
    using C = Comps<T>;
    T out{};
    if (finished(it, out)) {
        return out;
    }
    T v = it.currentValue;
    switch (it.mode) {
    // Start moves along by end on each step: from 10 with an end of 2 the results are 12, 14, 16.
    case kInterpVelocity:
        for (int i = 0; i < C::n; ++i) {
            C::set(it.start, i, C::get(it.start, i) + C::get(it.end, i));
        }
        v = it.start;
        break;
    // Here endTangent is the speed and end the change of speed. The value moves by the old speed
    // before that is raised, so start 0, speed 3 and change 1 give 3, 7, 12; swapping the loops
    // would give 4, 9, 15.
    case kInterpAccelerate:
        for (int i = 0; i < C::n; ++i) {
            C::set(v, i, C::get(it.start, i) + C::get(it.endTangent, i));
        }
        it.start = v;
        for (int i = 0; i < C::n; ++i) {
            C::set(it.endTangent, i, C::get(it.endTangent, i) + C::get(it.end, i));
        }
        break;
    case kInterpHermite: {
        Hermite h = hermite(it.timer, it.duration);
        for (int i = 0; i < C::n; ++i) {
            C::set(v, i,
                   h.h00 * C::get(it.start, i) + h.h01 * C::get(it.end, i) +
                       h.h10 * C::get(it.startTangent, i) + h.h11 * C::get(it.endTangent, i));
        }
        break;
    }
    default: {
        float e = easeCurve(it.mode, it.timer.currentF, static_cast<float>(it.duration));
        for (int i = 0; i < C::n; ++i) {
            float a = C::get(it.start, i);
            // The weight may leave the range 0 to 1 in the dipping and overshooting modes. From
            // 100 to 200 a weight of -0.125 gives 87.5, which an integer component stores as 87.
            C::set(v, i, a + e * (C::get(it.end, i) - a));
        }
        break;
    }
    }
    it.currentValue = v;
    return v;
}

} // namespace

// The template is local to this file, so a further value type needs both its own Comps
// specialization and an overload here.
float interpStep(InterpInf<float>& it)
{
    return step(it);
}

Vec2Inf interpStep(InterpInf<Vec2Inf>& it)
{
    return step(it);
}

Vec3Inf interpStep(InterpInf<Vec3Inf>& it)
{
    return step(it);
}

int interpStep(InterpInf<int>& it)
{
    return step(it);
}

Color3Inf interpStep(InterpInf<Color3Inf>& it)
{
    return step(it);
}

float interpStepAngle(InterpInf<float>& it)
{
    float out = 0.0f;
    // The held value is returned just as stored, without passing through the angle helpers.
    if (finished(it, out)) {
        return out;
    }
    float v;
    switch (it.mode) {
    case kInterpVelocity:
        it.start = angleSum(it.start, it.end);
        v = it.start;
        break;
    case kInterpAccelerate:
        v = angleSum(it.start, it.endTangent);
        it.start = v;
        it.endTangent = angleSum(it.endTangent, it.end);
        break;
    case kInterpHermite: {
        Hermite h = hermite(it.timer, it.duration);
        // The four weighted terms are added one at a time through angleSum, in place of the single
        // plain sum used for other values.
        v = angleScaled(it.start, h.h00);
        v = angleSum(v, angleScaled(it.end, h.h01));
        v = angleSum(v, angleScaled(it.startTangent, h.h10));
        v = angleSum(v, angleScaled(it.endTangent, h.h11));
        break;
    }
    default: {
        float e = easeCurve(it.mode, it.timer.currentF, static_cast<float>(it.duration));
        // The difference has to be normalised before it is scaled: half of a difference that is
        // one full turn too large would be off by half a turn, which no later normalising could
        // remove.
        v = angleSum(it.start, angleScaled(normalizeAngle(it.end - it.start), e));
        break;
    }
    }
    it.currentValue = v;
    return v;
}
