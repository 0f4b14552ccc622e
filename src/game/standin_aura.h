// Stand-in for the charge aura until it exists: the side's aura task with its
// charge level, active frames and current aura object (made by the player's
// create function), and an aura object that answers contact tests by
// distance as a round aura does.
#pragma once

#include "core/funcchain.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;

class AuraInf {
public:
    virtual ~AuraInf() = default;
    // A circle of `radius` around `pos` against the aura: 0 no contact, 1
    // contact, -2 the purifying contact that turns spirit enemies, -1 a
    // contact that destroys bullets.
    virtual int hitTestPoint(const Vec3Inf* pos, float radius);
    // The aura stays up after its charge.
    virtual bool isActive() { return active; }
    // A rectangle (length along `angle`, width across) against the round
    // aura: non-zero on contact.
    virtual int hitTestRect(const Vec3Inf* centre, float angle, float length, float width);

    TimerInf timer{};
    MotionInf motion{}; // the aura's centre is motion.pos
    SprtID sprite;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    float radius = 0.0f;     // round auras: the reach around the centre
    bool purifying = false;  // contacts purify
    bool destroying = false; // contacts destroy bullets
    bool active = false;
};

class AuraCtrlInf : public TaskInf {
public:
    // The side's aura task in slot 6, its nodes registered disabled.
    static AuraCtrlInf* create(int side);
    AuraCtrlInf() = default;
    ~AuraCtrlInf() override;

    int32_t chargeLevel = 0;  // above 0 while a charge runs
    int32_t activeFrames = 0; // the aura counts as active while positive
    AuraInf* aura = nullptr;  // the current aura object, or null
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    // While the aura is active, the aura object's answer; otherwise 0.
    int hitTestPoint(const Vec3Inf* pos, float radius);
    // The same for a rectangle (lasers).
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width);
};
