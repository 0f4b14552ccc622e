/*
 * Forwards the sprite engine's requests to the main window, the supervisor object g_mother and the
 * file loader. Most functions read one field or pass on one call; choosing a side's view and
 * loading a file do work of their own.
 */
#include "core/sprite/sprtenv.h"

#include "core/fileio.h"
#include "core/mother.h"
#include "core/view.h"
#include "core/window.h"

#include <cstdlib>

float sprtRenderScale()
{
    return g_mainWindow.renderScale;
}

int sprtScreenWidth()
{
    return g_mainWindow.fullScreenWidth;
}

int sprtScreenHeight()
{
    return g_mainWindow.fullScreenHeight;
}

IDirect3DDevice9* sprtDevice()
{
    return g_mother.device;
}

bool sprtQuitRequested()
{
    return (g_mother.runFlags & (kRunQuit | kRunQuit2)) != 0;
}

const ViewInf* sprtCurrentView()
{
    return g_mother.currentView;
}

void sprtSelectView(int view)
{
    g_mother.selectView(view);
}

const ViewInf& sprtUseSideView(int record, int side)
{
    MotherInf& m = g_mother;
    ViewInf& v = m.views[record];
    // Clamped because it indexes the view's two side viewports: -1 picks viewport 0 and 5 picks
    // viewport 1.
    const int s = side < 0 ? 0 : (side > 1 ? 1 : side);
    m.currentView = &v;
    buildCameraMatrices(v, v.sideViewports[s]);
    applyCamera(v);
    // Without a device only the viewport call is skipped; the view still becomes current with its
    // matrices built.
    if (m.device) {
        const D3DVIEWPORT9 vp = placedViewport(v.sideViewports[s]);
        m.device->SetViewport(&vp);
    }
    m.currentSide = side;
    return v;
}

void sprtPictureCorner(float* x, float* y)
{
    const PictureCorner c = placedCorner();
    *x = static_cast<float>(c.x);
    *y = static_cast<float>(c.y);
}

void sprtSetFog(bool on)
{
    if (on)
        g_mother.enableFog();
    else
        g_mother.disableFog();
}

void sprtSetZWrite(bool on)
{
    if (on)
        g_mother.enableZWrite();
    else
        g_mother.disableZWrite();
}

void sprtSetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    g_mother.setRenderState(state, value);
}

uint8_t* sprtLoadFile(const char* name, uint32_t* size, bool fromDisk)
{
    size_t got = 0;
    uint8_t* data = loadFile(name, &got, fromDisk ? 1 : 0);
    // The file formats index with 32-bit offsets.
    if (data && got > 0x7fffffff) {
        // A file of 2 GiB or more is freed here and looks like a failed read to the caller: null,
        // with size 0.
        std::free(data);
        data = nullptr;
    }
    *size = data ? static_cast<uint32_t>(got) : 0;
    return data;
}
