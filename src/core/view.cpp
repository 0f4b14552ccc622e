#include "core/view.h"

#include "core/mother.h"
#include "core/screenmode.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtscene.h"
#include "core/window.h"

#include <cmath>

namespace {

// Where the picture lies in the current render target.
PictureCorner g_placed{0, 0};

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

int scaled(float v, float s)
{
    return static_cast<int>(v * s);
}

void setViewport(CameraInf& v, const D3DVIEWPORT9& full, int W, int H, float s)
{
    v.fov = 0.5235988f;
    v.fullViewportDesc = full;
    v.fullViewport = full;
    // The playfields sit in the game picture, which is centred in the window.
    const int ox = (W - scaled(640, s)) / 2;
    const int oy = (H - scaled(480, s)) / 2;
    v.sideViewports[0] =
        makeViewport(ox + scaled(16, s), oy + scaled(16, s), scaled(296, s), scaled(448, s));
    v.sideViewports[1] =
        makeViewport(ox + scaled(328, s), oy + scaled(16, s), scaled(296, s), scaled(448, s));
    v.viewportOriginX = static_cast<int>(full.X);
    v.viewportOriginY = static_cast<int>(full.Y);
    v.eyeOffset = v.facingOffset = v.frameMovement = D3DXVECTOR3(0, 0, 0);
    // Billboards: one pixel per unit at depth 0.
    v.billboardRef = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    BackGroundFogInf fog{1000.0f, 5000.0f, {160.0f, 160.0f, 160.0f, 255.0f}, 0xFFA0A0A0};
    v.setFog(fog);
    buildCameraMatrices(v, full);
}

// The sprite manager draws with the current view's offsets: quads add both
// pairs, shapes, strips and polylines only the origin.
void handOffsets(float x, float y, float originX, float originY)
{
    if (!g_sprtCtrl)
        return;
    g_sprtCtrl->screenOffsetX = x;
    g_sprtCtrl->screenOffsetY = y;
    g_sprtCtrl->originX = originX;
    g_sprtCtrl->originY = originY;
}

// Quads are culled against, and billboards projected into, the viewport the
// camera was built for.
void setCullViewport(CameraInf& v, const D3DVIEWPORT9& vp)
{
    v.cullViewport[0] = static_cast<float>(vp.X);
    v.cullViewport[1] = static_cast<float>(vp.Y);
    v.cullViewport[2] = static_cast<float>(vp.Width);
    v.cullViewport[3] = static_cast<float>(vp.Height);
}

// A sprite-view camera looking at the centre of `vp`, moved sideways by
// -shiftX so that the picture's centre lands on a side's field.
void buildCamera(CameraInf& v, const D3DVIEWPORT9& vp, float shiftX)
{
    const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
    const float dist = (h * 0.5f) / std::tan(v.fov * 0.5f);
    const float cx = static_cast<float>(vp.X) + w * 0.5f - shiftX;
    const float cy = static_cast<float>(vp.Y) + h * 0.5f;
    v.position = D3DXVECTOR3(cx, cy, -dist);
    v.facing = D3DXVECTOR3(0.0f, 0.0f, dist);
    v.up = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
    v.direction = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    v.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    v.eye = v.position + v.eyeOffset;
    // y grows downwards on the screen: the axes of a left-handed look-at with
    // x turned round, a mirror rather than a rotation.
    const D3DXVECTOR3& x = v.right;
    const D3DXVECTOR3& y = v.up;
    const D3DXVECTOR3& z = v.direction;
    const D3DXVECTOR3& e = v.eye;
    v.view = D3DXMATRIX(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f,
                        -D3DXVec3Dot(&x, &e), -D3DXVec3Dot(&y, &e), -D3DXVec3Dot(&z, &e), 1.0f);
    D3DXMatrixPerspectiveFovLH(&v.projection, v.fov, w / h, 1.0f, 10000.0f);
    setCullViewport(v, vp);
}

} // namespace

BackGroundFogInf ViewInf::fog() const
{
    BackGroundFogInf f{fogStart, fogEnd, {}, fogColor};
    for (int i = 0; i < 4; ++i)
        f.channels[i] = fogChannels[i];
    return f;
}

void ViewInf::setFog(const BackGroundFogInf& f)
{
    fogStart = f.start;
    fogEnd = f.end;
    for (int i = 0; i < 4; ++i)
        fogChannels[i] = f.channels[i];
    fogColor = f.color;
}

float sideShiftX(int side)
{
    if (side < 0)
        return 0.0f;
    return (side == 0 ? -156.0f : 156.0f) * g_mainWindow.renderScale;
}

void initViews(int W, int H, float s)
{
    const D3DVIEWPORT9 full = makeViewport(0, 0, W, H);
    for (int i = 0; i < 3; ++i)
        setViewport(g_mother.views[i], full, W, H, s);
    // The game area: the 640x480 picture at the display scale, centred.
    const D3DVIEWPORT9 area = makeViewport((W - scaled(640, s)) / 2, (H - scaled(480, s)) / 2,
                                           scaled(640, s), scaled(480, s));
    setViewport(g_mother.views[kViewGameArea], area, W, H, s);
    if (!g_mother.currentView)
        g_mother.currentView = &g_mother.views[kViewFull];
    publishSceneView();
}

