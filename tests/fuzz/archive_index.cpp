// The unpacked index of the data archive. Input: the member count (2 bytes),
// the index's offset in the file (4 bytes), then the index. An index that
// parses gives as many records as the count, with names that end inside
// their record and members that lie between the header and the index.

#include "fuzz_support.h"

#include "writers/archive_writer.h"
#include "pack/archive_format.h"
#include "pack/lzss.h"

#include <cstdlib>
#include <cstring>

namespace {

// The writer's archive with its index unpacked again, in this target's form.
FuzzBytes indexSeed(const ArchiveWriter& writer)
{
    std::vector<uint8_t> image = writer.build();
    ArcHeader h{};
    decodeArcHeader(image.data(), &h);
    const size_t start = image.size() - h.storedSize;
    decodeBlocks(image.data() + start, h.storedSize, kArcIndexSet);
    uint8_t* index = lzssDecompress(image.data() + start, h.storedSize, nullptr, h.indexSize);
    FuzzBytes seed;
    fuzzPutU16(seed, uint16_t(h.count));
    fuzzPutU32(seed, uint32_t(start));
    if (index)
        seed.insert(seed.end(), index, index + h.indexSize);
    std::free(index);
    return seed;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    ArchiveWriter three;
    three.add("first.txt", std::string(100, 'a'));
    three.add("second_name_longer.anm", std::string(7, 'b'));
    three.add("x", std::string(1, 'c'));
    seeds.add("three", indexSeed(three));
    ArchiveWriter one;
    one.add("\x83\x65\x83\x58\x83\x67.txt", std::string(5000, 'd')); // a Shift-JIS name
    seeds.add("one", indexSeed(one));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t count = fuzzTakeU16(data, size);
    const uint32_t indexStart = fuzzTakeU32(data, size);
    std::vector<ArcRecord> records;
    const char* reason = nullptr;
    if (!parseArcIndex(data, size, count, indexStart, &records, &reason)) {
        FUZZ_CHECK(reason);
        return 0;
    }
    FUZZ_CHECK(records.size() == count);
    uint32_t previous = kArcHeaderSize;
    for (size_t i = 0; i < records.size(); ++i) {
        const ArcRecord& r = records[i];
        FUZZ_CHECK(!r.name.empty() && r.name.size() < kArcMaxName);
        FUZZ_CHECK(std::strlen(r.name.c_str()) == r.name.size());
        FUZZ_CHECK(r.offset >= previous && r.offset <= indexStart);
        const uint32_t end = i + 1 < records.size() ? records[i + 1].offset : indexStart;
        FUZZ_CHECK(r.size <= lzssMaxUnpacked(end - r.offset));
        previous = r.offset;
    }
    return 0;
}
