// Dulvar: a ring and an aura that seek the nearest spirit of the own field
// (or head back to the player), flights that land in the middle of the
// rival's field with a sound, and a skill that holds a hit circle on the
// player's spot as long as its sprite lives.
#pragma once

#include "game/chara/chara_family.h"

struct HitInf;

class BombDulvarInf : public chara::RingBombInf {
public:
    int start(int side) override;
    void work() override;

    static constexpr int kRingScript = 11; // x scale radius, y thickness
    static constexpr int kGlowScript = 14;
    static constexpr float kSpeed = 3.0f;
};

class AuraDulvarInf : public chara::CircleAuraInf {
public:
    int start() override;
    int update() override;

    static constexpr int kScript = 10;
    static constexpr float kSpeed = 2.0f;
};

class EXDulvarInf : public chara::BusyControllerInf {
public:
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void placeLanding(EnemyParamInf& block) override { chara::placeNearTop(block); }
    void hashExtra(StateHash& h) const override;

    static constexpr int kThresholds[4] = {100, 90, 90, 80};
    static constexpr int kSkillScript =
        9; // its x scale is the area's radius; its end ends the skill
    static constexpr float kSkillRadius = 100.0f;
    static constexpr int kSkillLifetime = 999;
    static const chara::FlightLook kFlightLook;

    SprtID skillSprite;
    int32_t skillHitId = 0;

private:
    HitInf* skillArea();
};

namespace chara {
// Where the bomb and aura of 05 head: the nearest spirit of the side's own
// field, looked up on side 0 and then side 1, else the player.
Vec3Inf spiritTarget(int side, const Vec3Inf& from);
// One step of at most `speed` towards the target; a target within reach is
// taken in one step.
void stepTowards(Vec3Inf& pos, const Vec3Inf& target, float speed);
} // namespace chara

BombBaseInf* makeBombDulvar(int side);
AuraInf* makeAuraDulvar(int side);
ExtraAttackCharaBaseInf* makeExtraAttackDulvar(int side);
