/*
 * Records what the card text box is asked to do and draws nothing; a null card is stored as id -1.
 */
#include "game/standin/standin_abilitytxt.h"

#include "game/player/abilitycard.h"

AbilityCardTxtInf* g_abilityCardTxtInf = nullptr;

void AbilityCardTxtInf::createBox(float x, float y, int m)
{
    ++boxes;
    boxX = x;
    boxY = y;
    mode = m;
    shown = 1;
}

void AbilityCardTxtInf::drawCardText(const AbilityCardDataInf* card, int, int)
{
    cardId = card ? card->id : -1;
}

void AbilityCardTxtInf::deleteBox()
{
    ++deletes;
    shown = 0;
}
