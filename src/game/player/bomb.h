// Bombs: the side's bomb task decides whether a bomb may start, starts the
// character's bomb (made by the bomb factory) and runs and draws it. A
// running bomb drains the side's gauge capacity to 0 over its duration.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct StateHash;

// The base of every character's bomb.
class BombBaseInf {
public:
    BombBaseInf() = default;
    BombBaseInf(const BombBaseInf&) = delete;
    BombBaseInf& operator=(const BombBaseInf&) = delete;
    // Lets go of the side's bomb task (releaseBombHolder).
    virtual ~BombBaseInf();
    // Side and row, the card bookkeeping, the side's bomb count, the place.
    virtual int start(int side);
    // Non-zero once the bomb has ended.
    virtual int update() { return 0; }
    virtual void draw() {}
    // Called once update reported the end.
    virtual void finish() {}
    // Deletes both sprites and the bomb.
    virtual void abort();
    // Told of every hit test of the side's areas while the bomb runs.
    virtual int onHitArea(const Vec3Inf*, const Vec3Inf*) { return 0; }
    // What a character's bomb adds to the play-state digest.
    virtual void hashExtra(StateHash&) const {}

    // duration from the gauge capacity and the side's duration percent.
    void computeDuration(int base, int minimum);
    // Both sprites deleted; the bomb task idle; the bomb icons refreshed.
    void releaseBombHolder();
    // The shared finish: interrupt 1 to both sprites, then delete the bomb.
    void finishWithInterrupt();
    // One step of the capacity drain into the side's gauge capacity.
    void drainCapacity();

    int32_t duration = 0;
    TimerInf timer{};
    int32_t work[5] = {};
    MotionInf motion{}; // the player's place at the start
    SprtID sprites[2];
    int32_t work2[2] = {};
    InterpInf<int> capacityDrain{};
    int32_t work3[2] = {};
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// The factory of each character's bomb, by character 0..18: allocates,
// constructs and starts it.
using BombFactory = BombBaseInf* (*)(int side);
extern const BombFactory g_bombFactories[19];

class BombInf : public TaskInf {
public:
    // The side's bomb task in slot 7, both nodes enabled at once.
    static BombInf* create(int side);
    BombInf() = default;
    ~BombInf() override;

    static int update(void* self);
    static int draw(void* self);

    // Bombs left, no bomb busy, no dialogue and an enemy on the field.
    bool canBomb();
    // Starts the side's character bomb and takes a bomb from the stock.
    void startBomb();
    // The task and the running bomb (the determinism tests' digest).
    void hashState(StateHash& h) const;

    BombBaseInf* bomb = nullptr; // the running bomb, or null
    int32_t busy = 0;            // 1 from a start until the bomb is gone
    TimerInf bombTimer{};        // frames since the last start
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};
