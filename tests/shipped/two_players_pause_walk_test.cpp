// Two local players on the two halves of one keyboard, player 2's pause on a
// key of its own: each side picks its character with its own half's keys,
// and in the game each player's pause key opens the menu on that player's
// field, worked by that player's keys.
#include "shipped_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class ShippedTwoPlayersPause : public ShippedTest {};

// The keyboard's halves as a fresh configuration binds them: player 1 on the
// left (Z shot, G B V N up down left right), player 2 on the right (Down
// shot, the keypad's 5 2 1 3 up down left right).
constexpr WORD kP1Shot = 'Z', kP1Down = 'B';
constexpr WORD kP2Shot = VK_DOWN, kP2Up = VK_NUMPAD5, kP2Down = VK_NUMPAD2, kP2Right = VK_NUMPAD3;
// Player 2's pause, bound away from Esc, which player 1 keeps.
constexpr WORD kP2Pause = VK_NUMPAD0;
// Player 2's Keyboard Right block: second player's key blocks at 94, nine
// 16-bit codes a block, the pause fifth.
constexpr size_t kP2RightPause = 94 + 4 * 18 + 4 * 2;

// The pause menu on one side's field (side 1's lies 312 pixels right of
// side 0's): its yellow title, and of its items only `row` lit white.
int menuLeft(int side)
{
    return 40 + 312 * side;
}
bool pauseTitleOn(const std::vector<uint8_t>& bmp, int side)
{
    const int x = menuLeft(side);
    return countColour(bmp, x, 26, x + 250, 46, 255, 224, 128) > 40;
}
bool itemLitOn(const std::vector<uint8_t>& bmp, int side, int row)
{
    if (!pauseTitleOn(bmp, side))
        return false;
    const int x = menuLeft(side);
    for (int r = 0; r <= 4; ++r) {
        const int y = 64 + 22 * r;
        if ((r == row) != (countColour(bmp, x, y - 10, x + 250, y + 10, 255, 255, 255) > 60))
            return false;
    }
    return true;
}
// The menu on `side` only, with item `row` lit.
auto menuOn(int side, int row)
{
    return [side, row](const std::vector<uint8_t>& b) {
        return itemLitOn(b, side, row) && !pauseTitleOn(b, 1 - side);
    };
}
bool playing(const std::vector<uint8_t>& b)
{
    return fieldsShowPlay(b) && !pauseTitleOn(b, 0) && !pauseTitleOn(b, 1);
}

constexpr uint32_t kChara0 = 0xC04040, kChara1 = 0x4060C0, kChara2 = 0x40A060;
// The character a side's frame shows, of the first three; -1 for another.
int portraitOf(const std::vector<uint8_t>& b, int frameX)
{
    const uint32_t colours[] = {kChara0, kChara1, kChara2};
    for (int c = 0; c < 3; ++c)
        if (portraitShows(b, frameX, colours[c]))
            return c;
    return -1;
}

} // namespace

// 1P VS 2P from a configuration that binds player 2's pause to the keypad's
// 0. On the character page player 2's keypad moves only side 1's cursor and
// player 1's G B V N only side 0's; each side confirms with its own shot key
// and the game starts. Keypad 0 opens the menu on side 1's field, player 2's
// keys move its cursor and player 1's do not, player 2's shot resumes; Esc
// opens it on side 0's field and closes it again.
TEST_F(ShippedTwoPlayersPause, EachPlayersOwnPauseKeyOpensTheMenuOnItsSide)
{
    writeConfig(3);
    std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    cfg[kP2RightPause] = static_cast<uint8_t>(kP2Pause);
    cfg[kP2RightPause + 1] = 0;
    ASSERT_TRUE(writeFile(userDir_ + L"\\vemo.cfg", cfg));
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    walkToVersusCharacters(w, 0);
    if (HasFatalFailure())
        return;

    // Side 1 starts on character 0 or 1; player 2's right on the keypad
    // takes it to the other, and side 0 stays on character 0.
    int side1 = -1;
    ASSERT_TRUE(w.reach(
        0,
        [&](const std::vector<uint8_t>& b) {
            side1 = portraitOf(b, 520);
            return side1 == 0 || side1 == 1;
        },
        "two_chara.bmp"));
    const int side1Chosen = 1 - side1;
    ASSERT_TRUE(w.reach(
        kP2Right,
        [&](const std::vector<uint8_t>& b) {
            return portraitOf(b, 520) == side1Chosen && portraitOf(b, 120) == 0;
        },
        "two_chara_side1_moved.bmp"));
    // Player 1's down takes side 0 to character 2; side 1 stays.
    ASSERT_TRUE(w.reach(
        kP1Down,
        [&](const std::vector<uint8_t>& b) {
            return portraitOf(b, 120) == 2 && portraitOf(b, 520) == side1Chosen;
        },
        "two_chara_side0_moved.bmp"));
    // Each confirms with its own shot key; the game starts once both have.
    const DWORD t0 = GetTickCount();
    bool started = false;
    while (!started && GetTickCount() - t0 < 6 * kTimeoutMs) {
        w.press(kP1Shot);
        w.press(kP2Shot);
        Sleep(1000);
        started = playing(w.shot());
    }
    w.keepAs("two_game.bmp");
    ASSERT_TRUE(started);

    // Player 2's own pause key: the menu on side 1's field.
    ASSERT_TRUE(w.reach(kP2Pause, menuOn(1, 0), "two_pause_side1.bmp"));
    // Player 1's down does not move it; player 2's keypad does.
    w.press(kP1Down);
    ASSERT_TRUE(w.reach(0, menuOn(1, 0), "two_pause_side1_p1_down.bmp"));
    ASSERT_TRUE(w.reach(kP2Down, menuOn(1, 1), "two_pause_side1_title_item.bmp"));
    ASSERT_TRUE(w.reach(kP2Up, menuOn(1, 0), "two_pause_side1_resume_item.bmp"));
    ASSERT_TRUE(w.reach(kP2Shot, playing, "two_pause_side1_resumed.bmp"));

    // Player 1's Esc: the menu on side 0's field; Esc again closes it.
    ASSERT_TRUE(w.reach(VK_ESCAPE, menuOn(0, 0), "two_pause_side0.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, playing, "two_pause_side0_resumed.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}
