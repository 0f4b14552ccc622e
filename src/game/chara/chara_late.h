// What Lintra and the characters after her share: the start of their bombs
// (the start sprite, the shape sprite, sound 49, the duration), a lean with
// a goal angle of the character's own, the flight that Lintra, Ostrel and
// Kavrel send, and a controller whose skill and release fire the shot
// pattern of the running state for as long as each lasts.
#pragma once

#include "game/chara/chara_shapes.h"

namespace chara {

// The goal of a lean of `angle` radians by the player's sideways step, and
// one frame of easing a tenth of the way to it, brought into [-pi, pi].
float leanTarget(int side, float angle);
float leanStep(float tilt, int side, float angle);

// The bomb start: the base's start, sound 49, the start sprite on the bomb
// and the shape sprite (placed every frame), the duration. Returns the
// side's gauge capacity (0..2500) that scales the bomb's size.
float startLateBomb(BombBaseInf& bomb, int side, int startScript, int shapeScript, int base,
                    int minimum);
// A shape radius from 24 over the bomb's duration, easing out.
void startBombRadius(InterpInf<float>& interp, int duration, float to);

// The place of an option record of the side's player (0 when there is none).
Vec3Inf optionPos(int side, int option);
// The player's place (0 when there is none).
Vec3Inf playerPos(int side);

// Lintra's flight: to the rival's field, an "ExAttack" of life 4000 there.
// Ostrel and Kavrel send it too.
extern const ShapeFlightKind kLintraFlight;

// A point `behind` units behind p along the lean.
Vec3Inf behindOf(const Vec3Inf& p, float behind, float tilt);

// A circle bomb that leans with the player's step: Wendra's round the player,
// Ostrel's behind it. Each frame it grows, cancels what it covers and
// strikes with the shape's damage.
struct LeaningCircleShape {
    int startScript, circleScript; // the start sprite; the circle (x scale: the radius)
    int durationBase, durationMinimum;
    float radiusBase, radiusPerGauge; // the last radius by the gauge's capacity
    float behind;                     // units behind the player along the lean
    int damage;
};

class LeaningCircleBombInf : public ShapeBombInf {
public:
    explicit LeaningCircleBombInf(const LeaningCircleShape& s) : shape(s) {}
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    const LeaningCircleShape& shape;
    InterpInf<float> radiusInterp{};
    float tilt = 0.0f;
    float radius = 0.0f;

private:
    Vec3Inf centre() const;
};

// The controllers of 13 to 18: a busy skill and the release's shot tail,
// each firing (t, t, state) on its frames.
class LateControllerInf : public BusyShapeControllerInf {
public:
    // One frame of the skill timer: while busy fire below skillBelow and
    // stop once past skillStop; after a release the same with its own two.
    void runSkill(int skillBelow, int skillStop, int releaseBelow = 50, int releaseStop = 60);
    // The landing words 3 and 4 on the rival's top band.
    static void topBand(EnemyParamInf& block);
};

} // namespace chara
