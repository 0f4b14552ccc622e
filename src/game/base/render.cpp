// The supervisor's render phases, its render targets, the screen frame,
// strip sprites and screenshots.
#include "game/base/render.h"

#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/screenmode.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtdraw.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/gamemsg.h"
#include "game/base/scenes.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

PhaseHook g_phase15Hook = nullptr;
PhaseHook g_phase26Hook = nullptr;

namespace {

constexpr int kFrameSprts = 8;
// Frame sprite scripts of the screen file by back-buffer width 640, 960, 1280.
constexpr int kFrameScripts[kFrameSprts][3] = {
    {108, 109, 110}, {111, 112, 113}, {123, 124, 125}, {105, 115, 116},
    {132, 133, 134}, {135, 136, 137}, {120, 121, 122}, {127, 129, 131},
};
constexpr int kStripScript = 105;
constexpr int kStripLayer = 39;
constexpr int kFrameLayer = 40;
// The sprite manager's full-screen two-dimensional mode: the view key of the
// full-screen layers (view 2, 2D depth, no side offset).
constexpr int kLayer2D = 26;
constexpr int kViewKey2D = 10;

IDirect3DDevice9* device()
{
    return g_mother.device;
}

IDirect3DSurface9* backBuffer()
{
    MotherInf& m = g_mother;
    if (!m.surfaces[kSurfaceBack] && m.device)
        m.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m.surfaces[kSurfaceBack]);
    return m.surfaces[kSurfaceBack];
}

bool haveSurfaces()
{
    return g_mother.surfaces[kSurfaceA] != nullptr;
}

D3DRECT rectOf(const D3DVIEWPORT9& vp)
{
    return D3DRECT{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                   static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
}

void clearRect(const D3DVIEWPORT9& vp, DWORD what, D3DCOLOR colour)
{
    const D3DRECT r = rectOf(vp);
    device()->Clear(1, &r, what, colour, 1.0f, 0);
}

// Quads still waiting in the sprite batch belong to the target they were
// drawn for: every change of target or clear sends them first.
void flushBatch()
{
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
}

void setTarget(int surface)
{
    flushBatch();
    if (IDirect3DSurface9* s = g_mother.surfaces[surface])
        device()->SetRenderTarget(0, s);
}

void drawFrameSprt(int i)
{
    if (g_sprtCtrl && g_mother.frameSprts)
        g_sprtCtrl->drawSprt(&g_mother.frameSprts[i]);
}

// The states the frame phases draw their sprites with.
void beginFrameDraw(int view)
{
    MotherInf& m = g_mother;
    m.setRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m.setRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m.disableZWrite();
    m.selectView(view);
}

void endFrameDraw()
{
    g_mother.setRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

// Phase 1: the frame starts on a cleared target; play is drawn into A.
void clearPhase()
{
    MotherInf& m = g_mother;
    IDirect3DDevice9* d = device();
    flushBatch();
    placePictureOnBackBuffer(false);
    if (haveSurfaces()) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
        setTarget(kSurfaceA);
        clearRect(m.views[kViewGameArea].fullViewport, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                  m.clearColor);
    } else {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m.clearColor, 1.0f, 0);
    }
    if (SprtCtrlInf* s = g_sprtCtrl) {
        s->invalidateAtFrameStart();
        s->resetModulation();
    }
    m.selectView(kViewFull);
}

// Phase 14: what was drawn into A so far gets an opaque alpha channel, so
// that A can later be drawn as an opaque picture.
void opaqueAlphaPhase()
{
    MotherInf& m = g_mother;
    IDirect3DDevice9* d = device();
    m.selectView(kViewGameArea);
    m.disableFog();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const D3DVIEWPORT9& vp = m.views[kViewGameArea].fullViewport;
    const float x0 = static_cast<float>(vp.X) - 0.5f, y0 = static_cast<float>(vp.Y) - 0.5f;
    const float x1 = x0 + static_cast<float>(vp.Width), y1 = y0 + static_cast<float>(vp.Height);
    const sprtVERTEXP v[4] = {{x0, y0, 0, 1, 0xff000000},
                              {x1, y0, 0, 1, 0xff000000},
                              {x0, y1, 0, 1, 0xff000000},
                              {x1, y1, 0, 1, 0xff000000}};
    d->SetFVF(kFvfScreen);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(sprtVERTEXP));
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The sprite renderer's cached states no longer match the device.
    if (SprtCtrlInf* s = g_sprtCtrl)
        s->invalidateAfterStageDraw();
}

