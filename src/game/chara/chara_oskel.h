// Oskel: a cross of two bars that grows where the bomb began, a cross on
// the player as the aura, flights that land along the rival field's edges,
// and a skill that powers the player up for 600 frames. The controller,
// whose bodies later characters share, is declared in the family header.
#pragma once

#include "game/chara/chara_family.h"

class BombOskelInf : public chara::CharaBombInf {
public:
    int start(int side) override;
    void work() override;
    void abort() override { finish(); }
    void hashExtra(StateHash& h) const override;

    static constexpr int kCrossScript = 13; // of the player's file: scale the bar thickness
    static constexpr int kGlowScript = 16;
    static constexpr float kBarLength = 7.0f; // bars are 7 thicknesses long

    InterpInf<float> barInterp{};
    float thickness = 0.0f;
};

class AuraOskelInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;
    void hashExtra(StateHash& h) const override;

    static constexpr int kScript = 11;

    InterpInf<float> sizeInterp{};
    float size = 0.0f;
};

// The skill's power-up and its patterns.
namespace oskel {
constexpr int kThresholds[4] = {100, 90, 90, 80};
constexpr int kSkillOption = 4;
constexpr int kPowerUpFrames = 600;
constexpr int kPowerUp = 400;
constexpr int kPowerAfter = 200;
extern const chara::FlightLook kFlightLook;
} // namespace oskel

BombBaseInf* makeBombOskel(int side);
AuraInf* makeAuraOskel(int side);
ExtraAttackCharaBaseInf* makeExtraAttackOskel(int side);
