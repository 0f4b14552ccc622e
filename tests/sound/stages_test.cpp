// The music commands step by step on the real device, with a fake clock.
#include "soundbed.h"

#include "core/locktable.h"
#include "writers/soundsynth.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const PcmFormat kStereo{2, 44100, 16};
// Bytes in one second of kStereo: 44100 frames of two 16-bit samples, 176400 bytes. Loop points
// and offsets are in bytes too.
constexpr int32_t kSecond = 44100 * 4;

// Three tracks: a one-second intro and a three-second loop; a plain tone; a
// track of another format.
std::vector<BgmTrack> tracks()
{
    BgmTrack a;
    a.name = "alpha.wav";
    // Five one-second notes of different pitch. The loop runs from 1 s to 4 s, so the 900 Hz note
    // lies behind the loop end.
    a.pcm = renderNotes(kStereo, {{300, 1.0}, {400, 1.0}, {500, 1.0}, {600, 1.0}, {900, 1.0}}, 0.5);
    a.loopStart = kSecond;
    a.loopEnd = 4 * kSecond;
    BgmTrack b;
    b.name = "beta.wav";
    b.pcm = renderNotes(kStereo, {{440, 3.0}}, 0.5);
    // The loop end is the end of the data, so all three seconds belong to the track's loop.
    b.loopEnd = static_cast<int32_t>(b.pcm.size());
    BgmTrack c;
    c.name = "gamma.wav";
    c.format = PcmFormat{1, 22050, 16};
    c.pcm = renderNotes(c.format, {{330, 2.0}}, 0.5);
    return {a, b, c};
}

// Gives each test a fresh music file in its own folder and a fresh sound system with the track
// table set. Tests post commands and call update themselves instead of SoundBed::frame, so neither
// the fake clock nor the fade moves unless a test moves it.
class Stages : public ::testing::Test {
protected:
    void SetUp() override
    {
        buildMusic(tracks(), &fmt, &dat);
        // The folder becomes the current one before any stream or slot opens the music file by
        // name.
        folder = std::make_unique<MusicFolder>(dat);
        bed = std::make_unique<SoundBed>();
        ASSERT_GE(bed->initResult, 0);
        ASSERT_EQ(s().setTrackTable(fmt.data(), fmt.size()), 0);
    }
    void TearDown() override
    {
        // The sound system goes first: a stream's reader can hold the music file open, and an open
        // file would keep the folder from being removed.
        bed.reset();
        folder.reset();
    }
    SoundCtrlInf& s() { return *bed->sound; }
    CStreamingSound* stream() { return s().currentStream(); }
    bool bufferPlaying()
    {
        DWORD status = 0;
        stream()->firstBuffer()->GetStatus(&status);
        return (status & DSBSTATUS_PLAYING) != 0;
    }
    // Runs update until the queue is empty; the number of updates.
    int drain()
    {
        // Counts the update that returns 0 as well, so a command that ends at once gives 1. The
        // limit of 100 stops a queue that never empties.
        int n = 1;
        while (s().update() != 0 && n < 100)
            ++n;
        return n;
    }
    // The first bytes of the stream's buffer equal the track's data from `from`.
    bool bufferHolds(int track, uint32_t from, uint32_t bytes)
    {
        // Locking from offset 0 for a length within the buffer never wraps, so the second pointer
        // and size can be null.
        void* p = nullptr;
        DWORD n = 0;
        if (FAILED(stream()->firstBuffer()->Lock(0, bytes, &p, &n, nullptr, nullptr, 0)))
            return false;
        const BgmTrackInf& t = s().trackTable[track];
        // The track's offset counts from the start of the data file, and dat is the image that
        // file was written from.
        bool same = std::memcmp(p, dat.data() + t.offset + from, bytes) == 0;
        stream()->firstBuffer()->Unlock(p, n, nullptr, 0);
        return same;
    }