// One of the screen file's "@R" textures (0 surface A, 1 surface B).
SprtGroupTexInf* targetEntry(SprtGroupInf* g, int which)
{
    int seen = 0;
    for (int i = 0; g && g->textures && i < g->entryCount; ++i) {
        SprtGroupTexInf& t = g->textures[i];
        if ((t.flags & kTexRenderTarget) && t.texture && seen++ == which)
            return &t;
    }
    return nullptr;
}

// The meshes' strips show surface A while they are drawn into it, and a
// texture read while it is the target gives whatever the rasteriser has
// written by then: two draws of one moment came out different. The strips
// read a copy instead: B, which phase 48 draws anew, takes A's picture and
// stands in for A's texture while the layer draws.
void drawStripsFromCopy()
{
    SprtCtrlInf* c = g_sprtCtrl;
    if (!c || !c->layerHasSprites(kStripLayer))
        return;
    MotherInf& m = g_mother;
    LockGuard lock(kLockSprites);
    SprtGroupInf* g = static_cast<SprtGroupInf*>(m.textAnm);
    SprtGroupTexInf* a = targetEntry(g, 0);
    SprtGroupTexInf* b = targetEntry(g, 1);
    flushBatch();
    const bool copied =
        a && b &&
        SUCCEEDED(device()->StretchRect(m.surfaces[kSurfaceA], nullptr, m.surfaces[kSurfaceB],
                                        nullptr, D3DTEXF_NONE));
    if (copied) {
        std::swap(a->texture, b->texture);
        c->invalidateAfterDirectDraw();
    }
    c->drawLayer(kStripLayer);
    if (copied) {
        flushBatch();
        std::swap(a->texture, b->texture);
        c->invalidateAfterDirectDraw();
    }
}

void framePhase15()
{
    if (g_phase15Hook) {
        g_phase15Hook();
        return;
    }
    if (!haveSurfaces())
        return;
    beginFrameDraw(kViewGameArea);
    drawFrameSprt(0);
    drawFrameSprt(1);
    drawStripsFromCopy();
    g_mother.selectView(kViewGameArea);
    endFrameDraw();
}

void depthPhase25()
{
    if (!haveSurfaces())
        return;
    setTarget(kSurfaceA);
    clearRect(g_mother.views[kViewGameArea].fullViewport, D3DCLEAR_ZBUFFER, 0);
}

void framePhase26()
{
    if (g_phase26Hook) {
        g_phase26Hook();
        return;
    }
    if (!haveSurfaces())
        return;
    beginFrameDraw(kViewGameArea);
    drawFrameSprt(2);
    endFrameDraw();
}

void depthPhase47()
{
    if (!haveSurfaces())
        return;
    setTarget(kSurfaceB);
    clearRect(g_mother.views[kViewPlayfield].fullViewport, D3DCLEAR_ZBUFFER, 0);
}

void framePhase48()
{
    if (!haveSurfaces())
        return;
    beginFrameDraw(kViewScreen);
    drawFrameSprt(3);
    endFrameDraw();
}

// Phase 64: the back buffer becomes the target, cleared to opaque black.
void backBufferPhase()
{
    flushBatch();
    if (IDirect3DSurface9* back = backBuffer())
        device()->SetRenderTarget(0, back);
    device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    // A back buffer larger than the picture (the borderless modes) shows it
    // centred: all that is drawn from here on is moved there.
    placePictureOnBackBuffer(true);
}

