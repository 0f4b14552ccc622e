/*
 * Holds the global play state and the accessors that keep its fields in range. Bounded fields are
 * read through a clamp that writes the corrected value back, so a read can change the record and a
 * getter cannot be const. Setters for lives, bombs, score and bonuses apply their limits as they
 * store, and the bomb and life changes also tell the HUD to redraw. The free functions at the end
 * hand out the single global record or forward to it.
 */
#include "game/base/status.h"

#include "game/base/matchlink.h"

#include "core/sound.h"

#include <cstdint>
#include <cstring>

SideTaskTable g_sideTaskTable{};
// The GameStatusInf constructor runs here, so status starts with the values of initProcessStart
// and not with plain zeros.
GameDataInf g_gameData{};

// The field is taken by reference so the repair stays: a stored lives of 9 read with -1..7 returns
// 7 and is 7 from then on.
int clampStatusField(int32_t& field, int lo, int hi)
{
    if (field < lo)
        field = lo;
    else if (field > hi)
        field = hi;
    return field;
}

namespace {

int clampStore(int32_t& field, int lo, int hi)
{
    return clampStatusField(field, lo, hi);
}

} // namespace

// The caps stay 0, so setBombs and addBombs leave no bombs until bombsCap is set. The side field
// is 0 too, in both records, and the HUD calls use it, so it has to be filled in afterwards.
void SideStatusInf::initProcessStart()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    powerMax = 400;
    powerStep = 100;
    lives = -1;
}

int SideStatusInf::getCharacter()
{
    return clampStore(character, 0, 19);
}

// Returns the number actually stored, which may differ from the one asked for: 25 becomes 19.
int SideStatusInf::setCharacter(int c)
{
    character = c;
    return clampStore(character, 0, 19);
}

int SideStatusInf::getStartCard()
{
    return clampStore(startCard, 0, 200);
}

int SideStatusInf::setStartCard(int id)
{
    startCard = id;
    return clampStore(startCard, 0, 200);
}

int GameStatusInf::getVsKind()
{
    return clampStore(vsMode, 0, 4);
}

int GameStatusInf::setVsKind(int kind)
{
    vsMode = kind;
    return clampStore(vsMode, 0, 4);
}

int SideStatusInf::getControlType()
{
    return clampStore(controlType, 0, 2);
}
int SideStatusInf::getGaugeMax()
{
    return clampStore(gaugeMax, 0, 2500);
}
int SideStatusInf::getExAttackLevel()
{
    return clampStore(exAttackLevel, 0, 7);
}
int SideStatusInf::getBossAttackLevel()
{
    return clampStore(bossAttackLevel, 0, 7);
}
int SideStatusInf::getLives()
{
    return clampStore(lives, -1, 7);
}
// Looks only at the fixed range and not at livesCap; loseLife is what applies the cap.
void SideStatusInf::setLives(int n)
{
    lives = n < -1 ? -1 : n > 7 ? 7 : n;
}
int SideStatusInf::getLifeCap()
{
    return clampStore(livesCap, 0, 7);
}
int SideStatusInf::getWins()
{
    return clampStore(roundsWon, 0, 9);
}

namespace {

constexpr int kSoundStock = 46;

void refreshBombIcons(const SideStatusInf& s)
{
    hudRefreshBombs(s.side);
}

} // namespace

int SideStatusInf::loseLife(int)
{
    const int cap = clampStore(livesCap, 0, 7);
    // Tested before the loss, so a side that was at its cap drops its pieces too.
    if (lives >= cap)
        lifePieces = 0;
    // Lives never go below -1: a side with none left stays at none.
    lives = lives > 0 ? lives - 1 : -1;
    // Lives may stand above the cap. With lives 5 and cap 3 the loss gives 4, which is then cut to
    // 3.
    if (lives > cap) {
        lives = cap;
        lifePieces = 0;
    }
    hudRefreshLives(side);
    return 1;
}

// Leaves bombPieces alone, unlike addBombs, which clears them at the cap.
void SideStatusInf::setBombs(int n)
{
    bombs = n < 0 ? 0 : n;
    const int cap = clampStore(bombsCap, 0, 7);
    if (bombs > cap)
        bombs = cap;
    refreshBombIcons(*this);
}

void SideStatusInf::addBombs(int n, bool sound)
{
    // Widened so a large n cannot wrap the count; a count below zero means none.
    const int64_t sum = static_cast<int64_t>(bombs) + n;
    bombs = static_cast<int32_t>(sum < 0 ? 0 : sum > INT32_MAX ? INT32_MAX : sum);
    const int cap = clampStore(bombsCap, 0, 7);
    if (bombs >= cap)
        bombPieces = 0;
    // With a cap of 3, going from 2 to 3 clears the pieces and plays the sound; adding one at 3
    // gives 4, which is cut back in silence.
    if (bombs > cap)
        bombs = cap;
    else if (sound)
        g_soundCtrl.playSE(kSoundStock, 0);
    refreshBombIcons(*this);
}

