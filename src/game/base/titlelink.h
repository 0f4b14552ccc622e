// What the rooms below the title ask of it: how the next title opens. The
// title (front/title.cpp) defines it.
#pragma once

#include <cstdint>

// 0 the first entry (with the intro), 1 the main menu, 3 the character page
// after a game, 5 the main menu after the ability-card flow.
extern int32_t g_titleEntryMode;
