#include "game/standin_aura.h"

int AuraInf::hitTestPoint(const Vec3Inf* pos, float r)
{
    const float dx = pos->x - motion.pos.x, dy = pos->y - motion.pos.y;
    const float reach = radius + r;
    if (dx * dx + dy * dy >= reach * reach)
        return 0;
    return purifying ? -2 : destroying ? -1 : 1;
}

int AuraCtrlInf::hitTestPoint(const Vec3Inf* pos, float r)
{
    if (activeFrames > 0 || (aura && aura->isActive()))
        return aura ? aura->hitTestPoint(pos, r) : 0;
    return 0;
}
