// Opening the pause menu (the sound queue's drain and the copies of both
// playfields into the frozen-field textures) at 640x480 and 1280x960, and
// the per-frame view step of all six button records.
#include "benchutil.h"
#include "core/device.h"
#include "core/sprite/sprtctrl.h"
#include "writers/archive_writer.h"
#include "core/funcchain.h"
#include "core/grpfont.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/pauselink.h"
#include "game/base/status.h"
#include "game/front/pause.h"
#include "game/front/replay.h"

#include "demo/demo_screen.h"

#include <cstdio>
#include <vector>

namespace {

// Each of the five rounds times 200,000 steps as one block and divides by that count, since a
// single step is too short to time well by itself. The median of the five averages is printed.
void viewStep()
{
    // Four local records and the online task's two, buttons changing as play
    // changes them: a tap, a hold and a release in turn.
    PadStateInf online[2]{};
    constexpr int kSteps = 200000;
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        const double t0 = benchNow();
        for (int i = 0; i < kSteps; ++i) {
            // Shot is down for the first 40 of every 90 steps, and up for one step in 7. At i = 0
            // both bits are set, at i = 40 neither is, and at i = 42 only up is.
            const uint32_t word = (i % 90 < 40 ? uint32_t{kButtonShot} : 0u) |
                                  (i % 7 == 0 ? uint32_t{kButtonUp} : 0u);
            for (PadStateInf& p : g_padState) {
                p.current = word;
                stepInputView(p);
            }
            for (PadStateInf& p : online) {
                // The XOR flips only the shot bit, so these two records press shot when the other
                // ones release it.
                p.current = word ^ kButtonShot;
                stepInputView(p);
            }
        }
        times.push_back((benchNow() - t0) / kSteps);
    }
    std::printf("pause: the view step of six records: %.3f us per frame (median of 5 runs of %d)\n",
                benchMedianUs(times), kSteps);
}

void openPause(int w, int h)
{
    // The scale is measured against a width of 640, so 640 gives 1.0 and 1280 gives 2.0. initViews
    // below must get the same size and scale.
    g_mainWindow.renderScale = w / 640.0f;
    g_mainWindow.fullScreenWidth = w;
    g_mainWindow.fullScreenHeight = h;
    g_mother.presentParams.BackBufferWidth = static_cast<UINT>(w);
    g_mother.presentParams.BackBufferHeight = static_cast<UINT>(h);
    initViews(w, h, w / 640.0f);
    IDirect3DSurface9* drawn = nullptr;
    if (FAILED(g_mother.device->CreateRenderTarget(static_cast<UINT>(w), static_cast<UINT>(h),
                                                   D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                   &drawn, nullptr))) {
        std::printf("pause: no %dx%d surface\n", w, h);
        return;
    }
    g_mother.device->ColorFill(drawn, nullptr, D3DCOLOR_XRGB(40, 80, 120));
    // The test surface takes this slot only for the timed opens. The old pointer goes back before
    // drawn is released, so the table never keeps a released surface.
    IDirect3DSurface9* const kept = g_mother.surfaces[kSurfaceA];
    g_mother.surfaces[kSurfaceA] = drawn;
    constexpr int kOpens = 60;
    std::vector<double> times;
    for (int i = 0; i < kOpens; ++i) {
        const double t0 = benchNow();
        openSidePause(0);
        times.push_back(benchNow() - t0);
        // Closing happens after the time is taken, so it isn't counted, and each open starts from
        // the closed state with the menu flag clear.
        g_pauseInf->setKind(PauseInf::kClosed);
        clearPlayFlags(kPlayPauseMenu);
    }
    std::printf("pause: opening the menu at %dx%d: %.3f ms (median of %d, both fields copied "
                "and the sound queue drained)\n",
                w, h, benchMedianUs(times) / 1000.0, kOpens);
    g_mother.surfaces[kSurfaceA] = kept;
    drawn->Release();
}

} // namespace

int main()
{
    // This needs only the pad records, so its figure is printed even when the sprite setup fails
    // and main returns early.
    viewStep();
    if (!benchSpriteSetup("pause"))
        return 0;
    g_funcCtrl = new FuncCtrlInf();
    uint32_t flags = 0;
    bindPlayFlags(&flags);
    g_gameData.status.sides[0].controlType = 0;
    g_gameData.status.sides[1].controlType = 1;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    g_mother.presentParams.BackBufferWidth = 640;
    g_mother.presentParams.BackBufferHeight = 480;
    initViews(640, 480, 1.0f);
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    initFonts();
    ArchiveWriter w;
    addDemoScreenMembers(w);
    // text.anm is tried only once the archive is open, so "archive open" in the message below
    // means that the load itself failed.
    const bool opened = benchOpenArchive(w, "bench_pause.dat");
    if (!opened || !loadAnimNow(0, "text.anm")) {
        std::printf("pause: the demo files did not load (archive %s)\n",
                    opened ? "open" : "not open");
        return 0;
    }
    // The task must exist before openPause, which uses g_pauseInf after each open.
    if (createPause() != 0) {
        std::printf("pause: the pause task was not made\n");
        return 0;
    }
    openPause(640, 480);
    openPause(1280, 960);
    destroyPause();
    // Every slot is unloaded while the controller still exists, and the pointer is nulled once it
    // is deleted.
    for (int s = 0; s < SprtCtrlInf::kGroupSlots; ++s)
        g_sprtCtrl->unloadAnim(s);
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
    deleteFonts();
    return 0;
}