    std::vector<uint8_t> fmt, dat;
    std::unique_ptr<MusicFolder> folder;
    std::unique_ptr<SoundBed> bed;
};

// update returns the command still in work, or 0 once the queue is empty. The play command
// therefore stays at the head for seven updates and leaves on the eighth, although sound already
// starts on the fifth.
TEST_F(Stages, StreamedPlayStartsOnItsFifthFrameAndEndsAfterItsEighth)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    EXPECT_EQ(std::strlen(s().streamName), 0u);
    ASSERT_EQ(s().postCommand(kBgmPlay, -1, "beta.wav"), 0);
    for (int frame = 1; frame <= 8; ++frame) {
        int left = s().update();
        EXPECT_EQ(stream()->playing.load(), frame >= 5 ? 1 : 0) << frame;
        EXPECT_EQ(left, frame < 8 ? kBgmPlay : 0) << frame;
        // The name is recorded on the second frame, three frames before the buffer starts.
        if (frame == 2) {
            EXPECT_STREQ(s().streamName, "beta.wav");
        }
        if (frame == 5) {
            EXPECT_TRUE(bufferPlaying());
            EXPECT_STREQ(stream()->m_pWaveFile->track.name, "beta.wav");
            EXPECT_TRUE(bufferHolds(1, 0, 4096));
        }
    }
}

TEST_F(Stages, StreamedPlayWithTheMusicSwitchOffStopsAndPlaysNothing)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "beta.wav");
    drain();
    ASSERT_TRUE(bufferPlaying());
    // The switch is read when the play command runs: it stops the track already playing and ends
    // in a single update, and streamName keeps the old name.
    bed->config[kCfgMusicMode] = 0;
    s().postCommand(kBgmPlay, -1, "alpha.wav");
    EXPECT_EQ(drain(), 1);
    EXPECT_FALSE(bufferPlaying());
    EXPECT_EQ(stream()->playing.load(), 0);
    EXPECT_STREQ(s().streamName, "beta.wav");
}

TEST_F(Stages, ANameNotInTheTablePlaysTheFirstTrack)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "beta.wav");
    drain();
    // An unknown name is no error: the command takes the same eight frames as a normal play, with
    // track 0 in place of the missing one.
    s().postCommand(kBgmPlay, -1, "nothing.wav");
    EXPECT_EQ(drain(), 8);
    EXPECT_STREQ(stream()->m_pWaveFile->track.name, "alpha.wav");
    EXPECT_TRUE(bufferHolds(0, 0, 4096));
    // The lookup finds a track although the name has a folder in front of it.
    EXPECT_EQ(s().findTrack("bgm/gamma.wav"), 2);
}

TEST_F(Stages, ATrackOfAnotherFormatGetsBuffersOfItsFormat)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "gamma.wav");
    drain();
    // The stream was opened before gamma was chosen, so a mono 22050 Hz buffer here shows that the
    // play replaced the buffers.
    WAVEFORMATEX wf{};
    DWORD size = 0;
    stream()->firstBuffer()->GetFormat(&wf, sizeof wf, &size);
    EXPECT_EQ(wf.nChannels, 1);
    EXPECT_EQ(wf.nSamplesPerSec, 22050u);
    EXPECT_TRUE(bufferPlaying());
    EXPECT_TRUE(bufferHolds(2, 0, 4096));
}

