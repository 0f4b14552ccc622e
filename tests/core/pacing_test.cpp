// The presentation schemes' timing rules on a fake clock.
#include "core/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Runs the pacing functions against a fake host whose clock moves only when a call charges time to
// it or a test adds some, so sleeps and presents can be predicted. The WindowInf carries the times
// of the last present and the adaptive sleep rows from one call to the next; the tests preset
// these fields, make one call or a run of them, then read the host's counters and the updated
// window. Reading clock() costs nothing, so a wait has to sleep or poll the blank to get anywhere.
struct FakeHost : PacingHost {
    double t = 10.0;
    bool fullScreen = false;
    int vblankPolls = 0; // polls before the blank is reported
    double presentCost = 0.0005;
    double frameCost = 0.002;
    int frameResult = kFrameDrawn;
    std::vector<int> sleeps;
    int presents = 0, measures = 0, frames = 0, polls = 0;

    double clock() override { return t; }
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        t += ms / 1000.0;
    }
    bool waitsForVBlank() override { return fullScreen; }
    bool inVBlank() override
    {
        ++polls;
        t += 0.0001;
        // The count goes up before the test, so vblankPolls = 5 gives five refusals and the blank
        // on the sixth call.
        return polls > vblankPolls;
    }
    void presentFrame() override
    {
        ++presents;
        t += presentCost;
    }
    void measureFrame() override { ++measures; }
    int runFrame() override
    {
        ++frames;
        t += frameCost;
        return frameResult;
    }
};

WindowInf makeWindow()
{
    WindowInf w;
    std::memset(&w, 0, sizeof w);
    // Has to follow the memset, which would wipe the table back to zeros.
    w.resetSleepTable();
    return w;
}

} // namespace

TEST(Pacing, SleepTableStartsAsDocumented)
{
    const WindowInf w = makeWindow();
    const int rows[4][2] = {{15, 15}, {12, 12}, {12, 12}, {8, 8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.sleepTable[i].maximum, rows[i][0]);
        EXPECT_EQ(w.sleepTable[i].current, rows[i][1]);
        EXPECT_EQ(w.sleepTable[i].counter, 0);
    }
    EXPECT_EQ(w.pacingIndex, 0);
}

TEST(Pacing, ShortRemainderDropsTheSleepAtOnce)
{
    WindowInf w = makeWindow();
    FakeHost h;
    // 8 ms are left before the next 1/60 s mark: the planned sleep is
    // 8 - 2.5 = 5 ms, taken before the vertical-blank step.
    w.timeAfterPresent = h.t - kFrameSeconds + 0.008;
    // Puts the last present about 9.7 ms back (16.67 - 8 + 1), well short of the 25 ms with which
    // SlowFrameShortensTheSleep cuts the row.
    w.timeBeforePresent = w.timeAfterPresent - 0.001;
    h.presentCost = 0;
    presentFixedStep(w, h);
    // The planned 5.5 ms lose their fraction, and the row falls from 15 to 5 in one call; the same
    // call already sleeps the new value.
    EXPECT_EQ(w.sleepTable[0].current, 5);
    ASSERT_EQ(h.sleeps.size(), 1u);
    EXPECT_EQ(h.sleeps[0], 5);
    EXPECT_EQ(h.presents, 1);
    EXPECT_EQ(h.measures, 1);
    EXPECT_DOUBLE_EQ(w.timeAfterPresent, h.t);
}

TEST(Pacing, SleepGrowsOneMillisecondPerFifteenFramesUpToTheMaximum)
{
    SleepRow r{15, 10, 0};
    for (int f = 1; f <= 14; ++f)
        adaptSleepRow(r, 20);
    EXPECT_EQ(r.current, 10);
    adaptSleepRow(r, 20);
    EXPECT_EQ(r.current, 11);
    EXPECT_EQ(r.counter, 0);
    // 150 calls would allow ten more steps; the row stops after four, at its maximum of 15,
    // although the plan asks for 20.
    for (int f = 0; f < 15 * 10; ++f)
        adaptSleepRow(r, 20);
    EXPECT_EQ(r.current, 15);
    // A negative plan (the frame is already late) stops the sleep.
    adaptSleepRow(r, -3);
    EXPECT_EQ(r.current, 0);
}

TEST(Pacing, SlowFrameShortensTheSleep)
{
    WindowInf w = makeWindow();
    FakeHost h;
    w.sleepTable[0].current = 6;
    w.timeAfterPresent = h.t - 0.001;  // plenty of the frame left: no drop
    w.timeBeforePresent = h.t - 0.025; // the last present is 25 ms ago
    presentFixedStep(w, h);
    // The plan here is 13 ms (16.67 - 1 - 2.5, cut to whole), above the row's 6, so the loss of 1
    // ms comes from the slow frame alone.
    EXPECT_EQ(w.sleepTable[0].current, 5);
    ASSERT_EQ(h.sleeps.size(), 1u);
    EXPECT_EQ(h.sleeps[0], 5);
}

TEST(Pacing, FullScreenWaitsThirteenMillisecondsThenPollsTheBlank)
{
    WindowInf w = makeWindow();
    FakeHost h;
    h.fullScreen = true;
    h.vblankPolls = 5;
    w.sleepTable[0].current = 0;
    w.timeAfterPresent = h.t - 0.010;
    // 4 of the 13 ms are gone, which leaves nine sleeps of 1 ms. Summing 0.001 in floating point
    // can end just short of the mark and cost a tenth, hence the lower bound below.
    w.timeBeforePresent = h.t - 0.004;
    const double before = w.timeBeforePresent;
    presentFixedStep(w, h);
    // 1 ms sleeps until 13 ms after the previous present, then the polls.
    EXPECT_GE(h.sleeps.size(), 9u);
    for (int ms : h.sleeps)
        EXPECT_EQ(ms, 1);
    EXPECT_EQ(h.polls, 6);
    EXPECT_GE(w.timeBeforePresent - before, 0.013);
}

