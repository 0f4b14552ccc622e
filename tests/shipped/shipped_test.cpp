// The shipped game driven from outside: start-up folders and configuration,
// the start-up dialog, the second instance's log box, Alt+Enter and closing
// the window.
#include "writers/archive_writer.h"
#include "demo/demo_data.h"
#include "demo/demo_players.h"
#include "writers/imagewriter.h"
#include "writers/scorewriter.h"
#include "pack/archive_format.h"
#include "shipped_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST_F(ShippedTest, FirstStartMakesTheFoldersAndTheConfigurationAndCloseWritesItBack)
{
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    // The default configuration asks at every start.
    HWND dlg = game.waitWindow(L"#32770");
    ASSERT_NE(dlg, nullptr);

    // Written at once with the defaults, before the window exists.
    EXPECT_TRUE(isFolder(userDir_ + L"\\replay"));
    EXPECT_TRUE(isFolder(userDir_ + L"\\snapshot"));
    EXPECT_EQ(differences(readFile(userDir_ + L"\\vemo.cfg"), defaultConfig()), "");

    // The user picks the 640x480 window and presses Play.
    SendMessageW(GetDlgItem(dlg, 216), BM_CLICK, 0, 0);
    focusWindow(dlg);
    pressKeys({VK_RETURN});
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    RECT client{};
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    RECT outer{};
    GetWindowRect(wnd, &outer);

    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    std::vector<uint8_t> want = defaultConfig();
    want[199] = 3; // the chosen mode and its size class (0)
    for (int i = 0; i < 4; ++i) {
        want[212 + i] = static_cast<uint8_t>(static_cast<uint32_t>(outer.left) >> (8 * i));
        want[216 + i] = static_cast<uint8_t>(static_cast<uint32_t>(outer.top) >> (8 * i));
    }
    EXPECT_EQ(differences(readFile(userDir_ + L"\\vemo.cfg"), want), "");
}

// The close box and Esc both cancel the dialog: the program ends, and the
// configuration stays as it was.
TEST_F(ShippedTest, ClosingTheDialogEndsWithoutAWindow)
{
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "close box");
        Game game(dir_, appData_);
        ASSERT_TRUE(game.started());
        HWND dlg = game.waitWindow(L"#32770");
        ASSERT_NE(dlg, nullptr);
        if (esc) {
            focusWindow(dlg);
            pressKeys({VK_ESCAPE});
        } else {
            PostMessageW(dlg, WM_CLOSE, 0, 0);
        }
        EXPECT_TRUE(endsCleanly(game));
        EXPECT_EQ(differences(readFile(userDir_ + L"\\vemo.cfg"), defaultConfig()), "");
    }
}

// How many pixels a control's text needs beyond the room its control gives it.
int overflow(HWND control)
{
    wchar_t text[256] = {};
    wchar_t cls[32] = {};
    GetWindowTextW(control, text, 256);
    GetClassNameW(control, cls, 32);
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{};
    DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    int frame = 0;
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(cls, L"Button") == 0) {
        if (type == BS_AUTORADIOBUTTON || type == BS_AUTOCHECKBOX) {
            SIZE zero{};
            GetTextExtentPoint32W(dc, L"0", 1, &zero);
            frame = GetSystemMetrics(SM_CXMENUCHECK) + zero.cx / 2; // the box and its gap
        } else {
            frame = 2 * GetSystemMetrics(SM_CXEDGE);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT room{};
    GetClientRect(control, &room);
    return std::max(0, static_cast<int>(need.right + frame - room.right));
}

INT_PTR CALLBACK quietDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// Both start-up dialogs, made from the shipped program's own resources: every
// text as written and drawn with real glyphs, and in the one this locale
// shows, every text within its control.
TEST_F(ShippedTest, StartupDialogTextsAreReadableAndFit)
{
    struct Dialog {
        int id;
        const wchar_t* caption;
        const wchar_t* texts[13]; // in control order: heading, 207 to 216, 202, 206
    };
    const Dialog dialogs[] = {
        {203,
         L"KiravoOrvendel",
         {L"解像度を選択してください", L"ボーダーレスウィンドウ DOT by DOT（推奨）",
          L"ボーダーレスウィンドウ 最大表示", L"フルスクリーン 1280×960",
          L"フルスクリーン  960×720", L"フルスクリーン  640×480", L"ウィンドウ     2560×1920",
          L"ウィンドウ     1920×1440", L"ウィンドウ     1280×960", L"ウィンドウ      960×720",
          L"ウィンドウ      640×480", L"起動時に毎回訊ねる", L"ゲーム起動"}},
        {204,
         L"VEMO",
         {L"Choose resolution.", L"Borderless Window DOT by DOT（Recommend）",
          L"Borderless Window ", L"Full Screen 1280×960", L"Full Screen  960×720",
          L"Full Screen  640×480", L"Window     2560×1920", L"Window     1920×1440",
          L"Window     1280×960", L"Window      960×720", L"Window      640×480",
          L"Ask each startup time", L"Play"}},
    };
    const int ids[13] = {-1, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 202, 206};
    const int shown = GetUserDefaultLCID() == 1041 ? 203 : 204;
    HMODULE exe = LoadLibraryExW((dir_ + L"\\vemo.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.id);
        HWND dlg = CreateDialogParamW(exe, MAKEINTRESOURCEW(d.id), nullptr, quietDialog, 0);
        ASSERT_NE(dlg, nullptr);
        wchar_t text[256] = {};
        GetWindowTextW(dlg, text, 256);
        EXPECT_STREQ(text, d.caption);
        HWND control = GetWindow(dlg, GW_CHILD);
        for (int i = 0; i < 13; ++i, control = GetWindow(control, GW_HWNDNEXT)) {
            ASSERT_NE(control, nullptr) << "control " << i;
            EXPECT_EQ(GetDlgCtrlID(control), ids[i]);
            GetWindowTextW(control, text, 256);
            EXPECT_STREQ(text, d.texts[i]);
            auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
            EXPECT_EQ(unreadable(font, text), L"") << shiftJis(text);
            if (d.id == shown) {
                EXPECT_EQ(overflow(control), 0) << shiftJis(text);
            }
        }
        EXPECT_EQ(control, nullptr);
        DestroyWindow(dlg);
    }
    FreeLibrary(exe);
}

// A missing, truncated or damaged archive ends the shipped game by itself
// with a log box that names the archive and the fault, never a black window
// waiting for the user; the user's configuration and saved files stay as
// they were.
TEST_F(ShippedTest, ABadArchiveEndsTheGameWithItsLogBox)
{
    ArchiveWriter writer;
    addDemoMembers(writer);
    const std::vector<uint8_t> good = writer.build();
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> damagedIndex = good;
    ArcHeader h{};
    ASSERT_TRUE(decodeArcHeader(damagedIndex.data(), &h));
    h.indexSize += 1; // the index no longer unpacks to the size the header gives
    encodeArcHeader(h, damagedIndex.data());

    struct Row {
        const char* name;
        const std::vector<uint8_t>* archive; // null: none
        const wchar_t* fault;                // null: any
    };
    const Row rows[] = {
        {"missing", nullptr, L"archive not found"},
        {"truncated", &truncated, nullptr},
        {"damaged index", &damagedIndex, L"index stream damaged"},
    };

    // The window's place is set: the end of a run stores where the window was.
    writeConfig(3, 40, 30);
    CreateDirectoryW((userDir_ + L"\\replay").c_str(), nullptr);
    CreateDirectoryW((userDir_ + L"\\snapshot").c_str(), nullptr);
    const std::vector<std::wstring> saved = {L"\\vemo.cfg", L"\\scorevemo.dat",
                                             L"\\scorevemobak.dat", L"\\replay\\vemo_01.rpy",
                                             L"\\snapshot\\vemo_000.bmp"};
    for (size_t i = 1; i < saved.size(); ++i)
        ASSERT_TRUE(writeFile(userDir_ + saved[i], std::vector<uint8_t>(300, uint8_t(i * 7))));
    std::vector<std::vector<uint8_t>> before;
    for (const std::wstring& f : saved)
        before.push_back(readFile(userDir_ + f));

    // What the start-up logs before and after it opens the archive.
    const std::wstring head = L"解像度 640 480で起動します\r\n"
                              L"error : データファイルが存在しません\r\nvemo.dat : ",
                       tail = L"\r\nDirectInput は正常に初期化されました\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring archive = dir_ + L"\\vemo.dat";
        DeleteFileW(archive.c_str());
        if (row.archive) {
            ASSERT_TRUE(writeFile(archive, *row.archive));
        }
        Game game(dir_, appData_);
        ASSERT_TRUE(game.started());
        HWND box = game.waitWindow(L"#32770", L"log");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(game.waitWindow(L"BASE", nullptr, 0), nullptr);
        const std::wstring text = boxText(box);
        if (row.fault) {
            EXPECT_EQ(text, logBoxText(head + row.fault + tail)) << shiftJis(text);
        } else {
            // Some fault, on one line after the archive's name.
            const std::wstring start = kLogFirstLine + head, end = tail + kLogLastLine;
            ASSERT_GT(text.size(), start.size() + end.size()) << shiftJis(text);
            EXPECT_EQ(text.substr(0, start.size()), start) << shiftJis(text);
            EXPECT_EQ(text.substr(text.size() - end.size()), end) << shiftJis(text);
            EXPECT_EQ(text.find(L'\n', start.size()), text.size() - end.size() + 1);
        }
        EXPECT_EQ(closeBox(game, box), 0);
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_EQ(differences(readFile(userDir_ + saved[i]), before[i]), "")
                << shiftJis(saved[i]);
    }
}

TEST_F(ShippedTest, SecondInstanceEndsAtOnceWithItsLogBox)
{
    writeConfig(3);
    Game first(dir_, appData_);
    ASSERT_TRUE(first.started());
    HWND wnd = first.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);

    Game second(dir_, appData_);
    ASSERT_TRUE(second.started());
    HWND box = second.waitWindow(L"#32770", L"log");
    ASSERT_NE(box, nullptr);
    const std::wstring text = boxText(box);
    EXPECT_EQ(text, logBoxText(L"二つは起動できません\r\n")) << "box text: " << shiftJis(text);
    HFONT font = messageBoxFont();
    EXPECT_EQ(unreadable(font, text), L"");
    DeleteObject(font);
    EXPECT_EQ(closeBox(second, box), 0);

    // The first instance runs on and ends normally.
    EXPECT_TRUE(IsWindow(wnd));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(first));
}

