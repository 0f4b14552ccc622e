// Attack hit areas: the short-lived shapes that a side's shots, bombs, auras
// and extra attacks lay on the field, and the damage test that enemies ask
// each frame. One manager per side, made by the player; it lives in slot 12 of
// the side's row.
//
// Ids: side << 16 | serial (serial 1..0xFFFF, never 0); an area made on the
// heap when all 128 records are in use carries kHitHeapMark as well.
#pragma once

#include "core/funcchain.h"
#include "core/listlink.h"
#include "core/motion.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>
#include <vector>

struct SideTaskRow;
struct StateHash;
class HitCtrlInf;

// Kind word bits.
enum : uint32_t {
    kHitLive = 0x1,
    kHitShapeMask = 0xE,
    kHitShapeBox = 0x0, // rotated box: width, height, angle
    kHitShapeCircle = 0x2,
    kHitShapeEllipse = 0x4, // semi-axes width and height, angle
    kHitShapePolygon = 0x6, // regular polygon: radius, side count, angle
    kHitShapeStar = 0x8,    // radius and radius2, point count, angle
    kHitReportsHit = 0x10,  // sets the caller's hit flag
    kHitMarksEnemy = 0x20,  // the struck enemy gets its struck flag
    // Which enemies an area acts on, by their spirit kind (see hitTest).
    kHitSpiritFilter = 0x1C0,
    kHitSpiritOnly = 0x40,
    kHitNonSpirit = 0x80,
    kHitPurifiedSpirit = 0xC0,
    // With a spirit filter: an acting area asks the enemy to die instead of
    // damaging it.
    kHitRequestsDeath = 0x200,
};

constexpr uint32_t kHitHeapMark = 0x1000000;
constexpr int32_t kHitNoLimit = 9999999;

// What the damage test reads of every area comes first, so that a test
// that passes most areas by touches as little memory as it can.
struct HitInf {
    uint32_t heapMark; // kHitHeapMark for an area made on the heap, else 0
    ListLinkInf link;
    uint32_t kind;
    TimerInf lifetime;
    int32_t power;         // damage per hit
    int32_t interval;      // hits only on frames whose remaining lifetime it divides
    int32_t startDelay;    // no hits while positive
    int32_t points;        // polygon side count or star point count
    float radius, radius2; // circle and polygon radius; the star's two radii
    float radiusChange;    // per frame
    float angle, angularSpeed;
    float width, height;
    MotionInf motion; // the area's position is motion.pos
    int32_t id;
    int32_t shotId; // the player shot that owns the area, 0 none
    int32_t dealt;
    int32_t limit; // released once dealt reaches it; kHitNoLimit = never
    int32_t lastEnemy;
    int32_t group; // 1..4: overlapping areas of a group deal only the largest power
    int32_t callbackEnemy;
    int32_t callback; // 1 the shot's hit behaviour, 2 the shot's hit word
    int32_t side;
    SideTaskRow* row;
    HitCtrlInf* owner;
    // A newer area took this one's place in the owner's table by id.
    bool untabled;
    // A box's localTurn for the angle whose bits are turnAngle: many targets
    // test one box in a frame, and its angle changes at most once a frame.
    // Derived from angle alone, so it is no part of the play state.
    mutable bool turnKnown;
    mutable uint32_t turnAngle;
    mutable Vec2Inf turn;
    // The area's entry in the owner's reject table, and whether the entry
    // waits to be read afresh from this record (see HitCtrlInf::findHit).
    int32_t rejectSlot;
    bool rejectStale;

    uint32_t shape() const { return kind & kHitShapeMask; }
    // Takes the area off the field; a pooled record goes back to its free
    // list, a heap record is deleted. Nothing when the id is already 0.
    void release();
};

class HitCtrlInf : public TaskInf {
public:
    static constexpr int kPoolSize = 128;
    static constexpr int kGroups = 4;
    // Slots of the table by id (a power of two): the low bits of the serial.
    static constexpr int kIdSlots = 4096;

    static HitCtrlInf* create(int side);
    ~HitCtrlInf() override;

