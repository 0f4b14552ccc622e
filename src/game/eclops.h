// The enemy instruction set's handlers, shared by its files: each group lists
// its opcodes with a handler, and the dispatch of ecl.cpp builds one table
// from the lists.
#pragma once

#include "game/enemy.h"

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

// Engine variable ids run from -10000 to -9882.
constexpr int kEclVarSlots = 119;

// Float arguments at or below this keep the value they would set; compared in
// double, as scripts were written against that.
inline bool eclKeepValue(float v)
{
    return static_cast<double>(v) <= -999999.0;
}
