/*
 * Records ghost requests and publishes the latest controller created in g_ghostCtrl; the
 * destructor clears that pointer only if it still refers to this controller.
 */
#include "game/standin_ghost.h"

#include "core/frameorder.h"

#include <new>

GhostCtrlInf* g_ghostCtrl = nullptr;

void GhostCtrlInf::addGhost(int side, const Vec3Inf* pos, int a, int b, int kind, int extra,
                            float f)
{
    // The position is copied, so it need not outlive the call, but pos must not be null.
    ghosts.push_back({side, *pos, a, b, kind, extra, f});
}

namespace {
int ghostIdle(void*)
{
    return kChainNext;
}
} // namespace

GhostCtrlInf* GhostCtrlInf::create()
{
    GhostCtrlInf* g = new (std::nothrow) GhostCtrlInf();
    if (!g)
        return nullptr;
    g->calcNode = newCalcNode(&ghostIdle, kCalcGhost, g);
    g->drawNode = newDrawNode(&ghostIdle, kDrawGhost, g);
    g_ghostCtrl = g;
    return g;
}

GhostCtrlInf::~GhostCtrlInf()
{
    if (g_ghostCtrl == this)
        g_ghostCtrl = nullptr;
}
