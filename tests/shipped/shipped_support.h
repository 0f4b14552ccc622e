// What the tests of the shipped game share: a game started in a folder of
// its own with an APPDATA of its own, keys sent as a user's keyboard sends
// them, screenshots taken with the game's own key and read back, and a user
// walking the title's pages.
#pragma once

#include "config_image.h"
#include "demo/demo_data.h"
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

constexpr DWORD kTimeoutMs = 20000;

// At most `limit` bytes of a file; empty when it cannot be opened. The game
// renames a finished file over its name, and the handle that renames it may
// still be open when the name appears: it is shared for deletion too.
inline std::vector<uint8_t> readFile(const std::wstring& path, size_t limit = 4096)
{
    std::vector<uint8_t> data;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    data.resize(limit);
    DWORD n = 0;
    ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    data.resize(n);
    CloseHandle(f);
    return data;
}

inline bool writeFile(const std::wstring& path, const std::vector<uint8_t>& data)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok =
        WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
    CloseHandle(f);
    return ok;
}

// The largest magnitude among the samples of the whole sink.
inline float sinkPeak()
{
    float peak = 0;
    for (float s : sinkSamples(0))
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// The offsets at which two records differ, for a readable failure.
inline std::string differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    std::string d;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            d += " +" + std::to_string(i) + ":" + std::to_string(got[i]) +
                 "!=" + std::to_string(want[i]);
    return d;
}

inline bool isFolder(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

struct FindArgs {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* title;
    HWND found;
};

inline BOOL CALLBACK findWindowOf(HWND hwnd, LPARAM lp)
{
    FindArgs* a = reinterpret_cast<FindArgs*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != a->pid || !IsWindowVisible(hwnd))
        return TRUE;
    wchar_t buf[256];
    if (a->cls && (!GetClassNameW(hwnd, buf, 256) || std::wcscmp(buf, a->cls) != 0))
        return TRUE;
    if (a->title && (!GetWindowTextW(hwnd, buf, 256) || std::wcscmp(buf, a->title) != 0))
        return TRUE;
    a->found = hwnd;
    return FALSE;
}

// A game started in a folder of its own with an APPDATA of its own.
class Game {
public:
    Game(const std::wstring& dir, const std::wstring& appData)
    {
        std::wstring env = L"APPDATA=" + appData;
        env.push_back(L'\0');
        // Everything else of this process's environment, without its APPDATA.
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
            if (_wcsnicmp(p, L"APPDATA=", 8) == 0)
                continue;
            env.append(p);
            env.push_back(L'\0');
        }
        FreeEnvironmentStringsW(block);
        env.push_back(L'\0');

        std::wstring cmd = L"\"" + dir + L"\\vemo.exe\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        ok_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, env.data(), dir.c_str(), &si, &pi_) != 0;
        if (ok_)
            endWithThisProgram(pi_.hProcess);
    }
    ~Game()
    {
        if (ok_) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(pi_.hProcess, 99);
                WaitForSingleObject(pi_.hProcess, kTimeoutMs);
            }
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
    }
    bool started() const { return ok_; }

    // Polls until a visible window of the process matches (ms 0: looks once).
    HWND waitWindow(const wchar_t* cls, const wchar_t* title = nullptr, DWORD ms = kTimeoutMs)
    {
        const DWORD t0 = GetTickCount();
        do {
            FindArgs a{pi_.dwProcessId, cls, title, nullptr};
            EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&a));
            if (a.found)
                return a.found;
            if (WaitForSingleObject(pi_.hProcess, 10) == WAIT_OBJECT_0)
                return nullptr;
        } while (GetTickCount() - t0 < ms);
        return nullptr;
    }

    // The exit code, or -1 when it did not end in time.
    int waitExit(DWORD timeoutMs = kTimeoutMs)
    {
        if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION pi_{};
    bool ok_ = false;
};

