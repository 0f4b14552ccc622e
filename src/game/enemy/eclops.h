// The enemy instruction set's handlers, shared by its files: each group lists
// its opcodes with a handler, and the dispatch of ecl.cpp builds one table
// from the lists.
#pragma once

#include "game/enemy/enemy.h"

#include <cstddef>
#include <cstdint>

// Runs instruction `op` on the enemy's running thread; kSptDone, kSptWait or
// kSptOver.
using EclHandler = int (*)(EnemyInf& e, int op);

struct EclHandlerRow {
    int16_t op;
    EclHandler run;
};

// Whether an opcode has an instruction.
bool eclHasHandler(int op);

// Movement (ecl_move.cpp).
extern const EclHandlerRow kEclMoveHandlers[];
extern const size_t kEclMoveHandlerCount;
// Properties, life, spell cards, items, death and the side (ecl_prop.cpp).
extern const EclHandlerRow kEclPropHandlers[];
extern const size_t kEclPropHandlerCount;
// Value selection (ecl_var.cpp, with the engine variables).
extern const EclHandlerRow kEclValueHandlers[];
extern const size_t kEclValueHandlerCount;

// Calls between enemies, routines, the grid, the background and score
// (ecl_call.cpp).
extern const EclHandlerRow kEclCallHandlers[];
extern const size_t kEclCallHandlerCount;
// The game instructions (ecl_game.cpp).
extern const EclHandlerRow kEclGameHandlers[];
extern const size_t kEclGameHandlerCount;
// Bullet emitters and the cancels around the enemy (ecl_shoot.cpp).
extern const EclHandlerRow kEclShootHandlers[];
extern const size_t kEclShootHandlerCount;
// Lasers (ecl_laser.cpp).
extern const EclHandlerRow kEclLaserHandlers[];
extern const size_t kEclLaserHandlerCount;

// Emitter numbers name one of the enemy's sixteen emitters; others do
// nothing.
inline bool eclValidEmitter(int n)
{
    return n >= 0 && n < kEnemyEmitters;
}
// Where emitter n fires from: its absolute point when that is switched on,
// else the enemy; plus the emitter's offset, at z 0 from the absolute point.
Vec3Inf eclFiringPoint(const EnemyInf& e, int n);

// Frame routine 2 (ecl_shoot.cpp): turns the side's bullets that have flown
// for over 20 frames and pass within 32 units of the enemy into other types,
// each bullet once per enemy. Always 0.
int eclBulletTransform(EnemyInf* e);

// Engine variable ids run from -10000 to -9882.
constexpr int kEclVarSlots = 119;

// Float arguments at or below this keep the value they would set; compared in
// double, as scripts were written against that.
inline bool eclKeepValue(float v)
{
    return static_cast<double>(v) <= -999999.0;
}
