// The versus rules set by a user's keys in the shipped game and played: the
// time limit down to three minutes, a game against the CPU that shows its
// clock, back out to the main menu, Quit; vemo.cfg keeps the rule.
#include "shipped_support.h"

#include "game/base/vsrules.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

namespace {

class ShippedRulesWalk : public ShippedTest {};

// The versus rules menu lays its texts out at twice the screen's size from
// (640, 0); a row at y of that layout shows centred at half of it. The row
// under the cursor is yellow.
bool ruleRowLit(const std::vector<uint8_t>& bmp, int layoutY)
{
    const int y = layoutY / 2;
    return countColour(bmp, 170, y - 10, 470, y + 10, 255, 255, 32) > 20;
}

// While a row's value is edited the other rows are dimmed: row 1's text
// turns from grey to dark.
bool ruleEditing(const std::vector<uint8_t>& bmp)
{
    return ruleRowLit(bmp, 120) && countColour(bmp, 170, 110, 470, 130, 128, 128, 128) < 20;
}

// How wide a (grey) value text is drawn, centred at y of the rules' layout.
int valueWidth(const std::vector<uint8_t>& bmp, int layoutY)
{
    const int y = layoutY / 2;
    int left = 640, right = -1;
    for (int x = 100; x < 540; ++x)
        if (countColour(bmp, x, y - 10, x + 1, y + 10, 128, 128, 128) > 0) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    return right - left;
}

// The pause menu on side 0: its yellow title, and of its items (rows 0..4)
// or of the quit box's answers (rows 7 and 8) only `row` lit white.
bool pauseRowLit(const std::vector<uint8_t>& bmp, int row)
{
    if (countColour(bmp, 40, 26, 290, 46, 255, 224, 128) <= 40)
        return false;
    const int first = row < 7 ? 0 : 7, last = row < 7 ? 4 : 8;
    for (int r = first; r <= last; ++r) {
        const int y = 64 + 22 * r;
        if ((r == row) != (countColour(bmp, 40, y - 10, 290, y + 10, 255, 255, 255) > 60))
            return false;
    }
    return true;
}

// The time left, in white digits at the top of the screen between the fields.
bool clockShows(const std::vector<uint8_t>& bmp)
{
    return countColour(bmp, 296, 0, 342, 16, 255, 255, 255) > 20;
}

// A key held for over half a second, for a press whose effect the walk
// cannot see: it must not fall between two slow frames (Enter does not
// repeat).
void pressLong(HWND wnd, WORD k)
{
    focusWindow(wnd);
    sendKey(k, 0);
    Sleep(600);
    sendKey(k, KEYEVENTF_KEYUP);
    Sleep(600);
}

} // namespace

