/*
 * Runs one worker at a time: start waits out the old thread through stop before it launches the
 * next.
 */
#include "core/thread.h"

#include <process.h>

ThreadInf::~ThreadInf()
{
    stop();
}

void ThreadInf::start(Proc newProc, void* arg)
{
    stop();
    proc = newProc;
    // Both flags are set before the launch, since the new thread may read them at once.
    running = 1;
    stopRequest = 0;
    unsigned newId = 0;
    uintptr_t h = _beginthreadex(nullptr, 0, newProc, arg, 0, &newId);
    if (h == 0) {
        handle = nullptr;
        running = 0;
        return;
    }
    handle = reinterpret_cast<HANDLE>(h);
    id = newId;
}

int ThreadInf::stop()
{
    if (!handle) {
        return 0;
    }
    stopRequest = 1;
    running = 0;
    while (WaitForSingleObject(handle, 200) == WAIT_TIMEOUT) {
        stopRequest = 1;
        running = 0;
        Sleep(1);
    }
    int result = CloseHandle(handle) ? 1 : 0;
    handle = nullptr;
    proc = nullptr;
    return result;
}
