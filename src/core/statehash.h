#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// A 64-bit FNV-1a digest of play state, for the tests that prove play is
// deterministic. Values are added one field at a time (floats by their bits);
// records with padding are never added whole, so the digest cannot depend on
// bytes the program never wrote.
struct StateHash {
    uint64_t h = 1469598103934665603ull;

    void bytes(const void* p, std::size_t n)
    {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ c[i]) * 1099511628211ull;
    }
    template <typename T> void add(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof b);
        bytes(b, sizeof b);
    }
};
