// Brenzo: a long bar that rises from the player and turns as the bomb, a
// flat bar across the player that leans with its step as the aura, flights
// that land near the rival's side edges in turn, and a skill of blasts on a
// growing ring where it began.
#pragma once

#include "game/chara/chara_shapes.h"

class BombBrenzoInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kBarScript = 9;       // x and y scale: the bar's width
    static constexpr int kFollowerScript = 13; // follows the player
    static constexpr float kTurnPerFrame = 0.08726647f;

    InterpInf<float> sizeInterp{};
    float size = 0.0f; // the bar is 4 x size long and size wide
};

// The bar across the player; shared with Quillet: the rectangle test.
class AuraBrenzoInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 8;

    InterpInf<float> sizeInterp{};
    float size = 0.0f;
    float tilt = 0.0f;
};

// The bar test of the auras of Brenzo and Quillet: 4 size long along the
// angle and size wide, around `at`.
int barTouchesRect(const Vec3Inf& at, float angle, float size, const Vec3Inf* centre,
                   float rectAngle, float length, float width);

class EXBrenzoInf : public chara::ShapeControllerInf {
public:
    int launchSkill() override;
    // Its flights are Halvik's, shown by the rival's script 16.
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kRingScript = 12; // scaled to the skill radius
    static constexpr int kSecondScript = 13;
    static constexpr int kSkillFrames = 100;
    static const chara::FlightLook kFlightLook;

    SprtID skillSprite;
    SprtID skillSprite2;
    InterpInf<float> skillRadius{};
};

BombBaseInf* makeBombBrenzo(int side);
AuraInf* makeAuraBrenzo(int side);
ExtraAttackCharaBaseInf* makeExtraAttackBrenzo(int side);