void enter2D()
{
    if (g_sprtCtrl && g_sprtCtrl->viewKey != kViewKey2D)
        g_sprtCtrl->setupLayerView(kLayer2D, 0);
}

// Phase 65: the surfaces and the frame art go onto the back buffer.
void framePhase65()
{
    if (!haveSurfaces())
        return;
    MotherInf& m = g_mother;
    enter2D();
    m.setRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    if (m.nextScene == kSceneGame) {
        drawFrameSprt(6);
        drawFrameSprt(4);
        drawFrameSprt(5);
    } else {
        drawFrameSprt(7);
    }
    m.setRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    if (g_sprtCtrl)
        g_sprtCtrl->drawLayer(kFrameLayer);
    enter2D();
    m.setRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

// Phase 104: the offsets are set anew each frame by effects such as shakes.
void endPhase()
{
    flushBatch();
    placePictureOnBackBuffer(false);
    for (CameraInf& v : g_mother.views) {
        std::memset(v.origins, 0, sizeof v.origins);
        std::memset(v.spriteOffsets, 0, sizeof v.spriteOffsets);
    }
}

struct Phase {
    int priority;
    void (*run)();
};
constexpr Phase kPhases[] = {
    {kDrawPhaseClear, &clearPhase},          {kDrawPhasePlayfield, &opaqueAlphaPhase},
    {kDrawPhasePlayfield2, &framePhase15},   {kDrawPhase25, &depthPhase25},
    {kDrawPhase26, &framePhase26},           {kDrawPhase47, &depthPhase47},
    {kDrawPhasePlayfieldEnd, &framePhase48}, {kDrawPhaseBackBuffer, &backBufferPhase},
    {kDrawPhase65, &framePhase65},           {kDrawPhaseEnd, &endPhase},
};
static_assert(std::size(kPhases) == std::size(kRenderPhasePriorities));

// The render target surface of one of the screen file's "@R" textures.
IDirect3DSurface9* targetSurface(SprtGroupInf* g, int which)
{
    SprtGroupTexInf* t = targetEntry(g, which);
    IDirect3DSurface9* s = nullptr;
    return t && SUCCEEDED(t->texture->GetSurfaceLevel(0, &s)) ? s : nullptr;
}

int widthColumn(int width)
{
    switch (width) {
    case 640:
        return 0;
    case 960:
        return 1;
    case 1280:
        return 2;
    default:
        return -1;
    }
}

// The width the frame is made for. A borderless window's back buffer has the
// desktop's shape with the picture centred in it: its frame is the picture's.
int frameWidth(int backBufferWidth)
{
    const WindowInf& w = g_mainWindow;
    return isBorderlessMode(w.screenMode()) ? w.fullScreenWidth : backBufferWidth;
}

// The scripts of the frame at one back-buffer width; a width without a frame
// leaves the sprites drawing nothing.
void bindFrameSprts(SprtGroupInf* g, int width)
{
    MotherInf& m = g_mother;
    for (int i = 0; i < kFrameSprts; ++i) {
        const int script = frameSprtScript(i, width);
        if (script >= 0 && g->hasScript(script)) {
            g->startSprt(&m.frameSprts[i], script);
        } else {
            m.frameSprts[i].initDefaults();
            m.frameSprts[i].drawable = 0;
        }
    }
    // The copy of A into B at 960x720 is sampled, not point-sampled.
    if (g_mainWindow.renderScale == 1.5f)
        m.frameSprts[3].filter = 0;
    m.frameSprtsWidth = width;
}

} // namespace

int renderPhase(void* owner)
{
    if (!device())
        return kChainNext;
    const int priority = static_cast<int>(reinterpret_cast<intptr_t>(owner));
    for (const Phase& p : kPhases)
        if (p.priority == priority)
            p.run();
    return kChainNext;
}

int frameSprtScript(int sprite, int width)
{
    const int column = widthColumn(width);
    if (sprite < 0 || sprite >= kFrameSprts || column < 0)
        return -1;
    return kFrameScripts[sprite][column];
}

