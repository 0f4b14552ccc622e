/*
 * Counts rendered frames against the wall clock and turns them into a rate about once a second.
 * measure() produces that rate and, during a game, adds to the slowdown totals; draw() only reads
 * the latest rate and prints it.
 */
#include "game/base/fps.h"

#include "core/device.h"
#include "core/frameorder.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/screen.h"
#include "game/base/ascii.h"
#include "game/base/scenes.h"
#include "game/base/status.h"

#include <windows.h>

FPSInf* g_fpsInf = nullptr;

namespace {

int64_t ticksNow()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

} // namespace

FPSInf::FPSInf()
{
    lastTime = getClockSeconds();
    ticks[0] = ticks[1] = ticksNow();
    drawNode = newEnabledDrawNode(&FPSInf::draw, kDrawFrameRate, this);
}

FPSInf::~FPSInf()
{
    // Only the registered meter clears the global, which lets createFPSInf() build a new one after
    // a delete.
    if (g_fpsInf == this)
        g_fpsInf = nullptr;
}

void FPSInf::measure()
{
    const double now = getClockSeconds();
    // If the clock steps back, the interval restarts here; otherwise no rate would appear until
    // the clock caught up.
    if (lastTime > now)
        lastTime = now;
    if (now - lastTime >= 1.0) {
        fps = static_cast<float>(frames / (now - lastTime));
        lastTime = now;
        fastSeconds = fps > 65.0f ? fastSeconds + 1 : 0;
        if (isGameRunning()) {
            // A measurement at 45 fps adds 60 expected and 45 effective frames; anything above 57
            // counts as a full 60.
            if (!anyPlayFlag(kPlayHoldsFrameTotals)) {
                expectedFrames += 60.0;
                effectiveFrames += fps > 57.0f ? 60.0 : fps;
            }
            clearPlayFlags(kPlayBuildFrame);
        }
        frames = 0;
    }
    // Counted after the reset, so this frame opens the new interval. With frameSkip 1, 30 calls a
    // second read as 60 fps.
    frames += 1 + g_mother.config.frameSkip;
}

void FPSInf::resetClock()
{
    ticks[0] = ticks[1] = ticksNow();
}

void FPSInf::resetGameTotals()
{
    effectiveFrames = 0;
    expectedFrames = 0;
}

uint32_t fpsTextColor(float fps)
{
    if (fps < 30.0f)
        return 0xff5050ff;
    if (fps < 40.0f)
        return 0xffa0a0ff;
    return 0xffffffff;
}

int FPSInf::draw(void* owner)
{
    const FPSInf* self = static_cast<const FPSInf*>(owner);
    AsciiInf* text = g_asciiInf;
    const int scene = g_mother.nextScene;
    const bool hidden = scene == kSceneTitle || scene == kSceneEnding;
    if (!text || (hidden && !getGameStatus()->isOnlineVersus()))
        return kChainNext;
    text->color = fpsTextColor(self->fps);
    text->print(Vec3Inf{588, 470, 0}, "%2.1ffps", self->fps + 0.05f);
    // The text object is shared, so its colour goes back to white.
    text->color = 0xffffffff;
    return kChainNext;
}

void createFPSInf()
{
    if (!g_fpsInf)
        g_fpsInf = new FPSInf();
}

void deleteFPSInf()
{
    delete g_fpsInf;
}
