// The shipped game driven from outside: start-up folders and configuration,
// the start-up dialog, the second instance's log box, Alt+Enter and closing
// the window.
#include "demo_data.h"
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

std::vector<uint8_t> readFile(const std::wstring& path)
{
    std::vector<uint8_t> data;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    data.resize(4096);
    DWORD n = 0;
    ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    data.resize(n);
    CloseHandle(f);
    return data;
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

    // Polls until a visible window of the process matches.
    HWND waitWindow(const wchar_t* cls, const wchar_t* title = nullptr)
    {
        const DWORD t0 = GetTickCount();
        while (GetTickCount() - t0 < kTimeoutMs) {
            FindArgs a{pi_.dwProcessId, cls, title, nullptr};
            EnumWindows(findWindowOf, reinterpret_cast<LPARAM>(&a));
            if (a.found)
                return a.found;
            if (WaitForSingleObject(pi_.hProcess, 10) == WAIT_OBJECT_0)
                return nullptr;
        }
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

class ShippedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = newTempFolder(L"vemo_shipped_");
        appData_ = dir_ + L"\\appdata";
        CreateDirectoryW(appData_.c_str(), nullptr);
        const std::wstring exe = folderOfThisProgram() + L"\\..\\..\\vemo.exe";
        ASSERT_TRUE(CopyFileW(exe.c_str(), (dir_ + L"\\vemo.exe").c_str(), FALSE));
        ASSERT_TRUE(writeDemoData(shiftJis(dir_)));
        userDir_ = appData_ + L"\\Velmaroth\\vemo";
    }

    void TearDown() override { removeTree(dir_); }

    // A configuration that starts in the given mode without the dialog.
    void writeConfig(uint8_t mode)
    {
        CreateDirectoryW((appData_ + L"\\Velmaroth").c_str(), nullptr);
        CreateDirectoryW(userDir_.c_str(), nullptr);
        std::vector<uint8_t> cfg = defaultConfig();
        cfg[199] = mode;
        cfg[208] = cfg[209] = 0; // flags: no dialog
        HANDLE f = CreateFileW((userDir_ + L"\\vemo.cfg").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD w = 0;
        WriteFile(f, cfg.data(), 256, &w, nullptr);
        CloseHandle(f);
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
    EXPECT_EQ(game.waitExit(), 0);
    std::vector<uint8_t> want = defaultConfig();
    want[199] = 3; // the chosen mode and its size class (0)
    for (int i = 0; i < 4; ++i) {
        want[212 + i] = static_cast<uint8_t>(static_cast<uint32_t>(outer.left) >> (8 * i));
        want[216 + i] = static_cast<uint8_t>(static_cast<uint32_t>(outer.top) >> (8 * i));
    }
    EXPECT_EQ(differences(readFile(userDir_ + L"\\vemo.cfg"), want), "");
}

TEST_F(ShippedTest, ClosingTheDialogEndsWithoutAWindow)
{
    Game game(dir_, appData_);
    ASSERT_TRUE(game.started());
    HWND dlg = game.waitWindow(L"#32770");
    ASSERT_NE(dlg, nullptr);
    PostMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(game.waitExit(), 0);
    EXPECT_EQ(differences(readFile(userDir_ + L"\\vemo.cfg"), defaultConfig()), "");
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
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_NE(
        std::wstring(text).find(L"\u4e8c\u3064\u306f\u8d77\u52d5\u3067\u304d\u307e\u305b\u3093"),
        std::wstring::npos)
        << "box text: " << shiftJis(text);
    // Closed the way a user closes it; a press Wine drops is pressed again.
    int code = -1;
    for (int i = 0; i < 40 && code == -1; ++i) {
        focusWindow(box);
        pressKeys({VK_RETURN});
        code = second.waitExit(500);
    }
    EXPECT_EQ(code, 0);

    // The first instance runs on and ends normally.
    EXPECT_TRUE(IsWindow(wnd));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitExit(), 0);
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
    auto waitFor = [&](auto condition) {
        const DWORD t0 = GetTickCount();
        while (!condition() && GetTickCount() - t0 < kTimeoutMs)
            Sleep(10);
        return condition();
    };
    const auto desktop = desktopSize();
    ASSERT_NE(desktop.first, 640);

    focusWindow(wnd);
    pressKeys({VK_MENU, VK_RETURN});
    // Full screen 640x480: the display mode follows, the window is a popup.
    EXPECT_TRUE(waitFor([&] { return desktopSize() == std::make_pair(640, 480); }));
    EXPECT_TRUE(waitFor([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_POPUP) != 0; }));
    // The loop goes on: it still answers its window.
    DWORD_PTR r = 0;
    EXPECT_NE(SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0);

    focusWindow(wnd);
    pressKeys({VK_MENU, VK_RETURN});
    EXPECT_TRUE(waitFor([&] { return desktopSize() == desktop; }));
    EXPECT_TRUE(
        waitFor([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }));
    RECT client{};
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_NE(SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0);

    // Maximising the 640x480 window switches to full screen 640x480 as well.
    PostMessageW(wnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(waitFor([&] { return desktopSize() == std::make_pair(640, 480); }));
    EXPECT_TRUE(waitFor([&] { return (GetWindowLongW(wnd, GWL_STYLE) & WS_POPUP) != 0; }));
    EXPECT_NE(SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r), 0);

    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(game.waitExit(), 0);
    EXPECT_TRUE(waitFor([&] { return desktopSize() == desktop; }));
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
    auto exists = [](const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    auto waitFor = [](auto condition, DWORD ms) {
        const DWORD t0 = GetTickCount();
        while (!condition() && GetTickCount() - t0 < ms)
            Sleep(10);
        return condition();
    };
    auto key = [](WORD k, DWORD flags) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = k;
        in.ki.dwFlags = flags;
        SendInput(1, &in, sizeof in);
    };
    // One press as a user makes it: down for a few frames, then up for a few.
    auto pressP = [&] {
        key('P', 0);
        Sleep(150);
        key('P', KEYEVENTF_KEYUP);
        Sleep(150);
    };
    focusWindow(wnd);
    DWORD_PTR r = 0;
    ASSERT_NE(SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &r), 0);
    // The first frames of a run are not drawn and take no screenshot, and
    // while the new window takes the focus the system sets its key state
    // from the keyboard's, which drops a key that was only sent: the first
    // press is repeated until the game has taken it.
    const std::wstring first = userDir_ + L"\\snapshot\\vemo_000.bmp";
    const std::wstring second = userDir_ + L"\\snapshot\\vemo_001.bmp";
    const DWORD t0 = GetTickCount();
    while (!exists(first) && GetTickCount() - t0 < kTimeoutMs) {
        pressP();
        waitFor([&] { return exists(first); }, 2000);
    }
    ASSERT_TRUE(exists(first));
    EXPECT_FALSE(exists(second));
    pressP();
    EXPECT_TRUE(waitFor([&] { return exists(second); }, kTimeoutMs));

    PostMessageW(wnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(game.waitExit(), 0);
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
    EXPECT_EQ(game.waitExit(), 0);
}
