#include "game/standin/standin_replay.h"

#include "core/frameorder.h"
#include "core/pad.h"

ReplayInf* g_replayInf = nullptr;
char g_replayName[256] = {};

namespace {
// The players' 16-bit views of their sides' button words: previous is the
// last current, current the raw word's low half.
int replayIdle(void*)
{
    for (int s = 0; s < 2; ++s) {
        if (PadStateInf* pad = g_padStates[s]) {
            pad->altPrevious = pad->altCurrent;
            pad->altCurrent = pad->current & 0xFFFF;
            pad->updateAlt();
        }
    }
    return kChainNext;
}
} // namespace

ReplayInf::ReplayInf()
{
    g_replayInf = this;
}

ReplayInf::~ReplayInf()
{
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

bool ReplayInf::cardTime(int index, int32_t* out) const
{
    if (index < 0 || static_cast<size_t>(index) >= cardTimes.size())
        return false;
    *out = cardTimes[static_cast<size_t>(index)];
    return true;
}
