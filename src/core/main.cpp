/*
 * Supplies the Windows entry point, which returns 0 at once.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
