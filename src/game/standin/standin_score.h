// Stand-in for the score and progress object: a record in memory that the
// loading screen creates, reads and writes back, with the entries a game
// reads and writes (high scores, stages reached, play counts and times, music
// heard).
#pragma once

#include <cstdint>
#include <vector>

class ScoreInf {
public:
    static constexpr int kCharacters = 20;
    static constexpr int kDifficulties = 5;
    static constexpr int kWorlds = 17;
    static constexpr uint32_t kPlayCountCap = 9999999;

    // Reads the score files; the stand-in keeps an empty record. 0.
    int load();
    // Marks (character, difficulty, world) as reached; indices are bounded.
    void markReached(int character, int difficulty, int world);
    bool isReached(int character, int difficulty, int world) const;
    // The high-score entry of a character and difficulty.
    uint64_t& hiScore(int character, int difficulty);
    int32_t& hiScoreContinues(int character, int difficulty);
    // One more game of the character, up to the cap.
    void countPlay(int character);
    // Play time in hundredths of a second: the total and the character's.
    void addPlayTime(int character, uint64_t hundredths);
    void markMusicHeard(int musicRoomEntry);
    // Makes a character selectable in versus play (indices bounded).
    void unlockVsChara(int n);
    bool isVsSelectable(int c) const;

    int32_t loads = 0;
    int32_t saves = 0;
    uint64_t hiScores[kCharacters][kDifficulties] = {};
    int32_t hiContinues[kCharacters][kDifficulties] = {};
    uint8_t reached[kCharacters][kDifficulties][kWorlds] = {};
    uint32_t playCount[kCharacters] = {};
    uint64_t totalPlayTime = 0;
    uint64_t characterPlayTime[kCharacters] = {};
    uint8_t musicHeard[32] = {};

    // Progress: story clears, unlocks and the unlock notices the title shows
    // (each booked once), and the four per-character counters the versus
    // dialogue choice reads.
    static constexpr int kNotices = 32;
    uint8_t storyCleared[kCharacters] = {};
    uint8_t storyUnlocked[kCharacters] = {};
    uint8_t vsUnlocked[kCharacters] = {};
    uint8_t noticeBooked[kNotices] = {};
    std::vector<int> noticeQueue;
    int32_t allVsUnlocked = 0;
    uint32_t vsCounters[kCharacters][4] = {};
    // Every progress call in order, for tests: 'n' notice, 's' story
    // unlock, 'v' versus unlock, with its number.
    struct Call {
        char what;
        int n;
    };
    std::vector<Call> calls;
};

extern ScoreInf* g_scoreInf;

// Unlocks of the progress record in g_scoreInf (nothing without one): a
// story character, and an unlock notice, queued only the first time.
void unlockStoryChara(int n);
void queueUnlockNotice(int n);

// Writes the score object's files; the stand-in counts the request. 0.
int saveScoreFiles();
