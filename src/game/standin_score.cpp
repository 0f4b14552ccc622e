/*
 * Counts score loads and saves and reports success without touching files.
 */
#include "game/standin_score.h"

ScoreInf* g_scoreInf = nullptr;

int ScoreInf::load()
{
    ++loads;
    return 0;
}

int saveScoreFiles()
{
    if (g_scoreInf)
        ++g_scoreInf->saves;
    return 0;
}
