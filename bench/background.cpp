// The stage background under stress: 4,000 instances of an object of four
// quads (3D quads and billboards), half of them beyond the draw distance and
// many of the rest outside the picture, with a script that moves and sways
// the camera and waves a mesh over both fields. Prints the instances the
// culling tests per millisecond, the calc time per frame (against the frame
// goal of both fields' whole calc step) and the draw time per frame beside a
// frame that draws the same stage without its objects.

#include "benchutil.h"
#include "core/device.h"
#include "core/funcchain.h"
#include "core/view.h"
#include "core/window.h"
#include "game/stage/background.h"
#include "game/base/status.h"

#include "demo/demo_stages.h"
#include "writers/stdwriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 4000;
constexpr float kDrawDistance = 3000.0f;

uint32_t g_seed = 2024;
float rnd(float lo, float hi)
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(g_seed >> 8) / 16777216.0f;
}

std::vector<uint8_t> stressStage()
{
    StdWriter w;
    w.spriteFile = demoStageSpriteName(1);
    const int o = w.object(0, {0, 100, 0}, {256, 200, 256});
    w.quad(o, kStageScriptGround, {0, 0, 0}, 256, 256);
    w.quad(o, kStageScriptWall, {0, 100, 0}, 256, 200);
    w.quad(o, kStageScriptTree, {-60, 120, 40}, 120, 180);
    w.quad(o, kStageScriptLeaves, {60, 150, -40}, 160, 160);
    for (int i = 0; i < kInstances; ++i) {
        // Every other instance stands beyond the draw distance.
        const bool beyond = i % 2 != 0;
        w.instance(o, rnd(-2500, 2500), 0, beyond ? rnd(3600, 9000) : rnd(-200, 2400));
    }
    w.script("0: pos 0 300 -600\n0: facing 0 -100 600\n0: fov 0.95\n0: distance 3000\n"
             "0: fog 0xFF8090A0 800 3000\n0: effect 9\n0: mesh 2\n0: posto 100000 0 0 300 2000\n"
             "0: stop\n");
    return w.build();
}

struct Setup {
    BackGroundInf* bg = nullptr;
};

bool setUp(Setup& s)
{
    if (!benchSpriteSetup("background"))
        return false;
    g_funcCtrl = new FuncCtrlInf;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    g_mother.presentParams.BackBufferWidth = 640;
    g_mother.presentParams.BackBufferHeight = 480;
    updateViewports();
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    ArchiveWriter w;
    w.add("stress.std", stressStage());
    w.add(demoStageSpriteName(1), demoStageSprites(1));
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    if (!w.write(dir + "bench_background.dat") || !g_arcMngr.open("bench_background.dat"))
        return false;
    g_gameData.status.world = 0;
    if (!loadAnimNow(3, demoStageSpriteName(1).c_str()))
        return false;
    s.bg = BackGroundInf::create("stress.std");
    if (!s.bg)
        return false;
    s.bg->enable();
    for (int i = 0; i < 2; ++i)
        BackGroundInf::update(s.bg);
    return true;
}

// Instances through the culling test per millisecond, with the camera of the
// stage's first frames.
double cullRate(BackGroundInf& bg)
{
    CameraInf& c = g_mother.views[kViewGameArea];
    c = bg.script.camera;
    buildStageCameraMatrices(c);
    const StageFileInf& f = bg.stage();
    int culled = 0;
    const int rounds = 200;
    const double t0 = benchNow();
    for (int r = 0; r < rounds; ++r)
        for (const StageInstanceInf& in : f.instances)
            culled += isStageInstanceCulled(f.objects[in.object], kDrawDistance * kDrawDistance,
                                            in.pos, c)
                          ? 1
                          : 0;
    const double ms = (benchNow() - t0) * 1000.0;
    std::printf("culling: %d of %zu instances culled, %.0f instances tested per ms\n",
                culled / rounds, f.instances.size(), rounds * f.instances.size() / ms);
    return ms;
}

double calcTime(BackGroundInf& bg, int frames)
{
    const double t0 = benchNow();
    for (int i = 0; i < frames; ++i)
        BackGroundInf::update(&bg);
    return (benchNow() - t0) * 1000.0 / frames;
}

// One drawn frame of the stage: both of its draw callbacks, flushed and
// presented.
double drawTime(BackGroundInf& bg, int frames)
{
    IDirect3DDevice9* d = g_mother.device;
    const double t0 = benchNow();
    for (int i = 0; i < frames; ++i) {
        d->BeginScene();
        beginSprtFrame();
        BackGroundInf::draw(&bg);
        BackGroundInf::drawOverlay(&bg);
        g_sprtCtrl->flushBatch();
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    return (benchNow() - t0) * 1000.0 / frames;
}

} // namespace

int main()
{
    Setup s;
    if (!setUp(s)) {
        std::printf("background: could not set up the stress stage\n");
        return 0;
    }
    BackGroundInf& bg = *s.bg;
    cullRate(bg);
    const double calc = calcTime(bg, 2000);
    std::printf("calc: %.4f ms per frame (%.1f%% of the 1.67 ms frame goal)\n", calc,
                100.0 * calc / 1.67);
    drawTime(bg, 5);
    const double draw = drawTime(bg, 60);
    std::printf("draw: %.2f ms per frame: %d instances drawn, %d culled, %d quads\n", draw,
                bg.objectsDrawn, bg.instancesCulled, bg.quadsDrawn);
    bg.stateFlags &= ~kBackGroundDrawObjects;
    const double empty = drawTime(bg, 60);
    std::printf("draw without the objects (clear, sprites, overlay layers): %.2f ms per frame; "
                "objects %.2f ms (x%.1f)\n",
                empty, draw - empty, draw / empty);
    delete s.bg;
    return 0;
}
