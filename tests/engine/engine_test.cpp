// The engine run through engineRun with the real supervisor and a test scene
// of its own: a calc node and a draw node that steer the run frame by frame.
#include "core/device.h"
#include "core/engine.h"
#include "core/input.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/window.h"
#include "game/base/fps.h"
#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_data.h"
#include "core/frameorder.h"
#include "game/scene/mother.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TestScene {
    // Called each calc pass with the frame number (from 1); returns the
    // chain code (1 go on, 4 quit, 5 restart).
    std::function<int(int)> calc;
    // Called each drawn frame after everything else has drawn.
    std::function<void(int)> draw;
    std::function<void()> onStart;
    int frames = 0;
    int draws = 0;
    int starts = 0;
    int configReads = 0;
};

TestScene* g_scene = nullptr;

int sceneCalc(void*)
{
    ++g_scene->frames;
    return g_scene->calc ? g_scene->calc(g_scene->frames) : kChainNext;
}

int sceneDraw(void*)
{
    ++g_scene->draws;
    if (g_scene->draw)
        g_scene->draw(g_scene->frames);
    return kChainNext;
}

int testStart()
{
    const int r = startMother();
    ++g_scene->starts;
    g_scene->frames = 0;
    // The test scene runs where a scene task such as the ending runs: after
    // every task of play, and drawn over everything.
    newEnabledCalcNode(&sceneCalc, kCalcEnding, nullptr);
    newEnabledDrawNode(&sceneDraw, kDrawFadeTop, nullptr);
    if (g_scene->onStart)
        g_scene->onStart();
    return r;
}

int countingLoadConfig()
{
    ++g_scene->configReads;
    return MotherInf::loadConfig();
}

// Closes any "log" box this process shows and keeps its text, so that a run
// that logged an error fails instead of waiting for ever.
class LogBoxWatch {
public:
    LogBoxWatch()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                HWND box = FindWindowW(L"#32770", L"log");
                DWORD pid = 0;
                if (box)
                    GetWindowThreadProcessId(box, &pid);
                if (box && pid == GetCurrentProcessId()) {
                    wchar_t text[2048] = {};
                    GetDlgItemTextW(box, 0xFFFF, text, 2048);
                    seen_ = text;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                }
                Sleep(20);
            }
        });
    }
    ~LogBoxWatch()
    {
        stop_ = true;
        thread_.join();
    }
    std::wstring seen() const { return seen_; }

private:
    std::atomic<bool> stop_{false};
    std::wstring seen_;
    std::thread thread_;
};

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The demo archive beside the program, where start-up looks for it.
        // The demo members and a sprite file with one empty 64x64 texture
        // for the screen captures.
        ArchiveWriter archive;
        addDemoMembers(archive);
        AnmBuilder anm;
        anm.empty(64, 64);
        archive.add("capture.anm", anm.build());
        ASSERT_TRUE(archive.write(shiftJis(folderOfThisProgram()) + "\\vemo.dat"));
    }

    void SetUp() override
    {
        appData_ = newTempFolder(L"vemo_engine_");
        SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
        clearLogText();
        g_logBuffer.error = 0;
        scene_ = TestScene();
        g_scene = &scene_;
    }

    void TearDown() override { removeTree(appData_); }

    // A configuration that skips the dialog and asks for the given mode.
    void writeConfig(int mode, int frameSkip = 0)
    {
        const std::wstring dir = appData_ + L"\\Velmaroth\\vemo";
        CreateDirectoryW((appData_ + L"\\Velmaroth").c_str(), nullptr);
        CreateDirectoryW(dir.c_str(), nullptr);
        ConfigInf c;
        c.flags = 0;
        c.screenMode = static_cast<uint8_t>(mode);
        c.frameSkip = static_cast<uint8_t>(frameSkip);
        HANDLE f = CreateFileW((dir + L"\\vemo.cfg").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(f, &c, sizeof c, &n, nullptr);
        CloseHandle(f);
    }

    void run()
    {
        GameLink link = gameLink();
        link.start = &testStart;
        link.loadConfig = &countingLoadConfig;
        LogBoxWatch watch;
        EXPECT_EQ(engineRun(GetModuleHandleW(nullptr), link), 0);
        EXPECT_EQ(watch.seen(), L"") << "the run logged an error";
    }

    // run, with the start-up dialog confirmed through the pad record
    // whenever it shows.
    void runConfirmingDialog()
    {
        std::atomic<bool> done{false};
        std::thread presser([&] {
            while (!done) {
                if (g_mainWindow.dialogHwnd)
                    PostMessageW(g_mainWindow.dialogHwnd, WM_COMMAND, 206, 0);
                Sleep(20);
            }
        });
        run();
        done = true;
        presser.join();
    }

    std::wstring appData_;
    TestScene scene_;
};

