// Writes shot tables (.sht): the named header fields and pattern lists of
// ShotTableInf laid out as the file holds them, with the field offsets of
// game/player/shtformat.h, and damage helpers that break one field of a good file.
//
//   ShtBuilder b;
//   b.table.speeds[0] = 4.5f;
//   ShotEntryInf& e = b.entry(0);   // a new entry at the end of pattern 0
//   e.speed = 12;
//   std::vector<uint8_t> bytes = b.build();
#pragma once

#include "game/player/shtformat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Byte offsets of the pieces of a built file.
struct ShtOffsets {
    std::array<size_t, kShtMaxPatterns> lists{}; // each pattern's first entry (0 none)
    std::array<std::vector<size_t>, kShtMaxPatterns> entries;
    size_t end = 0; // the file size
};

class ShtBuilder {
public:
    // Header fields and pattern lists (table.patternCount is not read).
    ShotTableInf table;
    // The header's pattern count; negative counts up to the last pattern
    // that has entries or is listed in `present`.
    int count = -1;
    // Patterns written with an offset even when they have no entries (an
    // empty list: only the end record).
    std::array<bool, kShtMaxPatterns> present{};

    ShotEntryInf& entry(int pattern);

    std::vector<uint8_t> build(ShtOffsets* offsets = nullptr) const;
    // The same into `out`, whose storage is reused.
    void build(std::vector<uint8_t>& out, ShtOffsets* offsets = nullptr) const;
};

// Writes one entry's 120 bytes.
void writeShtEntry(std::vector<uint8_t>& out, const ShotEntryInf& e);

// One field of a good file broken so that the reader must refuse it.
enum class ShtDamage {
    CountAbove40,      // pattern count 41
    ListOutside,       // the first pattern starts past the end of the file
    ListRunsOut,       // the first pattern's end record is cut away
    BusySlot,          // the first entry becomes kind 2 with busy slot 30
    NegativeBusySlot,  // ... with busy slot -1
    SpawnFunc,         // spawn behaviour 23
    FrameFunc,         // frame behaviour 15
    FurtherFunc,       // the fourth behaviour index 1
    HitFunc,           // hit behaviour 10
    NegativeBehaviour, // spawn behaviour -1
    HeaderCut,         // the file ends inside the header
};
inline constexpr ShtDamage kShtDamages[] = {
    ShtDamage::CountAbove40,      ShtDamage::ListOutside,      ShtDamage::ListRunsOut,
    ShtDamage::BusySlot,          ShtDamage::NegativeBusySlot, ShtDamage::SpawnFunc,
    ShtDamage::FrameFunc,         ShtDamage::FurtherFunc,      ShtDamage::HitFunc,
    ShtDamage::NegativeBehaviour, ShtDamage::HeaderCut,
};
const char* shtDamageName(ShtDamage d);
// The damaged copy; the first pattern with entries is the one damaged.
std::vector<uint8_t> damageSht(std::vector<uint8_t> good, const ShtOffsets& offsets, ShtDamage d);
