#pragma once
// The small file-class family the archive reader is built on. Names are
// Shift-JIS; a name without a drive (no ":") is taken relative to the
// executable's folder.

#include <cstddef>
#include <cstdint>

namespace Vlt {

enum : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class IFile {
public:
    // Mode: the first "r" or "a" in the text decides: read an existing file,
    // or write (created when missing) from its end.
    virtual bool open(const char* name, const char* mode) = 0;
    virtual void close() = 0;
    virtual size_t read(void* buffer, size_t count) = 0;
    virtual bool write(const void* buffer, size_t count) = 0;
    virtual int64_t tell() = 0;
    virtual int64_t getSize() = 0;
    virtual bool seek(int64_t offset, int origin) = 0;
    virtual ~IFile() = default;
};

class File : public IFile {
public:
    File() = default;
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const char* name, const char* mode) override;
    void close() override;
    size_t read(void* buffer, size_t count) override;
    bool write(const void* buffer, size_t count) override;
    int64_t tell() override;
    int64_t getSize() override;
    bool seek(int64_t offset, int origin) override;
    // The rest of the file from the current position in a new block (freed
    // with std::free) when the whole file is no larger than `limit`; the
    // position is kept. Null otherwise.
    virtual uint8_t* readAll(size_t limit);

    bool isOpen() const { return mode_ != 0; }

private:
    enum : int { kClosed = 0, kRead = 1, kWrite = 2 };
    void* handle_ = nullptr; // the system handle; invalid while closed
    int mode_ = kClosed;
};

} // namespace Vlt
