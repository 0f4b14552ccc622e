// Boot and on-screen text. The boot: from the boot scene to the title on the
// demo data, every frame calculated and drawn as the game does (without its
// pacing), in milliseconds and frames. The text overlay at its cap: 320 texts
// of 40 glyphs queued every frame; the glyph quads it lays out and pushes per
// millisecond, and the draw time of such a frame (until the device has drawn
// it) beside an empty one.

#include "benchutil.h"
#include "core/device.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/view.h"
#include "core/window.h"
#include "game/ascii.h"
#include "game/mother.h"
#include "game/render.h"

#include "demo_data.h"

#include <cstdio>
#include <string>

namespace {

void drawFrame()
{
    IDirect3DDevice9* d = g_mother.device;
    d->BeginScene();
    beginSprtFrame();
    g_sprtCtrl->flushBatch();
    g_mother.selectView(kViewFull);
    runDrawChain(g_funcCtrl);
    g_sprtCtrl->flushBatch();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

bool setUp()
{
    g_funcCtrl = new FuncCtrlInf;
    if (!benchSpriteSetup("boot"))
        return false;
    MotherInf& m = g_mother;
    m.presentParams.BackBufferWidth = 640;
    m.presentParams.BackBufferHeight = 480;
    g_mainWindow.renderScale = g_displayScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    updateViewports();
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    createFrameSprites();
    for (int p : kRenderPhasePriorities)
        newEnabledDrawNode(&renderPhase, p, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    newEnabledCalcNode(&MotherInf::update, kCalcSupervisor, &m);
    ArchiveWriter w;
    addDemoMembers(w);
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    return w.write(dir + "bench_boot.dat") && g_arcMngr.open("bench_boot.dat");
}

// Frames from the boot scene until the title is current; false on a quit.
bool bootToTitle(int& frames, double& ms)
{
    g_mother.currentScene = -2;
    g_mother.nextScene = kSceneBoot;
    frames = 0;
    const double t0 = benchNow();
    while (g_mother.currentScene != kSceneTitle && frames < 100000) {
        ++frames;
        if (runCalcChain(g_funcCtrl) == 0)
            return false;
        drawFrame();
    }
    ms = (benchNow() - t0) * 1000.0;
    return g_mother.currentScene == kSceneTitle;
}

// Waits until the device has done everything sent so far.
void finishDevice()
{
    IDirect3DQuery9* q = nullptr;
    if (FAILED(g_mother.device->CreateQuery(D3DQUERYTYPE_EVENT, &q)) || !q)
        return;
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        SwitchToThread();
    q->Release();
}

// One frame with 320 texts of 40 glyphs queued (or none): the time the text
// pass takes to lay its glyphs out and push them into the sprite batch, and
// the whole frame's time until the device has drawn it.
void textFrame(double& layoutMs, double& frameMs, bool queue)
{
    AsciiInf* a = g_asciiInf;
    runCalcChain(g_funcCtrl);
    if (queue) {
        a->resetStyle();
        for (int i = 0; i < AsciiInf::kEntries; ++i)
            a->print(Vec3Inf{4.0f + (i % 2) * 320, 2.0f + 1.5f * (i / 2), 0},
                     "Text%03d-abcdefghijklmnopqrstuvwxyzABCDEF", i);
    }
    IDirect3DDevice9* d = g_mother.device;
    finishDevice();
    const double t0 = benchNow();
    d->BeginScene();
    beginSprtFrame();
    g_mother.selectView(kViewFull);
    const double p0 = benchNow();
    for (int i = 0; i < a->count; ++i)
        a->drawEntry(a->entries[i]);
    layoutMs = (benchNow() - p0) * 1000.0;
    g_sprtCtrl->flushBatch();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    finishDevice();
    frameMs = (benchNow() - t0) * 1000.0;
    a->count = 0;
}

} // namespace

int main()
{
    if (!setUp()) {
        std::printf("boot: no device or no demo archive\n");
        return 0;
    }
    int frames = 0;
    double ms = 0;
    if (!bootToTitle(frames, ms)) {
        std::printf("boot: the boot ended without the title\n");
        return 0;
    }
    std::printf("boot to title: %.1f ms over %d frames (%.2f s at 60 frames a second)\n", ms,
                frames, frames / 60.0);

    // Runs of frames of one kind, so that each run's device work is its own.
    const int rounds = 60;
    double pass = 0, frame = 0, empty = 0;
    for (int i = 0; i < rounds; ++i) {
        double p = 0, f = 0;
        textFrame(p, f, false);
        empty += f;
    }
    for (int i = 0; i < rounds; ++i) {
        double p = 0, f = 0;
        textFrame(p, f, true);
        pass += p;
        frame += f;
    }
    const int glyphs = AsciiInf::kEntries * 40;
    std::printf("text at its cap (%d texts, %d glyph quads a frame): %.0f glyph quads per ms "
                "laid out and pushed (%.3f ms)\n",
                AsciiInf::kEntries, glyphs, glyphs / (pass / rounds), pass / rounds);
    std::printf("draw per frame, until the device is done: %.3f ms with the texts, %.3f ms "
                "empty\n",
                frame / rounds, empty / rounds);
    quitTeardown();
    return 0;
}