// Brings a window to the front and waits until it has the keyboard: Wine
// hands the focus over asynchronously, and keys sent before then are lost.
inline void focusWindow(HWND wnd)
{
    SetForegroundWindow(wnd);
    const DWORD t0 = GetTickCount();
    while (GetForegroundWindow() != wnd && GetTickCount() - t0 < kTimeoutMs) {
        Sleep(10);
        SetForegroundWindow(wnd);
    }
}

// Presses keys the way a user's keyboard does, into the foreground window.
inline void pressKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> in;
    for (WORD k : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        in.push_back(i);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = *--it;
        i.ki.dwFlags = KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// The text of a message box, as the user reads it.
inline std::wstring boxText(HWND box)
{
    wchar_t text[8192] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 8192);
    return text;
}

// Waits for a program that was asked to close: success on exit code 0, else
// what it did instead (another code, or still running at the bound) and the
// text of the log box it shows, if any.
template <class Program>
inline testing::AssertionResult endsCleanly(Program& program, DWORD ms = 3 * kTimeoutMs)
{
    const int code = program.waitExit(ms);
    if (code == 0)
        return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    if (code == -1)
        r << "still running after " << ms / 1000 << " s";
    else
        r << "exit code " << code;
    if (HWND box = program.waitWindow(L"#32770", L"log", 0))
        r << "; its log box says: " << shiftJis(boxText(box));
    return r;
}

// Closes a message box the way a user does and returns the program's exit
// code (-1 when it did not end); a press Wine drops is pressed again.
template <class Program> int closeBox(Program& program, HWND box)
{
    int code = -1;
    for (int i = 0; i < 40 && code == -1; ++i) {
        focusWindow(box);
        pressKeys({VK_RETURN});
        code = program.waitExit(500);
    }
    return code;
}

// The log box the engine shows at exit: its first and last lines around the
// logged ones.
inline const std::wstring kLogFirstLine = L"Kiravo動作記録 " + std::wstring(45, L'-') + L" \r\n";
inline const std::wstring kLogLastLine = std::wstring(58, L'-') + L" \r\n";
inline std::wstring logBoxText(const std::wstring& lines)
{
    return kLogFirstLine + lines + kLogLastLine;
}

// A character's pixels drawn alone with a font.
inline std::vector<uint32_t> glyphPixels(HFONT font, wchar_t c)
{
    constexpr int kSize = 48;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSize;
    bi.bmiHeader.biHeight = -kSize;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (bitmap) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        std::memset(bits, 0xff, kSize * kSize * 4);
        RECT r{0, 0, kSize, kSize};
        DrawTextW(dc, &c, 1, &r, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE);
        const auto* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + kSize * kSize);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    return pixels;
}

// The characters of a text that a font (with the fonts linked behind it)
// draws as the empty box of a missing glyph: what a user cannot read.
inline std::wstring unreadable(HFONT font, const std::wstring& text)
{
    const std::vector<uint32_t> missing = glyphPixels(font, L'\uE000'); // private use
    std::wstring bad;
    for (wchar_t c : text)
        if (c > 0x7f && bad.find(c) == std::wstring::npos && glyphPixels(font, c) == missing)
            bad.push_back(c);
    return bad;
}

// The font message boxes use.
inline HFONT messageBoxFont()
{
    NONCLIENTMETRICSW nc{};
    nc.cbSize = sizeof nc;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof nc, &nc, 0);
    return CreateFontIndirectW(&nc.lfMessageFont);
}

inline bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

template <class Condition> bool waitFor(Condition condition, DWORD ms)
{
    const DWORD t0 = GetTickCount();
    while (!condition() && GetTickCount() - t0 < ms)
        Sleep(10);
    return condition();
}

inline void sendKey(WORD k, DWORD flags)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    in.ki.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// Whether the game's loop answers its window. Not "abort if hung": Wine takes
// a window for hung after a few seconds without messages, which a game that
// loads on a busy machine can take.
inline bool answersMessages(HWND wnd)
{
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 3 * kTimeoutMs, &r) != 0;
}