TEST_F(ShippedTest, AltEnterAndMaximiseSwitchToFullScreen)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);

    auto desktopSize = [] {
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm);
        return std::make_pair(static_cast<int>(dm.dmPelsWidth), static_cast<int>(dm.dmPelsHeight));
    };
    // A mode switch changes the display mode and resets the device, which a
    // busy machine makes slow; the bound only ends a switch that never comes.
    auto switched = [](auto condition) { return waitFor(condition, 3 * kTimeoutMs); };
    // Alt+Enter as the window receives it: keys sent while the system hands
    // the focus around can be lost on a busy machine, and a second press would
    // switch back.
    auto altEnter = [&] {
        PostMessageW(wnd, WM_SYSKEYDOWN, VK_RETURN, LPARAM{1} | (LPARAM{1} << 29));
        PostMessageW(wnd, WM_SYSKEYUP, VK_RETURN,
                     LPARAM{1} | (LPARAM{1} << 29) | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    };
    const auto desktop = desktopSize();
    ASSERT_NE(desktop.first, 640);

    altEnter();
    // Full screen 640x480: the display mode follows, the window is a popup.
    EXPECT_TRUE(switched([&] { return desktopSize() == std::make_pair(640, 480); }));
    EXPECT_TRUE(switched([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_POPUP) != 0; }));
    // The loop goes on: it still answers its window.
    EXPECT_TRUE(answersMessages(wnd));

    altEnter();
    EXPECT_TRUE(switched([&] { return desktopSize() == desktop; }));
    EXPECT_TRUE(
        switched([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }));
    RECT client{};
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_TRUE(answersMessages(wnd));

    // Maximising the 640x480 window switches to full screen 640x480 as well.
    PostMessageW(wnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(switched([&] { return desktopSize() == std::make_pair(640, 480); }));
    EXPECT_TRUE(switched([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_POPUP) != 0; }));
    EXPECT_TRUE(answersMessages(wnd));

    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    EXPECT_TRUE(switched([&] { return desktopSize() == desktop; }));
    const std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    EXPECT_EQ(cfg[199], 0); // the mode the run ended in
}

TEST_F(ShippedTest, PressingPWritesNumberedScreenshots)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    ASSERT_TRUE(answersMessages(wnd));
    const std::wstring first = userDir_ + L"\\snapshot\\vemo_000.bmp";
    const std::wstring second = userDir_ + L"\\snapshot\\vemo_001.bmp";
    ASSERT_TRUE(takeScreenshot(first));
    EXPECT_FALSE(exists(second));
    // One press, however slow the frames (held until its shot is there).
    EXPECT_TRUE(takeScreenshot(second));

    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    EXPECT_FALSE(exists(userDir_ + L"\\snapshot\\vemo_002.bmp"));
    for (const std::wstring& shot : {first, second}) {
        HANDLE f = CreateFileW(shot.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        uint8_t head[54] = {};
        DWORD n = 0;
        ReadFile(f, head, sizeof head, &n, nullptr);
        const DWORD size = GetFileSize(f, nullptr);
        CloseHandle(f);
        ASSERT_EQ(n, 54u);
        EXPECT_EQ(head[0], 'B');
        EXPECT_EQ(head[1], 'M');
        EXPECT_EQ(head[28], 24); // bits per pixel
        EXPECT_EQ(size, 54u + 640u * 480u * 3u);
    }
}

