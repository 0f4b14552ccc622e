// Stand-in for the pause and continue menus until they exist: the pause
// task the game build makes, whose open state the head-up display reads.
// Until the continue menu exists, opening it returns to the title; until the
// pause menu exists, the pause button does.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

class PauseInf : public TaskInf {
public:
    PauseInf() = default;
    ~PauseInf() override;

    int32_t open = 0; // a menu is open
    int32_t pauseOpens = 0, continueOpens = 0;
};

extern PauseInf* g_pauseInf;

// Makes the game's pause task (nodes registered disabled): 0, or -1.
int createPause();
void deletePause();
// Opens the pause menu (also the end-of-replay menu).
void openPauseMenu();
// Opens the continue menu; the stand-in asks for the title.
void openContinueMenu();
