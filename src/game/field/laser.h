// Enemy lasers: each side's laser manager (LaserInf, slot 5 of the side's
// row) and the four kinds it runs: straight lasers that grow, travel and
// bounce (LaserLineInf), fixed lasers that warn, widen, hold and narrow
// (LaserInfiniteInf), curved strips that follow a path or home
// (LaserCurveInf) and inert beam records (LaserBeamInf).
//
// Services for the rest of the game:
// - LaserInf::spawn (kind, record) and LaserInf::findLaser (script id), the
//   common fields, setPosition, setHold and cancel for the enemy scripts;
//   LaserDataInf::recordFloats for the instructions that write the spawn
//   record's copy in place.
// - The side's cancel queries (cancelInCircle, cancelInRect,
//   cancelInPolygon, cancelInEllipse, cancelInStar, cancelAll, endAll) for
//   bombs, cards, enemy instructions and the round end.
// - makeHitData (the 15-word LaserHitDataInf records the CPU opponent reads).
#pragma once

#include "core/funcchain.h"
#include "core/listlink.h"
#include "core/sprite/sprtinf.h"
#include "core/sprite/sprtvertex.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/field/bullet.h"

#include <cstddef>
#include <cstdint>

struct SideTaskRow;
struct StateHash;
struct SprtGroupInf;
class LaserInf;

// LaserDataInf::flags.
enum : uint32_t {
    kLaserStepped = 0x1,      // the first frame is complete
    kLaserCountdown = 0x6,    // the removal countdown, bits 1-2
    kLaserCountdownOne = 0x2, // the countdown set to 1
    kLaserPointsFrozen = 0x10,
    kLaserExRan = 0x20,
    kLaserHitBuilt = 0x40,
};

enum LaserState : int32_t {
    kLaserFinished = 1,
    kLaserActive = 2,
    kLaserHarmless = 3,
    kLaserExpanding = 4,
    kLaserShrinking = 5,
};

enum LaserKind : int32_t {
    kLaserLine = 0,
    kLaserInfinite = 1,
    kLaserCurve = 2,
    kLaserBeam = 3,
};

// Behaviour kinds only lasers read (the others are the bullets', kEx*).
enum : uint32_t {
    kExRelabel = 0x8000,
    kExFreezePoints = 0x10000000,
};

// LaserHitDataInf::flags.
enum : uint32_t {
    kHitCircle = 0x1,
    kHitEnemy = 0x2,
    kHitLaser = 0x4,
    kHitValid = 0x8,
};

// One rotated box of a laser; the CPU opponent's threat and target arrays
// hold the same fifteen words.
struct LaserHitDataInf {
    Vec3Inf centre;
    Vec3Inf nearest; // the CPU's nearest point to the player
    float length;    // along the angle
    float width;     // across it
    float radius;
    float heading; // the copy of the angle
    float angle;
    float speed;
    int32_t life;
    uint32_t object;
    uint32_t flags;
};
static_assert(sizeof(LaserHitDataInf) == 15 * 4);
static_assert(offsetof(LaserHitDataInf, length) == 6 * 4);
static_assert(offsetof(LaserHitDataInf, heading) == 9 * 4);
static_assert(offsetof(LaserHitDataInf, speed) == 11 * 4);
static_assert(offsetof(LaserHitDataInf, flags) == 14 * 4);

// --- Spawn records
// --------------------------------------------------------------------------------

struct LaserLineParams {
    Vec3Inf pos; // the tail at spawn
    float angle;
    float fullLength;
    float startLength;
    float stopDistance; // > 0: the head never passes it
    float width;
    float speed;
    int32_t type, colour;
    float spare;
    int32_t firstEx;
    uint32_t flags; // bit 1: the hit box spans the whole length
    BulletExInf ex[BulletShooter::kExCount];
    int32_t spawnSound; // < 0 none
    int32_t exSound;    // < 0 none
    int32_t side;
};
static_assert(offsetof(LaserLineParams, angle) == 3 * 4);
static_assert(offsetof(LaserLineParams, speed) == 8 * 4);
static_assert(offsetof(LaserLineParams, flags) == 13 * 4);

