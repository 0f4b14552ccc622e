// The score object: everything the game remembers between runs, in memory
// for the whole run and saved to "scorevemo.dat" with the backup
// "scorevemobak.dat" in the save folder. Every room that books progress
// reads and changes it through the functions here; each index is bounded (a
// read outside gives 0, a write outside does nothing).
#pragma once

#include <cstdint>

#include "game/base/scorefile.h"

constexpr char kScoreFileName[] = "scorevemo.dat";
constexpr char kScoreBackupName[] = "scorevemobak.dat";

// What a new progress record takes from outside: the ability-card kinds and
// the two draws that name the room.
struct ScoreDefaultsInf {
    uint8_t cardKind1[kProgressCards];
    uint8_t cardKind2[kProgressCards];
    uint32_t roomNumber;    // 0..99
    uint32_t roomNameIndex; // 0..4
};

class ScoreInf {
public:
    ScoreImageInf live;   // what the game reads and changes
    ScoreImageInf backup; // as of the previous save: the backup file
    // Unlock notices earned and not yet shown, a stack: one slot per id.
    int32_t noticeCount;
    int32_t notices[kProgressNotices];
    char folder[260]; // the save folder, ending in a separator (or empty)
    ScoreDefaultsInf defaults;
    int32_t loaded; // 1 once the files were read: only then are they written

    // Builds both images from the two files: each chunk from the main file
    // when it holds a valid one, else from the backup, else new. A present
    // file that is refused whole or in part is logged, and kept under a
    // name of its own before a save can replace it. 0, or -1 when memory ran
    // out (defaults in memory, and no save will touch the files).
    int load();
    // Makes a character selectable in versus play.
    void unlockVsChara(int character);
    // The full path of a file in the save folder, into `out`.
    void savePath(const char* name, char* out, size_t size) const;
};

extern ScoreInf* g_scoreInf;

// Makes the score object for `folder` (a save folder ending in a separator,
// or "" for the current one), loads it and publishes it; null when no memory.
ScoreInf* createScore(const char* folder, const ScoreDefaultsInf& defaults);
// Frees the score object and clears g_scoreInf.
void destroyScore();
// Writes the backup file from the backup image, then the main file from the
// live image, then makes the backup image the live one. 0 when both were
// written, else -1 (each failure logged; a file not written stays as it was).
int saveScoreFiles();
// One file from one image: 0, or -1 (logged) with the old file untouched.
int writeScoreFile(const char* path, ScoreImageInf& image);

// The live progress record's accessors.
int isStoryCharaUnlocked(int character);
int isVsCharaUnlocked(int character);
void unlockStoryChara(int character);
// Books notice `id` once and stacks it for the title.
void queueUnlockNotice(int id);
// The last notice stacked, removed; -1 when none is waiting.
int popUnlockNotice();
void setCardMenuCursor(int side, int value);
int getCardMenuCursor(int side);
int isCardAvailable(int card);
int isTrophyUnlocked(int id);
// Sets achievement `id`'s flag: 1 when it was clear, 0 when already set or
// out of range.
int setTrophyFlag(int id);
int isAllStoryCleared();
void setAllStoryCleared();
int isStoryCleared(int character);
void setStoryCleared(int character);
// Ending and staff roll marks.
int getEndingSeen(int character);
void markEndingSeen(int character, int difficulty);
int isStaffRollSeen();
void markStaffRollSeen();
void markMusicHeard(int musicRoomEntry);
int isMusicHeard(int musicRoomEntry);

// The character chunks' accessors.
// Marks that `stage` was started with `character` at `difficulty`.
void markStageStarted(int character, int difficulty, int stage);
int isStageStarted(int character, int difficulty, int stage);
// Score and extra digit of the top entry of a character's table.
uint64_t getTopScore(int character, int difficulty);
int getTopExtra(int character, int difficulty);
// One more game of the character, up to the cap.
void countPlay(int character);
uint32_t getPlayCount(int character);
// A game's time in frames: the character's and the total.
void addPlayFrames(int character, uint64_t frames);
// One of the six per-difficulty counters of a character.
uint32_t getScoreCounter(int character, int index);
