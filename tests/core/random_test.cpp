#include "core/random.h"

#include "core/locktable.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

RandInf atState(uint16_t state)
{
    RandInf gen{};
    gen.state = state;
    return gen;
}

TEST(Rand, SixteenBitStepFromZero)
{
    RandInf gen = atState(0);
    EXPECT_EQ(rand16(gen), 0x30DD);
    EXPECT_EQ(gen.state, 0xC374);
    EXPECT_EQ(gen.calls, 1u);
    // The next step is the low half of a 32-bit draw from state 0.
    EXPECT_EQ(rand16(gen), 0xEFF1);
    EXPECT_EQ(gen.state, 0xBFC7);
    EXPECT_EQ(gen.calls, 2u);
}

TEST(Rand, ThirtyTwoBitDrawIsTwoStepsHighFirst)
{
    RandInf gen = atState(0);
    gen.calls = 40;
    EXPECT_EQ(rand32(gen), 0x30DDEFF1u);
    EXPECT_EQ(gen.state, 0xBFC7);
    EXPECT_EQ(gen.calls, 42u);
}

TEST(Rand, StateWrapsIn16Bits)
{
    // 0x9630 ^ 0x9630 = 0, minus 0x6553 borrows: v = 0x9AAD, rotated = 0x6AB6.
    RandInf gen = atState(0x9630);
    EXPECT_EQ(rand16(gen), 0x9AAD);
    EXPECT_EQ(gen.state, 0x6AB6);
}

TEST(Rand, RangeIsModuloAndZeroDrawsNothing)
{
    RandInf gen = atState(0);
    EXPECT_EQ(randRange(gen, 0), 0u);
    EXPECT_EQ(gen.state, 0);
    EXPECT_EQ(gen.calls, 0u);

    EXPECT_EQ(randRange(gen, 1000), 0x30DDEFF1u % 1000u); // 249
    EXPECT_EQ(gen.state, 0xBFC7);
    EXPECT_EQ(gen.calls, 2u);

    gen = atState(0);
    EXPECT_EQ(randRange(gen, 0x80000000u), 0x30DDEFF1u);
    gen = atState(0);
    EXPECT_EQ(randRange(gen, 1), 0u);
    EXPECT_EQ(gen.calls, 2u);
}

TEST(Rand, FloatDrawsFromStateZero)
{
    // 0x30DDEFF1 = 819851249 rounds to the float 819851264 before scaling.
    RandInf gen = atState(0);
    EXPECT_EQ(randUnit(gen), 819851264.0f * 0x1p-32f);
    EXPECT_EQ(gen.calls, 2u);
    gen = atState(0);
    EXPECT_EQ(randSignedUnit(gen), -0x1.3c884p-1f); // 819851264 / 2^31 - 1
    gen = atState(0);
    EXPECT_EQ(randRangeFloat(gen, 100.0f), 819851264.0f * 0x1p-32f * 100.0f);
    EXPECT_EQ(gen.state, 0xBFC7);
}

TEST(Rand, FloatDrawsStayInRange)
{
    // From every start state; the float conversion rounds, so the closed
    // bounds are the promise.
    for (uint32_t s = 0; s < 0x10000; ++s) {
        RandInf a = atState(static_cast<uint16_t>(s));
        RandInf b = a;
        float u = randUnit(a);
        float su = randSignedUnit(b);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        ASSERT_GE(su, -1.0f);
        ASSERT_LE(su, 1.0f);
        ASSERT_EQ(su, u * 2.0f - 1.0f) << s;
    }
}

TEST(Rand, StepIsAPermutationOfTheStates)
{
    // Seeding may land on any state; no two states may lead to the same one.
    std::vector<bool> seen(0x10000);
    for (uint32_t s = 0; s < 0x10000; ++s) {
        RandInf gen = atState(static_cast<uint16_t>(s));
        rand16(gen);
        ASSERT_FALSE(seen[gen.state]) << s;
        seen[gen.state] = true;
    }
}

TEST(Rand, DrawsFromTwoThreadsAreAtomic)
{
    // A loader thread and the main thread share g_randAux: no step may be
    // lost or torn, so the end state is the one of all steps in a row.
    g_lockTable.init();
    RandInf shared = atState(0x1234);
    constexpr int kDraws = 200000;
    auto draw = [&shared] {
        for (int i = 0; i < kDraws; ++i) {
            rand32(shared);
        }
    };
    std::thread a(draw), b(draw);
    a.join();
    b.join();
    RandInf alone = atState(0x1234);
    for (int i = 0; i < 2 * kDraws; ++i) {
        rand32(alone);
    }
    EXPECT_EQ(shared.calls, 4u * kDraws);
    EXPECT_EQ(shared.state, alone.state);
}

TEST(Rand, SeedingFromTheClock)
{
    KeptGlobals globals;
    for (RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
        globals.keep(*r);
    g_randGame.calls = 7;
    struct Case {
        uint32_t clock;
        uint16_t t, half, third;
    } cases[] = {
        {0, 0, 0, 0},
        {0x12345, 0x2345, 0x2345 / 2, 0x2345 / 3},
        {0xFFFFFFFF, 0xFFFF, 0x7FFF, 0x5555},
        {5, 5, 2, 1},
    };
    for (const Case& c : cases) {
        seedRandGenerators(c.clock);
        EXPECT_EQ(g_randGame.state, c.t);
        EXPECT_EQ(g_randAux.state, c.t);
        EXPECT_EQ(g_randGameSeed.state, c.half);
        EXPECT_EQ(g_randAuxSeed.state, c.third);
    }
    EXPECT_EQ(g_randGame.calls, 7u); // seeding sets states only
}

} // namespace
