// Stand-in for the enemy manager until it exists: enemies by id from a table,
// with the two flag words that the hit areas read and write.
#pragma once

#include "core/funcchain.h"

#include <cstdint>
#include <vector>

class EnemyInf {
public:
    int32_t id = 0;
    uint32_t flags = 0;
    uint32_t lifeFlags = 0; // bit 1 requests death
};

// Flag bits of EnemyInf::flags the hit areas read and write.
enum : uint32_t {
    kEnemyBoss = 0x80,
    kEnemyPurified = 0x80000,
    kEnemySpiritKind = 0x700000,
    kEnemyStruck = 0x1000000,
};
enum : uint32_t { kEnemyLifeDie = 0x2 };

class EnemyCtrlInf : public TaskInf {
public:
    std::vector<EnemyInf*> enemies;

    // The enemy with that id on this side, or null (null for id 0).
    EnemyInf* findEnemy(int32_t id) const;
};

// The enemy with that id in side 0's manager, else in side 1's, else null.
EnemyInf* findEnemyBothSides(int32_t id);
