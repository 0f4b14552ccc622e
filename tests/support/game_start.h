// What the title writes before a game, for tests and benchmarks that start
// games without walking the title: a versus game (side 1 played by the CPU,
// the configuration's rules), a story run from its first stage, or a versus
// game of two CPU sides. Tests that want every card class in play deal the
// fixed hands of dealAllCardClasses after the versus set-up.
#pragma once

#include "core/mother.h"
#include "game/base/status.h"
#include "game/player/ability.h"

// Side 0 holds cards 0..19 and side 1 cards 20..39: all forty classes play.
inline void dealAllCardClasses()
{
    for (int s = 0; s < 2; ++s) {
        AbilityInf* a = sideTaskRow(s)->ability;
        if (!a)
            continue;
        a->resetCards(0, nullptr);
        for (int id = 20 * s; id < 20 * s + 20; ++id)
            a->addCard(id, 0);
    }
}

inline void prepareVersusGame()
{
    GameStatusInf& gs = *getGameStatus();
    const ConfigInf& c = g_mother.config;
    gs.gameMode = 2;
    gs.vsMode = 0;
    gs.sides[0].controlType = 0;
    gs.sides[1].controlType = 1;
    gs.vsRules = c.vsRules;
    gs.sideRules[0] = c.sideRules[0];
    gs.sideRules[1] = c.sideRules[1];
    gs.stage = gs.startStage = 0;
}

inline void prepareCpuVersusGame()
{
    prepareVersusGame();
    GameStatusInf& gs = *getGameStatus();
    gs.vsMode = 2;
    gs.sides[0].controlType = 1;
}

inline void prepareStoryGame()
{
    GameStatusInf& gs = *getGameStatus();
    const ConfigInf& c = g_mother.config;
    gs.gameMode = 0;
    gs.vsMode = 0;
    gs.sides[0].controlType = 0;
    gs.sides[1].controlType = 1;
    // A story stage: no time limit, one round, four lives and the barrier
    // the player recovers by hand.
    gs.vsRules = (c.vsRules & ~0xFFu) | 0x40u;
    gs.sideRules[0] = (c.sideRules[0] & ~0x3Fu) | 0xCu;
    gs.sideRules[1] = (c.sideRules[1] & ~0x3Fu) | 0xCu;
    gs.stage = gs.startStage = 0;
    gs.setBackground(0);
}
