#pragma once
// The game's four deterministic random generators. Replays store their
// states and online play compares them between machines, so a draw must give
// the same bits everywhere and the record layout is fixed: the netplay add-on
// reads and writes these records in place.

#include <cstddef>
#include <cstdint>

struct RandInf {
    uint16_t state; // the generator state
    uint32_t calls; // 16-bit steps taken (a 32-bit draw counts two)
};
static_assert(sizeof(RandInf) == 8);
static_assert(offsetof(RandInf, state) == 0);
static_assert(offsetof(RandInf, calls) == 4);
static_assert(alignof(RandInf) == 4);

// Play (characters, bullets, enemies, enemy scripts).
extern RandInf g_randGame;
// Sprites, effects, menus and records.
extern RandInf g_randAux;
// Seed sources of the two above, advanced once per game start.
extern RandInf g_randGameSeed;
extern RandInf g_randAuxSeed;

uint16_t rand16(RandInf& gen);
uint32_t rand32(RandInf& gen);
// rand32 modulo n; 0 without a draw when n is 0.
uint32_t randRange(RandInf& gen, uint32_t n);
// [0, 1]; the float rounding can give exactly 1.0.
float randUnit(RandInf& gen);
// [-1, 1].
float randSignedUnit(RandInf& gen);
// randUnit times x.
float randRangeFloat(RandInf& gen, float x);
// An angle from one randUnit draw: randUnit * 2 pi - pi.
float randAngleFromUnit(RandInf& gen);

// Start-up seeding from the millisecond clock: play and aux get its low 16
// bits t, the play seed t / 2 and the aux seed t / 3.
void seedRandGenerators(uint32_t clockMs);
