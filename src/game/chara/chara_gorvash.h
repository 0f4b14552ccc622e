// Gorvash: a very large circle on the player as the bomb, a circle that
// grows slowly over a long charge as the aura, flights that land on the
// rival's top band as strong enemies, and strong circular bursts on the
// player after a release and as the skill.
#pragma once

#include "game/chara/chara_shapes.h"

class BombGorvashInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kCircleScript = 16; // first scale x: the radius
    static constexpr int kFollowerScript = 19;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
};

class AuraGorvashInf : public chara::CircleAuraInf {
public:
    int start() override;
    int update() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 15;

    float tilt = 0.0f;
};

class EXGorvashInf : public chara::BusyShapeControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kReleaseScript = 9;
    static constexpr int kSkillScript = 10;
    static const chara::ShapeFlightKind kFlightKind;

    InterpInf<float> burstRadius{};
    SprtID burstSprite;
};

BombBaseInf* makeBombGorvash(int side);
AuraInf* makeAuraGorvash(int side);
ExtraAttackCharaBaseInf* makeExtraAttackGorvash(int side);
