#include "game/standin_ghost.h"

GhostCtrlInf* g_ghostCtrl = nullptr;

void GhostCtrlInf::addGhost(int side, const Vec3Inf* pos, int a, int b, int kind, int extra,
                            float f)
{
    ghosts.push_back({side, *pos, a, b, kind, extra, f});
}
