// The ability cards' texts read from "ability.txt": eight lines for each card
// id 0..39 (its name, its short label, then the summary, which is also the
// first of the six description lines). Plain portable code.
//
// The file is Shift-JIS text. A line starting with '@' opens the section of
// the card whose internal name is the rest of that line; the lines after it
// fill the card's lines in order (at most eight, further ones are ignored),
// except comment lines starting with '#'. A section whose name no card has
// is skipped whole, lines outside a section are skipped, and a line starting
// with '\' ends the file. Lines end at CR, LF or form feed; a run of them is
// one break, so empty lines count for nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAbilityTextCards = 40;
constexpr int kAbilityTextLines = 8;
constexpr int kAbilityTextBytes = 64; // 63 bytes of text and the terminator

struct AbilityTextTable {
    char lines[kAbilityTextCards][kAbilityTextLines][kAbilityTextBytes];
};

// The card id of an internal name; anything outside 0..39 skips the section.
using AbilityCardIdOfName = int (*)(const char* name);

// Clears `table`, then fills it from the text (`data` may be null: every text
// stays empty). Returns the number of sections that named a card.
int parseAbilityText(const uint8_t* data, size_t size, AbilityTextTable& table,
                     AbilityCardIdOfName idOf);

// Copies at most kAbilityTextBytes - 1 bytes of `text` into `out` and
// terminates it, cutting only between characters: a double-byte character
// that would not fit whole, or whose second byte is missing, is left out.
// Returns the bytes copied.
size_t copyShiftJisLine(char* out, const uint8_t* text, size_t length);

// Whether `b` starts a double-byte Shift-JIS character.
constexpr bool isShiftJisLead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
