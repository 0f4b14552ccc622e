// The shipped game driven from outside: start-up folders and configuration,
// the start-up dialog, the second instance's log box, Alt+Enter and closing
// the window.
#include "writers/archive_writer.h"
#include "demo/demo_data.h"
#include "writers/imagewriter.h"
#include "writers/scorewriter.h"
#include "pack/archive_format.h"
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

namespace {

constexpr DWORD kTimeoutMs = 20000;

// At most `limit` bytes of a file; empty when it cannot be opened. The game
// renames a finished file over its name, and the handle that renames it may
// still be open when the name appears: it is shared for deletion too.
std::vector<uint8_t> readFile(const std::wstring& path, size_t limit = 4096)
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

bool writeFile(const std::wstring& path, const std::vector<uint8_t>& data)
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
float sinkPeak()
{
    float peak = 0;
    for (float s : sinkSamples(0))
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// The offsets at which two records differ, for a readable failure.
std::string differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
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

bool isFolder(const std::wstring& path)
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

BOOL CALLBACK findWindowOf(HWND hwnd, LPARAM lp)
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
void focusWindow(HWND wnd)
{
    SetForegroundWindow(wnd);
    const DWORD t0 = GetTickCount();
    while (GetForegroundWindow() != wnd && GetTickCount() - t0 < kTimeoutMs) {
        Sleep(10);
        SetForegroundWindow(wnd);
    }
}

// Presses keys the way a user's keyboard does, into the foreground window.
void pressKeys(std::initializer_list<WORD> keys)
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
std::wstring boxText(HWND box)
{
    wchar_t text[8192] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 8192);
    return text;
}

// Waits for a program that was asked to close: success on exit code 0, else
// what it did instead (another code, or still running at the bound) and the
// text of the log box it shows, if any.
template <class Program>
testing::AssertionResult endsCleanly(Program& program, DWORD ms = 3 * kTimeoutMs)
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
const std::wstring kLogFirstLine = L"Kiravo動作記録 " + std::wstring(45, L'-') + L" \r\n";
const std::wstring kLogLastLine = std::wstring(58, L'-') + L" \r\n";
std::wstring logBoxText(const std::wstring& lines)
{
    return kLogFirstLine + lines + kLogLastLine;
}

// A character's pixels drawn alone with a font.
std::vector<uint32_t> glyphPixels(HFONT font, wchar_t c)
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
std::wstring unreadable(HFONT font, const std::wstring& text)
{
    const std::vector<uint32_t> missing = glyphPixels(font, L'\uE000'); // private use
    std::wstring bad;
    for (wchar_t c : text)
        if (c > 0x7f && bad.find(c) == std::wstring::npos && glyphPixels(font, c) == missing)
            bad.push_back(c);
    return bad;
}

// The font message boxes use.
HFONT messageBoxFont()
{
    NONCLIENTMETRICSW nc{};
    nc.cbSize = sizeof nc;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof nc, &nc, 0);
    return CreateFontIndirectW(&nc.lfMessageFont);
}

bool exists(const std::wstring& path)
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

void sendKey(WORD k, DWORD flags)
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
bool answersMessages(HWND wnd)
{
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_NORMAL, 3 * kTimeoutMs, &r) != 0;
}

// One press of the screenshot key, held until the shot exists (at most `ms`)
// and then let go. The game reads the keys once a frame and takes a shot when
// the key goes down: a press shorter than a frame of a game slowed by a busy
// machine would go unseen, and holding it on takes no second shot.
bool pressPFor(const std::wstring& shot, DWORD ms)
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
bool takeScreenshot(const std::wstring& shot)
{
    const DWORD t0 = GetTickCount();
    while (!exists(shot) && GetTickCount() - t0 < 3 * kTimeoutMs)
        pressPFor(shot, 5000);
    return exists(shot);
}

// The game these tests start: the shipped vemo.exe, or with
// VEMO_SHIPPED_GAME=checked the same game on the checked heap
// (tests/support/debug_heap.cpp), which scripts/soak runs.
std::wstring gameProgram()
{
    const char* which = std::getenv("VEMO_SHIPPED_GAME");
    if (which && std::strcmp(which, "checked") == 0)
        return folderOfThisProgram() + L"\\vemo_checked.exe";
    return folderOfThisProgram() + L"\\..\\..\\vemo.exe";
}

// A key held for a few frames of a quick game, then let go.
void holdKey(WORD k)
{
    sendKey(k, 0);
    Sleep(150);
    sendKey(k, KEYEVENTF_KEYUP);
    Sleep(150);
}

// The pixels of a screenshot of 640x480 within 8 of a point that have a
// colour.
int pixelsAround(const std::vector<uint8_t>& bmp, int cx, int cy, int r, int g, int b)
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
bool fieldShowsPlay(const std::vector<uint8_t>& bmp, int x0)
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

bool fieldsShowPlay(const std::vector<uint8_t>& bmp)
{
    return fieldShowsPlay(bmp, 32) && fieldShowsPlay(bmp, 344);
}

