/*
 * Gives the sprite code access to g_sprtEnv, the shared record of device, screen size, scale and
 * run flags, and loads files with a 32-bit size.
 */
#include "core/sprtenv.h"

#include "core/fileio.h"

#include <cstdlib>

SprtEnvInf g_sprtEnv;

float sprtRenderScale()
{
    return g_sprtEnv.renderScale;
}

int sprtScreenWidth()
{
    return g_sprtEnv.screenWidth;
}

int sprtScreenHeight()
{
    return g_sprtEnv.screenHeight;
}

IDirect3DDevice9* sprtDevice()
{
    return g_sprtEnv.device;
}

bool sprtQuitRequested()
{
    return (g_sprtEnv.runFlags & 0x60) != 0;
}

uint8_t* sprtLoadFile(const char* name, uint32_t* size, bool fromDisk)
{
    size_t got = 0;
    uint8_t* data = loadFile(name, &got, fromDisk ? 1 : 0);
    // The file formats index with 32-bit offsets.
    if (data && got > 0x7fffffff) {
        // An oversized buffer is freed here and reported like a failed load: null with size 0.
        std::free(data);
        data = nullptr;
    }
    *size = data ? static_cast<uint32_t>(got) : 0;
    return data;
}
