// Enemy bullets: each side's pool of 2,000 bullet records (BulletInf, slot 0
// of the side's row), the emitter record that fires whole patterns into it
// (BulletShooter), the 48 constant bullet types (BulletTypeTable) and the
// scripted behaviours every bullet carries (BulletExInf).
//
// Services for the rest of the game:
// - BulletInf::shoot (emitter): fires a pattern; enemies set
//   exclusionRadiusSq around one firing, and setAuxFloats the bounce walls.
// - The safe walk iterFirst / iterNext / iterEnd over live bullets (a
//   bullet may be released during it; four walks may nest).
// - The cancel queries (cancelAll, cancelInRect, cancelInStar,
//   cancelInEllipse, cancelInPolygon, cancelInCircle, cancelInCircleAll)
//   that bombs, cards, enemy instructions and the round end call.
// - BulletDataInf::setType, BulletDataInf::cancel and the type table's
//   readers.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/listlink.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstddef>
#include <cstdint>

struct SideTaskRow;
struct StateHash;
struct SprtGroupInf;
class BulletInf;

// Kind words of BulletExInf: one bit each; the high word's kinds carry
// kExHighWord.
enum : uint32_t {
    kExBurst = 0x1,
    kExAppear = 0x2,
    kExAccelerate = 0x4,
    kExTurn = 0x8,
    kExRelaunch = 0x10,
    kExBounce = 0x40,
    kExImmunity = 0x80,
    kExStayOutside = 0x100,
    kExChangeLook = 0x200,
    kExCancel = 0x400,
    kExSound = 0x800,
    kExWrap = 0x1000,
    kExFire = 0x2000,
    kExJump = 0x10000,
    kExMoveTo = 0x20000,
    kExSetMotion = 0x40000,
    kExDrift = 0x80000,
    kExBlend = 0x100000,
    kExReachSpeed = 0x200000,
    kExScale = 0x400000,
    kExSnapshot = 0x800000,
    kExEnemy = 0x1000000,
    kExDrawGroup = 0x2000000,
    kExFreeze = 0x4000000,
    kExLaser = 0x8000000,
    kExHitSize = 0x20000000,
    kExHighWord = 0x40000000,
    kExWait = kExHighWord | 0x1,
    kExHome = kExHighWord | 0x2,
};

// The running behaviours of a bullet or laser: a word for the low kinds and
// one for the high word's. Asked many times per object and frame: inline.
inline bool exMaskHas(const uint32_t (&mask)[2], uint32_t kind)
{
    if (kind & kExHighWord)
        return (mask[1] & (kind & ~kExHighWord)) != 0;
    return (mask[0] & kind) != 0;
}
inline void exMaskSet(uint32_t (&mask)[2], uint32_t kind, bool on)
{
    uint32_t& word = mask[(kind & kExHighWord) ? 1 : 0];
    const uint32_t bit = kind & ~kExHighWord;
    word = on ? word | bit : word & ~bit;
}

// Special angle parameters of emitters and behaviours.
inline constexpr float kAngleKeep = -999990.0f;
inline constexpr float kAngleAim = 999990.0f;
inline constexpr float kAngleAimRandom = 2999990.0f;
inline constexpr float kAngleCurrentRandom = 3999990.0f;
inline constexpr float kAngleAimEnemy = 4999990.0f;

// One scripted bullet or laser behaviour. Kinds that read a second entry
// take the following entry's fields as further parameters.
struct BulletExInf {
    float r = 0, s = 0, t = 0, u = 0;
    int32_t a = 0, b = 0, c = 0, d = 0;
    uint32_t kind = 0;             // one bit; the high word's kinds are kExHighWord plus the bit
    int32_t async = 0;             // starts even while other behaviours run
    const char* subName = nullptr; // the enemy kind's subroutine
};

// The emitter record: one firing of a bullet pattern; enemies keep sixteen.
struct BulletShooter {
    static constexpr int kExCount = 24;
    static constexpr int kLaserWords = 9;

