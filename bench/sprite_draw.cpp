// Sprite drawing: a scene of 20,000 instances in a mix of layers and blend
// modes like a busy match (bullets in runs of one blend mode, additive
// effects, enemies of another texture, items, the head-up display and a few
// shapes), ticked and drawn through the manager's layers. Prints the draw
// calls per frame, the sprites per draw call and the calc and draw time per
// frame; drawing with nothing queued is the baseline of a frame. The layer
// passes draw from their index; walking every list per pass, as the renderer
// did before, is timed beside it.

#include "benchutil.h"
#include "core/device.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtenv.h"
#include "core/view.h"
#include "core/window.h"
#include "pack/arcmngr.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two textures of 16 sprites each; script 0 shows a sprite and waits.
SprtGroupInf* loadSceneFile()
{
    AnmBuilder b;
    b.embedded(ImageArgb::generate(
                   128, 128, [](int x, int y) { return 0xFF000000u | (x * 2) << 16 | (y * 2); }))
        .grid(32, 32, 16)
        .script("0: sprite 0\n9999: static\nend");
    b.embedded(ImageArgb(128, 128, 0xFF80C0FF)).grid(32, 32, 16);
    return benchLoadAnm(b.build(), "scene.anm", "bench_sprite_draw.dat");
}

uint32_t g_seed = 12345;
float rnd(float lo, float hi)
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(g_seed >> 8) / 16777216.0f;
}

struct Group {
    const char* what;
    int count;
    int layer;
    uint8_t type;
    int sprite;    // 16 and up: the second texture
    int runLength; // blend mode changes every this many instances (0: never)
    uint8_t blend;
};

constexpr Group kGroups[] = {
    {"bullets", 8000, 15, 0, 3, 400, 0}, {"effects", 4000, 19, 1, 5, 0, 1},
    {"enemies", 3000, 12, 0, 17, 0, 0},  {"items", 2000, 17, 0, 8, 0, 0},
    {"display", 2000, 26, 0, 20, 0, 0},  {"shapes", 1000, 29, 16, 0, 250, 0},
};

void buildScene(SprtGroupInf* g)
{
    for (const Group& grp : kGroups) {
        for (int i = 0; i < grp.count; ++i) {
            const int side = i & 1;
            const float pos[3] = {rnd(-140, 140), rnd(8, 440), 0};
            const float screen[3] = {rnd(16, 624), rnd(16, 464), 0};
            SprtInf* s = nullptr;
            SprtID id;
            g->createSprt(&id, 0, grp.layer >= 24 ? screen : pos, 0.0f, grp.layer,
                          side ? uint32_t{kCreateRightSide} : 0u, &s);
            if (!s)
                continue;
            g->setSprite(s, grp.sprite + (i % 3));
            s->renderType = grp.type;
            s->blendMode =
                grp.runLength ? static_cast<uint8_t>((i / grp.runLength) % 2) : grp.blend;
            s->width = s->height = grp.type == 16 ? 10.0f : 16.0f;
            s->vars.i[0] = 12;
            if (grp.type == 1) {
                s->flags |= kSprtAutoMotion;
                s->angularVelocity.z = 0.05f;
            }
        }
    }
}

void setAllVisible(bool visible)
{
    for (SprtListInf& set : g_sprtCtrl->lists)
        for (ListHeadInf* list : {&set.game, &set.ui})
            for (ListLinkInf* l = list->head.next; l; l = l->next)
                static_cast<SprtInf*>(l->node)->visible = visible ? 1 : 0;
}

struct FrameTimes {
    double calc = 0, draw = 0, present = 0;
    uint32_t calls = 0, quads = 0, views = 0;
};

// How the layer passes find their instances: from the index the passes keep,
// or (as the renderer did before it had one) by walking every list of both
// sides for each of the passes.
enum class Walk { Index, EveryList };

void drawPasses(Walk walk)
{
    for (int pass = 0; pass < SprtCtrlInf::kLayerPasses; ++pass) {
        if (walk == Walk::Index) {
            g_sprtCtrl->drawLayerPass(pass);
            continue;
        }
        const SprtLayerPassInf& p = sprtLayerPass(pass);
        if (p.resetView)
            g_sprtCtrl->viewKey = -1;
        g_sprtCtrl->drawLayer(p.layer);
    }
}

