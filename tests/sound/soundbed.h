#pragma once
// What the sound tests share: the sink (beside test_support.h's reading of
// it), a hidden window, a fake clock and a sound system on a real device that
// tests drive frame by frame.

#include "core/sound.h"
#include "test_support.h"
#include "writers/wavewriter.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr long long kGameFrameBytes = kSinkRate / 60 * kSinkFrameBytes;

long long sinkSize();
// Polls until the sink holds `bytes` bytes; false after half a minute without.
bool waitSink(long long bytes);

HWND hiddenWindow();

// Analysis of captured stereo samples (frame indices, one frame = L and R).
double energy(const std::vector<float>& s, size_t first, size_t count, int channel);
double peak(const std::vector<float>& s, size_t first, size_t count, int channel);
// Frequency from the rising zero crossings of one channel.
double frequency(const std::vector<float>& s, size_t first, size_t count, int channel);
// First frame at or after `from` whose left sample exceeds `level`; -1 if none.
long long firstAbove(const std::vector<float>& s, size_t from, float level);
size_t frames(const std::vector<float>& s);

struct FakeClock {
    static double now;
    static double read() { return now; }
};

// A folder of its own with a music file in it; the current folder while it lives.
class MusicFolder {
public:
    explicit MusicFolder(const std::vector<uint8_t>& dat);
    ~MusicFolder();
    void rewrite(const std::vector<uint8_t>& dat);
    std::wstring dir;

private:
    std::wstring oldDir;
};

// A sound system on the real device, with a configuration record of its own.
class SoundBed {
public:
    SoundBed(bool fakeClock = true);
    ~SoundBed();
    // Runs one game frame as the supervisor does (the sound update, then the
    // fade step), then waits until the mixer has written another 1/60 s.
    void frame();
    void frames(int n);
    // The sink's byte offset that the frames have reached.
    long long mark() const { return audioMark; }
    void setMemoryMode(bool on);

    std::unique_ptr<SoundCtrlInf> sound;
    uint8_t config[256] = {};
    int initResult = -2;

private:
    long long audioMark = 0;
    bool mixerStopped = false;
};

// Runs a measurement of music as the mixer plays it in real time, again (at
// most three times in all) while an attempt fails: a busy machine can hold
// the streaming thread back past its buffer, which is heard as a gap that no
// code made. A fault of the code fails every attempt; each disturbed attempt
// is printed.
void measureInRealTime(const std::function<void()>& attempt);

// Builds the table image and the data file of the given tracks.
void buildMusic(const std::vector<BgmTrack>& tracks, std::vector<uint8_t>* fmt,
                std::vector<uint8_t>* dat);