// Reads one pixel of the back buffer (0xRRGGBB).
DWORD readPixel(int x, int y)
{
    IDirect3DDevice9* dev = g_mother.device;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* sys = nullptr;
    DWORD c = 0xDEADBEEF;
    if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return c;
    D3DSURFACE_DESC d;
    back->GetDesc(&d);
    if (SUCCEEDED(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM,
                                                   &sys, nullptr))) {
        if (SUCCEEDED(dev->GetRenderTargetData(back, sys))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                std::memcpy(&c, static_cast<const char*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                c &= 0xFFFFFF;
                sys->UnlockRect();
            }
        }
        sys->Release();
    }
    back->Release();
    return c;
}

} // namespace

TEST_F(EngineTest, SixHundredFramesAndTheFrameRate)
{
    writeConfig(3);
    float lastFps = 0;
    bool fixedStep = false;
    UINT interval = 0;
    int drawnBefore5 = -1;
    scene_.calc = [&](int frame) {
        if (frame == 5)
            drawnBefore5 = scene_.draws;
        if (frame >= 600) {
            lastFps = g_fpsInf ? g_fpsInf->fps : 0;
            fixedStep = g_mainWindow.fixedStep();
            interval = g_mother.presentParams.PresentationInterval;
            return kChainQuit;
        }
        return kChainNext;
    };
    const DWORD t0 = GetTickCount();
    run();
    const DWORD ms = GetTickCount() - t0;
    EXPECT_EQ(scene_.frames, 600);
    // The first four calculated frames are never drawn; every later one is.
    EXPECT_EQ(drawnBefore5, 0);
    EXPECT_EQ(scene_.draws, 600 - 4 - 1);
    std::printf("frame-rate meter: %.1f fps; 600 frames in %lu ms; pacing: %s, interval %s\n",
                lastFps, static_cast<unsigned long>(ms), fixedStep ? "fixed step" : "clock driven",
                interval == D3DPRESENT_INTERVAL_ONE ? "one" : "immediate");
    // The rate is a figure of the machine and its load, printed above: the
    // meter only has to have measured one from the frames it counted.
    EXPECT_GT(lastFps, 0.0f);
    // However quick the machine, play never runs ahead of 60 frames a
    // second: 600 frames take ten seconds at least (less 2 % for the clocks).
    EXPECT_GE(ms, 9800u);
}

TEST_F(EngineTest, CalcResultFiveRestartsInPlace)
{
    writeConfig(3);
    std::string logAtSecondStart;
    HWND firstWindow = nullptr;
    scene_.onStart = [&] {
        if (scene_.starts == 2)
            logAtSecondStart = g_logBuffer.text;
        else
            firstWindow = g_mainWindow.hwnd;
    };
    scene_.calc = [&](int frame) {
        if (frame < 10)
            return kChainNext;
        return scene_.starts == 1 ? kChainRestart : kChainQuit;
    };
    run();
    EXPECT_EQ(scene_.starts, 2);
    EXPECT_EQ(scene_.configReads, 1);
    // "再起動を要するオプションが変更されたので再起動します\r\n"
    const std::string restart = "\x8d\xc4\x8b\x4e\x93\xae\x82\xf0\x97\x76\x82\xb7\x82\xe9\x83\x49"
                                "\x83\x76\x83\x56\x83\x87\x83\x93\x82\xaa\x95\xcf\x8d\x58\x82\xb3"
                                "\x82\xea\x82\xbd\x82\xcc\x82\xc5\x8d\xc4\x8b\x4e\x93\xae\x82\xb5"
                                "\x82\xdc\x82\xb7\r\n";
    ASSERT_GE(logAtSecondStart.size(), restart.size());
    EXPECT_EQ(logAtSecondStart.substr(0, restart.size()), restart);
    // Nothing of the first run (its header, the configuration lines) is left.
    EXPECT_EQ(logAtSecondStart.find("Kiravo"), std::string::npos);
    EXPECT_NE(firstWindow, nullptr);
    EXPECT_FALSE(IsWindow(firstWindow));
}