FrameTimes runFrames(IDirect3DDevice9* dev, int frames, bool draw, Walk walk = Walk::Index)
{
    FrameTimes t;
    SprtDrawStatsInf before = g_sprtCtrl->stats;
    for (int f = 0; f < frames; ++f) {
        const double t0 = benchNow();
        SprtCtrlInf::updateUiLists(g_sprtCtrl);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        const double t1 = benchNow();
        if (dev)
            dev->BeginScene();
        g_mother.selectView(kViewFull);
        if (dev)
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        if (draw)
            drawPasses(walk);
        g_sprtCtrl->flushBatch();
        if (dev)
            dev->EndScene();
        const double t2 = benchNow();
        if (dev)
            dev->Present(nullptr, nullptr, nullptr, nullptr);
        const double t3 = benchNow();
        t.calc += t1 - t0;
        t.draw += t2 - t1;
        t.present += t3 - t2;
    }
    t.calls = g_sprtCtrl->stats.drawCalls - before.drawCalls;
    t.quads = g_sprtCtrl->stats.quadsDrawn - before.quadsDrawn;
    t.views = g_sprtCtrl->stats.viewSetups - before.viewSetups;
    return t;
}

} // namespace

int main()
{
    if (!benchSpriteSetup("sprite_draw"))
        return 0;
    IDirect3DDevice9* dev = g_mother.device;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    g_mother.presentParams.BackBufferWidth = 640;
    g_mother.presentParams.BackBufferHeight = 480;
    initViews(640, 480, 1.0f);
    setDefaultRenderStates();
    g_mother.disableFog();
    g_sprtCtrl->createQuadVertexBuffer();
    SprtGroupInf* g = loadSceneFile();
    if (!g) {
        std::printf("sprite_draw: the scene file did not load\n");
        return 0;
    }
    buildScene(g);
    constexpr int kFrames = 120;
    runFrames(dev, 10, true);
    const FrameTimes empty = runFrames(dev, kFrames, false);
    const FrameTimes scene = runFrames(dev, kFrames, true);
    const FrameTimes sceneWalked = runFrames(dev, kFrames, true, Walk::EveryList);
    // The same frames with the device calls left out: the renderer's own
    // share of the drawing time; then with every instance hidden, which
    // leaves the layer walk.
    g_mother.device = nullptr;
    const FrameTimes own = runFrames(nullptr, kFrames, true);
    const FrameTimes ownWalked = runFrames(nullptr, kFrames, true, Walk::EveryList);
    setAllVisible(false);
    const FrameTimes walkOnly = runFrames(nullptr, kFrames, true);
    const FrameTimes walkOnlyWalked = runFrames(nullptr, kFrames, true, Walk::EveryList);
    setAllVisible(true);
    g_mother.device = dev;
    int sprites = 0;
    for (const Group& grp : kGroups)
        sprites += grp.count;
    std::printf(
        "sprite_draw: scene of %d sprites (8000 bullets in blend runs of 400, 4000 additive "
        "rotating effects, 3000 enemies of a second texture, 2000 items, 2000 display, 1000 "
        "shapes)\n",
        sprites);
    std::printf("  draw calls per frame:      %.1f\n", static_cast<double>(scene.calls) / kFrames);
    std::printf("  quads drawn per frame:     %.0f (the 1000 shapes draw one call each)\n",
                static_cast<double>(scene.quads) / kFrames);
    std::printf("  sprites per draw call:     %.1f\n",
                static_cast<double>(sprites) * kFrames / scene.calls);
    std::printf("  view set-ups per frame:    %.1f\n", static_cast<double>(scene.views) / kFrames);
    std::printf("  calc ms per frame:         %.3f\n", scene.calc * 1000 / kFrames);
    std::printf("  draw ms per frame:         %.3f (empty frame %.3f)\n",
                scene.draw * 1000 / kFrames, empty.draw * 1000 / kFrames);
    std::printf("  calc+draw ms per frame:    %.3f\n", (scene.calc + scene.draw) * 1000 / kFrames);
    std::printf("  renderer's own ms per frame (no device calls): %.3f, walking every list per "
                "pass %.3f (%.2fx less)\n",
                own.draw * 1000 / kFrames, ownWalked.draw * 1000 / kFrames,
                ownWalked.draw / own.draw);
    std::printf("  layer walk ms per frame (every instance hidden): %.3f, walking every list per "
                "pass %.3f (%.2fx less)\n",
                walkOnly.draw * 1000 / kFrames, walkOnlyWalked.draw * 1000 / kFrames,
                walkOnlyWalked.draw / walkOnly.draw);
    std::printf("  walking every list per pass: %.1f draw calls, %.0f quads, %.1f view set-ups "
                "per frame (%s)\n",
                static_cast<double>(sceneWalked.calls) / kFrames,
                static_cast<double>(sceneWalked.quads) / kFrames,
                static_cast<double>(sceneWalked.views) / kFrames,
                sceneWalked.calls == scene.calls && sceneWalked.quads == scene.quads &&
                        sceneWalked.views == scene.views
                    ? "the same"
                    : "DIFFERENT");
    std::printf("  present ms per frame:      %.3f (empty frame %.3f)\n",
                scene.present * 1000 / kFrames, empty.present * 1000 / kFrames);
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
    return 0;
}
