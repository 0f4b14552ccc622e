// Stand-in for the card description texts until the card menus exist: an
// empty text object ("ability.txt" is not read) whose box records what it is
// asked to do.
#pragma once

#include <cstdint>

struct AbilityCardDataInf;

class AbilityCardTxtInf {
public:
    void createBox(float x, float y, int mode);
    void drawCardText(const AbilityCardDataInf* card, int a, int b);
    void showCompact() { ++compacts; }
    void hideBox() { shown = 0; }
    void showBox() { shown = 1; }
    void deleteBox();
    void scaleSprites(float s) { scale = s; }

    int32_t boxes = 0, compacts = 0, deletes = 0, shown = 0;
    float boxX = 0, boxY = 0, scale = 1.0f;
    int32_t mode = 0;
    int32_t cardId = -1;
};
extern AbilityCardTxtInf* g_abilityCardTxtInf;