struct LaserInfiniteParams {
    Vec3Inf origin;
    Vec3Inf originOffset; // added every frame, scaled by the game speed
    float angle;
    float angularVelocity;
    float reach;
    float startLength;
    float width;
    float growthSpeed;
    int32_t warnTime, widenTime, holdTime, narrowTime;
    int32_t spawnSound; // < 0 none
    int32_t secondSound;
    int32_t scriptId;
    float spare;
    int32_t firstEx;
    int32_t type, colour;
    uint32_t flags; // bit 0 follow the boss; bit 1 goes to the cut lasers' bit 0
    BulletExInf ex[BulletShooter::kExCount];
    int32_t side;
};
static_assert(offsetof(LaserInfiniteParams, angle) == 6 * 4);
static_assert(offsetof(LaserInfiniteParams, warnTime) == 12 * 4);
static_assert(offsetof(LaserInfiniteParams, flags) == 23 * 4);

// One piece of a curved laser's path, valid from start (inclusive) to end
// (exclusive) on the curve clock.
struct CurveEquationInf {
    static constexpr float kNoEnd = 999999.0f;
    enum : int32_t { kStraight = 0, kAccelerating = 1, kTurning = 2 };

    CurveEquationInf* next;
    CurveEquationInf* prev;
    float start, end;
    int32_t kind;
    Vec3Inf direction;
    Vec3Inf startPos;
    float startAngle;
    float startSpeed;
    float param1; // acceleration, or speed change per frame
    float param2; // the acceleration's direction (< -990 along the path), or the turn per frame
    // A turning piece goes on from its last evaluation: the state after
    // cacheSteps whole frames (0: none kept).
    mutable int32_t cacheSteps;
    mutable Vec3Inf cachePos;
    mutable float cacheAngle, cacheSpeed;

    // The state at curve time t on this piece.
    void evaluate(float t, Vec3Inf* pos, float* speed, float* angle) const;
    // The state one frame before a point at time t + 1 with these values.
    void stepBack(const Vec3Inf& prevPos, float prevSpeed, float prevAngle, float t, Vec3Inf* pos,
                  float* speed, float* angle) const;
    // The piece holding t, searched from `first`; nothing when none does.
    // Mode 0 evaluates, any other mode steps back from the given values.
    static bool evaluateAt(const CurveEquationInf* first, float t, int mode, Vec3Inf* pos,
                           float* speed, float* angle);
};

struct LaserCurveVtxInf {
    Vec3Inf pos;
    Vec3Inf velocity;
    float angle;
    float speed;
    // cos and sin of `angle` as last worked out; a point keeps its angle as
    // it moves down the laser, so most frames need no new ones.
    uint32_t trigAngleBits;
    float trigCos, trigSin;
    bool trigValid;
};

struct LaserCurveParams {
    static constexpr int kMaxPoints = 512;

    Vec3Inf pos; // the emitter
    float angle;
    float width;
    float speed;
    int32_t type, colour;
    int32_t points;
    float spare;
    uint32_t flags;
    BulletExInf ex[BulletShooter::kExCount];
    int32_t spawnSound; // < 0 none
    int32_t exSound;    // < 0 none
    int32_t firstEx;
    CurveEquationInf* path; // set by cutting: the path to copy
    float startTime;
    int32_t shiftMode; // non-zero: the points trail the head
    int32_t side;
};
static_assert(offsetof(LaserCurveParams, angle) == 3 * 4);
static_assert(offsetof(LaserCurveParams, points) == 8 * 4);

