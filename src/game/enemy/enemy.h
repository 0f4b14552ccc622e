// Enemies and the per-side enemy manager. Every enemy on a field (ordinary
// enemies, bosses, the ghosts and attacks the characters send) is a script
// machine running subs of its side's enemy script files, with a motion, sixteen
// sprite slots, a hitbox, life and flags. Each side's EnemyCtrlInf owns the
// side's scripts (an EclResourceInf with the files they include and the sprite
// files they name), makes enemies by sub name and ticks each of them once per
// frame.
//
// Services for the rest of the game:
// - EnemyCtrlInf::createEnemy (sub name, parameters): how every part of the
//   game makes an enemy on a side. The new enemy runs its first frame inside
//   the call; creations nested that way stop at a bound (null, one error).
// - EnemyCtrlInf::findEnemy / hasEnemy (id) on one side, findEnemyBothSides
//   (id) on either; EnemyCtrlInf::getLinkedEnemy (slot 0..15) for the ids that
//   bosses register.
// - EnemyCtrlInf::getAnmGroup (index 0..29): the sprite file of an anm index
//   of the side's scripts, or null.
// Enemy ids are 32-bit and never 0; the low half counts enemies of both sides.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/listlink.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/field/bullet.h"
#include "script/sptinf.h"
#include "script/sptlib.h"

#include <cstddef>
#include <cstdint>

struct SideTaskRow;
struct SprtGroupInf;
class EnemyCtrlInf;
class EnemyInf;
class MeshInf;
struct StateHash;

// EnemyInf::flags.
enum : uint32_t {
    kEnemyOnField = 0x1,  // has been inside the field at least once
    kEnemyBounded = 0x2,  // the position is clamped to moveBounds
    kEnemyTicked = 0x4,   // ticked this frame; the manager clears it
    kEnemyMirrored = 0x8, // the scripts' movement is mirrored horizontally
    kEnemyMoveAnim = 0x10,
    kEnemyDamaged = 0x20,
    kEnemyKillProof = 0x40, // spared by the kill-all operations
    kEnemyBoss = 0x80,
    kEnemyTimedOut = 0x100,
    kEnemyKilled = 0x200, // the manager deletes it at its next pass
    kEnemySimpleSprites = 0x400,
    kEnemyNotNearest = 0x800, // left out of the nearest-enemy searches
    kEnemyBombReactive = 0x1000,
    kEnemyBombLook = 0x2000,
    kEnemyBigLife = 0x4000,
    kEnemyBlink = 0x8000,
    kEnemySlowedOnce = 0x10000,
    kEnemyUncounted = 0x40000,
    kEnemyPurified = 0x80000,
    kEnemySpiritKind = 0x700000, // kind 1..7 in three bits; 0 an ordinary enemy
    kEnemySpiritCounted = 0x800000,
    kEnemyStruck = 0x1000000,
    kEnemyUpdated = 0x2000000,
    kEnemySurvivesDeath = 0x4000000,
    kEnemyScriptMark = 0x8000000, // set by the scripts and counted by them
};
constexpr int kEnemySpiritShift = 20;

// EnemyInf::protectFlags.
enum : uint32_t {
    kProtectBombLook = 0x1,
    kProtectNoContact = 0x2,
    kProtectLeaveSideways = 0x4,
    kProtectLeaveVertically = 0x8,
    kProtectKeepLife = 0x10,
    kProtectUntested = 0x20, // never hit-tested; its sprites are hidden
    kProtectNoDeath = 0x80,
    kProtectKillAll = 0x100,
    kProtectGrazeable = 0x200,
    kProtectFromKillAll = 0x400,
    kProtectContactKill = 0x800,
    kProtectRotatedShapes = 0x1000,
    kProtectNoFlash = 0x2000,
};

// EnemyInf::lifeFlags.
enum : uint32_t {
    kEnemyLifeSeventh = 0x1,
    kEnemyLifeDie = 0x2, // death requested
};

