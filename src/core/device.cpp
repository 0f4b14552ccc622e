#include "core/device.h"

#include "core/coremsg.h"
#include "core/engine.h"
#include "core/fileio.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pacing.h"
#include "core/pad.h"
#include "core/screenmode.h"
#include "core/sprite/sprtgroup.h"
#include "core/sprite/sprtctrl.h"
#include "core/window.h"

#include <mmsystem.h>
#include <d3dx9.h>

#include <cstdio>

const ResolutionRow kResolutionTable[16] = {
    {640, 480},   {960, 720},   {1024, 768},  {1152, 864},  {1280, 960},  {1280, 1024},
    {1600, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1152},
    {2048, 1536}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

namespace {

// One attempt at making the device with the given type and processing.
IDirect3DDevice9* tryCreate(D3DDEVTYPE type, DWORD vp, D3DPRESENT_PARAMETERS& pp)
{
    IDirect3DDevice9* dev = nullptr;
    if (FAILED(g_mother.d3d->CreateDevice(D3DADAPTER_DEFAULT, type, g_mother.hwnd, vp, &pp, &dev)))
        return nullptr;
    return dev;
}

bool makeDevice(D3DPRESENT_PARAMETERS& pp)
{
    MotherInf& m = g_mother;
    m.runFlags &= ~kRunHardwareVP;
    IDirect3DDevice9* dev = nullptr;
    if (!(m.config.flags & ConfigInf::kFlagRefRast)) {
        dev = tryCreate(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, pp);
        if (dev)
            m.runFlags |= kRunHardwareVP;
        else
            dev = tryCreate(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, pp);
    }
    if (!dev)
        dev = tryCreate(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, pp);
    m.device = dev;
    return dev != nullptr;
}

int displayRefresh()
{
    HDC dc = GetDC(g_mother.hwnd);
    const int hz = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(g_mother.hwnd, dc);
    return hz;
}

void saveScreenshot()
{
    const WindowInf& w = g_mainWindow;
    if (!w.enterUserFolder())
        return;
    CreateDirectoryW(L"snapshot", nullptr);
    // The previous picture's writer ends first: until its file has its name,
    // that number looks free and the new picture would replace it.
    g_mother.snapshotWorker.stop();
    char name[600];
    for (int i = 0; i <= 9999; ++i) {
        std::snprintf(name, sizeof name, "%ssnapshot\\vemo_%.3d.bmp", w.appDataPath, i);
        if (fileExists(name))
            continue;
        if (g_gameLink && g_gameLink->snapShotScreen)
            g_gameLink->snapShotScreen(name);
        break;
    }
    w.enterExeFolder();
}

// Copies one requested area of the back buffer into an .anm texture.
void copyCapture(const SprtCaptureInf& c)
{
    SprtGroupInf* g = g_sprtCtrl->group(c.slot);
    if (!g || !g->textures || c.entry < 0 || c.entry >= g->entryCount)
        return;
    IDirect3DTexture9* tex = g->textures[c.entry].texture;
    if (!tex || !g_mother.device)
        return;
    g_sprtCtrl->flushBatch();
    IDirect3DSurface9* dst = nullptr;
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(tex->GetSurfaceLevel(0, &dst)) &&
        SUCCEEDED(g_mother.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        const RECT to{c.dstX, c.dstY, c.dstX + c.dstWidth, c.dstY + c.dstHeight};
        const RECT from{c.srcX, c.srcY, c.srcX + c.srcWidth, c.srcY + c.srcHeight};
        if (SUCCEEDED(D3DXLoadSurfaceFromSurface(dst, nullptr, &to, back, nullptr, &from,
                                                 D3DX_FILTER_POINT, 0)))
            tex->AddDirtyRect(nullptr);
    }
    if (back)
        back->Release();
    if (dst)
        dst->Release();
}

} // namespace

double getClockSeconds()
{
    WindowInf& w = g_mainWindow;
    LockGuard lock(kLockClock);
    if (w.perfFrequency > 0) {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        const double t =
            static_cast<double>(c.QuadPart - w.perfBase) / static_cast<double>(w.perfFrequency);
        if (w.clockOffset > t)
            w.clockOffset = t;
        return t - w.clockOffset;
    }
    return timeGetTime() * 0.001;
}

int createDevice()
{
    MotherInf& m = g_mother;
    WindowInf& w = g_mainWindow;
    D3DPRESENT_PARAMETERS& pp = m.presentParams;
    D3DDISPLAYMODE mode{};
    m.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    if (mode.Format == D3DFMT_X8R8G8B8)
        mode.Format = D3DFMT_A8R8G8B8;
    m.desktopMode = mode;

    if (pp.Windowed) {
        if (mode.RefreshRate != 60 || m.config.presentMode == 3)
            w.modeFlags &= ~kModeFixedStep;
        pp.BackBufferFormat = mode.Format;
    } else if (m.config.colorDepth == 255) {
        m.config.colorDepth = 0;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        logPrintf(kMsgFirstRun32Bit);
    } else {
        pp.BackBufferFormat = m.config.colorDepth ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
    }
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = nullptr;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

    if (createOrResetDevice(false) != 0)
        return 1;

    D3DCAPS9 caps{};
    m.device->GetDeviceCaps(&caps);
    if (!(caps.TextureOpCaps & D3DTEXOPCAPS_ADD))
        logPrintf(kMsgNoTextureAdd);
    if (caps.MaxTextureWidth <= 256)
        logPrintf(kMsgNoLargeTextures);
    // The adapter-format argument takes a display format: the back buffer's
    // A8R8G8B8 is asked as X8R8G8B8, or the query always fails.
    const D3DFORMAT adapterFormat =
        pp.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : pp.BackBufferFormat;
    if (SUCCEEDED(m.d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat, 0,
                                           D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8))) {
        m.runFlags |= kRun32BitTextures;
    } else {
        m.runFlags &= ~kRun32BitTextures;
        m.config.flags |= ConfigInf::kFlagReducedTextures;
        logPrintf(kMsgNoA8R8G8B8);
    }
    setDefaultRenderStates();
    return 0;
}

