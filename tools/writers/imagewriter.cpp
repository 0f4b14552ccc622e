/*
 * Encodes ARGB pixels as PNG or BMP files in memory, without any compression library. The PNG path
 * collects filtered rows, wraps them in a zlib stream of stored blocks and puts that into
 * checksummed chunks. The BMP path writes a fixed-size header and then the pixels as they lie in
 * memory order.
 */
#include "writers/imagewriter.h"

#include "writers/bytewriter.h"

#include <algorithm>

namespace {

void zeros(ByteWriter& w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        w.u8(0);
}

// The reflected CRC-32 that PNG uses, one bit at a time. 0u - (crc & 1) is all ones when the low
// bit is set and zero otherwise, so the polynomial is applied without a branch. The inversions on
// entry and exit cancel between calls, so passing an earlier result as crc continues it.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

uint32_t adler32(const std::vector<uint8_t>& v)
{
    uint32_t a = 1, b = 0;
    for (uint8_t c : v) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The length counts the data alone, while the checksum covers the type and the data; start
// therefore lies after the length.
void chunk(ByteWriter& w, const char* type, const std::vector<uint8_t>& data)
{
    w.u32be(static_cast<uint32_t>(data.size()));
    size_t start = w.size();
    w.raw(type, 4);
    w.raw(data);
    w.u32be(crc32(w.bytes().data() + start, w.size() - start));
}

// A zlib stream made of stored blocks: no compression, but any inflater reads it.
std::vector<uint8_t> zlibStored(const std::vector<uint8_t>& raw)
{
    ByteWriter z;
    z.u8(0x78);
    z.u8(0x01);
    size_t pos = 0;
    // A stored block's length field has 16 bits, so 70000 bytes become blocks of 65535 and 4465.
    // The loop runs once even for no bytes, because the stream needs a block marked as last.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.u8(last ? 1 : 0);
        z.u16le(static_cast<uint32_t>(n));
        // The length's complement, which an inflater checks against the length.
        z.u16le(static_cast<uint32_t>(~n & 0xffff));
        z.raw(raw.data() + pos, n);
        pos += n;
    } while (pos < raw.size());
    z.u32be(adler32(raw));
    return z.bytes();
}

} // namespace

void ImageArgb::fill(int x0, int y0, int x1, int y1, uint32_t argb)
{
    // Clipping first lets the rectangle hang over any edge: x from -5 to 3 fills columns 0 to 2.
    // An empty or reversed range fills nothing.
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            at(x, y) = argb;
}

ImageArgb ImageArgb::generate(int w, int h, const std::function<uint32_t(int, int)>& f)
{
    ImageArgb img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = f(x, y);
    return img;
}

std::vector<uint8_t> encodePng(const ImageArgb& img)
{
    ByteWriter w;
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    w.raw(sig, 8);
    ByteWriter ihdr;
    ihdr.u32be(img.width);
    ihdr.u32be(img.height);
    ihdr.u8(8); // bit depth
    ihdr.u8(6); // RGBA
    // Compression, filter method and interlacing; PNG defines only 0 for the first two, and 0 here
    // means no interlacing.
    ihdr.u8(0);
    ihdr.u8(0);
    ihdr.u8(0);
    chunk(w, "IHDR", ihdr.bytes());
    std::vector<uint8_t> raw;
    raw.reserve(size_t(img.height) * (size_t(img.width) * 4 + 1));
    for (int y = 0; y < img.height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < img.width; ++x) {
            uint32_t c = img.at(x, y);
            // PNG wants red, green, blue, alpha: 0x80FF4020 becomes FF 40 20 80.
            raw.push_back(uint8_t(c >> 16));
            raw.push_back(uint8_t(c >> 8));
            raw.push_back(uint8_t(c));
            raw.push_back(uint8_t(c >> 24));
        }
    }
    chunk(w, "IDAT", zlibStored(raw));
    chunk(w, "IEND", {});
    return w.bytes();
}

std::vector<uint8_t> encodeBmp32(const ImageArgb& img)
{
    const uint32_t headerSize = 14 + 108;
    // Four-byte pixels keep each row a multiple of four, so the rows need no padding.
    const uint32_t dataSize = uint32_t(img.width) * img.height * 4;
    ByteWriter w;
    w.raw("BM", 2);
    w.u32le(headerSize + dataSize);
    w.u32le(0);
    w.u32le(headerSize);
    // BITMAPV4HEADER with explicit channel masks, so the alpha byte counts.
    w.u32le(108);
    w.i32le(img.width);
    w.i32le(-img.height); // top row first
    w.u16le(1);
    w.u16le(32);
    w.u32le(3); // BI_BITFIELDS
    w.u32le(dataSize);
    w.u32le(2835);
    w.u32le(2835);
    w.u32le(0);
    w.u32le(0);
    // Red, green, blue and alpha masks in that order; they match ARGB words written little-endian.
    w.u32le(0x00ff0000);
    w.u32le(0x0000ff00);
    w.u32le(0x000000ff);
    w.u32le(0xff000000);
    w.u32le(0x73524742); // 'sRGB'
    zeros(w, 36 + 12);   // endpoints and gamma
    for (uint32_t c : img.pixels)
        w.u32le(c);
    return w.bytes();
}
