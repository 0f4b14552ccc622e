/*
 * Starts the engine with the game's callbacks and returns its result.
 */
#include "core/engine.h"
#include "game/scene/mother.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return engineRun(instance, gameLink());
}
