// The tables a game is built from: stage parameter rows, the character,
// world and music records, and the versus rule tables. Every lookup bounds
// its index by its table, since the indices come from status fields that
// replays and the online rival supply.
#pragma once

#include <cstdint>

namespace gametables {

// One row per stage block and difficulty: 0 unused, 1 rankStart, 2 rankMax,
// 3 rankInterval, 4 story CPU level, 5 story CPU level cap, 6 story CPU
// extra-attack level, 7 story CPU boss-attack level.
inline constexpr int32_t kStageRows[3][4][8] = {
    {{0, 0, 10, 900, 0, 10, 0, 0},
     {0, 0, 60, 360, 0, 50, 0, 0},
     {0, 30, 80, 360, 40, 80, 4, 4},
     {0, 50, 100, 360, 70, 100, 4, 4}},
    {{0, 0, 10, 1200, 0, 20, 0, 0},
     {0, 0, 20, 480, 0, 20, 0, 0},
     {0, 30, 80, 480, 40, 80, 4, 4},
     {0, 50, 100, 360, 70, 100, 4, 4}},
    {{0, 0, 20, 600, 0, 20, 0, 0},
     {0, 0, 50, 480, 20, 50, 0, 0},
     {0, 30, 80, 480, 40, 80, 4, 4},
     {0, 50, 100, 360, 70, 100, 4, 4}},
};
enum : int {
    kRowRankStart = 1,
    kRowRankMax = 2,
    kRowRankInterval = 3,
    kRowCpuLevel = 4,
    kRowCpuLevelCap = 5,
    kRowCpuExLevel = 6,
    kRowCpuBossLevel = 7,
};

// The row of a stage (versus games read stage 0) and difficulty. The extra
// difficulty 4 takes the first row of the next stage's block; difficulties
// above it read as 4, stages above 8 as stage 8.
constexpr const int32_t* stageRow(int stage, int difficulty)
{
    int s = stage < 0 ? 0 : (stage > 8 ? 8 : stage);
    int d = difficulty < 0 ? 0 : (difficulty > 4 ? 4 : difficulty);
    if (d == 4) {
        ++s;
        d = 0;
    }
    const int block = s == 0 ? 0 : (s == 1 ? 1 : 2);
    return kStageRows[block][d];
}

inline constexpr int kCharacters = 19;
inline constexpr int kWorlds = 17;
inline constexpr int kMusicRecords = 24;

// The world of a versus game against each character.
inline constexpr int kCharacterWorlds[kCharacters] = {1, 0, 5,  3,  1,  12, 3,  9, 4, 15,
                                                      8, 6, 11, 13, 16, 10, 14, 7, 13};

constexpr int boundCharacter(int c)
{
    return c < 0 ? 0 : (c >= kCharacters ? kCharacters - 1 : c);
}
constexpr int boundWorld(int w)
{
    return w < 0 ? 0 : (w >= kWorlds ? kWorlds - 1 : w);
}
constexpr int boundMusic(int m)
{
    return m < 0 ? 0 : (m >= kMusicRecords ? kMusicRecords - 1 : m);
}

constexpr int characterWorld(int c)
{
    return kCharacterWorlds[boundCharacter(c)];
}
// A character's theme: music record n + 1.
constexpr int characterTheme(int c)
{
    return boundCharacter(c) + 1;
}
// The portrait scripts the dialogue player uses: left, right, title.
inline constexpr int kPortraitScripts[3] = {6, 7, 8};
// The rival's title script of a character: Brenzo's and Farnok's own pieces
// take 8, so theirs is 22.
constexpr int titleScript(int c)
{
    return c == 8 || c == 10 ? 22 : kPortraitScripts[2];
}

struct MusicRecord {
    int musicRoom;
    const char* baseName; // the file is the base name plus ".wav"
};
inline constexpr MusicRecord kMusic[kMusicRecords] = {
    {0, "vemo_01"},  {1, "vemo_02"},  {2, "vemo_03"},  {9, "vemo_13"},  {10, "vemo_14"},
    {11, "vemo_06"}, {12, "vemo_04"}, {13, "vemo_05"}, {14, "vemo_15"}, {15, "vemo_16"},
    {16, "vemo_17"}, {17, "vemo_18"}, {18, "vemo_19"}, {19, "vemo_20"}, {3, "vemo_07"},
    {4, "vemo_08"},  {5, "vemo_09"},  {6, "vemo_10"},  {7, "vemo_11"},  {8, "vemo_12"},
    {20, "vemo_21"}, {21, "vemo_22"}, {22, "vemo_90"}, {23, "vemo_91"},
};
constexpr const MusicRecord& music(int m)
{
    return kMusic[boundMusic(m)];
}

// Versus rules (the rule words of the configuration). A time index without a
// table entry reads as the default 4, a barrier index without one as 1.
inline constexpr int32_t kTimeLimits[7] = {0, 10800, 18000, 25200, 36000, 54000, 72000};
inline constexpr int32_t kBarrierA[4] = {0, 3596400, 1800, 900};
inline constexpr int32_t kBarrierB[4] = {0, 6000, 900, 600};

constexpr int32_t timeLimitOf(uint32_t vsRules)
{
    const uint32_t i = vsRules & 0xF;
    return kTimeLimits[i < 7 ? i : 4];
}
// Rounds index + 1: 1..4 wins.
constexpr int32_t roundsToWinOf(uint32_t vsRules)
{
    return static_cast<int32_t>((vsRules >> 4) & 0x3) + 1;
}
constexpr int32_t livesOf(uint32_t sideRules)
{
    const int32_t n = static_cast<int32_t>(sideRules & 0x7) + 1;
    return n > 7 ? 7 : n;
}
constexpr int barrierIndexOf(uint32_t sideRules)
{
    const uint32_t i = (sideRules >> 3) & 0x7;
    return static_cast<int>(i < 4 ? i : 1);
}

// Both sides' extra- and boss-attack level of a versus game; the extra
// difficulty reads the last entry.
inline constexpr int32_t kVsAttackLevels[4] = {0, 0, 2, 4};
constexpr int32_t vsAttackLevel(int difficulty)
{
    return kVsAttackLevels[difficulty < 0 ? 0 : (difficulty > 3 ? 3 : difficulty)];
}

} // namespace gametables
