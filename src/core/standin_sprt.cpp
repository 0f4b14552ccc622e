/*
 * Defines the manager pointer, null until assigned, and starts all four capture requests idle.
 */
#include "core/standin_sprt.h"

SprtCtrlInf* g_sprtCtrl = nullptr;

SprtCtrlInf::SprtCtrlInf()
{
    for (auto& c : captures) {
        for (int32_t& v : c)
            v = 0;
        c[0] = -1;
    }
}

void beginSprtFrame() {}
void releaseAnimRenderTargets() {}
void recreateAnimRenderTargets() {}
