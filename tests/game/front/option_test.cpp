// The option menu without a device: the screen-mode cycle for every mode and
// fitting size, the volume steps, "Default", and the menu standing still
// while the key configuration is open.
#include "core/funcchain.h"
#include "core/input.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/screenmode.h"
#include "core/sound.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/front/keyconfig.h"
#include "game/front/option.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <windows.h>

namespace {

TEST(OptionModes, EveryModeAndFittingSizeBothWays)
{
    // Expected mode for (mode, fitting size) going left and right.
    struct Case {
        int mode;
        int left[5];
        int right[5];
    };
    const Case cases[] = {
        {0, {9, 9, 9, 9, 9}, {3, 3, 3, 3, 3}}, {1, {9, 9, 9, 9, 9}, {4, 4, 4, 4, 4}},
        {2, {9, 9, 9, 9, 9}, {3, 4, 5, 6, 7}}, {3, {0, 0, 0, 0, 0}, {8, 8, 8, 8, 8}},
        {4, {1, 1, 1, 1, 1}, {8, 8, 8, 8, 8}}, {5, {2, 2, 2, 2, 2}, {8, 8, 8, 8, 8}},
        {6, {2, 2, 2, 2, 2}, {8, 8, 8, 8, 8}}, {7, {2, 2, 2, 2, 2}, {8, 8, 8, 8, 8}},
        {8, {3, 4, 5, 6, 7}, {9, 9, 9, 9, 9}}, {9, {8, 8, 8, 8, 8}, {0, 1, 2, 2, 2}},
    };
    for (const Case& c : cases)
        for (int f = 0; f < 5; ++f) {
            EXPECT_EQ(optionNextScreenMode(c.mode, -1, f), c.left[f]) << c.mode << " " << f;
            EXPECT_EQ(optionNextScreenMode(c.mode, 1, f), c.right[f]) << c.mode << " " << f;
        }
    // A fitting size out of range counts as the smallest window.
    EXPECT_EQ(optionNextScreenMode(8, -1, 5), 3);
    EXPECT_EQ(optionNextScreenMode(9, 1, -1), 0);
    EXPECT_STREQ(optionScreenText(1), "FullScreen");
    EXPECT_STREQ(optionScreenText(7), "Window");
    EXPECT_STREQ(optionScreenText(8), "BorderlessDBD");
    EXPECT_STREQ(optionScreenText(9), "Borderless");
}

class OptionTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_mother.config);
        globals.keep(g_mainWindow.modeFlags);
        globals.keep(g_soundCtrl.bgmVolume);
        globals.keep(g_soundCtrl.seVolume);
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        globals.set(g_funcCtrl, new FuncCtrlInf());
        globals.keep(g_mainWindow.appDataPath);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::snprintf(g_mainWindow.appDataPath, sizeof g_mainWindow.appDataPath, "%s", temp);
        g_mainWindow.setScreenMode(kModeWin640);
        g_mainWindow.modeFlags &= ~kModeChangePending;
        menu = OptionTaskInf::create(Vec3Inf{140, 80, 0});
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(g_optionTaskInf, menu);
        for (int i = 0; i < 10 && menu->state != 2; ++i)
            frame();
        ASSERT_EQ(menu->state, 2);
    }
    void TearDown() override
    {
        delete g_keyConfigTaskInf;
        delete g_optionTaskInf;
        delete g_funcCtrl;
    }
    void frame(uint32_t pressed = 0)
    {
        PadStateInf& p = *g_padStates[2];
        p.pressed = p.current = pressed;
        p.repeatFast = 0;
        menu->frame();
    }
    void toRow(int row)
    {
        for (int i = 0; i < 6 && menu->rowCursor.cursor != row; ++i)
            frame(kButtonDown);
        ASSERT_EQ(menu->rowCursor.cursor, row);
    }

    OptionTaskInf* menu = nullptr;
    ConfigInf& config = g_mother.config;
};

