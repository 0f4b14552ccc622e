// Stand-ins for the scenes whose tasks do not exist yet: title, game and
// ending. Each keeps the loop running; the real tasks replace them one by one.
#pragma once

#include "core/funcchain.h"

#include <cstddef>
#include <cstdint>

enum : int { kGamePlay = 0, kGameReplay = 1 };

// A scene task that draws nothing; `mode` is the title's entry mode or the
// game's play mode, `serial` tells one creation from the next.
class SceneStandInInf : public TaskInf {
public:
    SceneStandInInf(int mode, int serial) : mode(mode), serial(serial) {}
    int mode;
    int serial;
    int32_t scriptWord = 0; // the game's: written by the enemy scripts
};
extern SceneStandInInf* g_titleInf;
extern SceneStandInInf* g_gameInf;
extern SceneStandInInf* g_endingInf;

void createTitle(int entryMode);
void destroyTitle();
void createGameTask(int mode);
void deleteGameTask();
int lastGameMode();
void createEnding();
void destroyEnding();
