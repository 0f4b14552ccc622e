// The key configuration without a device: an input task with three keyboard
// devices and two pads whose raw bytes the test sets, driven frame by frame.
// Swaps, the keyboard capture's pace, a pad's "Default", "ALL Reset" and the
// device choice's wrap.
#include "core/funcchain.h"
#include "core/input.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/window.h"
#include "game/front/keyconfig.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <windows.h>

namespace {

class KeyConfigTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.keep(g_mother.config);
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        globals.set(g_funcCtrl, new FuncCtrlInf());
        globals.keep(g_mainWindow.appDataPath);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::snprintf(g_mainWindow.appDataPath, sizeof g_mainWindow.appDataPath, "%s", temp);
        globals.keep(g_inputTask);
        input = std::make_unique<InputInf>();
        const int32_t kinds[5] = {kPadKeyboard, kPadKeyboardLeft, kPadKeyboardRight,
                                  kPadDirectInput, kPadXInput};
        for (int i = 0; i < 5; ++i) {
            input->devices[i].kind = kinds[i];
            input->devices[i].number = i;
        }
        input->deviceCount = 5;
        menu = KeyConfigTaskInf::create(Vec3Inf{140, 80, 0});
        ASSERT_NE(menu, nullptr);
        // The test's devices stay: no enumeration of the machine's.
        menu->refreshDevices = 0;
        for (int i = 0; i < 10 && menu->subState != 2; ++i)
            frame();
        ASSERT_EQ(menu->state, KeyConfigTaskInf::kControllerSelect);
        ASSERT_EQ(menu->subState, 2);
    }
    void TearDown() override
    {
        delete g_keyConfigTaskInf;
        input.reset();
        delete g_funcCtrl;
    }
    // One frame: `pressed` on the menu record, `held` raw bytes on a device.
    void frame(uint32_t pressed = 0, int device = -1, int held = -1, int record = 2)
    {
        for (PadStateInf* p : g_padStates)
            p->pressed = p->current = p->repeatFast = 0;
        g_padStates[record]->pressed = g_padStates[record]->current = pressed;
        for (int d = 0; d < 5; ++d)
            std::memset(input->devices[d].raw, 0, sizeof input->devices[d].raw);
        if (device >= 0 && held >= 0)
            input->devices[device].raw[held] = 0x80;
        ASSERT_NE(g_keyConfigTaskInf, nullptr);
        menu->frame();
    }
    // From the controller page into player p's key page (device d).
    void openKeyPage(int p, int d)
    {
        input->player1Device = p == 0 ? d : 0;
        input->player2Device = p == 1 ? d : 0;
        menu->deviceChoice[p] = d;
        if (p == 1)
            frame(kButtonDown);
        frame(kButtonShot);
        for (int i = 0;
             i < 40 && !(menu->state == KeyConfigTaskInf::kKeyPage && menu->subState == 2); ++i)
            frame();
        ASSERT_EQ(menu->state, KeyConfigTaskInf::kKeyPage);
        ASSERT_EQ(menu->subState, 2);
    }

    std::unique_ptr<InputInf> input;
    KeyConfigTaskInf* menu = nullptr;
    ConfigInf& config = g_mother.config;
};

TEST_F(KeyConfigTest, DeviceChoiceWrapsOverEveryDevice)
{
    const int rightFrom0[] = {1, 2, 3, 4, 0};
    for (int want : rightFrom0) {
        frame(kButtonRight);
        EXPECT_EQ(menu->deviceChoice[0], want);
        EXPECT_EQ(input->player1Device, want); // at once
    }
    frame(kButtonLeft);
    EXPECT_EQ(menu->deviceChoice[0], 4);
    frame(kButtonDown);
    frame(kButtonLeft);
    EXPECT_EQ(menu->deviceChoice[1], 4);
    EXPECT_EQ(input->player2Device, 4);
    // "Quit" stores both choices in the configuration and closes.
    frame(kButtonDown);
    frame(kButtonDown);
    frame(kButtonShot);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(config.inputDevice[0], 4);
    EXPECT_EQ(config.inputDevice[1], 4);
    for (int i = 0; i < 12 && g_keyConfigTaskInf; ++i)
        frame();
    EXPECT_EQ(g_keyConfigTaskInf, nullptr);
}