void createFrameSprites()
{
    MotherInf& m = g_mother;
    if (m.frameSprts)
        return;
    m.frameSprts = new (std::nothrow) SprtInf[kFrameSprts];
    m.frameSprtsWidth = 0;
    // Until the screen file binds them, they draw nothing.
    for (int i = 0; m.frameSprts && i < kFrameSprts; ++i)
        m.frameSprts[i].drawable = 0;
}

namespace {

struct FrameSprtRequest {
    std::atomic<int32_t> interrupt{0};
    std::atomic<int32_t> step{0};
};
FrameSprtRequest g_frameRequests[kFrameSprts];

} // namespace

void requestFrameSprtInterrupt(int sprite, int interrupt, bool step)
{
    if (sprite < 0 || sprite >= kFrameSprts)
        return;
    FrameSprtRequest& r = g_frameRequests[sprite];
    r.step.store(step ? 1 : 0);
    r.interrupt.store(interrupt);
}

void runFrameSprtRequests()
{
    for (int i = 0; i < kFrameSprts; ++i) {
        FrameSprtRequest& r = g_frameRequests[i];
        const int32_t n = r.interrupt.exchange(0);
        if (n == 0)
            continue;
        if (!g_mother.frameSprts)
            continue;
        g_mother.frameSprts[i].interruptAndTick(n);
        if (r.step.exchange(0))
            g_mother.frameSprts[i].update();
    }
}

void stepFrameSprt(int sprite)
{
    if (g_mother.frameSprts && sprite >= 0 && sprite < kFrameSprts)
        g_mother.frameSprts[sprite].update();
}

void deleteFrameSprites()
{
    MotherInf& m = g_mother;
    delete[] m.frameSprts;
    m.frameSprts = nullptr;
    m.frameSprtsWidth = 0;
}

void clearPhaseHooks()
{
    g_phase15Hook = nullptr;
    g_phase26Hook = nullptr;
}

void releaseRenderTargets()
{
    for (IDirect3DSurface9*& s : g_mother.surfaces) {
        if (s) {
            s->Release();
            s = nullptr;
        }
    }
}

void initScreenFrame()
{
    MotherInf& m = g_mother;
    // Taken already: the views were set up when the surfaces were taken.
    if (m.surfaces[kSurfaceA])
        return;
    SprtGroupInf* g = static_cast<SprtGroupInf*>(m.textAnm);
    if (!g || !g->ready())
        return;
    IDirect3DSurface9* back = backBuffer();
    if (!back)
        return;
    IDirect3DSurface9* a = targetSurface(g, 0);
    IDirect3DSurface9* b = targetSurface(g, 1);
    if (!a || !b) {
        if (a)
            a->Release();
        if (b)
            b->Release();
        return;
    }
    m.surfaces[kSurfaceA] = a;
    m.surfaces[kSurfaceB] = b;
    // Bound once; again only when a new screen mode changed the width, so
    // the frame never shows a picture of another size.
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    const int width = frameWidth(static_cast<int>(desc.Width));
    if (m.frameSprts && m.frameSprtsWidth != width)
        bindFrameSprts(g, width);
}

SprtInf* createStripSprtOnLayer(SprtID* out, int count, int script)
{
    if (out)
        out->value = 0;
    SprtGroupInf* g = static_cast<SprtGroupInf*>(g_mother.textAnm);
    const int layer = script == kStripScript ? kStripLayer : kFrameLayer;
    SprtInf* s = nullptr;
    SprtID id;
    if (!g || !g->createSprt(&id, script, nullptr, 0.0f, layer, 0, &s) || !s)
        return nullptr;
    const int n = count > 0 ? count : 0;
    if (n > 0 && s->allocExtra(n * 2 * static_cast<int>(sizeof(sprtVERTEXC)))) {
        s->vertexRoom = 1;
        s->vars.i[0] = n;
    }
    // Fewer than three vertices make no triangle: such a sprite draws nothing.
    s->renderType = 2 * n >= 3 && s->extraData ? kRenderStrip : kRenderNothing;
    if (out)
        *out = id;
    return s;
}

