// Shot tables (.sht): a character's movement speeds, gauge levels, option
// offsets and up to 40 firing patterns, each a list of 120-byte shot entries.
// The check reads the whole file once at load and decodes it; a table that
// passes has every pattern list inside the file and every index an entry
// holds (busy slot, behaviours) inside what it indexes.
//
// Portable: no platform headers, so the native build can fuzz it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Header fields.
constexpr size_t kShtPatternCount = 0x02;
constexpr size_t kShtSpeeds = 0x10; // unfocused, focused, their diagonals
constexpr size_t kShtOptionCount = 0x20;
constexpr size_t kShtPowerPerOption = 0x24;
constexpr size_t kShtDamageCap = 0x28;
constexpr size_t kShtGaugeLevel1 = 0x2C; // then skill, extra-attack and boss thresholds
constexpr size_t kShtOptionScript = 0x3C;
constexpr size_t kShtOverlayScript = 0x40;
constexpr size_t kShtOptionOffsets = 0x50; // unfocused pairs, then focused pairs at 0xA0
constexpr size_t kShtPatternOffsets = 0xF0;
constexpr size_t kShtLists = 0x190; // pattern offsets count from here
constexpr size_t kShtHeaderSize = kShtLists;

// Entry fields.
constexpr size_t kShtEntrySize = 120;
constexpr size_t kShtEntryInterval = 0x00;
constexpr size_t kShtEntryPhase = 0x01;
constexpr size_t kShtEntryPower = 0x02;
constexpr size_t kShtEntryOffset = 0x04;
constexpr size_t kShtEntryHitLength = 0x0C;
constexpr size_t kShtEntryHitWidth = 0x10;
constexpr size_t kShtEntryAngle = 0x14;
constexpr size_t kShtEntryTurn = 0x18;
constexpr size_t kShtEntrySpeed = 0x1C;
constexpr size_t kShtEntryAccel = 0x20;
constexpr size_t kShtEntrySource = 0x28;
constexpr size_t kShtEntryKind = 0x29;
constexpr size_t kShtEntryScript = 0x2A;
constexpr size_t kShtEntrySound = 0x2C;
constexpr size_t kShtEntrySpark = 0x2E;
constexpr size_t kShtEntryLongInterval = 0x32;
constexpr size_t kShtEntryLongPhase = 0x33;
constexpr size_t kShtEntryLifetime = 0x34;
constexpr size_t kShtEntryBusySlot = 0x38;
constexpr size_t kShtEntryBeamLifetime = 0x3C;
constexpr size_t kShtEntryLungeFrame = 0x40;
constexpr size_t kShtEntrySpawnFunc = 0x48;
constexpr size_t kShtEntryFrameFunc = 0x4C;
constexpr size_t kShtEntryFurtherFunc = 0x50;
constexpr size_t kShtEntryHitFunc = 0x54;
constexpr size_t kShtEntryFactor = 0x68;

constexpr int kShtMaxPatterns = 40;
constexpr int kShtBusySlots = 30;
constexpr int kShtOptionPairs = 10;
// An entry is named pattern << 8 | index, so a list holds at most 256.
constexpr int kShtMaxListLength = 256;
// Sizes of the behaviour tables (index 0 is none in each).
constexpr int kShtSpawnFuncs = 23;
constexpr int kShtFrameFuncs = 15;
constexpr int kShtHitFuncs = 10;

// Kinds with a meaning.
enum : uint8_t {
    kShotKindSingle = 2,  // one at a time, through its busy slot; never leaves the field
    kShotKindPlaced4 = 4, // 4, 5, 6: placed at the offset without the first-step correction
    kShotKindPlaced5 = 5,
    kShotKindPlaced6 = 6,
    kShotKindStays = 8, // never released for leaving the field
};

// Sources (the low 4 bits of the source byte).
enum : int {
    kShotSourcePlayer = 0,
    kShotSourceOrigin = 6,     // also power option 5
    kShotSourceCardOption = 11 // 11..15: card options 0..4; 1..10 power options 0..9
};

struct ShotEntryInf {
    int8_t interval = 0;
    int8_t phase = 0;
    int16_t power = 0;
    float offsetX = 0, offsetY = 0;
    float hitLength = 0, hitWidth = 0;
    float angle = 0;
    float turn = 0;
    float speed = 0;
    float accel = 0;
    int8_t source = 0;
    uint8_t kind = 0;
    int16_t script = 0;
    int16_t sound = -1;
    int16_t sparkScript = 0;
    int8_t longInterval = 0;
    int8_t longPhase = 0;
    int32_t lifetime = 0;
    int32_t busySlot = 0;
    int32_t beamLifetime = 0;
    int32_t lungeFrame = 0;
    int32_t spawnFunc = 0;
    int32_t frameFunc = 0;
    int32_t furtherFunc = 0;
    int32_t hitFunc = 0;
    float factor = 0;
};

struct ShotTableInf {
    uint16_t patternCount = 0;
    float speeds[4] = {}; // unfocused, focused, unfocused diagonal, focused diagonal
    int32_t optionCount = 0;
    int32_t powerPerOption = 0;
    int32_t damageCap = 0;
    int32_t gaugeLevel1 = 0; // tenths, as are the three thresholds
    int32_t skillThreshold = 0;
    int32_t exThreshold = 0;
    int32_t bossThreshold = 0;
    int32_t optionScript = 0;
    int32_t overlayScript = 0;
    // [focused][pair] = (x, y)
    float optionOffsets[2][kShtOptionPairs][2] = {};
    // Each pattern's entries, by pattern number; empty for a pattern the file
    // does not have (beyond the count or a negative offset).
    std::array<std::vector<ShotEntryInf>, kShtMaxPatterns> patterns;

    // The pattern's list, or null when the table lacks it.
    const std::vector<ShotEntryInf>* pattern(int p) const;
    // The entry named pattern << 8 | index, or null.
    const ShotEntryInf* entry(int32_t id) const;
};

// Checks and decodes a whole shot table. False with the reason when a count,
// an offset, a list or an index does not hold.
bool parseShotTable(const uint8_t* data, size_t size, ShotTableInf& out, std::string* reason);
