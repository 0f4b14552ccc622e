#include "game/standin_bomb.h"

int BombBaseInf::onHitArea(const Vec3Inf* point, const Vec3Inf*)
{
    ++notified;
    if (point)
        lastPoint = *point;
    return 0;
}
