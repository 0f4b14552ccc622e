// LZSS compression of any bytes: the stream decodes to exactly those bytes,
// and to nothing when the declared size is one byte short or long. Inputs
// stay within 2048 bytes to keep the campaign fast; the decoder's target and
// the unit tests cover streams beyond the ring's 8192 bytes.

#include "fuzz_support.h"

#include "pack/lzss.h"

#include <cstdlib>
#include <cstring>
#include <string>

void fuzzSeeds(FuzzSeeds& seeds)
{
    std::string text;
    while (text.size() < 1500)
        text += "stage " + std::to_string(text.size() % 31) + "\r\n";
    seeds.add("text", FuzzBytes(text.begin(), text.end()));
    seeds.add("runs", FuzzBytes(700, 0));
    FuzzBytes ramp(600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i);
    seeds.add("ramp", ramp);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t packedSize = 0;
    uint8_t* packed = lzssCompress(data, size, &packedSize);
    FUZZ_CHECK(packed);
    fuzzTouch(packed, packedSize);
    uint8_t* back = lzssDecompress(packed, packedSize, nullptr, size);
    FUZZ_CHECK(back && std::memcmp(back, data, size) == 0);
    std::free(back);
    uint8_t* longer = lzssDecompress(packed, packedSize, nullptr, size + 1);
    FUZZ_CHECK(!longer);
    if (size) {
        uint8_t* shorter = lzssDecompress(packed, packedSize, nullptr, size - 1);
        FUZZ_CHECK(!shorter);
    }
    std::free(packed);
    return 0;
}
