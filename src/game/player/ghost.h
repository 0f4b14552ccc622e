// Ghosts: what kills turn into on the rival's field. One controller serves
// both sides; it runs three kinds of short-lived objects:
// - blasts, the growing hit area an enemy's death leaves, which send the
//   side's bullets they reach back across the screen and reward the combo;
// - bullet attacks, a cancelled bullet flying to the rival's field, where it
//   is fired again;
// - ghosts, a spirit flying to the rival's field, where it becomes a ghost
//   enemy.
// It also raises the game's rank over time, grows the per-side ghost limit
// with play time and feeds the story opponent's attack charge.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/listlink.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/statehash.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>
#include <vector>

struct BulletDataInf;
struct SideTaskRow;
struct SprtGroupInf;

// What a ghost is sent with: the sender's side, its start on the sender's
// field, its target on the rival's field, its level and kind (1..4).
struct GhostSpawnInf {
    int32_t side;
    Vec3Inf start;
    Vec3Inf target;
    int32_t level;
    int32_t kind;
};

// Ghost kinds: what enemy the ghost becomes.
enum : int32_t {
    kGhostPure = 1,
    kGhostWolf = 2,
    kGhostOtter = 3,
    kGhostEagle = 4,
};

// Blast kinds (addGhost's kind argument).
enum : int32_t {
    kBlastEnemy = 0,  // an ordinary enemy
    kBlastSpirit = 1, // a spirit of kind 1..4: sends a ghost back
    kBlastReturn = 2, // sends bullets back as type 6, shows nothing
    kBlastBigSpirit = 3,
};

// Screen point of a field point of a side in the 640 x 480 layout.
Vec3Inf ghostScreenPoint(int side, const Vec3Inf& p);

struct GhostInf {
    int update();

    GhostSpawnInf record{};
    TimerInf timer{};
    int32_t flightTime = 0;
    SprtID sprite;
    ListLinkInf link{};
    MotionInf motion{}; // pos: the start point on the screen
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// A bullet that a blast may send back, with its place: gathered once a
// frame, in the pool's order, so that each blast tests a short array
// instead of walking the whole pool.
struct BlastTargetInf {
    BulletDataInf* bullet;
    float x, y;
};

struct BlastInf {
    void init(const Vec3Inf& pos, int duration, int hitValue, float radius);
    // 1 once the blast has ended. `targets`: the side's returnable bullets
    // of this frame.
    int update(const std::vector<BlastTargetInf>& targets);
    // The sprite and the hit area go.
    void destroy();

    TimerInf timer{};
    Vec3Inf centre{};
    InterpInf<float> radius{}; // 1.0 to the final radius
    TimerInf timer2{};
    ListLinkInf link{};
    SprtID sprite;
    int32_t hitId = 0;
    int32_t duration = 0;
    int32_t kind = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

struct BulletAttackInf {
    void init(const Vec3Inf& from, const Vec3Inf& target, int type, int colour, float speed);
    // 1 once the bullet has been fired on the rival's field (or its sprite
    // ended).
    int update();

    static constexpr float kMaxSpeed = 6.0f;
    static constexpr float kSpriteScale = 0.8f;

    TimerInf timer{};
    int32_t flightTime = 0;
    Vec3Inf current{}; // screen point, display scale applied
    Vec3Inf end{};
    Vec3Inf target{}; // on the rival's field
    InterpInf<Vec3Inf> path{};
    ListLinkInf link{};
    int32_t type = 0;
    int32_t colour = 0;
    float speed = 0.0f;
    SprtInf sprite{};
    bool spriteStarted = false;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

class GhostCtrlInf : public TaskInf {
public:
    static constexpr int kGhostFileSlot = 61;
    static constexpr int kStartLimit = 40;

    // The one controller, with "ghost.anm" in its slot and its nodes
    // registered disabled; null when the file cannot be had.
    static GhostCtrlInf* create();
    GhostCtrlInf();
    ~GhostCtrlInf() override;
    // Enables both nodes; play time starts again from 0.
    void enable() override;

    static int calc(void* self);
    static int draw(void* self);

    // The death blast of an enemy of a side at pos: it lasts `duration`
    // frames, deals `hitValue`, grows to `radius`, and rewards by kind.
    void addGhost(int side, const Vec3Inf* pos, int duration, int hitValue, int kind, int level,
                  float radius);
    // A ghost flying to the rival's field.
    void spawnBurst(const GhostSpawnInf* record);
    // A bullet attack flying from `from` on the side's field to `target` on
    // the rival's.
    void spawnSpirit(int side, const Vec3Inf* from, const Vec3Inf* target, int type, int colour,
                     float speed);
    // Deletes every object.
    void destroyAll();
    // The returnable bullets of each side that has a blast.
    void gatherBlastTargets();

    // Fields that decide play: timers, limit, counts and every object.
    void hashState(StateHash& h) const;

    TimerInf limitTimer{}; // two steps per calc; steps the ghost limit
    TimerInf playTimer{};  // frames of play
    ListHeadInf blasts{};
    ListHeadInf bulletAttacks{};
    ListHeadInf ghosts{};
    int32_t blastCount = 0;
    int32_t bulletAttackCount = 0;
    int32_t ghostCount = 0;
    int32_t spiritCount[2] = {}; // spirit enemies on record per side
    int32_t ghostLimit = kStartLimit;
    int32_t limitSteps = 0; // limit marks passed, 0..3
    SprtGroupInf* ghostFile = nullptr;
    std::vector<BlastTargetInf> blastTargets[2];
};

// The one ghost controller while one exists.
extern GhostCtrlInf* g_ghostCtrl;
