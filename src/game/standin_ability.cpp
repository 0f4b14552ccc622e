/*
 * Creates one side's ability task, links it into that side's row of g_sideTaskTable and counts the
 * requests made of it.
 */
#include "game/standin_ability.h"

#include "game/status.h"

#include <new>

AbilityInf* AbilityInf::create(int side)
{
    AbilityInf* a = new (std::nothrow) AbilityInf();
    if (!a)
        return nullptr;
    a->side = side;
    a->row = &g_sideTaskTable.rows[side ? 1 : 0];
    a->row->ability = a;
    a->loaded = 1;
    a->ready = 1;
    return a;
}

AbilityInf::~AbilityInf()
{
    // Another task may hold the slot by now, and its pointer must survive this one's end.
    if (row && row->ability == this)
        row->ability = nullptr;
}

int AbilityInf::resetCards(int, const int*)
{
    ++resets;
    // The ids in added outlast a reset, so that list can be longer than cardCount.
    cards.clear();
    cardCount = 0;
    return cardCount;
}

void AbilityInf::rebuildIcons()
{
    TaskInf::enable();
    ++rebuilds;
}

void AbilityInf::dropUnkeptCards()
{
    ++drops;
}

void AbilityInf::releaseSprites()
{
    ++releases;
}

void AbilityInf::hideSprites()
{
    ++hides;
}

int AbilityInf::addCard(int id, int)
{
    if (id < 0 || id > 39)
        return -1;
    added.push_back(id);
    return ++cardCount;
}
