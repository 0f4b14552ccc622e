// Stand-in for the per-side ability-card task: it fills the side's slot,
// reports itself loaded, counts the resets it is asked for and holds the
// cards in play, in the order they are walked.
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

    int32_t pending = 0; // a card kept for the next game
    int32_t loaded = 0;
    int32_t ready = 0;
    int32_t cardCount = 0;
    int32_t resets = 0;
    int32_t side = 0;
    SideTaskRow* row = nullptr;
    std::vector<AbilityCardInf*> cards; // held cards, in list order
};
