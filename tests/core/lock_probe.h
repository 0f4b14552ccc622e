#pragma once
// Whether a numbered lock is held, asked from another thread so that the
// test's own hold (critical sections are re-entrant) does not answer.

#include "core/locktable.h"

#include <windows.h>

inline bool heldElsewhere(int i)
{
    struct Arg {
        int i;
        bool held;
    } arg{i, false};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Arg*>(p);
            if (TryEnterCriticalSection(&g_lockTable.sections[a->i])) {
                LeaveCriticalSection(&g_lockTable.sections[a->i]);
            } else {
                a->held = true;
            }
            return 0;
        },
        &arg, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return arg.held;
}
