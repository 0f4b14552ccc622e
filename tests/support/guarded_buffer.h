#pragma once
// Input that ends right before an inaccessible page: a reader that looks even
// one byte past the end of what it was given faults at once, where a plain
// vector lets the over-read pass unseen. The damaged-input loops feed every
// reader through one.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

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
            base_ = mapPages(pages * kPage);
            if (!base_)
                return;
            mapped_ = pages * kPage;
            room_ = mapped_ - kPage;
            lockPage(base_ + room_);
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

    // The native sanitizer build runs the same loops, so the pages come from
    // whichever system the tests run on.
#ifdef _WIN32
    static uint8_t* mapPages(size_t bytes)
    {
        return static_cast<uint8_t*>(
            VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
    static void lockPage(uint8_t* page)
    {
        DWORD old;
        VirtualProtect(page, kPage, PAGE_NOACCESS, &old);
    }
    static void unmapPages(uint8_t* base, size_t)
    {
        VirtualFree(base, 0, MEM_RELEASE);
    }
#else
    static uint8_t* mapPages(size_t bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    static void lockPage(uint8_t* page)
    {
        mprotect(page, kPage, PROT_NONE);
    }
    static void unmapPages(uint8_t* base, size_t bytes)
    {
        munmap(base, bytes);
    }
#endif

    void release()
    {
        if (base_)
            unmapPages(base_, mapped_);
        base_ = data_ = nullptr;
        mapped_ = room_ = size_ = 0;
    }

    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t mapped_ = 0;
    size_t room_ = 0;
    size_t size_ = 0;
};
