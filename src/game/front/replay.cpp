/*
 * Keeps the 16-bit input views in step with the full button words. The task's calc node steps
 * every record once a frame while a game exists, and the task's own life runs from createReplay()
 * through enableReplay() to deleteReplay().
 */
#include "game/front/replay.h"

#include "core/frameorder.h"
#include "core/pad.h"
#include "game/base/pauselink.h"
#include "game/match/game.h"
#include "game/net/network.h"

#include <cstring>
#include <new>

ReplayInf* g_replayInf = nullptr;

namespace {
void clearView(PadStateInf& pad)
{
    std::memset(pad.altRepeatCount, 0, sizeof pad.altRepeatCount);
    std::memset(pad.altHoldFrames, 0, sizeof pad.altHoldFrames);
    pad.altCurrent = pad.altPrevious = pad.altRepeat = 0;
    pad.altPressed = pad.altReleased = pad.altHeld = 0;
}
} // namespace

void stepInputView(PadStateInf& pad)
{
    // The old value has to be kept before it is overwritten, as updateView() runs on the finished
    // pair. A word of 0x00080010 gives a view of 0x0010.
    pad.altPrevious = pad.altCurrent;
    pad.altCurrent = pad.current & 0xFFFF;
    pad.updateView();
}

void updateAllInputViews()
{
    for (PadStateInf& pad : g_padState)
        stepInputView(pad);
    if (NetworkInf* net = g_networkInf)
        for (PadStateInf& pad : net->pads)
            stepInputView(pad);
}

ReplayInf::~ReplayInf()
{
    if (g_replayInf == this)
        g_replayInf = nullptr;
}

int ReplayInf::init()
{
    g_replayInf = this;
    calcNode = newCalcNode(&ReplayInf::updateInputViews, kCalcReplay, this);
    return calcNode ? 0 : -1;
}

void ReplayInf::enable()
{
    TaskInf::enable();
    clearView(g_padState[0]);
}

int ReplayInf::updateInputViews(void*)
{
    if (g_gameInf)
        updateAllInputViews();
    return kChainNext;
}

// --- What the game task asks of it ---------------------------------------------------

int createReplay()
{
    ReplayInf* r = new (std::nothrow) ReplayInf();
    // init() publishes the task before it makes the node; after a failure the destructor clears
    // the global again.
    if (!r || r->init() != 0) {
        delete r;
        return -1;
    }
    return 0;
}

void deleteReplay()
{
    delete g_replayInf;
}

void enableReplay()
{
    if (g_replayInf)
        g_replayInf->enable();
}
