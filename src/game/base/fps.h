// The frame-rate meter: measures the rate of rendered frames once a second
// and keeps the slowdown statistic of the current game.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

class FPSInf : public TaskInf {
public:
    FPSInf();
    ~FPSInf() override;

    // Once per rendered frame (the frames skipped for drawing are counted in).
    void measure();
    // Clears the slowdown statistic (game build-up).
    void resetGameTotals();
    // Restarts the two tick stamps (end of loading, game build-up).
    void resetClock();
    static int draw(void* owner);

    int32_t reserved = 0;
    double lastTime = 0;
    int32_t fastSeconds = 0;
    uint32_t frames = 0;
    double effectiveFrames = 0;
    double expectedFrames = 0;
    float fps = 0;
    int64_t ticks[2] = {0, 0};
};

extern FPSInf* g_fpsInf;

void createFPSInf();
void deleteFPSInf();
// The colour the rate is shown in.
uint32_t fpsTextColor(float fps);
