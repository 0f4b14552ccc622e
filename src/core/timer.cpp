#include "core/timer.h"

float g_gameSpeed = 1.0f;

namespace {

constexpr int kTimerInitialised = 1;

// One entry: timers could once follow other speed factors.
float* const g_speedTable[] = {&g_gameSpeed};

// The speed an advancing timer uses; an unknown index falls back to the game
// speed for good.
float timerSpeed(TimerInf& timer)
{
    if (timer.speedIndex != 0) {
        timer.speedIndex = 0;
    }
    return *g_speedTable[timer.speedIndex];
}

// Compared in single precision, both bounds excluded.
bool isNormalSpeed(float speed)
{
    return speed > 0.99f && speed < 1.01f;
}

void addScaled(TimerInf& timer, float amount)
{
    float speed = timerSpeed(timer);
    timer.previous = timer.current;
    timer.currentF += isNormalSpeed(speed) ? amount : amount * speed;
    timer.current = static_cast<int>(timer.currentF);
}

} // namespace

float getGameSpeed()
{
    return g_gameSpeed;
}

void setGameSpeed(float speed)
{
    g_gameSpeed = speed;
}

void timerSet(TimerInf& timer, int n)
{
    if (!(timer.flags & kTimerInitialised)) {
        timer.current = 0;
        timer.currentF = 0.0f;
        timer.speedIndex = 0;
        timer.flags |= kTimerInitialised;
    }
    timer.current = n;
    timer.previous = n - 1;
    timer.currentF = static_cast<float>(n);
}

void timerAssign(TimerInf& timer, const TimerInf& other)
{
    timerSet(timer, other.current);
}

void timerAddScaled(TimerInf& timer, int n)
{
    addScaled(timer, static_cast<float>(n));
}

void timerAddScaledF(TimerInf& timer, float x)
{
    addScaled(timer, x);
}

void timerAddRaw(TimerInf& timer, float x)
{
    timer.previous = timer.current;
    timer.currentF += x;
    timer.current = static_cast<int>(timer.currentF);
}
