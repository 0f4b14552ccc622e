#include "game/standin_aura.h"

int AuraInf::hitTestPoint(const Vec3Inf* pos, float r)
{
    const float dx = pos->x - motion.pos.x, dy = pos->y - motion.pos.y;
    const float reach = radius + r;
    if (dx * dx + dy * dy >= reach * reach)
        return 0;
    return purifying ? -2 : 1;
}