// One press of the screenshot key, held until the shot exists (at most `ms`)
// and then let go. The game reads the keys once a frame and takes a shot when
// the key goes down: a press shorter than a frame of a game slowed by a busy
// machine would go unseen, and holding it on takes no second shot.
inline bool pressPFor(const std::wstring& shot, DWORD ms)
{
    sendKey('P', 0);
    const bool taken = waitFor([&] { return exists(shot); }, ms);
    sendKey('P', KEYEVENTF_KEYUP);
    // Up long enough for a slow frame to see it, or the next press is none.
    Sleep(500);
    return taken;
}

// Presses P until screenshot `shot` exists: the first frames of a run are
// not drawn and take no screenshot, and while a new window takes the focus
// the system sets its key state from the keyboard's, which drops a key that
// was only sent.
inline bool takeScreenshot(const std::wstring& shot)
{
    const DWORD t0 = GetTickCount();
    while (!exists(shot) && GetTickCount() - t0 < 3 * kTimeoutMs)
        pressPFor(shot, 5000);
    return exists(shot);
}

// The game these tests start: the shipped vemo.exe, or with
// VEMO_SHIPPED_GAME=checked the same game on the checked heap
// (tests/support/debug_heap.cpp), which scripts/soak runs.
inline std::wstring gameProgram()
{
    const char* which = std::getenv("VEMO_SHIPPED_GAME");
    if (which && std::strcmp(which, "checked") == 0)
        return folderOfThisProgram() + L"\\vemo_checked.exe";
    return folderOfThisProgram() + L"\\..\\..\\vemo.exe";
}

// A key held for a few frames of a quick game, then let go.
inline void holdKey(WORD k)
{
    sendKey(k, 0);
    Sleep(150);
    sendKey(k, KEYEVENTF_KEYUP);
    Sleep(150);
}

// The pixels of a screenshot of 640x480 within 8 of a point that have a
// colour.
inline int pixelsAround(const std::vector<uint8_t>& bmp, int cx, int cy, int r, int g, int b)
{
    int count = 0;
    for (int y = cy - 8; y <= cy + 8; ++y)
        for (int x = cx - 8; x <= cx + 8; ++x) {
            // Bottom-up rows of blue, green, red.
            const uint8_t* p = &bmp[54 + (size_t(479 - y) * 640 + size_t(x)) * 3];
            count += std::abs(p[2] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[0] - b) < 12;
        }
    return count;
}

// Whether a field of a screenshot of 640x480 (its left edge at x0) shows
// play: the title leaves it the clear colour (black), and so does a game
// while it builds up (a square in the middle says it loads); a game draws its
// background over all of it. Nine of ten points of a grid must be drawn.
inline bool fieldShowsPlay(const std::vector<uint8_t>& bmp, int x0)
{
    int drawn = 0, points = 0;
    for (int y = 40; y < 440; y += 40)
        for (int x = x0; x < x0 + 264; x += 24) {
            const uint8_t* p = &bmp[54 + (size_t(479 - y) * 640 + size_t(x)) * 3];
            drawn += p[0] > 8 || p[1] > 8 || p[2] > 8;
            ++points;
        }
    return drawn * 10 >= points * 9;
}

inline bool fieldsShowPlay(const std::vector<uint8_t>& bmp)
{
    return fieldShowsPlay(bmp, 32) && fieldShowsPlay(bmp, 344);
}

// A whole screenshot of 640x480 (written by the screenshot worker: its size
// says when), or empty.
inline std::vector<uint8_t> readWholeShot(const std::wstring& path)
{
    std::vector<uint8_t> bmp;
    for (int i = 0; i < 100 && bmp.size() != 54u + 640u * 480u * 3u; ++i) {
        Sleep(20);
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            continue;
        bmp.assign(GetFileSize(f, nullptr), 0);
        DWORD n = 0;
        ReadFile(f, bmp.data(), static_cast<DWORD>(bmp.size()), &n, nullptr);
        CloseHandle(f);
    }
    return bmp.size() == 54u + 640u * 480u * 3u ? bmp : std::vector<uint8_t>();
}

class ShippedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = newTempFolder(L"vemo_shipped_");
        appData_ = dir_ + L"\\appdata";
        CreateDirectoryW(appData_.c_str(), nullptr);
        const std::wstring exe = gameProgram();
        ASSERT_TRUE(CopyFileW(exe.c_str(), (dir_ + L"\\vemo.exe").c_str(), FALSE));
        ASSERT_TRUE(writeDemoData(shiftJis(dir_)));
        userDir_ = appData_ + L"\\Velmaroth\\vemo";
    }

    void TearDown() override { removeTree(dir_); }

    // A configuration that starts in the given mode without the dialog, the
    // window at its default place or at (x, y).
    void writeConfig(uint8_t mode, int32_t x = INT32_MIN, int32_t y = INT32_MIN)
    {
        CreateDirectoryW((appData_ + L"\\Velmaroth").c_str(), nullptr);
        CreateDirectoryW(userDir_.c_str(), nullptr);
        std::vector<uint8_t> cfg = defaultConfig();
        cfg[199] = mode;
        cfg[208] = cfg[209] = 0; // flags: no dialog
        for (int i = 0; i < 4; ++i) {
            cfg[212 + i] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i));
            cfg[216 + i] = static_cast<uint8_t>(static_cast<uint32_t>(y) >> (8 * i));
        }
        EXPECT_TRUE(writeFile(userDir_ + L"\\vemo.cfg", cfg));
    }

    // The documented default record, built byte by byte.
    static std::vector<uint8_t> defaultConfig() { return documentedConfig(); }

    std::wstring dir_, appData_, userDir_;
};

// A user at the title: keys into the game window and screenshots of what it
// shows, each kept in "shots" beside this program for a person to look at.
class TitleWalker {
public:
    TitleWalker(HWND wnd, const std::wstring& userDir) : wnd_(wnd), userDir_(userDir) {}

    // Holds a key for a few frames, as a hand does.
    void press(WORD k)
    {
        focusWindow(wnd_);
        holdKey(k);
    }

    // A new whole screenshot of the game (640x480), or an empty one.
    std::vector<uint8_t> shot()
    {
        wchar_t name[40];
        swprintf(name, 40, L"\\snapshot\\vemo_%03d.bmp", next_);
        const std::wstring path = userDir_ + name;
        if (!takeScreenshot(path))
            return {};
        ++next_;
        last_ = path;
        return readWholeShot(path);
    }

    // Presses `key` (none: 0) until a screenshot passes `seen`, pressing again
    // only after a screenshot that does not; keeps the last as `keep`.
    template <class Seen> bool reach(WORD key, Seen seen, const char* keep)
    {
        const DWORD t0 = GetTickCount();
        DWORD pressed = 0;
        while (GetTickCount() - t0 < 6 * kTimeoutMs) {
            // A page that is still opening drops keys: press again after a
            // while without the change.
            if (key && (pressed == 0 || GetTickCount() - pressed > 4000)) {
                press(key);
                pressed = GetTickCount();
            }
            Sleep(300);
            const std::vector<uint8_t> bmp = shot();
            if (!bmp.empty() && seen(bmp)) {
                keepAs(keep);
                return true;
            }
        }
        keepAs(keep);
        return false;
    }

    void keepAs(const char* name)
    {
        const std::wstring dir = folderOfThisProgram() + L"\\shots";
        CreateDirectoryW(dir.c_str(), nullptr);
        const std::string n = name;
        CopyFileW(last_.c_str(), (dir + L"\\" + std::wstring(n.begin(), n.end())).c_str(), FALSE);
    }

private:
    HWND wnd_;
    std::wstring userDir_;
    std::wstring last_;
    int next_ = 0;
};

