#pragma once
// The data archive manager: finds members of "vemo.dat" by name regardless of
// letter case and reads them, descrambled and decompressed. It holds one open
// file and one position, so callers serialise reads (lock 2, see loadFile).

#include "pack/file.h"

#include <cstddef>
#include <cstdint>

struct ArcEntryInf {
    char* name;      // Shift-JIS; null on the closing entry
    uint32_t offset; // of the stored member
    uint32_t size;   // unpacked
    uint32_t reserved;
};

class ArcMngr {
public:
    ArcMngr() = default;
    ~ArcMngr();
    ArcMngr(const ArcMngr&) = delete;
    ArcMngr& operator=(const ArcMngr&) = delete;

    // Opens the archive and reads its index; "vemo.dat" beside the executable
    // unless told otherwise. A damaged archive leaves the manager closed, with
    // the reason in lastError().
    bool open(const char* name = "vemo.dat");
    // The same on a file already open for reading (null when opening it
    // failed), which the manager owns from here on.
    bool open(Vlt::IFile* opened, const char* name);
    void close();
    bool isOpen() const { return file != nullptr; }

    const ArcEntryInf* find(const char* name) const;
    // Unpacked size; 0 when the member is missing or the archive is closed.
    uint32_t getSize(const char* name) const;
    // Reads a member into `buffer` (which holds its unpacked size) or, when
    // null, into a new block freed with std::free. Null on any failure.
    uint8_t* read(const char* name, void* buffer);

    // Why the last open or read failed (static text), or null.
    const char* lastError() const { return error_; }

    ArcEntryInf* entries = nullptr; // count + 1: the last one marks the index
    uint32_t count = 0;
    char* arcName = nullptr;
    Vlt::IFile* file = nullptr;

private:
    bool readIndex();
    const char* error_ = nullptr;
};

extern ArcMngr g_arcMngr;

// Compares two Shift-JIS names ignoring the case of ASCII letters, but never of
// the second byte of a double-byte character.
bool equalsNameNoCase(const char* a, const char* b);
