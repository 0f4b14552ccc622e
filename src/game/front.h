// The head-up display's sprite file is preloaded during boot on a worker
// thread of its own; the display waits for its done flag before it loads the
// file itself.
#pragma once

#include "core/thread.h"

#include <atomic>

extern ThreadInf g_frontPreloadThread;
// 1 once the preload has ended, whatever its result.
extern std::atomic<int> g_frontPreloadDone;
// 0 when "front.anm" loaded, 1 when it could not be.
extern std::atomic<int> g_frontPreloadResult;

// The preload itself (the thread's routine): 0, or 1 on failure.
unsigned __stdcall preloadFrontThread(void* arg);
// Restarts the preload thread (the done flag starts cleared).
void startFrontPreload();
void stopFrontPreload();
