// Kavrel: five-pointed stars around the player that lean with her step as
// the bomb and the aura; flights whose landings go round the rival's top,
// left and right edges; and a growing circle as the skill that turns the
// spirits and marked enemies it reaches on her field into enemies of her
// own and clears the bullets near its centre.
#pragma once

#include "game/chara/chara_late.h"

class BombKavrelInf : public chara::ShapeBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    // The star's turn: a point ahead along the lean.
    float starAngle() const;

    static constexpr int kStartScript = 15;
    static constexpr int kStarScript = 12; // x scale: outer radius, second x scale: inner

    InterpInf<float> outerInterp{};
    InterpInf<float> innerInterp{};
    float tilt = 0.0f;
    float outer = 0.0f;
    float inner = 0.0f;
};

class AuraKavrelInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    float starAngle() const;

    static constexpr int kScript = 11;
    static constexpr float kLean = 0.27925268f; // 16 degrees

    InterpInf<float> outerInterp{};
    InterpInf<float> innerInterp{};
    float outer = 0.0f;
    float inner = 0.0f;
    float tilt = 0.0f;
};

class EXKavrelInf : public chara::LateControllerInf {
public:
    int init(int side) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override
    {
        return launchFlight(chara::kLintraFlight, block);
    }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
    void launched() override;
    void hashExtra(StateHash& h) const override;

    // One frame of the skill's circle: converts what it reaches and clears
    // the bullets near its centre.
    void runCircle();

    static constexpr int kLimits[4] = {8, 10, 12, 16};
    static constexpr int kSlotLife = 300;
    static constexpr int kSkillScript = 10; // x scale: the radius
    static constexpr int kSkillFrames = 90;
    static constexpr int kConvertedLife = 100;

    InterpInf<float> skillRadius{};
    float radius = 0.0f;
    Vec3Inf skillCentre{};
    SprtID skillSprite;
    int32_t selector = 0; // the landing area: top, left edge, right edge in turn
};

BombBaseInf* makeBombKavrel(int side);
AuraInf* makeAuraKavrel(int side);
ExtraAttackCharaBaseInf* makeExtraAttackKavrel(int side);
