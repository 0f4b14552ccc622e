// Stand-in for the title scene until the title exists: it keeps the loop
// running.
#pragma once

#include "core/funcchain.h"

#include <cstddef>
#include <cstdint>

// A scene task that draws nothing; `mode` is the title's entry mode,
// `serial` tells one creation from the next.
class SceneStandInInf : public TaskInf {
public:
    SceneStandInInf(int mode, int serial) : mode(mode), serial(serial) {}
    int mode;
    int serial;
};
extern SceneStandInInf* g_titleInf;

// The title's entry mode, set before the title is made.
extern int32_t g_titleEntryMode;
void createTitle(int entryMode);
void destroyTitle();
// What the title writes before a game: versus (side 1 played by the CPU, the
// configuration's rules) or a story run from its first stage.
void prepareVersusGame();
void prepareStoryGame();
// A versus game with both sides played by the CPU.
void prepareCpuVersusGame();
// The hands a versus game starts with until the card menu deals them.
void dealDemoCards();
