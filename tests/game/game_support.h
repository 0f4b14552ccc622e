// Shared fixtures of the game tests: a real device and sprite manager, the
// task chains, both sides' rows with their status records, the demo shot
// files loaded on this thread, and players (no task nodes, no files) placed
// where a test wants them.
#pragma once

#include "draw_device_support.h"

#include "core/funcchain.h"
#include "game/player/bomb.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <memory>

// Where a playfield point of a side lands in the 640 x 480 picture.
inline int screenX(int side, float x)
{
    return static_cast<int>(std::lround((side ? 476.0f : 164.0f) + x));
}
inline int screenY(float y)
{
    return static_cast<int>(std::lround(16.0f + y));
}

class GameTest : public DeviceScene {
protected:
    void SetUp() override;
    void TearDown() override;

    // "bullet.anm", "effect.anm" and "screenswitch.anm" from the demo data
    // into sprite-file slots 7, 8 and 56; `withEffect` false puts a damaged
    // "effect.anm" in the data and leaves slot 8 empty.
    void loadShotFiles(bool withEffect = true);
    // The same files in the data only, for a loader to read.
    void putShotFiles(bool withEffect = true);
    // One calc pass of the chains, the player's timer advanced first as the
    // player task would.
    void frame(int n = 1);
    // Sound requests gathered since the last clear: pans of one sound id.
    std::vector<int> soundPans(int id) const;
    void clearSounds();
    // The side's player back in normal play and open to hits.
    void revive(int side);
    // Grazes the side has counted.
    int grazeCount(int side) const;
    // An enemy on a side's list with that id and flags, running no script.
    EnemyInf* placeEnemy(int side, int32_t id, uint32_t flags = 0);

    std::unique_ptr<PlayerInf> players[2];
    std::unique_ptr<BombInf> bombs[2];
    std::unique_ptr<EnemyCtrlInf> enemyCtrls[2];
    FrontInf front;
    uint32_t playWord = 0;
};
