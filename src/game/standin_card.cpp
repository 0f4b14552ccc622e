#include "game/standin_card.h"

#include <cstring>

void CardInf::declareCard(int id, const char* name, int limit, int extra)
{
    timerSet(cardTimer, 0);
    cardId = id;
    std::memset(cardName, 0, sizeof cardName);
    if (name) {
        std::strncpy(cardName, name, sizeof cardName - 1);
        lastNameLength = static_cast<int32_t>(std::strlen(name));
    }
    cardFlags &= ~(kCardBonusHeld | kCardScriptFlag | kCardEndSound);
    cardFlags |= kCardRunning | kCardBonusOpen | kCardKeepStage;
    cardFlags &= ~(kCardBombedEarly | kCardMeasuring);
    timeLimit = limit;
    lastExtra = extra;
    ++declarations;
}

void CardInf::endCard()
{
    ++ends;
    if (!(cardFlags & kCardRunning))
        return;
    cardFlags &= ~(kCardRunning | kCardBombedEarly);
    backSprite.deleteSprt();
    circleSprite.deleteSprt();
}