TEST_F(KeyConfigTest, AssignSwapsWithTheRowThatHeldTheKey)
{
    openKeyPage(0, 0); // the full keyboard: block 2
    struct Case {
        int row, code;
        int16_t want[9];
    } cases[] = {
        {0, 'X', {'X', 'Z', 'C', 16, 27, 38, 40, 37, 39}},
        {0, 'X', {'X', 'Z', 'C', 16, 27, 38, 40, 37, 39}}, // already there
        {8, 'C', {'X', 'Z', 39, 16, 27, 38, 40, 37, 'C'}},
        {4, 'A', {'X', 'Z', 39, 16, 'A', 38, 40, 37, 'C'}}, // unbound before
    };
    for (const Case& c : cases) {
        menu->assignKey(c.row, c.code);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(menu->editing[2][k], c.want[k]) << c.row << " " << k;
    }
}

TEST_F(KeyConfigTest, KeyboardCaptureTakesOneRowPerFifteenFramesAndAHeldKeyOnce)
{
    openKeyPage(0, 0);
    // Held from the first frame: bound once the page has waited 15 frames.
    int frames = 0;
    while (menu->rowCursor.cursor == 0 && frames < 40) {
        frame(0, 0, 'A');
        ++frames;
    }
    EXPECT_EQ(frames, 15); // the page counts from its first frame of keys
    EXPECT_EQ(menu->editing[2][0], 'A');
    // Still held: row 1 takes nothing.
    for (int i = 0; i < 40; ++i)
        frame(0, 0, 'A');
    EXPECT_EQ(menu->rowCursor.cursor, 1);
    EXPECT_EQ(menu->editing[2][1], 'X');
    // The other eight as they were, each after its 15 frames.
    const int keys[8] = {'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (int k : keys) {
        const int row = menu->rowCursor.cursor;
        frame(0, 0, k);
        for (int i = 0; i < 20 && menu->rowCursor.cursor == row; ++i)
            frame(0, 0, k);
        frame();
    }
    EXPECT_EQ(menu->rowCursor.cursor, 9);
    const int16_t want[9] = {'A', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    // Nothing reaches the game until "Quit".
    EXPECT_EQ(input->keyBinds[0].keys[2][0], 'Z');
    for (int i = 0; i < 20 && menu->subState == 2; ++i)
        frame(0, 0, 'Z');
    EXPECT_EQ(menu->subState, 3);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(input->keyBinds[0].keys[2][k], want[k]) << k;
        EXPECT_EQ(config.keys[0][2][k], want[k]) << k;
    }
    for (int i = 0; i < 12; ++i)
        frame();
    EXPECT_EQ(menu->state, KeyConfigTaskInf::kControllerSelect);
}

TEST_F(KeyConfigTest, PadButtonsBindAtOnceAndDefaultResetsOnlyThatBlock)
{
    // Player 2 on the DirectInput pad (device 3): block 0.
    input->keyBinds[1].keys[0][0] = 7;
    input->keyBinds[1].keys[2][0] = 'Q';
    openKeyPage(1, 3);
    frame(0, 3, 9); // button 9 on "Shot"
    EXPECT_EQ(menu->editing[0][0], 9);
    for (int i = 0; i < 5; ++i)
        frame(kButtonDown, -1, -1, 1);    // the player's own record moves it
    ASSERT_EQ(menu->rowCursor.cursor, 5); // "Default"
    for (int i = 0; i < 25; ++i)
        frame(0, 3, 1);
    const int16_t defaults[9] = {0, 1, 2, 3, 4, -1, -1, -1, -1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(menu->editing[0][k], defaults[k]);
    EXPECT_EQ(menu->editing[2][0], 'Q'); // the keyboard block stays
    frame(kButtonDown, -1, -1, 1);
    frame(0, 3, 0); // any button on "Quit"
    EXPECT_EQ(menu->subState, 3);
    EXPECT_EQ(input->keyBinds[1].keys[0][0], 0);
    EXPECT_EQ(input->keyBinds[1].keys[2][0], 'Q');
    EXPECT_EQ(config.keys[1][2][0], 'Q');
    EXPECT_EQ(config.keys[1][0][4], 4);
}

TEST_F(KeyConfigTest, AllResetChangesAllTenBlocks)
{
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 5; ++b) {
            input->keyBinds[p].keys[b][1] = 55;
            config.keys[p][b][1] = 55;
        }
    frame(kButtonDown);
    frame(kButtonDown);
    // The reset finds the devices again; the test's pads are gone after it.
    frame(kButtonShot);
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 9; ++k) {
                EXPECT_EQ(input->keyBinds[p].keys[b][k], DefaultKeyBlocks[b][k]);
                EXPECT_EQ(config.keys[p][b][k], DefaultKeyBlocks[b][k]);
            }
}

} // namespace
