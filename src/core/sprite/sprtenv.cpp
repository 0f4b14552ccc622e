#include "core/sprite/sprtenv.h"

#include "core/fileio.h"
#include "core/mother.h"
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

uint8_t* sprtLoadFile(const char* name, uint32_t* size, bool fromDisk)
{
    size_t got = 0;
    uint8_t* data = loadFile(name, &got, fromDisk ? 1 : 0);
    // The file formats index with 32-bit offsets.
    if (data && got > 0x7fffffff) {
        std::free(data);
        data = nullptr;
    }
    *size = data ? static_cast<uint32_t>(got) : 0;
    return data;
}
