// Stand-in for the player task until it exists: what items, hit areas,
// effects and enemies read of the side's player, set by whoever places it.
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/standin_plyshot.h"

#include <cstdint>

struct SideTaskRow;

// PlayerInf::flags.
enum : uint32_t {
    kPlayerDamageRaised = 0x20, // the damage factor was raised during the last frame
};

class PlayerInf : public TaskInf {
public:
    int32_t state = 1; // 2 after a miss, 4 hit with the counter-bomb window
    Vec3Inf pos{0, 400, 0};
    TimerInf stateTimer{};
    TimerInf playTimer{}; // advances once per frame of play
    // Item parameters: attraction speed, collection radius, attraction
    // radius, a second radius and the auto-collect line.
    float itemAttractSpeed = 5.0f;
    float itemCollectRadius = 30.0f;
    float itemAttractRadius = 70.0f;
    float itemSecondRadius = 70.0f;
    float itemCollectLineY = 128.0f;
    int32_t damageCap = 9999999;
    uint32_t flags = 0;
    // Damage dealt to enemies is scaled by it; raised within a frame, put back
    // to 1 by the side's enemy manager every frame.
    float damageFactor = 1.0f;
    ShotInf shots;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    Vec3Inf* getPos() { return &pos; }
};