constexpr int kEnemySlots = 16;
constexpr int kEnemyLinkedSlots = 16;
constexpr int kEnemyPhases = 8;
constexpr int kEnemyNameBytes = 64;
constexpr int kEnemyInherited = 12;
constexpr int kEnemyEmitters = 16;
// The slots that follow the enemy; 14 and 15 keep their own position.
constexpr int kEnemyFollowingSlots = 14;

// The creation parameters; a block of 21 words that the extra attacks also
// build by hand.
struct EnemyParamInf {
    Vec3Inf pos;
    int32_t userParam;
    int32_t itemKind;
    int32_t life;
    int32_t mirror;        // bit 0: starts mirrored
    int32_t simpleSprites; // bit 0
    uint32_t inherited[kEnemyInherited];
    int32_t parentId;

    void clear();
};
static_assert(sizeof(EnemyParamInf) == 84);
static_assert(offsetof(EnemyParamInf, inherited) == 32);
static_assert(offsetof(EnemyParamInf, parentId) == 80);

// What an enemy drops at its death.
struct EnemyDropInf {
    int32_t side;
    int32_t mainKind;   // one item of this kind first (0 none)
    int32_t counts[20]; // items of kind k + 1
    int32_t countsTail; // cleared with counts
    int32_t extra[20];  // further items, fewer the later the enemy dies
    int32_t extraTail;
    int32_t timeLimit; // frames over which extra shrinks to 0
    TimerInf timer;    // frames since the record was set up
    float radiusX, radiusY;

    // Everything 0, both radii 32, the timer restarted.
    void clear();
    // Spawns the record's items around the point (random numbers from the
    // game's generator) and empties the counts.
    void drop(const Vec3Inf* point);
};

// A life threshold with its time limit and the subs its end starts.
struct EnemyPhaseInf {
    int32_t threshold; // -1 off
    int32_t timeLimit;
    char lifeSub[kEnemyNameBytes];
    char timeoutSub[kEnemyNameBytes];
};

// The eight phases of an enemy. Outside EnemyInf they are read-only, so that
// every change goes through EnemyInf, which keeps its indexes of the first
// phase with a threshold and of the first timed one in step with them.
class EnemyPhaseTable {
public:
    const EnemyPhaseInf& operator[](int k) const { return m_phases[k]; }
    const EnemyPhaseInf* begin() const { return m_phases; }
    const EnemyPhaseInf* end() const { return m_phases + kEnemyPhases; }

private:
    friend class EnemyInf;
    EnemyPhaseInf m_phases[kEnemyPhases] = {};
};
static_assert(sizeof(EnemyPhaseTable) == kEnemyPhases * sizeof(EnemyPhaseInf));

using EnemyRoutine = int (*)(EnemyInf* enemy);

class EnemyInf : public SptInf {
public:
    EnemyInf();
    ~EnemyInf() override;

    // The enemy instruction set.
    int execInstruction() override;
    // Engine variables (ids below -9881): values, and the addresses of those
    // a script may write.
    int32_t getIntVar(int id) override;
    void* getIntVarPtr(int id) override;
    float getFloatVar(int id) override;
    void* getFloatVarPtr(int id) override;

    Vec3Inf* getPos() { return &motion.pos; }
    // Killed, or left out of the searches for a target.
    bool isDown() const
    {
        return (flags & (kEnemyKilled | kEnemyNotNearest | kEnemySimpleSprites)) != 0;
    }
    // The sprite of slot n, or null (the slot is then emptied).
    SprtInf* getSlotSprt(int n);