TEST_F(EngineTest, MissingAndDamagedConfiguration)
{
    // No file: defaults, one log line, and a default file written at once.
    scene_.calc = [](int) { return kChainQuit; };
    // The defaults show the dialog.
    runConfirmingDialog();
    // "コンフィグデータが見つからないので初期化しました\r\n"
    const std::string missing =
        "\x83\x52\x83\x93\x83\x74\x83\x42\x83\x4f\x83\x66\x81\x5b\x83\x5e"
        "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe7\x82\xc8\x82\xa2\x82\xcc"
        "\x82\xc5\x8f\x89\x8a\xfa\x89\xbb\x82\xb5\x82\xdc\x82\xb5\x82\xbd\r\n";
    size_t count = 0;
    for (size_t at = g_logBuffer.text.find(missing); at != std::string::npos;
         at = g_logBuffer.text.find(missing, at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    const std::wstring cfgPath = appData_ + L"\\Velmaroth\\vemo\\vemo.cfg";
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ASSERT_TRUE(GetFileAttributesExW(cfgPath.c_str(), GetFileExInfoStandard, &a));
    EXPECT_EQ(a.nFileSizeLow, 256u);
    for (const wchar_t* sub : {L"\\Velmaroth\\vemo\\replay", L"\\Velmaroth\\vemo\\snapshot"})
        EXPECT_NE(GetFileAttributesW((appData_ + sub).c_str()), INVALID_FILE_ATTRIBUTES);

    // A damaged file (screen mode 10): defaults without a word.
    {
        ConfigInf c;
        c.screenMode = 10;
        c.flags = 0;
        HANDLE f =
            CreateFileW(cfgPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(f, &c, sizeof c, &n, nullptr);
        CloseHandle(f);
    }
    clearLogText();
    g_mainWindow.dialogHwnd = nullptr;
    scene_ = TestScene();
    scene_.calc = [](int) { return kChainQuit; };
    runConfirmingDialog();
    EXPECT_EQ(g_logBuffer.text.find(missing), std::string::npos);
    // The defaults (dialog on, mode 8) were used and written back.
    EXPECT_EQ(g_mother.config.flags & ConfigInf::kFlagStartupDialog, 0x100u);
    EXPECT_EQ(g_mother.config.screenMode, 8);
}

TEST_F(EngineTest, ScreenshotOfTheBackBuffer)
{
    writeConfig(3);
    scene_.draw = [](int) {
        const int w = g_mainWindow.fullScreenWidth, h = g_mainWindow.fullScreenHeight;
        fillScreenRect(RECT{0, 0, w / 2, h}, 0xFFFF2010);
        fillScreenRect(RECT{w / 2, 0, w, h / 2}, 0xFF1030F0);
        fillScreenRect(RECT{w / 2, h / 2, w, h}, 0xFF40C060);
    };
    scene_.calc = [](int frame) {
        // The screenshot button goes down on one frame only.
        g_padState[2].pressed = frame == 8 ? uint32_t{kButtonScreenshot} : 0u;
        return frame >= 12 ? kChainQuit : kChainNext;
    };
    run();
    const std::wstring path = appData_ + L"\\Velmaroth\\vemo\\snapshot\\vemo_000.bmp";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bmp(2 * 1024 * 1024);
    DWORD n = 0;
    ReadFile(f, bmp.data(), static_cast<DWORD>(bmp.size()), &n, nullptr);
    CloseHandle(f);
    bmp.resize(n);
    EXPECT_EQ(GetFileAttributesW((appData_ + L"\\Velmaroth\\vemo\\snapshot\\vemo_001.bmp").c_str()),
              INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(n, 54u + 640u * 3u * 480u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bmp[at], 4);
        return v;
    };
    EXPECT_EQ(u32(2), n);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 640u);
    EXPECT_EQ(u32(22), 480u);
    EXPECT_EQ(bmp[28], 24);
    // Rows are stored bottom up, blue, green, red.
    auto pixel = [&](int x, int y) {
        const size_t at = 54 + static_cast<size_t>(479 - y) * 640 * 3 + static_cast<size_t>(x) * 3;
        return (uint32_t{bmp[at + 2]} << 16) | (uint32_t{bmp[at + 1]} << 8) | bmp[at];
    };
    EXPECT_EQ(pixel(10, 10), 0xFF2010u);
    EXPECT_EQ(pixel(319, 479), 0xFF2010u);
    EXPECT_EQ(pixel(320, 0), 0x1030F0u);
    EXPECT_EQ(pixel(639, 239), 0x1030F0u);
    EXPECT_EQ(pixel(320, 240), 0x40C060u);
    EXPECT_EQ(pixel(639, 479), 0x40C060u);
}

TEST_F(EngineTest, FadeOutReadBackMidEffect)
{
    writeConfig(3);
    ScreenInf* fade = nullptr;
    struct Sample {
        int alpha;
        DWORD pixel;
    };
    std::vector<Sample> samples;
    scene_.calc = [&](int frame) {
        if (frame == 6)
            fade = ScreenInf::create(kScreenFadeOut, 60, 0x00FF00, 0, 0, kDrawFadeTop, 0);
        return frame >= 80 ? kChainQuit : kChainNext;
    };
    scene_.draw = [&](int frame) {
        // Made in frame 6's calc after its own calc node: it runs from frame
        // 7 and ends in the calc of frame 67, after 60 drawn frames. Read in a
        // corner the title's sprites never reach.
        if (frame >= 7 && frame <= 66)
            samples.push_back({fade->alpha, readPixel(600, 20)});
    };
    run();
    ASSERT_EQ(samples.size(), 60u);
    // 255, 250, 246, ... down to the last drawn frame; green is alpha over black.
    EXPECT_EQ(samples[0].alpha, 255);
    EXPECT_EQ(samples[1].alpha, 250);
    for (const Sample& s : samples) {
        const int green = static_cast<int>((s.pixel >> 8) & 0xFF);
        EXPECT_NEAR(green, s.alpha, 2) << "alpha " << s.alpha;
        EXPECT_EQ(s.pixel & 0xFF00FF, 0u);
    }
    const Sample& mid = samples[30];
    EXPECT_EQ(mid.alpha, 127);
    EXPECT_EQ(samples.back().alpha, 4);
}

TEST_F(EngineTest, ShakeMovesTheViewOffsets)
{
    writeConfig(4); // 960x720 window: render scale 1.5
    struct Seen {
        float side1x, side1y, wholeX, wholeY;
    };
    std::vector<Seen> seen;
    scene_.calc = [&](int frame) {
        if (frame == 6) {
            ScreenInf::create(kScreenShake, 12, 4, 4, 0, 0, 1);
            return kChainNext;
        }
        return frame >= 30 ? kChainQuit : kChainNext;
    };
    scene_.onStart = [&] {
        // A calc node right after the shake reads what it wrote.
        newEnabledCalcNode(
            [](void* p) {
                auto* out = static_cast<std::vector<Seen>*>(p);
                const ViewInf* v = g_mother.views;
                out->push_back({v[0].origins[1][0], v[0].origins[1][1], v[3].origins[2][0],
                                v[3].origins[2][1]});
                return 1;
            },
            kCalcScreenEffect + 1, &seen);
    };
    run();
    ASSERT_GE(seen.size(), 20u);
    int moved = 0;
    for (size_t i = 6; i < 6 + 11; ++i) {
        const Seen& s = seen[i];
        for (float whole : {s.wholeX, s.wholeY})
            EXPECT_TRUE(whole == 0.0f || whole == 4.0f || whole == -4.0f) << whole;
        EXPECT_FLOAT_EQ(s.side1x, s.wholeX * 1.5f);
        EXPECT_FLOAT_EQ(s.side1y, s.wholeY * 1.5f);
        moved += s.wholeX != 0.0f || s.wholeY != 0.0f;
    }
    EXPECT_GT(moved, 0);
}

// A borderless mode is a window without caption or border over the whole
// desktop, whether the window is made in it or a reset changes to it.
TEST_F(EngineTest, BorderlessWindowsHaveNoCaptionAndCoverTheDesktop)
{
    struct Seen {
        LONG style = 0;
        RECT window{}, client{};
    };
    const auto look = [] {
        Seen s;
        s.style = GetWindowLongW(g_mainWindow.hwnd, GWL_STYLE);
        GetWindowRect(g_mainWindow.hwnd, &s.window);
        GetClientRect(g_mainWindow.hwnd, &s.client);
        return s;
    };
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    const LONG w = static_cast<LONG>(dm.dmPelsWidth), h = static_cast<LONG>(dm.dmPelsHeight);
    for (const int mode : {8, 9}) {
        SCOPED_TRACE(mode);
        writeConfig(mode);
        scene_ = TestScene();
        Seen made, reset;
        scene_.calc = [&](int frame) {
            if (frame == 5) {
                made = look();
                // The other borderless mode, as the option menu asks for it.
                g_mainWindow.setScreenMode(mode == 8 ? 9 : 8);
                g_mainWindow.modeFlags |= kModeChangePending;
            }
            if (frame == 15)
                reset = look();
            return frame >= 15 ? kChainQuit : kChainNext;
        };
        run();
        for (const Seen& s : {made, reset}) {
            EXPECT_EQ(s.style & WS_CAPTION, 0) << std::hex << s.style;
            EXPECT_EQ(s.style & (WS_THICKFRAME | WS_BORDER | WS_SYSMENU), 0) << std::hex << s.style;
            EXPECT_EQ(s.window.left, 0);
            EXPECT_EQ(s.window.top, 0);
            EXPECT_EQ(s.window.right, w);
            EXPECT_EQ(s.window.bottom, h);
            EXPECT_EQ(s.client.right, w) << "the client area is not the whole desktop";
            EXPECT_EQ(s.client.bottom, h) << "the client area is not the whole desktop";
        }
    }
}

TEST_F(EngineTest, FullScreenResetKeepsPresenting)
{
    writeConfig(3);
    int drawsAtSwitch = 0, resetFrame = 0;
    DWORD pixelAfter = 0;
    bool fullAfter = false;
    scene_.draw = [&](int frame) {
        fillScreenRect(RECT{0, 0, 640, 480}, 0xFF804020);
        if (resetFrame && frame == resetFrame + 10) {
            pixelAfter = readPixel(100, 100);
            fullAfter = !g_mother.presentParams.Windowed;
        }
    };
    scene_.calc = [&](int frame) {
        if (frame == 10) {
            // Alt+Enter as the window procedure takes it.
            drawsAtSwitch = scene_.draws;
            SendMessageW(g_mainWindow.hwnd, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
        }
        if (!resetFrame && (g_mother.runFlags & kRunDeviceReset))
            resetFrame = frame;
        return frame >= 40 ? kChainQuit : kChainNext;
    };
    run();
    EXPECT_GT(resetFrame, 0);
    EXPECT_TRUE(fullAfter);
    EXPECT_EQ(pixelAfter, 0x804020u);
    EXPECT_GT(scene_.draws, drawsAtSwitch + 20);
    EXPECT_EQ(g_mother.config.screenMode, 0); // stored at the end of the run
}

TEST_F(EngineTest, CaptureRequestCopiesTheBackBufferIntoATexture)
{
    writeConfig(3);
    SprtGroupInf* group = nullptr;
    uint32_t texel[2] = {0, 0};
    scene_.onStart = [&] {
        // Its texture is made by the supervisor's texture pump, one per frame.
        group = g_sprtCtrl->loadAnim(40, "capture.anm");
        if (group)
            group->pending = 1;
    };
    scene_.draw = [](int) {
        fillScreenRect(RECT{0, 0, 320, 480}, 0xFF336699);
        fillScreenRect(RECT{320, 0, 640, 480}, 0xFFCC3300);
    };
    scene_.calc = [&](int frame) {
        if (frame == 20) {
            // Copy 32x16 from each half into the top of the texture.
            g_sprtCtrl->captures[0] = {40, 0, 0, 0, 32, 16, 100, 100, 32, 16};
            g_sprtCtrl->captures[1] = {40, 0, 32, 0, 32, 16, 400, 100, 32, 16};
        }
        if (frame == 22) {
            IDirect3DTexture9* tex =
                group && group->textures ? group->textures[0].texture : nullptr;
            D3DLOCKED_RECT lr;
            if (tex && SUCCEEDED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
                const auto* row = static_cast<const uint32_t*>(lr.pBits) + 4 * (lr.Pitch / 4);
                texel[0] = row[5] & 0xFFFFFF;
                texel[1] = row[40] & 0xFFFFFF;
                tex->UnlockRect(0);
            }
            return kChainQuit;
        }
        return kChainNext;
    };
    run();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(texel[0], 0x336699u);
    EXPECT_EQ(texel[1], 0xCC3300u);
    EXPECT_EQ(g_sprtCtrl, nullptr);
}

namespace {

std::atomic<int> g_jobStage{0};

// A loader job: a sprite file whose textures the main thread makes.
unsigned __stdcall spriteFileJob(void*)
{
    g_jobStage = 1;
    preloadAnim(41, "capture.anm");
    g_jobStage = 2;
    return 0;
}

} // namespace

// The run ends while a worker waits for the main thread to make its sprite
// file's textures: the worker gives up its wait and the run ends.
TEST_F(EngineTest, TheRunEndsWhileAWorkerWaitsForTheMainThread)
{
    writeConfig(3);
    g_jobStage = 0;
    bool waiting = false;
    scene_.calc = [&](int frame) {
        if (frame < 10)
            return kChainNext;
        startWorkerThread(&spriteFileJob);
        // The supervisor's texture pump has run for this frame: the job
        // waits from the moment its file is pending until the run ends.
        const DWORD t0 = GetTickCount();
        while (!waiting && GetTickCount() - t0 < 60000) {
            const SprtGroupInf* g = g_sprtCtrl->group(41);
            waiting = g_jobStage == 1 && g && g->pending.load() == 1;
            SwitchToThread();
        }
        return kChainQuit;
    };
    run();
    EXPECT_TRUE(waiting) << "the job never waited for its textures";
    EXPECT_EQ(g_jobStage, 2);
    EXPECT_FALSE(g_mother.sharedWorker.running);
}

TEST_F(EngineTest, KeyPressedInTheGameWindowShowsInPlayerOnesRecordOnTheNextFrame)
{
    writeConfig(3);
    struct Seen {
        uint32_t current, pressed, released;
    };
    Seen down{}, up{};
    bool active = false;
    int devices = 0;
    auto send = [](WORD key, DWORD flags) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        in.ki.dwFlags = flags;
        SendInput(1, &in, sizeof in);
    };
    // The system hands the foreground, the focus and each key to the window
    // when it gets to it, which a busy machine delays by many frames. So the
    // scene waits for each, frame by frame: the window's thread has the key
    // once its keyboard state says so, and the record must show it on that
    // very frame (the input task reads the same state at the frame's start).
    // A key the system has not delivered after two seconds of frames is sent
    // again, as a user presses again.
    enum class Step { Focus, Down, Up } step = Step::Focus;
    const char* waitingFor = "the foreground";
    int stepFrame = 0, resent = 0;
    std::string lastState;
    constexpr int kWaitFrames = 6000; // a hang, not a slow machine
    scene_.calc = [&](int frame) {
        const PadStateInf& p1 = *g_padStates[0];
        const HWND hwnd = g_mainWindow.hwnd;
        BYTE keys[256] = {};
        const bool zDown = GetKeyboardState(keys) && (keys['Z'] & 0x80);
        const bool ours = GetForegroundWindow() == hwnd && GetFocus() == hwnd;
        lastState = std::string("foreground and focus ") + (ours ? "ours" : "elsewhere") +
                    ", window active " + std::to_string(g_mainWindow.appActive) + ", key state " +
                    std::to_string(keys['Z']) + ", async state " +
                    std::to_string(GetAsyncKeyState('Z') & 0x8000 ? 1 : 0) + ", sent again " +
                    std::to_string(resent) + " times";
        const bool resend = frame > stepFrame && (frame - stepFrame) % 120 == 0;
        switch (step) {
        case Step::Focus:
            if (ours && g_mainWindow.appActive) {
                active = true;
                devices = g_inputTask ? g_inputTask->deviceCount : 0;
                send('Z', 0);
                step = Step::Down;
                waitingFor = "the key going down";
                stepFrame = frame;
            } else if ((frame - stepFrame) % 30 == 1) {
                SetForegroundWindow(hwnd);
            }
            break;
        case Step::Down:
            if (zDown) {
                down = {p1.current, p1.pressed, p1.released};
                send('Z', KEYEVENTF_KEYUP);
                step = Step::Up;
                waitingFor = "the key going up";
                stepFrame = frame;
            } else if (resend) {
                ++resent;
                SetForegroundWindow(hwnd);
                send('Z', KEYEVENTF_KEYUP);
                send('Z', 0);
            }
            break;
        case Step::Up:
            if (!zDown) {
                up = {p1.current, p1.pressed, p1.released};
                waitingFor = nullptr;
                return kChainQuit;
            } else if (resend) {
                ++resent;
                SetForegroundWindow(hwnd);
                send('Z', KEYEVENTF_KEYUP);
            }
            break;
        }
        return frame - stepFrame < kWaitFrames ? kChainNext : kChainQuit;
    };
    run();
    ASSERT_TRUE(waitingFor == nullptr) << "still waiting for " << waitingFor << " after "
                                       << kWaitFrames << " frames; " << lastState;
    if (resent)
        std::printf("the key was sent again %d times\n", resent);
    EXPECT_TRUE(active);
    EXPECT_EQ(down.current, kButtonShot);
    EXPECT_EQ(down.pressed, kButtonShot);
    EXPECT_EQ(up.current, 0u);
    EXPECT_EQ(up.released, kButtonShot);
    EXPECT_EQ(g_inputTask, nullptr);

    // No pad here: the three keyboard devices, and the log says DirectInput
    // is ready and found no pad.
    EXPECT_EQ(devices, 3);
    // "DirectInput は正常に初期化されました\r\n"
    const std::string ready = "DirectInput \x82\xcd\x90\xb3\x8f\xed\x82\xc9\x8f\x89\x8a\xfa\x89\xbb"
                              "\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\r\n";
    // "DirectInput が使用できません" and "有効なパッドを発見しました"
    const std::string unavailable = "\x82\xaa\x8e\x67\x97\x70\x82\xc5\x82\xab\x82\xdc\x82\xb9";
    const std::string padFound = "\x97\x4c\x8c\xf8\x82\xc8\x83\x70\x83\x62\x83\x68";
    EXPECT_NE(g_logBuffer.text.find(ready), std::string::npos) << g_logBuffer.text;
    EXPECT_EQ(g_logBuffer.text.find(unavailable), std::string::npos);
    EXPECT_EQ(g_logBuffer.text.find(padFound), std::string::npos);
}
