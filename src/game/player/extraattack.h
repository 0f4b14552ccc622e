// Extra attacks: what a side puts on its rival's field. One task per side
// keeps the point bank the player's gains fill, the two combo pressures that
// send attacks by themselves, the object limit and count, and the side's
// character controller; the controller sends the standard attacks (enemy
// subs on the rival's field) with their cut-in and warning banner, and runs
// the character's own extra-attack objects.
#pragma once

#include "core/funcchain.h"
#include "core/interp.h"
#include "core/listlink.h"
#include "core/motion.h"
#include "core/sprite/sprtinf.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/enemy/enemy.h"

#include <cstdint>

struct SideTaskRow;
struct StateHash;
class ExtraAttackInf;

// The base of every extra-attack object: a copy of its launch block, a
// flight, an interpolator and a sprite, run and drawn by its controller.
class ExtraAttackBaseInf {
public:
    virtual ~ExtraAttackBaseInf();
    // Copies the block, restarts the timer and takes the side from word 15.
    virtual int init(const EnemyParamInf* block);
    // Non-zero once the object has ended.
    virtual int update() { return 0; }
    virtual void drawOnField() {}
    virtual void drawOnScreen() {}
    // Unlinks and deletes the object.
    virtual int destroy();
    // What a character's object adds to the play-state digest.
    virtual void hashExtra(StateHash&) const {}

    // Word 15 of the block: the sender's side; word 20: non-zero when the
    // object keeps no count slot after its end.
    EnemyParamInf params{};
    TimerInf timer{};
    int32_t flightDuration = 0;
    MotionInf motion{};
    InterpInf<Vec3Inf> interp{};
    int32_t work[6] = {};
    ListLinkInf link{};
    SprtID pooledSprite;
    SprtInf sprite{};
    int32_t charaWord = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// The launch block word that holds the sender's side, the one that marks an
// object anyObjectMarked looks for, and the one that, when 0, makes the
// ended object take a count slot.
int32_t launchWord(const EnemyParamInf& block, int word);
void setLaunchWord(EnemyParamInf& block, int word, int32_t value);
constexpr int kLaunchSideWord = 15;
constexpr int kLaunchMarkerWord = 18;
constexpr int kLaunchLastWord = 20;

// Banner kinds.
enum : int32_t {
    kBannerExtraAttack = 3,
    kBannerBossAttack = 4,
};

// The base of every character's extra-attack controller.
class ExtraAttackCharaBaseInf {
public:
    virtual ~ExtraAttackCharaBaseInf();
    virtual int init(int side);
    virtual bool isActive() { return skillTimer.current >= 0; }
    // A charge released at or above the base level, at the player's place.
    virtual int setTarget(const Vec3Inf* pos);
    // 0 when the skill started; non-zero refuses it.
    virtual int launchSkill() { return 0; }
    virtual int spawnExtraAttack();
    virtual int spawnLevelAttack();
    virtual int spawnBossAttack(int level);
    virtual bool anyObjectActive() { return false; }
    // An attack enemy of this kind is still tracked on the rival's field.
    virtual bool anySlotActive();
    // One extra-attack object from a launch block, linked into `objects`.
    virtual int launch(const EnemyParamInf* block);
    // Character overrides end by running this: the object walk.
    virtual int update();
    virtual void drawObjectsOnField();
    virtual void drawObjectsOnScreen();
    virtual int reserved14() { return 0; }
    virtual int reserved15() { return 0; }
    virtual void destroyAllObjects() {}
    virtual int startCutIn(int kind);
    virtual int drawBanner();
    // What a character's controller adds to the play-state digest.
    virtual void hashExtra(StateHash&) const {}

    // init, then the player's cut-in scripts 0 and 1.
    int initWithCutIns(int side);
    // True when one of the objects has its marker word (word 18) at 1.
    bool anyObjectMarked();
    // Calls destroy of every object.
    void destroyEveryObject();
    ExtraAttackInf* task() const;

    TimerInf timer{};
    MotionInf motion{}; // the standard attacks start at motion.pos
    ListHeadInf objects{};
    TimerInf skillTimer{}; // -1 when no skill runs
    Vec3Inf targetPoint{};
    SprtID cutInSprite;     // the player's cut-in
    SprtID auraCutInSprite; // the aura file's cut-in
    int32_t cutInScript[2] = {0, 0};
    int32_t cutInShown = 0;
    int32_t bannerKind = 0;
    int32_t bannerTimer = -1;
    int32_t shownExLevel = 0;
    int32_t shownBossLevel = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;

private:
    int spawnStandard(const char* sub, int kind, int level);
};

// The factory of each character's controller, by character 0..18.
using ExtraAttackFactory = ExtraAttackCharaBaseInf* (*)(int side);
extern const ExtraAttackFactory g_extraAttackFactories[19];

class ExtraAttackInf : public TaskInf {
public:
    static constexpr int kCountSlots = 100;

    // Made by the player's create function, its nodes registered disabled.
    static ExtraAttackInf* create(int side);
    ExtraAttackInf() = default;
    ~ExtraAttackInf() override;
    void enable() override;

    static int update(void* self);
    static int drawOnField(void* self);
    static int drawOnScreen(void* self);

    void setLimits(int limit, int life);
    void addPoints(int n, const Vec3Inf* pos);
    void sendExtraAttack();
    void sendLevelAttack();
    void sendBossAttack(int level);
    void sendFlaggedBossAttack(int level);
    // An ended object counts for slotLife more frames in the first free slot.
    void takeCountSlot();
    // Bank, pressures, lockouts, slots, the controller and its objects (the
    // determinism tests' digest).
    void hashState(StateHash& h) const;

    funcChainInf* screenNode = nullptr; // the second draw node
    ExtraAttackCharaBaseInf* controller = nullptr;
    int32_t pointBank = 0;
    int32_t comboPressure = 0;
    int32_t bossPressure = 0;
    int32_t pressureCooldown = 0;
    int32_t bossLockout = 0;
    int32_t comboLockout = 0;
    int32_t objectLimit = 20;
    int32_t objectCount = 0;
    int32_t slotLife = 240;
    int32_t countSlots[kCountSlots] = {};
    Vec3Inf pointOrigin{};
    TimerInf frameTimer{};
    int32_t side = 0;
    SideTaskRow* row = nullptr;

    // The versus limit steps (frames of frameTimer) already taken.
    int32_t limitSteps = 0;

private:
    void countBossAttack();
};
