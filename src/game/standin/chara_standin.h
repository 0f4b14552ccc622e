// The stand-in character: the aura, bomb and extra attacks every factory
// table entry makes until a character of its own takes the entry over.
#pragma once

#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

#include <cstdint>

// Its flight object: leaves the player's sprite file, crosses to the rival's
// field on a curve and becomes an "ExAttack" enemy in the rival's top band.
class ExtraAttackStandInFlightInf : public ExtraAttackBaseInf {
public:
    int init(const EnemyParamInf* block) override;
    int update() override;
    void drawOnScreen() override;

    Vec3Inf target{};      // on the rival's field
    Vec3Inf screenPoint{}; // where the flight is now
    bool spriteStarted = false;
};

// Its controller: spends the point bank on flight objects, fires a shot
// pattern after each release and runs a one-second skill that it refuses
// every second time.
class ExtraAttackStandInInf : public ExtraAttackCharaBaseInf {
public:
    int init(int side) override;
    int setTarget(const Vec3Inf* pos) override;
    int launchSkill() override;
    int launch(const EnemyParamInf* block) override;
    int update() override;
    void destroyAllObjects() override { destroyEveryObject(); }
    bool anyObjectActive() override { return anyObjectMarked(); }

    // Bank points one flight costs, by difficulty.
    static int flightCost();

    int32_t releases = 0; // setTarget calls so far
    int32_t releasePattern = 10;
    int32_t releaseFrame = -1; // frame of the release run, -1 none
    int32_t skillRequests = 0;
};

ExtraAttackCharaBaseInf* makeExtraAttackStandIn(int side);

// Its bomb: a ring that grows on the player with the gauge capacity it
// starts with, cancelling bullets and hitting enemies inside it, then a
// shake; it ends 10 frames after its duration with the capacity back at the
// base level.
class BombStandInInf : public BombBaseInf {
public:
    int start(int side) override;
    int update() override;
    void finish() override { finishWithInterrupt(); }
    void abort() override { finish(); }

    static constexpr int kRingScripts[2] = {15, 16}; // of the player's sprite file
    static constexpr int kTailFrames = 10;

    InterpInf<float> radius{};
    float ringRadius = 1.0f;
};

BombBaseInf* makeBombStandIn(int side);

// Its aura: a circle on the player that grows over 20 frames to a radius of
// 0.64 x the side's size percent.
class AuraStandInInf : public AuraInf {
public:
    int start() override;
    int update() override;
    int releaseExtra() override { return releaseSprite(); }
    int hitTestPoint(const Vec3Inf* pos, float radius) override;
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override;

    static constexpr int kScript = 17; // of the player's sprite file
    static constexpr int kGrowFrames = 20;

    InterpInf<float> radiusInterp{};
    float radius = 0.0f;
};

AuraInf* makeAuraStandIn(int side);
