#pragma once
// The process-wide table of sixteen numbered locks that guards all state shared
// between the main thread and the worker threads.
//
// Lock numbers: 0 task chains, 2 file access, 3 log, 5 clock, 6 supervisor worker
// start and screenshots, 9 sprite lists, 10 random generators, 11 music commands
// and the sound update, 12 streamed sound, 14 network buffers, 15 input.
// 1, 4, 7, 8 and 13 are spare.

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum : int {
    kLockChains = 0,
    kLockFile = 2,
    kLockLog = 3,
    kLockClock = 5,
    kLockWorker = 6,
    kLockSprites = 9,
    kLockRandom = 10,
    kLockSound = 11,
    kLockStream = 12,
    kLockNetwork = 14,
    kLockInput = 15,
};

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

// Holds one lock for a scope.
class LockGuard {
public:
    explicit LockGuard(int i) : lock_(i) { g_lockTable.enter(lock_); }
    ~LockGuard() { g_lockTable.leave(lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    int lock_;
};
