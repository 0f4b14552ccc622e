// Stand-in for the bomb task until it exists: whether a bomb runs, for how
// long, and the running bomb's notification from the hit areas (recorded).
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;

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
    // The side's bomb task in slot 7, both nodes enabled at once.
    static BombInf* create(int side);
    BombInf() = default;
    ~BombInf() override;

    // Ends the running bomb at once (counted).
    void finish();
    int32_t finishes = 0;
    // A bomb can start when none runs.
    bool canBomb() const { return busy == 0; }
    // Counts the request only: no bomb runs yet, so nothing may read the
    // side as bombing.
    void startBomb() { ++starts; }

    BombBaseInf* bomb = nullptr; // the running bomb, or null
    int32_t busy = 0;            // 1 while a bomb runs
    TimerInf bombTimer{};        // frames since the bomb started
    int32_t starts = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};
