#pragma once
// The numbered locks as portable code takes them. The table behind the
// numbers (locktable.h) is switched on by WinMain; a lock taken while it is
// off does nothing, so code that runs before it, or in a program without it,
// holds no lock.
//
// Lock numbers: 0 task chains, 2 file access, 3 log, 5 clock, 6 supervisor worker
// start and screenshots, 9 sprite lists, 10 random generators, 11 music commands
// and the sound update, 12 streamed sound, 14 network buffers, 15 input.
// 1, 4, 7, 8 and 13 are spare.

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

void lockEnter(int i);
void lockLeave(int i);

// Holds one lock for a scope.
class LockGuard {
public:
    explicit LockGuard(int i) : lock_(i) { lockEnter(lock_); }
    ~LockGuard() { lockLeave(lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    int lock_;
};