void SideStatusInf::addBombPiece(int)
{
    const int cap = clampStore(bombsCap, 0, 7);
    if (bombs >= cap) {
        bombPieces = 0;
        return;
    }
    g_soundCtrl.playSE(kSoundStock, 0);
    // A damaged count below zero starts again from none.
    bombPieces = bombPieces < 0 ? 1 : bombPieces + 1;
    // Pieces count 1, 2, and the third turns into a bomb. addBombs then plays the stock sound
    // again if the bomb fits, on top of the one above.
    if (bombPieces > 2) {
        bombPieces = 0;
        addBombs(1, true);
    }
    refreshBombIcons(*this);
}

int SideStatusInf::getItemGaugeRate()
{
    return clampStore(rateD, 0, 100);
}
int SideStatusInf::getNearDamageBonus()
{
    return clampStore(nearDamageBonus, 0, 100);
}

void SideStatusInf::addScore(uint32_t points)
{
    constexpr uint64_t kScoreCap = 999999999;
    // Integer division drops the last digit of each award: 1239 adds 123, and awards below 10 add
    // nothing. The 64-bit sum leaves ample room above the cap, so it is cut before it could wrap.
    score += points / 10;
    if (score > kScoreCap)
        score = kScoreCap;
}

namespace {

constexpr int kBonusCap = 999999;

// Widened to 64 bits so the sum cannot overflow before it is clamped. A negative n lowers the
// field, but not below 0.
void addClamped(int32_t& field, int n, int hi)
{
    const int64_t v = static_cast<int64_t>(field) + n;
    field = static_cast<int32_t>(v < 0 ? 0 : v > hi ? hi : v);
}

} // namespace

void SideStatusInf::addBonus(int n)
{
    addClamped(bonusCount, n, kBonusCap);
}
void SideStatusInf::addBonusOffered(int n)
{
    addClamped(bonusOffered, n, kBonusCap);
}
int SideStatusInf::getPower()
{
    return clampStore(power, 0, 400);
}
int SideStatusInf::optionCount()
{
    const int p = getPower();
    // The step is raised to at least 100 before dividing, so a zeroed powerStep cannot divide by
    // zero. With a step of 100, power 399 gives 3 and 400 gives 4.
    return p / clampStore(powerStep, 100, 400);
}
int SideStatusInf::getHitRadiusPercent()
{
    return clampStore(hitRadiusPercent, 0, 100);
}

int SideStatusInf::getLevel()
{
    // The cap is itself clamped and stored first, then bounds the level. A level of 50 read under
    // a cap of 30 becomes 30 for good; raising the cap later does not bring it back.
    return clampStore(level, 0, clampStore(levelCap, 0, 200));
}

void GameStatusInf::initProcessStart()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Must follow the memset, which wipes both side records along with the rest.
    for (SideStatusInf& s : sides)
        s.initProcessStart();
    rankInterval = 1;
    practiceSpell = -1;
    musicMark = -1;
    reserved2620 = -1;
}

int GameStatusInf::getDifficulty()
{
    return clampStore(difficulty, 0, 99999);
}
int GameStatusInf::getStage()
{
    return clampStore(stage, 0, 999);
}
int GameStatusInf::getWorld()
{
    return clampStore(world, 0, 999);
}
int GameStatusInf::getContinues()
{
    return clampStore(continues, 0, 9);
}
int GameStatusInf::getGameMode()
{
    return clampStore(gameMode, 0, 3);
}
int GameStatusInf::getRoundsToWin()
{
    return clampStore(roundsToWin, 0, 9);
}
int GameStatusInf::getTimeLimit()
{
    return clampStore(timeLimit, 0, 356400);
}
int GameStatusInf::getTimeLeft()
{
    return clampStore(timeLeft, 0, 356400);
}

// Stores n unchecked; getWorld brings it into 0..999 when it is next read.
void GameStatusInf::setBackground(int n)
{
    world = n;
    reserved2496 = -1;
    reserved2504 = 0;
}

int GameStatusInf::getRank()
{
    return clampStore(rank, 0, clampStore(rankMax, 0, 200));
}
int GameStatusInf::getMusicMark()
{
    return clampStore(musicMark, -1, 9999);
}
int GameStatusInf::getMissTotal()
{
    return clampStore(missTotal, 0, 99999);
}
int GameStatusInf::getPhaseCounter()
{
    return clampStore(eventCounter, 0, 999);
}

void GameStatusInf::pushValues(int value, int times)
{
    // The count is repaired before it serves as an index. Values that do not fit are dropped: with
    // 254 stored and times 5, two go in.
    if (valueCount < 0 || valueCount > 256)
        valueCount = valueCount < 0 ? 0 : 256;
    for (int i = 0; i < times && valueCount < 256; ++i)
        values[valueCount++] = value;
}

// The reference is not const because the read may write a clamped value back into the caller's
// record.
int readDifficulty(GameDataInf& data)
{
    return data.status.getDifficulty();
}
int clampGameCounter(GameDataInf& data)
{
    return data.status.getPhaseCounter();
}
int getContinues()
{
    return g_gameData.status.getContinues();
}

// Any non-zero side, negative ones included, gives record 1, so the index stays within the array.
// The pointer is into the global record, so changes through it take effect at once.
SideStatusInf* getSideStatus(int side)
{
    return &g_gameData.status.sides[side != 0 ? 1 : 0];
}
GameStatusInf* getGameStatus()
{
    return &g_gameData.status;
}

void addScore(uint32_t points)
{
    g_gameData.status.sides[0].addScore(points);
}
