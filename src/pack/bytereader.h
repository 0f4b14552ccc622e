#pragma once
// The one bounds-checked reader that every binary format of the game is parsed
// with: a span, a cursor and a sticky failure flag. A read past the end fails,
// yields zeros and leaves every later read failing too, so a parser may read a
// whole record and check ok() once.

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0)
    {
    }

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    const uint8_t* data() const { return data_; }

    // Marks the read as failed, for a value that is in range but wrong.
    void fail() { ok_ = false; }

    // Moves to an absolute offset; the end itself is a valid place.
    bool seek(size_t offset)
    {
        if (!ok_ || offset > size_) {
            ok_ = false;
            return false;
        }
        pos_ = offset;
        return true;
    }
    bool skip(size_t count) { return take(count) != nullptr; }

    // The next `count` bytes in place, or null when they are not all there.
    const uint8_t* take(size_t count)
    {
        if (!ok_ || count > size_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }

    bool bytes(void* out, size_t count)
    {
        const uint8_t* p = take(count);
        if (!p) {
            if (count) {
                std::memset(out, 0, count);
            }
            return false;
        }
        if (count) {
            std::memcpy(out, p, count);
        }
        return true;
    }

    uint8_t u8()
    {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16le() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32le() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64le() { return le(8); }
    int16_t i16le() { return static_cast<int16_t>(u16le()); }
    int32_t i32le() { return static_cast<int32_t>(u32le()); }
    int64_t i64le() { return static_cast<int64_t>(u64le()); }
    uint16_t u16be() { return static_cast<uint16_t>(be(2)); }
    uint32_t u32be() { return static_cast<uint32_t>(be(4)); }
    uint64_t u64be() { return be(8); }
    int16_t i16be() { return static_cast<int16_t>(u16be()); }
    int32_t i32be() { return static_cast<int32_t>(u32be()); }
    int64_t i64be() { return static_cast<int64_t>(u64be()); }
    float f32le()
    {
        uint32_t bits = u32le();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64le()
    {
        uint64_t bits = u64le();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    float f32be()
    {
        uint32_t bits = u32be();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64be()
    {
        uint64_t bits = u64be();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // A zero-terminated string that must end within `limit` bytes (and within
    // the data); returns its start and stores its length without the zero.
    // The cursor moves past the terminator.
    const char* cstring(size_t limit, size_t* length)
    {
        *length = 0;
        if (!ok_) {
            return nullptr;
        }
        size_t avail = size_ - pos_ < limit ? size_ - pos_ : limit;
        const void* zero = avail ? std::memchr(data_ + pos_, 0, avail) : nullptr;
        if (!zero) {
            ok_ = false;
            return nullptr;
        }
        const char* s = reinterpret_cast<const char*>(data_ + pos_);
        *length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + pos_));
        pos_ += *length + 1;
        return s;
    }

private:
    uint64_t le(int n)
    {
        const uint8_t* p = take(static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = n - 1; p && i >= 0; --i) {
            v = (v << 8) | p[i];
        }
        return v;
    }
    uint64_t be(int n)
    {
        const uint8_t* p = take(static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = 0; p && i < n; ++i) {
            v = (v << 8) | p[i];
        }
        return v;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};
