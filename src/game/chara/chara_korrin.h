// Korrin: a full-height beam that stays where the bomb began, a column on
// the player as the aura, flights that land on the bottom edge of the
// rival's field, and a skill of six flights fanned out towards the rival.
#pragma once

#include "game/chara/chara_family.h"

class BombKorrinInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kBeamScript = 18; // of the player's file: x scale the half-width
    static constexpr int kGlowScript = 23;
    static constexpr float kFieldHeight = 448.0f;

    InterpInf<float> beamHalfWidth{};
    float halfWidth = 0.0f;
};

class AuraKorrinInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 15;

    InterpInf<float> halfWidthInterp{};
    float halfWidth = 0.0f;
};

class EXKorrinInf : public chara::FlightControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static constexpr int kSkillFlights = 6;
    static const chara::FlightLook kFlightLook;
};

BombBaseInf* makeBombKorrin(int side);
AuraInf* makeAuraKorrin(int side);
ExtraAttackCharaBaseInf* makeExtraAttackKorrin(int side);
