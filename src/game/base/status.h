// The process-wide play state: the side task table, the two side status
// records and the game status record. GameStatusInf is copied byte for byte
// into replay stage headers and its rule words are read in place by the
// netplay add-on, so its layout is a file format.
#pragma once

#include <cstddef>
#include <cstdint>

class BulletInf;
class PlayerInf;
class EnemyCtrlInf;
class ItemInf;
class CardInf;
class LaserInf;
class AuraCtrlInf;
class BombInf;
class AbilityInf;
class SmallScoreInf;
class EffectInf;
class HitCtrlInf;
class CPUInf;
class ExtraAttackInf;
struct SideStatusInf;

// How the tasks of one side find each other; slots in this order.
struct SideTaskRow {
    BulletInf* bullet;           // 0
    PlayerInf* player;           // 1
    EnemyCtrlInf* enemyCtrl;     // 2
    ItemInf* item;               // 3
    CardInf* card;               // 4
    LaserInf* laser;             // 5
    AuraCtrlInf* auraCtrl;       // 6
    BombInf* bomb;               // 7
    AbilityInf* ability;         // 8
    SmallScoreInf* smallScore;   // 9
    EffectInf* effect;           // 10
    SideStatusInf* status;       // 11
    HitCtrlInf* hitCtrl;         // 12
    CPUInf* cpu;                 // 13
    ExtraAttackInf* extraAttack; // 14
};
static_assert(sizeof(SideTaskRow) == 15 * sizeof(void*));
static_assert(offsetof(SideTaskRow, status) == 11 * sizeof(void*));

struct SideTaskTable {
    SideTaskRow rows[2];
};
extern SideTaskTable g_sideTaskTable;

// The row of a side (any non-zero side is side 1).
inline SideTaskRow* sideTaskRow(int side)
{
    return &g_sideTaskTable.rows[side != 0 ? 1 : 0];
}

// The state of one side. Readers of bounded fields go through the accessors,
// which clamp the stored value, store it back and return it.
struct SideStatusInf {
    uint64_t score; // units of 10 points
    int32_t controlType;
    int32_t character;
    int32_t startCard; // the ability card a versus game starts with (0..200)
    int32_t power;
    int32_t powerMax;
    int32_t powerStep;
    int32_t gaugeMax;
    int32_t gaugeLevel1;
    int32_t skillThreshold;
    int32_t exThreshold;
    int32_t bossThreshold;
    int32_t exAttackLevel;
    int32_t bossAttackLevel;
    int32_t levelCap;
    int32_t level;
    int32_t skillCount;
    int32_t exAttackCount;
    int32_t bossAttackCount;
    int32_t lives;
    int32_t livesCap;
    int32_t lifePieces;
    int32_t reserved92;
    int32_t misses;
    int32_t bombs;
    int32_t bombPieces;
    int32_t reserved108;
    int32_t bombsCap;
    int32_t bonusCount;   // phase bonuses paid (0..999999)
    int32_t bonusOffered; // phase bonuses offered (0..999999)
    int32_t graze;
    int32_t hitRadiusPercent;
    int32_t chargeRate;
    int32_t rateB;
    int32_t rateC;
    int32_t reserved144;
    int32_t rateD; // the item gauge rate: percent of a cancel item's gauge gain
    uint8_t spiritContactGuard;
    uint8_t pad153[3];
    int32_t barrierA;
    int32_t barrierB;
    uint8_t wolfBoost;
    uint8_t otterBoost;
    uint8_t eagleBoost;
    uint8_t wolfWeaken;
    uint8_t otterWeaken;
    uint8_t eagleWeaken;
    uint8_t wolfContactGuard;
    uint8_t otterContactGuard;
    uint8_t eagleContactGuard;
    uint8_t pad173[3];
    int32_t nearDamageBonus;
    uint8_t slowBulletFlag;
    uint8_t bombPieceOnRelease;
    uint8_t barrierClearFlag;
    uint8_t pad183;
    int32_t roundsWon;
    int32_t side;

    // The values every side record holds at process start.
    void initProcessStart();

