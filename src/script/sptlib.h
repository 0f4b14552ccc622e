#pragma once
// The script store: up to 128 "SCPT" files in memory, whose subs are merged
// into one table sorted by name so that a sub of any file is found with one
// binary search. A derived store decides where files come from and what
// their include section means.
//
// The store never copies or alters a file image; whoever loaded it owns it
// and keeps it alive as long as the store. Every file is checked whole when
// it is added (header, tables, names, every instruction of every sub, jump
// targets), so the machine can read the code without re-checking its layout.

#include "script/sptformat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SptInf;

// One entry of the merged table.
struct SptSubEntry {
    const char* name;      // inside its file image
    const uint8_t* sub;    // the sub's first byte (its unread head)
    const uint8_t* code;   // the first instruction
    uint32_t codeSize;     // up to the next sub or the file's end
    uint32_t codeAt;       // code - image, the index into `starts`
    const uint8_t* starts; // instruction-start bits of the whole file image
    int file;              // index of the file in the store

    // Whether an instruction starts at this offset of the sub's code.
    bool isInstructionStart(int64_t offset) const
    {
        if (offset < 0 || offset >= codeSize)
            return false;
        uint64_t at = codeAt + static_cast<uint64_t>(offset);
        return (starts[at >> 3] >> (at & 7)) & 1;
    }
};

class SptResourceInf {
public:
    SptResourceInf() = default;
    virtual ~SptResourceInf() = default;
    SptResourceInf(const SptResourceInf&) = delete;
    SptResourceInf& operator=(const SptResourceInf&) = delete;

    // Reads a file and adds it; the base store has no source and returns 0.
    virtual int loadFile(const char* name);
    // Called by addFile for a file with an include section (`size` bytes at
    // `section`, inside the image). The base does nothing and returns 0.
    virtual int readIncludeSection(const uint8_t* section, size_t size);

    // Checks and adds a file image of `size` bytes; `name` only names it in
    // the log. Returns the file's index, or -1 (logged, nothing added) when
    // the file is damaged or the store already holds 128 files.
    int addFile(const uint8_t* image, size_t size, const char* name);
    // The table index of a sub, or -1.
    int findSub(const char* name) const;
    // Makes this the machine's store and starts its current thread at the
    // sub. attach returns 0; attachChecked returns 1 when the sub is missing.
    int attach(SptInf* machine, const char* name);
    int attachChecked(SptInf* machine, const char* name);

    // The table entry at `index`, or null outside the table.
    const SptSubEntry* sub(int index) const
    {
        return index >= 0 && index < subCount ? &subTable[static_cast<size_t>(index)] : nullptr;
    }
    // The name a file was added under ("" outside the files added).
    const char* fileName(int index) const;

    int fileCount = 0;
    int subCount = 0;
    const uint8_t* files[kSptMaxFiles] = {};
    std::vector<SptSubEntry> subTable; // sorted by name, byte-wise

private:
    struct FileInfo {
        std::string name;
        std::vector<uint8_t> starts;
    };
    FileInfo info_[kSptMaxFiles];
};

// What the check of a file finds: one bit per byte of the image, set where
// an instruction begins, and each listed sub's code size.
struct SptFileLayout {
    std::vector<uint8_t> starts;
    std::vector<uint32_t> codeSizes; // in the order the file lists its subs
};

// Checks a file image whole. Returns an empty text and fills `layout` when
// the file is sound, otherwise why it is refused.
std::string sptCheckFile(const uint8_t* image, size_t size, SptFileLayout& layout);
