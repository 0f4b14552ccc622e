// Ezmor: a turning octagon on the player as the bomb, a thin octagonal ring
// a little ahead of her that leans with her step as the aura, flights to
// points above the rival player, and shot patterns for the release and
// the skill.
#pragma once

#include "game/chara/chara_late.h"

class BombEzmorInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kStartScript = 14;
    static constexpr int kOctagonScript = 11; // x scale: the circumradius
    static constexpr int kCorners = 8;

    InterpInf<float> lengthInterp{};
    float angle = 0.0f;
    float length = 0.0f;
};

class AuraEzmorInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    // The ring's turn: an edge, not a corner, ahead.
    float rotation() const;

    static constexpr int kScript = 10; // x scale 1: radius 128; y scale: the band's width
    static constexpr float kRingRadius = 128.0f;
    static constexpr float kAhead = 32.0f;

    InterpInf<float> sizeInterp{};
    float size = 0.0f;
    float tilt = 0.0f;
};

class EXEzmorInf : public chara::LateControllerInf {
public:
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void launched() override;

    static const chara::ShapeFlightKind kFlightKind;
};

BombBaseInf* makeBombEzmor(int side);
AuraInf* makeAuraEzmor(int side);
ExtraAttackCharaBaseInf* makeExtraAttackEzmor(int side);
