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

// The two steps every object takes each frame, inline: they run for every
// sprite, bullet and enemy. Only speed factor 0 exists; a timer naming
// another is set back to it for good.
inline void timerTick(TimerInf& timer)
{
    if (timer.speedIndex != 0)
        timer.speedIndex = 0;
    const float speed = g_gameSpeed;
    timer.previous = timer.current;
    if (speed > 0.99f && speed < 1.01f) {
        timer.currentF += 1.0f;
        timer.current += 1;
    } else {
        timer.currentF += speed;
        timer.current = static_cast<int>(timer.currentF);
    }
}

inline void timerTickDown(TimerInf& timer)
{
    if (timer.speedIndex != 0)
        timer.speedIndex = 0;
    const float speed = g_gameSpeed;
    timer.previous = timer.current;
    timer.currentF -= (speed > 0.99f && speed < 1.01f) ? 1.0f : speed;
    timer.current = static_cast<int>(timer.currentF);
}