struct LaserBeamParams {
    Vec3Inf pos;
    float unread[3]; // written by the enemy scripts
    float angle;
    float unread2;
    float length;
    float size2;
    int32_t scriptId;
    int32_t colour;
    int32_t emitterDistance, timing;
    uint32_t flags; // bit 0: the hold flag
    BulletExInf ex[BulletShooter::kExCount];
    int32_t side;
};
static_assert(offsetof(LaserBeamParams, unread) == 3 * 4);
static_assert(offsetof(LaserBeamParams, unread2) == 7 * 4);
static_assert(offsetof(LaserBeamParams, scriptId) == 10 * 4);

void initLaserLineParams(LaserLineParams* p);
void initLaserInfiniteParams(LaserInfiniteParams* p);
void initLaserCurveParams(LaserCurveParams* p);
void initLaserBeamParams(LaserBeamParams* p);

// The shape of a cancel query, as the geometry tests take it.
struct LaserCancelShape {
    enum : int32_t { kRect, kCircle, kPolygon, kEllipse, kStar };
    int32_t shape;
    Vec3Inf centre;
    float a, b, c; // rect: size x, y; circle: radius; polygon: r; ellipse: rx, ry; star: r1, r2
    float angle;
    int32_t count; // polygon sides, star points

    // A rectangle of length w along `rectAngle` and width h across it.
    bool touchesRect(const Vec3Inf& p, float w, float h, float rectAngle) const;
    // The turn into the shape's own frame that containsPoint takes: one per
    // query, not one per point tested.
    Vec2Inf frameTurn() const;
    bool containsPoint(const Vec3Inf& p, const Vec2Inf& back) const;
};

// --- The common laser
// ------------------------------------------------------------------------------

class LaserDataInf {
public:
    static constexpr int kExCount = BulletShooter::kExCount;
    static constexpr int kMaxSamples = 512; // 16 units each
    static constexpr float kSampleLength = 16.0f;

    LaserDataInf();
    LaserDataInf(const LaserDataInf&) = delete;
    LaserDataInf& operator=(const LaserDataInf&) = delete;

    // The virtual interface, in slot order.
    virtual void setPosition(const Vec3Inf* p);
    virtual void pointAt(float distance, Vec3Inf* out);
    virtual void readEx() {}
    virtual void setHold(int) {}
    virtual int makeHitData(LaserHitDataInf*) { return 0; }
    virtual int init(const void*) { return 0; }
    virtual int runEx() { return 0; }
    virtual int step() { return 0; }
    virtual void draw() {}
    virtual void release() {}
    virtual int measureInRect(const Vec3Inf*, const Vec3Inf*, float, int, int, int*) { return 0; }
    virtual int cancelInRect(const Vec3Inf*, const Vec3Inf*, float, int, int) { return 0; }
    virtual int cancelInCircle(const Vec3Inf*, float, int, int) { return 0; }
    virtual int cancelInPolygon(const Vec3Inf*, float, float, int, int, int) { return 0; }
    virtual int cutByMask(const uint8_t*, int) { return 0; }
    virtual int cancelInEllipse(const Vec3Inf*, float, float, float, int, int) { return 0; }
    virtual int cancelInStar(const Vec3Inf*, float, float, float, int, int, int) { return 0; }
    virtual int cancel(int, int) { return 0; }
    virtual int auxQuery(int, int, int, int) { return 0; }
    virtual int containsPoint(const Vec3Inf*, float) { return 0; }
    virtual int collidePlayer(int) { return 0; }
    virtual int stepBurst() { return 0; }
    virtual int stepAccelerate() { return 0; }
    virtual int stepReachSpeed() { return 0; }
    virtual int stepTurn() { return 0; }
    virtual int stepRelaunch() { return 0; }
    virtual int stepRelaunch4() { return 0; }
    virtual int stepRelaunch1() { return 0; }
    virtual int stepBounce() { return 0; }
    virtual int stepWrap() { return 0; }
    virtual int stepSpare() { return 0; }
    virtual int stepHome() { return 0; }
    virtual int stepStayOutside() { return 0; }
    virtual LaserDataInf* clone() { return nullptr; }
    virtual ~LaserDataInf();

