// Stand-in for the ability cards until they exist: the two operations the
// enemy code calls on every card a side holds. The stand-in card changes
// damage by a factor and an addend the test sets, and records the drops.
#pragma once

#include "core/vecmath.h"

#include <cstdint>
#include <vector>

class EnemyInf;

class AbilityCardInf {
public:
    virtual ~AbilityCardInf() = default;
    // May change the damage an enemy is about to take (a negative result is
    // raised to 0 by the caller).
    virtual int modifyValue(EnemyInf* enemy, int value);
    // Told the counts of a dead enemy's drop (20 kinds).
    virtual void onEnemyDrop(const Vec3Inf* point, const int32_t* counts);
    // The game build calls onRemove, then onEventA, of each held card.
    virtual void onRemove() {}
    virtual void onEventA() {}
    // Places the card's options again (the player emptied them); 0.
    virtual int equip() { return 0; }

    int32_t damageFactor = 1;
    int32_t damageAdd = 0;
    struct Drop {
        Vec3Inf point;
        int32_t counts[20];
    };
    std::vector<Drop> drops;
};

// A row of the card table: the card's name, id and pictures.
struct AbilityCardDataInf {
    const char* name;
    int32_t id;
    int32_t count, limit, kind;
    int32_t picture;      // sprite of the menus' card pictures
    int32_t smallPicture; // sprite of the in-play card
    int32_t available;
};
// The row of a card id, else the "BACK" row (id 40).
const AbilityCardDataInf* findAbilityCardById(int id);

// The card description box (a singleton); the stand-in records what it is
// asked to do.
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
