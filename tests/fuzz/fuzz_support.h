#pragma once
// What every fuzz target shares. A target is one source file that defines
// LLVMFuzzerTestOneInput, which feeds the input to one reader and checks what
// the reader's callers rely on (not only that nothing crashes), and
// fuzzSeeds, which makes its first inputs with the project's own writers and
// keeps every mended finding as a regression seed.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// True when VEMO_FUZZ_FRESH=1: every input gets a set-up of its own, as if
// nothing were kept (to rule the keeping out when a finding is replayed).
bool fuzzFreshEveryInput();

// A set-up that costs far more than the reader it feeds (a connected peer,
// a server with its sessions) is made once and kept for the next input as
// long as the input left it as it was made: the target resets what an input
// may change and drops the set-up when the input went further (a state it
// cannot undo), so that every input starts from the same set-up and a target
// run twice on one input gives the same result.
// Runs `drop` at the process's end, before the statics made before it (the
// library's pools among them) are destroyed.
void fuzzDropAtExit(void (*drop)(void*), void* kept);

template <class T> class FuzzKept {
public:
    FuzzKept() = default;
    FuzzKept(const FuzzKept&) = delete;
    FuzzKept& operator=(const FuzzKept&) = delete;

    template <class Make> T& get(Make make)
    {
        if (kept_ && fuzzFreshEveryInput())
            drop();
        if (!kept_) {
            kept_ = make().release();
            if (!registered_) {
                registered_ = true;
                fuzzDropAtExit([](void* self) { static_cast<FuzzKept*>(self)->drop(); }, this);
            }
        }
        return *kept_;
    }
    void drop()
    {
        delete kept_;
        kept_ = nullptr;
    }

private:
    T* kept_ = nullptr;
    bool registered_ = false;
};
