#pragma once
// A growing byte buffer with explicit little- and big-endian writes, shared by
// every data writer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteWriter {
public:
    std::vector<uint8_t>& bytes() { return data_; }
    const std::vector<uint8_t>& bytes() const { return data_; }
    size_t size() const { return data_.size(); }

    void u8(uint8_t v) { data_.push_back(v); }
    void u16le(uint16_t v) { le(v, 2); }
    void u32le(uint32_t v) { le(v, 4); }
    void u64le(uint64_t v) { le(v, 8); }
    void i16le(int16_t v) { le(static_cast<uint16_t>(v), 2); }
    void i32le(int32_t v) { le(static_cast<uint32_t>(v), 4); }
    void u16be(uint16_t v) { be(v, 2); }
    void u32be(uint32_t v) { be(v, 4); }
    void f32le(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        le(bits, 4);
    }
    void raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
    }
    void raw(const std::vector<uint8_t>& v) { raw(v.data(), v.size()); }
    // Text with its terminating zero.
    void cstring(const std::string& s) { raw(s.c_str(), s.size() + 1); }
    // Zero bytes up to the next multiple of `n`.
    void align(size_t n)
    {
        while (data_.size() % n) {
            data_.push_back(0);
        }
    }
    // Overwrites four bytes written earlier.
    void patchU32le(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            data_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        }
    }

private:
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void be(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }

    std::vector<uint8_t> data_;
};

// Writes bytes to a file (name in the system's encoding); false on failure.
bool writeBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
