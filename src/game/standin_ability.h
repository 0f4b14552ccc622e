// Stand-in for the per-side ability-card task: it fills the side's slot,
// reports itself loaded, holds the cards in play, in the order they are
// walked, and counts what the game task asks of it.
#pragma once

#include "core/funcchain.h"

#include <cstdint>
#include <vector>

class AbilityCardInf;

struct SideTaskRow;

class AbilityInf : public TaskInf {
public:
    // Made once per side by the loading screen; stores itself in slot 8.
    static AbilityInf* create(int side);
    ~AbilityInf() override;
    // Clears the hand and, with refill, deals it anew from `list` (none: the
    // side's own cards). Returns the card count.
    int resetCards(int refill, const int* list);
    // Adds a card by id (0..39): the new card count, or -1. The stand-in
    // keeps the ids added.
    int addCard(int id, int extra);
    std::vector<int> added;
    // Play begins: the nodes go on and the icons are made anew.
    void rebuildIcons();
    // The end of a game: only the kept cards stay.
    void dropUnkeptCards();
    void releaseSprites();
    // The card, icon and header sprites hide (the end of a story run).
    void hideSprites();

    int32_t pending = 0; // a card kept for the next game
    int32_t loaded = 0;
    int32_t ready = 0;
    int32_t cardCount = 0;
    int32_t resets = 0;
    int32_t rebuilds = 0, drops = 0, releases = 0, hides = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    std::vector<AbilityCardInf*> cards; // held cards, in list order
};
