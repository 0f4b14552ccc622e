// The engine's run: start-up, the main loop, restarts in place and the
// teardown, as WinMain performs them. The game's entry point and the test
// programs call engineRun with the game layer they run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// What the engine calls in the game layer: the scene supervisor's start-up
// and shutdown, the configuration reader, the supervisor's worker, the
// render targets it keeps and the frame-rate meter. These are the only calls
// from the engine into the game.
struct GameLink {
    int (*loadConfig)();            // reads vemo.cfg; 0, or -1 when it cannot be written
    int (*start)();                 // registers the supervisor; 0 run, -1 end, else restart
    void (*shutdown)();             // the end of the game's own objects
    void (*stopWorker)();           // stops the supervisor's first worker thread
    void (*releaseRenderTargets)(); // before a device reset
    void (*initScreenFrame)();      // after a device reset
    int (*snapShotScreen)(const char* path);
    void (*measureFrameRate)(); // after each present
    bool (*onlinePlay)();       // the network task exists: no vertical-blank wait
};

// The small allocator object made first and deleted last by the run.
struct MemAllocInf {
    int32_t word = 0;
    void* alloc(size_t size, const char* tag);
    void free(void* block);
    void nothing() {}
};
extern MemAllocInf* g_memAlloc;

// The game layer of the current run (null outside a run).
extern const GameLink* g_gameLink;

// WinMain's work; returns WinMain's result (0).
int engineRun(HINSTANCE instance, const GameLink& game);

// The main loop's step for a lost device that can be reset again or a
// pending mode change, taken before a frame. A mode the display cannot take
// (a full-screen size it lacks) brings the mode before back; false only when
// even that fails, which ends the run. A test program that runs frames itself
// takes it where the loop would.
bool resetSequence();
