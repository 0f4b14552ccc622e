#pragma once
// What every fuzz target shares. A target is one source file that defines
// LLVMFuzzerTestOneInput, which feeds the input to one reader and checks what
// the reader's callers rely on (not only that nothing crashes), and
// fuzzSeeds, which makes its first inputs with the project's own writers and
// keeps every mended finding as a regression seed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

class FuzzSeeds {
public:
    // The name is the seed's file name.
    void add(const std::string& name, FuzzBytes bytes);
    const std::vector<std::pair<std::string, FuzzBytes>>& all() const { return seeds_; }

private:
    std::vector<std::pair<std::string, FuzzBytes>> seeds_;
};

// Defined by each target.
void fuzzSeeds(FuzzSeeds& seeds);

// A promise the reader broke: says which and aborts, which libFuzzer reports
// as a finding together with the input.
[[noreturn]] void fuzzFinding(const char* file, int line, const char* what);

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzFinding(__FILE__, __LINE__, #condition);                                           \
    } while (0)

// Reads every byte of a block, so that AddressSanitizer reports a block that
// is shorter than its reader claims.
uint32_t fuzzTouch(const void* data, size_t size);

// Little-endian numbers from the front of the input, for targets whose
// entry point takes parameters beside the bytes. Missing bytes read as 0.
uint32_t fuzzTakeU32(const uint8_t*& data, size_t& size);
uint16_t fuzzTakeU16(const uint8_t*& data, size_t& size);
uint8_t fuzzTakeU8(const uint8_t*& data, size_t& size);
void fuzzPutU32(FuzzBytes& out, uint32_t v);
void fuzzPutU16(FuzzBytes& out, uint16_t v);
