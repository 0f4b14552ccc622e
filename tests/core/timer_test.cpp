/*
 * Exercises the timer functions, which keep each count twice, as the whole number current and as
 * currentF with its fraction, along with the previous whole count. Ticks and scaled adds move
 * currentF by a step times the game speed and cut it to get current; a tick at a speed close
 * enough to 1 moves both by exactly one. GameSpeed objects set the speed for the calls after them,
 * so they have to be created before the first tick.
 */
#include "core/timer.h"
#include "game_speed.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The empty braces clear the flag bit, so timerSet does its first-time setup here as well.
TimerInf timerAt(int n)
{
    TimerInf t{};
    timerSet(t, n);
    return t;
}

TEST(Timer, SetInitialisesOnceAndStartsAtN)
{
    TimerInf t{};
    t.speedIndex = 5;
    t.currentF = 99.5f;
    timerSet(t, 7);
    EXPECT_EQ(t.flags & 1, 1);
    EXPECT_EQ(t.speedIndex, 0);
    EXPECT_EQ(t.current, 7);
    // previous is set one below n, so the timer looks as if it had just arrived at n.
    EXPECT_EQ(t.previous, 6);
    EXPECT_EQ(t.currentF, 7.0f);

    // Once initialised, setting keeps the speed index; the next advance
    // resets it.
    t.speedIndex = 3;
    timerSet(t, -1);
    EXPECT_EQ(t.speedIndex, 3);
    EXPECT_EQ(t.previous, -2);
    EXPECT_EQ(t.currentF, -1.0f);
    GameSpeed speed(1.0f);
    timerTick(t);
    EXPECT_EQ(t.speedIndex, 0);
    EXPECT_EQ(t.current, 0);

    TimerInf other = timerAt(42);
    other.currentF = 42.75f;
    timerAssign(t, other);
    EXPECT_EQ(t.current, 42);
    // Only the whole count is taken over: 42.75 in other becomes 42.0 here.
    EXPECT_EQ(t.currentF, 42.0f);
    EXPECT_EQ(t.previous, 41);
}

struct TickCase {
    float speed;
    float startF;
    int startCurrent;
    std::vector<int> current;    // after each tick
    std::vector<float> currentF; // after each tick
};

TEST(Timer, TickFollowsTheGameSpeed)
{
    // Outside the band current is currentF cut to whole: at 0.99 the first tick reaches 0.99 and
    // current stays 0. Inside the band the step is exactly 1 and the old fraction is kept, 10.5 to
    // 11.5.
    const TickCase cases[] = {
        {0.5f, 10.0f, 10, {10, 11, 11, 12}, {10.5f, 11.0f, 11.5f, 12.0f}},
        // Back at normal speed after a slow phase: both move by one.
        {1.0f, 10.5f, 10, {11, 12}, {11.5f, 12.5f}},
        // Inside the band counts as exactly one frame.
        {1.005f, 10.5f, 10, {11, 12, 13}, {11.5f, 12.5f, 13.5f}},
        {0.995f, 0.0f, 0, {1, 2}, {1.0f, 2.0f}},
        // The band bounds themselves are outside.
        {1.01f, 0.0f, 0, {1, 2}, {1.01f, 2.02f}},
        {0.99f, 0.0f, 0, {0, 1}, {0.99f, 1.98f}},
        {2.0f, 3.0f, 3, {5, 7}, {5.0f, 7.0f}},
        {0.0f, 4.5f, 4, {4, 4}, {4.5f, 4.5f}},
        // Negative fractions truncate toward zero.
        {0.5f, -2.0f, -2, {-1, -1, 0}, {-1.5f, -1.0f, -0.5f}},
    };
    for (const TickCase& c : cases) {
        GameSpeed speed(c.speed);
        TimerInf t = timerAt(0);
        t.current = c.startCurrent;
        t.currentF = c.startF;
        for (size_t i = 0; i < c.current.size(); ++i) {
            int before = t.current;
            timerTick(t);
            // previous is rewritten on every tick, even if current stands still, so the two are
            // equal after a tick that brought no new whole frame.
            EXPECT_EQ(t.previous, before) << "speed " << c.speed << " tick " << i;
            EXPECT_EQ(t.current, c.current[i]) << "speed " << c.speed << " tick " << i;
            EXPECT_FLOAT_EQ(t.currentF, c.currentF[i]) << "speed " << c.speed << " tick " << i;
        }
    }
}

TEST(Timer, CountDownAndScaledSteps)
{
    {
        GameSpeed speed(1.0f);
        TimerInf t = timerAt(1);
        timerTickDown(t);
        EXPECT_EQ(t.current, 0);
        EXPECT_EQ(t.previous, 1);
        timerTickDown(t);
        EXPECT_EQ(t.current, -1);
        EXPECT_EQ(t.currentF, -1.0f);

        t = timerAt(3);
        timerAddScaled(t, 5);
        EXPECT_EQ(t.current, 8);
        EXPECT_EQ(t.previous, 3);
        timerAddScaledF(t, 0.25f);
        EXPECT_EQ(t.current, 8);
        EXPECT_EQ(t.currentF, 8.25f);
    }
    {
        GameSpeed speed(0.5f);
        TimerInf t = timerAt(10);
        timerTickDown(t);
        // 10 - 0.5 = 9.5 is cut to 9, so at half speed current falls on the first tick, while
        // counting up from 10 needs two ticks to show.
        EXPECT_EQ(t.current, 9);
        EXPECT_EQ(t.currentF, 9.5f);
        timerAddScaled(t, 5);
        EXPECT_EQ(t.currentF, 12.0f);
        EXPECT_EQ(t.current, 12);
        timerAddScaled(t, -3);
        EXPECT_EQ(t.currentF, 10.5f);
        EXPECT_EQ(t.current, 10);
        timerAddScaledF(t, 1.0f);
        EXPECT_EQ(t.currentF, 11.0f);

        // The raw add ignores both the speed and the speed index.
        t.speedIndex = 2;
        timerAddRaw(t, 1.25f);
        EXPECT_EQ(t.currentF, 12.25f);
        EXPECT_EQ(t.current, 12);
        EXPECT_EQ(t.previous, 11);
        EXPECT_EQ(t.speedIndex, 2);
        timerTickDown(t);
        EXPECT_EQ(t.speedIndex, 0);
        EXPECT_EQ(t.currentF, 11.75f);
    }
}

TEST(Timer, Comparisons)
{
    TimerInf t = timerAt(5);
    // The comparisons look at current alone: with 5.5 the timer still equals 5 and is at most 5.
    t.currentF = 5.5f;
    EXPECT_TRUE(timerAtLeast(t, 5));
    EXPECT_FALSE(timerAtLeast(t, 6));
    EXPECT_TRUE(timerAtMost(t, 5));
    EXPECT_FALSE(timerAtMost(t, 4));
    EXPECT_TRUE(timerEquals(t, 5));
    EXPECT_FALSE(timerEquals(t, 6));
    EXPECT_EQ(timerGetFloat(t), 5.5f);
    GameSpeed speed(0.25f);
    EXPECT_EQ(getGameSpeed(), 0.25f);
}

} // namespace