    int16_t type, colour;
    float x, y, z;
    float angle1, angle2;
    float speed1, speed2;
    float distance; // lasers only
    BulletExInf ex[kExCount];
    // Lasers only: L4 (word 1), three unused words, T1..T5 (words 5..9).
    int32_t laserWords[kLaserWords];
    int16_t countPerLayer, layerCount;
    uint16_t aimMode; // 0..12
    uint32_t flags;   // kShooterPlaysSound; copied into each bullet
    int32_t shotSound, secondSound;
    int32_t firstEx;
    uint8_t slowAllowed; // the side's slow-bullet setting applies

    // Angle 1 = 0, speed 1 = 2.0, count 1, layers 1, shot sound 21, second
    // sound 38, flags 0x23, everything else 0.
    void clear();
};

enum : uint32_t { kShooterPlaysSound = 0x20 };

// One colour of a bullet type: the sprites its sprite-select returns for
// selections 0..2, the cancel-sprite script and the cancel tint (0xRRGGBB).
struct BulletColourEntry {
    int32_t sprites[3];
    int32_t cancelScript;
    uint32_t tint;
};
static_assert(sizeof(BulletColourEntry) == 20);

struct BulletTypeTable {
    static constexpr int kTypes = 48;
    static constexpr int kColours = 16;

    int32_t script; // in "bullet.anm"
    BulletColourEntry colours[kColours];
    float hitSize; // hit width and height
    int32_t drawGroup;
    int32_t cancelMode;  // 0..10
    int32_t spare;       // read by nothing
    int32_t extraScript; // 0 none
};
static_assert(offsetof(BulletTypeTable, colours) == 4);
static_assert(offsetof(BulletTypeTable, hitSize) == 4 + 16 * 20);

// The record of a type, or null outside 0..47.
const BulletTypeTable* bulletTypeRecord(int type);
float bulletTypeHitSize(int type); // 0 outside the table
int bulletTypeScript(int type);    // -1 outside the table
bool isBulletLook(int type, int colour);
// Word n (0..4) of a colour's entry, or n itself when the type has no
// colour sprites or there is no such entry.
int bulletColourEntrySprite(const BulletTypeTable* t, int colour, int n);
// Sprite-select routine 1: the sprite a bullet's script asks for, by colour.
int bulletColourSprite(SprtInf* s, int n);

// BulletDataInf::flags.
enum : uint32_t {
    kBulletLive = 0x1,
    kBulletCollides = 0x2,
    kBulletFlag4 = 0x4,
    kBulletReleaseNext = 0x8,
    kBulletRound = 0x10, // hit circle of radius hitWidth, else a box
    kBulletScaled = 0x40,
    kBulletFrozen = 0x200,
    kBulletUpdated = 0x400,
};

enum BulletState : uint32_t {
    kBulletFree = 0,
    kBulletFlying = 1,
    kBulletAppearing = 2,
    kBulletHit = 3,
    kBulletCancelling = 4,
    kBulletSentinel = 5,
};

// Bits of the active-behaviour mask: the low word's kind bits as they are,
// the high word's shifted up by 32.
using BulletExMask = uint64_t;

// One running timed behaviour.
struct BulletExSlotInf {
    TimerInf timer;
    float rate;      // per-frame rate
    float direction; // radians
    float value[2];  // further floats (relaunch: speed, stored angle)
    Vec3Inf vec;
    int32_t duration;
    int32_t limit; // repeat count
    int32_t counter;
    uint64_t mode;
    uint64_t word;
    BulletExInf entry; // the entry that started it
};

// A time scale: the float of a timer-shaped record.
struct BulletTimeScaleInf {
    int32_t previous, current;
    float scale;
    int32_t speedIndex, flags;
};
static_assert(sizeof(BulletTimeScaleInf) == sizeof(TimerInf));

struct alignas(64) BulletDataInf {
    static constexpr int kExCount = BulletShooter::kExCount;
    static constexpr int kSlots = 14;