// A whole screenshot of 640x480 (written by the screenshot worker: its size
// says when), or empty.
std::vector<uint8_t> readWholeShot(const std::wstring& path)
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
    static std::vector<uint8_t> defaultConfig()
    {
        std::vector<uint8_t> c(256, 0);
        auto put16 = [&](size_t at, int v) {
            c[at] = static_cast<uint8_t>(v);
            c[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                c[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(0, 0x00190006);
        const int keys[5][9] = {{0, 1, 2, 3, 4, -1, -1, -1, -1},
                                {0, 1, 2, 5, 10, -1, -1, -1, -1},
                                {90, 88, 67, 16, 27, 38, 40, 37, 39},
                                {90, 88, 67, 16, 27, 71, 66, 86, 78},
                                {40, 39, 38, 37, 27, 101, 98, 97, 99}};
        for (int p = 0; p < 2; ++p)
            for (int b = 0; b < 5; ++b)
                for (int k = 0; k < 9; ++k)
                    put16(4 + p * 90 + b * 18 + k * 2, keys[b][k]);
        put16(192, 600);
        put16(194, 600);
        c[197] = 1;
        c[198] = 1;
        c[199] = 8;
        c[201] = 2;
        c[202] = 100;
        c[203] = 80;
        c[205] = 2;
        put32(208, 0x100);
        put32(212, 0x80000000u);
        put32(216, 0x80000000u);
        put32(220, 1);
        put32(240, 0x54);
        put32(244, 9);
        put32(248, 9);
        return c;
    }

    std::wstring dir_, appData_, userDir_;
};

} // namespace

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

namespace {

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

// Pixels within 16 of a colour in a box of a screenshot (rows bottom up).
int countColour(const std::vector<uint8_t>& bmp, int x0, int y0, int x1, int y1, int r, int g,
                int b)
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
bool menuRowLit(const std::vector<uint8_t>& bmp, int row)
{
    return countColour(bmp, 32, 250 + 25 * row, 200, 270 + 25 * row, 255, 255, 128) > 20;
}
bool labelLit(const std::vector<uint8_t>& bmp, int y)
{
    return countColour(bmp, 220, y - 12, 420, y + 12, 255, 255, 96) > 20;
}
// A side's frame shows character k's portrait (its panel colour).
bool portraitShows(const std::vector<uint8_t>& bmp, int frameX, uint32_t rgb)
{
    return countColour(bmp, frameX - 44, 200, frameX - 20, 220, int(rgb >> 16),
                       int(rgb >> 8 & 0xFF), int(rgb & 0xFF)) > 100;
}

} // namespace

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

// Whether side 0's field differs between two screenshots.
bool fieldChanged(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.empty() || b.empty())
        return false;
    for (int y = 40; y < 440; ++y) {
        const size_t at = 54 + (size_t(479 - y) * 640 + 32) * 3;
        if (!std::equal(a.begin() + at, a.begin() + at + 264 * 3, b.begin() + at))
            return true;
    }
    return false;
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
    ASSERT_TRUE(w.reach(
        0, [](const std::vector<uint8_t>& b) { return menuRowLit(b, 0); }, "pause_main_menu.bmp"));
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return labelLit(b, 240); },
        "pause_level.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "pause_chara.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, inGame, "pause_stage1.bmp"));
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
    EXPECT_TRUE(w.reach(VK_RETURN, chara0, "pause_back_on_chara.bmp"));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(endsCleanly(game));
}

// VS Mode against the CPU with the first two characters: each side plays the
// enemy script of the rival's character, and a screenshot shows each side's
// boss on its own field in its colour: the second character's blue one on
// the left, the first's red one on the right. Before it, the versus rules
// get a time limit of 3 minutes, which vemo.cfg keeps.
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
// the game starts with both cards in play, and the character page the title
// reopens on offers the same cards again.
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
    ASSERT_TRUE(w.reach(
        VK_RETURN, [](const std::vector<uint8_t>& b) { return labelLit(b, 240); },
        "cards_level_normal.bmp"));
    ASSERT_TRUE(w.reach(VK_RETURN, chara0, "cards_chara.bmp"));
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
    // In play, side 0's card row shows its card (the small picture of card
    // 1, the start card it stepped to); side 1's row lies outside the screen.
    ASSERT_TRUE(w.reach(
        VK_RETURN,
        [](const std::vector<uint8_t>& b) {
            return fieldsShowPlay(b) && countColour(b, 20, 410, 100, 470, 104, 72, 120) > 40;
        },
        "cards_in_game.bmp"));
    ASSERT_TRUE(w.reach(VK_ESCAPE, chara0, "cards_back_on_chara.bmp"));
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
// user closes the window with Alt+F4, and the log box at exit names the file
// and the backup the record came from instead. Nothing is saved over the
// backup.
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
    w.press(VK_RIGHT); // window -> borderless dot by dot
    Sleep(1500);
    w.press(VK_LEFT); // -> the largest window the desktop fits
    ASSERT_TRUE(waitFor(
        [&] {
            RECT r{};
            GetClientRect(wnd, &r);
            return r.right == 1280 && r.bottom == 960;
        },
        3 * kTimeoutMs));
    ASSERT_TRUE(w.reach(
        0, [](const Shot& s) { return s.width == 1280 && rowLit(140, 120)(s); },
        "pages_option_1280.bmp"));
    for (int row : {1, 2, 3})
        ASSERT_TRUE(w.reach(VK_DOWN, optionRow(row), "pages_option_keyrow.bmp")) << row;
    auto selectRow = [](int row) { return rowLit(308, 136 + 28 * row); };
    ASSERT_TRUE(w.reach(VK_RETURN, selectRow(0), "pages_controller_select.bmp"));
    // The key page binds any key held, the screenshot key P too: it is typed
    // blind, a key a second (a row takes a key only after 15 frames).
    w.press(VK_RETURN);
    Sleep(3000);
    const WORD keys[9] = {'A', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
    for (WORD k : keys) {
        w.press(k);
        Sleep(1000);
    }
    w.press('Z'); // on "Quit"
    Sleep(1500);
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

// The title's pages from the main menu to a versus game's character page:
// VS Mode, then the row `vsRow` of its menu; a page of levels, when it
// comes, is taken at Normal.
void walkToVersusCharacters(TitleWalker& w, int vsRow)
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
