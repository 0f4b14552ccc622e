// What the sprite script machine reads of the game around it: camera view 3
// of the scene supervisor and the side effect tasks. The tasks that own these
// fill them in as they come and go; until then they hold neutral values, so
// sprites run on their own (in tests, on loading screens). The game task's
// pause state comes from core/playflags.h.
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
    // Camera view 3: its position plus position offset, its third vector and
    // its movement in this frame.
    Vec3Inf viewPos{};
    Vec3Inf viewRef{};
    Vec3Inf viewMove{};
    // The effect task of `side` turns `sprt` into a special effect of `kind`
    // (0 .. kEffectKinds-1) starting at `rec`.
    void (*spawnEffect)(int side, int kind, const effectSpawnRecord* rec, SprtInf* sprt) = nullptr;
};

extern SprtSceneInf g_sprtScene;
