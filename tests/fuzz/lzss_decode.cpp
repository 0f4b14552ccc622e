// LZSS decoding as the archive and the save files use it. Input: the declared
// unpacked size (2 bytes; 0 to 65535, enough to cross the ring's size), then
// the stream. A stream that decodes fills exactly the declared size, into a
// new block and into the caller's buffer alike.

#include "fuzz_support.h"

#include "writers/archive_writer.h"
#include "pack/lzss.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

FuzzBytes decodeSeed(const std::vector<uint8_t>& plain)
{
    FuzzBytes seed;
    fuzzPutU16(seed, uint16_t(plain.size()));
    const std::vector<uint8_t> stream = lzssPack(plain);
    seed.insert(seed.end(), stream.begin(), stream.end());
    return seed;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    std::string repeats;
    while (repeats.size() < 9000)
        repeats += "enemy " + std::to_string(repeats.size() % 13) + " ";
    repeats.resize(9000); // longer than the ring: matches reach back across it
    seeds.add("repeats", decodeSeed(std::vector<uint8_t>(repeats.begin(), repeats.end())));
    std::vector<uint8_t> noise(300);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * i * 7 + 3);
    seeds.add("noise", decodeSeed(noise));
    seeds.add("one", decodeSeed({42}));
    seeds.add("none", decodeSeed({}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t declared = fuzzTakeU16(data, size);
    uint8_t* owned = lzssDecompress(data, size, nullptr, declared);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[declared ? declared : 1]);
    uint8_t* into = lzssDecompress(data, size, buffer.get(), declared);
    FUZZ_CHECK((owned != nullptr) == (into != nullptr));
    if (owned) {
        FUZZ_CHECK(into == buffer.get());
        fuzzTouch(owned, declared);
        FUZZ_CHECK(std::memcmp(owned, buffer.get(), declared) == 0);
    }
    std::free(owned);
    return 0;
}
