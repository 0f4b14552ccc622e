// The achievement table read from "trophy.txt": one record per id 0..127
// with a name and six description lines, kept scrambled in memory and read
// through getters that unscramble into one shared buffer (a caller copies
// the text out before the next read). Plain portable code.
#pragma once

#include <cstddef>
#include <cstdint>

struct RandInf;

constexpr int kTrophyIds = 128;
constexpr int kTrophyTextSize = 256;

struct TrophyRecordInf {
    int32_t id; // -1: no entry
    char name[kTrophyTextSize];
    char lines[2][3][kTrophyTextSize]; // two groups of three
};

extern TrophyRecordInf g_trophyTable[kTrophyIds];

// The rolling XOR over a text up to and including its zero byte (at most
// `size` bytes), in place. Unscrambling runs the same key sequence and stops
// after the byte that comes out zero; it returns false when no byte within
// `size` does, and the text is then cut to an empty one.
void scrambleTrophyText(char* text, size_t size);
bool unscrambleTrophyText(const char* in, char* out, size_t size);

// Fills `table` from the text of "trophy.txt" (`data` may be null: every
// record empty). Unused bytes of each record are filled from `filler`.
// Returns the number of entries read.
int parseTrophyText(const uint8_t* data, size_t size, TrophyRecordInf* table, RandInf& filler);

// The name of achievement `id`, or null when it has no record.
const char* getTrophyName(int id);
// One description line (group 0..1, line 0..2), or null.
const char* getTrophyLine(int id, int group, int line);

class TrophyInf;

// Sets achievement `id`'s flag in the progress record and queues its pop-up:
// the pop-up task, or null when the flag was already set (or the id is out
// of range, or the pop-up cannot be shown). Defined with the pop-up task in
// game/front/trophy.cpp.
TrophyInf* unlockTrophy(int id);
