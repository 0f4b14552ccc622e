// Wendra: a large circle on the player that hits hard as the bomb, a circle
// that strikes every seventh frame as the aura, flights to the lower part
// of the rival's field, and a skill that sends a strong enemy to the rival
// while a sprite crosses from her to the rival player.
#pragma once

#include "game/chara/chara_late.h"

class BombWendraInf : public chara::LeaningCircleBombInf {
public:
    BombWendraInf() : LeaningCircleBombInf(kShape) {}

    static constexpr int kStartScript = 14;
    static constexpr int kCircleScript = 11; // x scale: the radius
    static const chara::LeaningCircleShape kShape;
};

class AuraWendraInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 10;
    static constexpr int kStrikeEvery = 7;
    static constexpr int kStrikePower = 4;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
};

class EXWendraInf : public chara::LateControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override { return launchFlight(kFlightKind, block); }
    int update() override;
    void placeLanding(EnemyParamInf& block) override;

    // The skill sprite's place at frame t: t / 60 of the line from the
    // player to the rival player, in 640x480 units.
    Vec3Inf skillLinePoint(int t) const;

    static constexpr int kSkillScript = 9; // a screen sprite that ends by itself
    static constexpr int kSkillLife = 4000;
    static const chara::ShapeFlightKind kFlightKind;

    SprtID skillSprite;
};

BombBaseInf* makeBombWendra(int side);
AuraInf* makeAuraWendra(int side);
ExtraAttackCharaBaseInf* makeExtraAttackWendra(int side);
