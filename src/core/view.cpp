#include "core/view.h"

#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "core/window.h"

#include <cmath>

namespace {

D3DVIEWPORT9 makeViewport(int x, int y, int w, int h)
{
    D3DVIEWPORT9 vp;
    vp.X = static_cast<DWORD>(x < 0 ? 0 : x);
    vp.Y = static_cast<DWORD>(y < 0 ? 0 : y);
    vp.Width = static_cast<DWORD>(w < 1 ? 1 : w);
    vp.Height = static_cast<DWORD>(h < 1 ? 1 : h);
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return vp;
}

void setViewport(ViewInf& v, const D3DVIEWPORT9& full, int W, int H, float s)
{
    v.fov = 0.5235988f;
    v.fullViewportDesc = full;
    v.fullViewport = full;
    const int ox = (W - static_cast<int>(640 * s)) / 2;
    const int oy = (H - static_cast<int>(480 * s)) / 2;
    v.sideViewports[0] = makeViewport(ox + static_cast<int>(16 * s), oy + static_cast<int>(16 * s),
                                      static_cast<int>(296 * s), static_cast<int>(448 * s));
    v.sideViewports[1] = makeViewport(ox + static_cast<int>(328 * s), oy + static_cast<int>(16 * s),
                                      static_cast<int>(296 * s), static_cast<int>(448 * s));
    v.cullViewport[0] = static_cast<float>(full.X);
    v.cullViewport[1] = static_cast<float>(full.Y);
    v.cullViewport[2] = static_cast<float>(full.Width);
    v.cullViewport[3] = static_cast<float>(full.Height);
    v.viewportOriginX = static_cast<int>(full.X);
    v.viewportOriginY = static_cast<int>(full.Y);
    // Until the game's own view records are set up: billboards one pixel per
    // unit at depth 0, and the fog of the default render states.
    v.billboardRef = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    v.fogStart = 1000.0f;
    v.fogEnd = 5000.0f;
    v.fogColor = D3DCOLOR_ARGB(0xFF, 0xA0, 0xA0, 0xA0);
    buildCameraMatrices(v, full);
}

// The sprite manager draws with the current view's offsets.
void handOffsets(float x, float y, const float origin[2])
{
    if (!g_sprtCtrl)
        return;
    g_sprtCtrl->screenOffsetX = x;
    g_sprtCtrl->screenOffsetY = y;
    g_sprtCtrl->originX = origin[0];
    g_sprtCtrl->originY = origin[1];
}

} // namespace

void initViews(int W, int H, float s)
{
    const D3DVIEWPORT9 full = makeViewport(0, 0, W, H);
    for (int i = 0; i < 3; ++i)
        setViewport(g_mother.views[i], full, W, H, s);
    setViewport(g_mother.views[3], makeViewport((W - 640) / 2, (H - 480) / 2, 640, 480), W, H, s);
    if (!g_mother.currentView)
        g_mother.currentView = &g_mother.views[kViewFull];
}

void updateViewports()
{
    const D3DPRESENT_PARAMETERS& pp = g_mother.presentParams;
    initViews(static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight),
              g_mainWindow.renderScale);
}

void buildCameraMatrices(ViewInf& v, const D3DVIEWPORT9& vp)
{
    // One unit is one pixel at depth 0: the eye stands back by half the
    // height over tan(fov / 2), looking at the viewport's centre, y down.
    const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
    const float dist = (h * 0.5f) / std::tan(v.fov * 0.5f);
    const float cx = static_cast<float>(vp.X) + w * 0.5f;
    const float cy = static_cast<float>(vp.Y) + h * 0.5f;
    v.eye = D3DXVECTOR3(cx, cy, -dist);
    const D3DXVECTOR3 at(cx, cy, 0.0f), up(0.0f, -1.0f, 0.0f);
    D3DXMatrixLookAtLH(&v.view, &v.eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&v.projection, v.fov, w / h, 1.0f, 10000.0f);
}

void applyCamera(ViewInf& v)
{
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    if (IDirect3DDevice9* dev = g_mother.device) {
        dev->SetTransform(D3DTS_VIEW, &v.view);
        dev->SetTransform(D3DTS_PROJECTION, &v.projection);
    }
    if (g_sprtCtrl) {
        g_sprtCtrl->sideOffsetX = v.spriteOffsets[0][0];
        g_sprtCtrl->sideOffsetY = v.spriteOffsets[0][1];
    }
}

void MotherInf::selectView(int i)
{
    if (i < 0 || i > 3)
        return;
    ViewInf& v = views[i];
    currentView = &v;
    buildCameraMatrices(v, v.fullViewportDesc);
    applyCamera(v);
    if (device)
        device->SetViewport(&v.fullViewport);
    handOffsets(static_cast<float>(v.screenOffsetX), static_cast<float>(v.screenOffsetY),
                v.origins[kOriginWhole]);
    currentSide = 0;
}

void selectViewSide(int i, int side)
{
    if (i < 0 || i > 3)
        return;
    MotherInf& m = g_mother;
    ViewInf& v = m.views[i];
    const int s = side < 0 ? 0 : (side > 1 ? 1 : side);
    m.currentView = &v;
    buildCameraMatrices(v, v.fullViewportDesc);
    applyCamera(v);
    if (m.device)
        m.device->SetViewport(&v.sideViewports[s]);
    float dx = static_cast<float>(v.screenOffsetX);
    if (side == 0)
        dx -= 156.0f;
    else if (side > 0)
        dx += 156.0f;
    handOffsets(dx, static_cast<float>(v.screenOffsetY), v.origins[s]);
    m.currentSide = side;
}
