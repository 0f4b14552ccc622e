// Vaneli: a ring on the player as the bomb, a circle on the player as the
// aura, orbs shown as a bullet type that fly to the rival's field, and a
// skill of three orbs circling the spot it began at before a blast there.
#pragma once

#include "game/chara/chara_family.h"

class BombVaneliInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    void work() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kRingScript = 16; // of the player's file: x scale radius, y thickness
    static constexpr int kGlowScript = 19;

    InterpInf<float> ringRadius{};
    InterpInf<float> ringThickness{};
    float radius = 0.0f;
};

class AuraVaneliInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 15;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
};

// The skill: three orbs circle the centre for D frames, spreading to 64 and
// drawn back in, then a blast at the centre for 60 more.
class EXReigekiInf : public ExtraAttackBaseInf {
public:
    ~EXReigekiInf() override;
    int init(const EnemyParamInf* block) override;
    int update() override;
    int destroy() override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kOrbScript = 20;
    static constexpr int kDuration = 60;
    static constexpr float kOrbRadius = 64.0f;

    float orbitAngle() const;
    void setOrbitAngle(float a);
    // Where orb k stands for the orbit radius r.
    Vec3Inf orbAt(int k, float r) const;

    SprtID orbs[3];
    InterpInf<float> orbitRadius{};
    int32_t endDone = 0;
    int32_t halfDone = 0;
};

class EXVaneliInf : public chara::FlightControllerInf {
public:
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    bool anyObjectActive() override { return anyObjectMarked(); }
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static constexpr int kOrbType = 44;
    static const chara::FlightLook kOrbLook;
};

BombBaseInf* makeBombVaneli(int side);
AuraInf* makeAuraVaneli(int side);
ExtraAttackCharaBaseInf* makeExtraAttackVaneli(int side);