    // One frame; non-zero when the enemy must be deleted.
    int tick();
    int runFrame();
    // The script and movement half of a frame (also used alone by the CPU's
    // look-ahead); -1 when the enemy is finished.
    int update();
    // update() at the enemy's own slowed game speed, as its tick runs it: how
    // the CPU opponent brings the enemy up to date before its manager does.
    int updateOncePerFrame();
    // The body hurts the player on contact.
    bool bodyHurts() const
    {
        return !(protectFlags & (kProtectNoContact | kProtectUntested)) &&
               noContactTimer.current <= 0 && !(flags & kEnemySimpleSprites);
    }
    int move();
    // The enemy position from the two motions, clamped to the bounds.
    void composePosition();
    void syncSprites();
    // One frame of the distortion grid, when the enemy has one.
    void gridStep();
    // The damage half of a frame; non-zero when the enemy must go.
    int takeDamage();
    // The death: sound, death sprite, items, ghost, combo and the death sub.
    // 1 when the enemy must go, 0 when its death sub keeps it alive.
    int die();
    // Phase k (0..7; others are ignored): its life threshold (negative
    // switches it off), time limit and the sub both of its ends start.
    void setPhase(int k, int threshold, int timeLimit, const char* sub);
    void setPhaseTimeoutSub(int k, const char* sub);
    // The sub to start when the current phase has ended by time or by life,
    // else null; each shows or settles what goes with it.
    const char* checkPhaseTimeout();
    const char* checkPhaseLife();
    // The angle from the last hit through the enemy (straight up when the
    // hit was on it).
    float deathAngle() const;
    // Restarts the script at a sub and runs it once; -1 when it ended.
    int restartAt(const char* name);

    void setDefaults();
    void applyParams(const EnemyParamInf& params);
    // Play fields and script threads (the determinism tests' digest).
    void hashState(StateHash& h) const;

    // The machine's argument operations on the running thread.
    int32_t getIntArg(int n) { return current->getIntArg(n); }
    float getFloatArg(int n) { return current->getFloatArg(n); }
    void* getIntArgPtr() { return current->getIntArgPtr(); }
    void* getFloatArgPtr(int n) { return current->getFloatArgPtr(n); }
    int32_t resolveIntArg(int n, uint32_t word) { return current->resolveIntArg(n, word); }
    float resolveFloatArg(int n, uint32_t word) { return current->resolveFloatArg(n, word); }

    // The side's manager, or null.
    EnemyCtrlInf* ctrl() const;

    uint32_t stepWord = 0; // bit 0: advanced by the look-ahead this step
    MotionInf prevMotion{};
    MotionInf motion{}; // its position is the enemy's position
    MotionInf absMotion{};
    MotionInf relMotion{};
    Vec2Inf hitboxSize{};
    Vec2Inf contactSize{};
    float shapeAngle = 0.0f;
    SprtID sprites[kEnemySlots];
    Vec3Inf spriteOffsets[kEnemySlots] = {};
    int32_t spriteParents[kEnemySlots] = {};
    int32_t mainAnm = 0, mainScript = 0, baseScript = 0, moveAnimState = 0;
    int32_t layerBase = 0;
    Vec3Inf lastHitPos{};
    int32_t userParam = 0;
    uint32_t inherited[kEnemyInherited] = {}; // int locals 0..3, float locals 4..11
    TimerInf scriptTimer{};
    float slowdown = 0.0f;
    float auraFactor = 0.0f;
    float mainHeight = 0.0f, mainWidth = 0.0f;
    float moveBounds[4] = {}; // centre x, centre y, width, height
    int32_t life = 0, maxLife = 0, lifeToPhase = 0, lifeRaw = 0, phaseThreshold = 0;
    int32_t totalDamage = 0;
    uint32_t lifeFlags = 0;
    int32_t pendingDamage = 0;
    int32_t flashFrames = 0;
    TimerInf invulnerableTimer{}, noContactTimer{}, damageTimer{};
    TimerInf ageTimer{};
    EnemyDropInf dropRecord{};
    int32_t deathSound = 0, deathScript = 0, deathAnm = 0, damageSound = 0;
    int32_t ghostValueA = 0, ghostValueB = 0;
    float ghostFloat = 0.0f;
    int32_t comboFrames = 0;
    int32_t keptWords[2] = {}; // two values scripts store with the enemy and nothing reads
    int32_t killGroup = 0;
    float bombDamageRate = 0.0f;
    int32_t difficulty = 0;
    uint32_t protectFlags = 0;
    uint32_t flags = 0;
    // The first phase with a threshold (firstPhase) and the first with a
    // threshold and a time limit (timedPhase), or -1: the phase checks read
    // them beside flags instead of scanning the phases, which lie on lines of
    // their own.
    int8_t firstPhase = -1, timedPhase = -1;
    int32_t bombScript = 0, normalScript = 0;
    EnemyRoutine frameCallback = nullptr;
    EnemyRoutine damageCallback = nullptr;
    EnemyRoutine contactCallback = nullptr;
    MeshInf* m_bossRMesh = nullptr;
    float gridMaxRadius = 0.0f, gridRadius = 0.0f;
    uint32_t gridColour = 0;
    float gridPhase1 = 0.0f, gridPhase2 = 0.0f;
    EnemyPhaseTable phases;
    int32_t linkedSlot = -1;
    char deathSub[kEnemyNameBytes] = {};
    int32_t cpuIgnoreCounter = 0; // frames the CPU opponent passes it over as a target

