// Stand-in for the stage-clear screen and the story stage end until they
// exist: the screen's showing state the game task reads, and an end of stage
// that returns to the title.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

class StageClearInf : public TaskInf {
public:
    ~StageClearInf() override;
    int32_t showing = 0;
};

extern StageClearInf* g_stageClearInf;
// Stage ends asked for so far.
extern int32_t g_stageEnds;

void deleteStageClear();
// The end of a story stage; the stand-in asks for the title.
void endStage();
