/*
 * Attaches a CPU task to its side's row and marks that side's pad state as steered; any non-zero
 * argument to init counts as side 1.
 */
#include "game/standin_cpu.h"

#include "core/frameorder.h"
#include "core/pad.h"
#include "game/status.h"

namespace {
int cpuIdle(void*)
{
    return kChainNext;
}
} // namespace

int CPUInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    calcNode = newCalcNode(&cpuIdle, kCalcCpu, this);
    drawNode = newDrawNode(&cpuIdle, kDrawCpu, this);
    row->cpu = this;
    g_padState[side].systemOnly = 1;
    return 0;
}

CPUInf::~CPUInf()
{
    if (row && row->cpu == this)
        row->cpu = nullptr;
}
