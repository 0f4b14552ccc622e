// Holds the desktop of a Wine test bed open for as long as the bed runs.
// Wine starts the desktop's process on demand, from whichever program needs
// it first, and closes it a moment after its last user has gone; a process
// started so inherits that program's output. Were that a test program run by
// ctest, ctest would wait for the desktop's process long after the program
// ended. scripts/test starts this program first, with its output detached,
// and waits for the file named on its command line: from then on the
// desktop's process is this program's, and this program is a user of the
// desktop until the bed's server ends it.
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 2 || !GetDesktopWindow())
        return 1;
    HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(ready);
    // No window: nothing is ever sent here; the loop only keeps the thread.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
