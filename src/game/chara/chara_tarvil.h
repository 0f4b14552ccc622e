// Tarvil: a three-headed figure of circles, one ahead of her and two at her
// sides, turned with her step, as the bomb and, smaller, as the aura;
// flights to points beside the rival player; shot patterns for the release
// and the skill.
#pragma once

#include "game/chara/chara_late.h"

// The figure's three centres around p turned by tilt: ahead, right, left.
void tarvilFigure(const Vec3Inf& p, float tilt, Vec3Inf (&out)[3]);

class BombTarvilInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void finish() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kStartScript = 15;
    static constexpr int kCircleScript = 12; // x scale: the radius

    InterpInf<float> radiusInterp{};
    float tilt = 0.0f;
    float radius = 0.0f;
    SprtID headSprites[2];
    Vec3Inf headPos[2] = {};
};

class AuraTarvilInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override;
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 11;
    static constexpr float kLean = 0.34906587f; // 20 degrees

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
    float tilt = 0.0f;
    SprtID headSprites[2];
    Vec3Inf headPos[2] = {};
};

class EXTarvilInf : public chara::LateControllerInf {
public:
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static const chara::ShapeFlightKind kFlightKind;
};

BombBaseInf* makeBombTarvil(int side);
AuraInf* makeAuraTarvil(int side);
ExtraAttackCharaBaseInf* makeExtraAttackTarvil(int side);
