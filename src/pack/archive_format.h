#pragma once
// The layout of the data archive "vemo.dat", shared by its reader and writer.
// All numbers are little-endian.
//
//   0        16 bytes  header, scrambled with kArcHeaderSet
//   16       ...       stored members at the offsets the index gives
//   size-S   S bytes   the index: LZSS-compressed, then scrambled with kArcIndexSet
//
// Header: magic "XQA1", unpacked index size + K1, stored index size + K2,
// member count + K3. An index record: the name (Shift-JIS, zero-terminated,
// zero-padded to a multiple of 4), offset, unpacked size, a reserved word.
// A member is compressed exactly when its stored size differs from its
// unpacked size, and scrambled with the member set picked by its name.

#include "pack/blocks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kArcMagic[4] = {'X', 'Q', 'A', '1'};
inline constexpr uint32_t kArcK1 = 0x3a91c4e5u;
inline constexpr uint32_t kArcK2 = 0x7f2d8b16u;
inline constexpr uint32_t kArcK3 = 0x1c6e05a7u;
inline constexpr size_t kArcHeaderSize = 16;
// Longest member name including its terminator; longer names mean damage.
inline constexpr size_t kArcMaxName = 256;
// A damaged index must not make the reader allocate without bound.
inline constexpr uint32_t kArcMaxIndex = 64u << 20;
inline constexpr uint32_t kArcMaxMember = 256u << 20;

struct ArcHeader {
    uint32_t indexSize;  // unpacked
    uint32_t storedSize; // S
    uint32_t count;
};

struct ArcRecord {
    std::string name;
    uint32_t offset;
    uint32_t size; // unpacked
    uint32_t reserved;
};

// The member set of a name: the low three bits of its byte sum.
inline const BlockParams& arcMemberSet(const char* name, size_t length)
{
    return kArcMemberSets[byteSum8(name, length) & 7];
}

// Descrambles and checks 16 header bytes in place. False on a wrong magic.
bool decodeArcHeader(uint8_t* bytes, ArcHeader* out);
void encodeArcHeader(const ArcHeader& header, uint8_t* bytes);

// Parses an unpacked index of `count` records and checks it against the file:
// names end within their record, offsets start after the header, ascend and
// end at the index; every unpacked size is possible for its stored size.
// False (with a reason) on any damage.
bool parseArcIndex(const uint8_t* data, size_t size, uint32_t count, uint64_t indexStart,
                   std::vector<ArcRecord>* out, const char** reason);

// The largest unpacked size an LZSS stream of `stored` bytes can have.
inline uint64_t lzssMaxUnpacked(uint64_t stored)
{
    return stored * 8 + 8;
}