// Story Mode, Normal, character 0 (the others locked): stage 1 starts, and
// closing the window during play ends the game cleanly.
TEST_F(ShippedTest, TheTitleStartsAStoryRun)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto mainMenuOn = [](int row) {
        return [row](const std::vector<uint8_t>& b) { return menuRowLit(b, row); };
    };
    auto level = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 200 + 40 * c); };
    };
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    // Stage 1 has started once the player's field shows its background (the
    // build-up shows the frame round black fields).
    auto inGame = [&](const std::vector<uint8_t>& b) {
        return !menuRowLit(b, 0) && !labelLit(b, 240) && !portraitShows(b, 120, 0xC04040) &&
               fieldShowsPlay(b, 32);
    };
    ASSERT_TRUE(w.reach(0, mainMenuOn(0), "title_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, level(1), "title_level_normal.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "title_story_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, inGame, "title_story_stage1.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

namespace {

// What the pause menu on side 0 shows, by the demo menu's colours: its yellow
// title, a lit item (white; the others are dimmed or greyed) and the quit
// box's orange question with its lit answer.
constexpr int kPauseItemY = 64, kPauseRowH = 22;
int whiteInRow(const std::vector<uint8_t>& bmp, int y)
{
    return countColour(bmp, 40, y - 10, 290, y + 10, 255, 255, 255);
}
bool pauseTitleShown(const std::vector<uint8_t>& bmp)
{
    return countColour(bmp, 40, 26, 290, 46, 255, 224, 128) > 40;
}
// Rows 0..4 are the items, 7 and 8 the quit box's yes and no.
bool onlyRowLit(const std::vector<uint8_t>& bmp, int row, std::initializer_list<int> rows)
{
    if (!pauseTitleShown(bmp))
        return false;
    for (int r : rows) {
        const int white = whiteInRow(bmp, kPauseItemY + kPauseRowH * r);
        if ((r == row) != (white > 60))
            return false;
    }
    return true;
}
auto pauseItemLit(int row)
{
    return [row](const std::vector<uint8_t>& b) { return onlyRowLit(b, row, {0, 1, 2, 3, 4}); };
}
auto quitAnswerLit(int answer)
{
    return [answer](const std::vector<uint8_t>& b) {
        const int y = kPauseItemY + kPauseRowH * 6;
        return countColour(b, 40, y - 10, 290, y + 10, 255, 192, 96) > 40 &&
               onlyRowLit(b, 7 + answer, {7, 8});
    };
}

// Whether a side's field (side 0's from x 32, side 1's from 344) differs
// between two screenshots.
bool fieldChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0 = 32)
{
    if (a.empty() || b.empty())
        return false;
    for (int y = 40; y < 440; ++y) {
        const size_t at = 54 + (size_t(479 - y) * 640 + size_t(x0)) * 3;
        if (!std::equal(a.begin() + at, a.begin() + at + 264 * 3, b.begin() + at))
            return true;
    }
    return false;
}

// Play runs on without the pause menu: both fields moved between the last
// two screenshots (a paused game shows them frozen).
bool stillPlaying(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& latest)
{
    return !pauseTitleShown(latest) && fieldChanged(previous, latest) &&
           fieldChanged(previous, latest, 344);
}

} // namespace

// Story Mode from the keyboard: Escape opens the pause menu on the player's
// field, the arrows move its cursor (over the greyed card item), Escape
// resumes play; opened again, "return to title" asks in its quit box, and
// "yes" takes the game back to the title's character page.
TEST_F(ShippedTest, TheStoryGamePausesFromTheKeyboardAndLeavesThroughTheQuitBox)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    auto inGame = [&](const std::vector<uint8_t>& b) {
        return !menuRowLit(b, 0) && !labelLit(b, 240) && !chara0(b) && fieldShowsPlay(b, 32) &&
               !pauseTitleShown(b);
    };
    walkToStoryStage(w, inGame, "pause");
    if (HasFatalFailure())
        return;
    // The game takes no pause in the first half second of a round: the walk
    // presses again while the menu has not come.
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "pause_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "pause_menu_title_item.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(3), "pause_menu_manual_item.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, pauseItemLit(1), "pause_menu_up.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, pauseItemLit(0), "pause_menu_resume_item.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, inGame, "pause_resumed.bmp"));
    // Play goes on: the player's field changes from shot to shot.
    const std::vector<uint8_t> before = w.shot();
    bool moved = false;
    for (int i = 0; i < 10 && !moved; ++i)
        moved = fieldChanged(before, w.shot());
    EXPECT_TRUE(moved);
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "pause_menu_again.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "pause_menu_again_title_item.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, quitAnswerLit(1), "pause_quit_box.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, quitAnswerLit(0), "pause_quit_box_yes.bmp"));
    // Return again only while the quit box still shows: on a busy machine the
    // title can take longer than the walk waits, and a second Return there
    // starts a new game from its character page.
    EXPECT_TRUE(
        reachOnce(w, VK_RETURN, stillShows(quitAnswerLit(0)), chara0, "pause_back_on_chara.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// VS Mode against the CPU with the first two characters: each side plays the
// enemy script of the rival's character, and a screenshot shows each side's
// boss on its own field in its colour: the second character's blue one on
// the left, the first's red one on the right.
TEST_F(ShippedTest, TheTitleStartsAVersusGameWithEnemiesOnBothFields)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto vsLabel = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 190 + 36 * c); };
    };
    auto level = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 200 + 40 * c); };
    };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); }, "vs_main_menu.bmp"));
    ASSERT_TRUE(w.reach(
        VK_DOWN, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 1); },
        "vs_main_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(0), "vs_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(1), "vs_menu_cpu.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, level(1), "vs_level.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, level(0), "vs_level_easy.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); },
        "vs_chara.bmp"));
    int red = 0, blue = 0;
    auto bosses = [&](const std::vector<uint8_t>& b) {
        // The middles of the bosses' bodies at (0, 96) of their fields.
        blue = pixelsAround(b, 164, 112, 64, 96, 224);
        red = pixelsAround(b, 476, 112, 224, 64, 64);
        return red > 150 && blue > 150;
    };
    // Side 0 takes character 0; side 1 (the CPU, chosen with the same keys)
    // moves to character 1 and takes it.
    w.press(VK_RETURN);
    ASSERT_TRUE(w.reach(
        VK_RIGHT, [](const std::vector<uint8_t>& b) { return portraitShows(b, 520, 0x4060C0); },
        "vs_chara_side1.bmp"));
    EXPECT_TRUE(w.reach(VK_RETURN, bosses, "game_scene_enemies.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    EXPECT_GT(red, 150);
    EXPECT_GT(blue, 150);
}

// Holds the slow key (Shift) while an arrow is pressed: the character page's
// card menu steps the side's start card.
void stepCard(HWND wnd, WORD arrow)
{
    focusWindow(wnd);
    sendKey(VK_SHIFT, 0);
    Sleep(150);
    holdKey(arrow);
    sendKey(VK_SHIFT, KEYEVENTF_KEYUP);
    Sleep(150);
}

// VS Mode with the rule "All Card" set in the versus rules, against the CPU:
// each side steps its start card with Shift and the arrows on the character
// page, where the compact cards show the cards' Japanese labels and the hint;
// the game starts with both cards in play, each shown in its side's card row,
// and the character page the title reopens on offers the same cards again.
TEST_F(ShippedTest, TheAllCardRuleLetsEachSideChooseItsStartCard)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto vsLabel = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 190 + 36 * c); };
    };
    auto anything = [](const std::vector<uint8_t>&) { return true; };
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); }, "cards_main_menu.bmp"));
    ASSERT_TRUE(w.reach(
        VK_DOWN, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 1); },
        "cards_main_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(0), "cards_vs_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(1), "cards_vs_menu_1.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(2), "cards_vs_menu_2.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(3), "cards_vs_menu_rules.bmp"));
    // The rules: down to the card rule, two steps right from "Random" to
    // "All Card", confirm, then cancel to "Quit" and confirm it.
    w.press(VK_RETURN);
    Sleep(1500);
    for (WORD k : {VK_DOWN, VK_DOWN, VK_RETURN, VK_RIGHT, VK_RIGHT}) {
        w.press(k);
        Sleep(500);
    }
    ASSERT_TRUE(w.reach(0, anything, "cards_rules_all_card.bmp"));
    for (WORD k : {VK_RETURN, VK_ESCAPE, VK_RETURN}) {
        w.press(k);
        Sleep(500);
    }
    ASSERT_TRUE(w.reach(0, vsLabel(3), "cards_rules_closed.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, vsLabel(2), "cards_vs_menu_back_2.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, vsLabel(1), "cards_vs_menu_cpu.bmp"));
    const auto normal = [](const std::vector<uint8_t>& b) { return labelLit(b, 240); };
    ASSERT_TRUE(w.reach(VK_RETURN, normal, "cards_level_normal.bmp"));
    ASSERT_TRUE(reachOnce(w, VK_RETURN, stillShows(normal), chara0, "cards_chara.bmp"));
    Sleep(1500);
    // Side 0 steps its card right twice and left once; side 1 right three times.
    for (WORD k : {VK_RIGHT, VK_RIGHT, VK_LEFT}) {
        stepCard(wnd, k);
        Sleep(300);
    }
    // The compact card's label and, below it, the hint for the slow key in
    // white on the dark page.
    ASSERT_TRUE(w.reach(
        0,
        [](const std::vector<uint8_t>& b) {
            return countColour(b, 90, 402, 190, 424, 255, 255, 255) > 40 &&
                   countColour(b, 140, 418, 260, 448, 255, 255, 255) > 40;
        },
        "cards_side0_card.bmp"));
    w.press(VK_RETURN);
    Sleep(800);
    for (int i = 0; i < 3; ++i) {
        stepCard(wnd, VK_RIGHT);
        Sleep(300);
    }
    const std::vector<uint8_t> chosen = w.shot();
    w.keepAs("cards_side1_card.bmp");
    ASSERT_FALSE(chosen.empty());
    // In play, each side's card row shows its card at the bottom left of its
    // own field: the small pictures of card 1 (side 0 stepped to it from card
    // 0) and card 3 (side 1's), and neither in the other's corner.
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [](const std::vector<uint8_t>& b) {
            return fieldsShowPlay(b) && countColour(b, 16, 400, 76, 464, 104, 72, 120) > 100 &&
                   countColour(b, 328, 400, 388, 464, 124, 76, 148) > 100 &&
                   countColour(b, 328, 400, 388, 464, 104, 72, 120) < 20 &&
                   countColour(b, 16, 400, 76, 464, 124, 76, 148) < 20;
        },
        "cards_in_game.bmp"));
    // Back through the pause menu: "return to title", "yes".
    ASSERT_TRUE(reachOnce(w, VK_ESCAPE, stillPlaying, pauseItemLit(0), "cards_pause.bmp"));
    ASSERT_TRUE(reachOnce(w, VK_DOWN, stillShows(pauseItemLit(0)), pauseItemLit(1),
                          "cards_pause_title_item.bmp"));
    ASSERT_TRUE(reachOnce(w, VK_RETURN, stillShows(pauseItemLit(1)), quitAnswerLit(1),
                          "cards_quit_box.bmp"));
    ASSERT_TRUE(reachOnce(w, VK_UP, stillShows(quitAnswerLit(1)), quitAnswerLit(0),
                          "cards_quit_box_yes.bmp"));
    ASSERT_TRUE(
        reachOnce(w, VK_RETURN, stillShows(quitAnswerLit(0)), chara0, "cards_back_on_chara.bmp"));
    // The page the title reopens on offers both cards again: the labels
    // read as before the game.
    auto sameLabels = [&](const std::vector<uint8_t>& b) {
        int same = 0, all = 0;
        for (int x0 : {90, 460})
            for (int y = 402; y < 424; ++y)
                for (int x = x0; x < x0 + 90; ++x, ++all)
                    same += countColour(b, x, y, x + 1, y + 1, 255, 255, 255) ==
                            countColour(chosen, x, y, x + 1, y + 1, 255, 255, 255);
        return same * 100 >= all * 97 && countColour(b, 90, 402, 180, 424, 255, 255, 255) > 40;
    };
    EXPECT_TRUE(w.reach(0, sameLabels, "cards_back_on_chara_cards.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// A versus game of two CPU sides started through the title (VS Mode, "CPU VS
// CPU", the first two characters), which plays on (its backgrounds fill both
// fields) until the window is closed, and the game ends cleanly from inside
// play. The length of play is counted in screenshots the game took, however
// slow its frames.
TEST_F(ShippedTest, TheChargeButtonPlaysAGameOfTwoCpuSides)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto vsLabel = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 190 + 36 * c); };
    };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); }, "cpu_main_menu.bmp"));
    ASSERT_TRUE(w.reach(
        VK_DOWN, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 1); },
        "cpu_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(0), "cpu_vs_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(1), "cpu_vs_menu_1.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(2), "cpu_vs_menu_2.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return labelLit(b, 240); },
        "cpu_level.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); },
        "cpu_chara.bmp"));
    w.press(VK_RETURN);
    ASSERT_TRUE(w.reach(
        VK_RIGHT, [](const std::vector<uint8_t>& b) { return portraitShows(b, 520, 0x4060C0); },
        "cpu_chara_side1.bmp"));
    EXPECT_TRUE(w.reach(VK_RETURN, fieldsShowPlay, "cpu_game.bmp"));
    // The soak plays longer (VEMO_SHIPPED_PLAY_SHOTS screenshots).
    const char* play = std::getenv("VEMO_SHIPPED_PLAY_SHOTS");
    const int length = play ? std::max(1, std::atoi(play)) : 10;
    int played = 0;
    for (int missed = 0; played < length && missed < 30;) {
        if (!w.shot().empty()) {
            ++played;
            missed = 0;
        } else {
            ++missed;
        }
    }
    EXPECT_GE(played, length) << "the game stopped taking screenshots";
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// The shipped game starts its sound while loading and plays the title music.
// The game inherits this program's sound sink, which no other test shares.
TEST_F(ShippedTest, TheTitleMusicReachesTheSoundSink)
{
    const std::wstring sink = sinkPath();
    if (sink.empty())
        GTEST_SKIP() << "VEMO_ALSA_FILE is not set (run through scripts/test)";
    DeleteFileW(sink.c_str());

    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    // Wine's mixer writes 32-bit float stereo; poll until the music shows.
    float peak = 0;
    const DWORD t0 = GetTickCount();
    while (peak < 0.05f && GetTickCount() - t0 < kTimeoutMs) {
        peak = std::max(peak, sinkPeak());
        if (peak < 0.05f)
            Sleep(50);
    }
    EXPECT_GE(peak, 0.05f) << "no music reached the sink";
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

namespace {

// A 24-bit screenshot as the game writes it (rows bottom up); empty when the
// file is not a whole one.
ImageArgb parseBitmap(const std::vector<uint8_t>& f)
{
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || f[28] != 24)
        return ImageArgb();
    int32_t w = 0, h = 0;
    std::memcpy(&w, &f[18], 4);
    std::memcpy(&h, &f[22], 4);
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (w <= 0 || h <= 0 || f.size() < 54 + row * static_cast<size_t>(h))
        return ImageArgb();
    ImageArgb img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &f[54 + row * static_cast<size_t>(h - 1 - y) + x * 3];
            img.at(x, y) = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return img;
}

// A screenshot that has just appeared, read again until it reads whole: a
// busy machine can deny the first reads. Empty only when it never does.
ImageArgb readBitmap(const std::wstring& path)
{
    ImageArgb img;
    const DWORD t0 = GetTickCount();
    while ((img = parseBitmap(readFile(path, 1 << 24))).pixels.empty() &&
           GetTickCount() - t0 < kTimeoutMs)
        Sleep(20);
    return img;
}

// Keeps a copy for a person to look at: "shots\<name>" beside the program.
void keepShot(const ImageArgb& img, const std::string& name)
{
    const std::wstring dir = folderOfThisProgram() + L"\\shots";
    CreateDirectoryW(dir.c_str(), nullptr);
    writeFile(dir + L"\\" + std::wstring(name.begin(), name.end()), encodePng(img));
}

} // namespace

