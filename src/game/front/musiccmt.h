// The music room's comment file "musiccmt.txt" (Shift-JIS text): a line
// starting with '@' opens a track entry and names its music file; the next
// line is the track's title and the eight after it its comment. Other lines
// outside an entry ('#' comments) are skipped; any run of CR and LF counts as
// one line break. Portable: no platform headers.
#pragma once

#include "game/stage/msgformat.h"

#include <cstddef>
#include <cstdint>

inline constexpr int kMusicCommentLines = 8;
inline constexpr int kMusicCommentEntries = 32;
// A stored line keeps at most 63 bytes and its terminator.
inline constexpr int kMusicLineSize = 64;

struct MusicCommentEntry {
    char file[kMusicLineSize];
    char title[kMusicLineSize];
    char lines[kMusicCommentLines][kMusicLineSize];
};

// Copies the line at `pos` into a 64-byte field (cut at 63 bytes, never in
// the middle of a two-byte character), ends it, and moves past the line and
// the breaks that follow. Stops at the end of the text.
void copyTextLine(char* field, const uint8_t*& pos, size_t& remaining);
// Moves past the line at `pos` and the breaks that follow.
void skipTextLine(const uint8_t*& pos, size_t& remaining);

// Parses a whole file into at most `capacity` entries; returns how many were
// found (those beyond `capacity` are counted, not stored).
int parseMusicComments(const uint8_t* text, size_t size, MusicCommentEntry* out, int capacity);
