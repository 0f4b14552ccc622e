// The frame-rate meter's once-a-second measurement and slowdown statistic.
#include "core/device.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/window.h"
#include "game/base/fps.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

namespace {

class FrameRate : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.set(g_mother.config.frameSkip, 0);
        // The meter reads the engine's clock, which stands still at this
        // tick rate: a second set up below is exactly one second long
        // however late the meter runs on a busy machine.
        globals.set(g_mainWindow.perfBase, 0);
        globals.set(g_mainWindow.perfFrequency, int64_t{1} << 62);
        globals.set(g_mainWindow.clockOffset, 0.0);
        g_funcCtrl = new FuncCtrlInf();
        createFPSInf();
        globals.atEnd([] { bindPlayFlags(nullptr); });
    }
    void TearDown() override
    {
        deleteFPSInf();
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }

    // One measurement over a second that counted `frames`.
    static void secondWith(uint32_t frames)
    {
        g_fpsInf->frames = frames;
        g_fpsInf->lastTime = getClockSeconds() - 1.0;
        g_fpsInf->measure();
    }
};

} // namespace

TEST_F(FrameRate, RateAndSlowdownStatistic)
{
    uint32_t flags = kPlayBuildFrame;
    bindPlayFlags(&flags);
    secondWith(58); // above 57 counts as a full 60
    EXPECT_NEAR(g_fpsInf->fps, 58.0f, 0.1f);
    EXPECT_DOUBLE_EQ(g_fpsInf->expectedFrames, 60.0);
    EXPECT_DOUBLE_EQ(g_fpsInf->effectiveFrames, 60.0);
    EXPECT_EQ(flags & kPlayBuildFrame, 0u);
    EXPECT_EQ(g_fpsInf->frames, 1u); // this frame starts the next second

    secondWith(57);
    EXPECT_DOUBLE_EQ(g_fpsInf->expectedFrames, 120.0);
    EXPECT_NEAR(g_fpsInf->effectiveFrames, 117.0, 0.1);

    // Building (0x4) or paused (0x10): the statistic stands still.
    for (uint32_t f : {kPlayBuilding, kPlayPauseMenu}) {
        flags = f;
        secondWith(30);
        EXPECT_DOUBLE_EQ(g_fpsInf->expectedFrames, 120.0);
    }
    // Outside a game nothing is totalled.
    bindPlayFlags(nullptr);
    secondWith(30);
    EXPECT_DOUBLE_EQ(g_fpsInf->expectedFrames, 120.0);
}

TEST_F(FrameRate, FrameSkipCountsTheSkippedFrames)
{
    g_mother.config.frameSkip = 2;
    g_fpsInf->lastTime = getClockSeconds();
    g_fpsInf->frames = 0;
    for (int i = 0; i < 20; ++i)
        g_fpsInf->measure();
    EXPECT_EQ(g_fpsInf->frames, 60u);
    g_fpsInf->lastTime -= 1.0;
    g_fpsInf->measure();
    EXPECT_NEAR(g_fpsInf->fps, 60.0f, 0.1f);
}

TEST_F(FrameRate, OverSpeedSecondsAndABackwardClock)
{
    secondWith(70);
    secondWith(66);
    EXPECT_EQ(g_fpsInf->fastSeconds, 2);
    secondWith(60);
    EXPECT_EQ(g_fpsInf->fastSeconds, 0);

    const float before = g_fpsInf->fps;
    g_fpsInf->lastTime = getClockSeconds() + 100.0; // later than now
    g_fpsInf->measure();
    EXPECT_LE(g_fpsInf->lastTime, getClockSeconds());
    EXPECT_EQ(g_fpsInf->fps, before); // no negative rate: nothing measured
    EXPECT_GE(g_fpsInf->fps, 0.0f);
}

TEST(FrameRateColour, ByRate)
{
    EXPECT_EQ(fpsTextColor(29.9f), 0xff5050ffu);
    EXPECT_EQ(fpsTextColor(30.0f), 0xffa0a0ffu);
    EXPECT_EQ(fpsTextColor(39.9f), 0xffa0a0ffu);
    EXPECT_EQ(fpsTextColor(40.0f), 0xffffffffu);
}
