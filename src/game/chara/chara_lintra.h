// Lintra: a circle on the player and one on each of her first two options,
// growing over the bomb and, smaller, as the aura; flights to the rival's
// top band; a release and a long skill that fire shot patterns.
#pragma once

#include "game/chara/chara_late.h"

class BombLintraInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    // The ending interrupts the option circles with the base's two.
    int update() override;
    void work() override;
    void finish() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kStartScript = 15;
    static constexpr int kCircleScript = 12; // x scale: the radius

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
    SprtID optionSprites[2];
    Vec3Inf optionPos[2] = {};
};

class AuraLintraInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override;
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 11;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
    SprtID optionSprites[2];
    Vec3Inf optionPos[2] = {};
};

class EXLintraInf : public chara::LateControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override
    {
        return launchFlight(chara::kLintraFlight, block);
    }
    int update() override;
    void placeLanding(EnemyParamInf& block) override { topBand(block); }

    static constexpr int kSound = 45;
};

BombBaseInf* makeBombLintra(int side);
AuraInf* makeAuraLintra(int side);
ExtraAttackCharaBaseInf* makeExtraAttackLintra(int side);