    // The members only the instruction set uses.
    int32_t anmIndex = 0; // the anm index the slot instructions create from
    InterpInf<Vec3Inf> absMoveInterp{}, relMoveInterp{};
    InterpInf<float> absAngleInterp{}, relAngleInterp{};
    InterpInf<float> absSpeedInterp{}, relSpeedInterp{};
    InterpInf<Vec2Inf> absCircleInterp{}, relCircleInterp{};   // radius, growth
    InterpInf<Vec2Inf> absEllipseInterp{}, relEllipseInterp{}; // axis angle, ratio
    BulletShooter emitters[kEnemyEmitters] = {};
    int32_t emitterExNext[kEnemyEmitters] = {};
    Vec3Inf emitterOffsets[kEnemyEmitters] = {};
    Vec3Inf emitterAbsPos[kEnemyEmitters] = {}; // z above 0.9: fire from this point
    float exclusionRadiusSq = 0.0f;

    int32_t id = 0;
    int32_t parentId = 0;
    int32_t stageAtCreation = 0;
    int32_t phaseBonus = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    ListLinkInf listLink; // in the manager's list
    int32_t idSlot = -1;  // its entry in the table of listed enemies by id, or -1

private:
    int auraTest();
    // Finds firstPhase and timedPhase again; every change of a phase's
    // threshold calls it.
    void findPhases();
    // The first phase whose threshold is 0 or more, or null.
    EnemyPhaseInf* currentPhase();
    void moveRecord(MotionInf& m, InterpInf<Vec3Inf>& move, InterpInf<float>& angle,
                    InterpInf<float>& speed, InterpInf<Vec2Inf>& circle,
                    InterpInf<Vec2Inf>& ellipse);
    void moveAnimation();
    void measureMainSprite();
    int fieldExit();
    void setSpriteSlowdown(float s);
    int contactKill();
    int32_t damageFromAreas(int* hitFlag);
    void countDamage(int32_t d, bool shot);
    int applyDamage(int32_t d);
    void bombLook();
    void touchPlayer();
    void flash();
    bool bombRunning() const;
};

// The side's script store: the main file and every file it includes, with
// the sprite files their include sections name.
class EclResourceInf : public SptResourceInf {
public:
    EclResourceInf(int side, SideTaskRow* row) : side(side), row(row) {}

    // Reads a script file (once per side) and adds it: 0, or -1 when it was
    // read before, cannot be read or is refused.
    int loadFile(const char* name) override;
    int readIncludeSection(const uint8_t* section, size_t size) override;

    int32_t side;
    SideTaskRow* row;
};

class EnemyCtrlInf : public TaskInf {
public:
    static constexpr int kMaxLoadedNames = 256;
    static constexpr int kAnmGroups = 30;
    static constexpr int kWaves = 41;

