// The checked heap of the test programs and of the checked build of the game:
// every operator new and delete goes through here. A freed block is filled
// with a pattern and held back in a quarantine before its memory is used
// again, so that
// - a pointer read from a freed object reads as the pattern, which is no
//   address (0xDD... is outside the x86-64 address space): the first use of
//   it faults where it happens, with the backtrace of the stale use;
// - a write into a freed block shows when the block leaves the quarantine:
//   the pattern is checked then, and a changed one is reported at once;
// - a block freed twice, or a pointer that never came from here, is
//   reported at its delete.
// A report says what was found on stderr and raises a breakpoint, which ends
// the program with a backtrace where a debugger is attached (scripts/soak).
//
// VEMO_DEBUG_HEAP_QUARANTINE_MB sets how much freed memory is held back
// (default 64). VEMO_DEBUG_HEAP_PAGES_FROM=<bytes> gives every block of at
// least that size pages of its own, which its delete makes inaccessible: then
// a stale read or write of such a block faults at once, where it happens.
#include "debug_heap.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kFreedByte = 0xDD;
constexpr uint8_t kTailByte = 0xFD;
constexpr size_t kTailBytes = 16;
constexpr uint64_t kLiveMark = 0x4C49564542304B43ull;  // a live block
constexpr uint64_t kFreedMark = 0x4652454544424C4Bull; // in the quarantine

// Before every block: what its delete and the quarantine need. 32 bytes, so
// that blocks keep the 16-byte alignment new gives.
struct Head {
    uint64_t mark;
    size_t size;
    size_t offset; // from the start of the raw allocation to the head
    Head* next;    // in the quarantine
};
static_assert(sizeof(Head) == 32, "heads keep the 16-byte alignment");

// The quarantine: a queue of freed blocks, oldest first, with its bytes.
// A slim lock needs no set-up, so the heap works before any constructor.
SRWLOCK g_lock = SRWLOCK_INIT;
Head* g_oldest = nullptr;
Head* g_newest = nullptr;
size_t g_heldBytes = 0;
size_t g_limitBytes = 0;

size_t quarantineLimit()
{
    char text[32];
    const DWORD n = GetEnvironmentVariableA("VEMO_DEBUG_HEAP_QUARANTINE_MB", text, sizeof text);
    long mb = n > 0 && n < sizeof text ? std::strtol(text, nullptr, 10) : 64;
    if (mb < 0)
        mb = 0;
    return size_t(mb) << 20;
}

[[noreturn]] void report(const char* what, const void* block, size_t size)
{
    char line[256];
    std::snprintf(line, sizeof line, "\nchecked heap: %s (block %p, %zu bytes)\n", what, block,
                  size);
    // Straight to the handle: the C library's buffers may be what broke.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(std::strlen(line)), &written, nullptr);
    OutputDebugStringA(line);
    DebugBreak();
    std::abort();
}

uint8_t* userOf(Head* h)
{
    return reinterpret_cast<uint8_t*>(h + 1);
}

bool filledWith(const uint8_t* p, size_t n, uint8_t v)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v)
            return false;
    return true;
}

void release(Head* h)
{
    std::free(reinterpret_cast<uint8_t*>(h) - h->offset);
}

// Takes the oldest blocks out while the quarantine holds too much, each
// checked for writes since its delete. Called with the lock held; returns
// the blocks to free once it is let go.
Head* takeOverflow()
{
    Head* out = nullptr;
    while (g_oldest && g_heldBytes > g_limitBytes) {
        Head* h = g_oldest;
        g_oldest = h->next;
        if (!g_oldest)
            g_newest = nullptr;
        g_heldBytes -= h->size;
        if (!filledWith(userOf(h), h->size, kFreedByte))
            report("a freed block was written to after its delete", userOf(h), h->size);
        h->next = out;
        out = h;
    }
    return out;
}

// Blocks on pages of their own: the head's offset says so. Freed ones stay
// inaccessible in a ring of their own until it is full.
constexpr size_t kOwnPages = ~size_t(0);
constexpr size_t kPageRing = 4096;
constexpr int kKeptFrames = 12;
struct PagedBlock {
    void* base;
    size_t bytes;
    void* deletedAt[kKeptFrames]; // the delete's return addresses
};
PagedBlock g_pagedRing[kPageRing];
size_t g_pagedNext = 0;
size_t g_pagesFrom = 0; // 0: not read yet; SIZE_MAX: never

size_t pagesFrom()
{
    if (g_pagesFrom == 0) {
        char text[32];
        const DWORD n = GetEnvironmentVariableA("VEMO_DEBUG_HEAP_PAGES_FROM", text, sizeof text);
        const long long v = n > 0 && n < sizeof text ? std::strtoll(text, nullptr, 10) : 0;
        g_pagesFrom = v > 0 ? size_t(v) : ~size_t(0);
    }
    return g_pagesFrom;
}

void printFrames(const char* title, void* const* frames, int n)
{
    char line[64 + 19 * kKeptFrames];
    int at = std::snprintf(line, 64, "checked heap: %s", title);
    for (int i = 0; i < n && frames[i] && at < int(sizeof line) - 20; ++i)
        at += std::snprintf(line + at, sizeof line - size_t(at), " %p", frames[i]);
    line[at++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(at), &written, nullptr);
}

