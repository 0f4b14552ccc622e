// Farnok: a hexagon that grows and rises slowly as the bomb, a hexagon on
// the player that leans with its step as the aura, flights that land in the
// rival's middle band as strong enemies, and hexagon bursts at the player
// after a release and as the skill.
#pragma once

#include "game/chara/chara_shapes.h"

class BombFarnokInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kHexScript = 14;
    static constexpr int kFollowerScript = 17;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f; // centre to corner
    float heading = 0.0f;
};

class AuraFarnokInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    // The hexagon's turn: a corner ahead of the player, leaning with it.
    float rotation() const;

    static constexpr int kScript = 13;

    InterpInf<float> sizeInterp{};
    float size = 0.0f;
    float tilt = 0.0f;
};

class EXFarnokInf : public chara::ShapeControllerInf {
public:
    int init(int side) override;
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kBurstScript = 8;
    static constexpr int kSkillScript = 10;
    static constexpr int kLimits[4] = {10, 14, 16, 20};
    static const chara::ShapeFlightKind kFlightKind;

    SprtID skillSprite;
    InterpInf<float> burstRadius{};
    int32_t skillBusy = 0;
    SprtID burstSprite;
};

BombBaseInf* makeBombFarnok(int side);
AuraInf* makeAuraFarnok(int side);
ExtraAttackCharaBaseInf* makeExtraAttackFarnok(int side);
