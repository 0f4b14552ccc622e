// Values read by the ClassicProtocol reader (see wire_values.h).

#include "wire_values.h"

void fuzzSeeds(FuzzSeeds& seeds)
{
    wirefuzz::addWrittenSeeds(seeds, Corvane::Common::SerializationProtocol::CLASSIC);
    // Shapes the reader once took, whose values read back differently.
    seeds.add("null_values", {'D', 'i', '*', 0, 1, 0, 0, 0, 1});
    seeds.add("empty_array_of_arrays", {'y', 0, 0, 'y'});
    seeds.add("empty_array_of_byte_arrays", {'y', 0, 0, 'x'});
    seeds.add("empty_dictionaries_with_header", {'y', 0, 0, 'D', 'i', 0});
    seeds.add("object_matrix", {'y', 0, 1, 'z', 0, 1, 'b', 1});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wirefuzz::checkValues(Corvane::Common::SerializationProtocol::CLASSIC, data, size);
    return 0;
}
