#pragma once
// The engine's keyed block transform: reorders the bytes inside fixed-size
// blocks and XORs them with a running key byte. Each use has its own fixed
// parameter set (below); writer and reader of a file use the same one.

#include <cstddef>
#include <cstdint>

struct BlockParams {
    uint8_t key;        // start key
    uint8_t step;       // added to the key after every byte
    uint32_t blockSize; // a power of two
    uint32_t limit;     // at most this many bytes are transformed
};

// For the sets whose limit is the length of the data itself.
inline constexpr uint32_t kWholeLength = 0xffffffffu;

// The parameter sets, one per use. Changing any of them makes every archive,
// replay and score file written before unreadable.
inline constexpr BlockParams kArcHeaderSet{0x1b, 0x37, 0x10, 0x10};
inline constexpr BlockParams kArcIndexSet{0x3e, 0x9b, 0x20, kWholeLength};
// Chosen by the low three bits of the byte sum of a member's name. Small blocks,
// since a remainder under a quarter block stays as it is.
inline constexpr BlockParams kArcMemberSets[8] = {
    {0x4a, 0x3d, 0x40, 0x1000}, {0x7c, 0x51, 0x20, 0x2000}, {0x11, 0x8f, 0x80, 0x3000},
    {0xd2, 0x29, 0x10, 0x4000}, {0x65, 0xc7, 0x40, 0x0800}, {0xa8, 0x13, 0x20, 0x2800},
    {0x3f, 0x6b, 0x80, 0x1800}, {0xe1, 0xb5, 0x10, 0x8000},
};
inline constexpr BlockParams kReplaySets[2] = {
    {0x5c, 0xe1, 0x40, kWholeLength},
    {0xc3, 0x2d, 0x20, kWholeLength},
};
inline constexpr BlockParams kScoreSet{0x97, 0x4b, 0x40, kWholeLength};

// Scrambles `length` bytes in place; decodeBlocks with the same parameters
// undoes it. Safe for any length and from any thread.
void encodeBlocks(void* data, size_t length, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit);
void decodeBlocks(void* data, size_t length, uint8_t key, uint8_t step, uint32_t blockSize,
                  uint32_t limit);

inline void encodeBlocks(void* data, size_t length, const BlockParams& p)
{
    encodeBlocks(data, length, p.key, p.step, p.blockSize, p.limit);
}
inline void decodeBlocks(void* data, size_t length, const BlockParams& p)
{
    decodeBlocks(data, length, p.key, p.step, p.blockSize, p.limit);
}

// The sum of the bytes modulo 256.
uint8_t byteSum8(const void* data, size_t length);
