// The damaged stage files of the robustness loops: a good file with one to
// four bytes changed, half of them in the header and the tables that lead
// to everything else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> mutateStageFile(std::mt19937& rng, std::vector<uint8_t> bytes)
{
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes && !bytes.empty(); ++c) {
        const size_t span = rng() % 2 ? std::min<size_t>(bytes.size(), 0x300) : bytes.size();
        bytes[rng() % span] = static_cast<uint8_t>(rng());
    }
    return bytes;
}
