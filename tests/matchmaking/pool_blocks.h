#pragma once
// The number of blocks the library's pools have handed out and not taken
// back, for tests that show an operation frees what it made.

#include <cstring>

#include "Common/MemoryManagement.h"

inline long long livePoolBlocks()
{
    using namespace Corvane::Common::MemoryManagement::Internal;
    const MemoryPoolManager& pools = *poolManagerInstance();
    long long live = 0;
    for (unsigned c = 0; c < MemoryPoolManager::kPoolCount; ++c) {
        const MemoryPool& pool = pools.getPool(c);
        if (!pool.chunkList)
            continue; // never used: blockCount is still the first chunk's size
        live += pool.blockCount;
        // A free block begins with the link to the next one.
        for (void* block = pool.freeList; block; std::memcpy(&block, block, sizeof block))
            --live;
    }
    return live;
}
