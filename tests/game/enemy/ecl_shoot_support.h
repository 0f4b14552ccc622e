// Both sides' bullet pools and laser managers for the tests of the enemy
// firing instructions.
#pragma once

#include "game/field/bullet.h"
#include "game/field/laser.h"
#include "game/base/status.h"

struct FiringTasks {
    BulletInf* pools[2] = {};
    LaserInf* lasers[2] = {};

    // Made and enabled; false when one could not be made.
    bool make()
    {
        for (int s = 0; s < 2; ++s) {
            pools[s] = BulletInf::create(s);
            lasers[s] = LaserInf::create(s);
            if (!pools[s] || !lasers[s])
                return false;
            pools[s]->enable();
            lasers[s]->enable();
        }
        return true;
    }
    void release()
    {
        for (int s = 0; s < 2; ++s) {
            sideTaskRow(s)->laser = nullptr;
            delete lasers[s];
            delete pools[s];
            lasers[s] = nullptr;
            pools[s] = nullptr;
        }
    }
};