void updateViewports()
{
    const WindowInf& w = g_mainWindow;
    const D3DPRESENT_PARAMETERS& pp = g_mother.presentParams;
    // A borderless window's back buffer has the desktop's shape, but play is
    // drawn into the picture-sized off-screen surfaces: there the views
    // describe the picture, and the screen frame puts it centred.
    if (isBorderlessMode(w.screenMode()))
        initViews(w.fullScreenWidth, w.fullScreenHeight, w.renderScale);
    else
        initViews(static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight),
                  w.renderScale);
}

PictureCorner pictureCorner()
{
    const WindowInf& w = g_mainWindow;
    const D3DPRESENT_PARAMETERS& pp = g_mother.presentParams;
    if (!isBorderlessMode(w.screenMode()))
        return {0, 0};
    return {(static_cast<int>(pp.BackBufferWidth) - w.fullScreenWidth) / 2,
            (static_cast<int>(pp.BackBufferHeight) - w.fullScreenHeight) / 2};
}

void placePictureOnBackBuffer(bool on)
{
    const PictureCorner c = on ? pictureCorner() : PictureCorner{0, 0};
    if (c.x == g_placed.x && c.y == g_placed.y)
        return;
    // Queued quads keep the place they were made for; the next layer sets
    // its view up anew.
    if (g_sprtCtrl) {
        g_sprtCtrl->flushBatch();
        g_sprtCtrl->viewKey = 0;
    }
    g_placed = c;
}

D3DVIEWPORT9 placedViewport(const D3DVIEWPORT9& vp)
{
    D3DVIEWPORT9 out = vp;
    out.X += static_cast<DWORD>(g_placed.x);
    out.Y += static_cast<DWORD>(g_placed.y);
    return out;
}

PictureCorner placedCorner()
{
    return g_placed;
}

void buildCameraMatrices(CameraInf& v, const D3DVIEWPORT9& vp)
{
    buildCamera(v, vp, 0.0f);
}

void applyCamera(CameraInf& v)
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

void buildStageCameraMatrices(CameraInf& v)
{
    v.eye = v.position + v.eyeOffset;
    const D3DXVECTOR3 target = v.eye + v.direction;
    D3DXMatrixLookAtLH(&v.view, &v.eye, &target, &v.up);
    const D3DVIEWPORT9& vp = v.fullViewport;
    const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
    D3DXMatrixPerspectiveFovLH(&v.projection, v.fov, h > 0 ? w / h : 1.0f, 30.0f, 8000.0f);
    D3DXVECTOR3 right;
    D3DXVec3Cross(&right, &v.direction, &v.up);
    D3DXVec3Normalize(&v.right, &right);
    setCullViewport(v, vp);
}

namespace {

// A camera whose matrices are built becomes current with its whole viewport.
void makeCurrent(MotherInf& m, CameraInf& v)
{
    m.currentView = &v;
    applyCamera(v);
    if (m.device) {
        const D3DVIEWPORT9 vp = placedViewport(v.fullViewport);
        m.device->SetViewport(&vp);
    }
    handOffsets(static_cast<float>(v.screenOffsetX), static_cast<float>(v.screenOffsetY),
                v.origins[kOriginWhole][0] + static_cast<float>(g_placed.x),
                v.origins[kOriginWhole][1] + static_cast<float>(g_placed.y));
    m.currentSide = 0;
}

} // namespace

void MotherInf::applyStageCamera(CameraInf& v)
{
    buildStageCameraMatrices(v);
    makeCurrent(*this, v);
}

void MotherInf::selectView(int i)
{
    if (i < 0 || i > 3)
        return;
    CameraInf& v = views[i];
    buildCameraMatrices(v, v.fullViewportDesc);
    makeCurrent(*this, v);
}

void selectViewSide(int i, int side)
{
    if (i < 0 || i > 3)
        return;
    MotherInf& m = g_mother;
    CameraInf& v = m.views[i];
    const int s = side < 0 ? 0 : (side > 1 ? 1 : side);
    const float shift = sideShiftX(side);
    m.currentView = &v;
    // The camera, quads, shapes, strips and polylines all take the side's
    // shift, so everything of a playfield layer lands on its field.
    buildCamera(v, v.sideViewports[s], shift);
    applyCamera(v);
    if (m.device) {
        const D3DVIEWPORT9 vp = placedViewport(v.sideViewports[s]);
        m.device->SetViewport(&vp);
    }
    handOffsets(static_cast<float>(v.screenOffsetX), static_cast<float>(v.screenOffsetY),
                v.origins[s][0] + shift + static_cast<float>(g_placed.x),
                v.origins[s][1] + static_cast<float>(g_placed.y));
    m.currentSide = side;
}

void publishSceneView()
{
    const CameraInf& v = g_mother.views[kViewGameArea];
    const D3DXVECTOR3 p = v.position + v.eyeOffset;
    g_sprtScene.viewPos = Vec3Inf{p.x, p.y, p.z};
    g_sprtScene.viewRef = Vec3Inf{v.up.x, v.up.y, v.up.z};
    g_sprtScene.viewMove = Vec3Inf{v.frameMovement.x, v.frameMovement.y, v.frameMovement.z};
}
