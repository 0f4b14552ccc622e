// The supervisor's render pipeline: the ten render phases that frame the draw
// chain, the two off-screen surfaces play is drawn into, the eight
// screen-frame sprites that put them on the screen, strip sprites and
// screenshots.
#pragma once

#include "core/sprite/sprtinf.h"

#include <cstdint>

// One draw node per phase; the owner is the phase's priority.
int renderPhase(void* owner);
// Around device resets: the surfaces go before, the frame comes back after.
void releaseRenderTargets();
void initScreenFrame();
// Writes the game area as a 24-bit bitmap on a worker thread: 0, -1 without
// a back buffer, 1 for a back-buffer format it cannot read.
int snapShotScreen(const char* path);

// The eight screen-frame sprites of the supervisor (start-up and shutdown).
void createFrameSprites();
void deleteFrameSprites();
// The script a frame sprite runs at a back-buffer width; -1 when the width
// has no screen frame.
int frameSprtScript(int sprite, int backBufferWidth);

// The game's work on the frame sprites: an interrupt delivered at once and,
// with `step`, one more script step. Loader threads ask for it and the
// supervisor carries it out on the main thread, which draws the sprites.
void requestFrameSprtInterrupt(int sprite, int interrupt, bool step);
void runFrameSprtRequests();
// One script step of a frame sprite (main thread).
void stepFrameSprt(int sprite);

// Replacements for the drawing of phases 15 and 26; none is set by default.
using PhaseHook = void (*)();
extern PhaseHook g_phase15Hook;
extern PhaseHook g_phase26Hook;
void clearPhaseHooks();

// A sprite of the screen file carrying a triangle strip of 2 x `count`
// screen vertices in its extra data (a mesh's column pair): script 105 on
// layer 39, or `script` on layer 40. Null without the screen file.
SprtInf* createStripSprt(SprtID* out, int count);
SprtInf* createStripSprtOnLayer(SprtID* out, int count, int script);