    // The manager of a side with its scripts from `name` and what it
    // includes; it stores itself in the side's row and starts disabled.
    static EnemyCtrlInf* create(int side, const char* name);
    // Deletes the side's manager, if any.
    static void destroySide(int side);

    EnemyCtrlInf();
    ~EnemyCtrlInf() override;
    void enable() override;

    EnemyInf* createEnemy(const char* name, const EnemyParamInf* params);
    EnemyInf* findEnemy(int32_t id);
    bool hasEnemy(int32_t id) { return findEnemy(id) != nullptr; }
    EnemyInf* getLinkedEnemy(int slot);
    SprtGroupInf* getAnmGroup(int index);
    // Removes everything the side's scripts made.
    void clearAll();
    int resetList();
    // Kill every enemy of the side but the protected ones: no items, their
    // death from (0, 192), their sprites gone. Of a group only; quietly
    // runs no death sub.
    void killAllEnemies();
    void killEnemiesOfGroup(int group);
    void killAllEnemiesQuietly();
    // Ids of the nearest enemy within `radius`, or of the nearest spirit
    // enemy within 320; 0 when none.
    int32_t findNearestEnemy(const Vec3Inf* point, float radius);
    int32_t findNearestGhost(const Vec3Inf* point);
    // The manager's words and each enemy in list order (the determinism
    // tests' digest).
    void hashState(StateHash& h) const;

    static int calc(void* owner);
    static int draw(void* owner);

    int32_t sharedInts[4] = {};
    float sharedFloats[8] = {};
    int32_t sharedWords[5] = {};
    int32_t linkedIds[kEnemyLinkedSlots] = {}; // tracked attack enemies (boss slots)
    int32_t incomingAttackLevel = 0;           // the level of the boss attack the rival sent last
    int32_t storyAttackFlag = 0;               // set by a story opponent's flagged boss attack
    int32_t bombCount = 0;                     // bombs started on the side
    uint32_t linkedOptions = 0;
    int32_t maxEnemies = 0;
    TimerInf frameTimer{};
    int32_t shotDamage = 0, otherDamage = 0;
    int32_t loadedCount = 0;
    char loadedNames[kMaxLoadedNames][kEnemyNameBytes] = {};
    int32_t waveCounts[kWaves] = {};
    int32_t waveRecords[2][kWaves] = {};
    int32_t waveCounter = 0;
    int32_t intTable[32][8] = {};
    float floatTable[32][8] = {};
    int32_t countdownFrames = 0;
    TimerInf countdownTimer{};
    int32_t scriptWord = 0;
    SprtGroupInf* anmGroups[kAnmGroups] = {};
    EclResourceInf* resource = nullptr;
    ListHeadInf enemies{}; // newest first
    int32_t enemyCount = 0;
    float lastDeathAngle = 0.0f;
    char waveName[256] = {};
    int32_t side = 0;
    SideTaskRow* row = nullptr;

private:
    void killWhere(bool quietly, bool ofGroup, int group);
    void countdownStep();
    void releaseSprites();
};

// The enemy with that id on side 0, else on side 1, else null.
EnemyInf* findEnemyBothSides(int32_t id);
// Listed enemies by the low half of their id, so that a search by id finds
// one without walking the lists (the hit areas ask for every enemy every
// frame). Only the managers write it.
extern EnemyInf* g_listedEnemies[0x10000];

// The id of the enemy created last, on either side.
extern int32_t g_lastEnemyId;
// The next enemy id: its low half counts every enemy of both sides and is
// never 0, its high half is the side that took the value before.
extern uint32_t g_nextEnemyId;
// Words every enemy script of the process shares.
extern int32_t g_scriptGlobals[4];
// Values by wave number that the scripts set; a spawned wave's value goes
// to g_scriptGlobals[0].
extern int32_t g_waveValues[EnemyCtrlInf::kWaves];
// Puts the enemy-id counter, the shared script words and the wave values
// back to their start: a new match plays from the same state whatever the
// process played before.
void resetEnemyGlobals();
