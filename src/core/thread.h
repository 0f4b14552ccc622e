#pragma once
// One worker thread: the loaders that build tasks while a loading screen turns,
// the music streaming thread and the network task's thread.

#include <windows.h>

#include <atomic>
#include <cstdint>

class ThreadInf {
public:
    using Proc = unsigned(__stdcall*)(void* arg);

    ThreadInf() = default;
    virtual ~ThreadInf(); // stops the thread
    ThreadInf(const ThreadInf&) = delete;
    ThreadInf& operator=(const ThreadInf&) = delete;

    // Waits for any thread this object still holds, then starts `proc(arg)`.
    // A thread that cannot be started leaves the object idle.
    void start(Proc proc, void* arg);

    // Asks the thread to end and waits until its procedure has returned.
    // Procedures need not poll the request: every one finishes on its own.
    // Returns 0 at once when no thread is held, else the handle's close result.
    int stop();

    HANDLE handle = nullptr;
    unsigned id = 0;
    std::atomic<int32_t> stopRequest{0};
    std::atomic<int32_t> running{0};
    Proc proc = nullptr;
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
