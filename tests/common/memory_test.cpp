/*
 * Exercises the pooled allocator through its free functions and through local MemoryPoolManager
 * objects. An allocation carries an 8-byte header before the returned pointer; size plus header
 * selects a power-of-two pool, or the direct allocator beyond 32768 bytes. Several tests detect
 * whether a block was returned by allocating the same size again, because a freed block is handed
 * out first. The later tests release blocks across threads and check SharedBlock, which stays
 * allocated until it is closed and its parts are released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Common/MemoryManagement.h"

using namespace Corvane::Common;
using namespace Corvane::Common::MemoryManagement;
using Internal::AllocationHeader;
using Internal::MemoryPool;
using Internal::MemoryPoolManager;

namespace {

// The header lies directly before the block, so index -1 steps back onto it. Valid only for
// pointers that carry such a header, as those from allocate and SharedBlock::take do.
const AllocationHeader& headerOf(const void* p)
{
    return static_cast<const AllocationHeader*>(p)[-1];
}

// The live count goes up on construction and down on destruction, so it shows whether array
// helpers run both.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

} // namespace

TEST(Memory, SizeClassesAndTheHeapBoundary)
{
    // The class is the exponent of the smallest power of two that holds request + 8. 8 + 8 = 16
    // gives class 4, 9 + 8 = 17 needs 32 and gives class 5, and 32760 + 8 = 32768 is the last
    // pooled size.
    struct Case {
        unsigned request;
        bool pooled;
        unsigned sizeClass; // of request + header
    } cases[] = {
        {1, true, 4},  {8, true, 4},      {9, true, 5},      {24, true, 5},
        {25, true, 6}, {32760, true, 15}, {32761, false, 0}, {100000, false, 0},
    };
    for (const Case& c : cases) {
        void* p = allocate(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(headerOf(p).size, c.request);
        EXPECT_EQ(headerOf(p).allocator,
                  c.pooled ? Internal::kPoolAllocator : Internal::kDirectAllocator)
            << c.request;
        // Direct rows have no size class; their 0 is a filler and is not compared.
        if (c.pooled) {
            EXPECT_EQ(MemoryPoolManager::sizeClassOf(c.request + 8), c.sizeClass) << c.request;
        }
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        std::memset(p, 0xA5, c.request); // the whole block is usable
        deallocate(p);
    }
    // getAllocator takes the size with the header included, so its boundary is 8 above the largest
    // pooled request of 32760.
    EXPECT_EQ(Internal::getAllocator(32768), Internal::poolManagerInstance());
    EXPECT_EQ(Internal::getAllocator(32769), Internal::directAllocatorInstance());
    // A zero-byte request yields null, and releasing null must be accepted.
    EXPECT_EQ(allocate(0), nullptr);
    deallocate(nullptr);
}

TEST(Memory, PoolStartsWithItsFirstChunkAndDoublesWhenDry)
{
    // A local manager starts with untouched pools, so the counts do not depend on other tests.
    MemoryPoolManager pools;
    const MemoryPool& pool16 = pools.getPool(4);
    // In the classes checked here the first chunk is 1024 bytes: 1024 blocks of 1 byte, 2 of 512,
    // 1 of 1024 and 64 of 16.
    EXPECT_EQ(pools.getPool(0).blockCount, 1024u);
    EXPECT_EQ(pools.getPool(9).blockCount, 2u);
    EXPECT_EQ(pools.getPool(10).blockCount, 1u);
    EXPECT_EQ(pool16.blockCount, 64u);
    // The block count is set before any memory is carved: the free list stays null until the first
    // allocation.
    EXPECT_EQ(pool16.freeList, nullptr);

    std::vector<void*> blocks;
    std::vector<unsigned> counts;
    for (int i = 0; i < 64 + 128 + 256 + 1; ++i) {
        // The manager takes the full block size, so 16 lands in class 4. The free function
        // allocate(16) would add its header and need class 5.
        blocks.push_back(pools.alloc(16));
        counts.push_back(pool16.blockCount);
    }
    // A pool always keeps one free block: taking the 64th grows it by 64, and so on.
    EXPECT_EQ(counts[0], 64u);
    // Index 62 is the 63rd block: one is still free, so the pool has not grown yet.
    EXPECT_EQ(counts[62], 64u);
    EXPECT_EQ(counts[63], 128u);
    EXPECT_EQ(counts[127], 256u);
    EXPECT_EQ(counts[255], 512u);
    EXPECT_NE(pool16.freeList, nullptr);
    // A set drops duplicates, so equal sizes prove that no block was handed out twice.
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void* b : blocks)
        pools.free(b);
}

TEST(Memory, FreedBlocksAreReusedFirst)
{
    // 40 + 8 = 48 falls in the 64-byte class, as does 50 + 8 = 58 below. The reuse check needs no
    // other thread to allocate from that class in between.
    void* a = allocate(40);
    deallocate(a);
    void* b = allocate(40);
    EXPECT_EQ(a, b);
    void* c = allocate(50); // same 64-byte class
    EXPECT_NE(c, b);
    deallocate(c);
    deallocate(b);

    MemoryPoolManager pools;
    void* p = pools.alloc(100);
    EXPECT_EQ(pools.resize(p, 120), p); // still fits the 128-byte class
    // 300 bytes do not fit the 128-byte block, so the data moves. The returned pointer replaces p,
    // and q alone is freed.
    void* q = pools.resize(p, 300);
    EXPECT_NE(q, p);
    pools.free(q);
}

TEST(Memory, GrowthLimitCapsEachGrowth)
{
    MemoryPoolManager pools;
    pools.setGrowthLimit(16 * 10); // ten 16-byte blocks
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(pools.alloc(16));
    // The limit caps the growth step but not the first chunk: taking the 64th block adds 160 / 16
    // = 10 blocks instead of 64, giving 74.
    EXPECT_EQ(pools.getPool(4).blockCount, 74u);
    for (void* b : blocks)
        pools.free(b);
}

TEST(Memory, CountedArrays)
{
    int* ints = allocateArray<int>(5);
    ASSERT_NE(ints, nullptr);
    // The element count is stored with the array and can be read back from the pointer alone; null
    // counts as 0.
    EXPECT_EQ(getArrayCount(ints), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ints[i], 0);
    deallocateArray(ints);
    deallocateArray(nullptr);
    EXPECT_EQ(getArrayCount(nullptr), 0u);

    Counted* objects = allocateArray<Counted>(3);
    EXPECT_EQ(Counted::alive, 3);
    // destroyArray runs the element destructors before the memory goes, bringing the live count
    // from 3 to 0.
    destroyArray(objects);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Memory, DestroyAndDeallocateRunsTheDestructorOnce)
{
    struct Base {
        virtual ~Base() = default;
    };
    struct Second {
        virtual ~Second() = default;
        int pad = 0;
    };
    // Base comes first, so the Second part lies at an offset inside the object. A release through
    // Second* must find the start of the block again, or the header would be looked up in the
    // wrong place.
    struct Derived : Base, Second {
        // Points to a counter outside the object, so the result can be read after the object's
        // memory is released.
        int* destroyed;
        explicit Derived(int* d) : destroyed(d) {}
        ~Derived() override { ++*destroyed; }
    };
    int destroyed = 0;
    Derived* d = allocateObject<Derived>(&destroyed);
    // Through a base that does not start the block.
    Second* viaSecond = d;
    destroyAndDeallocate(viaSecond);
    EXPECT_EQ(destroyed, 1);
    destroyAndDeallocate(static_cast<Derived*>(nullptr));
}

TEST(Memory, DetachedThreadsRunAndBlocksCrossThreads)
{
    struct Shared {
        std::atomic<int> ran{0};
        std::atomic<void*> block{nullptr};
    } shared;
    EXPECT_FALSE(Helpers::startDetachedThread(nullptr, &shared));
    ASSERT_TRUE(Helpers::startDetachedThread(
        [](void* arg) {
            Shared* s = static_cast<Shared*>(arg);
            // The block is stored before the flag, so a waiter that sees ran == 1 also sees the
            // pointer. Setting the flag is the thread's last use of the shared struct.
            s->block = allocate(200);
            s->ran = 1;
        },
        &shared));
    // A detached thread cannot be joined. The wait also keeps the struct on this stack alive until
    // the thread has finished with it.
    while (shared.ran.load() == 0)
        std::this_thread::yield();
    ASSERT_NE(shared.block.load(), nullptr);
    deallocate(shared.block.load()); // allocated on the other thread
}

TEST(Memory, ManyThreadsShareThePools)
{
    constexpr int kThreads = 6, kRounds = 20000;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads run.
        threads.emplace_back([t, &failures] {
            std::vector<unsigned char*> live;
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 1 to 700, so with the header the requests spread over classes 4
                // to 10.
                const unsigned size = 1 + unsigned((i * 37 + t * 11) % 700);
                unsigned char* p = static_cast<unsigned char*>(allocate(size));
                std::memset(p, t, size);
                live.push_back(p);
                // The 51st live block triggers the check of the oldest one. If another thread had
                // been given the same memory, its own number would show up among the bytes.
                if (live.size() > 50) {
                    unsigned char* old = live.front();
                    for (unsigned k = 0; k < headerOf(old).size; ++k)
                        failures += old[k] != t;
                    deallocate(old);
                    live.erase(live.begin());
                }
            }
            for (unsigned char* p : live)
                deallocate(p);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// A shared block goes back to its pool when its maker has closed it and the
// last of its parts is released, whatever the order; not before.
TEST(Memory, SharedBlockGoesBackWithItsLastHolder)
{
    using Internal::SharedBlock;
    // The block needs 8 bytes beyond its capacity; allocate(kBlockBytes) therefore asks for the
    // same size as open does.
    constexpr unsigned kCapacity = 200, kBlockBytes = kCapacity + 8;
    // The order of the releases: 0 to 2 the parts, 3 the close.
    const std::vector<std::vector<int>> orders = {
        {3, 0, 1, 2}, {2, 0, 3, 1}, {0, 1, 2, 3}, {1, 3, 2, 0}, {3}};
    for (const std::vector<int>& order : orders) {
        SharedBlock shared;
        EXPECT_EQ(shared.take(8), nullptr); // nothing open yet
        shared.open(kCapacity);
        ASSERT_TRUE(shared.isOpen());
        void* parts[3] = {};
        const unsigned sizes[3] = {24, 40, 8};
        const bool withParts = order.size() > 1;
        unsigned char* block = nullptr;
        for (int i = 0; withParts && i < 3; ++i) {
            parts[i] = shared.take(sizes[i]);
            ASSERT_NE(parts[i], nullptr);
            EXPECT_EQ(headerOf(parts[i]).allocator, Internal::kSharedPart);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(parts[i]) % 8, 0u);
            std::memset(parts[i], 0x5A, sizes[i]);
            // For a shared part the header's size field holds the distance from the block's start
            // to the part's header, not the part's length. Going back over the header and that
            // distance gives the block's address.
            block = static_cast<unsigned char*>(parts[i]) - 8 - headerOf(parts[i]).size;
        }
        if (withParts) {
            EXPECT_EQ(shared.take(kCapacity), nullptr); // more than is left
            // The first part takes 24 bytes, and the second part's 8-byte header follows.
            EXPECT_EQ(static_cast<unsigned char*>(parts[1]) - static_cast<unsigned char*>(parts[0]),
                      32);
        }
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k] == 3)
                shared.close();
            else
                deallocate(parts[order[k]]);
            if (k + 1 < order.size() && block) {
                // Still held: a block of its size is another one.
                void* other = allocate(kBlockBytes);
                // A freed block would be the next one handed out, so getting a different address
                // shows that the block is still held. In the order 0, 1, 2, 3 the open state alone
                // holds it after the third release.
                EXPECT_NE(other, block) << k;
                deallocate(other);
            }
        }
        EXPECT_FALSE(shared.isOpen());
        EXPECT_EQ(shared.take(8), nullptr);
        if (block) {
            // Released last, so the next block of its size.
            void* next = allocate(kBlockBytes);
            EXPECT_EQ(next, block);
            deallocate(next);
        }
    }
}

TEST(Memory, SharedBlockPartsReleasedOnManyThreads)
{
    using Internal::SharedBlock;
    constexpr int kThreads = 4, kParts = 64, kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        SharedBlock shared;
        // 32 bytes per part leave room: a 16-byte part plus its header uses 24.
        shared.open(kParts * 32);
        std::vector<void*> parts;
        for (int i = 0; i < kParts; ++i)
            parts.push_back(shared.take(16));
        // Must be computed before the threads start, since it reads the header of a part they will
        // release.
        unsigned char* block = static_cast<unsigned char*>(parts[0]) - 8 - headerOf(parts[0]).size;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &parts] {
                // A stride of kThreads gives the threads disjoint parts, so no part is released
                // twice.
                for (int i = t; i < kParts; i += kThreads)
                    deallocate(parts[i]);
            });
        }
        // Odd rounds close the block while parts are being released; even rounds close it after
        // the joins. In odd rounds the close below is a second one and must change nothing.
        if (round % 2)
            shared.close(); // while the threads release
        for (std::thread& th : threads)
            th.join();
        shared.close();
        void* next = allocate(kParts * 32 + 8);
        EXPECT_EQ(next, block) << round;
        deallocate(next);
    }
}
