/*
 * Holds the current stage-clear screen and turns a stage end into a scene request.
 */
#include "game/standin_stageclear.h"

#include "core/mother.h"
#include "game/mother.h"

StageClearInf* g_stageClearInf = nullptr;
int32_t g_stageEnds = 0;

StageClearInf::~StageClearInf()
{
    if (g_stageClearInf == this)
        g_stageClearInf = nullptr;
}

void deleteStageClear()
{
    // The destructor clears the global, so a repeated call deletes null, which does nothing.
    delete g_stageClearInf;
}

void endStage()
{
    ++g_stageEnds;
    g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
}
