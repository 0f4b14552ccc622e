// Writes "SCPT" script files (the enemy scripts' .ecl files) from assembled
// subs, and makes damaged variants of a good file for robustness tests.
//
//   SptFileDesc f;
//   f.anim = {"enemy.anm"};
//   f.ecli = {"common.ecl"};
//   f.subs.push_back({"Main", code});
//   std::vector<uint8_t> bytes = writeSptFile(f);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SptSubDesc {
    std::string name;
    std::vector<uint8_t> code; // the instructions, after the sub's 16-byte head
};

struct SptFileDesc {
    // The include section: "ANIM" with its sprite files, then "ECLI" with the
    // included script files when there are any. Written when either list is
    // not empty or `include` is set; `rawInclude` replaces it when not empty.
    std::vector<std::string> anim;
    std::vector<std::string> ecli;
    bool include = false;
    std::vector<uint8_t> rawInclude;
    std::vector<SptSubDesc> subs; // code is laid out in this order
    bool sortedTable = true;      // list the names sorted (byte-wise), as files do
    uint16_t version = 1;
};

std::vector<uint8_t> writeSptFile(const SptFileDesc& file);
// The include section alone, padded to a multiple of 4 bytes.
std::vector<uint8_t> sptIncludeSection(const std::vector<std::string>& anim,
                                       const std::vector<std::string>& ecli);

// A field of a file that a damaged variant may change.
struct SptField {
    enum Kind { Header, SubOffset, NameByte, InstrSize, InstrArgCount, JumpDistance, CallName };
    Kind kind;
    size_t at; // byte offset in the file
    int width; // 1, 2 or 4 bytes
};

// Every such field of a well-formed file: header words, the sub offsets, the
// name bytes, each instruction's size and argument count, jump distances and
// call-name lengths.
std::vector<SptField> sptFileFields(const std::vector<uint8_t>& file);
// A copy of `file` with one to three of `fields` changed, drawn from `seed`:
// values near the old one, boundary values and random words.
std::vector<uint8_t> sptMutate(const std::vector<uint8_t>& file,
                               const std::vector<SptField>& fields, uint32_t seed);
