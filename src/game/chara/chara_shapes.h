// What the shaped characters share (Brenzo and the characters after him):
// a bomb frame that keeps the player safe to the very end, the lean of
// their auras and shapes with the player's sideways step, the flights of
// Quillet and those after him, drawn by a pooled sprite of the rival's enemy
// file, that leave an enemy of their kind behind, and the controllers' skill
// bookkeeping.
#pragma once

#include "game/chara/chara_family.h"

namespace chara {

constexpr float kLeanAngle = 0.12217305f; // 7 degrees
constexpr float kLeanRate = 0.1f;

// The lean goal of a side's shapes: -7 degrees while the player steps left,
// 7 while it steps right, else 0.
float leanTarget(int side);
// One frame of easing towards the goal, brought into [-pi, pi].
float leanStep(float tilt, int side);
// A leaning aura's start once its sprites and growths are set: at the
// player, standing still, leaning towards the goal of the moment.
void startLean(AuraInf& aura, float& tilt);
// A leaning aura's frame before its own: the lean eases, the aura stands at
// the player and points along the lean.
void stepLean(AuraInf& aura, float& tilt);

// The bomb frame: the player stays invincible on every frame, the motion
// record moves, then the standard frame (timer, drain, shape, ending).
class ShapeBombInf : public CharaBombInf {
public:
    int update() override;
    void abort() override { finish(); }
};

// The flights: from the own field to a landing point of the rival's field
// over 70..129 frames, drawn by a pooled sprite of the rival's enemy file 3,
// then an enemy of the kind's sub there. The pooled sprite goes with the
// flight whichever way it ends.
struct ShapeFlightKind {
    int script;              // of the rival's enemy sprite file 3
    bool keepsSubIndex;      // word 18 is kept as the sub index
    const char* const* subs; // one sub, or the table the index picks from
    int subCount;
    int life;
};

class ShapeFlightInf : public ExtraAttackBaseInf {
public:
    explicit ShapeFlightInf(const ShapeFlightKind& kind) : kind(&kind) {}
    ~ShapeFlightInf() override;
    int init(const EnemyParamInf* block) override;
    int update() override;
    void hashExtra(StateHash& h) const override;

    // The sub this flight leaves, or null when its index names none.
    const char* landingSub() const;
    Vec3Inf endPoint() const;

    const ShapeFlightKind* kind;
    int32_t spare = 0;
    int32_t subIndex = 0;
};

// Every flight end with an index outside its table is logged once.
extern bool g_shapeFlightBadIndexLogged;

// The controllers: the point bank with a launch count, and the skill
// countdown whose running makes anyObjectActive true.
class ShapeControllerInf : public FlightControllerInf {
public:
    // A release always (re)starts pattern 10.
    int setTarget(const Vec3Inf* pos) override;
    bool anyObjectActive() override { return skillCountdown.current > 0; }
    void launched() override { ++launchCount; }
    void hashExtra(StateHash& h) const override;
    // The launch of every shaped controller: one flight of the kind, linked
    // first, unless the round is over.
    int launchFlight(const ShapeFlightKind& kind, const EnemyParamInf* block);

    static constexpr int kThresholds[4] = {100, 90, 90, 80};

    int32_t skillState = 10;
    int32_t launchCount = 0;
    TimerInf skillCountdown{};
};

// The controllers whose skill holds a busy word: a release starts pattern
// 10 only when nothing runs, the skill pattern 11 unless it runs already.
class BusyShapeControllerInf : public FlightControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    bool anyObjectActive() override { return skillBusy > 0; }
    void launched() override { ++launchCount; }
    void hashExtra(StateHash& h) const override;
    int launchFlight(const ShapeFlightKind& kind, const EnemyParamInf* block);

    static constexpr int kThresholds[4] = {100, 90, 90, 80};

    int32_t skillState = 10;
    int32_t skillBusy = 0;
    int32_t launchCount = 0;
};

// The sides' shapes against the side's bullets, lasers and enemies: cancel
// and a one-frame area that reports hits.
void cancelPolygon(int side, const Vec3Inf& centre, float r, float angle, int corners);
void addPolygonArea(int side, const Vec3Inf& centre, float r, float angle, int corners, int power);

} // namespace chara
