// Names that scripts carry scrambled (spell-card names, dialogue texts): a
// rolling XOR whose key byte starts at a fixed value and grows after each
// byte by a step that itself grows by a fixed amount. The script writers and
// the game read the same three constants from here; changing one makes every
// written script unreadable.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kNameScrambleKey = 0x77;
constexpr uint8_t kNameScrambleStep = 0x07;
constexpr uint8_t kNameScrambleGrowth = 0x10;

// Scrambling and unscrambling are the same walk; `out` may be `in`.
inline void scrambleName(const uint8_t* in, uint8_t* out, size_t n)
{
    uint8_t key = kNameScrambleKey, step = kNameScrambleStep;
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(in[i] ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kNameScrambleGrowth);
    }
}
