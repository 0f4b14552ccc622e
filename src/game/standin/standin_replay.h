// Stand-in for the replay task until it exists: made and started by the game
// build in its mode, enabled at every round start.
#pragma once

#include "core/funcchain.h"

#include <cstdint>
#include <vector>

class ReplayInf : public TaskInf {
public:
    ReplayInf();
    ~ReplayInf() override;
    // Records (mode 0) or plays back (mode 1) the game under `name`; 0.
    int init(int mode, const char* name);
    void enable() override;

    // The stored real time of card `index` of the stage being played back:
    // false when the replay holds none for it.
    bool cardTime(int index, int32_t* out) const;

    int32_t mode = 0;
    int32_t enables = 0;
    std::vector<int32_t> cardTimes; // the stage's card times, as stored
};

// The replay task of the running game, if any.
extern ReplayInf* g_replayInf;
// The replay file name the front end chose.
extern char g_replayName[256];
