// The include section of an enemy script file, read without touching
// anything: the sprite files after "ANIM", then, at the next multiple of four
// bytes from the section's start, the script files after an optional
// "ECLI". Portable, so that the native build can fuzz it.
//
//   "ANIM", u32 n, n NUL-terminated names, NULs up to a multiple of 4,
//   ["ECLI", u32 m, m NUL-terminated names]
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EclIncludeSection {
    enum Damage { kSound, kSpriteNamesCut, kScriptNamesCut };

    bool hasAnim = false; // a section that does not begin with "ANIM" is left alone
    // Names in their order, each NUL-terminated inside the section.
    std::vector<const char*> sprites;
    std::vector<const char*> scripts;
    // Where the names ran past the section; the lists hold the names before.
    Damage damage = kSound;
};

EclIncludeSection eclReadIncludeSection(const uint8_t* section, size_t size);
