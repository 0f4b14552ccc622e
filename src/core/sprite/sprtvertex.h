// The vertices the sprite engine builds and the drawing reads: the
// pre-transformed screen vertex of the sprite batch and ring shapes, and the
// 3D vertex of shapes placed around an instance.
#pragma once

#include <cstddef>
#include <cstdint>

struct sprtVERTEXC {
    float x, y, z, rhw;
    uint32_t color; // ARGB
    float u, v;
};
static_assert(sizeof(sprtVERTEXC) == 28);
static_assert(offsetof(sprtVERTEXC, color) == 16);

struct sprtVERTEX3D {
    float x, y, z;
    uint32_t color; // ARGB
    float u, v;
};
static_assert(sizeof(sprtVERTEX3D) == 24);
static_assert(offsetof(sprtVERTEX3D, color) == 12);
