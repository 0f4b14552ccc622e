#include "pack/blocks.h"

#include <cstring>
#include <vector>

namespace {

// The part of the data that is transformed: the length rounded down to even,
// less the remainder of a last block when that is shorter than a quarter block.
size_t spanOf(size_t length, uint32_t blockSize)
{
    size_t even = length & ~static_cast<size_t>(1);
    size_t rem = length % blockSize;
    if (rem < blockSize / 4) {
        // A short odd length would go below zero: nothing is transformed.
        return rem > even ? 0 : even - rem;
    }
    return even;
}

template <bool Encode>
void transform(void* data, size_t length, uint8_t key, uint8_t step, uint32_t blockSize,
               uint32_t limit)
{
    if (!data || blockSize == 0) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    size_t span = spanOf(length, blockSize);
    // Each block is read from a copy of its own bytes, so no buffer is shared
    // between calls and any length works.
    uint8_t local[1024];
    std::vector<uint8_t> heap;
    uint8_t* copy = local;
    if (blockSize > sizeof local) {
        heap.resize(blockSize);
        copy = heap.data();
    }
    uint8_t k = key;
    for (size_t start = 0; start < span && start < limit; start += blockSize) {
        size_t b = span - start < blockSize ? span - start : blockSize;
        uint8_t* block = bytes + start;
        std::memcpy(copy, block, b);
        size_t odd = (b + 1) / 2; // positions b-1, b-3, ...
        for (size_t i = 0; i < b; ++i, k = static_cast<uint8_t>(k + step)) {
            size_t pos = i < odd ? b - 1 - 2 * i : b - 2 - 2 * (i - odd);
            if (Encode) {
                block[i] = copy[pos] ^ k;
            } else {
                block[pos] = copy[i] ^ k;
            }
        }
    }
}

} // namespace

void encodeBlocks(void* data, size_t length, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit)
{
    transform<true>(data, length, key, step, blockSize, limit);
}

void decodeBlocks(void* data, size_t length, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit)
{
    transform<false>(data, length, key, step, blockSize, limit);
}

uint8_t byteSum8(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + p[i]);
    }
    return sum;
}