    int getCharacter();
    int setCharacter(int c);
    int getControlType();
    int getStartCard();
    int setStartCard(int id);
    int getGaugeMax();
    int getExAttackLevel();
    int getBossAttackLevel();
    int getLives();
    // lives = n, kept within -1..7.
    void setLives(int n);
    int getLifeCap();
    int getWins();
    // One life less (never below -1), within the life cap; the life icons
    // follow. Returns 1.
    int loseLife(int unused = 0);
    // bombs = n within the bomb cap (0..7); the bomb icons follow.
    void setBombs(int n);
    // n more bombs up to the cap (the pieces clear once the cap is reached);
    // with `sound`, a bomb that fits plays the stock sound.
    void addBombs(int n, bool sound);
    // One bomb piece; the third makes a bomb. At the cap pieces are dropped.
    void addBombPiece(int unused = 0);
    // Percent of the gauge gain a collected cancel item gives (0..100).
    int getItemGaugeRate();
    // Non-zero: hits near the player do half as much damage again (0..100).
    int getNearDamageBonus();
    // Adds points / 10 to the score, which stops at 999999999.
    void addScore(uint32_t points);
    // Raise the bonus counters, which stay within 0..999999.
    void addBonus(int n);
    void addBonusOffered(int n);
    int getPower();
    // Options the power allows: power (0..400) / powerStep (100..400).
    int optionCount();
    // The level, within 0 and its cap (itself within 0..200).
    int getLevel();
    // The share of the player's hit radius in use, 0..100.
    int getHitRadiusPercent();
};

static_assert(sizeof(SideStatusInf) == 192);
static_assert(offsetof(SideStatusInf, controlType) == 8);
static_assert(offsetof(SideStatusInf, character) == 12);
static_assert(offsetof(SideStatusInf, power) == 20);
static_assert(offsetof(SideStatusInf, gaugeMax) == 32);
static_assert(offsetof(SideStatusInf, levelCap) == 60);
static_assert(offsetof(SideStatusInf, lives) == 80);
static_assert(offsetof(SideStatusInf, misses) == 96);
static_assert(offsetof(SideStatusInf, bombs) == 100);
static_assert(offsetof(SideStatusInf, bombsCap) == 112);
static_assert(offsetof(SideStatusInf, bonusCount) == 116);
static_assert(offsetof(SideStatusInf, bonusOffered) == 120);
static_assert(offsetof(SideStatusInf, graze) == 124);
static_assert(offsetof(SideStatusInf, rateD) == 148);
static_assert(offsetof(SideStatusInf, spiritContactGuard) == 152);
static_assert(offsetof(SideStatusInf, barrierA) == 156);
static_assert(offsetof(SideStatusInf, wolfBoost) == 164);
static_assert(offsetof(SideStatusInf, eagleContactGuard) == 172);
static_assert(offsetof(SideStatusInf, nearDamageBonus) == 176);
static_assert(offsetof(SideStatusInf, slowBulletFlag) == 180);
static_assert(offsetof(SideStatusInf, barrierClearFlag) == 182);
static_assert(offsetof(SideStatusInf, roundsWon) == 184);
static_assert(offsetof(SideStatusInf, side) == 188);

// Both sides and the state of the match or story run.
struct GameStatusInf {
    SideStatusInf sides[2];
    int32_t difficulty;
    int32_t gameMode;
    int32_t vsMode;
    int32_t continues;
    int32_t rank;
    int32_t rankStart;
    int32_t rankMax;
    int32_t rankInterval;
    int32_t waveWord; // 0..99999, set by the enemy scripts' wave instructions
    int32_t values[256];
    int32_t randomBytes[256];
    int32_t valueCount;
    int32_t bgmFrames;
    int32_t bgmFrames2;
    int32_t stage;
    int32_t startStage;
    int32_t world;
    int32_t eventCounter;
    int32_t reserved2496;
    int32_t reserved2500;
    int32_t reserved2504;
    int32_t practiceSpell; // the spell card practised, -1 none
    int32_t musicMark;     // -1..9999; 0 or more resumes a replay's music
    int32_t missTotal;
    int32_t waveTally; // 0..99999, waves counted by the enemy scripts
    int32_t reserved2524;
    int32_t reserved2528;
    int32_t reserved2532;
    int32_t reserved2536;
    int32_t metRivals[20];
    int32_t reserved2620;
    uint32_t vsRules;
    uint32_t sideRules[2];
    int32_t timeLimit;
    int32_t timeLeft;
    int32_t roundsToWin;