TEST(Pacing, RefreshMarksKeepTheGridAndStartItAnewAfterALateFrame)
{
    const double p = 1.0 / 64; // exact in binary
    const struct {
        const char* what;
        double last, now, want;
    } cases[] = {
        {"an early frame waits for the next refresh", 1.0, 1.005, 1.0 + p},
        {"a frame within the next refresh keeps the grid", 1.0, 1.0 + 1.5 * p, 1.0 + p},
        {"a frame at the end of the second refresh keeps the grid", 1.0, 1.0 + 2 * p, 1.0 + p},
        {"a frame a whole refresh late starts anew", 1.0, 1.0 + 2.5 * p, 1.0 + 2.5 * p},
        {"a clock gone back starts anew", 1.0, 0.5, 0.5},
        {"the first frame starts the grid", 0.0, 7.0, 7.0},
    };
    // The old mark plus p is kept for times up to and including last + 2p, even when that mark
    // already lies behind now; later than that, or before last, now itself becomes the mark.
    for (const auto& c : cases)
        EXPECT_EQ(nextRefreshMark(c.last, c.now, p), c.want) << c.what;
}

// The fixed-step scheme sleeps a little less than the frame and leaves the
// rest to a presentation that shows one frame per refresh; on that grid,
// quick frames come sixty a second, not faster.
TEST(Pacing, WindowedFixedStepOnTheRefreshGridShowsSixtyFramesASecond)
{
    struct GridHost : FakeHost {
        double mark = 0;
        void presentFrame() override
        {
            mark = nextRefreshMark(mark, t, kFrameSeconds);
            // A kept mark can lie behind t, and the clock must not run back to it.
            t = std::max(t, mark);
            FakeHost::presentFrame();
        }
    };
    WindowInf w = makeWindow();
    GridHost h;
    w.timeAfterPresent = w.timeBeforePresent = h.t;
    const double t0 = h.t;
    // Each round spends 2 ms on the frame and plans 12 ms of sleep (16.67 - 2 - 2.5, cut to
    // whole); the wait for the mark supplies the rest.
    for (int i = 0; i < 600; ++i) {
        h.runFrame();
        presentFixedStep(w, h);
    }
    EXPECT_NEAR(h.t - t0, 10.0, 2 * kFrameSeconds);
}

TEST(Pacing, ClockGoingBackwardsIsFollowed)
{
    WindowInf w = makeWindow();
    FakeHost h;
    w.timeBeforePresent = h.t + 5.0; // later than now
    w.timeAfterPresent = h.t;
    presentFixedStep(w, h);
    EXPECT_LE(w.timeBeforePresent, h.t);
}

TEST(Pacing, TimedSchemeRunsAFrameWhenTheMarkHasPassed)
{
    WindowInf w = makeWindow();
    FakeHost h;
    w.nextFrameTime = h.t + 0.005;
    w.lastLoopTime = h.t;
    EXPECT_EQ(runTimedFrame(w, h), 0);
    EXPECT_EQ(h.frames, 0); // not yet due; one 1 ms sleep
    EXPECT_EQ(h.sleeps.size(), 1u);
    h.t += 0.010;
    EXPECT_EQ(runTimedFrame(w, h), 0);
    EXPECT_EQ(h.frames, 1);
    EXPECT_EQ(h.presents, 1);
    EXPECT_GE(w.nextFrameTime, w.frameTime);

    // Over one simulated second the timed scheme runs 60 frames.
    FakeHost h2;
    WindowInf w2 = makeWindow();
    w2.nextFrameTime = h2.t;
    w2.lastLoopTime = h2.t;
    const double end = h2.t + 1.0;
    while (h2.t < end) {
        runTimedFrame(w2, h2);
        h2.t += 0.0002;
    }
    EXPECT_NEAR(h2.frames, 60, 1);
}

TEST(Pacing, QuitAndRestartPassThrough)
{
    for (int result : {kFrameQuit, kFrameRestart}) {
        WindowInf w = makeWindow();
        FakeHost h;
        h.frameResult = result;
        EXPECT_EQ(runVsyncFrame(w, h, 2), result);
        EXPECT_EQ(h.presents, 0);
        // A mark in the past makes the frame due; otherwise runTimedFrame would return 0 without
        // calling runFrame.
        w.nextFrameTime = h.t - 0.001;
        w.lastLoopTime = h.t;
        EXPECT_EQ(runTimedFrame(w, h), result);
    }
}

TEST(Pacing, VsyncSchemeWithPacingByteOneSleepsTheRemainder)
{
    WindowInf w = makeWindow();
    FakeHost h;
    h.frameCost = 0.004;
    w.timeAfterPresent = h.t;
    EXPECT_EQ(runVsyncFrame(w, h, 1), 0);
    // 16.67 - 4 - 3.5 = 9 ms.
    ASSERT_EQ(h.sleeps.size(), 1u);
    EXPECT_EQ(h.sleeps[0], 9);
    EXPECT_EQ(h.presents, 1);
    EXPECT_EQ(h.measures, 1);
}