int createOrResetDevice(bool reset)
{
    MotherInf& m = g_mother;
    WindowInf& w = g_mainWindow;
    D3DPRESENT_PARAMETERS pp = m.presentParams;
    if (m.config.presentMode == 3) {
        w.modeFlags &= ~kModeFixedStep;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    const bool borderless = isBorderlessMode(w.screenMode());
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 16; ++i) {
            ResolutionRow row = kResolutionTable[i];
            if (i == 0 && borderless)
                row = {w.borderlessWidth, w.borderlessHeight};
            else if (row.width < w.fullScreenWidth || row.height < w.fullScreenHeight)
                continue;
            w.borderlessWidth = row.width;
            w.borderlessHeight = row.height;
            pp.BackBufferWidth = static_cast<UINT>(row.width);
            pp.BackBufferHeight = static_cast<UINT>(row.height);
            if (reset) {
                if (!m.device || FAILED(m.device->Reset(&pp)))
                    continue;
            } else if (!makeDevice(pp)) {
                continue;
            }
            if (displayRefresh() != 60) {
                w.modeFlags &= ~kModeFixedStep;
                pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
            }
            m.presentParams = pp;
            if (SUCCEEDED(m.device->Reset(&m.presentParams)))
                logPrintf(kMsgResolution, static_cast<int>(pp.BackBufferWidth),
                          static_cast<int>(pp.BackBufferHeight));
            return 0;
        }
    }
    if (!reset) {
        logError(kMsgDeviceFailed);
        if (m.d3d) {
            m.d3d->Release();
            m.d3d = nullptr;
        }
    }
    return -1;
}

