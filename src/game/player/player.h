// The player task of one side: the character on that side's field. It loads
// the character's sprite files and shot table, runs the player's states
// (entrance, normal, miss, hit with its counter-bomb window, stagger, absent),
// turns the side's buttons into movement, focus, shots and bombs, carries the
// power and card options and the barrier, and answers the contact tests of
// bullets, lasers and enemies.
//
// Positions are held twice: as floats in field units and as fixed point in
// 1/128 units; movement is done in fixed point.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/player/plyshot.h"

#include <array>
#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;
struct ShotTableInf;
class PlayerInf;
struct StateHash;

// PlayerInf::flags.
enum : uint32_t {
    kPlayerOptionsEnding = 0x2,
    kPlayerFiringBlocked = 0x4,
    kPlayerNoHitSound = 0x8,
    kPlayerScaled = 0x10,       // set while a bomb runs
    kPlayerDamageRaised = 0x20, // the damage factor was raised during the last frame
    kPlayerDashLeft = 0x40,
    kPlayerDashRight = 0x80,
    kPlayerSharesFiles = 0x100, // side 0's sprite files and shot table are used
    kPlayerSharedKeep = 0x200,  // kept clear while sharing
    kPlayerDashing = kPlayerDashLeft | kPlayerDashRight,
    // No shot is fired while any of these is set.
    kPlayerNoFire = kPlayerFiringBlocked | kPlayerScaled | kPlayerDashLeft | kPlayerDashRight,
};

// PlayerInf::state.
enum : int32_t {
    kPlayerEntering = 0,
    kPlayerNormal = 1,
    kPlayerMissed = 2,
    kPlayerState3 = 3, // nothing enters it; collisions are ignored and lasers cleared
    kPlayerHit = 4,    // the counter-bomb window
    kPlayerStagger = 5,
    kPlayerAbsent = 6,
};

// PlayerOptionInf::flags.
enum : uint32_t {
    kOptionWrapped = 0x1,   // jumped across the field edge last frame
    kOptionOwnTarget = 0x2, // the behaviour sets the target itself
};

constexpr int kPlayerPowerOptions = 10;
constexpr int kPlayerCardOptions = 12;
constexpr int kPlayerTrailLength = 33;
constexpr int32_t kPlayerFixedOne = 128; // fixed-point units per field unit
constexpr int kCounterBombWindow = 8;    // frames of the hit state in which a bomb saves

// The side's combo counter: hits that follow each other closely, and the
// points kills earn, turned a fixed amount at a time into bullet attacks and
// ghosts on the rival's field. A plain record inside the player; the player
// runs its update and draws it.
struct ComboCounterInf {
    TimerInf windowTimer{};   // frames left of the current combo (at most 60)
    TimerInf blinkTimer{};    // frames left of the display
    TimerInf cooldownTimer{}; // no points are turned into attacks while running
    int32_t lastHitCount = 0; // the count after the last hit
    int32_t shownCount = 0;   // on display; 0 nothing shown
    int32_t comboCount = 0;   // hits of the current combo
    int32_t spiritPoints = 0; // 0..1400
    int32_t burstPoints = 0;  // 0..700
    Vec3Inf pointPos{};       // where the last points were earned
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    static constexpr int kWindowMax = 60;
    static constexpr int kSpiritCap = 1400;
    static constexpr int kBurstCap = 700;

    void init(int side);
    // One hit; the window grows by n frames up to 60.
    void addHit(int n);
    void addSpiritPoints(int n, const Vec3Inf* pos);
    void addBurstPoints(int n, const Vec3Inf* pos);
    // Straight into the side's extra-attack point bank.
    void addExtraPoints(int n, const Vec3Inf* pos);
    void update();
    void draw();
};

// 0.5, 1.0, 1.2 or 1.5 by difficulty: scales the points kills earn.
float difficultyFactor();
// In story mode what side 0 earns or fires feeds the story opponent's attack
// charge by n; nothing from side 1 or in other modes.
void feedStoryOpponent(int side, int n);

