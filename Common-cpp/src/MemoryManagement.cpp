/*
 * Hands out raw memory, from pools of power-of-two blocks for small requests and from the C heap
 * for larger ones. allocate puts a header before the caller's bytes that records their size and
 * the allocator used, and releaseBlock reads it to send the block back. The counted variants add
 * an element count before the data, which deallocateArray steps back over. One recursive lock
 * guards the pools, whose chunks stay with the manager until it is destroyed. Detached threads get
 * their function and argument through a block from allocate.
 */
#include "Common/MemoryManagement.h"

#include <atomic>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Corvane::Common::MemoryManagement {
namespace Internal {

namespace {

// Precedes each pool block. next has a meaning only while the block is free; pool must survive the
// block's use, since free and resize find the pool through it.
struct PoolBlockHeader {
    PoolBlockHeader* next;
    MemoryPool* pool;
};

// A chunk starts with the link to the chunk made before it; padded so that the
// blocks behind it stay aligned.
constexpr std::size_t kChunkHeader = 16;

// Rounded up to a multiple of 8 to keep the next header aligned: with 8-byte pointers a 32-byte
// block takes 48 bytes, and a 1-byte block 17, rounded to 24.
std::size_t blockStride(std::uint32_t blockSize)
{
    return (std::size_t(blockSize) + sizeof(PoolBlockHeader) + 7) & ~std::size_t(7);
}

std::uint32_t firstChunkBlocks(unsigned sizeClass)
{
    return sizeClass <= 9 ? 1024u >> sizeClass : 1u;
}

// Differs between running threads and is not 0, which RecursiveSpinLock keeps for "no owner".
std::uintptr_t currentThreadTag()
{
#ifdef _WIN32
    return std::uintptr_t(GetCurrentThreadId()) + 1;
#else
    static thread_local char marker;
    return reinterpret_cast<std::uintptr_t>(&marker);
#endif
}

} // namespace

void* DirectAllocator::alloc(unsigned n)
{
    return std::malloc(n);
}

void DirectAllocator::free(void* block)
{
    std::free(block);
}

// block must begin with an AllocationHeader. It is released even when no new block can be had, and
// the result is then null.
void* DirectAllocator::resize(void* block, unsigned n)
{
    void* fresh = std::malloc(n);
    if (fresh && block) {
        // The C heap does not tell a block's size; the allocation header does.
        const AllocationHeader* header = static_cast<const AllocationHeader*>(block);
        unsigned old = header->size + sizeof(AllocationHeader);
        std::memcpy(fresh, block, old < n ? old : n);
    }
    std::free(block);
    return fresh;
}

void RecursiveSpinLock::lock()
{
    // A relaxed read is enough here: mOwner can hold this thread's tag only if this thread put it
    // there. In that case just mCount rises.
    const std::uintptr_t self = currentThreadTag();
    if (mOwner.load(std::memory_order_relaxed) != self) {
        // A failed exchange writes the owner it found into expected. Without the reset to 0 the
        // next try could take the lock away from that owner.
        std::uintptr_t expected = 0;
        while (!mOwner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            expected = 0;
    }
    ++mCount;
}

void RecursiveSpinLock::unlock()
{
    // mCount changes while the lock is still held; the release store then shows the next owner all
    // that was written under it.
    if (--mCount == 0)
        mOwner.store(0, std::memory_order_release);
}

MemoryPoolManager::MemoryPoolManager()
{
    for (unsigned i = 0; i < kPoolCount; ++i) {
        mPools[i].blockSize = std::uint32_t(1) << i;
        mPools[i].blockCount = firstChunkBlocks(i);
    }
}

MemoryPoolManager::~MemoryPoolManager()
{
    for (MemoryPool& pool : mPools) {
        void* chunk = pool.chunkList;
        while (chunk) {
            // The link lies inside the chunk, so it is read before the chunk is freed.
            void* prev;
            std::memcpy(&prev, chunk, sizeof prev);
            std::free(chunk);
            chunk = prev;
        }
        pool.chunkList = nullptr;
        pool.freeList = nullptr;
    }
}

// For 5 bytes bit_width(4) is 3, so the block has 8 bytes; 8 bytes give class 3 too, and 9 bytes
// class 4.
unsigned MemoryPoolManager::sizeClassOf(unsigned n)
{
    // The smallest c with 2^c >= n.
    return n <= 1 ? 0 : unsigned(std::bit_width(n - 1));
}

void MemoryPoolManager::setGrowthLimit(unsigned bytes)
{
    mLock.lock();
    for (MemoryPool& pool : mPools) {
        // 1000 bytes allow 15 blocks of 64. The result is kept at 1 or more because allocGrowing
        // reads 0 as no limit.
        unsigned limit = bytes / pool.blockSize;
        pool.growthLimit = limit ? limit : 1;
    }
    mLock.unlock();
}

// Needs mLock held. When the size would overflow or malloc fails, the pool stays as it was, so
// callers look at freeList afterwards.
void MemoryPoolManager::addChunk(MemoryPool& pool, std::uint32_t blocks)
{
    const std::size_t stride = blockStride(pool.blockSize);
    if (blocks == 0 || stride > (SIZE_MAX - kChunkHeader) / blocks)
        return;
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(kChunkHeader + stride * blocks));
    if (!chunk)
        return;
    std::memcpy(chunk, &pool.chunkList, sizeof pool.chunkList);
    pool.chunkList = chunk;
    // Linked in address order, in front of whatever is still free.
    PoolBlockHeader* head = static_cast<PoolBlockHeader*>(pool.freeList);
    for (std::uint32_t i = blocks; i > 0; --i) {
        PoolBlockHeader* block =
            reinterpret_cast<PoolBlockHeader*>(chunk + kChunkHeader + stride * (i - 1));
        block->next = head;
        block->pool = &pool;
        head = block;
    }
    pool.freeList = head;
}

void* MemoryPoolManager::alloc(unsigned n)
{
    if (n == 0)
        return nullptr;
    const unsigned c = sizeClassOf(n);
    if (c >= kPoolCount)
        return nullptr;
    MemoryPool& pool = mPools[c];
    // Nearly every allocation takes a block with another behind it: that
    // way has no call in it, so it costs no saving of registers either.
    mLock.lock();
    PoolBlockHeader* first = static_cast<PoolBlockHeader*>(pool.freeList);
    if (first && first->next) [[likely]] {
        pool.freeList = first->next;
        mLock.unlock();
        return first + 1;
    }
    mLock.unlock();
    return allocGrowing(pool);
}

// Takes the lock anew and looks at the list again, since another thread may have changed it after
// alloc let go.
[[gnu::noinline]] void* MemoryPoolManager::allocGrowing(MemoryPool& pool)
{
    mLock.lock();
    if (!pool.freeList)
        addChunk(pool, pool.blockCount);
    PoolBlockHeader* block = static_cast<PoolBlockHeader*>(pool.freeList);
    if (block) {
        pool.freeList = block->next;
        if (!pool.freeList) {
            // Grow at once, so that a free block is always waiting.
            std::uint32_t g = pool.growthLimit && pool.growthLimit < pool.blockCount
                                  ? pool.growthLimit
                                  : pool.blockCount;
            // An unlimited pool doubles: 1024 blocks, then 1024 more, then 2048. With a
            // growthLimit of 100 it gains 100 each time. If this fails, the block already taken is
            // still returned.
            addChunk(pool, g);
            if (pool.freeList)
                pool.blockCount += g;
        }
    }
    mLock.unlock();
    return block ? block + 1 : nullptr;
}

void MemoryPoolManager::free(void* p)
{
    if (!p)
        return;
    PoolBlockHeader* block = static_cast<PoolBlockHeader*>(p) - 1;
    mLock.lock();
    MemoryPool* pool = block->pool;
    block->next = static_cast<PoolBlockHeader*>(pool->freeList);
    pool->freeList = block;
    mLock.unlock();
}

// The block stays while n lies in the upper half of its size: 33 to 64 for a 64-byte block.
// Otherwise the data moves, and p is freed even if alloc gives null, as it does for n = 0.
void* MemoryPoolManager::resize(void* p, unsigned n)
{
    if (!p)
        return alloc(n);
    const PoolBlockHeader* block = static_cast<PoolBlockHeader*>(p) - 1;
    const unsigned b = block->pool->blockSize;
    if (n <= b && n > b / 2)
        return p;
    void* fresh = alloc(n);
    if (fresh)
        std::memcpy(fresh, p, n < b ? n : b);
    free(p);
    return fresh;
}

MemoryPoolManager* poolManagerInstance()
{
    // Built on first use and, being a function's static, destroyed at exit
    // after every static object whose construction used it.
    static MemoryPoolManager instance;
    return &instance;
}

namespace {

// The pool manager once it exists: every allocation and release asks for it,
// and this spares them the call and the guard of the one-time construction.
std::atomic<MemoryPoolManager*> knownPools{nullptr};

// Threads that arrive together may each store the pointer, but they store the same one.
MemoryPoolManager* pools()
{
    MemoryPoolManager* p = knownPools.load(std::memory_order_acquire);
    if (!p) {
        p = poolManagerInstance();
        knownPools.store(p, std::memory_order_release);
    }
    return p;
}

} // namespace

DirectAllocator* directAllocatorInstance()
{
    static DirectAllocator instance;
    return &instance;
}

AllocatorInterface* getAllocator(unsigned bytes)
{
    MemoryPoolManager* pools = poolManagerInstance();
    if (bytes <= maxPoolBlockSize)
        return pools;
    return directAllocatorInstance();
}

// Computed in 64 bits so that the product cannot wrap. A count of 0 still gives a block holding
// just the prefix, so null means failure.
void* allocateCounted(unsigned count, unsigned elementSize)
{
    const std::uint64_t bytes = std::uint64_t(count) * elementSize + kCountPrefix;
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    unsigned char* raw = static_cast<unsigned char*>(allocate(unsigned(bytes)));
    if (!raw)
        return nullptr;
    std::uint32_t n = count;
    std::memcpy(raw, &n, sizeof n);
    return raw + kCountPrefix;
}

// As allocateCounted, with extra bytes behind the elements. Three elements of 5 bytes are rounded
// up to 16, so room lies 16 bytes after the result. On failure room is not written.
void* allocateCountedWithRoom(unsigned count, unsigned elementSize, std::uint64_t extra,
                              void*& room)
{
    const std::uint64_t head = (std::uint64_t(count) * elementSize + 7u) & ~std::uint64_t(7);
    const std::uint64_t bytes = kCountPrefix + head + extra;
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    unsigned char* raw = static_cast<unsigned char*>(allocate(unsigned(bytes)));
    if (!raw)
        return nullptr;
    const std::uint32_t n = count;
    std::memcpy(raw, &n, sizeof n);
    room = raw + kCountPrefix + head;
    return raw + kCountPrefix;
}

} // namespace Internal

