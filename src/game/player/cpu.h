// The CPU opponent: the task that steers a side whose control type is CPU.
// Once a frame, before the side's player, it brings the side's enemies,
// bullets and lasers up to date, looks at what can hurt the player and what
// the player can shoot, and writes the side's button word where an input
// device's word would go. CPUHitInf holds the snapshot and makes the
// decisions: dodge with a one-frame look-ahead over eighteen moves, line up
// under a target, charge towards a goal level, bomb when nothing is safe. In
// story mode the CPU also runs the stage's script of extra and boss attacks
// (CPUStoryInf), fed by what the human player does.
#pragma once

#include "core/funcchain.h"
#include "core/vecmath.h"
#include "game/field/laser.h"

#include <cstdint>

struct SideTaskRow;
struct StateHash;
class EnemyInf;
class CPUStoryInf;

// Button bits the CPU's word uses and the moves it picks from: a move index
// is direction + 9 x focused, directions as the player numbers them (0 none,
// 1 up, 2 down, 3 left, 4 right, 5 up-left, 6 up-right, 7 down-left,
// 8 down-right).
constexpr int kCpuMoves = 18;
constexpr uint32_t kCpuNoSafeMove = (1u << kCpuMoves) - 1;
// The button bits of each direction.
inline constexpr uint32_t kCpuDirectionBits[9] = {0x00, 0x10, 0x20, 0x40, 0x80,
                                                  0x50, 0x90, 0x60, 0xA0};
// What each move falls back to when it is dangerous, in order of preference
// (the focused moves use the rows of their unfocused twins).
inline constexpr int8_t kCpuAlternatives[9][16] = {
    {2, 7, 8, 4, 3, 6, 5, 1, 11, 16, 17, 13, 12, 15, 14, 10},
    {0, 4, 3, 7, 8, 6, 5, 2, 9, 13, 12, 16, 17, 15, 14, 11},
    {0, 7, 8, 4, 3, 6, 5, 1, 9, 16, 17, 13, 12, 15, 14, 10},
    {7, 0, 2, 5, 8, 6, 4, 1, 16, 9, 11, 14, 17, 15, 13, 10},
    {8, 0, 2, 6, 7, 5, 3, 1, 17, 9, 11, 15, 16, 14, 12, 10},
    {3, 7, 0, 2, 8, 4, 6, 1, 12, 16, 9, 11, 17, 13, 15, 10},
    {4, 8, 0, 2, 7, 3, 5, 1, 13, 17, 9, 11, 16, 12, 14, 10},
    {3, 8, 5, 2, 0, 4, 6, 1, 12, 17, 14, 11, 9, 13, 15, 10},
    {4, 7, 2, 0, 6, 3, 5, 1, 13, 16, 15, 11, 9, 12, 14, 10},
};

// The snapshot of a side's field and the decisions made from it.
class CPUHitInf {
public:
    static constexpr int kRecords = 8000;

    CPUHitInf(int side, SideTaskRow* row);
    CPUHitInf(const CPUHitInf&) = delete;
    CPUHitInf& operator=(const CPUHitInf&) = delete;

    // The index of the target record to line up under, or -1.
    virtual int pickTarget();
    // The side's button word for this frame.
    virtual uint32_t findSafeSpot();
    // Sets the direction (and focus, charge) that lines the player up under
    // target record `target`.
    virtual void approachTarget(int target);
    virtual ~CPUHitInf();

    // Brings the side's bullets, lasers and enemies up to date for this frame
    // and fills both arrays from them.
    void snapshot();
    // Bit i set: move i ends within `radius` of a threat.
    uint32_t scanMoves(float radius) const;
    // The index of the threat record to dodge, or -1; writes its nearest
    // point.
    int pickThreat();
    void steerTowards(const LaserHitDataInf& target, float xMargin, float maxBelow, float minBelow);
    // The target record is a spirit enemy that has not been disabled.
    bool isLiveGhost(int target) const;
    void hashState(StateHash& h) const;

    LaserHitDataInf threats[kRecords];
    LaserHitDataInf targets[kRecords];
    EnemyInf* targetEnemies[kRecords]; // the enemy of each target record
    int32_t threatCount = 0;
    Vec3Inf playerPos{};
    int32_t targetCount = 0;
    int32_t heldMove = 0;
    int32_t holdCounter = 0;
    int32_t chargeAfter = 0;     // frames the charge button stays pressed after a ghost
    int32_t ghostCharge = 0;     // ghost frames counted; never reset
    int32_t chargeGoal = 2;      // 2 skill, 3 extra attack, 4 boss attack
    int32_t direction = 0;       // this frame's move
    int32_t focused = 0;         // 1: focused speed and the slow button
    int32_t charge = 0;          // 1: press the charge button
    int32_t directionBefore = 0; // the move chosen before dodging
    int32_t side;
    SideTaskRow* row;

protected:
    // A bullet's course, kept for its threat record: its heading is worked
    // out only when pickThreat comes close enough to read it (most of
    // thousands of bullets never are).
    struct Course {
        float x, y;
        bool pending;
    };
    Course courses[kRecords];
    // The threat record's heading, worked out now if it waited.
    float headingOf(int threat);