// Presses `key` until a screenshot passes `seen`; presses again only when
// the game shows that it did not take the press: after 4 s, `untaken` still
// holds for the screenshot before and the latest. A press that is
// merely slow to show is never doubled, where a second press would act on
// the next page: Escape again resumes the game it paused, Return again picks
// a character on the page that is still loading its portraits.
template <class Untaken, class Seen>
inline bool reachOnce(TitleWalker& w, WORD key, Untaken untaken, Seen seen, const char* keep)
{
    const DWORD t0 = GetTickCount();
    DWORD pressed = 0;
    std::vector<uint8_t> previous;
    while (GetTickCount() - t0 < 6 * kTimeoutMs) {
        if (pressed == 0) {
            w.press(key);
            pressed = GetTickCount();
        }
        Sleep(300);
        std::vector<uint8_t> bmp = w.shot();
        if (bmp.empty())
            continue;
        if (seen(bmp)) {
            w.keepAs(keep);
            return true;
        }
        if (GetTickCount() - pressed > 4000 && untaken(previous, bmp))
            pressed = 0;
        previous = std::move(bmp);
    }
    w.keepAs(keep);
    return false;
}

// A page still shown: the press that should leave it was dropped.
template <class Shown> auto stillShows(Shown shown)
{
    return [shown](const std::vector<uint8_t>&, const std::vector<uint8_t>& latest) {
        return shown(latest);
    };
}

// Pixels within 16 of a colour in a box of a screenshot (rows bottom up).
inline int countColour(const std::vector<uint8_t>& bmp, int x0, int y0, int x1, int y1, int r,
                       int g, int b)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &bmp[54 + (size_t(479 - y) * 640 + size_t(x)) * 3];
            count += std::abs(p[2] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[0] - b) < 16;
        }
    return count;
}

// What the title shows, by the colours its pages light.
inline bool menuRowLit(const std::vector<uint8_t>& bmp, int row)
{
    return countColour(bmp, 32, 250 + 25 * row, 200, 270 + 25 * row, 255, 255, 128) > 20;
}
inline bool labelLit(const std::vector<uint8_t>& bmp, int y)
{
    return countColour(bmp, 220, y - 12, 420, y + 12, 255, 255, 96) > 20;
}
// A side's frame shows character k's portrait (its panel colour).
inline bool portraitShows(const std::vector<uint8_t>& bmp, int frameX, uint32_t rgb)
{
    return countColour(bmp, frameX - 44, 200, frameX - 20, 220, int(rgb >> 16),
                       int(rgb >> 8 & 0xFF), int(rgb & 0xFF)) > 100;
}

// The title's pages from the main menu to a versus game's character page:
// VS Mode, then the row `vsRow` of its menu; a page of levels, when it
// comes, is taken at Normal.
inline void walkToVersusCharacters(TitleWalker& w, int vsRow)
{
    auto vsLabel = [](int c) {
        return [c](const std::vector<uint8_t>& b) { return labelLit(b, 190 + 36 * c); };
    };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); }, "walk_main_menu.bmp"));
    ASSERT_TRUE(w.reach(
        VK_DOWN, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 1); },
        "walk_main_menu_vs.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, vsLabel(0), "walk_vs_menu.bmp"));
    for (int row = 1; row <= vsRow; ++row)
        ASSERT_TRUE(w.reach(VK_DOWN, vsLabel(row), "walk_vs_menu_row.bmp"));
    auto chara0 = [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); };
    bool onChara = false;
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [&](const std::vector<uint8_t>& b) {
            onChara = chara0(b);
            return onChara || labelLit(b, 240);
        },
        "walk_level_or_chara.bmp"));
    if (!onChara) {
        ASSERT_TRUE(w.reach(VK_RETURN, chara0, "walk_chara.bmp"));
    }
}

// The title's pages from the main menu to stage 1 of a story game: Story
// Mode, Normal, character 0 (the others locked). `inGame` says the stage
// plays; each page's screenshot is kept as `name` + "_main_menu.bmp",
// "_level.bmp", "_chara.bmp" and "_stage1.bmp".
template <class InGame>
inline void walkToStoryStage(TitleWalker& w, InGame inGame, const std::string& name)
{
    auto keep = [&](const char* page) { return name + page; };
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); },
        keep("_main_menu.bmp").c_str()));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return labelLit(b, 240); },
        keep("_level.bmp").c_str()));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return portraitShows(b, 120, 0xC04040); },
        keep("_chara.bmp").c_str()));
    ASSERT_TRUE(w.reach(VK_RETURN, inGame, keep("_stage1.bmp").c_str()));
}