// One option: a satellite of the player from which shots may start.
// Positions are fixed point (1/128 units).
struct PlayerOptionInf {
    using Behaviour = void (PlayerOptionInf::*)();

    int32_t active = 0;     // 0 free, 2 in use
    float angle = -kHalfPi; // where the shots fired from it go
    int32_t target[2] = {};
    int32_t current[2] = {0, -51200};
    int32_t offset[2] = {};        // target relative to the player, unfocused
    int32_t focusedOffset[2] = {}; // and focused
    float orbitAngle = 0.0f;
    SprtID sprite;
    SprtID overlay; // the full-power overlay of a power option
    int32_t spread = 0;
    int32_t index = 0;   // power options 0..3; card options the card's value
    int32_t refresh = 0; // frames during which current = target
    uint32_t flags = 0;
    int32_t counters[2] = {};
    int32_t enemyTarget = 0; // enemy id, 0 none
    Behaviour behaviour = nullptr;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    // Character behaviours, run every frame before the follow step.
    void orbitPlayer();
    void anchorWhileFocused();
    void followTrail();
    void seekEnemy();
};

// The shield the versus rules give: absorbs one hit, then recharges.
struct PlayerBarrierInf {
    int32_t state = 3; // 1 up, 2 broken and recharging, 3 none
    TimerInf timer{};
    int32_t rechargeTime = 0;
    SprtID sprite;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    void init(int side);
    void update();
    // True when the barrier was up and took the hit.
    bool absorb();
    // The recharge time grows by the side's second barrier value.
    void grow();
};

class PlayerInf : public TaskInf {
public:
    // The side's player in slot 1 with its nodes registered disabled, with
    // the side's aura, hit areas, extra attacks and CPU; null when its files
    // cannot be loaded.
    static PlayerInf* create(int side);
    PlayerInf() = default;
    ~PlayerInf() override;
    void enable() override;

    // 0, or -1 when a sprite file or the shot table is missing.
    int load(int side);
    // The calc node (always 1) and the draw node.
    static int update(void* self);
    static int draw(void* self);

    // Ready for a new round.
    void resetState();
    // At (0, y) with the options snapped.
    void park(float y);
    Vec3Inf* getPos() { return &pos; }
    // The side's held buttons (the current word of its 16-bit view).
    uint32_t heldButtons() const;
    // Buttons first pressed this frame.
    uint32_t pressedButtons() const;

    // Contact tests: 0 nothing, 1 hit, 2 graze. A touch starts the hit;
    // grazeOnly turns a touch into 2 without touching the player.
    int collideCircle(const Vec3Inf* centre, float radius, int grazeOnly);
    int collideBox(const Vec3Inf* centre, const Vec2Inf* size, int grazeOnly);
    // A rectangle whose length lies along `angle` and whose width lies across.
    int collideRect(const Vec3Inf* centre, float length, float width, float angle, int grazeOnly);
    // Counts a graze at `at` with a spark of `colour`.
    void graze(const Vec3Inf* at, uint32_t colour);
    void hit();
    void miss();
    // Towards the player; pi/2 from the player's own position.
    float aimAngleFrom(const Vec3Inf* from) const;
    // A broken barrier comes back at once.
    void restoreBarrier();
    // A running card past its first second loses its bonus; one under a busy
    // bomb is marked as bombed early (a hit and a bomb start both do this).
    void touchCardOnHit();
    // Off the field until a dialogue brings it back.
    void leaveField();

    // Options.
    void updateOptions();
    void updateOption(PlayerOptionInf* option);
    void endOptions();
    void restoreOptions();
    void markOptionsDirty();
    void markCardOptionsDirty();
    // What decides play (the determinism tests' digest; shots apart).
    void hashState(StateHash& h) const;