TEST_F(Stages, LoadAndPlayFromMemoryTakeTwentyOneFrames)
{
    bed->setMemoryMode(true);
    // Slot 0 takes the place of the -1 that the streamed plays use. The load names the track, and
    // the play then takes whatever the slot holds.
    s().postCommand(kBgmLoad, 0, "beta.wav");
    s().postCommand(kBgmRelease, 0, "dummy");
    s().postCommand(kBgmPlay, 0, "dummy");
    // The load takes no frame of its own: the release runs in the same frame
    // and ends at once without a stream; the play starts in the next frame.
    EXPECT_EQ(s().update(), kBgmPlay);
    ASSERT_NE(s().slotData[0], nullptr);
    // Slot size and contents match beta's stretch of the data file, so the load has finished
    // within that first update.
    EXPECT_EQ(s().slotSize[0], s().trackTable[1].size);
    EXPECT_EQ(std::memcmp(s().slotData[0], dat.data() + s().trackTable[1].offset, 4096), 0);
    // Counts only updates after the first one. The loop does not count the update that returns 0,
    // hence the frames + 1 below.
    int frames = 0;
    bool startedAt8 = false;
    while (s().update() != 0) {
        ++frames;
        if (frames == 8)
            startedAt8 = stream() && stream()->playing && bufferPlaying();
        // Ends the test if the play command never leaves the queue.
        ASSERT_LT(frames, 40);
    }
    EXPECT_EQ(frames + 1, 21);
    EXPECT_TRUE(startedAt8);
    EXPECT_NE(s().bgmThread, nullptr);

    // Stop and release takes the stream and its thread away.
    s().postCommand(kBgmRelease, 0, "dummy");
    // The number of frames may vary from 5 to 8; what must hold afterwards is that stream, thread
    // and event are all gone.
    int releaseFrames = drain();
    EXPECT_GE(releaseFrames, 5);
    EXPECT_LE(releaseFrames, 8);
    EXPECT_EQ(stream(), nullptr);
    EXPECT_EQ(s().bgmThread, nullptr);
    EXPECT_EQ(s().bgmEvent, nullptr);
}

TEST_F(Stages, LoadingTheNameTheSlotHoldsReadsNothing)
{
    bed->setMemoryMode(true);
    ASSERT_EQ(s().loadTrack(0, "beta.wav"), 0);
    uint8_t first = s().slotData[0][100];
    // Every byte on disk becomes 0x11 while the slot still holds beta. Loading beta again must
    // leave the old byte; loading alpha then brings in 0x11, which shows that the new file was
    // there to be read.
    std::vector<uint8_t> other(dat.size(), 0x11);
    folder->rewrite(other);
    ASSERT_EQ(s().loadTrack(0, "beta.wav"), 0);
    EXPECT_EQ(s().slotData[0][100], first);
    ASSERT_EQ(s().loadTrack(0, "alpha.wav"), 0);
    EXPECT_EQ(s().slotData[0][100], 0x11);
}

// Lock 2 is free when another thread can take it.
bool fileLockFree()
{
    // A critical section lets its owner enter again, so a try on the test's own thread would
    // succeed even if that thread still held the lock. Another thread gives the true answer.
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            if (!TryEnterCriticalSection(&g_lockTable.sections[kLockFile]))
                return 0;
            LeaveCriticalSection(&g_lockTable.sections[kLockFile]);
            return 1;
        },
        nullptr, 0, nullptr);
    // The wait is short because TryEnterCriticalSection does not block. The exit code carries the
    // result.
    WaitForSingleObject(t, INFINITE);
    DWORD free = 0;
    GetExitCodeThread(t, &free);
    CloseHandle(t);
    return free == 1;
}

