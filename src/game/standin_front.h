// Stand-in for the head-up display until it exists: whether a dialogue runs
// and may be released, the per-side boss timer, the script word and the life
// bars' markers that the enemy scripts write.
#pragma once

#include <cstdint>

// One side's block of the display: the boss timer's two numbers.
struct HudSideInf {
    int32_t bossSeconds = 0;
    int32_t bossHundredths = 0;
};

// A mark on the life bar of a linked enemy: where (a fraction of its maximum
// life) and of what kind.
struct LifeMarkerInf {
    float position = 0.0f;
    int32_t kind = 0;
};

class FrontInf {
public:
    static constexpr int kLifeBars = 16; // one per linked slot
    static constexpr int kLifeMarkers = 8;

    void* msgPlayer = nullptr; // the dialogue player while one runs
    int32_t msgRelease = 0;    // the running dialogue's release word
    int32_t scriptWord = 0;
    HudSideInf hud[2];
    LifeMarkerInf lifeMarkers[kLifeBars][kLifeMarkers];

    bool hasMsg() const { return msgPlayer != nullptr; }
};

extern FrontInf* g_frontInf;
