#include "addon/places.h"

#include <windows.h>

#include <cstring>

namespace {

// Why the add-on stays out of this game, empty while it fits.
char g_refusal[256];

bool readOwnImage(void* base, uint32_t rva, uint8_t* out, size_t length)
{
    const uint8_t* at = static_cast<const uint8_t*>(base) + rva;
    if (IsBadReadPtr(at, length))
        return false;
    memcpy(out, at, length);
    return true;
}

} // namespace

// The loader that puts the add-on into the game's process needs one export.
extern "C" __declspec(dllexport) void func() {}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Every place is checked before anything is patched: a game this
        // add-on was not made for is left exactly as it is.
        void* game = GetModuleHandleW(nullptr);
        if (!checkPlaces(kGamePlaces, &readOwnImage, game, g_refusal, sizeof g_refusal))
            return TRUE;
        g_refusal[0] = 0;
    }
    return TRUE;
}
