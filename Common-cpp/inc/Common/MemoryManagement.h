#pragma once
// The library's one source of dynamic memory: small blocks from power-of-two
// pools, large ones from the C heap; every block remembers which allocator made
// it. Counted arrays carry their element count in front of the elements.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace Corvane::Common::MemoryManagement {

class AllocatorInterface {
public:
    virtual ~AllocatorInterface() = default;
    virtual void setGrowthLimit(unsigned bytes) = 0;
    virtual void* alloc(unsigned n) = 0;
    virtual void free(void* block) = 0;
    virtual void* resize(void* block, unsigned n) = 0;
};

namespace Internal {

// What precedes every block handed out by allocate(). The allocator is named by
// a tag rather than a pointer so that the header stays 8 bytes (and the block
// 8-byte aligned) in both builds.
struct AllocationHeader {
    std::uint32_t size;
    std::uint32_t allocator; // kPoolAllocator, kDirectAllocator or kEmbedded
};
static_assert(sizeof(AllocationHeader) == 8);
constexpr std::uint32_t kPoolAllocator = 1;
constexpr std::uint32_t kDirectAllocator = 2;
// A block carved out of a larger one that outlives it (a container's first
// array inside the block that holds the container): released with that
// block, so deallocate leaves it alone.
constexpr std::uint32_t kEmbedded = 3;

// Bytes of an embedded block of n bytes, header included, rounded up so that
// the next one stays 8-byte aligned.
constexpr std::uint64_t embeddedSpan(std::uint64_t n)
{
    return (n + sizeof(AllocationHeader) + 7u) & ~std::uint64_t(7);
}

// Marks the embeddedSpan(n) bytes at at as an embedded block of n bytes and
// returns the address a caller uses, as allocate would.
inline void* embedBlock(void* at, unsigned n)
{
    AllocationHeader* header = static_cast<AllocationHeader*>(at);
    header->size = n;
    header->allocator = kEmbedded;
    return header + 1;
}

// Largest block (header included) served by the pools.
constexpr unsigned maxPoolBlockSize = 32768;

class DirectAllocator final : public AllocatorInterface {
public:
    void setGrowthLimit(unsigned) override {}
    void* alloc(unsigned n) override;
    void free(void* block) override;
    void* resize(void* block, unsigned n) override;
};

// A spin lock that the owning thread may take again.
class RecursiveSpinLock {
public:
    void lock();
    void unlock();

private:
    std::atomic<std::uintptr_t> mOwner{0};
    std::uint8_t mCount = 0;
};

struct MemoryPool {
    void* freeList = nullptr;
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0; // blocks made so far; before first use the first chunk's size
    std::uint32_t growthLimit = 0;
    void* chunkList = nullptr;
};

class MemoryPoolManager final : public AllocatorInterface {
public:
    static constexpr unsigned kPoolCount = 32;

    MemoryPoolManager();
    ~MemoryPoolManager() override;
    MemoryPoolManager(const MemoryPoolManager&) = delete;
    MemoryPoolManager& operator=(const MemoryPoolManager&) = delete;

    void setGrowthLimit(unsigned bytes) override;
    void* alloc(unsigned n) override;
    void free(void* block) override;
    void* resize(void* block, unsigned n) override;

    const MemoryPool& getPool(unsigned sizeClass) const { return mPools[sizeClass]; }
    static unsigned sizeClassOf(unsigned n);

private:
    void addChunk(MemoryPool& pool, std::uint32_t blocks);
    // alloc's way when pool's free list is empty or holds one block.
    void* allocGrowing(MemoryPool& pool);

    MemoryPool mPools[kPoolCount];
    RecursiveSpinLock mLock;
};

AllocatorInterface* getAllocator(unsigned bytes);
MemoryPoolManager* poolManagerInstance();
DirectAllocator* directAllocatorInstance();

// Counted arrays keep an 8-byte prefix holding the 32-bit count, so that the
// elements keep the block's 8-byte alignment.
constexpr unsigned kCountPrefix = 8;
void* allocateCounted(unsigned count, unsigned elementSize);

// A counted array of count elements with extra more bytes behind it in the
// same block, for embedded blocks that live as long as the array; extra
// points at them (8-byte aligned). Null when the sizes do not fit.
void* allocateCountedWithRoom(unsigned count, unsigned elementSize, std::uint64_t extra,
                              void*& room);

// The embedded form of a counted array: its span, and the array marked at at.
constexpr std::uint64_t embeddedCountedSpan(std::uint64_t count, unsigned elementSize)
{
    return (count * elementSize + kCountPrefix + sizeof(AllocationHeader) + 7u) & ~std::uint64_t(7);
}
inline void* embedCounted(void* at, unsigned count, unsigned elementSize)
{
    unsigned char* block =
        static_cast<unsigned char*>(embedBlock(at, kCountPrefix + count * elementSize));
    const std::uint32_t n = count;
    std::memcpy(block, &n, sizeof n);
    return block + kCountPrefix;
}

} // namespace Internal

void* allocate(unsigned n);
namespace Internal {
void releaseBlock(void* p);
}
inline void deallocate(void* p)
{
    // Embedded blocks go with the block they were carved from.
    if (p && static_cast<const Internal::AllocationHeader*>(p)[-1].allocator != Internal::kEmbedded)
        Internal::releaseBlock(p);
}

// Element count of a counted array (0 for null).
inline unsigned getArrayCount(const void* array)
{
    if (!array)
        return 0;
    std::uint32_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(array) - Internal::kCountPrefix, sizeof n);
    return n;
}

// A counted array of n value-initialised elements (zeroed bytes and ints, empty
// containers); null only when the allocation itself is impossible.
template <class T> T* allocateArray(unsigned n)
{
    void* raw = Internal::allocateCounted(n, sizeof(T));
    if (!raw)
        return nullptr;
    T* elements = static_cast<T*>(raw);
    // Numbers are zero bits: one fill instead of a loop over a message-sized
    // array of bytes.
    if constexpr (std::is_arithmetic_v<T>) {
        std::memset(raw, 0, size_t(n) * sizeof(T));
    } else {
        for (unsigned i = 0; i < n; ++i)
            new (elements + i) T();
    }
    return elements;
}

// Releases a counted array without running element destructors.
void deallocateArray(void* array);

// Destroys the elements of a counted array from the last to the first, then
// releases it. The elements are exactly T (held by value).
template <class T> void destroyArray(T* array)
{
    if (!array)
        return;
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (unsigned i = getArrayCount(array); i > 0; --i)
            array[i - 1].T::~T();
    }
    deallocateArray(array);
}

template <class T> void destroyAndDeallocate(T* p)
{
    if (!p)
        return;
    // A pointer to a base part need not be where the block starts.
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
    else
        block = const_cast<void*>(static_cast<const void*>(p));
    p->~T();
    deallocate(block);
}

// A T built in memory from allocate(); ends with destroyAndDeallocate.
template <class T, class... Args> T* allocateObject(Args&&... args)
{
    void* raw = allocate(sizeof(T));
    return raw ? new (raw) T(static_cast<Args&&>(args)...) : nullptr;
}

} // namespace Corvane::Common::MemoryManagement

namespace Corvane::Common::Helpers {
// Runs function(argument) on a new thread that nobody joins; false when no
// thread could be made.
bool startDetachedThread(void (*function)(void*), void* argument);
} // namespace Corvane::Common::Helpers
