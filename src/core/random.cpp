/*
 * Advances small 16-bit generators and builds wider integers, floats and angles from their steps.
 * Every draw ends in step, called with the lock held, so the number and order of draws alone fix
 * the sequence.
 */
#include "core/random.h"

#include "core/lock.h"
#include "core/vecmath.h"

RandInf g_randGame;
RandInf g_randAux;
RandInf g_randGameSeed;
RandInf g_randAuxSeed;

namespace {

// Loader threads draw from g_randAux while the main thread plays, so each
// draw runs under the generators' lock.
using RandLock = LockGuard;

uint16_t step(RandInf& gen)
{
    // The value is returned before the rotation that makes the next state: state 0 returns 0x30DD
    // and leaves 0xC374.
    uint16_t v = static_cast<uint16_t>((gen.state ^ 0x9630u) - 0x6553u);
    gen.state = static_cast<uint16_t>((v << 2) | (v >> 14));
    gen.calls += 1;
    return v;
}

} // namespace

uint16_t rand16(RandInf& gen)
{
    RandLock lock(kLockRandom);
    return step(gen);
}

uint32_t rand32(RandInf& gen)
{
    RandLock lock(kLockRandom);
    // One lock covers both steps, and separate statements fix their order: the first step is the
    // high half.
    uint32_t high = step(gen);
    uint32_t low = step(gen);
    return (high << 16) | low;
}

uint32_t randRange(RandInf& gen, uint32_t n)
{
    if (n == 0) {
        return 0;
    }
    return rand32(gen) % n;
}

float randUnit(RandInf& gen)
{
    float f = static_cast<float>(static_cast<double>(rand32(gen)));
    return f * 0x1p-32f;
}

float randSignedUnit(RandInf& gen)
{
    float f = static_cast<float>(static_cast<double>(rand32(gen)));
    return f * 0x1p-31f - 1.0f;
}

float randAngleFromUnit(RandInf& gen)
{
    return randUnit(gen) * kTwoPi - kPi;
}

float randRangeFloat(RandInf& gen, float x)
{
    return randUnit(gen) * x;
}

void seedRandGenerators(uint32_t clockMs)
{
    uint16_t t = static_cast<uint16_t>(clockMs);
    RandLock lock(kLockRandom);
    g_randGame.state = t;
    g_randAux.state = t;
    g_randGameSeed.state = static_cast<uint16_t>(t / 2);
    g_randAuxSeed.state = static_cast<uint16_t>(t / 3);
}
