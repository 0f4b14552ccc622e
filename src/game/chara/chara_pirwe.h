// Pirwe: an upright ellipse that follows the player and widens, an ellipse
// aura that changes shape in three phases, flights that land at random near
// the top of the rival's field with a sound, and a skill of 90 frames of
// invincibility.
#pragma once

#include "game/chara/chara_family.h"

class BombPirweInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kEllipseScript = 12; // x scale the second semi-axis, scale2 x the first
    static constexpr int kGlowScript = 15;
    static constexpr float kAngle = -1.5707964f;

    InterpInf<float> minorInterp{};
    InterpInf<float> majorInterp{};
    float minor = 0.0f; // e1, across
    float major = 0.0f; // e2, along the angle
    float angle = kAngle;
};

class AuraPirweInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 11;
    static constexpr float kAngle = -1.5707964f;

    InterpInf<float> firstInterp{};
    InterpInf<float> secondInterp{};
    float a1 = 0.0f;        // across
    float a2 = 0.0f;        // along the angle
    int32_t phasesDone = 0; // the shape changes at 30 and 40 already made
};

class EXPirweInf : public chara::BusyControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override { chara::placeNearTop(block); }

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static constexpr int kInvincibleFrames = 90;
    static const chara::FlightLook kFlightLook;
};

BombBaseInf* makeBombPirwe(int side);
AuraInf* makeAuraPirwe(int side);
ExtraAttackCharaBaseInf* makeExtraAttackPirwe(int side);
