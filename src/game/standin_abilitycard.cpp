/*
 * Applies a settable damage change, records enemy drops, fills card table rows on demand and notes
 * what the description box is asked.
 */
#include "game/standin_abilitycard.h"

#include <cstring>

int AbilityCardInf::modifyValue(EnemyInf*, int value)
{
    // With factor 2 and addend -5, a value of 10 becomes 15; nothing is clamped here.
    return value * damageFactor + damageAdd;
}

void AbilityCardInf::onEnemyDrop(const Vec3Inf* point, const int32_t* counts)
{
    Drop d{*point, {}};
    // Copies 20 counts, so the caller's array must hold at least that many.
    std::memcpy(d.counts, counts, sizeof d.counts);
    drops.push_back(d);
}

AbilityCardTxtInf* g_abilityCardTxtInf = nullptr;

const AbilityCardDataInf* findAbilityCardById(int id)
{
    // Pictures 5 + 2 id and 6 + 2 id, as the table's rows have them.
    static AbilityCardDataInf rows[40];
    static const AbilityCardDataInf back{"BACK", 40, 1, 999, 1, 3, 4, 0};
    if (id < 0 || id > 38)
        return &back;
    // Id 3 gets pictures 11 and 12. The row is static, so pointers returned earlier stay valid.
    rows[id] = AbilityCardDataInf{"CARD", id, 1, 999, 1, 5 + 2 * id, 6 + 2 * id, 1};
    return &rows[id];
}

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
