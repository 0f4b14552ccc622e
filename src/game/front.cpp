#include "game/front.h"

#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "game/gamemsg.h"

ThreadInf g_frontPreloadThread;
std::atomic<int> g_frontPreloadDone{0};
std::atomic<int> g_frontPreloadResult{0};

namespace {
constexpr int kFrontSlot = 5;
} // namespace

unsigned __stdcall preloadFrontThread(void*)
{
    SprtGroupInf* g = preloadAnim(kFrontSlot, "front.anm");
    const bool ok = g && g->ready();
    // A quit ends the wait early; that is no damage to report.
    if (!ok && !sprtQuitRequested())
        logPrintf("%s", kMsgDataBroken);
    // The display waits on the flag either way; a failure is its result.
    g_frontPreloadResult = ok ? 0 : 1;
    g_frontPreloadDone = 1;
    g_frontPreloadThread.running = 0;
    return ok ? 0 : 1;
}

void startFrontPreload()
{
    g_frontPreloadThread.stop();
    g_frontPreloadDone = 0;
    g_frontPreloadResult = 0;
    g_frontPreloadThread.start(&preloadFrontThread, nullptr);
}

void stopFrontPreload()
{
    g_frontPreloadThread.stop();
}
