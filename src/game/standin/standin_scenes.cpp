/*
 * Keeps one ending object at a time: createEnding() deletes the previous one before making the
 * next.
 */
#include "game/standin/standin_scenes.h"

SceneStandInInf* g_endingInf = nullptr;

namespace {
int g_serial = 0;
} // namespace

void createEnding()
{
    delete g_endingInf;
    g_endingInf = new SceneStandInInf(++g_serial);
}

void destroyEnding()
{
    delete g_endingInf;
    g_endingInf = nullptr;
}
