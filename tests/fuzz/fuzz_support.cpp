/*
 * Gives the fuzz targets their seed list, input parsing, failure reporting and clean-up at exit.
 * The take functions consume the input through the caller's own pointer and size, so the order of
 * calls fixes the input's layout, and seeds must put their numbers in that same order. The
 * clean-up list is shared by the whole process.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

void FuzzSeeds::add(const std::string& name, FuzzBytes bytes)
{
    seeds_.emplace_back(name, std::move(bytes));
}

bool fuzzFreshEveryInput()
{
    static const bool fresh = [] {
        const char* v = std::getenv("VEMO_FUZZ_FRESH");
        return v && v[0] == '1';
    }();
    return fresh;
}

namespace {

struct AtExit {
    void (*drop)(void*);
    void* kept;
};
std::vector<AtExit>* g_atExit = nullptr;

void runAtExit()
{
    // Last registered goes first, so a set-up is dropped before those registered earlier.
    for (auto it = g_atExit->rbegin(); it != g_atExit->rend(); ++it)
        it->drop(it->kept);
}

} // namespace

void fuzzDropAtExit(void (*drop)(void*), void* kept)
{
    if (!g_atExit) {
        g_atExit = new std::vector<AtExit>;
        std::atexit(runAtExit);
    }
    g_atExit->push_back({drop, kept});
}

void fuzzFinding(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "==FINDING== %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

uint32_t fuzzTouch(const void* data, size_t size)
{
    // Volatile keeps the compiler from removing the reads when the caller ignores the sum.
    const auto* bytes = static_cast<const volatile uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = sum * 31 + bytes[i];
    return sum;
}

namespace {

uint32_t takeLe(const uint8_t*& data, size_t& size, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (size) {
            // Bytes 34 12 (hex) give 0x1234; if only 34 is left, the result is 0x0034.
            v |= uint32_t(*data++) << (8 * i);
            --size;
        }
    }
    return v;
}

void putLe(FuzzBytes& out, uint32_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

uint32_t fuzzTakeU32(const uint8_t*& data, size_t& size)
{
    return takeLe(data, size, 4);
}

uint16_t fuzzTakeU16(const uint8_t*& data, size_t& size)
{
    return uint16_t(takeLe(data, size, 2));
}

uint8_t fuzzTakeU8(const uint8_t*& data, size_t& size)
{
    return uint8_t(takeLe(data, size, 1));
}

void fuzzPutU32(FuzzBytes& out, uint32_t v)
{
    putLe(out, v, 4);
}

void fuzzPutU16(FuzzBytes& out, uint16_t v)
{
    putLe(out, v, 2);
}
