// The continue menu under a user's keys: the game started is the shipped one
// with a test change that leaves the story player without lives a few
// seconds into each stage (tests/support/lost_lives_game.cpp). Every key
// reaches the game through SendInput; what it shows is read from its own
// screenshots.
#include "shipped_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class ShippedContinueWalk : public ShippedTest {
protected:
    void SetUp() override
    {
        ShippedTest::SetUp();
        const std::wstring game = folderOfThisProgram() + L"\\vemo_lost_lives.exe";
        ASSERT_TRUE(CopyFileW(game.c_str(), (dir_ + L"\\vemo.exe").c_str(), FALSE));
    }
};

// The continue menu on side 0's field, by the demo menu's colours: its red
// "GAME OVER" title, the green note under its items, and of its two items
// (continue, return to title) only `row` lit white. A spell card's name
// lights a few reddish pixels where the title stands, never the note.
constexpr int kItemY = 64, kRowH = 22;
int inRow(const std::vector<uint8_t>& bmp, int row, int r, int g, int b)
{
    const int y = kItemY + kRowH * row;
    return countColour(bmp, 40, y - 10, 290, y + 10, r, g, b);
}
bool gameOverShown(const std::vector<uint8_t>& bmp)
{
    return countColour(bmp, 40, 26, 290, 46, 255, 128, 128) > 300 &&
           inRow(bmp, 2, 128, 255, 128) > 400;
}
auto continueItemLit(int row)
{
    return [row](const std::vector<uint8_t>& b) {
        return gameOverShown(b) && inRow(b, row, 255, 255, 255) > 300 &&
               inRow(b, 1 - row, 255, 255, 255) < 60;
    };
}
// The red pixels of a side's life icons over its field (about 84 an icon).
int lifeIconPixels(const std::vector<uint8_t>& bmp, int side)
{
    int n = 0;
    for (int y = 4; y < 24; ++y)
        for (int x = 100 + 312 * side; x < 210 + 312 * side; ++x) {
            const uint8_t* p = &bmp[54 + (size_t(479 - y) * 640 + size_t(x)) * 3];
            n += p[2] > 200 && p[1] < 80 && p[0] < 100;
        }
    return n;
}
// The pause menu's yellow title.
bool pauseShown(const std::vector<uint8_t>& bmp)
{
    return countColour(bmp, 40, 26, 290, 46, 255, 224, 128) > 40;
}
bool chara0(const std::vector<uint8_t>& b)
{
    return portraitShows(b, 120, 0xC04040);
}
// A stage playing: both fields drawn, no menu over them.
bool inGame(const std::vector<uint8_t>& b)
{
    return !menuRowLit(b, 0) && !labelLit(b, 240) && !chara0(b) && fieldsShowPlay(b) &&
           !gameOverShown(b) && !pauseShown(b);
}

// Whether a box of two screenshots differs.
bool boxChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0,
                int x1, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const size_t at = 54 + (size_t(479 - y) * 640 + size_t(x0)) * 3;
        if (!std::equal(a.begin() + at, a.begin() + at + size_t(x1 - x0) * 3, b.begin() + at))
            return true;
    }
    return false;
}

// Taps the shot key through the dialogues after the lost round until the
// continue menu shows with "continue" lit. A tap only when the screenshot
// just taken shows no menu, so that none chooses in it.
bool tapUntilContinueMenu(TitleWalker& w, HWND wnd, const char* keep)
{
    const DWORD t0 = GetTickCount();
    while (GetTickCount() - t0 < 9 * kTimeoutMs) {
        const std::vector<uint8_t> bmp = w.shot();
        if (bmp.empty())
            continue;
        if (continueItemLit(0)(bmp)) {
            w.keepAs(keep);
            return true;
        }
        if (gameOverShown(bmp)) // still opening
            continue;
        focusWindow(wnd);
        holdKey('Z');
        Sleep(700);
    }
    w.keepAs(keep);
    return false;
}

} // namespace

// Story Mode, Normal, character 0: the player is left without lives; after
// the round's dialogue the continue menu stands over the frozen fields with
// "continue" lit; Return continues and the stage starts again; lost again,
// Down lights "return to title" and Return takes the game to the title's
// character page at once (no quit box after a loss).
TEST_F(ShippedContinueWalk, ALostStoryGameContinuesThenReturnsToTheTitle)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    walkToStoryStage(w, inGame, "continue");
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(tapUntilContinueMenu(w, wnd, "continue_menu.bmp"));
    // The fields stand still under the menu: side 1's whole field and side
    // 0's below the menu's panel.
    const std::vector<uint8_t> a = w.shot();
    Sleep(1000);
    const std::vector<uint8_t> b = w.shot();
    ASSERT_TRUE(continueItemLit(0)(a) && continueItemLit(0)(b));
    // The player's life icons are all out; the rival's are not.
    EXPECT_LT(lifeIconPixels(b, 0), 20);
    EXPECT_GT(lifeIconPixels(b, 1), 80);
    EXPECT_FALSE(boxChanged(a, b, 344, 40, 608, 440)) << "side 1's field moved under the menu";
    EXPECT_FALSE(boxChanged(a, b, 32, 300, 296, 440)) << "side 0's field moved under the menu";

    // Continue: the menu goes and the stage plays again, then is lost again.
    ASSERT_TRUE(reachOnce(w, VK_RETURN, stillShows(continueItemLit(0)), inGame,
                          "continue_stage_again.bmp"));
    // A new game of the stage: the player's five life icons are lit again.
    EXPECT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return inGame(b) && lifeIconPixels(b, 0) > 380; },
        "continue_stage_again_lives.bmp"));
    ASSERT_TRUE(tapUntilContinueMenu(w, wnd, "continue_menu_again.bmp"));
    ASSERT_TRUE(reachOnce(w, VK_DOWN, stillShows(continueItemLit(0)), continueItemLit(1),
                          "continue_menu_title_item.bmp"));
    EXPECT_TRUE(reachOnce(w, VK_RETURN, stillShows(continueItemLit(1)), chara0,
                          "continue_back_on_chara.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}
