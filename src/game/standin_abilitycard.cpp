#include "game/standin_abilitycard.h"

#include <cstring>

int AbilityCardInf::modifyValue(EnemyInf*, int value)
{
    return value * damageFactor + damageAdd;
}

void AbilityCardInf::onEnemyDrop(const Vec3Inf* point, const int32_t* counts)
{
    Drop d{*point, {}};
    std::memcpy(d.counts, counts, sizeof d.counts);
    drops.push_back(d);
}