// VS Mode, the versus rules: 制限時間 from "10 min" to "3 min", confirmed, then
// 設定を終了する. The player against the CPU, Easy, characters 2 and 5: the
// game shows its clock (180 seconds at the start). Esc opens the pause menu,
// its "return to title" and "yes" go back to the character page, Esc walks
// back to the main menu, and Quit ends the program with exit code 0; vemo.cfg
// holds the three-minute rule and the other rules as they were.
TEST_F(ShippedRulesWalk, TheTimeLimitSetInTheRulesIsPlayedAndKept)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto mainRow = [](int row) {
        return [row](const std::vector<uint8_t>& b) { return menuRowLit(b, row); };
    };
    auto vsLabel = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 190 + 36 * c); };
    };
    auto level = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 200 + 40 * c); };
    };
    auto ruleRow = [](int layoutY) {
        return [layoutY](const std::vector<uint8_t>& b) { return ruleRowLit(b, layoutY); };
    };
    auto portrait = [](int frameX, uint32_t rgb) {
        return
            [frameX, rgb](const std::vector<uint8_t>& b) { return portraitShows(b, frameX, rgb); };
    };
    auto pauseRow = [](int row) {
        return [row](const std::vector<uint8_t>& b) { return pauseRowLit(b, row); };
    };
    constexpr uint32_t kChara2 = 0x40A060, kChara5 = 0x30A0A0;

    ASSERT_TRUE(w.reach(0, mainRow(0), "rules_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, mainRow(1), "rules_main_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(0), "rules_vs_menu.bmp"));
    for (int c : {1, 2, 3})
        ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(c), "rules_vs_menu_rules.bmp")) << c;
    // The rules: 制限時間 (row 0) is lit with its value "10 min"; editing it
    // dims the other texts; three steps left give "3 min", a shorter text.
    ASSERT_TRUE(w.reach(VK_RETURN, ruleRow(120), "rules_open.bmp"));
    const int tenMinutes = valueWidth(w.shot(), 170);
    ASSERT_TRUE(w.reach(VK_RETURN, ruleEditing, "rules_time_editing.bmp"));
    // Short presses: a held arrow repeats.
    for (int i = 0; i < 3; ++i) {
        w.press(VK_LEFT);
        Sleep(700);
    }
    ASSERT_TRUE(w.reach(0, ruleEditing, "rules_time_3min_editing.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [](const std::vector<uint8_t>& b) { return ruleRowLit(b, 120) && !ruleEditing(b); },
        "rules_time_3min.bmp"));
    EXPECT_LT(valueWidth(w.shot(), 170), tenMinutes - 10) << "the value shows no shorter text";
    // Cancel puts the cursor on 設定を終了する; confirming it closes the menu.
    ASSERT_TRUE(w.reach(VK_ESCAPE, ruleRow(800), "rules_quit_row.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(3), "rules_closed.bmp"));
    // The rule is saved when the menu closes.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
            return cfg.size() == 256 && (cfg[240] & 0xF) == 1;
        },
        kTimeoutMs));

    ASSERT_TRUE(w.reach(VK_UP, vsLabel(2), "rules_vs_menu_2.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, vsLabel(1), "rules_vs_menu_cpu.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, level(1), "rules_level.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, level(0), "rules_level_easy.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, portrait(120, 0xC04040), "rules_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, portrait(120, kChara2), "rules_chara_side0_2.bmp"));
    // Side 0 takes character 2; side 1 (the CPU, chosen with the same keys)
    // goes on the grid from where its cursor starts to character 5.
    pressLong(wnd, VK_RETURN);
    const struct {
        int from;
        WORD key;
        int to;
        uint32_t rgb;
    } route[] = {{0, VK_DOWN, 2, kChara2},
                 {2, VK_DOWN, 5, kChara5},
                 {1, VK_DOWN, 4, 0x8040A0},
                 {4, VK_DOWN, 7, 0x708030},
                 {7, VK_RIGHT, 5, kChara5}};
    int side1 = -1;
    ASSERT_TRUE(w.reach(
        0,
        [&](const std::vector<uint8_t>& b) {
            side1 = portraitShows(b, 520, 0xC04040) ? 0 : portraitShows(b, 520, 0x4060C0) ? 1 : -1;
            return side1 >= 0;
        },
        "rules_chara_side1.bmp"));
    for (const auto& step : route)
        if (side1 == step.from) {
            ASSERT_TRUE(w.reach(step.key, portrait(520, step.rgb), "rules_chara_side1_step.bmp"))
                << step.from << " to " << step.to;
            side1 = step.to;
        }
    ASSERT_EQ(side1, 5);
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return fieldsShowPlay(b) && clockShows(b); },
        "rules_game_clock.bmp"));

    // Out through the pause menu's quit box to the character page, then back
    // to the main menu and Quit.
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseRow(0), "rules_pause.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseRow(1), "rules_pause_title_item.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, pauseRow(8), "rules_pause_quit_box.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, pauseRow(7), "rules_pause_quit_box_yes.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, portrait(120, kChara2), "rules_back_on_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, level(0), "rules_back_level.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, vsLabel(1), "rules_back_vs_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(1), "rules_back_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(7), "rules_main_menu_quit.bmp"));
    // Quit; a press a slow frame missed is pressed again.
    int code = -1;
    for (int i = 0; i < 10 && code == -1; ++i) {
        w.press(VK_RETURN);
        code = game.waitExit(3000);
    }
    EXPECT_EQ(code, 0);

    const std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    std::vector<uint8_t> want = defaultConfig();
    want[240] = static_cast<uint8_t>(vsrules::kFieldTable[vsrules::kTime].with(want[240], 1));
    for (size_t at = 240; at < 252; ++at)
        EXPECT_EQ(cfg[at], want[at]) << at;
}