// A fault inside a freed block on pages of its own: says which block and
// where it was deleted and touched (addresses for addr2line), then lets the
// fault end the program as it would.
LONG CALLBACK staleUse(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD& r = *e->ExceptionRecord;
    if (r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t at = r.ExceptionInformation[1];
    for (const PagedBlock& b : g_pagedRing) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(b.base);
        if (!b.base || at < base || at >= base + b.bytes)
            continue;
        char line[160];
        std::snprintf(
            line, sizeof line,
            "\nchecked heap: a %s of a freed block at +%zu (block %p, %zu bytes)\n",
            r.ExceptionInformation[0] ? "write" : "read", size_t(at - base) - sizeof(Head),
            static_cast<void*>(userOf(static_cast<Head*>(b.base))), b.bytes - sizeof(Head));
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(std::strlen(line)), &written,
                  nullptr);
        void* used[kKeptFrames] = {reinterpret_cast<void*>(r.ExceptionAddress)};
        const int n = RtlCaptureStackBackTrace(0, kKeptFrames - 1, used + 1, nullptr);
        printFrames("touched at", used, n + 1);
        printFrames("deleted at", b.deletedAt, kKeptFrames);
        break;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void* allocatePaged(size_t size)
{
    static const bool watching = AddVectoredExceptionHandler(1, staleUse) != nullptr;
    (void)watching;
    void* base =
        VirtualAlloc(nullptr, sizeof(Head) + size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!base)
        return nullptr;
    Head* h = static_cast<Head*>(base);
    h->mark = kLiveMark;
    h->size = size;
    h->offset = kOwnPages;
    h->next = nullptr;
    return userOf(h);
}

void freePaged(Head* h)
{
    h->mark = kFreedMark;
    PagedBlock b{h, sizeof(Head) + h->size, {}};
    RtlCaptureStackBackTrace(2, kKeptFrames, b.deletedAt, nullptr);
    DWORD old = 0;
    VirtualProtect(h, b.bytes, PAGE_NOACCESS, &old);
    void* evicted = nullptr;
    AcquireSRWLockExclusive(&g_lock);
    evicted = g_pagedRing[g_pagedNext].base;
    g_pagedRing[g_pagedNext] = b;
    g_pagedNext = (g_pagedNext + 1) % kPageRing;
    ReleaseSRWLockExclusive(&g_lock);
    if (evicted)
        VirtualFree(evicted, 0, MEM_RELEASE);
}

} // namespace

void* debugHeapAllocate(size_t size, size_t alignment) noexcept
{
    if (alignment <= 16 && size >= pagesFrom())
        return allocatePaged(size);
    if (alignment < 16)
        alignment = 16;
    // The head sits right before the block, the block on its alignment.
    const size_t total = sizeof(Head) + alignment + size + kTailBytes;
    if (total < size)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(total));
    if (!raw)
        return nullptr;
    uintptr_t user = reinterpret_cast<uintptr_t>(raw) + sizeof(Head);
    user = (user + alignment - 1) & ~(uintptr_t(alignment) - 1);
    Head* h = reinterpret_cast<Head*>(user) - 1;
    h->mark = kLiveMark;
    h->size = size;
    h->offset = size_t(reinterpret_cast<uint8_t*>(h) - raw);
    h->next = nullptr;
    std::memset(userOf(h) + size, kTailByte, kTailBytes);
    return userOf(h);
}

void debugHeapFree(void* p) noexcept
{
    if (!p)
        return;
    Head* h = reinterpret_cast<Head*>(p) - 1;
    if (h->mark == kFreedMark)
        report("a block deleted twice", p, h->size);
    if (h->mark != kLiveMark)
        report("a delete of a block that new did not give", p, 0);
    if (h->offset == kOwnPages) {
        freePaged(h);
        return;
    }
    if (!filledWith(userOf(h) + h->size, kTailBytes, kTailByte))
        report("a write past the end of a block", p, h->size);
    h->mark = kFreedMark;
    std::memset(p, kFreedByte, h->size);
    Head* overflow;
    AcquireSRWLockExclusive(&g_lock);
    if (g_limitBytes == 0 && g_oldest == nullptr)
        g_limitBytes = quarantineLimit();
    h->next = nullptr;
    if (g_newest)
        g_newest->next = h;
    else
        g_oldest = h;
    g_newest = h;
    g_heldBytes += h->size;
    overflow = takeOverflow();
    ReleaseSRWLockExclusive(&g_lock);
    while (overflow) {
        Head* next = overflow->next;
        release(overflow);
        overflow = next;
    }
}

// --- The replaced operators ------------------------------------------------------------

namespace {

void* allocateOrThrow(size_t size, size_t alignment)
{
    void* p = debugHeapAllocate(size ? size : 1, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(size_t size)
{
    return allocateOrThrow(size, 16);
}
void* operator new[](size_t size)
{
    return allocateOrThrow(size, 16);
}
void* operator new(size_t size, std::align_val_t a)
{
    return allocateOrThrow(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a)
{
    return allocateOrThrow(size, size_t(a));
}
void operator delete(void* p) noexcept
{
    debugHeapFree(p);
}
void operator delete[](void* p) noexcept
{
    debugHeapFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    debugHeapFree(p);
}
void operator delete[](void* p, size_t) noexcept
{
    debugHeapFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    debugHeapFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    debugHeapFree(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    debugHeapFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    debugHeapFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    debugHeapFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    debugHeapFree(p);
}
