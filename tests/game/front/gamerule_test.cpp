// The versus rules menu without a device: rows and values wrap, cancel
// leads to "Quit" and discards an edit, "Default Setting" changes only the
// rule fields, and values outside the tables never index past them.
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/window.h"
#include "game/base/vsrules.h"
#include "game/front/gamerule.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

class GameRuleTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_mother.config);
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        globals.set(g_funcCtrl, new FuncCtrlInf());
        // The menu saves when it closes; here into a folder of the test's own.
        globals.keep(g_mainWindow.appDataPath);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::snprintf(g_mainWindow.appDataPath, sizeof g_mainWindow.appDataPath, "%s", temp);
        menu = GameRuleTaskInf::create(Vec3Inf{640, 0, 0});
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < 10 && menu->state != 2; ++i)
            frame();
        ASSERT_EQ(menu->state, 2);
    }
    void TearDown() override
    {
        delete g_gameRuleTaskInf;
        delete g_funcCtrl;
    }

    void frame(uint32_t pressed = 0)
    {
        PadStateInf& p = *g_padStates[2];
        p.pressed = p.current = pressed;
        p.repeatFast = 0;
        ASSERT_NE(g_gameRuleTaskInf, nullptr);
        menu->frame();
    }
    // Opens the row's value for editing and waits until it takes keys.
    void edit(int row)
    {
        while (menu->rowCursor.cursor != row)
            frame(kButtonDown);
        frame(kButtonShot);
        ASSERT_EQ(menu->state, 3);
        for (int i = 0; i < 10; ++i)
            frame();
    }

    GameRuleTaskInf* menu = nullptr;
    ConfigInf& config = g_mother.config;
};

TEST_F(GameRuleTest, ValuesWrapAndOnlyConfirmStoresThem)
{
    struct Case {
        int row;
        uint32_t key;
        uint32_t rules, side0, side1;
        uint32_t wantRules, wantSide0, wantSide1;
    };
    const Case cases[] = {
        // "None" left is "20 min"; "5" right is "1"; the other bits stay.
        {0, kButtonLeft, 0xF0u, 9, 9, 0xF6u, 9, 9},
        {3, kButtonRight, 0x54, 0xFFFFFFC4u, 9, 0x54, 0xFFFFFFC0u, 9},
        {6, kButtonRight, 0x54, 9, 0x19, 0x54, 9, 0x01},
        {2, kButtonRight, 0xC4, 9, 9, 0x04, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        config.vsRules = c.rules;
        config.sideRules[0] = c.side0;
        config.sideRules[1] = c.side1;
        menu->rowCursor.setCursor(0);
        edit(c.row);
        frame(c.key);
        EXPECT_EQ(config.vsRules, c.rules); // not before the confirm
        frame(kButtonShot);
        EXPECT_EQ(menu->state, 2);
        EXPECT_EQ(config.vsRules, c.wantRules);
        EXPECT_EQ(config.sideRules[0], c.wantSide0);
        EXPECT_EQ(config.sideRules[1], c.wantSide1);
    }
}

TEST_F(GameRuleTest, CancelDiscardsAnEditThenGoesToQuitThenCloses)
{
    config.vsRules = 0x54;
    edit(0);
    frame(kButtonRight);
    frame(kButtonCharge);
    EXPECT_EQ(menu->state, 2);
    EXPECT_EQ(config.vsRules, 0x54u);
    frame(kButtonCharge);
    EXPECT_EQ(menu->rowCursor.cursor, GameRuleTaskInf::kRowQuit);
    EXPECT_EQ(menu->state, 2);
    frame(kButtonCharge);
    EXPECT_EQ(menu->state, 4);
    for (int i = 0; i < 20 && g_gameRuleTaskInf; ++i)
        frame();
    EXPECT_EQ(g_gameRuleTaskInf, nullptr);
}

TEST_F(GameRuleTest, DefaultSettingChangesOnlyTheRuleFields)
{
    config.vsRules = config.sideRules[0] = config.sideRules[1] = 0xFFFFFFFFu;
    while (menu->rowCursor.cursor != GameRuleTaskInf::kRowDefault)
        frame(kButtonUp);
    frame(kButtonShot);
    EXPECT_EQ(config.vsRules, 0xFFFFFF54u);
    EXPECT_EQ(config.sideRules[0], 0xFFFFFFC9u);
    EXPECT_EQ(config.sideRules[1], 0xFFFFFFC9u);
    // One table holds the defaults the menu and the configuration share.
    uint32_t words[3] = {0, 0, 0};
    for (const vsrules::Field& f : vsrules::kFieldTable)
        words[f.word] = f.with(words[f.word], f.defaultValue);
    EXPECT_EQ(words[0], 0x54u);
    EXPECT_EQ(words[1], 9u);
    EXPECT_EQ(words[2], 9u);
}

// A damaged or hand-edited vemo.cfg can hold values past a field's table:
// the text and the edit start on the last value, and the word changes only
// on confirm.
TEST_F(GameRuleTest, OutOfTableValuesShowAndEditOnTheClampedValue)
{
    struct Case {
        int row;
        uint32_t rules, side0;
        int shown;
    };
    const Case cases[] = {{0, 0x0F, 9, 6}, {1, 0x30, 9, 2}, {3, 0x54, 0x07, 4}, {5, 0x54, 0x3F, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        config.vsRules = c.rules;
        config.sideRules[0] = c.side0;
        const vsrules::Field& f = vsrules::kFieldTable[c.row];
        const uint32_t word = f.word == 0 ? c.rules : c.side0;
        EXPECT_STREQ(f.text(word), f.texts[c.shown]);
        menu->rowCursor.setCursor(0);
        edit(c.row);
        EXPECT_EQ(menu->valueCursor.cursor, c.shown);
        frame(kButtonCharge);
        EXPECT_EQ(config.vsRules, c.rules);
        EXPECT_EQ(config.sideRules[0], c.side0);
    }
}

} // namespace
