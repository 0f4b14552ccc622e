// Pooled allocate/deallocate pairs per second of the client library against
// plain new/delete, measured in the same run on the same request pattern.

#include <chrono>
#include <cstdio>
#include <vector>

#include "Common/MemoryManagement.h"

using namespace Corvane::Common::MemoryManagement;

namespace {

constexpr int kBatch = 256;
constexpr int kRounds = 8000;

// Sizes of the client's typical blocks: short strings, counted arrays, Objects.
unsigned sizeAt(int i)
{
    static const unsigned sizes[] = {12, 24, 40, 56, 18, 96, 140, 30, 64, 200};
    return sizes[i % 10];
}

template <class Alloc, class Free> double pairsPerSecond(Alloc alloc, Free release)
{
    std::vector<void*> live(kBatch);
    volatile unsigned sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < kBatch; ++i) {
            unsigned char* p = static_cast<unsigned char*>(alloc(sizeAt(i + r)));
            p[0] = static_cast<unsigned char>(i);
            live[i] = p;
        }
        for (int i = 0; i < kBatch; ++i) {
            sink = sink + static_cast<unsigned char*>(live[i])[0];
            release(live[i]);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(kBatch) * kRounds / seconds;
}

} // namespace

int main()
{
    // Warm both up so that first-use growth is not measured.
    pairsPerSecond([](unsigned n) { return allocate(n); }, [](void* p) { deallocate(p); });
    const double pooled =
        pairsPerSecond([](unsigned n) { return allocate(n); }, [](void* p) { deallocate(p); });
    const double plain = pairsPerSecond([](unsigned n) -> void* { return new unsigned char[n]; },
                                        [](void* p) { delete[] static_cast<unsigned char*>(p); });
    std::printf("pooled allocate/deallocate: %.1f M pairs/s\n", pooled / 1e6);
    std::printf("plain new/delete:           %.1f M pairs/s\n", plain / 1e6);
    std::printf("ratio pooled / plain:       %.2f\n", pooled / plain);
    return 0;
}
