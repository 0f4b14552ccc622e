// Stand-in for the bomb task until it exists: whether a bomb runs, for how
// long, and the running bomb's notification from the hit areas (recorded).
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

class BombBaseInf {
public:
    virtual ~BombBaseInf() = default;
    // Told the target of every hit test while the bomb runs.
    virtual int onHitArea(const Vec3Inf* point, const Vec3Inf* size);

    int32_t notified = 0;
    Vec3Inf lastPoint{};
};

class BombInf : public TaskInf {
public:
    BombBaseInf* bomb = nullptr; // the running bomb, or null
    int32_t busy = 0;            // 1 while a bomb runs
    TimerInf bombTimer{};        // frames since the bomb started
};
