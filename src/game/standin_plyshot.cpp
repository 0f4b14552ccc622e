/*
 * Retires shots along with their hit areas, and finds shots by searching the player's list in
 * order.
 */
#include "game/standin_plyshot.h"

#include "game/hit.h"
#include "game/status.h"

int ShotDataInf::vanish()
{
    state = 2;
    if (row && row->hitCtrl)
        if (HitInf* a = row->hitCtrl->findHit(hitAreaId))
            a->release();
    // Dropped so the shot no longer names the released area.
    hitAreaId = 0;
    return power;
}

ShotDataInf* ShotInf::findShot(uint32_t id) const
{
    for (ShotDataInf* s : live)
        if (s && s->id == id)
            return s;
    return nullptr;
}