    // The first word of the kind's copy of its spawn record: the enemy
    // scripts write floats of it in place whatever the kind.
    float* recordFloats();
    // This frame's hit records appended to `out`, at most `room` of them:
    // how many were written.
    int copyHitData(LaserHitDataInf* out, int room);
    LaserInf* manager() const;
    bool exActive(uint32_t kind) const { return exMaskHas(exMask, kind); }
    void setExActive(uint32_t kind, bool on) { exMaskSet(exMask, kind, on); }
    int countdown() const { return static_cast<int>((flags & kLaserCountdown) >> 1); }
    void startCountdown() { flags = (flags & ~kLaserCountdown) | kLaserCountdownOne; }

    ListLinkInf link; // node = the laser
    uint32_t flags;
    int32_t state;
    int32_t kind;
    TimerInf life;      // T0, advanced by the manager after each frame
    TimerInf grazeTime; // T1
    TimerInf kindTime;  // T2 (the curve clock of curved lasers)
    Vec3Inf pos;
    Vec3Inf velocity;
    float angle, length, width, speed, distance;
    float factorA, factorB; // movement (or curve time) per frame is A x B
    int32_t scriptId;
    BulletExSlotInf slots[kExCount];
    int32_t exIndex;
    uint32_t exMask[2];
    int32_t jumpCounter;
    TimerInf grace;       // T3: leaving the field does not remove it while above 0
    TimerInf stayOutside; // T4
    int32_t immunity;     // cancels with the immunity flag do nothing while non-zero
    uint32_t grazeColour;
    int32_t grazeStreak;
    LaserHitDataInf* hit;
    int32_t hitCapacity;
    int32_t hitCount; // curved lasers
    int32_t type, colour, side;
    SideTaskRow* row;
    int32_t exBudget; // entries this frame may still start

protected:
    // The ex loop of a frame (after the frame guard): starts entries, runs
    // the steps of active behaviours, the wait and the immunity countdown.
    void runExLoop();
    // The frame guard of runEx: false when this frame's ex loop already ran.
    bool beginFrame();
    // The rest of a straight or fixed laser's record after its length and
    // width: centre, angles, speed and the valid flags; 1.
    int finishBarHit(LaserHitDataInf* out, float hitSpeed);
    // The reader's shared rows; true when the entry was one of them.
    // `advance` is set to how far the index moves.
    bool readSharedEx(const BulletExInf& e, int i, SprtInf* main, int* advance);
    // The rows of spawn burst, stop and relaunch and bounce.
    bool readTimedEx(BulletExInf& e);
    // The reader's loop over a list: shared rows, timed rows, then the
    // kind's own rows through own(entry, index).
    template <typename Own>
    void readExList(BulletExInf* list, SprtInf* main, bool stopOnOwnBit, Own own);
    void fire(int i);
    float resolveAngle(float p, float spread);
    // Accelerate and reach speed; stop and relaunch in mode 0.
    int stepAcceleration(int slot, uint32_t bit);
    int stepRelaunchMode0(int32_t exSound);
    // The player test of straight and infinite lasers (one record).
    // `aura` true: the aura is tested first and slows the laser on contact.
    void collideOneBox(SprtInf* body, bool slowByAura, int mode);
    // Sampling of straight and infinite lasers.
    int sampleCount(bool inclusive) const;
    // The laser's direction (cos, sin of its angle), worked out once for a
    // whole walk over the samples.
    Vec2Inf sampleDirection() const;
    Vec3Inf samplePoint(int k, const Vec2Inf& direction) const;
    void sampleEffect(const Vec3Inf& at, bool rectQuery) const;
    static LaserCancelShape rectShape(const Vec3Inf* c, const Vec3Inf* size, float a);
    // Marks the samples inside a shape; the number marked.
    int markSamples(uint8_t* marks, int n, const LaserCancelShape& q);
    // The point's circle touches the bar from the position along the angle.
    int containsBar(const Vec3Inf* p, float r) const;
    bool immuneTo(int immunityFlag) const { return immunityFlag != 0 && immunity != 0; }
    void playExSound(int32_t id) const;
    void setupBody(SprtInf* s, int selectFunc);
    void setupGlow(SprtInf* s, int script);
    // Interrupt 2, one update and the look of a laser body.
    void finishBody(SprtInf* s);
    // Scales a bar's body to its width and length, and updates it.
    void scaleBody(SprtInf* s);
    // The glow at the source, from the colour's script.
    void setupSource(SprtInf* s);
    void drawLaserSprite(SprtInf* s, const Vec3Inf& at, bool rotate);
    bool lookValid() const;
    void initGraze();
    void allocHit(int n);
};

