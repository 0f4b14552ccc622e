// Streamed music on the real device: what reaches the sink.
#include "soundbed.h"

#include "demo/demo_data.h"
#include "pack/arcmngr.h"
#include "writers/soundsynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

const PcmFormat kStereo{2, 44100, 16};
constexpr int32_t kSecond = 44100 * 4;

// Half a second of 600 Hz, then a loop of four half-second notes (2 s), then
// a tail of 1500 Hz that a correct loop never reaches.
BgmTrack seamTrack()
{
    BgmTrack t;
    t.name = "seam.wav";
    t.pcm = renderNotes(
        kStereo, {{600, 0.5}, {400, 0.5}, {500, 0.5}, {700, 0.5}, {800, 0.5}, {1500, 0.5}}, 0.5);
    t.loopStart = kSecond / 2;
    t.loopEnd = kSecond * 5 / 2;
    return t;
}

BgmTrack toneTrack(const char* name, double freq, double seconds)
{
    BgmTrack t;
    t.name = name;
    t.pcm = renderNotes(kStereo, {{freq, seconds}}, 0.5);
    t.loopStart = 0;
    t.loopEnd = static_cast<int32_t>(t.pcm.size());
    return t;
}

// A chord of five unrelated partials: no stretch of it looks like another,
// so a short window finds its place in the music exactly.
const double kPartials[] = {311, 457, 613, 797, 1009};

double chordAt(double seconds)
{
    double v = 0;
    for (double f : kPartials)
        v += 0.1 * std::sin(2 * 3.14159265358979 * f * seconds);
    return v;
}

BgmTrack chordTrack()
{
    BgmTrack t;
    t.name = "chord.wav";
    for (int i = 0; i < 44100 * 6; ++i) {
        auto v = static_cast<int16_t>(std::lround(chordAt(i / 44100.0) * 32767));
        for (int c = 0; c < 2; ++c) {
            t.pcm.push_back(static_cast<uint8_t>(v));
            t.pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    t.loopStart = 0;
    t.loopEnd = static_cast<int32_t>(t.pcm.size());
    return t;
}

struct Music {
    std::vector<uint8_t> fmt, dat;
    explicit Music(const std::vector<BgmTrack>& tracks) { buildMusic(tracks, &fmt, &dat); }
};

class SinkMusic : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (sinkPath().empty())
            GTEST_SKIP() << "VEMO_ALSA_FILE is not set (run through scripts/test)";
    }

    // A stream on the first track of `music`, as the loading screen opens it.
    void openStream(SoundBed& bed, const Music& music)
    {
        ASSERT_GE(bed.initResult, 0);
        ASSERT_EQ(bed.sound->setTrackTable(music.fmt.data(), music.fmt.size()), 0);
        ASSERT_EQ(bed.sound->openBgmStream(), 0);
    }
};

