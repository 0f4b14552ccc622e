/*
 * Registers a side's bomb task with nodes that do nothing and records what it is asked; the
 * destructor empties the slot only while it still holds this task.
 */
#include "game/standin_bomb.h"

#include "core/frameorder.h"
#include "game/status.h"

#include <new>

namespace {
int bombIdle(void*)
{
    return kChainNext;
}
} // namespace

BombInf* BombInf::create(int s)
{
    BombInf* b = new (std::nothrow) BombInf();
    if (!b)
        return nullptr;
    b->side = s != 0 ? 1 : 0;
    b->row = sideTaskRow(b->side);
    b->calcNode = newEnabledCalcNode(&bombIdle, kCalcBomb, b);
    b->drawNode = newEnabledDrawNode(&bombIdle, kDrawBomb, b);
    timerSet(b->bombTimer, 0);
    b->row->bomb = b;
    return b;
}

BombInf::~BombInf()
{
    if (row && row->bomb == this)
        row->bomb = nullptr;
}

int BombBaseInf::onHitArea(const Vec3Inf* point, const Vec3Inf*)
{
    ++notified;
    // A null point is counted but leaves lastPoint as it was.
    if (point)
        lastPoint = *point;
    return 0;
}

void BombInf::finish()
{
    ++finishes;
    // This lets canBomb succeed again; bomb and bombTimer keep their values.
    busy = 0;
}
