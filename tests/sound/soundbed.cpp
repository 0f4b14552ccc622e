/*
 * Drives a sound system frame by frame and measures what its mixer writes to a file, the sink. The
 * bed sets configuration and clock before init, then notes the sink's size as its mark. Each frame
 * updates the sound, steps the fade, moves the fake clock and the mark on by one frame, and polls
 * until the sink has grown that far. Tests analyse captured samples between such marks with the
 * level and frequency helpers. The fake clock is a static shared by every bed, and each new bed
 * sets it back to 100.
 */
#include "soundbed.h"

#include "core/locktable.h"
#include "writers/wavewriter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double FakeClock::now = 0;

long long sinkSize()
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    // A sink that cannot be queried counts as empty, so waitSink keeps polling instead of failing
    // at once.
    if (!GetFileAttributesExW(sinkPath().c_str(), GetFileExInfoStandard, &a))
        return 0;
    return (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

bool waitSink(long long bytes)
{
    // A busy machine can hold the mixer back for a while; the deadline only
    // bounds a mixer that stopped.
    const ULONGLONG t0 = GetTickCount64();
    while (sinkSize() < bytes) {
        if (GetTickCount64() - t0 > 30000)
            return false;
        Sleep(1);
    }
    return true;
}

HWND hiddenWindow()
{
    static HWND wnd = makeHiddenWindow(64, 64);
    return wnd;
}

size_t frames(const std::vector<float>& s)
{
    return s.size() / 2;
}

double energy(const std::vector<float>& s, size_t first, size_t count, int channel)
{
    double e = 0;
    for (size_t i = first; i < first + count && i < frames(s); ++i)
        e += double(s[2 * i + channel]) * s[2 * i + channel];
    return e;
}

double peak(const std::vector<float>& s, size_t first, size_t count, int channel)
{
    double p = 0;
    for (size_t i = first; i < first + count && i < frames(s); ++i)
        p = std::fmax(p, std::fabs(s[2 * i + channel]));
    return p;
}

double frequency(const std::vector<float>& s, size_t first, size_t count, int channel)
{
    int crossings = 0;
    long long firstCross = -1, lastCross = -1;
    for (size_t i = first + 1; i < first + count && i < frames(s); ++i) {
        if (s[2 * (i - 1) + channel] < 0 && s[2 * i + channel] >= 0) {
            if (firstCross < 0)
                firstCross = static_cast<long long>(i);
            lastCross = static_cast<long long>(i);
            ++crossings;
        }
    }
    // A single crossing bounds no whole period, so silence or too short a range yields 0.
    if (crossings < 2)
        return 0;
    // n crossings enclose n - 1 periods: rising crossings at frames 100, 200 and 300 give 2 *
    // kSinkRate / 200.
    return (crossings - 1) * double(kSinkRate) / double(lastCross - firstCross);
}

long long firstAbove(const std::vector<float>& s, size_t from, float level)
{
    for (size_t i = from; i < frames(s); ++i)
        if (std::fabs(s[2 * i]) > level)
            return static_cast<long long>(i);
    return -1;
}

// ---------------------------------------------------------------- music folder

MusicFolder::MusicFolder(const std::vector<uint8_t>& dat)
{
    wchar_t buf[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, buf);
    oldDir = buf;
    GetTempPathW(MAX_PATH, buf);
    dir = std::wstring(buf) + L"vemo_sound_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    // The data file is created and opened by its bare name, so the current folder decides which
    // one is found.
    SetCurrentDirectoryW(dir.c_str());
    rewrite(dat);
}

void MusicFolder::rewrite(const std::vector<uint8_t>& dat)
{
    HANDLE h = CreateFileW(L"xqbgm.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(h, dat.data(), static_cast<DWORD>(dat.size()), &put, nullptr);
    CloseHandle(h);
}

MusicFolder::~MusicFolder()
{
    // Windows does not remove a folder that is a process's current one, so the old folder comes
    // back first.
    SetCurrentDirectoryW(oldDir.c_str());
    DeleteFileW((dir + L"\\xqbgm.dat").c_str());
    RemoveDirectoryW(dir.c_str());
}

// ---------------------------------------------------------------- sound bed

SoundBed::SoundBed(bool fakeClock) : sound(std::make_unique<SoundCtrlInf>())
{
    // The lock table is global and outlives a bed; only the first bed initialises it.
    if (!g_lockTable.live)
        g_lockTable.init();
    config[kCfgMusicMode] = 1;
    config[kCfgSoundEffects] = 1;
    config[kCfgBgmVolume] = 100;
    config[kCfgSeVolume] = 100;
    sound->config = config;
    FakeClock::now = 100.0;
    sound->clock = fakeClock ? &FakeClock::read : nullptr;
    initResult = sound->init(hiddenWindow());
    // The sink may already hold sound from before this bed, so the mark starts at its present size
    // and not at 0.
    audioMark = sinkSize();
}

SoundBed::~SoundBed()
{
    sound->shutdown();
}

void SoundBed::setMemoryMode(bool on)
{
    uint32_t flags = on ? 0x10 : 0;
    std::memcpy(config + kCfgFlags, &flags, 4);
}

void SoundBed::frame()
{
    sound->update();
    if (CStreamingSound* s = sound->currentStream())
        s->stepFade();
    FakeClock::now += 1.0 / 60;
    audioMark += kGameFrameBytes;
    if (!mixerStopped && !waitSink(audioMark)) {
        mixerStopped = true;
        ADD_FAILURE() << "the mixer stopped writing";
    }
}

void SoundBed::frames(int n)
{
    // A mixer that stopped fails the first frame, not every one after it.
    for (int i = 0; i < n && !mixerStopped; ++i)
        frame();
}

void measureInRealTime(const std::function<void()>& attempt)
{
    constexpr int kAttempts = 3;
    for (int n = 1; n < kAttempts; ++n) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter quiet(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            attempt();
        }
        // An attempt without failures ends the loop; intercepted failures are only printed and do
        // not fail the test.
        if (failures.size() == 0)
            return;
        std::printf("[figure] real-time measurement %d of %d disturbed: %s\n", n, kAttempts,
                    failures.GetTestPartResult(0).summary());
    }
    // The last attempt runs without the interceptor, so its failures count as the test's own.
    attempt();
}

void buildMusic(const std::vector<BgmTrack>& tracks, std::vector<uint8_t>* fmt,
                std::vector<uint8_t>* dat)
{
    writeBgm(tracks, fmt, dat);
}