TEST_F(OptionTest, VolumesStepByFiveWithinZeroToHundred)
{
    struct Case {
        int row, start;
        uint32_t key;
        int want;
    } cases[] = {
        {OptionTaskInf::kRowBgm, 3, kButtonLeft, 0},
        {OptionTaskInf::kRowBgm, 98, kButtonRight, 100},
        {OptionTaskInf::kRowBgm, 85, kButtonLeft, 80},
        {OptionTaskInf::kRowSe, 5, kButtonLeft, 0},
        {OptionTaskInf::kRowSe, 100, kButtonRight, 100},
        {OptionTaskInf::kRowSe, 50, kButtonRight, 55},
    };
    for (const Case& c : cases) {
        toRow(c.row);
        int8_t& v = c.row == OptionTaskInf::kRowBgm ? config.bgmVolume : config.seVolume;
        v = static_cast<int8_t>(c.start);
        frame(c.key);
        EXPECT_EQ(v, c.want) << c.row << " " << c.start;
        // The sound system plays with what the menu shows.
        EXPECT_EQ(c.row == OptionTaskInf::kRowBgm ? g_soundCtrl.bgmVolume : g_soundCtrl.seVolume,
                  c.want);
    }
}

TEST_F(OptionTest, DefaultSetsOnlyTheVolumes)
{
    config.bgmVolume = 10;
    config.seVolume = 20;
    toRow(OptionTaskInf::kRowDefault);
    const int mode = g_mainWindow.screenMode();
    frame(kButtonShot);
    EXPECT_EQ(config.bgmVolume, 100);
    EXPECT_EQ(config.seVolume, 80);
    EXPECT_EQ(g_mainWindow.screenMode(), mode);
    EXPECT_EQ(menu->state, 2);
}

TEST_F(OptionTest, ScreenChangesAfterFourFramesAndQuitCloses)
{
    config.windowSetting = 2;
    frame(kButtonRight); // window 640 -> dot by dot
    EXPECT_EQ(g_mainWindow.screenMode(), kModeDotByDot);
    EXPECT_EQ(menu->state, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(g_mainWindow.modeFlags & kModeChangePending);
        frame(kButtonRight); // ignored while the mode changes
    }
    frame();
    EXPECT_TRUE(g_mainWindow.modeFlags & kModeChangePending);
    EXPECT_EQ(menu->state, 2);
    g_mainWindow.modeFlags &= ~kModeChangePending;
    frame(kButtonLeft); // the window the fitting size allows
    EXPECT_EQ(g_mainWindow.screenMode(), kModeWin1280);
    for (int i = 0; i < 5; ++i)
        frame();
    // Cancel goes to "Quit", a second cancel closes after ten frames.
    frame(kButtonCharge);
    EXPECT_EQ(menu->rowCursor.cursor, OptionTaskInf::kRowQuit);
    frame(kButtonCharge);
    EXPECT_EQ(menu->state, 5);
    for (int i = 0; i < 12 && g_optionTaskInf; ++i)
        frame();
    EXPECT_EQ(g_optionTaskInf, nullptr);
}

TEST_F(OptionTest, NothingRunsWhileTheKeyConfigurationIsOpen)
{
    toRow(OptionTaskInf::kRowKeyConfig);
    frame(kButtonShot);
    EXPECT_EQ(menu->state, 3);
    for (int i = 0; i < 31; ++i)
        frame();
    ASSERT_NE(g_keyConfigTaskInf, nullptr);
    EXPECT_EQ(menu->state, 0);
    const int8_t volume = config.bgmVolume;
    const TimerInf timer = menu->stateTimer;
    for (int i = 0; i < 20; ++i)
        frame(i % 2 ? kButtonDown : kButtonLeft);
    EXPECT_EQ(menu->state, 0);
    EXPECT_EQ(menu->stateTimer.current, timer.current);
    EXPECT_EQ(config.bgmVolume, volume);
    // Its text is not queued either.
    auto text = std::make_unique<AsciiInf>();
    globals.set(g_asciiInf, text.get());
    menu->drawText();
    EXPECT_EQ(text->count, 0);
    delete g_keyConfigTaskInf;
    menu->drawText();
    EXPECT_GT(text->count, 6);
    frame();
    EXPECT_EQ(menu->state, 1);
    EXPECT_EQ(menu->rowCursor.cursor, 0);
}

} // namespace