    // A record linked at the front of the active areas with a new id: the
    // first free one, else one made on the heap. Its fields are cleared.
    // Like findHit's, the record is for changes made at once.
    HitInf* allocHit();

    // Each writes the new area's id into `id` (0 when nothing was made) and
    // returns `id`.
    int32_t* addBoxHit(int32_t* id, float width, const Vec3Inf& pos, float height, float angle,
                       int lifetime, int power);
    int32_t* addCircleHit(int32_t* id, float radius, const Vec3Inf& pos, float radiusChange,
                          int lifetime, int power);
    // One frame, power 10.
    int32_t* addEllipseHit(int32_t* id, float width, const Vec3Inf& pos, float height, float angle);
    // One frame.
    int32_t* addPolygonHit(int32_t* id, float radius, const Vec3Inf& pos, float angle, int sides,
                           int power);
    // A five-pointed star, one frame, power 10.
    int32_t* addStarHit(int32_t* id, float radius, const Vec3Inf& pos, float radius2, float angle);

    // The active area with that id, or null (null for 0). The damage test
    // first looks at a copy of each area's position, reach and gates; an
    // area looked up here has that copy read afresh at the next damage test.
    // So change an area right after looking it up, before any damage test of
    // its side runs: keep ids, not records, across such a test.
    HitInf* findHit(int32_t id);

    // The damage the side's areas deal to a target this frame: a box of
    // size->x by size->y turned by size->z around `point` when `size` is given,
    // else a circle of `radius`. Sets *hitFlag when an area that reports hits
    // struck, writes the striking area's position to *hitPos. With `noDamage`
    // the areas keep their tallies and no score is given. `enemyId` (0 none)
    // lets each area strike that enemy once per frame and filter by its kind.
    int hitTest(const Vec3Inf* point, const Vec3Inf* size, float radius, int* hitFlag,
                Vec3Inf* hitPos, int noDamage, int32_t enemyId);
    static bool testShape(const HitInf* area, const Vec3Inf* point, const Vec3Inf* size,
                          float radius);

    static int calc(void* owner);
    // Each live area in list order (the determinism tests' digest).
    void hashState(StateHash& h) const;

    HitInf records[kPoolSize];
    int32_t nextId;
    ListHeadInf active;
    ListHeadInf free;
    int32_t activeCount; // areas the last calc pass visited
    TimerInf frameTimer;
    int32_t side;
    SideTaskRow* row;
    int32_t testDepth;  // damage tests running
    ListHeadInf doomed; // heap areas released during a test, deleted after it

private:
    friend struct HitInf;
    HitCtrlInf();
    // Shots look their areas up every frame: the newest active area of each
    // slot of the id's low bits, and how many active areas a newer one of
    // their slot pushed out (only those need the walk).
    HitInf* byId_[kIdSlots] = {};
    int32_t untabledCount_ = 0;
    static int idSlot(int32_t id) { return id & (kIdSlots - 1); }
    void untable(HitInf* a, int32_t id);

    // What the damage test reads of every area before it touches the
    // record: a few contiguous cache lines instead of a record apiece. One
    // entry per area in the order the areas were made, so walking it from the
    // back visits them in list order (newest first); a released area leaves a
    // dead entry until the next rebuild. Areas handed out by findHit or
    // allocHit are listed as stale and read afresh before the next walk.
    struct Reject {
        float x, y;     // the area's position
        float reach;    // how far the area reaches (when state says so)
        uint32_t state; // skip (dead or gated), reach test, or exact test only
    };
    std::vector<Reject> reject_;
    std::vector<HitInf*> rejectArea_; // null for a dead entry
    std::vector<int32_t> stale_;      // entries to read afresh
    int32_t deadEntries_ = 0;
    static Reject rejectOf(const HitInf* a);
    void handOut(HitInf* a);
    void refreshStale();
    void dropReject(HitInf* a);
    // Entries for exactly the active areas, all read afresh; never while a
    // damage test runs (it holds indices).
    void rebuildReject();
    int damageOf(HitInf* area, const Vec3Inf* point, const Vec3Inf* size, float radius);
};