    int32_t state = kPlayerNormal;
    uint32_t flags = 0;
    PlayerBarrierInf barrier;
    SprtID auxSprite;
    float staggerAngle = 0.0f;
    SprtGroupInf* mainSprites = nullptr; // body, options and shots
    SprtGroupInf* faceSprites = nullptr; // the "f" file
    SprtGroupInf* shotSprites = nullptr; // the group shot sprites come from
    SprtInf sprite;                      // the body
    SprtID focusSprite;
    SprtID spareSprite;
    Vec3Inf pos{0, 400, 0};
    int32_t fixedPos[2] = {0, 400 * kPlayerFixedOne};
    int32_t anchor[2] = {};
    Vec3Inf respawnPos{};
    TimerInf stateTimer{};
    TimerInf playTimer{}; // frames since the last reset; focus needs 4
    int32_t lastStep[2] = {};
    int32_t direction = 0;
    int32_t optionCount = 0;
    PlayerOptionInf options[kPlayerPowerOptions];
    PlayerOptionInf cardOptions[kPlayerCardOptions];
    int32_t focused = 0;
    TimerInf invincibleTimer{};
    TimerInf dashTimer{};
    // Item parameters: attraction speed, collection radius, attraction
    // radius, a second radius and the auto-collect line.
    float itemAttractSpeed = 5.0f;
    float itemCollectRadius = 30.0f;
    float itemAttractRadius = 70.0f;
    float itemSecondRadius = 70.0f;
    float itemCollectLineY = 128.0f;
    float hitRadius[2] = {3.0f, 3.0f};                // unfocused, focused
    Vec2Inf hitBox[2] = {{1.5f, 1.5f}, {1.5f, 1.5f}}; // half sizes, unfocused, focused
    int32_t speeds[4] = {};                           // unfocused, focused and their diagonals
    float step[2] = {};                               // the last applied step, units per frame
    int32_t stepFixed[2] = {};
    int32_t heldStep[2] = {}; // the last step taken while a direction was held
    int32_t optionFollowRate = 30;
    int32_t optionsEndedFrames = 0;
    float speedMultiplier = 1.0f;
    float push[2] = {};
    int32_t trail[kPlayerTrailLength][2] = {}; // fixed positions, newest first
    int32_t counterBombWindow = 8;
    ShotTableInf* shotTable = nullptr;
    InterpInf<float> scaleInterp{};
    int32_t scaleRunning = 0;
    float scale = 1.0f;
    // Damage dealt to enemies is scaled by it; raised within a frame, put back
    // to 1 by the side's enemy manager every frame.
    float damageFactor = 1.0f;
    int32_t damageCap = 9999999;
    // The damage cap word of the loaded shot table's header, copied into
    // damageCap by the game task every frame.
    int32_t shotDamageCap = 9999999;
    ComboCounterInf combo;
    int32_t scripts[5] = {0, 1, 2, 3, 4}; // idle, left, stop left, right, stop right
    ShotInf shots;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    int32_t aimEnemyId = 0;          // the enemy the player designates: an aim target for bullets
    int32_t character = 0;           // whose files were loaded (0..18)
    int32_t fileSlots[2] = {-1, -1}; // sprite-file slots this player lets go of

    // The direction table's index for a held word.
    static int directionOf(uint32_t held);
    // The side's effect file ("effect.anm"), or null.
    static SprtGroupInf* effectFile();

private:
    using OptionList = std::array<PlayerOptionInf*, kPlayerPowerOptions + kPlayerCardOptions>;
    OptionList allOptions();
    void frame();
    void stepState();
    bool stepEntrance(int t);
    void stepNormal();
    void stepMissed();
    void enterState(int32_t s);
    bool tryBomb();
    bool preventsMiss();
    void move();
    void updateFocusSprite();
    void turnScripts(int32_t vx);
    void applyStep(int32_t vx, int32_t vy);
    void syncPos();
    void fillTrail();
    void resetScripts();
    void startScript(int n);
    void stopScale();
    void overrideColour(uint32_t colour);
    void releaseFiles();
    float hitRadiusInUse();
    int touchOutcome(const Vec3Inf* centre, int grazeOnly, int invincibleAnswer);
};
