/*
 * Gives the game a pause task whose calc node polls the pads and, on a pause press, sets the next
 * scene. createPause() publishes the task in g_pauseInf, and the destructor clears that pointer
 * again.
 */
#include "game/standin/standin_pause.h"

#include "core/frameorder.h"
#include "core/mother.h"
#include "core/pad.h"
#include "game/base/scenes.h"

#include <new>

PauseInf* g_pauseInf = nullptr;

namespace {
int pauseIdle(void*)
{
    return kChainNext;
}

// Until the pause menu exists, the pause button leaves the game for the
// title (which reopens on the character page).
int pauseCalc(void*)
{
    for (int i = 0; i < 3; ++i)
        if (g_padStates[i] && (g_padStates[i]->pressed & kButtonPause)) {
            if (g_pauseInf)
                ++g_pauseInf->pauseOpens;
            g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
            // One press is enough; without this, two pads pausing on the same frame would count
            // two opens.
            break;
        }
    return kChainNext;
}
} // namespace

PauseInf::~PauseInf()
{
    // The test leaves the pointer alone when it already refers to another task.
    if (g_pauseInf == this)
        g_pauseInf = nullptr;
}

int createPause()
{
    PauseInf* p = new (std::nothrow) PauseInf();
    if (!p)
        return -1;
    p->calcNode = newCalcNode(&pauseCalc, kCalcPause, p);
    p->drawNode = newDrawNode(&pauseIdle, kDrawPause, p);
    g_pauseInf = p;
    return 0;
}

void deletePause()
{
    delete g_pauseInf;
}

void openPauseMenu()
{
    if (g_pauseInf) {
        g_pauseInf->open = 1;
        ++g_pauseInf->pauseOpens;
    }
}

void openContinueMenu()
{
    if (g_pauseInf)
        ++g_pauseInf->continueOpens;
    g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
}
