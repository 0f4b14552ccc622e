// The title's music room and achievement list: what each page keeps while
// it is open (the title holds one of each), and their tables.
#pragma once

#include "core/sprite/sprtinf.h"
#include "game/front/musiccmt.h"

#include <cstdint>

// The music room lists at most this many tracks: list script 206 + i would
// meet the achievement texts (233) from the 28th on.
inline constexpr int kMusicRoomTracks = 27;
inline constexpr int kMusicRoomVisible = 10;

struct MusicRoomState {
    MusicCommentEntry entries[kMusicCommentEntries];
    int32_t count = 0;
    int32_t firstVisible = 0;
    SprtID list[kMusicRoomTracks];
    SprtID comments[kMusicCommentLines];
    int32_t commentStep = kMusicCommentLines;
    int32_t shownEntry = 0;
    int32_t preview = 0;
    SprtID backdrop;
};

inline constexpr int kAchievements = 23;
inline constexpr int kAchievementColumns = 6;
inline constexpr int kHiddenSequenceLength = 10;
// The keyboard scan codes of the hidden sequence, in order.
extern const uint8_t HiddenSequenceScanCodes[kHiddenSequenceLength];

struct AchievementPageState {
    int32_t textStep = 8;
    int32_t textEntry = 0;
    SprtID texts[4];
    SprtID backdrop;
    int32_t sequencePosition = 0;
    int32_t sequenceFrames = 0;
    uint8_t previousKeys[256] = {};
};

// The ending an earned achievement replays: its own number, except 13 -> 17
// and 14..17 -> 13..16; -1 for the entries that replay none (19..22).
int achievementEnding(int entry);
// The grid's move for a direction button (0 for other buttons): a row up or
// down, one left or right; left on the first column and right on the last
// wrap within the row. Moves go through the list's own wrap, so the short last
// row wraps through the whole list.
int achievementGridDelta(int cursor, uint32_t button);
