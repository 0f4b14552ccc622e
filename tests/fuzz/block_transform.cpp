// The keyed block transform of the archive, replays and score file. Input:
// a parameter set (1 byte: one of the sets in use, or free key, step, block
// size of 1 to 32768 and limit from the next bytes), then the data.
// Decoding the encoded data gives the data back, and nothing outside the
// data is touched.

#include "fuzz_support.h"

#include "pack/blocks.h"

#include <cstring>
#include <iterator>
#include <memory>

namespace {

const BlockParams kSets[] = {
    kArcHeaderSet,     kArcIndexSet,      kArcMemberSets[0], kArcMemberSets[1], kArcMemberSets[2],
    kArcMemberSets[3], kArcMemberSets[4], kArcMemberSets[5], kArcMemberSets[6], kArcMemberSets[7],
    kReplaySets[0],    kReplaySets[1],    kScoreSet,
};
constexpr uint8_t kFree = 0xff;

FuzzBytes seed(uint8_t set, size_t length)
{
    FuzzBytes s = {set};
    if (set == kFree) {
        s.insert(s.end(), {0x21, 0x57, 9}); // key, step, block size 2^9
        fuzzPutU32(s, 3000);
    }
    for (size_t i = 0; i < length; ++i)
        s.push_back(uint8_t(i * 13 + 5));
    return s;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    seeds.add("header", seed(0, 16));
    seeds.add("index", seed(1, 700));
    seeds.add("member", seed(5, 5000));
    seeds.add("quarter", seed(2, 0x80 * 3 + 0x1f)); // a remainder under a quarter block
    seeds.add("free", seed(kFree, 4000));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t set = fuzzTakeU8(data, size);
    BlockParams p;
    if (set < std::size(kSets)) {
        p = kSets[set];
    } else {
        p.key = fuzzTakeU8(data, size);
        p.step = fuzzTakeU8(data, size);
        p.blockSize = 1u << (fuzzTakeU8(data, size) % 16);
        p.limit = fuzzTakeU32(data, size);
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    encodeBlocks(bytes.get(), size, p);
    decodeBlocks(bytes.get(), size, p);
    FUZZ_CHECK(size == 0 || std::memcmp(bytes.get(), data, size) == 0);
    return 0;
}