TEST_F(Stages, AFailedLoadFreesTheLockAndLeavesTheSlotEmpty)
{
    bed->setMemoryMode(true);
    // The slot is filled first, so the checks below show that a failed load also drops the old
    // track and does not merely leave an empty slot empty.
    ASSERT_EQ(s().loadTrack(0, "alpha.wav"), 0);
    // The file ends inside beta's data: a short read is a failure.
    std::vector<uint8_t> cut(dat.begin(), dat.begin() + s().trackTable[1].offset + 1000);
    folder->rewrite(cut);
    EXPECT_EQ(s().loadTrack(0, "beta.wav"), -1);
    EXPECT_EQ(s().slotData[0], nullptr);
    EXPECT_EQ(s().slotDataCopy[0], nullptr);
    EXPECT_EQ(s().slotTrack[0], nullptr);
    EXPECT_TRUE(fileLockFree());
    // No music file at all.
    DeleteFileW(L"xqbgm.dat");
    EXPECT_EQ(s().loadTrack(1, "alpha.wav"), -1);
    EXPECT_EQ(s().slotData[1], nullptr);
    EXPECT_TRUE(fileLockFree());
    EXPECT_EQ(s().loadTrack(16, "alpha.wav"), -1);
    EXPECT_EQ(s().loadTrack(-1, "alpha.wav"), -1);
    // A play of the empty slot ends at once.
    s().postCommand(kBgmPlay, 0, "dummy");
    // One update is enough: with no data in the slot the play creates no stream and leaves the
    // queue empty.
    EXPECT_EQ(s().update(), 0);
    EXPECT_EQ(stream(), nullptr);
}

TEST_F(Stages, StreamingOnAShortFileFails)
{
    // 1000 bytes are far less than any track's data. The failed open must leave neither a stream
    // nor its thread behind.
    std::vector<uint8_t> cut(dat.begin(), dat.begin() + 1000);
    folder->rewrite(cut);
    EXPECT_EQ(s().openBgmStream(), -1);
    EXPECT_EQ(stream(), nullptr);
    EXPECT_EQ(s().bgmThread, nullptr);
}

TEST_F(Stages, FadeOfTwoSecondsOnTheFakeClock)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "beta.wav");
    drain();
    s().postCommand(kBgmFade, 2, "");
    s().update();
    // Two seconds at 60 steps each make 120 steps. stepFade is called by hand here, so the fade
    // advances by exactly the counts in the loops.
    EXPECT_EQ(stream()->fadeTotal, 120);
    for (int i = 0; i < 60; ++i)
        stream()->stepFade();
    LONG volume = 0;
    stream()->firstBuffer()->GetVolume(&volume);
    // DirectSound volumes are hundredths of a decibel: 60 of 120 steps reach -25 dB.
    EXPECT_EQ(volume, -2500);
    // 60 + 59 steps leave one to go, so the buffer must still play; the 120th step stops it.
    for (int i = 0; i < 59; ++i)
        stream()->stepFade();
    EXPECT_TRUE(bufferPlaying());
    stream()->stepFade();
    EXPECT_FALSE(bufferPlaying());
    EXPECT_EQ(stream()->fadeMode, 0);
    // The fade stops the buffer but leaves the playing flag at 1, so the flag alone does not tell
    // whether sound is heard.
    EXPECT_EQ(stream()->playing.load(), 1);
}

TEST_F(Stages, VolumeCommandFollowsTheMusicVolume)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "beta.wav");
    drain();
    bed->config[kCfgBgmVolume] = 50;
    // loadVolumes takes in the changed configuration before the command is posted; half volume
    // comes out as -12.5 dB on the buffer.
    s().loadVolumes();
    s().postCommand(kBgmVolume, 0, "SetVol");
    s().update();
    LONG volume = 0;
    stream()->firstBuffer()->GetVolume(&volume);
    EXPECT_EQ(volume, -1250);
}