    // What a frame reads of every live bullet (the walks of the bullets' own
    // task and of the CPU opponent's snapshot) comes first, on the record's
    // first four lines, so that the walk ahead asks for few lines; the rest
    // is read on events. clearBulletRecord zeroes all but link, flags,
    // immuneFrames, extraSprt and sprt, wherever they lie.
    ListLinkInf link; // node = the record itself
    uint32_t flags;
    int32_t immuneFrames; // cancel immunity, counts down per update
    Vec3Inf pos;
    Vec3Inf velocity; // per frame
    float speed, angle;
    float hitWidth, hitHeight;
    float scale;
    int32_t index;       // 0..2000
    uint32_t state;      // BulletState
    int32_t boundsGrace; // frames the out-of-play test waits
    int32_t exIndex;     // next entry to start, 0..24
    uint32_t exMask[2];  // low word, high word
    int32_t exBudget;    // entries this update may still start
    int32_t drawGroup;   // 0..5
    SprtID extraSprt;
    BulletDataInf* drawNext;
    SideTaskRow* row;
    BulletTimeScaleInf timeScale[2]; // [0] the aura's, [1] the scripts'
    TimerInf frameTimer, age;
    TimerInf noGraze, grazeStreak, grazeRepeat;
    int32_t grazeInterval, grazeAllowance;
    int32_t side;
    // Read on events only.
    float baseSpeed;
    int32_t releaseWord;
    int32_t exWords[2];
    int32_t cancelScript;  // -1 none
    uint32_t cancelColour; // ARGB
    int32_t cancelEffect;  // 0 sprite, 1 sprite with interrupt 3, 2 sprite and effect
    int32_t jumpCounter;
    int32_t reserved;
    uint32_t shooterFlags;
    int32_t spawnWord;
    int32_t exSound; // -1 none
    SprtInf sprt;
    int32_t lastEnemyId; // the last enemy whose transform changed the bullet
    int16_t type, colour;
    const BulletTypeTable* typeRecord;
    BulletExInf ex[kExCount];
    BulletExSlotInf slots[kSlots];
    // Working values of the steering steps: the point a move heads for.
    InterpInf<Vec3Inf> moveInterp;
    float moveSpeed;
    InterpInf<float> scaleInterp;
    // Makes the record an odd number of cache lines long: at a stride of an
    // even number the records' leading lines crowd into a fraction of the
    // cache's sets. The size differs by architecture; the assertion after the
    // record checks each.
    char strideBreak[sizeof(void*) == 8 ? 64 : 1];

    BulletDataInf() = default;
    BulletDataInf(const BulletDataInf&) = delete;
    BulletDataInf& operator=(const BulletDataInf&) = delete;

    BulletInf* pool() const;
    bool exActive(uint32_t kind) const { return exMaskHas(exMask, kind); }
    void setExActive(uint32_t kind, bool on) { exMaskSet(exMask, kind, on); }
    bool anyExActiveBut(uint32_t kind) const { return (exMask[0] & ~kind) != 0 || exMask[1] != 0; }

    void release();
    // 0 still live, -1 released.
    int update();
    // Starts the due entries of the behaviour list.
    void runExChain();
    void setType(int type, int colour);
    // Turns the bullet into its cancel animation; always 0.
    int cancel(int reward);
    void cancelReward(const Vec3Inf* point, int reward);
    // 0 none, 1 hit, 2 graze.
    int collidePlayer();
    // The frame size (times the scale) when the sprite shows a frame.
    bool frameSize(float* w, float* h);

    // Behaviour steps: 1 when the behaviour ended in this step.
    int stepBurst();
    int stepAccelerate();
    int stepReachSpeed();
    int stepTurn();
    int stepRelaunch();
    int stepBounce();
    int stepStayOutside();
    int stepWrap();
    int stepMoveTo();
    int stepDrift();
    int stepFreeze();
    int stepWait();
    int stepHome();

private:
    friend class BulletInf;
    void startEntry(const BulletExInf& e, int i);
    void startTimed(const BulletExInf& e, int i);
    void startImmediate(const BulletExInf& e, int i);
    void startRelaunch(const BulletExInf& e);
    void relaunch();
    void changeLook(const BulletExInf& e);
    void fire(int i);
    void makeLaser(int i);
    void makeEnemy(const BulletExInf& e);
    void jump(const BulletExInf& e, int i);
    void runExLoop();
    int stepAcceleration(int slot);
    bool headsAway();
    // The type's hit size, draw group, sprite, extra sprite and cancel look;
    // `from` says whose rules (kLookFrom* of the bullet files).
    void applyTypeLook(int from);
    void hitSequence();
    void makeCancelSprite(SprtID* out);
    void spawnCancelEffect();
    void grazeStep();
    void noContact();
    float resolveExAngle(float p, float spread);
    float aimAtPlayer();
    void setVelocityFromAngle();
    void move(float step); // position += velocity x step
};

