// Little helpers the data writers share: a growing byte buffer with
// little- and big-endian appends and in-place patches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Appends grow buf at its end, while patches overwrite bytes already there, so a field can be
// written as a placeholder and filled in later.
class ByteWriter {
public:
    std::vector<uint8_t> buf;

    size_t size() const { return buf.size(); }
    void u8(uint32_t v) { buf.push_back(static_cast<uint8_t>(v)); }
    void u16le(uint32_t v) { le(v, 2); }
    void u32le(uint32_t v) { le(v, 4); }
    void i16le(int32_t v) { le(static_cast<uint32_t>(v), 2); }
    void i32le(int32_t v) { le(static_cast<uint32_t>(v), 4); }
    void f32le(float f)
    {
        uint32_t v;
        // Copies the bit pattern, not the value: 1.0f goes out as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        le(v, 4);
    }
    void u16be(uint32_t v) { be(v, 2); }
    void u32be(uint32_t v) { be(v, 4); }
    void bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        buf.insert(buf.end(), b, b + n);
    }
    void bytes(const std::vector<uint8_t>& v) { buf.insert(buf.end(), v.begin(), v.end()); }
    void zeros(size_t n) { buf.insert(buf.end(), n, 0); }
    // The + 1 takes in the terminating zero.
    void str0(const std::string& s) { bytes(s.c_str(), s.size() + 1); }
    void align(size_t a)
    {
        // Size 5 with a = 4 grows to 8; a must not be zero.
        while (buf.size() % a)
            buf.push_back(0);
    }
    void patch16le(size_t at, uint32_t v) { patch(at, v, 2); }
    void patch32le(size_t at, uint32_t v) { patch(at, v, 4); }

private:
    void le(uint32_t v, int n)
    {
        // Low byte first: 0x1234 with n = 2 gives 34 12, and higher bits are dropped.
        for (int i = 0; i < n; ++i)
            buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void be(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void patch(size_t at, uint32_t v, int n)
    {
        // The caller keeps at + n within size(), since indexing never grows buf.
        for (int i = 0; i < n; ++i)
            buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};
