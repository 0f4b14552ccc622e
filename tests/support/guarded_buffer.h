#pragma once
// Input that ends right before an inaccessible page: a reader that looks even
// one byte past the end of what it was given faults at once, where a plain
// vector lets the over-read pass unseen. The damaged-input loops feed every
// reader through one.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class GuardedBuffer {
public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes) { assign(bytes); }
    GuardedBuffer(const void* bytes, size_t size) { assign(bytes, size); }
    ~GuardedBuffer() { release(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Copies the bytes in so that they end at the guard page; the pages are
    // kept for later contents that fit.
    void assign(const void* bytes, size_t size)
    {
        if (!base_ || size > room_) {
            release();
            const size_t pages = (size + kPage - 1) / kPage + 1;
            base_ = static_cast<uint8_t*>(
                VirtualAlloc(nullptr, pages * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
            if (!base_)
                return;
            room_ = (pages - 1) * kPage;
            DWORD old;
            VirtualProtect(base_ + room_, kPage, PAGE_NOACCESS, &old);
        }
        data_ = base_ + room_ - size;
        size_ = size;
        if (size)
            std::memcpy(data_, bytes, size);
    }
    void assign(const std::vector<uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }

    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kPage = 4096;

    void release()
    {
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
        base_ = data_ = nullptr;
        room_ = size_ = 0;
    }

    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t room_ = 0;
    size_t size_ = 0;
};
