/*
 * Renders one frame on the test device and turns the result into an image that tests can compare
 * by pixel or save as a PNG. The fixture's setup fills the views in g_mother, which renderFrame
 * later selects, so it has to run before the first frame. renderFrame wraps the caller's drawing
 * in scene setup and a batch flush, then hands the back buffer to readSurface. That reader also
 * takes texture levels, because it falls back to locking the surface itself.
 */
#include "draw_device_support.h"

#include "core/device.h"
#include "core/mother.h"
#include "core/view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void DeviceScene::SetUp()
{
    SprtTest::SetUp();
    initViews(640, 480, 1.0f);
    g_mother.currentView = &g_mother.views[kViewFull];
}

ImageArgb DeviceScene::renderFrame(uint32_t clear, const std::function<void()>& draw)
{
    IDirect3DDevice9* d = testDevice().dev;
    // Without a device the result is an empty image, so callers check the device before they index
    // pixels.
    if (!d)
        return ImageArgb();
    d->BeginScene();
    setDefaultRenderStates();
    g_mother.disableFog();
    // Clear works inside the viewport: the whole target first.
    g_mother.selectView(kViewFull);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    beginSprtFrame();
    g_sprtCtrl->createQuadVertexBuffer();
    // Forgets the view cached from earlier drawing, so the first layer drawn sets up its own view
    // again.
    g_sprtCtrl->viewKey = -1;
    g_mother.selectView(kViewFull);
    draw();
    // Sprites still waiting in the batch must be submitted before the scene ends, or they would be
    // missing from the picture.
    g_sprtCtrl->flushBatch();
    d->EndScene();
    IDirect3DSurface9* back = nullptr;
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ImageArgb img = back ? readSurface(back) : ImageArgb();
    if (back)
        back->Release();
    return img;
}

void drawAllLayers()
{
    // The order is not numeric: 43 comes between 23 and 24, and 26 after 28. Sorting the list
    // would change which sprites cover which.
    for (int layer : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                      16, 17, 18, 19, 20, 21, 22, 23, 43, 24, 25, 27, 28, 26, 29, 44,
                      30, 45, 31, 46, 47, 32, 48, 33, 34, 49, 35, 50, 36, 51})
        g_sprtCtrl->drawLayer(layer);
}

ImageArgb readSurface(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    IDirect3DDevice9* d = nullptr;
    surface->GetDevice(&d);
    IDirect3DSurface9* sys = nullptr;
    ImageArgb img(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    if (d && SUCCEEDED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &sys, nullptr))) {
        // GetRenderTargetData accepts only render targets in the default pool; for other surfaces,
        // or if the copy fails, the source is locked directly.
        HRESULT hr = desc.Pool == D3DPOOL_DEFAULT ? d->GetRenderTargetData(surface, sys) : E_FAIL;
        IDirect3DSurface9* from = SUCCEEDED(hr) ? sys : surface;
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(from->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < img.height; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
                for (int x = 0; x < img.width; ++x) {
                    uint32_t v;
                    if (desc.Format == D3DFMT_A4R4G4B4) {
                        uint16_t p;
                        std::memcpy(&p, row + 2 * x, 2);
                        v = 0;
                        // Each 4-bit channel is widened by repeating its digit, so 0xF08A becomes
                        // 0xFF0088AA.
                        for (int c = 0; c < 4; ++c)
                            v |= ((p >> (4 * c)) & 0xFu) * 0x11u << (8 * c);
                    } else {
                        std::memcpy(&v, row + 4 * x, 4);
                    }
                    img.at(x, y) = v;
                }
            }
            from->UnlockRect();
        }
        sys->Release();
    }
    // GetDevice added a reference, which has to be given back.
    if (d)
        d->Release();
    return img;
}

void saveShot(const ImageArgb& img, const std::string& name)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    // Keeps the trailing backslash: "C:\t\a.exe" becomes "C:\t\".
    dir.resize(dir.find_last_of('\\') + 1);
    dir += "shots\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    // The pictures are for looking at: opaque, whatever the alpha said.
    ImageArgb opaque = img;
    for (uint32_t& p : opaque.pixels)
        p |= 0xFF000000;
    const std::vector<uint8_t> png = encodePng(opaque);
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f)
        return;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
}

::testing::AssertionResult samePixel(uint32_t actual, uint32_t expected, int tolerance)
{
    // Shifts 0, 8 and 16 leave alpha out. With tolerance 10, 0x80 matches 0x8A but not 0x8B.
    for (int sh = 0; sh < 24; sh += 8) {
        const int a = static_cast<int>((actual >> sh) & 0xFF),
                  e = static_cast<int>((expected >> sh) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "pixel %08X, expected %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}
