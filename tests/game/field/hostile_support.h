// Values no caller should send, for the hostile loops of the game tests:
// mostly ordinary numbers in a range, sometimes NaN, infinities, extremes
// and the ends of the int range. Seeded, so a failure repeats.
#pragma once

#include <cstdint>
#include <limits>
#include <random>

class HostileValues {
public:
    explicit HostileValues(uint32_t seed) : rng(seed) {}

    int anyInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int percent) { return anyInt(0, 99) < percent; }
    float anyFloat(float lo, float hi)
    {
        switch (anyInt(0, 19)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return anyInt(0, 1) ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
        case 2:
            return anyInt(0, 1) ? -1e30f : 1e30f;
        case 3:
            return 0.0f;
        default:
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        }
    }
    int wildInt(int lo, int hi)
    {
        switch (anyInt(0, 15)) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return -1;
        default:
            return anyInt(lo, hi);
        }
    }

    std::mt19937 rng;
};
