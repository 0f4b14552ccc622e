// Halvik: a box that flies up the field from the player, speeding up and
// then braking; a projectile aura relaunched from the player whenever it
// leaves the top; a skill burst, a growing circle that outlasts the charge
// and purifies spirits; flights shown by a pooled sprite.
#pragma once

#include "game/chara/chara_family.h"

namespace halvik {
// Up and to the left below a step of -0.1, to the right above 0.1.
float launchAngle(int side);
} // namespace halvik

class BombHalvikInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    int update() override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kBoxScript = 14; // x and y scale the box's width
    static constexpr int kGlowScript = 17;

    InterpInf<float> boxInterp{};
    float size = 0.0f; // the box is 2 size long along its angle, size wide
};

class AuraHalvikInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int updateExtra() override;
    // The end of a charge takes the projectile, never the burst.
    int releaseExtra() override { return AuraInf::releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    bool isActive() override { return burstCountdown > 0; }
    int releaseSprite() override;
    void hashExtra(StateHash& h) const override;
    // The skill's burst at the player's place.
    void startBurst();

    static constexpr int kScript = 13;
    static constexpr int kBurstScript = 12; // x scale the burst's radius
    static constexpr int kBurstFrames = 60;
    static constexpr int kPurify = -2;

    InterpInf<float> projectileInterp{};
    float size = 0.0f; // the projectile is 2 size wide, size high
    int32_t burstCountdown = 0;
    InterpInf<float> burstInterp{};
    SprtID burstSprite;
    float burstRadius = 0.0f;
    MotionInf burstMotion{};
};

class EXHalvikInf : public chara::EXOskelInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static const chara::FlightLook kFlightLook;
};

BombBaseInf* makeBombHalvik(int side);
AuraInf* makeAuraHalvik(int side);
ExtraAttackCharaBaseInf* makeExtraAttackHalvik(int side);
