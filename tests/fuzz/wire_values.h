#pragma once
// The check shared by the targets of the two wire protocols: every value a
// reader takes from the input, written again with the same protocol and read
// again, is the same value and takes every byte written; otherwise a relayed
// value would desynchronise the peer that reads it. A value the writer
// refuses is not relayed and passes.

#include "fuzz_support.h"

#include "common/serial_support.h"

namespace wirefuzz {

using namespace serialtest;

inline void checkValues(nByte protocol, const uint8_t* data, size_t size)
{
    static const bool registered = (registerPoints(), true);
    (void)registered;
    Deserializer reader(data, unsigned(size), protocol);
    Object value;
    for (int n = 0; n < 64 && reader.pop(value); ++n) {
        FUZZ_CHECK(reader.getImplementation().getPosition() <= size);
        bool written = false;
        const Bytes again = encode(value, protocol, true, &written);
        if (!written)
            continue;
        Deserializer back(again.data(), unsigned(again.size()), protocol);
        Object second;
        FUZZ_CHECK(back.pop(second));
        FUZZ_CHECK(back.getImplementation().getPosition() == again.size());
        FUZZ_CHECK(describe(second) == describe(value));
    }
}

// Values of every kind the protocol carries, made by the writer.
inline void addWrittenSeeds(FuzzSeeds& seeds, nByte protocol)
{
    registerPoints();
    ValueGenerator generate(17u + protocol, protocol);
    for (int i = 0; i < 120; ++i)
        seeds.add("value" + std::to_string(i), encode(generate.value(), protocol));
}

} // namespace wirefuzz
