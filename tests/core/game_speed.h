#pragma once
// The game speed set for the life of a test's scope, the old one put back.

#include "core/timer.h"

struct GameSpeed {
    explicit GameSpeed(float s) : saved(g_gameSpeed) { setGameSpeed(s); }
    ~GameSpeed() { g_gameSpeed = saved; }
    float saved;
};
