// Moquet: a ring that grows at a fixed point 160 above where the bomb
// began, a circle held 160 above the player as the aura, flights that land
// in the middle of the rival's field with a sound, and a skill that fires
// its own pattern for 150 frames.
#pragma once

#include "game/chara/chara_family.h"

class BombMoquetInf : public chara::RingBombInf {
public:
    int start(int side) override;
    void work() override;

    static constexpr int kRingScript = 12; // x scale radius, y thickness
    static constexpr int kGlowScript = 15;
    static constexpr float kAbove = 160.0f;
};

class AuraMoquetInf : public chara::CircleAuraInf {
public:
    int start() override;
    int update() override;

    static constexpr int kScript = 11;
};

class EXMoquetInf : public chara::BusyControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override { chara::placeNearTop(block); }

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static const chara::FlightLook kFlightLook;

    SprtID unusedSprite; // the layout it shares with 05's controller
    int32_t unusedWord = 0;
};

BombBaseInf* makeBombMoquet(int side);
AuraInf* makeAuraMoquet(int side);
ExtraAttackCharaBaseInf* makeExtraAttackMoquet(int side);
