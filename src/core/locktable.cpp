#include "core/locktable.h"

LockTableInf g_lockTable;

void LockTableInf::init()
{
    if (live) {
        return;
    }
    for (int i = 0; i < kCount; ++i) {
        InitializeCriticalSection(&sections[i]);
        depth[i] = 0;
    }
    live = 1;
}

void LockTableInf::term()
{
    if (!live) {
        return;
    }
    live = 0;
    for (int i = 0; i < kCount; ++i) {
        DeleteCriticalSection(&sections[i]);
    }
}

void LockTableInf::enter(int i)
{
    if (!live || i < 0 || i >= kCount) {
        return;
    }
    EnterCriticalSection(&sections[i]);
    ++depth[i];
}

// Attachment point: the netplay add-on calls this for lock 15.
[[gnu::noinline]] void LockTableInf::leave(int i)
{
    if (!live || i < 0 || i >= kCount) {
        return;
    }
    // Counted down while still held, so two threads never race on the byte.
    --depth[i];
    LeaveCriticalSection(&sections[i]);
}

void lockEnter(int i)
{
    g_lockTable.enter(i);
}

void lockLeave(int i)
{
    g_lockTable.leave(i);
}
