// Quillet: three circles in a triangle that rise slowly as the bomb, three
// circles above the player that lean with its step as the aura, flights of
// three kinds landing at the rival's edges or top, and a skill that turns
// into a bomb piece with a small burst at the player.
#pragma once

#include "game/chara/chara_shapes.h"

class BombQuilletInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    // All four sprites get interrupt 1; the third and fourth end by their
    // scripts.
    void finish() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kCircleScript = 11;
    static constexpr int kFollowerScript = 14;
    static constexpr Vec3Inf kOffsets[3] = {{0, -96, 0}, {-64, -64, 0}, {64, -64, 0}};

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
    SprtID third;
    SprtID fourth;
    Vec3Inf centres[3] = {};
};

class AuraQuilletInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override;
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 10;
    static constexpr Vec3Inf kOffsets[3] = {{0, -96, 0}, {64, -64, 0}, {-64, -64, 0}};

    InterpInf<float> sizeInterp{};
    float size = 0.0f;
    float tilt = 0.0f;
    SprtID more[2];
    Vec3Inf centres[3] = {};
};

class EXQuilletInf : public chara::ShapeControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static constexpr int kBurstScript = 9;
    static constexpr float kBurstRadius = 40.0f;
    static const chara::ShapeFlightKind kFlightKind;

    SprtID skillSprite;
};

BombBaseInf* makeBombQuillet(int side);
AuraInf* makeAuraQuillet(int side);
ExtraAttackCharaBaseInf* makeExtraAttackQuillet(int side);
