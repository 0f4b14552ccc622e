// Shared fixture of the ability-card tests: side 0's hand made by its create
// function over the demo card files, and side 0's player with the demo shot
// table of character 0 at (0, 300).
#pragma once

#include "game_support.h"

#include "game/player/ability.h"

#include <initializer_list>

class AbilityTest : public GameTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The hand emptied and refilled with these ids.
    void deal(std::initializer_list<int> ids);
    // What the game build does to the hand.
    void buildGame();
    PlayerInf& player() { return *players[0]; }
    SideStatusInf& status() { return *getSideStatus(0); }
    // Shots of side 0 in flight.
    int liveShots() const { return players[0]->shots.countLive(); }

    AbilityInf* hand = nullptr;
};
