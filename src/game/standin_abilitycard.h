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
