// Typing a name from the keyboard: the per-frame key snapshot with its edges
// and repeats, the table of keys that type a character, and one snapshot's
// edit of a name buffer. Plain C++: tests feed key arrays straight in.
#pragma once

#include "core/menuselect.h"

#include <cstdint>

// The longest name typed; the cursor runs over 0..kEntryMaxChars.
inline constexpr int kEntryMaxChars = 32;
inline constexpr int kEntryBufferSize = 256;

// The program's one set of key states (bit 7 of a byte: the key is down).
struct EntryKeysInf {
    uint8_t current[256];
    uint8_t previous[256];
    uint8_t edges[256];
    uint8_t repeats[256];

    // One frame: the current keys become the previous ones and `keys` (null:
    // nothing down) the current; a held key repeats after 24 frames, then
    // every 9.
    void step(const uint8_t* keys);
    // The edges and repeats of `current` against `previous`.
    void updateEdges();
    void clear();
    bool down(int vk) const { return (current[vk & 0xff] & 0x80) != 0; }
    bool pressed(int vk) const { return edges[vk & 0xff] && down(vk); }
};
extern EntryKeysInf g_entryKeys;

enum : uint8_t {
    kVkBack = 0x08,
    kVkReturn = 0x0D,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkLeft = 0x25,
    kVkRight = 0x27,
    kVkDelete = 0x2E,
    kVkLShift = 0xA0,
    kVkRShift = 0xA1,
};

struct EntryKeyRow {
    uint8_t key;
    char plain;
    char shifted;
};
inline constexpr int kEntryKeyRows = 63;
extern const EntryKeyRow g_entryKeyTable[kEntryKeyRows];

// The character a row types with the keys as they stand: on the letter rows
// exactly one of Shift and Caps Lock gives a capital, elsewhere Shift alone
// picks the shifted column.
char entryRowChar(const EntryKeyRow& row, const EntryKeysInf& keys);

// One snapshot's edit of `buffer` (kEntryBufferSize bytes, terminated) with
// the caret at `cursor`: typed characters, Left, Right, Backspace and Delete.
// Returns true when the text changed.
bool editEntryText(char* buffer, MenuSelectInf& cursor, const EntryKeysInf& keys);

// True while a key that types a character is down: its button (a shot key
// is also the menus' confirm) must not end the entry it types into.
bool entryTypingKeyDown(const EntryKeysInf& keys);