// Straight lasers (kind 0).
class LaserLineInf : public LaserDataInf {
public:
    LaserLineInf();
    void readEx() override;
    int makeHitData(LaserHitDataInf* out) override;
    int init(const void* record) override;
    int runEx() override;
    int step() override;
    void draw() override;
    int cancelInRect(const Vec3Inf* c, const Vec3Inf* size, float a, int, int immune) override;
    int cancelInCircle(const Vec3Inf* c, float r, int, int immune) override;
    int cancelInPolygon(const Vec3Inf* c, float r, float a, int sides, int, int immune) override;
    int cutByMask(const uint8_t* marks, int n) override;
    int cancelInEllipse(const Vec3Inf* c, float rx, float ry, float a, int, int immune) override;
    int cancelInStar(const Vec3Inf* c, float r1, float r2, float a, int points, int,
                     int immune) override;
    int cancel(int mode, int immune) override;
    int containsPoint(const Vec3Inf* p, float r) override;
    int collidePlayer(int mode) override;
    int stepAccelerate() override;
    int stepReachSpeed() override;
    int stepRelaunch() override;
    int stepBounce() override;
    ~LaserLineInf() override;

    LaserLineParams params;
    SprtInf body, source, head;

private:
    int cancelShape(const LaserCancelShape& q, int immune);
};

// Fixed lasers (kind 1).
class LaserInfiniteInf : public LaserDataInf {
public:
    LaserInfiniteInf();
    void setPosition(const Vec3Inf* p) override;
    void readEx() override;
    int makeHitData(LaserHitDataInf* out) override;
    int init(const void* record) override;
    int runEx() override;
    int step() override;
    void draw() override;
    int cancelInRect(const Vec3Inf* c, const Vec3Inf* size, float a, int, int immune) override;
    int cancelInCircle(const Vec3Inf* c, float r, int, int immune) override;
    int cancelInPolygon(const Vec3Inf* c, float r, float a, int sides, int, int immune) override;
    int cutByMask(const uint8_t* marks, int n) override;
    int cancelInEllipse(const Vec3Inf* c, float rx, float ry, float a, int, int immune) override;
    int cancelInStar(const Vec3Inf* c, float r1, float r2, float a, int points, int,
                     int immune) override;
    int cancel(int mode, int immune) override;
    int containsPoint(const Vec3Inf* p, float r) override;
    int collidePlayer(int mode) override;
    ~LaserInfiniteInf() override;

    LaserInfiniteParams params;
    SprtInf body, source;

private:
    int cancelShape(const LaserCancelShape& q, int immune);
};

// Curved lasers (kind 2).
class LaserCurveInf : public LaserDataInf {
public:
    // Path pieces one laser may hold: a list that keeps appending stops here.
    static constexpr int kMaxPieces = 256;

    LaserCurveInf();
    void readEx() override;
    int makeHitData(LaserHitDataInf* out) override;
    int init(const void* record) override;
    int runEx() override;
    int step() override;
    void draw() override;
    void release() override;
    int cancelInRect(const Vec3Inf* c, const Vec3Inf* size, float a, int, int immune) override;
    int cancelInCircle(const Vec3Inf* c, float r, int, int immune) override;
    int cancelInPolygon(const Vec3Inf* c, float r, float a, int sides, int, int immune) override;
    int cutByMask(const uint8_t* marks, int n) override;
    int cancelInEllipse(const Vec3Inf* c, float rx, float ry, float a, int, int immune) override;
    int cancelInStar(const Vec3Inf* c, float r1, float r2, float a, int points, int,
                     int immune) override;
    int cancel(int mode, int immune) override;
    int containsPoint(const Vec3Inf* p, float r) override;
    int collidePlayer(int mode) override;
    int stepAccelerate() override;
    int stepRelaunch() override;
    int stepHome() override;
    int stepStayOutside() override;
    ~LaserCurveInf() override;