TEST_F(Stages, PauseAndResumeKeepThePlaceAndThePlayTime)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    FakeClock::now = 10.0;
    s().postCommand(kBgmPlay, -1, "alpha.wav");
    drain();
    // The play time counts from startTime. With the clock held at 10 during the drain, the value
    // is exact.
    EXPECT_DOUBLE_EQ(stream()->startTime, 10.0);
    FakeClock::now = 13.0;
    s().postCommand(kBgmPause, 0, "Pause");
    s().update();
    // The same reader object is kept through pause and resume; only its file handle is closed, and
    // pausePos holds the place.
    CWaveFile* reader = stream()->m_pWaveFile;
    EXPECT_EQ(stream()->paused, 1);
    EXPECT_EQ(stream()->playing.load(), 0);
    EXPECT_FALSE(bufferPlaying());
    EXPECT_EQ(reader->file, INVALID_HANDLE_VALUE);
    int32_t place = reader->pausePos;
    EXPECT_GT(place, 0);
    FakeClock::now = 20.0;
    s().postCommand(kBgmResume, 0, "UnPause");
    s().update();
    EXPECT_EQ(stream()->paused, 0);
    EXPECT_EQ(stream()->playing.load(), 1);
    EXPECT_TRUE(bufferPlaying());
    // The reader goes on where it stood (a place at the loop end is the loop start).
    int32_t loopEnd = s().trackTable[0].loopEnd;
    int32_t loopStart = s().trackTable[0].loopStart;
    // A place of 705600, the loop end at 4 s, becomes 705600 - 529200 = 176400, which is the loop
    // start. A place before the loop end stays as it is.
    EXPECT_EQ(reader->position(), place >= loopEnd ? place - (loopEnd - loopStart) : place);
    // Paused at 13 and resumed at 20, so 7 seconds are kept apart from the play time.
    EXPECT_DOUBLE_EQ(stream()->pausedTotal, 7.0);
    // Pause and resume need the music byte at 1.
    bed->config[kCfgMusicMode] = 2;
    s().postCommand(kBgmPause, 0, "Pause");
    s().update();
    // With the byte at 2 the pause command has no effect and the buffer plays on.
    EXPECT_TRUE(bufferPlaying());
}

TEST_F(Stages, ChangingTrackKeepsThePlayTimeWithinTheLoop)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    FakeClock::now = 50.0;
    s().postCommand(kBgmPlay, -1, "alpha.wav");
    drain();
    // 5.5 s into a track whose 3-second loop starts at 1 s: 2.5 s.
    FakeClock::now = 55.5;
    s().postCommand(kBgmChangeTrack, 0, "beta.wav");
    s().update();
    EXPECT_STREQ(stream()->m_pWaveFile->track.name, "beta.wav");
    // startTime is moved so that the elapsed time reads 2.5 s: 5.5 s is past the loop end at 4 s,
    // and one loop of 3 s is taken off.
    EXPECT_NEAR(FakeClock::now - stream()->startTime, 2.5, 1e-9);
    EXPECT_TRUE(bufferPlaying());
    uint32_t at = 110250 * 4 - 4; // trunc(44100 * 2.5) frames, one block back
    EXPECT_TRUE(bufferHolds(1, at, 4096));
}

TEST_F(Stages, SeekToZeroStartsFromTheBeginning)
{
    ASSERT_EQ(s().openBgmStream(), 0);
    s().postCommand(kBgmPlay, -1, "alpha.wav");
    drain();
    ASSERT_EQ(stream()->SeekTime(0.0), 0);
    EXPECT_TRUE(bufferHolds(0, 0, 8192));
    EXPECT_DOUBLE_EQ(stream()->startTime, FakeClock::now);
    // Two loops past the loop end the place is folded back into the loop.
    ASSERT_EQ(stream()->SeekTime(7.5), 0);
    // 7.5 s is frame 330750; one block back gives byte 1322996. Two loops of 529200 bytes off
    // leave 264596, inside the loop of 176400 to 705600. One loop off would leave 793796, still
    // past its end.
    EXPECT_TRUE(bufferHolds(0, (330750 - 1) * 4 - 2 * 3 * kSecond, 4096));
}

TEST_F(Stages, ReleaseWithoutAStreamAndUnknownCommandsEnd)
{
    s().postCommand(kBgmRelease, 0, "dummy");
    s().postCommand(42, 0, "");
    s().postCommand(kBgmStop, 0, "");
    // No stream exists, so each of the three commands ends in its own update, the unknown code 42
    // included.
    EXPECT_EQ(drain(), 3);
}

} // namespace
