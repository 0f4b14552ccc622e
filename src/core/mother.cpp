/*
 * Sets up the supervisor record and changes device render states in step with the sprite batch.
 * The fog and depth-write switches share switchState, which skips the work when the cached flag
 * already matches; setRenderState compares nothing and goes straight through.
 */
#include "core/mother.h"

#include "core/sprite/sprtctrl.h"

#include <cstring>

MotherInf g_mother;

MotherInf::MotherInf()
    : hInstance(nullptr), hwnd(nullptr), d3d(nullptr),
      device(nullptr), savedWindowRect{}, presentParams{}, desktopMode{}, surfaces{}, views{},
      currentView(nullptr), currentSide(0), fogCache(0), zWriteCache(0), runWord(0),
      runFlags(kRunCtor80 | kRunCtor400), noVsync(0), transitionSprt(0), currentScene(-2),
      nextScene(0), previousScene(0), newRun(0), textAnm(nullptr), startTime(0),
      versionData(nullptr), versionSize(0), loadingInf(nullptr), clearColor(0xff000000),
      calcNode(nullptr), frameSprts(nullptr), frameSprtsWidth(0)
{
}

namespace {

void switchState(uint8_t& cache, uint8_t want, D3DRENDERSTATETYPE state)
{
    if (cache == want)
        return;
    // Sprites batched so far must be drawn under the old state, so the flush comes before the
    // change.
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    cache = want;
    if (g_mother.device)
        g_mother.device->SetRenderState(state, want ? TRUE : FALSE);
}

} // namespace

void MotherInf::enableFog()
{
    switchState(fogCache, 1, D3DRS_FOGENABLE);
}

void MotherInf::disableFog()
{
    switchState(fogCache, 0, D3DRS_FOGENABLE);
}

void MotherInf::enableZWrite()
{
    switchState(zWriteCache, 1, D3DRS_ZWRITEENABLE);
}

void MotherInf::disableZWrite()
{
    switchState(zWriteCache, 0, D3DRS_ZWRITEENABLE);
}

void MotherInf::setRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Neither cache follows a change made here, so fog and depth writes belong to their own
    // switches.
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    if (device)
        device->SetRenderState(state, value);
}
