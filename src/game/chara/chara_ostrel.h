// Ostrel: one very large circle behind the player that leans with her step
// as the bomb, a circle behind her as the aura, Lintra's flights to the
// rival's upper field, and shot patterns for the release and the skill.
#pragma once

#include "game/chara/chara_late.h"

class BombOstrelInf : public chara::LeaningCircleBombInf {
public:
    BombOstrelInf() : LeaningCircleBombInf(kShape) {}

    static constexpr int kStartScript = 16;
    static constexpr int kCircleScript = 13; // x scale: the radius
    static constexpr float kBehind = 96.0f;
    static const chara::LeaningCircleShape kShape;
};

class AuraOstrelInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 12;
    static constexpr float kBehind = 48.0f;
    static constexpr float kLean = 0.2443461f; // 14 degrees

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
    float tilt = 0.0f;
};

class EXOstrelInf : public chara::LateControllerInf {
public:
    int launch(const EnemyParamInf* block) override
    {
        return launchFlight(chara::kLintraFlight, block);
    }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;
};

BombBaseInf* makeBombOstrel(int side);
AuraInf* makeAuraOstrel(int side);
ExtraAttackCharaBaseInf* makeExtraAttackOstrel(int side);