static_assert(sizeof(BulletDataInf) % 128 == 64);

class BulletInf : public TaskInf {
public:
    static constexpr int kBullets = 2000;
    static constexpr int kSentinel = 2000;
    static constexpr int kRecords = 2001;
    static constexpr int kDrawGroups = 6;
    static constexpr int kBulletFileSlot = 7;

    static BulletInf* create(int side);
    ~BulletInf() override;
    int init(int side);
    void reset();

    // The safe walk over live bullets.
    BulletDataInf* iterFirst() { return static_cast<BulletDataInf*>(activeList.iterFirst()); }
    BulletDataInf* iterNext() { return static_cast<BulletDataInf*>(activeList.iterNext()); }
    void iterEnd() { activeList.iterEnd(); }
    // Asks for the fields a frame reads of the bullet the walk reaches next.
    // Kept out of the optimiser's whole-program analysis: it finds that the
    // function changes nothing and drops the calls in this file, the
    // prefetches with them.
    [[gnu::noipa]] void prefetchUpcoming() const;

    // Fires the whole pattern; stops when the pool is full. Always 0.
    int shoot(const BulletShooter* e);
    // 0 spawned, 1 pool full, -1 released at once by the exclusion radius.
    int spawnOne(const BulletShooter* e, int j, int i, float aim);
    void setAuxFloats(float width, float height);
    // The pool's words and each live bullet in list order (the determinism
    // tests' digest).
    void hashState(StateHash& h) const;

    // The cancel queries; the limited ones return the bullet at which the
    // limit was reached, or null.
    int cancelAll(int reward);
    int cancelInRect(const Vec3Inf* centre, float w, float h, float angle, int reward,
                     int effectKind);
    BulletDataInf* cancelInStar(const Vec3Inf* centre, float r1, float r2, float angle, int points,
                                int reward, int limit, int effectKind);
    BulletDataInf* cancelInEllipse(const Vec3Inf* centre, float rx, float ry, float angle,
                                   int reward, int limit, int effectKind);
    BulletDataInf* cancelInPolygon(const Vec3Inf* centre, float r, float angle, int sides,
                                   int reward, int limit, int effectKind);
    BulletDataInf* cancelInCircle(const Vec3Inf* centre, float radius, int reward, int limit,
                                  int effectKind);
    int cancelInCircleAll(const Vec3Inf* centre, float radius, int reward);

    static int calc(void* owner);
    static int draw(void* owner);

    BulletDataInf* first; // record 0
    BulletDataInf* groupFirst[kDrawGroups];
    BulletDataInf* groupLast[kDrawGroups];
    int32_t liveCount;
    float exclusionRadiusSq; // 0 off
    float bounceWidth, bounceHeight;
    BulletDataInf records[kRecords];
    SprtID cancelSprts[kRecords]; // the cancel sprite last made for each record
    ListHeadInf freeList;
    ListHeadInf activeList;
    int32_t frameCounter;
    int32_t rewardedCancels;
    int32_t areaCancels; // bullets cancelled by the area queries
    int32_t poolWords[3];
    SprtGroupInf* bulletFile; // "bullet.anm", sprite-file slot 7
    int32_t side;
    SideTaskRow* row;

private:
    BulletInf();
    void buildFreeList();
    void appendToDrawGroup(BulletDataInf* b);
    void calcOne(BulletDataInf* b, bool held);
    template <typename Test>
    BulletDataInf* cancelWhere(Test test, int reward, int limit, int effectKind);
};

// The pool of a side, or null.
BulletInf* sideBullets(int side);

// The angle a behaviour's angle parameter `p` gives an object of a side at
// `pos` moving along `angle` (aim at the player or the designated enemy,
// random spreads, keep), with `spread` (<= -999990: pi).
float resolveExAngle(int side, const Vec3Inf& pos, float angle, float p, float spread);
