/*
 * Loads whole files from disk or the archive and runs a single open-file slot guarded by
 * kLockFile. A successful open keeps the lock until closeOpenFile, or until a failed write gives
 * the slot up, so other threads wait in the meantime. Since reading, writing and closing take the
 * lock again on top of that hold, it must be re-entrant, and the thread that opened a file must
 * also close it. Written data goes to a ".tmp" file first, which replaces the target by a rename.
 */
#include "core/fileio.h"

#include "core/locktable.h"
#include "pack/arcmngr.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxNameChars = 260;
// Fixed length of the configuration record; the caller's buffer must hold at least this much.
constexpr size_t kConfigSize = 256;

// The open-file slot: one handle, and for a written file the temporary name
// it is written under and the name it replaces on close.
struct OpenFileSlot {
    // An invalid handle marks the slot as free; the other fields count only while a file is open.
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool writing = false;
    std::wstring temp;
    std::wstring target;
};
OpenFileSlot g_openFile;

// Fails on a null, empty, inconvertible or overlong name and then leaves out untouched. For 260
// characters at most 1040 bytes are scanned. A longer name still yields at least 520 units, as a
// character takes two bytes at most, so it is refused rather than cut short.
bool toWide(const char* name, int maxChars, std::wstring* out)
{
    if (!name) {
        return false;
    }
    int len = static_cast<int>(strnlen(name, 4 * static_cast<size_t>(maxChars)));
    int units = MultiByteToWideChar(932, 0, name, len, nullptr, 0);
    if (len == 0 || units <= 0 || units > maxChars) {
        return false;
    }
    out->assign(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(932, 0, name, len, out->data(), units);
    return true;
}

// Atomic because setFileWriteFault changes it without taking the lock.
std::atomic<int> g_writeFault{kFileFaultNone};

HANDLE openForReading(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE createForWriting(const std::wstring& path)
{
    // CREATE_ALWAYS empties a temporary file left behind by an interrupted write.
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeAll(HANDLE h, const void* buffer, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        // WriteFile takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5
        // GiB takes pieces of 1, 1 and 0.5.
        DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD put = 0;
        // A write that puts nothing counts as a failure; otherwise the loop would never end.
        if (!WriteFile(h, p, want, &put, nullptr) || put == 0) {
            return false;
        }
        p += put;
        count -= put;
    }
    return true;
}

// Tells an error from the end of the file: both can return less than count, but only an error sets
// failed.
size_t readAll(HANDLE h, void* buffer, size_t count, bool* failed)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    *failed = false;
    while (total < count) {
        DWORD want = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD got = 0;
        if (!ReadFile(h, p + total, want, &got, nullptr)) {
            *failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

// Puts a completely written temporary file in place of the target.
bool commit(HANDLE h, const std::wstring& temp, const std::wstring& target)
{
    // The data is flushed before the rename, so that the new name does not come to stand for
    // content not yet on the disk.
    bool ok = FlushFileBuffers(h) != 0;
    // CloseHandle stands on the left so that it runs even after a failed flush. The handle must be
    // closed before the move, as it was opened without delete sharing.
    ok = CloseHandle(h) != 0 && ok;
    if (ok) {
        ok = MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
    }
    return ok;
}

void discard(HANDLE h, const std::wstring& temp)
{
    CloseHandle(h);
    DeleteFileW(temp.c_str());
}

// Cuts at the last backslash, then at the last slash of what remains: "a\b/c.dat" gives "b/c.dat"
// and then "c.dat".
const char* baseName(const char* name)
{
    const char* cut = std::strrchr(name, '\\');
    const char* s = cut ? cut + 1 : name;
    cut = std::strrchr(s, '/');
    return cut ? cut + 1 : s;
}

uint8_t* loadFromDisk(const char* name, size_t* size)
{
    std::wstring path;
    if (!toWide(name, 256, &path)) {
        return nullptr;
    }
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    LARGE_INTEGER length{};
    uint8_t* block = nullptr;
    // In a 32-bit build this refuses a file too large for size_t.
    if (GetFileSizeEx(h, &length) && static_cast<uint64_t>(length.QuadPart) < SIZE_MAX) {
        size_t want = static_cast<size_t>(length.QuadPart);
        // An empty file still gets a block of one byte, so the caller sees a non-null result with
        // size 0.
        block = static_cast<uint8_t*>(std::malloc(want ? want : 1));
        bool failed = false;
        size_t got = block ? readAll(h, block, want, &failed) : 0;
        if (failed) {
            std::free(block);
            block = nullptr;
        } else if (block) {
            *size = got;
        }
    }
    CloseHandle(h);
    return block;
}

uint8_t* loadFromArchive(const char* name, size_t* size)
{
    const char* base = baseName(name);
    uint32_t want = g_arcMngr.getSize(base);
    // A size of 0 counts as not found, so unlike on disk an empty member loads as null.
    if (want == 0) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(want));
    if (!block) {
        return nullptr;
    }
    if (!g_arcMngr.read(base, block)) {
        std::free(block);
        return nullptr;
    }
    *size = want;
    return block;
}

} // namespace

// Holds the lock for the whole load. The size is written on failure too, so a caller never reads
// an old value.
uint8_t* loadFile(const char* name, size_t* size, int fromDisk)
{
    size_t got = 0;
    uint8_t* block = nullptr;
    if (name) {
        LockGuard lock(kLockFile);
        block = fromDisk ? loadFromDisk(name, &got) : loadFromArchive(name, &got);
    }
    if (size) {
        *size = block ? got : 0;
    }
    return block;
}

// Tests by opening, so a file that another program holds open for writing reports 0, as does a
// folder.
int fileExists(const char* name)
{
    std::wstring path;
    if (!toWide(name, kMaxNameChars, &path)) {
        return 0;
    }
    LockGuard lock(kLockFile);
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    CloseHandle(h);
    return 1;
}

// Another thread waits at the lock, but the holding thread gets through it, so the slot test is
// what refuses a second open. The failure path gives back only the hold taken here.
int openReadFile(const char* name)
{
    g_lockTable.enter(kLockFile);
    std::wstring path;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (g_openFile.handle == INVALID_HANDLE_VALUE && toWide(name, kMaxNameChars, &path)) {
        h = openForReading(path);
    }
    if (h == INVALID_HANDLE_VALUE) {
        g_lockTable.leave(kLockFile);
        return -1;
    }
    g_openFile.handle = h;
    g_openFile.writing = false;
    return 0;
}

void setFileWriteFault(FileFault step)
{
    // Stays in force until set again. writeConfigFile does not consult it.
    g_writeFault = step;
}

int openWriteFile(const char* name)
{
    g_lockTable.enter(kLockFile);
    std::wstring target;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (g_openFile.handle == INVALID_HANDLE_VALUE && g_writeFault != kFileFaultOpen &&
        toWide(name, kMaxNameChars, &target)) {
        h = createForWriting(target + L".tmp");
    }
    if (h == INVALID_HANDLE_VALUE) {
        g_lockTable.leave(kLockFile);
        return -1;
    }
    g_openFile.handle = h;
    g_openFile.writing = true;
    g_openFile.target = target;
    g_openFile.temp = target + L".tmp";
    return 0;
}

// Repeated calls continue from where the last one stopped. At the end of the file the block is
// non-null with a count of 0. A read error leaves the file open, so closeOpenFile is still due.
uint8_t* readOpenFile(size_t count, size_t* readCount)
{
    if (readCount) {
        *readCount = 0;
    }
    LockGuard lock(kLockFile);
    if (g_openFile.handle == INVALID_HANDLE_VALUE || g_openFile.writing) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(count ? count : 1));
    if (!block) {
        return nullptr;
    }
    bool failed = false;
    size_t got = readAll(g_openFile.handle, block, count, &failed);
    if (failed) {
        std::free(block);
        return nullptr;
    }
    if (readCount) {
        *readCount = got;
    }
    return block;
}

// Returns -1 without touching the slot when no file is open for writing. A failed write ends the
// open altogether.
int writeOpenFile(const void* buffer, size_t count)
{
    LockGuard lock(kLockFile);
    if (g_openFile.handle == INVALID_HANDLE_VALUE || !g_openFile.writing) {
        return -1;
    }
    if (g_writeFault != kFileFaultWrite && writeAll(g_openFile.handle, buffer, count)) {
        return 0;
    }
    discard(g_openFile.handle, g_openFile.temp);
    g_openFile = OpenFileSlot{};
    // Two holds exist here; this drops the one from openWriteFile and the guard drops its own. A
    // later closeOpenFile finds the slot free and returns 0, so the caller must heed the -2.
    g_lockTable.leave(kLockFile); // the open's hold
    return -2;
}

int closeOpenFile()
{
    LockGuard lock(kLockFile);
    if (g_openFile.handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int result = 0;
    if (g_openFile.writing) {
        if (g_writeFault == kFileFaultRename) {
            discard(g_openFile.handle, g_openFile.temp);
            result = -1;
        } else {
            result = commit(g_openFile.handle, g_openFile.temp, g_openFile.target) ? 0 : -1;
        }
    } else {
        CloseHandle(g_openFile.handle);
    }
    // The slot is emptied before the lock is let go, so the next thread to enter finds it free.
    g_openFile = OpenFileSlot{};
    g_lockTable.leave(kLockFile); // the open's hold
    return result;
}

// Goes past the open-file slot but takes the same lock. Any failure removes the temporary file,
// and a failed rename gives -1, like a failed create.
int writeConfigFile(const char* path, const void* record)
{
    std::wstring target;
    if (!toWide(path, kMaxNameChars, &target)) {
        return -1;
    }
    std::wstring temp = target + L".tmp";
    LockGuard lock(kLockFile);
    HANDLE h = createForWriting(temp);
    if (h == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (!writeAll(h, record, kConfigSize)) {
        discard(h, temp);
        return -2;
    }
    return commit(h, temp, target) ? 0 : -1;
}
