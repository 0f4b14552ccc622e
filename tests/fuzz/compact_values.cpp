// Values read by the CompactProtocol reader (see wire_values.h).

#include "wire_values.h"

void fuzzSeeds(FuzzSeeds& seeds)
{
    wirefuzz::addWrittenSeeds(seeds, Corvane::Common::SerializationProtocol::COMPACT);
    // Shapes the reader once took, whose values read back differently.
    seeds.add("null_values", {20, 9, 8, 1, 2});
    seeds.add("byte_array_keys", {20, 67, 9, 1, 0, 2});
    seeds.add("untyped_values_as_object_arrays", {20, 9, 64, 0, 1, 2, 30});
    seeds.add("dictionary_keys", {20, 20, 9, 9, 1, 0, 2});
    seeds.add("short_custom_header", {20, 9, 133, 1, 2, 4, 1, 0, 2, 0});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wirefuzz::checkValues(Corvane::Common::SerializationProtocol::COMPACT, data, size);
    return 0;
}
