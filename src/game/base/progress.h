// The records of the score file "scorevemo.dat" as they lie in the file and in
// memory: the 24-byte file header, the 12-byte chunk header, the character
// score chunk ("CR", one per character slot) and the progress record ("ST").
// Plain bytes and little-endian integers, no pointers; the file is written
// from these records as they are, so every size and offset that matters is
// fixed below for both builds.
#pragma once

#include <cstddef>
#include <cstdint>

// 'V' 'E' 'M' 'O' as a multi-character constant: the file starts 4F 4D 45 56.
constexpr uint32_t kScoreFileMagic = 0x56454d4fu;
constexpr uint16_t kScoreFileVersion = 2;
constexpr uint32_t kScoreHeaderFresh = 256; // the word at +12 of a new header

struct ScoreFileHeaderInf {
    uint32_t magic;
    uint32_t fileSize;     // compressed size + 24
    uint16_t version;      // 2
    uint16_t reserved;     // 0
    uint32_t word12;       // 256 in a new header, else kept as read
    uint32_t packedSize;   // compressed body
    uint32_t unpackedSize; // decompressed body
};
static_assert(sizeof(ScoreFileHeaderInf) == 24);
static_assert(offsetof(ScoreFileHeaderInf, fileSize) == 4);
static_assert(offsetof(ScoreFileHeaderInf, version) == 8);
static_assert(offsetof(ScoreFileHeaderInf, packedSize) == 16);
static_assert(offsetof(ScoreFileHeaderInf, unpackedSize) == 20);

constexpr uint16_t kChunkTagChara = 0x5243;    // "CR"
constexpr uint16_t kChunkTagProgress = 0x5453; // "ST"
constexpr uint16_t kCharaChunkVersion = 3;
constexpr uint16_t kProgressChunkVersion = 4;

struct ScoreChunkInf {
    uint16_t tag;
    uint16_t version;
    uint32_t checksum; // byte sum of the chunk from +8 to its end
    uint32_t size;     // the whole chunk, this header included
};
static_assert(sizeof(ScoreChunkInf) == 12);
static_assert(offsetof(ScoreChunkInf, checksum) == 4);
static_assert(offsetof(ScoreChunkInf, size) == 8);

// One high-score entry.
struct ScoreEntryInf {
    uint64_t score; // in units of ten points
    int8_t stage;   // stage reached
    int8_t extra;   // extra digit, copied into play with the top score
    char name[10];  // Shift-JIS, NUL-terminated, at most 8 characters
    uint8_t reserved20[4];
    int64_t timeStamp; // seconds since 1970 UTC, 0 = none
    float slowRate;    // percent
    uint8_t reserved36[4];
};
static_assert(sizeof(ScoreEntryInf) == 40);
static_assert(offsetof(ScoreEntryInf, extra) == 9);
static_assert(offsetof(ScoreEntryInf, name) == 10);
static_assert(offsetof(ScoreEntryInf, timeStamp) == 24);
static_assert(offsetof(ScoreEntryInf, slowRate) == 32);

constexpr int kScoreCharaSlots = 20;
constexpr int kScoreTables = 6;
constexpr int kScoreEntries = 10;
constexpr int kScoreCounters = 6;
constexpr int kStageRecordDifficulties = 7;
constexpr int kStageRecordStages = 8;
constexpr uint32_t kPlayCountCap = 9999999;

// The score chunk of one character slot.
struct CharaScoreChunkInf {
    ScoreChunkInf head;
    uint32_t slot;
    ScoreEntryInf tables[kScoreTables][kScoreEntries]; // by difficulty
    uint8_t reserved2416[400];
    uint32_t playCount;
    uint32_t reserved2820;
    uint64_t playTime; // frames
    uint32_t counters[kScoreCounters];
    uint8_t reserved2856[5768];
    // By difficulty * 8 + stage; byte 1 is set once that stage was started.
    uint8_t stageRecords[kStageRecordDifficulties * kStageRecordStages][16];
    uint8_t reserved9520[8];
};
static_assert(sizeof(CharaScoreChunkInf) == 9528);
static_assert(offsetof(CharaScoreChunkInf, slot) == 12);
static_assert(offsetof(CharaScoreChunkInf, tables) == 16);
static_assert(offsetof(CharaScoreChunkInf, playCount) == 2816);
static_assert(offsetof(CharaScoreChunkInf, playTime) == 2824);
static_assert(offsetof(CharaScoreChunkInf, counters) == 2832);
static_assert(offsetof(CharaScoreChunkInf, stageRecords) == 8624);

