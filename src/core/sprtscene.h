// What the sprite script machine reads of the game around it: the game task's
// pause state, camera view 3 of the scene supervisor, the side effect tasks
// and two routines of the sprite drawing. The tasks that own these fill them
// in as they come and go; until then they hold neutral values, so sprites run
// on their own (in tests, on loading screens).
#pragma once

#include "core/vecmath.h"

#include <cstdint>

struct SprtInf;

// Where a special effect starts, and a colour that only some kinds read.
struct effectSpawnRecord {
    float x, y, z;
    uint32_t color; // ARGB
};
static_assert(sizeof(effectSpawnRecord) == 16);

// Effect kinds of the effect task's kind table.
constexpr int kEffectKinds = 7;

struct SprtSceneInf {
    // The game task's state word; null while there is no game task. Bit 1 is
    // the pause bit.
    const uint32_t* gameState = nullptr;
    // Camera view 3: its position plus position offset, its third vector and
    // its movement in this frame.
    Vec3Inf viewPos{};
    Vec3Inf viewRef{};
    Vec3Inf viewMove{};
    // The effect task of `side` turns `sprt` into a special effect of `kind`
    // (0 .. kEffectKinds-1) starting at `rec`.
    void (*spawnEffect)(int side, int kind, const effectSpawnRecord* rec, SprtInf* sprt) = nullptr;
    // The drawing's corner computation: the four screen corners (top left,
    // top right, bottom left, bottom right) as the instance would be drawn;
    // false when they cannot be computed.
    bool (*screenCorners)(SprtInf* s, Vec2Inf corners[4]) = nullptr;
    // The drawing's own set-up of render type 10.
    void (*initRenderType10)(SprtInf* s) = nullptr;
};

extern SprtSceneInf g_sprtScene;

// The game task exists and is paused.
inline bool sprtGamePaused()
{
    return g_sprtScene.gameState && (*g_sprtScene.gameState & 0x2);
}
