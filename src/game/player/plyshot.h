// The player's shots: the fire cycle that runs while the shot button is held,
// the pool of shot records spawned from the character's shot table (.sht),
// their movement, hit areas and release, and the three behaviour tables
// (spawn, frame, hit) a shot entry picks by index.
//
// Ids: side << 16 | serial (serial 1..0xFFFF, never 0); a record made on the
// heap when all 256 pooled records fly carries kShotHeapMark as well.
#pragma once

#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/player/shtformat.h"

#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;
struct ShotDataInf;
struct PlayerOptionInf;
struct ShotInf;
struct StateHash;

// Spawn behaviour (table A): 0 keeps the shot.
using ShotSpawnFunc = int (*)(ShotDataInf* shot, int cycleFrame);
// Frame behaviour (table B): non-zero releases the shot.
using ShotFrameFunc = int (*)(ShotDataInf* shot);
// Hit behaviour (table D): the damage the struck target takes. The target is
// a box of size->x by size->y turned by size->z around `point` when `size`
// is given, else a circle of `radius`.
using ShotHitFunc = int (*)(ShotDataInf* shot, const Vec3Inf* point, const Vec3Inf* size,
                            float radius, float value);

constexpr uint32_t kShotHeapMark = 0x1000000;
constexpr int kShotPoolSize = 256;
constexpr int kShotCycleLast = 14;   // the fire cycle runs over frames 0..14
constexpr int kShotLongLast = 119;   // the long cycle over 0..119
constexpr int kShotQuietFrames = 20; // no firing for this long after a reset

// ShotDataInf::flags.
enum : uint32_t {
    kShotAreaFollows = 0x1, // the hit area takes the shot's place every frame
    kShotFocused = 0x2,     // fired while focused
    kShotSwipeWaiting = 0x4,
    kShotSwipeGone = 0x8,
    kShotSwipePhase = 0x3C,
};

// ShotInf::flags.
enum : uint32_t { kShotButtonHeld = 0x2 };

struct ShotDataInf {
    ShotDataInf* next = nullptr;
    ShotDataInf* prev = nullptr;
    int32_t list = 0; // 0 none, 1 free, 2 live
    uint32_t id = 0;
    SprtID sprite;
    TimerInf timer{};
    TimerInf timer2{};
    uint32_t flags = 0;
    ShotSpawnFunc spawnFunc = nullptr;
    ShotFrameFunc frameFunc = nullptr;
    ShotHitFunc hit = nullptr;
    MotionInf motion{};
    int32_t state = 0; // 1 live, 2 vanishing, 0 released
    int32_t target = 0;
    int32_t hitting = 0;
    int32_t hitShown = 0;
    int32_t power = 0;
    float hitLength = 0, hitWidth = 0;
    float scratchTurn = 0, scratchAccel = 0;
    int32_t entryId = 0;
    int32_t hitAreaId = 0;
    Vec3Inf remembered{};
    SprtGroupInf* sprites = nullptr;
    PlayerOptionInf* option = nullptr;
    uint8_t pierce = 0;
    uint32_t heapMark = 0;
    int32_t side = 0;
    ShotInf* owner = nullptr;
    SideTaskRow* row = nullptr;

    // The shot's entry of the table, or null.
    const ShotEntryInf* entry() const;
    // 0, or -1 when the spawn behaviour refused the shot (it is released).
    int spawn(int32_t entryId, int cycleFrame, const Vec3Inf* pos, PlayerOptionInf* option,
              int side);
    // 0, or -1 when the shot was released.
    int update();
    void release();
    // Gives up the shot on a hit (a piercing shot flies on); its power.
    int vanish();
};

struct ShotInf {
    ShotDataInf shots[kShotPoolSize];
    TimerInf fireTimer{};
    TimerInf longTimer{};
    TimerInf aliveTimer{};
    ShotDataInf* liveHead = nullptr;
    ShotDataInf* liveTail = nullptr;
    ShotDataInf* iterNext = nullptr; // the update walk's next shot; moved on by a release
    ShotDataInf* freeHead = nullptr;
    uint32_t nextId = 1;
    int32_t liveCount = 0;
    int32_t busy[kShtBusySlots] = {};
    const ShotTableInf* table = nullptr;
    uint32_t flags = 0;
    float steerAngle = -kHalfPi;
    float steerValue = 0.0f;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    ShotInf() = default;
    ~ShotInf();
    ShotInf(const ShotInf&) = delete;
    ShotInf& operator=(const ShotInf&) = delete;

    void init(int side, const ShotTableInf* table);
    // Releases every live shot and stops the cycles; firing waits 20 frames.
    void reset();
    void update();
    // Fires the entries of `pattern` due on these cycle frames; a pattern the
    // table lacks fires nothing.
    void fire(int cycleFrame, int longFrame, int pattern);
    ShotDataInf* allocShot();
    // The live shot with that id, or null.
    ShotDataInf* findShot(uint32_t id) const;
    // Shots in flight, walked in spawn order.
    int countLive() const;
    // The pool's timers and steering and each live shot (the determinism
    // tests' digest).
    void hashState(StateHash& h) const;

private:
    void updateFire();
    void unlinkLive(ShotDataInf* s);
    friend struct ShotDataInf;
};

// The behaviour tables (index 0 is none in each).
extern const ShotSpawnFunc g_shotSpawnFuncs[kShtSpawnFuncs];
extern const ShotFrameFunc g_shotFrameFuncs[kShtFrameFuncs];
extern const ShotHitFunc g_shotHitFuncs[kShtHitFuncs];
