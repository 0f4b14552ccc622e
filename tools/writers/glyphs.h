// A small dot-matrix font of printable ASCII (five columns by seven rows),
// and a canvas that draws its dots at any size with smoothed edges, for the
// demo data's font files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The seven rows of a printable character (bit 4 the left column); null for
// any other byte.
const uint8_t* glyphRows(uint8_t c);

// The columns a character uses; first > last for a blank one.
struct GlyphColumns {
    int first, last;
    int count() const { return last >= first ? last - first + 1 : 0; }
};
GlyphColumns glyphColumns(uint8_t c);

// A w x h pixel area sampled 4 x 4 per pixel.
struct GlyphCanvas {
    static constexpr int kSub = 4;
    int width, height;
    std::vector<uint8_t> mask;

    GlyphCanvas(int w, int h) : width(w), height(h), mask(std::size_t(w) * h * kSub * kSub, 0) {}
    // Fills the rectangle (pixels, fractions allowed).
    void dot(float x, float y, float w, float h);
    // Draws character c with its column firstCol at x.
    void draw(uint8_t c, float x, float y, float colWidth, float rowHeight, int firstCol = 0);
    // Widens every drawn shape by `radius` pixels each way (an outline's
    // body).
    void grow(float radius);
    // 0..255: how much of pixel (x, y) is covered.
    uint8_t coverage(int x, int y) const;
};