SprtInf* createStripSprt(SprtID* out, int count)
{
    return createStripSprtOnLayer(out, count, kStripScript);
}

namespace {

struct SnapshotJob {
    std::string path;
    std::vector<uint8_t> pixels; // 32-bit rows of the game area, top first
    int width = 0, height = 0;
};

std::vector<uint8_t> bitmapFile(const SnapshotJob& job)
{
    const int w = job.width, h = job.height;
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(row) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = &job.pixels[static_cast<size_t>(h - 1 - y) * w * 4];
        uint8_t* dst = &file[54 + static_cast<size_t>(y) * row];
        for (int x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return file;
}

std::wstring widePath(const std::string& path)
{
    std::wstring wide;
    const int n = MultiByteToWideChar(932, 0, path.c_str(), -1, nullptr, 0);
    if (n > 1) {
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(932, 0, path.c_str(), -1, wide.data(), n);
        wide.resize(static_cast<size_t>(n - 1));
    }
    return wide;
}

// Writes the whole file under a temporary name and renames it only when
// complete, so a short write never leaves a truncated picture.
bool writeWhole(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    const std::wstring tmp = path + L".tmp";
    HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    const bool closed = CloseHandle(f) != 0;
    if (ok && closed && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileW(tmp.c_str());
    return false;
}

// Writes the copied pixels as a 24-bit bitmap, bottom row first.
unsigned __stdcall snapshotWriter(void* arg)
{
    SnapshotJob* job = static_cast<SnapshotJob*>(arg);
    const std::wstring path = widePath(job->path);
    if (path.empty() || !writeWhole(path, bitmapFile(*job)))
        logError(kMsgSnapshotUnwritten, job->path.c_str());
    delete job;
    return 0;
}

} // namespace

int snapShotScreen(const char* path)
{
    MotherInf& m = g_mother;
    const WindowInf& w = g_mainWindow;
    m.snapshotWorker.stop();
    IDirect3DSurface9* back = nullptr;
    if (!m.device || FAILED(m.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return -1;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    int result = 0;
    if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
        const int gw = w.fullScreenWidth, gh = w.fullScreenHeight;
        const int ox = (static_cast<int>(desc.Width) - gw) / 2;
        const int oy = (static_cast<int>(desc.Height) - gh) / 2;
        SnapshotJob* job = nullptr;
        if (gw > 0 && gh > 0 && ox >= 0 && oy >= 0)
            job = new (std::nothrow) SnapshotJob();
        if (!job) {
            logPrintf(kMsgSnapshotNoMemory);
        } else {
            job->path = path;
            job->width = gw;
            job->height = gh;
            job->pixels.resize(static_cast<size_t>(gw) * gh * 4);
            D3DLOCKED_RECT lr;
            const RECT area{ox, oy, ox + gw, oy + gh};
            if (SUCCEEDED(back->LockRect(&lr, &area, D3DLOCK_READONLY))) {
                for (int y = 0; y < gh; ++y)
                    std::memcpy(&job->pixels[static_cast<size_t>(y) * gw * 4],
                                static_cast<const uint8_t*>(lr.pBits) +
                                    static_cast<size_t>(y) * lr.Pitch,
                                static_cast<size_t>(gw) * 4);
                back->UnlockRect();
                LockGuard lock(kLockWorker);
                m.snapshotWorker.start(&snapshotWriter, job);
                if (!m.snapshotWorker.handle)
                    delete job; // no thread: nothing will free it
            } else {
                delete job;
            }
        }
    } else if (desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5 ||
               desc.Format == D3DFMT_A1R5G5B5) {
        logPrintf(kMsgSnapshot16Bit);
    } else {
        logPrintf(kMsgSnapshotFormat);
        result = 1;
    }
    back->Release();
    return result;
}
