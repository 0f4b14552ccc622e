// Image files that the Direct3D image loader reads from memory, with a real
// alpha channel: 32-bit PNG (stored deflate blocks) and 32-bit BMP with a
// version-4 header and an alpha mask.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct ImageArgb {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // row-major ARGB, top row first

    ImageArgb() = default;
    ImageArgb(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // Fills the rectangle [x0, x1) x [y0, y1).
    void fill(int x0, int y0, int x1, int y1, uint32_t argb);
    // An image whose pixel colours come from a function of (x, y).
    static ImageArgb generate(int w, int h, const std::function<uint32_t(int, int)>& f);
};

std::vector<uint8_t> encodePng(const ImageArgb& img);
std::vector<uint8_t> encodeBmp32(const ImageArgb& img);