void* allocate(unsigned n)
{
    using namespace Internal;
    if (n == 0 || n > 0xFFFFFFFFu - sizeof(AllocationHeader))
        return nullptr;
    // The header counts towards the pool limit, so the choice rests on bytes and not on n.
    const unsigned bytes = n + sizeof(AllocationHeader);
    // The choice getAllocator makes, without asking it.
    const bool pooled = bytes <= maxPoolBlockSize;
    void* raw = pooled ? pools()->alloc(bytes) : directAllocatorInstance()->alloc(bytes);
    if (!raw)
        return nullptr;
    AllocationHeader* header = static_cast<AllocationHeader*>(raw);
    header->size = n;
    header->allocator = pooled ? kPoolAllocator : kDirectAllocator;
    return header + 1;
}

void Internal::releaseBlock(void* p)
{
    using namespace Internal;
    AllocationHeader* header = static_cast<AllocationHeader*>(p) - 1;
    if (header->allocator == kDirectAllocator)
        directAllocatorInstance()->free(header);
    else
        pools()->free(header);
}

// Runs no destructors; elements that need them must be destroyed first.
void deallocateArray(void* array)
{
    if (array)
        deallocate(static_cast<unsigned char*>(array) - Internal::kCountPrefix);
}

} // namespace Corvane::Common::MemoryManagement