    GameStatusInf() { initProcessStart(); }
    void initProcessStart();

    int getDifficulty();
    int getStage();
    // The stage background's number.
    int getWorld();
    int getContinues();
    // Each clamps its field to the range given and stores it back.
    int getRank();         // 0..rankMax (itself 0..200)
    int getMusicMark();    // -1..9999
    int getMissTotal();    // 0..99999
    int getPhaseCounter(); // eventCounter, 0..999
    int getGameMode();
    int getRoundsToWin();
    int getTimeLimit();
    int getTimeLeft();
    // World n becomes the stage background of the next game.
    void setBackground(int n);
    bool isOnlineVersus() const { return gameMode == 2 && vsMode == 3; }
    // The versus kind, kept within 0..4.
    int getVsKind();
    int setVsKind(int kind);
    void pushValues(int value, int times);
};

static_assert(sizeof(GameStatusInf) == 2648);
static_assert(offsetof(GameStatusInf, sides) + sizeof(SideStatusInf) == 192);
static_assert(offsetof(GameStatusInf, difficulty) == 384);
static_assert(offsetof(GameStatusInf, gameMode) == 388);
static_assert(offsetof(GameStatusInf, vsMode) == 392);
static_assert(offsetof(GameStatusInf, rankInterval) == 412);
static_assert(offsetof(GameStatusInf, values) == 420);
static_assert(offsetof(GameStatusInf, randomBytes) == 1444);
static_assert(offsetof(GameStatusInf, valueCount) == 2468);
static_assert(offsetof(GameStatusInf, stage) == 2480);
static_assert(offsetof(GameStatusInf, eventCounter) == 2492);
static_assert(offsetof(GameStatusInf, waveWord) == 416);
static_assert(offsetof(GameStatusInf, musicMark) == 2512);
static_assert(offsetof(GameStatusInf, missTotal) == 2516);
static_assert(offsetof(GameStatusInf, waveTally) == 2520);
static_assert(offsetof(GameStatusInf, metRivals) == 2540);
static_assert(offsetof(GameStatusInf, reserved2620) == 2620);
static_assert(offsetof(GameStatusInf, vsRules) == 2624);
static_assert(offsetof(GameStatusInf, sideRules) == 2628);
static_assert(offsetof(GameStatusInf, timeLimit) == 2636);
static_assert(offsetof(GameStatusInf, roundsToWin) == 2644);

// gameFlags bits.
enum : uint32_t {
    kGameFlagFollowOn = 0x1,
    kGameFlagVsContinues = 0x2,
    kGameFlagStageCleared = 0x4,
    kGameFlagHiScore = 0x8,
    kGameFlagContinued = 0x10,
    kGameFlagMusic20 = 0x20,
    kGameFlagMusic40 = 0x40,
    kGameFlagDemo = 0x80,
};

// The global that holds GameStatusInf.
struct GameDataInf {
    uint64_t hiScore;
    int32_t hiScoreContinues;
    uint32_t gameFlags;
    int32_t reserved16;
    int32_t menuWord;
    int32_t reserved24[2];
    GameStatusInf status;
    int32_t savedDifficulty;
    double playClockStart;
    int32_t reservedEnd;
};
static_assert(offsetof(GameDataInf, gameFlags) == 12);
static_assert(offsetof(GameDataInf, status) == 32);
static_assert(offsetof(GameDataInf, savedDifficulty) == 32 + sizeof(GameStatusInf));

extern GameDataInf g_gameData;

// The clamp-and-store pattern every bounded field is read with.
int clampStatusField(int32_t& field, int lo, int hi);

int readDifficulty(GameDataInf& data);
int clampGameCounter(GameDataInf& data);
int getContinues();
SideStatusInf* getSideStatus(int side);
GameStatusInf* getGameStatus();
// Points scored in play all go to side 0's score, whichever side scores.
void addScore(uint32_t points);
