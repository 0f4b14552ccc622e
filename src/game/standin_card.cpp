/*
 * Keeps one side's spell-card state. create links the task into the side's row, declareCard resets
 * timer, name and flags for a new card, and endCard clears the running state and deletes two of
 * the sprites.
 */
#include "game/standin_card.h"

#include "core/frameorder.h"
#include "game/status.h"

#include <cstring>
#include <new>

namespace {
int cardIdle(void*)
{
    return kChainNext;
}
} // namespace

CardInf* CardInf::create(int s)
{
    CardInf* c = new (std::nothrow) CardInf();
    if (!c)
        return nullptr;
    c->side = s != 0 ? 1 : 0;
    c->row = sideTaskRow(c->side);
    c->calcNode = newCalcNode(&cardIdle, kCalcCard, c);
    c->drawNode = newDrawNode(&cardIdle, kDrawCard, c);
    c->row->card = c;
    return c;
}

CardInf::~CardInf()
{
    if (row && row->card == this)
        row->card = nullptr;
}

void CardInf::declareCard(int id, const char* name, int limit, int extra)
{
    timerSet(cardTimer, 0);
    cardId = id;
    std::memset(cardName, 0, sizeof cardName);
    if (name) {
        // At most 63 bytes go into the zeroed buffer, so the name stays terminated; lastNameLength
        // still holds the full length.
        std::strncpy(cardName, name, sizeof cardName - 1);
        lastNameLength = static_cast<int32_t>(std::strlen(name));
    }
    // Bits not named in these steps carry over from before: flags of 0x108 end as 0x303, with
    // kCardNameLow kept.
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
    // A call with no card running is still counted, but touches no sprite.
    if (!(cardFlags & kCardRunning))
        return;
    cardFlags &= ~(kCardRunning | kCardBombedEarly);
    backSprite.deleteSprt();
    circleSprite.deleteSprt();
}
