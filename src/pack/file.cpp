/*
 * Implements the file class on the Win32 file calls. open turns the name into a full wide path,
 * gets a handle and records whether it reads or writes. The other methods test that mode first, so
 * a call in the wrong mode gives 0, false or null without using the handle. close returns the
 * object to its closed state, and both open and the destructor go through it.
 */
#include "pack/file.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vlt {

namespace {

constexpr int kMaxNameChars = 260;

// The Shift-JIS name as a wide path: unchanged when it holds a drive,
// otherwise relative to the executable's folder. Empty on failure.
std::wstring fullPath(const char* name)
{
    // The scan is bounded at 1040 bytes. Shift-JIS uses at most two bytes per character, so a name
    // cut off here still yields at least 520 units and is refused by the length test below.
    int len = static_cast<int>(strnlen(name, 4 * kMaxNameChars));
    int units = MultiByteToWideChar(932, 0, name, len, nullptr, 0);
    if (len == 0 || units <= 0 || units > kMaxNameChars) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(932, 0, name, len, wide.data(), units);
    // The second byte of a Shift-JIS pair is 0x40 or above, so a ':' byte (0x3A) cannot be half of
    // another character.
    if (std::strchr(name, ':')) {
        return wide;
    }
    wchar_t module[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) {
        return {};
    }
    std::wstring folder(module, n);
    size_t cut = folder.find_last_of(L'\\');
    folder.resize(cut == std::wstring::npos ? 0 : cut + 1);
    return folder + wide;
}

} // namespace

File::~File()
{
    close();
}

bool File::open(const char* name, const char* mode)
{
    close();
    if (!name || !mode) {
        return false;
    }
    const char* m = std::strpbrk(mode, "ra");
    if (!m) {
        return false;
    }
    std::wstring path = fullPath(name);
    if (path.empty()) {
        return false;
    }
    bool reading = *m == 'r';
    HANDLE h = CreateFileW(path.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, reading ? OPEN_EXISTING : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle_ = h;
    mode_ = reading ? kRead : kWrite;
    // OPEN_ALWAYS keeps the old contents and starts at offset 0; without this move, writes would
    // go over the beginning of the file.
    if (!reading) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    return true;
}

void File::close()
{
    if (mode_ != kClosed) {
        CloseHandle(static_cast<HANDLE>(handle_));
    }
    handle_ = nullptr;
    mode_ = kClosed;
}

size_t File::read(void* buffer, size_t count)
{
    if (mode_ != kRead) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < count) {
        // ReadFile takes a 32-bit count, so large reads go in pieces of at most 1 GiB.
        DWORD want = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD got = 0;
        // Success with 0 bytes is the end of the file; the caller sees a short count for that and
        // for an error alike.
        if (!ReadFile(static_cast<HANDLE>(handle_), out + total, want, &got, nullptr) || got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

bool File::write(const void* buffer, size_t count)
{
    if (mode_ != kWrite) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t total = 0;
    while (total < count) {
        DWORD want = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD put = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), in + total, want, &put, nullptr) || put == 0) {
            return false;
        }
        total += put;
    }
    return true;
}

int64_t File::tell()
{
    if (mode_ == kClosed) {
        return 0;
    }
    LARGE_INTEGER zero{}, pos{};
    if (!SetFilePointerEx(static_cast<HANDLE>(handle_), zero, &pos, FILE_CURRENT)) {
        return 0;
    }
    return pos.QuadPart;
}

int64_t File::getSize()
{
    if (mode_ == kClosed) {
        return 0;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) {
        return 0;
    }
    return size.QuadPart;
}

bool File::seek(int64_t offset, int origin)
{
    static const DWORD kOrigins[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (mode_ == kClosed || origin < 0 || origin > 2) {
        return false;
    }
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, kOrigins[origin]) != 0;
}

uint8_t* File::readAll(size_t limit)
{
    if (mode_ != kRead) {
        return nullptr;
    }
    int64_t size = getSize();
    int64_t pos = tell();
    if (size < 0 || static_cast<uint64_t>(size) > limit || pos > size) {
        return nullptr;
    }
    size_t want = static_cast<size_t>(size);
    // Zeroed because the read may not fill it: with size 100 and position 40, 60 bytes are read
    // and 40 zeros follow. An empty file still gets a block, since null means failure.
    auto* block = static_cast<uint8_t*>(std::calloc(want ? want : 1, 1));
    if (!block) {
        return nullptr;
    }
    // The block has the file's size even when reading starts further in.
    size_t got = read(block, static_cast<size_t>(size - pos));
    // Goes back before the count is checked, so a short read keeps the position too.
    seek(pos, kSeekBegin);
    if (got != static_cast<size_t>(size - pos)) {
        std::free(block);
        return nullptr;
    }
    return block;
}

} // namespace Vlt
