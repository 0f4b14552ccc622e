// Stand-in for the player task until it exists: what items, hit areas,
// effects, enemies, bullets and the game task read of the side's player, set
// by whoever places it. The contact tests answer by distance with radii the
// test sets, and grazes and hits are recorded. Its create function makes the
// side's aura, hit areas, extra attacks and, for a CPU side, the CPU opponent
// as the real one does.
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/plyshot.h"

#include <cstdint>
#include <vector>

struct SideTaskRow;
struct SprtGroupInf;

// PlayerInf::flags.
enum : uint32_t {
    kPlayerFiringBlocked = 0x4,
    kPlayerScaled = 0x10,       // set while a bomb runs
    kPlayerDamageRaised = 0x20, // the damage factor was raised during the last frame
    kPlayerDashLeft = 0x40,
    kPlayerDashRight = 0x80,
    // No shot is fired while any of these is set.
    kPlayerNoFire = kPlayerFiringBlocked | kPlayerScaled | kPlayerDashLeft | kPlayerDashRight,
};

// One option: where it is (fixed point, 1/128 units) and where its shots go.
struct PlayerOptionInf {
    int32_t active = 0; // 0 free, 2 in use
    float angle = -kHalfPi;
    int32_t current[2] = {0, -51200};
    int32_t index = 0;
};

// The player's combo: hits counted while its window of frames lasts.
struct ComboCounterInf {
    int32_t count = 0;
    int32_t window = 0; // frames left
    // Extends the window by `frames` (to at most 60) and counts one hit.
    void addHit(int frames);
};

class PlayerInf : public TaskInf {
public:
    // The side's player in slot 1 with its nodes registered disabled; null
    // when it cannot be made.
    static PlayerInf* create(int side);
    PlayerInf() = default;
    ~PlayerInf() override;
    void enable() override;
    // Ready for a new round.
    void resetState();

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
    // The damage cap word of the loaded shot table's header, copied into
    // damageCap by the game task every frame.
    int32_t shotDamageCap = 9999999;
    uint32_t flags = 0;
    // Damage dealt to enemies is scaled by it; raised within a frame, put back
    // to 1 by the side's enemy manager every frame.
    float damageFactor = 1.0f;
    int32_t focused = 0;
    int32_t optionCount = 0;
    PlayerOptionInf options[10];
    PlayerOptionInf cardOptions[12];
    float step[2] = {};                  // the last applied step, units per frame
    SprtGroupInf* shotSprites = nullptr; // the group shot sprites come from
    ShotInf shots;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    int32_t resets = 0; // resetState calls

    int32_t aimEnemyId = 0; // the enemy the player designates: an aim target for bullets

    // Contact radii of the stand-in: a touch within hitRadius, a graze
    // within grazeRadius (each added to the object's own size).
    float hitRadius = 3.0f;
    float grazeRadius = 40.0f;
    struct GrazeRecord {
        Vec3Inf pos;
        uint32_t colour;
    };
    std::vector<GrazeRecord> grazes;
    int32_t hits = 0;
    ComboCounterInf combo;
    int32_t contactTests = 0; // collideCircle and collideRect calls
    int32_t missCalls = 0;

    Vec3Inf* getPos() { return &pos; }
    // The side's held buttons (the current word of its 16-bit view).
    uint32_t heldButtons() const;
    // 0 nothing, 1 hit (counted), 2 graze; grazeOnly turns a hit into 2.
    int collideCircle(const Vec3Inf* centre, float radius, int grazeOnly);
    int collideBox(const Vec3Inf* centre, const Vec2Inf* size, int grazeOnly);
    // A rectangle whose length lies along `angle` and whose width lies across.
    int collideRect(const Vec3Inf* centre, float length, float width, float angle, int grazeOnly);
    void graze(const Vec3Inf* at, uint32_t colour);
    // The player is hit: state 2, and the miss counts the enemy scripts
    // read (the side manager's shared word 2 up, word 4 cleared, the game's
    // miss tally up).
    void miss();
    // Towards the player; pi/2 from the player's own position.
    float aimAngleFrom(const Vec3Inf* from) const;

private:
    int touch(int grazeOnly);
};
