#include <windows.h>

// The loader that puts the add-on into the game's process needs one export.
extern "C" __declspec(dllexport) void func() {}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