void setDefaultRenderStates()
{
    IDirect3DDevice9* d = g_mother.device;
    if (!d)
        return;
    auto f = [](float v) {
        DWORD u;
        static_assert(sizeof u == sizeof v);
        __builtin_memcpy(&u, &v, sizeof u);
        return u;
    };
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ZFUNC, D3DCMP_ALWAYS},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAREF, 1},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {D3DRS_FOGENABLE, TRUE},
        {D3DRS_FOGDENSITY, f(1.0f)},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {D3DRS_FOGCOLOR, D3DCOLOR_ARGB(0xFF, 0xA0, 0xA0, 0xA0)},
        {D3DRS_FOGSTART, f(1000.0f)},
        {D3DRS_FOGEND, f(5000.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, FALSE},
        // The factor 3D quads take their colour from; the sprite manager
        // keeps it cached.
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    };
    for (const auto& s : states)
        d->SetRenderState(s.state, s.value);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    g_mother.fogCache = 1;
    g_mother.zWriteCache = 1;
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    if (g_sprtCtrl)
        g_sprtCtrl->invalidateAfterReset();
}

namespace {

// Marks on the device's queue the end of the frame presented last.
IDirect3DQuery9* g_framePresented = nullptr;

// The longest wait for the previous frame; a device slower than that is
// left to block in Present as it would.
constexpr int kFrameWaitMs = 100;

// Wine's Direct3D lets a program run up to three frames ahead of what is
// drawn and then spins in Present until drawing catches up, taking a whole
// processor from the threads that draw. Waiting here, asleep, until the
// previous frame is drawn keeps one frame in flight beside the one being
// made and leaves the processors to the drawing.
void awaitPreviousFrame(IDirect3DDevice9* d)
{
    if (!g_framePresented && FAILED(d->CreateQuery(D3DQUERYTYPE_EVENT, &g_framePresented))) {
        g_framePresented = nullptr;
        return;
    }
    for (int i = 0; i < kFrameWaitMs; ++i) {
        if (g_framePresented->GetData(nullptr, 0, D3DGETDATA_FLUSH) != S_FALSE)
            return;
        Sleep(1);
    }
}

// When the last windowed frame was shown, on the display's refresh grid.
double g_lastRefreshMark = 0;

// A windowed Present with presentation interval one shows at most one frame
// per refresh of the display, as the system's windowed presentation does.
// Wine's virtual desktop presents at once, so the wait is made here. It
// only paces what is shown: play counts frames, never this clock.
void awaitRefresh()
{
    const MotherInf& m = g_mother;
    const D3DPRESENT_PARAMETERS& pp = m.presentParams;
    if (!pp.Windowed || pp.PresentationInterval != D3DPRESENT_INTERVAL_ONE)
        return;
    const double period = 1.0 / (m.desktopMode.RefreshRate > 0 ? m.desktopMode.RefreshRate : 60);
    const double mark = nextRefreshMark(g_lastRefreshMark, getClockSeconds(), period);
    // Asleep while a sleep cannot overshoot, then the last moments awake.
    while (getClockSeconds() < mark - 0.0015)
        Sleep(1);
    while (getClockSeconds() < mark)
        SwitchToThread();
    g_lastRefreshMark = mark;
}

} // namespace

void releaseFrameQuery()
{
    if (g_framePresented) {
        g_framePresented->Release();
        g_framePresented = nullptr;
    }
}

void presentWithRecovery()
{
    MotherInf& m = g_mother;
    if (!m.device)
        return;
    awaitPreviousFrame(m.device);
    awaitRefresh();
    if (SUCCEEDED(m.device->Present(nullptr, nullptr, nullptr, nullptr))) {
        if (g_framePresented)
            g_framePresented->Issue(D3DISSUE_END);
        return;
    }
    releaseFrameQuery();
    if (g_gameLink && g_gameLink->releaseRenderTargets)
        g_gameLink->releaseRenderTargets();
    releaseAnimRenderTargets();
    if (SUCCEEDED(m.device->Reset(&m.presentParams))) {
        recreateAnimRenderTargets();
        if (g_gameLink && g_gameLink->initScreenFrame)
            g_gameLink->initScreenFrame();
        setDefaultRenderStates();
    }
}

void serviceCaptures()
{
    if (g_sprtCtrl) {
        for (SprtCaptureInf& c : g_sprtCtrl->captures) {
            if (c.slot < 0)
                continue;
            copyCapture(c);
            c.slot = -1;
        }
    }
    if (g_padStates[2] && (g_padStates[2]->pressed & kButtonScreenshot))
        saveScreenshot();
}
