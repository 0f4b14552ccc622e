#pragma once
// Frame timers. Every per-object time in the game is counted by one of these,
// advancing by the global game-speed factor so that scripts can slow the whole
// game down. Within (0.99, 1.01) a tick is exactly one frame, so the integer
// count stays whole even when the fraction carries a remainder from an earlier
// slow phase.

#include <cstddef>
#include <cstdint>

struct TimerInf {
    int previous;   // the frame count before the last change
    int current;    // the frame count
    float currentF; // the exact (fractional) frame count
    int speedIndex; // which speed factor to use; only 0 exists
    int flags;      // bit 0: initialised
};
static_assert(sizeof(TimerInf) == 20);
static_assert(offsetof(TimerInf, currentF) == 8);
static_assert(offsetof(TimerInf, flags) == 16);

extern float g_gameSpeed;

float getGameSpeed();
void setGameSpeed(float speed);

void timerSet(TimerInf& timer, int n);
void timerAssign(TimerInf& timer, const TimerInf& other);
void timerTick(TimerInf& timer);
void timerTickDown(TimerInf& timer);
void timerAddScaled(TimerInf& timer, int n);
void timerAddScaledF(TimerInf& timer, float x);
void timerAddRaw(TimerInf& timer, float x);

inline bool timerAtLeast(const TimerInf& timer, int n)
{
    return timer.current >= n;
}
inline bool timerAtMost(const TimerInf& timer, int n)
{
    return timer.current <= n;
}
inline bool timerEquals(const TimerInf& timer, int n)
{
    return timer.current == n;
}
inline float timerGetFloat(const TimerInf& timer)
{
    return timer.currentF;
}
