// The documented default vemo.cfg record, built byte by byte from the
// file's layout rather than from the game's own defaults, so that tests
// which compare against it or start the game from it check the layout too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> documentedConfig()
{
    std::vector<uint8_t> c(256, 0);
    auto put16 = [&](size_t at, int v) {
        c[at] = static_cast<uint8_t>(v);
        c[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            c[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 0x00190006);
    const int keys[5][9] = {{0, 1, 2, 3, 4, -1, -1, -1, -1},
                            {0, 1, 2, 5, 10, -1, -1, -1, -1},
                            {90, 88, 67, 16, 27, 38, 40, 37, 39},
                            {90, 88, 67, 16, 27, 71, 66, 86, 78},
                            {40, 39, 38, 37, 27, 101, 98, 97, 99}};
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 9; ++k)
                put16(4 + p * 90 + b * 18 + k * 2, keys[b][k]);
    put16(192, 600);
    put16(194, 600);
    c[197] = 1;
    c[198] = 1;
    c[199] = 8;
    c[201] = 2;
    c[202] = 100;
    c[203] = 80;
    c[205] = 2;
    put32(208, 0x100);
    put32(212, 0x80000000u);
    put32(216, 0x80000000u);
    put32(220, 1);
    put32(240, 0x54);
    put32(244, 9);
    put32(248, 9);
    return c;
}
