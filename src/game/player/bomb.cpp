/*
 * Runs one side's bomb from start to end. BombInf is the side's task: startBomb has the
 * character's factory make a bomb, then takes one from the stock and sets up the capacity drain,
 * while update and draw pass each frame on to the bomb. BombBaseInf holds what the characters'
 * bombs share. A bomb unhooks itself from the task in its destructor, and that is what makes the
 * task idle again.
 */
#include "game/player/bomb.h"

#include "core/frameorder.h"
#include "core/sprite/sprtctrl.h"
#include "game/enemy/enemy.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kLastCharacter = 18;

void refreshBombIcons(SideTaskRow* row)
{
    if (!row)
        return;
    hudRefreshBombs(row == sideTaskRow(1) ? 1 : 0);
}

} // namespace

// ---- the bomb base -----------------------------------------------------------

BombBaseInf::~BombBaseInf()
{
    releaseBombHolder();
}

// Only the bomb the task holds may reset it. One deleted before startBomb stored it, or a second
// call for the same bomb, stops at the holder test and leaves busy alone.
void BombBaseInf::releaseBombHolder()
{
    sprites[0].deleteSprt();
    sprites[1].deleteSprt();
    BombInf* holder = row ? row->bomb : nullptr;
    if (!holder || holder->bomb != this)
        return;
    holder->bomb = nullptr;
    holder->busy = 0;
    refreshBombIcons(row);
}

int BombBaseInf::start(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    timerSet(timer, 0);
    // The card step is the same as a hit's: run before busy is set, so a
    // bomb started while an earlier one is still busy marks the card.
    if (PlayerInf* p = row->player)
        p->touchCardOnHit();
    if (EnemyCtrlInf* m = row->enemyCtrl)
        ++m->bombCount;
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    return 0;
}

// The object is gone on return, so a caller must not touch it afterwards.
void BombBaseInf::abort()
{
    sprites[0].deleteSprt();
    sprites[1].deleteSprt();
    delete this;
}

void BombBaseInf::finishWithInterrupt()
{
    sprites[0].interrupt1();
    sprites[1].interrupt1();
    delete this;
}

// The part of base above 30 frames scales with capacity, 0.0004 being 1/2500. With base 101 and
// capacity 1250 it gives 30 + 71 * 0.5 = 65.5, cut to 65. The percent comes after the minimum, so
// 50 percent makes that 32 even when the minimum is 60.
void BombBaseInf::computeDuration(int base, int minimum)
{
    SideStatusInf* st = row ? row->status : nullptr;
    const int capacity = st ? st->getGaugeMax() : 2500;
    const int percent = st ? clampStatusField(st->rateC, 0, 200) : 100;
    const int scaled =
        static_cast<int>(30.0 + (base - 30) * static_cast<double>(capacity) * 0.0004);
    duration = std::max(scaled, minimum);
    duration = duration * percent / 100;
}

void BombBaseInf::drainCapacity()
{
    const int v = interpStep(capacityDrain);
    if (SideStatusInf* st = row ? row->status : nullptr)
        st->gaugeMax = std::clamp(v, 0, 2500);
}

// ---- the task ----------------------------------------------------------------

BombInf* BombInf::create(int s)
{
    BombInf* b = new (std::nothrow) BombInf();
    if (!b)
        return nullptr;
    b->calcNode = newEnabledCalcNode(&BombInf::update, kCalcBomb, b);
    b->drawNode = newEnabledDrawNode(&BombInf::draw, kDrawBomb, b);
    timerSet(b->bombTimer, 0);
    b->side = s != 0 ? 1 : 0;
    b->row = sideTaskRow(b->side);
    b->row->bomb = b;
    return b;
}

BombInf::~BombInf()
{
    // Deleted while row->bomb still points here, because the bomb's destructor finds its task
    // through the row.
    delete bomb;
    bomb = nullptr;
    if (row && row->bomb == this)
        row->bomb = nullptr;
}

bool BombInf::canBomb()
{
    SideStatusInf* st = row ? row->status : nullptr;
    if (!st || clampStatusField(st->bombs, 0, 10) <= 0)
        return false;
    if (busy == 1)
        return false;
    if (!hudExists() || dialogueRunning())
        return false;
    // A status was found above, so row cannot be null here.
    const EnemyCtrlInf* m = row->enemyCtrl;
    return m && m->enemyCount > 0;
}

void BombInf::startBomb()
{
    // The old bomb goes first: its destructor clears busy, which would otherwise undo the new
    // start.
    delete bomb;
    bomb = nullptr;
    SideStatusInf* st = row ? row->status : nullptr;
    // 19 has no entry of its own and plays the last one.
    const int chara = std::min(st ? st->getCharacter() : 0, kLastCharacter);
    const BombFactory make = g_bombFactories[chara];
    bomb = make ? make(side) : nullptr;
    if (!bomb)
        return; // nothing started: nothing taken
    busy = 1;
    timerSet(bombTimer, 0);
    const int capacity = st ? st->getGaugeMax() : 0;
    // Reads the bomb's duration, so the factory must have set it by the time it returns.
    interpStartInt(bomb->capacityDrain, bomb->duration, kEaseLinear, capacity, 0);
    if (st) {
        st->bombs = std::max(st->bombs - 1, 0);
        // The stock is also cut to its cap: 9 bombs with a cap of 7 become 8, then 7.
        const int cap = clampStatusField(st->bombsCap, 0, 7);
        if (st->bombs > cap)
            st->bombs = cap;
    }
    refreshBombIcons(row);
}

int BombInf::update(void* self)
{
    auto* b = static_cast<BombInf*>(self);
    setSprtSide(b->side);
    // finish may delete the bomb; the destructor then nulls b->bomb, so draw does not reach a dead
    // object.
    if (b->bomb && b->bomb->update() != 0)
        b->bomb->finish();
    timerTick(b->bombTimer);
    return kChainNext;
}

int BombInf::draw(void* self)
{
    auto* b = static_cast<BombInf*>(self);
    if (b->bomb)
        b->bomb->draw();
    return kChainNext;
}
