/*
 * Keeps a replay task whose calc node does nothing each frame, reachable through g_replayInf.
 */
#include "game/standin_replay.h"

#include "core/frameorder.h"

ReplayInf* g_replayInf = nullptr;
char g_replayName[256] = {};

namespace {
int replayIdle(void*)
{
    return kChainNext;
}
} // namespace

ReplayInf::ReplayInf()
{
    g_replayInf = this;
}

ReplayInf::~ReplayInf()
{
    // A newer replay may have taken the global over, and then it must stay.
    if (g_replayInf == this)
        g_replayInf = nullptr;
}

int ReplayInf::init(int m, const char*)
{
    mode = m;
    calcNode = newCalcNode(&replayIdle, kCalcReplay, this);
    return calcNode ? 0 : -1;
}

void ReplayInf::enable()
{
    TaskInf::enable();
    ++enables;
}