// The longest run of frames in [first, first + count) whose left sample is
// (near) zero.
size_t longestQuiet(const std::vector<float>& s, size_t first, size_t count)
{
    size_t run = 0, longest = 0;
    for (size_t i = first; i < first + count && i < frames(s); ++i) {
        run = std::fabs(s[2 * i]) < 0.002f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

double largestStep(const std::vector<float>& s, size_t first, size_t count)
{
    double step = 0;
    for (size_t i = first; i + 1 < first + count && i + 1 < frames(s); ++i)
        step = std::fmax(step, std::fabs(s[2 * i + 2] - s[2 * i]));
    return step;
}

TEST_F(SinkMusic, LoopPlaysPastItsSeamWithoutAGapOrClick)
{
    Music music({seamTrack()});
    MusicFolder folder(music.dat);
    measureInRealTime([&] {
        SoundBed bed;
        openStream(bed, music);
        long long start = bed.mark();
        bed.sound->postCommand(kBgmPlay, -1, "seam.wav");
        bed.frames(11 * 60);
        std::vector<float> s = sinkSamples(start, bed.mark());
        long long first = firstAbove(s, 0, 0.01f);
        ASSERT_GE(first, 0) << "no music reached the sink";
        const size_t span = 10 * kSinkRate;
        ASSERT_GE(frames(s), first + span);

        // Ten seconds of music: never a gap, never the tail after the loop end.
        EXPECT_LT(longestQuiet(s, first, span), 4u);
        for (size_t at = first; at + 4800 <= first + span; at += 4800)
            EXPECT_LT(frequency(s, at, 4800, 0), 900) << "the tail after the loop end played";

        // The largest sample step of a 0.5 sine of 800 Hz at 48 kHz is 0.052:
        // anything well above it is a click.
        const double toneStep = 0.5 * 2 * 3.14159265 * 800 / kSinkRate;
        double seamStep = 0;
        int seams = 0;
        for (size_t seam = first + kSinkRate * 5 / 2; seam + 9600 < first + span;
             seam += 2 * kSinkRate, ++seams) {
            EXPECT_NEAR(frequency(s, seam - 9600, 9600, 0), 800, 8) << "before seam " << seams;
            EXPECT_NEAR(frequency(s, seam + 48, 9600, 0), 400, 4) << "after seam " << seams;
            seamStep = std::fmax(seamStep, largestStep(s, seam - 480, 960));
        }
        double anyStep = largestStep(s, first, span);
        EXPECT_GE(seams, 4);
        EXPECT_LT(seamStep, toneStep * 1.1);
        EXPECT_LT(anyStep, toneStep * 1.1);
        std::printf(
            "[figure] loop seams crossed: %d in 10 s; largest step at a seam %.4f, anywhere "
            "%.4f, of the 800 Hz tone itself %.4f; longest quiet run %zu samples\n",
            seams, seamStep, anyStep, toneStep, longestQuiet(s, first, span));
    });
}

TEST_F(SinkMusic, TwoSecondFadeEndsInSilenceAfterAbout120Frames)
{
    Music music({toneTrack("tone.wav", 440, 3.0)});
    MusicFolder folder(music.dat);
    measureInRealTime([&] {
        SoundBed bed;
        openStream(bed, music);
        long long start = bed.mark();
        bed.sound->postCommand(kBgmPlay, -1, "tone.wav");
        bed.frames(40);
        bed.sound->postCommand(kBgmFade, 2, "");
        long long fadeMark = bed.mark(); // the next frame starts the fade
        bed.frames(200);
        std::vector<float> s = sinkSamples(start, bed.mark());

        // Silence from the last sound on: the stopped buffer adds nothing.
        size_t lastSound = 0;
        for (size_t i = 0; i < frames(s); ++i)
            if (s[2 * i] != 0.0f || s[2 * i + 1] != 0.0f)
                lastSound = i;
        size_t fadeStart = static_cast<size_t>((fadeMark - start) / kSinkFrameBytes);
        double fadeFrames = double(lastSound + 1 - fadeStart) / (kSinkRate / 60);
        ASSERT_GT(lastSound, fadeStart);
        EXPECT_NEAR(fadeFrames, 120, 8);
        EXPECT_LT(lastSound + 30 * (kSinkRate / 60), frames(s)) << "sound went on to the end";

        // Half-way the music stands at -25 dB (5.6 % of its level); measured
        // half-way through the fade as heard, which lags by the mixer's latency.
        const size_t frame = kSinkRate / 60;
        size_t latency = lastSound + 1 - fadeStart - 120 * frame;
        double before = std::sqrt(energy(s, fadeStart - 10 * frame, 10 * frame, 0));
        double halfway =
            std::sqrt(energy(s, fadeStart + latency + 60 * frame - 5 * frame, 10 * frame, 0));
        EXPECT_NEAR(peak(s, fadeStart - 10 * frame, 10 * frame, 0), 0.5, 0.02);
        EXPECT_NEAR(20 * std::log10(halfway / before), -25, 1.5);
        std::printf("[figure] fade of 2 s: sound ends %.1f frames after the fade starts; level "
                    "half-way %.1f dB\n",
                    fadeFrames, 20 * std::log10(halfway / before));
    });
}

// Where in the music (sink frames from its start) the `count` captured
// frames from `at` belong, searched within +-`range` frames around `guess`.
long long placeInChord(const std::vector<float>& s, size_t at, size_t count, long long guess,
                       long long range)
{
    long long best = guess;
    double bestErr = 1e30;
    for (long long d = std::max(0LL, guess - range); d <= guess + range; ++d) {
        double err = 0;
        for (size_t i = 0; i < count && err < bestErr; i += 3) {
            double e = s[2 * (at + i)] - chordAt(double(d + i) / kSinkRate);
            err += e * e;
        }
        if (err < bestErr) {
            bestErr = err;
            best = d;
        }
    }
    return best;
}

TEST_F(SinkMusic, PauseAndResumeContinueWhereTheMusicStopped)
{
    Music music({chordTrack()});
    MusicFolder folder(music.dat);
    SoundBed bed;
    openStream(bed, music);
    long long start = bed.mark();
    bed.sound->postCommand(kBgmPlay, -1, "chord.wav");
    bed.frames(100);
    bed.sound->postCommand(kBgmPause, 0, "Pause");
    bed.frames(40);
    bed.sound->postCommand(kBgmResume, 0, "UnPause");
    bed.frames(120);
    std::vector<float> s = sinkSamples(start, bed.mark());

    long long first = firstAbove(s, 0, 0.001f);
    ASSERT_GE(first, 0);
    // The pause: the first long quiet run after the start.
    size_t quietStart = 0, quietEnd = 0, run = 0;
    for (size_t i = first; i < frames(s); ++i) {
        run = std::fabs(s[2 * i]) < 1e-6f ? run + 1 : 0;
        if (run == 2400) {
            quietStart = i + 1 - run;
            while (i < frames(s) && std::fabs(s[2 * i]) < 1e-6f)
                ++i;
            quietEnd = i;
            break;
        }
    }
    ASSERT_GT(quietStart, 0u) << "the music did not pause";
    ASSERT_LT(quietEnd + kSinkRate, frames(s)) << "the music did not resume";

    // Where the music stood just before the pause and just after the resume,
    // against where continuous play would have it.
    long long heard = static_cast<long long>(quietStart) - first;
    long long before = placeInChord(s, quietStart - 2400, 2400, heard - 2400, 4800);
    long long after = placeInChord(s, quietEnd + 240, 2400, heard + 240, 24000);
    long long startSlip = before - (heard - 2400);
    long long jump = after - (heard + 240) - startSlip;
    EXPECT_LE(std::llabs(jump), 480) << "the music did not go on where it stopped";
    std::printf("[figure] pause after %.3f s of music, silent %.3f s; the music resumed %+.1f ms "
                "from where it stopped\n",
                double(heard) / kSinkRate, double(quietEnd - quietStart) / kSinkRate,
                1000.0 * double(jump) / kSinkRate);
}

TEST_F(SinkMusic, MemoryAndStreamingModesBothPlay)
{
    Music music({toneTrack("low.wav", 440, 2.0), toneTrack("high.wav", 880, 2.0)});
    MusicFolder folder(music.dat);
    struct Mode {
        bool memory;
        const char* track;
        double freq;
    };
    for (Mode m :
         {Mode{true, "high.wav", 880}, Mode{false, "high.wav", 880}, Mode{true, "low.wav", 440}}) {
        measureInRealTime([&] {
            SoundBed bed;
            bed.setMemoryMode(m.memory);
            ASSERT_EQ(bed.sound->setTrackTable(music.fmt.data(), music.fmt.size()), 0);
            if (!m.memory) {
                ASSERT_EQ(bed.sound->openBgmStream(), 0);
            }
            long long start = bed.mark();
            if (m.memory) {
                // What the game sends: load into slot 0, release, play slot 0.
                bed.sound->postCommand(kBgmLoad, 0, m.track);
                bed.sound->postCommand(kBgmRelease, 0, "dummy");
                bed.sound->postCommand(kBgmPlay, 0, "dummy");
            } else {
                bed.sound->postCommand(kBgmLoad, 0, m.track);
                bed.sound->postCommand(kBgmPlay, 0, "dummy");
            }
            bed.frames(90);
            std::vector<float> s = sinkSamples(start, bed.mark());
            long long first = firstAbove(s, 0, 0.01f);
            ASSERT_GE(first, 0) << (m.memory ? "memory" : "streaming") << " mode played nothing";
            ASSERT_GT(frames(s), first + 9600);
            EXPECT_NEAR(frequency(s, first + 480, 9600, 0), m.freq, m.freq * 0.01)
                << (m.memory ? "memory" : "streaming");
            EXPECT_NEAR(peak(s, first + 480, 9600, 0), 0.5, 0.02);
        });
    }
}

} // namespace

namespace {

// The demo data set as mkdata writes it: the title music plays from it.
TEST_F(SinkMusic, DemoDataPlaysTheTitleMusic)
{
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    std::wstring dir = std::wstring(buf) + L"vemo_demo_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    char folder[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, dir.c_str(), -1, folder, MAX_PATH, nullptr, nullptr);
    ASSERT_TRUE(writeDemoData(folder));
    ASSERT_TRUE(g_arcMngr.open((std::string(folder) + "\\vemo.dat").c_str()));
    GetCurrentDirectoryW(MAX_PATH, buf);
    std::wstring oldDir = buf;
    SetCurrentDirectoryW(dir.c_str());
    {
        SoundBed bed;
        EXPECT_EQ(bed.initResult, 0);
        ASSERT_EQ(bed.sound->loadTrackTable(), 0);
        EXPECT_EQ(bed.sound->trackCount, 24);
        ASSERT_EQ(bed.sound->openBgmStream(), 0);
        long long start = bed.mark();
        bed.sound->postCommand(kBgmLoad, 0, "vemo_01.wav");
        bed.sound->postCommand(kBgmPlay, 0, "dummy");
        bed.frames(40);
        std::vector<float> s = sinkSamples(start, bed.mark());
        long long first = firstAbove(s, 0, 0.01f);
        ASSERT_GE(first, 0) << "the title music was not heard";
        EXPECT_NEAR(frequency(s, first + 480, 9600, 0), 264, 3); // its first note
    }
    g_arcMngr.close();
    SetCurrentDirectoryW(oldDir.c_str());
    for (const wchar_t* name : {L"\\vemo.dat", L"\\xqbgm.dat"})
        DeleteFileW((dir + name).c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST(MusicTable, ADamagedTableIsRefused)
{
    std::vector<uint8_t> fmt, dat;
    buildMusic(makeDemoMusic(), &fmt, &dat);
    auto s = std::make_unique<SoundCtrlInf>();
    uint8_t kept = fmt[31 + 52];
    fmt[31 + 52] = 0x7F; // the second track's loop end far past its data
    EXPECT_EQ(s->setTrackTable(fmt.data(), fmt.size()), -1);
    EXPECT_EQ(s->trackTable, nullptr);
    fmt[31 + 52] = kept;
    ASSERT_EQ(s->setTrackTable(fmt.data(), fmt.size()), 0);
    EXPECT_EQ(s->trackCount, 24);
    EXPECT_EQ(s->findTrack("vemo_04.wav"), 3);
}

} // namespace
