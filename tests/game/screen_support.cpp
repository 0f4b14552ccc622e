/*
 * Puts the sprite and draw-chain globals around a cached Direct3D 9 device, so that a test can
 * draw frames and look at their pixels. SetUp points the globals at the device, creates both
 * controllers and loads the test sprite file; TearDown deletes the controllers but leaves the
 * device for later tests. In between, make adds sprites, drawFrame runs the chain and returns an
 * image, and boxOf and nearColour measure it.
 */
#include "screen_support.h"

#include "core/device.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/view.h"
#include "core/window.h"
#include "pack/arcmngr.h"
#include "game/scene/mother.h"
#include "game/base/render.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "demo/demo_data.h"
#include "draw_device_support.h"
#include "sprite_support.h"
#include "test_support.h"

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

// The reference dev points into the map, so CreateDevice fills the cache entry itself. A failed
// creation leaves the entry null, and the next call for that size makes a new window and tries
// again.
IDirect3DDevice9* screenDevice(int width, int height)
{
    static std::map<std::pair<int, int>, IDirect3DDevice9*> devices;
    static IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9*& dev = devices[{width, height}];
    if (dev || !d3d)
        return dev;
    HWND wnd = makeHiddenWindow(width, height);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferWidth = static_cast<UINT>(width);
    pp.BackBufferHeight = static_cast<UINT>(height);
    pp.hDeviceWindow = wnd;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                      &pp, &dev);
    return dev;
}

void ScreenTest::SetUp()
{
    g_lockTable.init();
    dev = screenDevice(width(), height());
    ASSERT_TRUE(dev);
    MotherInf& m = g_mother;
    globals.set(m.device, dev);
    globals.set(m.presentParams.BackBufferWidth, static_cast<UINT>(width()));
    globals.set(m.presentParams.BackBufferHeight, static_cast<UINT>(height()));
    globals.set(m.runFlags, 0u);
    globals.set(m.textAnm, nullptr);
    globals.set(m.currentView, nullptr);
    globals.set(m.nextScene, kSceneTitle);
    globals.set(m.currentScene, kSceneTitle);
    globals.set(m.clearColor, 0xff000000u);
    globals.keep(m.views);
    globals.keep(m.fogCache);
    globals.keep(m.zWriteCache);
    globals.set(g_mainWindow.renderScale, scale());
    globals.set(g_displayScale, scale());
    globals.set(g_mainWindow.fullScreenWidth, static_cast<int>(640 * scale()));
    globals.set(g_mainWindow.fullScreenHeight, static_cast<int>(480 * scale()));
    g_funcCtrl = new FuncCtrlInf;
    g_sprtCtrl = new SprtCtrlInf;
    // The priority goes in twice: as itself and, cast to a pointer, as the argument for
    // renderPhase. That pointer holds a number and must not be dereferenced.
    for (int p : kRenderPhasePriorities)
        newEnabledDrawNode(&renderPhase, p, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    createFrameSprites();
    updateViewports();
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    // screen_test.anm is a member of this archive, which must therefore be open before the load
    // below.
    openDemoArchive();
    sprites = loadAnimNow(21, "screen_test.anm");
    ASSERT_TRUE(sprites);
}

void ScreenTest::resetForBoot()
{
    releaseRenderTargets();
    g_mother.frameSprtsWidth = 0;
    g_mother.currentScene = -2;
    g_mother.nextScene = kSceneBoot;
    g_mother.runFlags = 0;
    g_mother.loadingInf = nullptr;
    g_screenState = 0;
    clearLogText();
    g_logBuffer.error = 0;
}

// GoogleTest calls this even after a fatal failure in SetUp. Without a device SetUp stops before
// it creates the controllers, hence the null check.
void ScreenTest::TearDown()
{
    releaseRenderTargets();
    deleteFrameSprites();
    clearPhaseHooks();
    if (g_sprtCtrl) {
        g_sprtCtrl->releaseQuadVertexBuffer();
        for (int s = 0; s < SprtCtrlInf::kGroupSlots; ++s)
            g_sprtCtrl->unloadAnim(s);
    }
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
    delete g_funcCtrl;
    g_funcCtrl = nullptr;
}

// Each value of missing gets its own file: text.anm gives game_demo_text.anm.dat. A failed
// assertion returns before the name is recorded, so the next call writes the file again.
void openDemoArchive(const std::string& missing)
{
    static std::set<std::string> written;
    const std::string name = "game_demo" + (missing.empty() ? "" : "_" + missing) + ".dat";
    if (!written.count(name)) {
        ArchiveWriter w;
        addDemoMembers(w);
        AnmBuilder b;
        b.embedded(ImageArgb(16, 16, 0xFFFFFFFF))
            .sprite(0, 0, 16, 16)
            .script("0: sprite 0\n0: stop\nend");
        w.add("screen_test.anm", b.build());
        if (!missing.empty()) {
            ASSERT_TRUE(w.remove(missing)) << missing;
        }
        ASSERT_TRUE(w.write(shiftJis(folderOfThisProgram()) + "\\" + name));
        written.insert(name);
    }
    g_arcMngr.close();
    ASSERT_TRUE(g_arcMngr.open(name.c_str()));
}

SprtGroupInf* ScreenTest::loadScreenFile()
{
    SprtGroupInf* g = loadAnimNow(0, "text.anm");
    g_mother.textAnm = g;
    initScreenFrame();
    return g;
}

ImageArgb ScreenTest::drawFrame(bool read)
{
    dev->BeginScene();
    beginSprtFrame();
    g_sprtCtrl->flushBatch();
    // The cached flag and the device's fog state change together, so that they agree when the
    // chain starts.
    g_mother.fogCache = 0;
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    g_mother.selectView(kViewFull);
    runDrawChain(g_funcCtrl);
    // Sprites still waiting in the batch must reach the device before EndScene.
    g_sprtCtrl->flushBatch();
    dev->EndScene();
    if (!read)
        return ImageArgb();
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference, which is released below once the pixels are read.
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ImageArgb img = back ? readSurface(back) : ImageArgb();
    if (back)
        back->Release();
    return img;
}

SprtInf* ScreenTest::make(int side, float x, float y, int layer, uint8_t renderType)
{
    SprtInf* s = nullptr;
    SprtID id;
    const float at[3] = {x, y, 0};
    sprites->createSprt(&id, 0, at, 0.0f, layer, side ? uint32_t{kCreateRightSide} : 0u, &s);
    if (s)
        s->renderType = renderType;
    return s;
}

// Alpha is ignored, as the shifts are 0, 8 and 16. With tolerance 24, a channel of 0xE7 matches
// 0xFF and 0xE6 does not.
bool nearColour(uint32_t pixel, uint32_t rgb, int tolerance)
{
    for (int sh = 0; sh < 24; sh += 8) {
        const int d = static_cast<int>((pixel >> sh) & 0xFF) - static_cast<int>((rgb >> sh) & 0xFF);
        if (std::abs(d) > tolerance)
            return false;
    }
    return true;
}

// The first match replaces all four starting bounds. Edges are inclusive, so columns 92 to 107
// have their centre at 99.5, and separate patches of the colour share one box.
PixelBox boxOf(const ImageArgb& img, uint32_t rgb, int tolerance)
{
    PixelBox b;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (!nearColour(img.at(x, y), rgb, tolerance))
                continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}
