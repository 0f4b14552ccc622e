// The charge gauge of a side and its character's aura. Holding the charge
// button fills the gauge; letting go fires the highest level reached (the
// skill, an extra attack or a level attack) and uses up part of the gauge's
// capacity. While charging, the character's aura runs and answers the
// contact tests of bullets and lasers.
#pragma once

#include "core/funcchain.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

struct SideTaskRow;
struct StateHash;
struct SprtGroupInf;

// The base of every character's aura.
class AuraInf {
public:
    AuraInf() = default;
    AuraInf(const AuraInf&) = delete;
    AuraInf& operator=(const AuraInf&) = delete;
    virtual ~AuraInf() = default;
    // Timer 0, no sprite, side and row.
    virtual int init(int side);
    // The first frame of a charge.
    virtual int start() { return 0; }
    // Every charging frame, after the gauge step.
    virtual int update() { return 0; }
    // Every frame, at the end of the gauge's frame.
    virtual int updateExtra() { return 0; }
    virtual int draw() { return 0; }
    // The end of a charge: a release, a cancel or the end of the cooldown.
    virtual int releaseExtra() { return 0; }
    // Contact answers: 0 none, 1 contact, -1 a contact that destroys
    // bullets, -2 a purifying contact (spirit enemies).
    virtual int hitTestPoint(const Vec3Inf*, float) { return 0; }
    // A rectangle (length along angle, width across) against the aura.
    virtual int hitTestRect(const Vec3Inf*, float, float, float) { return 0; }
    // The aura stays up after its charge.
    virtual bool isActive() { return false; }
    virtual int releaseSprite();
    // What a character's aura adds to the play-state digest.
    virtual void hashExtra(StateHash&) const {}

    TimerInf timer{};
    MotionInf motion{}; // the aura's centre is motion.pos
    SprtID sprite;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// The factory of each character's aura, by character 0..18.
using AuraFactory = AuraInf* (*)(int side);
extern const AuraFactory g_auraFactories[19];

// Marker display states.
enum : int32_t {
    kMarkerNone = 0,
    kMarkerBeyondCapacity = 1,
    kMarkerAhead = 2,
    kMarkerReached = 3,
};

class AuraCtrlInf : public TaskInf {
public:
    static constexpr int kFileSlot = 62;

    // The side's gauge task in slot 6 with "aura.anm" loaded, its nodes
    // registered disabled; null when the file cannot be loaded.
    static AuraCtrlInf* create(int side);
    AuraCtrlInf() = default;
    ~AuraCtrlInf() override;
    // Makes the character's aura and the gauge.
    void enable() override;

    static int update(void* self);
    static int draw(void* self);

    // While charging or while the aura stays up: the aura's answer; else 0.
    int hitTestPoint(const Vec3Inf* pos, float radius);
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width);

    // The bars, markers and labels of the gauge.
    void refreshGauge();
    // The charge, the gauge and the aura object (the determinism tests'
    // digest).
    void hashState(StateHash& h) const;

    SprtGroupInf* auraFile = nullptr;
    TimerInf chargeTimer{}; // > 0 charging; -10..-1 cooling down
    TimerInf holdTimer{};   // frames the button was held while charging was allowed
    SprtID chargeSprite;
    Vec3Inf chargeOrigin{}; // where the charge began: a laser's point of contact
    int32_t chargeOriginWord = 0;
    AuraInf* aura = nullptr;
    TimerInf gauge{}; // the charge: frame count and exact value
    int32_t shownCapacity = 0;
    int32_t markerState[4] = {};
    SprtID gaugeSprite;
    SprtID chargeTip;
    SprtID bombMark;
    int32_t barrierShown = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

private:
    void step();
    bool chargingAllowed();
    void charge();
    void fire();
    void cancelCharge();
    void placeMarker(int script, int value, int32_t& state);
    void printLabels();
    void makeBreakEnemy(const char* name);
};