    // Places the points from the path (path mode).
    void placePoints();
    int pointCount() const { return params.points; }

    LaserCurveParams params;
    SprtInf mainSprt, tailSprt;
    float widthFactor;
    int32_t shiftMode;
    LaserCurveVtxInf* points;
    sprtVERTEXC* vertices;
    CurveEquationInf path;

private:
    void appendPiece(const BulletExInf& e, int kind);
    void freePath();
    int cancelShape(const LaserCancelShape& q, int immune);
};

// Beam records (kind 3): kept, found and ended, never moving or hurting.
class LaserBeamInf : public LaserDataInf {
public:
    static constexpr int kArray = 512;

    LaserBeamInf();
    void setHold(int flag) override;
    int init(const void* record) override;
    int cancel(int mode, int immune) override;
    ~LaserBeamInf() override;

    LaserBeamParams params;
    SprtInf sprt;
    float spare;
    float lengths[kArray];
    float second[kArray];
};

// --- The manager
// -----------------------------------------------------------------------------------

class LaserInf : public TaskInf {
public:
    static constexpr int kMaxLasers = 512;
    static constexpr int32_t kFirstId = 0x10000;
    static constexpr int kLaserFileSlot = 7;

    // The side's manager in slot 5, its nodes registered disabled; null
    // when "bullet.anm" cannot be loaded.
    static LaserInf* create(int side);
    // Leaves slot 5 to the code that deletes it.
    ~LaserInf() override;

    // The id, or 0 when the side holds 512 lasers, the kind is not 0..3 or
    // the record cannot make a laser.
    int32_t spawn(int kind, const void* record);
    LaserDataInf* findLaser(int32_t id);
    void linkLaser(LaserDataInf* l);
    void unlinkLaser(LaserDataInf* l);
    int32_t nextId();

    int cancelInCircle(const Vec3Inf* centre, float radius, int immune);
    int cancelInRect(const Vec3Inf* centre, const Vec3Inf* size, float angle);
    int cancelInPolygon(const Vec3Inf* centre, float r, float angle, int sides);
    int cancelInEllipse(const Vec3Inf* centre, float rx, float ry, float angle);
    int cancelInStar(const Vec3Inf* centre, float r1, float r2, float angle);
    int cancelAll(int mode);
    int endAll();
    void deleteAllLasers();
    // Each laser in list order (the determinism tests' digest).
    void hashState(StateHash& h) const;

    static int calc(void* owner);
    static int draw(void* owner);
    int update();

    // The safe walk, newest first.
    LaserDataInf* iterFirst() { return static_cast<LaserDataInf*>(list.iterFirst()); }
    LaserDataInf* iterNext() { return static_cast<LaserDataInf*>(list.iterNext()); }
    void iterEnd() { list.iterEnd(); }

    ListHeadInf list;
    int32_t count;
    int32_t lastId;
    SprtGroupInf* laserFile; // "bullet.anm", sprite-file slot 7
    int32_t measureTotal;
    int32_t side;
    SideTaskRow* row;

private:
    LaserInf();
    void removeLaser(LaserDataInf* l);
    // The sum of a query over the lasers not finished (and, when asked,
    // past their first frame).
    template <typename Query> int sumOver(bool onlyStepped, Query query);
};

// The manager of a side, or null.
LaserInf* sideLasers(int side);

// Sprite-select routines 2 and 3.
int laserTypeSprite(SprtInf* s, int n);
int laserColourSprite(SprtInf* s, int n);