// Closing the window while the loading screen still loads ends the program
// normally: the loader stops and nothing is reported.
TEST_F(ShippedTest, ClosedWhileLoadingEndsCleanly)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// The boot in each window size ends on the title in the screen frame: the
// frame art lies round the two playfields at every display scale. The first
// and last screenshots are kept for a person to look at. The borderless
// modes on the 1920x1440 desktop draw at scale 2, mode 8 into a back buffer
// of the desktop's size: the screenshot's centred game area shows the frame
// just as the window of 1280x960 does.
TEST_F(ShippedTest, BootEndsOnTheTitleInTheScreenFrame)
{
    const struct {
        uint8_t mode;
        int width, height;
        const char* name;
    } modes[] = {{3, 640, 480, "640"},
                 {4, 960, 720, "960"},
                 {5, 1280, 960, "1280"},
                 {8, 1280, 960, "borderless8"},
                 {9, 1280, 960, "borderless9"}};
    // The soak boots in the first mode only: each of its runs is one boot.
    const char* soak = std::getenv("VEMO_SHIPPED_BOOT_MODES");
    const size_t count = soak ? std::min<size_t>(std::strtoul(soak, nullptr, 10), 5) : 5;
    for (const auto& m : modes) {
        if (&m - modes >= static_cast<ptrdiff_t>(count))
            break;
        SCOPED_TRACE(m.name);
        writeConfig(m.mode);
        Game game(dir_, appData_);
        ASSERT_TRUE(game.started());
        HWND wnd = game.waitWindow(L"BASE");
        ASSERT_NE(wnd, nullptr);
        focusWindow(wnd);
        const std::wstring shots = userDir_ + L"\\snapshot\\";
        auto shot = [&](int n) {
            wchar_t name[32];
            swprintf(name, 32, L"vemo_%.3d.bmp", n);
            return shots + name;
        };
        // Screenshots until the title shows in the frame and has taken the
        // loading picture away (after 180 frames of the loading screen).
        const float s = m.width / 640.0f;
        auto pictureShows = [&](const ImageArgb& img) {
            return ((img.at(static_cast<int>(252 * s), static_cast<int>(200 * s)) >> 16) & 0xFF) >
                   120;
        };
        auto framed = [&](const ImageArgb& img) {
            const uint32_t panel = img.at(static_cast<int>(4 * s), static_cast<int>(300 * s));
            return (panel & 0xFF) > 100 && ((panel >> 16) & 0xFF) < 80;
        };
        // Pixels are read only from a whole screenshot of the window's size.
        auto readShot = [&](int n) {
            ImageArgb img = readBitmap(shot(n));
            EXPECT_EQ(img.width, m.width) << "screenshot " << n;
            EXPECT_EQ(img.height, m.height) << "screenshot " << n;
            return img.width == m.width && img.height == m.height ? img : ImageArgb();
        };
        ASSERT_TRUE(takeScreenshot(shot(0)));
        const ImageArgb loading = readShot(0);
        ASSERT_FALSE(loading.pixels.empty());
        ImageArgb title = loading;
        // Every later screenshot takes the number after the first (its file
        // is removed before each), so a slow boot does not fill the disk. The
        // time bound only ends a boot that never reaches the title.
        const DWORD t0 = GetTickCount();
        int taken = 1;
        while ((pictureShows(title) || !framed(title)) && GetTickCount() - t0 < 6 * kTimeoutMs) {
            DeleteFileW(shot(1).c_str());
            ASSERT_TRUE(takeScreenshot(shot(1)));
            title = readShot(1);
            ASSERT_FALSE(title.pixels.empty());
            ++taken;
        }
        SCOPED_TRACE(std::to_string(taken) + " screenshots in " +
                     std::to_string((GetTickCount() - t0) / 1000) + " s");
        PostMessageW(wnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(endsCleanly(game));

        const std::string name = m.name;
        ASSERT_EQ(title.width, m.width);
        ASSERT_EQ(title.height, m.height);
        EXPECT_FALSE(pictureShows(title));
        keepShot(loading, "boot_first_" + name + ".png");
        keepShot(title, "boot_title_" + name + ".png");
        // The frame's panel left of side 0's field and between the fields
        // (the title's moving background shows inside the fields).
        for (int x : {4, 320}) {
            const uint32_t panel = title.at(static_cast<int>(x * s), static_cast<int>(300 * s));
            EXPECT_GT(panel & 0xFF, 100u) << std::hex << panel << " at x " << x;
            EXPECT_LT((panel >> 16) & 0xFF, 80u) << std::hex << panel << " at x " << x;
        }
        removeTree(userDir_ + L"\\snapshot");
    }
}

// A start on writer-made score files (every story cleared) whose main file
// has a damaged progress record: the damaged file is kept beside it, the
// main menu offers "Online VS Mode" (the record came from the backup: the
// cursor stops on it), the user closes the window with Alt+F4, and the log
// box at exit names the file and the backup the record came from instead.
// Nothing is saved over the backup.
TEST_F(ShippedTest, ADamagedScoreFileIsKeptAndNamedInTheLogBoxAtExit)
{
    writeConfig(3);
    auto chunks = scorewriter::fullBody(41, true);
    const std::vector<uint8_t> backup = scorewriter::scoreFile(scorewriter::joinChunks(chunks));
    chunks[20][100] ^= 0x5a;
    const std::vector<uint8_t> damaged = scorewriter::scoreFile(scorewriter::joinChunks(chunks));
    ASSERT_TRUE(writeFile(userDir_ + L"\\scorevemo.dat", damaged));
    ASSERT_TRUE(writeFile(userDir_ + L"\\scorevemobak.dat", backup));
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    // The loading screen reads the files.
    EXPECT_TRUE(
        waitFor([&] { return readFile(userDir_ + L"\\scorevemo.dat.damaged", 1 << 20) == damaged; },
                6 * kTimeoutMs));
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto row = [](int r) {
        return [r](const std::vector<uint8_t>& b) { return menuRowLit(b, r); };
    };
    ASSERT_TRUE(w.reach(0, row(0), "damaged_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, row(1), "damaged_main_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, row(2), "damaged_main_menu_online.bmp"));
    HWND box = nullptr;
    for (int i = 0; i < 20 && !box; ++i) {
        focusWindow(wnd);
        pressKeys({VK_MENU, VK_F4});
        box = game.waitWindow(L"#32770", L"log", 1000);
    }
    ASSERT_NE(box, nullptr) << "Alt+F4 closed the window";
    const std::wstring text = boxText(box);
    EXPECT_NE(text.find(L"scorevemo.dat"), std::wstring::npos) << shiftJis(text);
    EXPECT_NE(text.find(L"scorevemobak.dat"), std::wstring::npos) << shiftJis(text);
    EXPECT_EQ(closeBox(game, box), 0);
    EXPECT_EQ(differences(readFile(userDir_ + L"\\scorevemobak.dat", 1 << 20), backup), "");
}

namespace {

// The title pages' walks: long under a loaded machine, so they run as a ctest
// entry of their own.
class ShippedPagesTest : public ShippedTest {};

// A screenshot of any mode's size (the picture doubles at 1280x960), read
// once its writer has finished it; rows bottom up.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> bmp;
    // Pixels within 16 of a colour in a box of the 640x480 layout.
    int count(int x0, int y0, int x1, int y1, uint32_t rgb) const
    {
        if (width <= 0)
            return 0;
        const int s = width / 640;
        const int stride = (width * 3 + 3) & ~3;
        int n = 0;
        for (int y = y0 * s; y < y1 * s && y < height; ++y)
            for (int x = x0 * s; x < x1 * s && x < width; ++x) {
                const uint8_t* p = &bmp[54 + size_t(height - 1 - y) * stride + size_t(x) * 3];
                n += std::abs(p[2] - int(rgb >> 16)) < 16 &&
                     std::abs(p[1] - int(rgb >> 8 & 0xFF)) < 16 &&
                     std::abs(p[0] - int(rgb & 0xFF)) < 16;
            }
        return n / (s * s);
    }
};

Shot readShot(const std::wstring& path)
{
    Shot s;
    for (int i = 0; i < 100; ++i) {
        Sleep(20);
        const std::vector<uint8_t> b = readFile(path, 16 << 20);
        if (b.size() < 54)
            continue;
        int w = 0, h = 0;
        std::memcpy(&w, &b[18], 4);
        std::memcpy(&h, &b[22], 4);
        if (w <= 0 || h <= 0 || b.size() != 54u + size_t((w * 3 + 3) & ~3) * h)
            continue;
        s.width = w;
        s.height = h;
        s.bmp = b;
        return s;
    }
    return s;
}

// A user on the title's pages: keys into the game window, screenshots of
// what it shows kept in "shots" beside this program.
class PageWalker {
public:
    PageWalker(HWND wnd, const std::wstring& userDir) : wnd_(wnd), userDir_(userDir) {}
    void press(WORD k)
    {
        focusWindow(wnd_);
        holdKey(k);
    }
    Shot shot()
    {
        wchar_t name[40];
        swprintf(name, 40, L"\\snapshot\\vemo_%03d.bmp", next_);
        const std::wstring path = userDir_ + name;
        if (!takeScreenshot(path))
            return {};
        ++next_;
        last_ = path;
        return readShot(path);
    }
    template <class Seen> bool reach(WORD key, Seen seen, const char* keep)
    {
        const DWORD t0 = GetTickCount();
        DWORD pressed = 0;
        bool ok = false;
        while (!ok && GetTickCount() - t0 < 6 * kTimeoutMs) {
            if (key && (pressed == 0 || GetTickCount() - pressed > 4000)) {
                press(key);
                pressed = GetTickCount();
            }
            Sleep(300);
            const Shot s = shot();
            ok = s.width > 0 && seen(s);
        }
        const std::wstring dir = folderOfThisProgram() + L"\\shots";
        CreateDirectoryW(dir.c_str(), nullptr);
        const std::string n = keep;
        CopyFileW(last_.c_str(), (dir + L"\\" + std::wstring(n.begin(), n.end())).c_str(), FALSE);
        return ok;
    }

private:
    HWND wnd_;
    std::wstring userDir_, last_;
    int next_ = 0;
};

// The client area of a window as the screen shows it, in the layout of a
// screenshot file: for the pages where P is a key like any other and takes no
// screenshot.
Shot captureShot(HWND wnd)
{
    RECT r{};
    GetClientRect(wnd, &r);
    POINT origin{0, 0};
    ClientToScreen(wnd, &origin);
    Shot s;
    if (r.right <= 0 || r.bottom <= 0)
        return s;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = r.right;
    bi.bmiHeader.biHeight = r.bottom; // bottom-up rows, as in the files
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits) {
        HGDIOBJ old = SelectObject(dc, bmp);
        if (BitBlt(dc, 0, 0, r.right, r.bottom, screen, origin.x, origin.y, SRCCOPY)) {
            const size_t size = size_t((r.right * 3 + 3) & ~3) * size_t(r.bottom);
            s.width = r.right;
            s.height = r.bottom;
            s.bmp.assign(54, 0);
            s.bmp.insert(s.bmp.end(), static_cast<uint8_t*>(bits),
                         static_cast<uint8_t*>(bits) + size);
        }
        SelectObject(dc, old);
        DeleteObject(bmp);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return s;
}

// A key held until `changed` holds, then let go, for a press that must be
// taken once. A short press whose going down and up both come between two
// frames of a busy game is never seen; a held key repeats only after 26
// frames, and the change here comes within a few. Pressed again when nothing
// changed for a long while (the window was not the foreground one).
template <class Changed> bool holdKeyUntil(HWND wnd, WORD key, Changed changed)
{
    for (int tries = 0; tries < 2; ++tries) {
        focusWindow(wnd);
        sendKey(key, 0);
        const bool ok = waitFor(changed, 3 * kTimeoutMs);
        sendKey(key, KEYEVENTF_KEYUP);
        if (ok)
            return true;
    }
    return false;
}

// The lit row of a menu drawn by the on-screen text (the cursor's colour).
auto rowLit(int x, int y)
{
    return [x, y](const Shot& s) { return s.count(x, y, x + 190, y + 20, 0xFFFF80) > 20; };
}
auto mainRow(int row)
{
    return rowLit(32, 250 + 25 * row);
}

} // namespace