constexpr int kProgressCharas = 19;     // ending flags
constexpr int kProgressMusic = 34;      // music-room tracks
constexpr int kProgressNameSize = 34;   // player and room names, terminator included
constexpr int kProgressTrophies = 128;  // achievement ids
constexpr int kProgressCards = 40;      // ability card ids
constexpr int kProgressNotices = 24;    // unlock notice ids
constexpr int kProgressCharaFlags = 32; // selectable and cleared flags

// The progress record: names, play time and everything unlocked.
struct ProgressChunkInf {
    ScoreChunkInf head;
    char storedName[10];                        // eight blanks and a NUL
    uint8_t endingSeen[kProgressCharas];        // bit 0 seen, bits 1..3 by difficulty
    uint8_t staffRollSeen;                      // +41
    uint8_t reserved42[12];                     //
    uint8_t musicHeard[kProgressMusic];         // +54, music-room order
    uint64_t playTime;                          // +88, frames
    char playerName[kProgressNameSize];         // +96, online play
    char roomName[kProgressNameSize];           // +130, online play
    uint8_t reserved164[8];                     //
    uint8_t trophies[kProgressTrophies];        // +172, achievement unlocked
    uint8_t cards[kProgressCards];              // +300, card can be chosen
    uint8_t reserved340[88];                    //
    uint8_t cardMenuCursor[2];                  // +428, by side
    uint8_t notices[kProgressNotices];          // +430, notice earned
    uint8_t reserved454[40];                    //
    uint8_t cards2[kProgressCards];             // +494, cards of the second kind
    uint8_t reserved534[88];                    //
    uint8_t storyUnlocked[kProgressCharaFlags]; // +622
    uint8_t vsUnlocked[kProgressCharaFlags];    // +654
    uint8_t storyCleared[kProgressCharaFlags];  // +686
    uint8_t allStoryCleared;                    // +718
    uint8_t reserved719[73];

    // A new record. `cardKind1` and `cardKind2` hold 1 for each card id of
    // that kind; `roomNumber` (0..99) and `roomName` (0..4) pick the room
    // name. Bytes the record reserves are zero.
    void init(const uint8_t cardKind1[kProgressCards], const uint8_t cardKind2[kProgressCards],
              uint32_t roomNumber, uint32_t roomNameIndex);
};
static_assert(sizeof(ProgressChunkInf) == 792);
static_assert(offsetof(ProgressChunkInf, storedName) == 12);
static_assert(offsetof(ProgressChunkInf, endingSeen) == 22);
static_assert(offsetof(ProgressChunkInf, staffRollSeen) == 41);
static_assert(offsetof(ProgressChunkInf, musicHeard) == 54);
static_assert(offsetof(ProgressChunkInf, playTime) == 88);
static_assert(offsetof(ProgressChunkInf, playerName) == 96);
static_assert(offsetof(ProgressChunkInf, roomName) == 130);
static_assert(offsetof(ProgressChunkInf, trophies) == 172);
static_assert(offsetof(ProgressChunkInf, cards) == 300);
static_assert(offsetof(ProgressChunkInf, cardMenuCursor) == 428);
static_assert(offsetof(ProgressChunkInf, notices) == 430);
static_assert(offsetof(ProgressChunkInf, cards2) == 494);
static_assert(offsetof(ProgressChunkInf, storyUnlocked) == 622);
static_assert(offsetof(ProgressChunkInf, vsUnlocked) == 654);
static_assert(offsetof(ProgressChunkInf, storyCleared) == 686);
static_assert(offsetof(ProgressChunkInf, allStoryCleared) == 718);

constexpr const char* kDefaultPlayerName = "No Name Player";
constexpr int kDefaultRoomNames = 5;
extern const char* const kDefaultRoomNameTable[kDefaultRoomNames];

// Copies `text` into a name field, cut at 33 bytes (never inside a two-byte
// Shift-JIS character) and always terminated.
void setProgressName(char (&field)[kProgressNameSize], const char* text);

// The live progress record of the score object, or null before it exists.
// The online task reads and writes the two names here.
ProgressChunkInf* liveProgress();