    // The nearest eligible target, with Korrin's ghost weighting when asked.
    int nearestTarget(bool firstPass, bool weightGhosts);
    // Focus when under it, charge at a live ghost, and steer: below a live
    // ghost (when not near the top) within the margin and the band given,
    // else 160..256 below within 12.
    void approach(int target, float ghostMargin, float ghostMaxBelow, float ghostMinBelow);

private:
    void takeBullets();
    void takeLasers();
    void takeEnemies();
    void takeEnemy(EnemyInf* e);
    int chooseDirectionBeforeDodging(int target);
    // Step 9 and 10: the dodge and the field edges; false when the dodge
    // settles on standing still.
    bool dodge();
    void updateChargeGoal();
    void avoidDangerousMove(uint32_t mask);
};

// Every character but Korrin.
class CPUHitVaneliInf : public CPUHitInf {
public:
    using CPUHitInf::CPUHitInf;
    void approachTarget(int target) override;
};

// Korrin: ghosts close by count as three times nearer, and it chases ghosts
// from further below.
class CPUHitKorrinInf : public CPUHitInf {
public:
    using CPUHitInf::CPUHitInf;
    int pickTarget() override;
    void approachTarget(int target) override;
};

class CPUInf : public TaskInf {
public:
    CPUInf() = default;
    // Removes the nodes, deletes the decision object and the story script
    // and clears row slot 13.
    ~CPUInf() override;
    // The side's CPU in slot 13, its nodes registered disabled, the side's
    // button record marked CPU-driven: 0, or -1 when it cannot be made.
    int init(int side);
    static int update(void* self);
    static int draw(void* self);
    // The story script's attack charge grows by n, while the attack sent
    // last is not on either field.
    void addStoryCharge(int n);
    void hashState(StateHash& h) const;

    CPUHitInf* cpuHit = nullptr;
    CPUStoryInf* story = nullptr; // story stages 1..6 only
    int32_t riskLevel = 0;        // 0..100; the chance in percent to keep a dangerous move
    int32_t versusFrames = 0;     // versus frames played without a dialogue
    uint32_t word = 0;            // the button word written last
    int32_t side = 0;
    SideTaskRow* row = nullptr;
};

// A stage's script of attacks against the human side.
class CPUStoryInf {
public:
    // Sets side 1's item gauge rate by the difficulty.
    CPUStoryInf();
    virtual ~CPUStoryInf() = default;
    virtual void run() {}
    int getState();
    int nextState();
    int getCharge();
    void hashState(StateHash& h) const;

    int32_t state = 0;        // 0..1000
    int32_t attackCharge = 0; // 0..10000
};

// One step of a story script: the charge it needs, whether it waits for the
// CPU's attacks to leave the rival's field, the extra-attack levels it adds
// and the attack it sends.
struct CPUStoryStep {
    enum Action : int8_t { kExtra, kBoss, kFlaggedBoss };
    int16_t charge;
    bool wait;
    int8_t levelUp;
    Action action;
    int8_t levels[4]; // by difficulty 0..3
};

class CPUScriptedStoryInf : public CPUStoryInf {
public:
    CPUScriptedStoryInf(const CPUStoryStep* steps, int count) : steps(steps), count(count) {}
    void run() override;

    const CPUStoryStep* steps;
    int count;
};

#define VEMO_CPU_STAGE_STORY(n)                                                                    \
    class CPUStage##n##StoryInf : public CPUScriptedStoryInf {                                     \
    public:                                                                                        \
        CPUStage##n##StoryInf();                                                                   \
    };
VEMO_CPU_STAGE_STORY(1)
VEMO_CPU_STAGE_STORY(2)
VEMO_CPU_STAGE_STORY(3)
VEMO_CPU_STAGE_STORY(4)
VEMO_CPU_STAGE_STORY(5)
VEMO_CPU_STAGE_STORY(6)
#undef VEMO_CPU_STAGE_STORY

// The script of story stage 1..6, or null for any other stage.
CPUStoryInf* createStoryScript(int stage);
