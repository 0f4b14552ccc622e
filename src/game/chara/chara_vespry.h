// Vespry: a long ellipse ahead of the player that leans with its step as
// the bomb and, smaller, as the aura; flights that land on the rival's top
// band as strong enemies; a release and a skill that fire shot patterns.
#pragma once

#include "game/chara/chara_shapes.h"

class BombVespryInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kEllipseScript = 15; // first scale x: length, second: across
    static constexpr int kFollowerScript = 18;
    static constexpr float kAhead = 64.0f;

    InterpInf<float> lengthInterp{};
    InterpInf<float> acrossInterp{};
    float tilt = 0.0f;
    float length = 0.0f;
    float across = 0.0f;
};

class AuraVespryInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 14;
    static constexpr float kAhead = 32.0f;

    InterpInf<float> lengthInterp{};
    InterpInf<float> acrossInterp{};
    float length = 0.0f;
    float across = 0.0f;
    float tilt = 0.0f;
};

class EXVespryInf : public chara::BusyShapeControllerInf {
public:
    int init(int side) override;
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static constexpr int kLimits[4] = {12, 15, 17, 20};
    static const chara::ShapeFlightKind kFlightKind;
};

BombBaseInf* makeBombVespry(int side);
AuraInf* makeAuraVespry(int side);
ExtraAttackCharaBaseInf* makeExtraAttackVespry(int side);