namespace Corvane::Common::Helpers {

namespace {
struct ThreadRecord {
    void (*function)(void*);
    void* argument;
};

void runRecord(ThreadRecord* record)
{
    // Copied so that the record can be freed before the call instead of being held for as long as
    // the thread runs.
    ThreadRecord copy = *record;
    MemoryManagement::deallocate(record);
    copy.function(copy.argument);
}

#ifdef _WIN32
DWORD WINAPI detachedThreadStart(LPVOID parameter)
{
    runRecord(static_cast<ThreadRecord*>(parameter));
    return 0;
}
#endif
} // namespace

bool startDetachedThread(void (*function)(void*), void* argument)
{
    if (!function)
        return false;
    // On the heap because the new thread may read it after this function has returned. A started
    // thread owns it; if the start fails, it is released here.
    ThreadRecord* record =
        static_cast<ThreadRecord*>(MemoryManagement::allocate(sizeof(ThreadRecord)));
    if (!record)
        return false;
    record->function = function;
    record->argument = argument;
#ifdef _WIN32
    HANDLE thread = CreateThread(nullptr, 0, detachedThreadStart, record, 0, nullptr);
    if (!thread) {
        MemoryManagement::deallocate(record);
        return false;
    }
    return CloseHandle(thread) != 0;
#else
    try {
        std::thread(runRecord, record).detach();
        return true;
    } catch (...) {
        MemoryManagement::deallocate(record);
        return false;
    }
#endif
}

} // namespace Corvane::Common::Helpers
