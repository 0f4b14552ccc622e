// The scene supervisor's game side: its start and shutdown, saving the
// configuration (config_reader.cpp reads and saves vemo.cfg) and the link the
// engine runs the game through. What the other rooms ask of it (scenes, the
// shared worker, music) is in game/base/scenes.h.
#pragma once

#include "core/engine.h"
#include "core/mother.h"
#include "game/base/scenes.h"
#include "game/base/render.h"

int startMother();
void shutdownMother();

// The game layer as the engine runs it.
const GameLink& gameLink();
