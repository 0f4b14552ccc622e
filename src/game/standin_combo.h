// Stand-in for the player's combo counter until it exists: hits counted while
// a window of frames lasts, as the enemy damage step feeds it.
#pragma once

#include <cstdint>

struct ComboCounterInf {
    int32_t count = 0;
    int32_t window = 0; // frames left
    // Extends the window by `frames` (to at most 60) and counts one hit.
    void addHit(int frames) { window = window + frames < 60 ? window + frames : 60, ++count; }
};
