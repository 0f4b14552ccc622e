// Tembra: a ring that grows where the bomb began, a circle on the player as
// the aura, flights that land in the outer band of alternate halves of the
// rival's field, and a skill that fires its own pattern from where it began.
#pragma once

#include "game/chara/chara_family.h"

class BombTembraInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    void work() override;
    void abort() override { finish(); }
    void hashExtra(StateHash& h) const override;

    static constexpr int kRingScript = 17; // of the player's file: x scale radius, y thickness
    static constexpr int kGlowScript = 20;

    InterpInf<float> ringRadius{};
    InterpInf<float> ringThickness{};
    float radius = 0.0f;
};

class AuraTembraInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 16;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
};

class EXTembraInf : public chara::BusyControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void launched() override { ++launchCount; }

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static constexpr int kSkillOption = 4; // the option record the skill's shots start from
    static const chara::FlightLook kFlightLook;
};

BombBaseInf* makeBombTembra(int side);
AuraInf* makeAuraTembra(int side);
ExtraAttackCharaBaseInf* makeExtraAttackTembra(int side);