// Options: the music volume down to 80, the screen to a window of the size the
// desktop fits (1280x960: the picture doubles), then the key configuration:
// player 1 types A and the other eight keys as they were. vemo.cfg keeps all
// of it after the game ends.
TEST_F(ShippedPagesTest, OptionsAndKeyConfigurationUnderAUsersKeys)
{
    writeConfig(3);
    // The fitting size this desktop gives (1920x1440: a window of 1280x960
    // with its frame), as a start in a borderless mode would have stored it.
    std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    cfg[206] = 2;
    ASSERT_TRUE(writeFile(userDir_ + L"\\vemo.cfg", cfg));
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    PageWalker w(wnd, userDir_);
    ASSERT_TRUE(w.reach(0, mainRow(0), "pages_menu.bmp"));
    for (int row : {1, 3, 4, 5})
        ASSERT_TRUE(w.reach(VK_DOWN, mainRow(row), "pages_menu_down.bmp")) << row;
    auto optionRow = [](int row) { return rowLit(140, 120 + 28 * row); };
    ASSERT_TRUE(w.reach(VK_RETURN, optionRow(0), "pages_option.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, optionRow(1), "pages_option_bgm.bmp"));
    for (int i = 0; i < 4; ++i) {
        w.press(VK_LEFT);
        Sleep(200);
    }
    ASSERT_TRUE(w.reach(VK_UP, optionRow(0), "pages_option_bgm80.bmp"));
    // Each screen change is awaited by the window it makes, not by a while:
    // the page takes no key until the device has changed mode, which a busy
    // machine takes seconds for.
    auto clientIs = [&](int width, int height, bool caption) {
        return [=] {
            RECT r{};
            GetClientRect(wnd, &r);
            const bool framed = (GetWindowLongW(wnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
            return r.right == width && r.bottom == height && framed == caption;
        };
    };
    const int desktopW = GetSystemMetrics(SM_CXSCREEN), desktopH = GetSystemMetrics(SM_CYSCREEN);
    // window -> borderless dot by dot
    ASSERT_TRUE(holdKeyUntil(wnd, VK_RIGHT, clientIs(desktopW, desktopH, false)))
        << "not borderless over the desktop";
    // -> the largest window the desktop fits
    ASSERT_TRUE(holdKeyUntil(wnd, VK_LEFT, clientIs(1280, 960, true))) << "no window of 1280x960";
    ASSERT_TRUE(w.reach(
        0, [](const Shot& s) { return s.width == 1280 && rowLit(140, 120)(s); },
        "pages_option_1280.bmp"));
    for (int row : {1, 2, 3})
        ASSERT_TRUE(w.reach(VK_DOWN, optionRow(row), "pages_option_keyrow.bmp")) << row;
    auto selectRow = [](int row) { return rowLit(308, 136 + 28 * row); };
    ASSERT_TRUE(w.reach(VK_RETURN, selectRow(0), "pages_controller_select.bmp"));
    // The key page binds any key held, the screenshot key P too, so it is
    // watched on the screen instead. A row takes a key only 15 frames after
    // the last, however long a busy machine makes them: each key is held
    // until the cursor has left its row (a key still held is not taken
    // twice).
    auto keyRow = [](int row) { return rowLit(168, 158 + 28 * row); };
    auto screenShows = [&](auto seen) { return [=] { return seen(captureShot(wnd)); }; };
    w.press(VK_RETURN);
    ASSERT_TRUE(waitFor(screenShows(keyRow(0)), 3 * kTimeoutMs)) << "no key page";
    const WORD keys[9] = {'A', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (int row = 0; row < 9; ++row)
        ASSERT_TRUE(holdKeyUntil(wnd, keys[row], screenShows(keyRow(row + 1)))) << row;
    // "Quit": back to the controller select page.
    ASSERT_TRUE(holdKeyUntil(wnd, 'Z', screenShows(selectRow(0))));
    ASSERT_TRUE(w.reach(0, selectRow(0), "pages_controller_again.bmp"));
    for (int row : {1, 2, 3})
        ASSERT_TRUE(w.reach(VK_DOWN, selectRow(row), "pages_controller_quit.bmp")) << row;
    ASSERT_TRUE(w.reach(VK_RETURN, optionRow(0), "pages_option_again.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, optionRow(5), "pages_option_quit.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(5), "pages_menu_again.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    EXPECT_EQ(cfg[202], 80);
    EXPECT_EQ(cfg[199], 5);
    const int want[9] = {'A', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(cfg[4 + 2 * 18 + 2 * k] | cfg[5 + 2 * 18 + 2 * k] << 8, want[k]) << k;
}

// The manual: page 3, the next page, back to the list and the menu.
TEST_F(ShippedPagesTest, TheManualTurnsItsPages)
{
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    PageWalker w(wnd, userDir_);
    ASSERT_TRUE(w.reach(0, mainRow(0), "manual_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, mainRow(7), "manual_menu_quit.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, mainRow(6), "manual_menu_manual.bmp"));
    auto entryLit = [](int i) {
        return [i](const Shot& s) {
            return s.count(490, 103 + 24 * i, 560, 117 + 24 * i, 0xFFFF60) > 20;
        };
    };
    // The page picture: its number's colour fills bars across the page.
    auto pageShows = [](uint32_t rgb) {
        return [rgb](const Shot& s) { return s.count(30, 40, 400, 440, rgb) > 1500; };
    };
    ASSERT_TRUE(w.reach(VK_RETURN, entryLit(0), "manual_list.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, entryLit(1), "manual_list_2.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, entryLit(2), "manual_list_3.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, pageShows(0x4060E0), "manual_page_3.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pageShows(0xE0C040), "manual_page_4.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, entryLit(3), "manual_list_again.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(6), "manual_menu_again.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

namespace {

// The walks that start from saved progress and end by reading what the game
// saved: a ctest entry of their own, each takes minutes.
class ShippedSavedTest : public ShippedTest {
protected:
    // Both score files of one writer-made state whose progress record `edit`
    // changes first (the record is sealed again).
    template <class Edit> void writeScoreFiles(Edit edit)
    {
        auto chunks = scorewriter::fullBody(7);
        edit(chunks[20]);
        scorewriter::sealChunk(chunks[20]);
        const std::vector<uint8_t> file = scorewriter::scoreFile(scorewriter::joinChunks(chunks));
        ASSERT_TRUE(writeFile(userDir_ + L"\\scorevemo.dat", file));
        ASSERT_TRUE(writeFile(userDir_ + L"\\scorevemobak.dat", file));
    }
    // The decoded body of a saved file whose every chunk is whole; empty when
    // the file is missing, damaged or a chunk fails its checksum.
    std::vector<uint8_t> savedBody(const wchar_t* name)
    {
        std::vector<uint8_t> body = scorewriter::decodeBody(readFile(userDir_ + name, 1 << 20));
        if (body.size() != 20 * scorewriter::kCharaSize + scorewriter::kProgressSize)
            return {};
        for (size_t at = 0; at < body.size();) {
            const size_t size = at < 20 * scorewriter::kCharaSize ? scorewriter::kCharaSize
                                                                  : scorewriter::kProgressSize;
            const std::vector<uint8_t> chunk(body.begin() + at, body.begin() + at + size);
            uint32_t sum = 0;
            std::memcpy(&sum, &chunk[4], 4);
            if (sum != scorewriter::chunkSum(chunk))
                return {};
            at += size;
        }
        return body;
    }
    static uint32_t word(const std::vector<uint8_t>& b, size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, &b[at], 4);
        return v;
    }
    static constexpr size_t kPlayCount = 2816;     // in a character's chunk
    static constexpr size_t kProgress = 20 * 9528; // the progress record in the body
    static constexpr size_t kMusicHeard = 54, kTrophies = 172, kAllCleared = 718;
};

// The sink's size in bytes: where the next samples will be.
long long sinkSize()
{
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(sinkPath().c_str(), GetFileExInfoStandard, &a))
        return 0;
    return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}
float sinkPeakFrom(long long at)
{
    float peak = 0;
    for (float s : sinkSamples(at))
        peak = std::max(peak, std::fabs(s));
    return peak;
}
// Music reaches the sink again within a while (sound effects of the press
// are over before it looks).
bool musicPlays()
{
    Sleep(1500);
    const long long at = sinkSize();
    return waitFor([&] { return sinkPeakFrom(at) >= 0.05f; }, 3 * kTimeoutMs);
}
// Nothing reaches the sink for two seconds once the press's sound is over.
bool musicStopped()
{
    Sleep(2000);
    const long long at = sinkSize();
    Sleep(2000);
    return sinkPeakFrom(at) < 0.01f;
}

} // namespace

// A fresh user folder: Story Mode, a game, back to the title through the
// pause menu's quit box, back to the main menu and "Quit". Both score files
// load whole; the main one counts the game for the character played, and the
// backup holds what the main file held before the last save.
TEST_F(ShippedSavedTest, AFreshFolderSavesThePlayCountAndKeepsTheBackupOneSaveBehind)
{
    writeConfig(3);
    ASSERT_FALSE(exists(userDir_ + L"\\scorevemo.dat"));
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto row = [](int r) {
        return [r](const std::vector<uint8_t>& b) { return menuRowLit(b, r); };
    };
    auto level = [](const std::vector<uint8_t>& b) { return labelLit(b, 240); };
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    auto inGame = [&](const std::vector<uint8_t>& b) {
        return !menuRowLit(b, 0) && !level(b) && !chara0(b) && fieldShowsPlay(b, 32) &&
               !pauseTitleShown(b);
    };
    ASSERT_TRUE(w.reach(0, row(0), "saved_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, level, "saved_level.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "saved_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, inGame, "saved_stage1.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "saved_pause.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "saved_pause_title_item.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, quitAnswerLit(1), "saved_quit_box.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, quitAnswerLit(0), "saved_quit_box_yes.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "saved_back_on_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, level, "saved_back_on_level.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, row(0), "saved_back_on_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, row(7), "saved_quit_row.bmp"));
    // The game's end saves once more: what the main file holds now is what
    // the backup must hold after it.
    const std::vector<uint8_t> before = readFile(userDir_ + L"\\scorevemo.dat", 1 << 20);
    ASSERT_FALSE(before.empty());
    // A press Wine drops while the focus moves is pressed again.
    int code = -1;
    for (int i = 0; i < 20 && code == -1; ++i) {
        focusWindow(wnd);
        holdKey(VK_RETURN);
        code = game.waitExit(3000);
    }
    EXPECT_EQ(code, 0);
    const std::vector<uint8_t> main = savedBody(L"\\scorevemo.dat");
    const std::vector<uint8_t> backup = savedBody(L"\\scorevemobak.dat");
    ASSERT_FALSE(main.empty()) << "the main file does not load whole";
    ASSERT_FALSE(backup.empty()) << "the backup does not load whole";
    EXPECT_EQ(word(main, kPlayCount), 1u) << "character 0's games";
    for (size_t c = 1; c < 20; ++c)
        EXPECT_EQ(word(main, c * scorewriter::kCharaSize + kPlayCount), 0u) << c;
    EXPECT_EQ(differences(readFile(userDir_ + L"\\scorevemobak.dat", 1 << 20), before), "");
}

// The music room on writer-made files where tracks 1 and 3 have been heard
// and track 2 has not: confirming track 2 stops the music and shows its
// comment in the unheard colour, track 3 plays on its first confirm, track 2
// again stops the music and plays on the second confirm; back to the menu.
TEST_F(ShippedSavedTest, TheMusicRoomPlaysHeardTracksAndAnUnheardOneOnTheSecondConfirm)
{
    if (sinkPath().empty())
        GTEST_SKIP() << "VEMO_ALSA_FILE is not set (run through scripts/test)";
    writeConfig(3);
    writeScoreFiles([](std::vector<uint8_t>& p) {
        for (int k = 0; k < 34; ++k)
            p[kMusicHeard + k] = k != 1;
        p[kAllCleared] = 0;
    });
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    PageWalker w(wnd, userDir_);
    // The chosen entry is yellow; the comment of an unheard track shown for
    // a preview is light blue.
    auto entryLit = [](int i) {
        return [i](const Shot& s) {
            return s.count(0, 176 + 40 * i, 330, 208 + 40 * i, 0xFFFF78) > 20;
        };
    };
    auto previewComment = [](const Shot& s) { return s.count(170, 190, 640, 400, 0x8080FF) > 50; };
    ASSERT_TRUE(w.reach(0, mainRow(0), "music_menu.bmp"));
    for (int r : {1, 3, 4})
        ASSERT_TRUE(w.reach(VK_DOWN, mainRow(r), "music_menu_row.bmp")) << r;
    ASSERT_TRUE(w.reach(VK_RETURN, entryLit(0), "music_room.bmp"));
    ASSERT_TRUE(musicPlays()) << "the title music";
    ASSERT_TRUE(w.reach(VK_DOWN, entryLit(1), "music_room_2.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, previewComment, "music_room_2_preview.bmp"));
    EXPECT_TRUE(musicStopped()) << "a first confirm on an unheard track";
    ASSERT_TRUE(w.reach(VK_DOWN, entryLit(2), "music_room_3.bmp"));
    w.press(VK_RETURN);
    EXPECT_TRUE(musicPlays()) << "a heard track on its first confirm";
    ASSERT_TRUE(w.reach(VK_UP, entryLit(1), "music_room_2_again.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, previewComment, "music_room_2_preview_again.bmp"));
    EXPECT_TRUE(musicStopped()) << "the unheard track's first confirm";
    ASSERT_TRUE(w.reach(
        VK_RETURN, [&](const Shot& s) { return !previewComment(s); }, "music_room_2_playing.bmp"));
    EXPECT_TRUE(musicPlays()) << "the unheard track's second confirm";
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(4), "music_menu_again.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// The achievement list on writer-made files with the first story's
// achievement earned: it replays that ending (its picture over the page) and
// comes back to the list; on the last row's first entry the hidden sequence
// typed on the keyboard opens "Online VS Mode", which the main menu skipped
// before, and the game saves it.
TEST_F(ShippedSavedTest, AnEarnedAchievementReplaysItsEndingAndTheHiddenSequenceOpensOnlineVs)
{
    writeConfig(3);
    writeScoreFiles([](std::vector<uint8_t>& p) {
        for (int k = 0; k < 23; ++k)
            p[kTrophies + k] = k == 0;
        p[kAllCleared] = 0;
    });
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    PageWalker w(wnd, userDir_);
    // An entry of the grid is white under the cursor, grey otherwise: the
    // grey entries of its first three rows show the page (the title's logo
    // is white where the first entry is).
    auto cellLit = [](int i) {
        return [i](const Shot& s) {
            const int x = 211 + 38 * (i % 6), y = 150 + 34 * (i / 6);
            return s.count(x - 4, y - 4, x + 34, y + 26, 0xFFFFFF) > 10 &&
                   s.count(245, 146, 440, 240, 0x707070) > 60;
        };
    };
    // The ending's picture over the top of the screen: its day sky.
    auto endingShows = [](const Shot& s) {
        if (s.width != 640)
            return false;
        int sky = 0;
        for (int y = 60; y < 170; y += 2)
            for (int x = 170; x < 470; x += 2) {
                const uint8_t* p = &s.bmp[54 + size_t(479 - y) * 640 * 3 + size_t(x) * 3];
                sky += p[0] >= 235 && p[1] >= 140 && p[1] <= 200 && p[2] >= 80 && p[2] <= 160;
            }
        return sky > 2000;
    };
    // The chosen achievement's name, white, stands between the ending's
    // picture and its first line: the page's texts give way to the ending
    // and come back after it.
    auto nameShows = [](const Shot& s) { return s.count(150, 280, 490, 298, 0xFFFFFF) > 40; };
    auto pageBack = [&](const Shot& s) { return cellLit(0)(s) && !endingShows(s) && nameShows(s); };
    ASSERT_TRUE(w.reach(0, mainRow(0), "trophy_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, mainRow(1), "trophy_menu_vs.bmp"));
    // "Online VS Mode" is not offered yet: the cursor passes over it.
    ASSERT_TRUE(w.reach(VK_DOWN, mainRow(3), "trophy_menu_achievement.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, cellLit(0), "trophy_list.bmp"));
    bool nameOverEnding = true;
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [&](const Shot& s) {
            nameOverEnding = nameShows(s);
            return endingShows(s);
        },
        "trophy_replayed_ending.bmp"));
    EXPECT_FALSE(nameOverEnding);
    ASSERT_TRUE(w.reach(0, pageBack, "trophy_list_after_ending.bmp"));
    for (int i : {6, 12, 18})
        ASSERT_TRUE(w.reach(VK_DOWN, cellLit(i), "trophy_list_last_row.bmp")) << i;
    // Typed without screenshots: the screenshot key would restart it.
    for (WORD k : {'V', 'E', 'M', 'O', 'V', 'E', 'R', 'S', 'U', 'S'})
        w.press(k);
    ASSERT_TRUE(w.reach(VK_ESCAPE, mainRow(3), "trophy_menu_again.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, mainRow(2), "trophy_menu_online.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
    const std::vector<uint8_t> main = savedBody(L"\\scorevemo.dat");
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(main[kProgress + kAllCleared], 1);
}

// Player 1's keyboard as the key configuration saved it (A for the shot, the
// other eight keys as they were): in Story Mode A fires shots above the
// player, and the game goes back to the title through the pause menu.
TEST_F(ShippedSavedTest, TheKeyTheConfigurationBoundFiresShotsInStoryMode)
{
    writeConfig(3);
    std::vector<uint8_t> cfg = readFile(userDir_ + L"\\vemo.cfg");
    ASSERT_EQ(cfg.size(), 256u);
    const int keys[9] = {'A', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (int k = 0; k < 9; ++k) {
        cfg[4 + 2 * 18 + 2 * k] = static_cast<uint8_t>(keys[k]);
        cfg[5 + 2 * 18 + 2 * k] = 0;
    }
    ASSERT_TRUE(writeFile(userDir_ + L"\\vemo.cfg", cfg));
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    auto level = [](const std::vector<uint8_t>& b) { return labelLit(b, 240); };
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    auto inGame = [&](const std::vector<uint8_t>& b) {
        return !menuRowLit(b, 0) && !level(b) && !chara0(b) && fieldShowsPlay(b, 32) &&
               !pauseTitleShown(b);
    };
    // Shots in the lighter colour of the player's body, over side 0's field.
    const uint32_t body = demoPlayerColour(0);
    const int r = int(((body >> 16) & 0xFF) | 0x80), g = int(((body >> 8) & 0xFF) | 0x80),
              b = int((body & 0xFF) | 0x80);
    auto shots = [&](const std::vector<uint8_t>& bmp) {
        return countColour(bmp, 40, 16, 290, 380, r, g, b);
    };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& bmp) { return menuRowLit(bmp, 0); },
        "keys_main_menu.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, level, "keys_level.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "keys_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, inGame, "keys_stage1.bmp"));
    const int idle = shots(w.shot());
    int firing = 0;
    focusWindow(wnd);
    sendKey('A', 0);
    const bool fired = w.reach(
        0,
        [&](const std::vector<uint8_t>& bmp) {
            firing = shots(bmp);
            // Enemy bullets near the shots' colour count too on a late
            // screenshot: wait until the shots clearly outnumber them.
            return inGame(bmp) && firing > 300 && firing > 10 * idle;
        },
        "keys_shots.bmp");
    sendKey('A', KEYEVENTF_KEYUP);
    EXPECT_TRUE(fired) << firing << " pixels of shots with A held";
    EXPECT_LT(idle, firing / 10) << "before A";
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "keys_pause.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "keys_pause_title_item.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, quitAnswerLit(1), "keys_quit_box.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, quitAnswerLit(0), "keys_quit_box_yes.bmp"));
    EXPECT_TRUE(w.reach(VK_RETURN, chara0, "keys_back_on_chara.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

namespace {

// The pause menu's own walks: long under a loaded machine, so they run as a
// ctest entry of their own.
class ShippedPauseTest : public ShippedTest {};

// The sound sink's size in bytes (0 when there is none).
long long sinkBytes()
{
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(sinkPath().c_str(), GetFileExInfoStandard, &a))
        return 0;
    return static_cast<long long>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
}

// The loudest sample the sink received over the next `ms` milliseconds.
float sinkPeakOver(DWORD ms)
{
    const long long from = sinkBytes();
    Sleep(ms);
    float peak = 0;
    for (float s : sinkSamples(from, sinkBytes()))
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// Side 0's menu back from what item `row` opened, the quit box closed: the
// item keeps the colour that marked it chosen.
auto pauseItemBack(int row)
{
    return [row](const std::vector<uint8_t>& b) {
        const int y = kPauseItemY + kPauseRowH * row, box = kPauseItemY + kPauseRowH * 6;
        return pauseTitleShown(b) && countColour(b, 40, y - 10, 290, y + 10, 255, 220, 64) > 60 &&
               countColour(b, 40, box - 10, 290, box + 10, 255, 192, 96) <= 40;
    };
}

// Side 0's menu hidden under one of its pages: no menu title, and the page
// shows lit text of its own on the left half.
bool menuPageShown(const std::vector<uint8_t>& bmp, int r, int g, int b)
{
    return !pauseTitleShown(bmp) && fieldShowsPlay(bmp, 344) &&
           countColour(bmp, 0, 0, 336, 480, r, g, b) > 40;
}

} // namespace

// A game against the CPU from the title: Escape opens the menu on side 0
// over the frozen fields; the held cards (the side's random start card, its
// Japanese text in the card box), the manual and the options each open and
// close back to the menu; while paused the sink hears nothing, after
// "resume" the music and effects come back; "return to title" asks, "no"
// keeps the menu, "yes" leaves for the character page.
TEST_F(ShippedPauseTest, AGameAgainstTheCpuPausesThroughEveryPageOfTheMenu)
{
    const bool hearing = !sinkPath().empty();
    writeConfig(3);
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND wnd = game.waitWindow(L"BASE");
    ASSERT_NE(wnd, nullptr);
    focusWindow(wnd);
    TitleWalker w(wnd, userDir_);
    walkToVersusCharacters(w, 1);
    if (HasFatalFailure())
        return;
    // Side 0 takes character 0; the CPU's side, chosen with the same keys,
    // character 1.
    w.press(VK_RETURN);
    ASSERT_TRUE(w.reach(
        VK_RIGHT, [](const std::vector<uint8_t>& b) { return portraitShows(b, 520, 0x4060C0); },
        "cpu_pause_chara_side1.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [](const std::vector<uint8_t>& b) { return fieldsShowPlay(b) && !pauseTitleShown(b); },
        "cpu_pause_game.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "cpu_pause_menu.bmp"));
    // The other field stays drawn behind the menu, frozen.
    const std::vector<uint8_t> frozen = w.shot();
    EXPECT_TRUE(fieldShowsPlay(frozen, 344));
    // Past the opening's own effect, nothing plays.
    float paused = 0;
    if (hearing) {
        Sleep(1000);
        paused = sinkPeakOver(2000);
    }
    EXPECT_FALSE(fieldChanged(frozen, w.shot()));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "cpu_pause_title_item.bmp"));
    // Each page of the menu opens in its place and closes back to the menu:
    // the card viewer (the card box's white text), the manual's first page
    // (its number's colour in bars over the left) and the options (their lit
    // row; cancel moves to "quit", cancel again closes).
    const struct {
        int row;
        bool (*shown)(const std::vector<uint8_t>&);
        const char* name;
    } pages[] = {
        {2, [](const std::vector<uint8_t>& b) { return menuPageShown(b, 255, 255, 255); }, "cards"},
        {3,
         [](const std::vector<uint8_t>& b) {
             return !pauseTitleShown(b) && countColour(b, 20, 40, 400, 440, 224, 64, 64) > 1500;
         },
         "manual"},
        {4, [](const std::vector<uint8_t>& b) { return menuPageShown(b, 255, 255, 128); },
         "options"},
    };
    for (const auto& p : pages) {
        const std::string n = std::string("cpu_pause_") + p.name;
        ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(p.row), (n + "_item.bmp").c_str()));
        ASSERT_TRUE(w.reach(VK_RETURN, p.shown, (n + ".bmp").c_str()));
        ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemBack(p.row), (n + "_closed.bmp").c_str()));
    }
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(0), "cpu_pause_resume_item.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [](const std::vector<uint8_t>& b) { return fieldsShowPlay(b) && !pauseTitleShown(b); },
        "cpu_pause_resumed.bmp"));
    if (hearing) {
        // Past the choice's own effect: the music plays on.
        Sleep(1000);
        const float resumed = sinkPeakOver(2000);
        EXPECT_LT(paused, 0.01f);
        EXPECT_GT(resumed, 0.05f);
    }
    const std::vector<uint8_t> before = w.shot();
    bool moved = false;
    for (int i = 0; i < 10 && !moved; ++i)
        moved = fieldChanged(before, w.shot());
    EXPECT_TRUE(moved);
    ASSERT_TRUE(w.reach(VK_ESCAPE, pauseItemLit(0), "cpu_pause_menu_again.bmp"));
    ASSERT_TRUE(w.reach(VK_DOWN, pauseItemLit(1), "cpu_pause_title_item_again.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, quitAnswerLit(1), "cpu_pause_quit_box.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, pauseItemBack(1), "cpu_pause_quit_no.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, quitAnswerLit(1), "cpu_pause_quit_box_again.bmp"));
    ASSERT_TRUE(w.reach(VK_UP, quitAnswerLit(0), "cpu_pause_quit_yes.bmp"));
    EXPECT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); },
        "cpu_pause_back_on_chara.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}
