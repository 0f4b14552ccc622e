#pragma once
// The process-wide table of sixteen numbered locks that guards all state shared
// between the main thread and the worker threads (numbers and LockGuard in
// core/lock.h).

#include "core/lock.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The netplay add-on uses lock 15, the live switch and `leave` of this table in
// place, so the layout is fixed: sections, then depth bytes, then the switch.
struct LockTableInf {
    static constexpr int kCount = 16;

    CRITICAL_SECTION sections[kCount];
    int8_t depth[kCount]; // how deeply each lock is held; informational only
    uint8_t live;         // 1 while the table may be used

    // Initialises the sections and switches the table on; WinMain's first act.
    void init();
    // Switches the table off and deletes the sections; WinMain's last act.
    void term();

    void enter(int i);
    void leave(int i);
};

#ifdef _WIN64
static_assert(sizeof(CRITICAL_SECTION) == 40);
static_assert(offsetof(LockTableInf, depth) == 640);
static_assert(offsetof(LockTableInf, live) == 656);
#else
static_assert(sizeof(CRITICAL_SECTION) == 24);
static_assert(offsetof(LockTableInf, depth) == 384);
static_assert(offsetof(LockTableInf, live) == 400);
#endif

// Zero-initialised, so it is switched off before WinMain and after it ends.
extern LockTableInf g_lockTable;
