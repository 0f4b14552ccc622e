// Shared fixture of the bullet tests: both sides' pools on the demo shot
// files, the stand-in players far from the bullets unless a test moves them,
// and helpers that fire one bullet and look at the pools.
#pragma once

#include "game_support.h"

#include "core/statehash.h"
#include "game/field/bullet.h"

#include <cstdint>
#include <cstring>
#include <vector>

class BulletTest : public GameTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cleared emitter for one bullet of type 0 colour 0 at (x, y) going
    // along `angle` at `speed` (aim mode 1, silent).
    static BulletShooter one(float x, float y, float angle, float speed);
    // Fires it and returns the bullet (null when nothing spawned).
    BulletDataInf* fireOne(const BulletShooter& e, int side = 0);
    // Live bullets of a side, newest first.
    std::vector<BulletDataInf*> live(int side = 0) const;

    BulletInf* pools[2] = {};
};

// A hash of everything of a pool that decides play.
uint64_t hashPool(const BulletInf& pool);
