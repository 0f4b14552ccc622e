// Stand-in for the score and progress object: a record in memory that the
// loading screen creates, reads and writes back.
#pragma once

#include <cstdint>

class ScoreInf {
public:
    // Reads the score files; the stand-in keeps an empty record. 0.
    int load();
    int32_t loads = 0;
    int32_t saves = 0;
};

extern ScoreInf* g_scoreInf;

// Writes the score object's files; the stand-in counts the request. 0.
int saveScoreFiles();
