// Sound effects: the request list, and what the buffers and the sink show.
#include "soundbed.h"

#include "writers/archive_writer.h"
#include "core/coremsg.h"
#include "core/log.h"
#include "demo/demo_sound.h"
#include "pack/arcmngr.h"
#include "writers/soundsynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// ---------------------------------------------------------------- request list (no device)

int records(const SoundCtrlInf& s)
{
    // An id of -1 marks the first free record. The size bound comes first in the test, so a full
    // list ends the count without reading past the array.
    int n = 0;
    while (n < kSeRequestCount && s.requests[n].id != -1)
        ++n;
    return n;
}

TEST(SeRequests, OneIdInAFrameIsOneRecordOfItsPans)
{
    auto s = std::make_unique<SoundCtrlInf>();
    s->playSE(42, -300);
    s->playSE(42, 0);
    s->playSE(42, 600);
    ASSERT_EQ(records(*s), 1);
    EXPECT_EQ(s->requests[0].id, 42);
    ASSERT_EQ(s->requests[0].count, 3);
    // Summing the pans, -300 + 0 + 600 = 300, checks that all three were kept without fixing the
    // order they are stored in.
    EXPECT_EQ(s->requests[0].pans[0] + s->requests[0].pans[1] + s->requests[0].pans[2], 300);
    // Only 60 pans of one id are gathered.
    for (int i = 0; i < 70; ++i)
        s->playSE(5, i);
    // The loop offers pans 0 to 69. The last slot holding 59 shows that the later ten were dropped
    // and did not overwrite earlier ones.
    EXPECT_EQ(s->requests[1].count, 60);
    EXPECT_EQ(s->requests[1].pans[59], 59);
}

TEST(SeRequests, TheThirteenthIdOfAFrameIsDropped)
{
    auto s = std::make_unique<SoundCtrlInf>();
    // Ids 0 to 12 are thirteen different ids; the first twelve fill the list and id 12 finds no
    // record left.
    for (int id = 0; id < 13; ++id)
        s->playSE(id, 0);
    ASSERT_EQ(records(*s), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s->requests[i].id, i);
    // An id already in the list still gathers its pan.
    s->playSE(3, 10);
    EXPECT_EQ(s->requests[3].count, 2);
}

TEST(SeRequests, AStopBeatsAPlayOfTheSameIdWhicheverComesFirst)
{
    auto s = std::make_unique<SoundCtrlInf>();
    s->playSE(7, 0);
    s->stopSE(7);
    s->stopSE(9);
    s->playSE(9, 0);
    s->playSE(9, 100);
    ASSERT_EQ(records(*s), 2);
    // A count of -1 turns a record into a stop. For id 7 the stop replaces the pan already
    // gathered; for id 9 the two later plays leave the -1 alone.
    EXPECT_EQ(s->requests[0].count, -1);
    EXPECT_EQ(s->requests[1].id, 9);
    EXPECT_EQ(s->requests[1].count, -1);
}

TEST(SeRequests, IdsOutsideTheTableAreRefused)
{
    auto s = std::make_unique<SoundCtrlInf>();
    // Valid ids run from 0 to 89. Besides being out of range, -1 is the mark of a free record, so
    // it must not be stored as a request.
    for (int id : {-1, 90, 91, 1000, -5})
        s->playSE(id, 0);
    for (int id : {90, 4000})
        s->stopSE(id);
    EXPECT_EQ(records(*s), 0);
    s->playSE(89, 0);
    s->stopSE(0);
    EXPECT_EQ(records(*s), 2);
}

TEST(SeRequests, PausingClearsEveryPendingRecord)
{
    auto s = std::make_unique<SoundCtrlInf>();
    for (int id = 0; id < 6; ++id)
        s->playSE(id, 0);
    s->stopSE(30);
    s->pauseSoundEffects();
    EXPECT_EQ(records(*s), 0);
    // The count above stops at the first free record, so it would be 0 even if only the first were
    // cleared. This loop looks at each record.
    for (const SeRequestInf& r : s->requests)
        EXPECT_EQ(r.id, -1);
    // The list works as before afterwards.
    s->playSE(8, 0);
    EXPECT_EQ(records(*s), 1);
}

TEST(SeRequests, TableRowsAsTheGameUsesThem)
{
    // Ids 15 and 46 use different wave entries, 25 and 33, that name the same file.
    EXPECT_EQ(g_seTable[15].wave, 25);
    EXPECT_EQ(g_seTable[46].wave, 33);
    EXPECT_STREQ(g_seWaveNames[25], g_seWaveNames[33]);
    EXPECT_EQ(g_seTable[20].playFlags, 1);
    EXPECT_EQ(g_seTable[42].volume, -2000);
    for (int id = 0; id < kSeIdCount; ++id) {
        // A row's id must equal its index, since rows are looked up by indexing with the id.
        EXPECT_EQ(g_seTable[id].id, id);
        EXPECT_GE(g_seTable[id].volume, -3000);
        EXPECT_LE(g_seTable[id].volume, 0);
    }
    SoundCtrlInf s;
    EXPECT_EQ(s.channels[42].def, &g_seTable[42]);
    EXPECT_STREQ(s.bgmPath, "xqbgm.dat");
}

TEST(BgmQueue, TheThirtySecondCommandIsLost)
{
    auto s = std::make_unique<SoundCtrlInf>();
    // postCommand returns the slot it reached. Commands 0 to 30 fill slots 0 to 30; the next call
    // returns 31, yet slot 31 keeps command 0.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(s->postCommand(kBgmFade, i, ""), i);
    EXPECT_EQ(s->postCommand(kBgmStop, 0, ""), 31);
    EXPECT_EQ(s->queue[31].command, 0);
    EXPECT_EQ(s->queue[30].value, 30);
    // Without a device the queue can never be worked: it is dropped, so that
    // whoever waits for it to empty does not wait for ever.
    EXPECT_EQ(s->update(), 0);
}

// ---------------------------------------------------------------- on the device, with sound files

// The sound files of the demo data in an archive that loadFile reads.
class SoundFiles {
public:
    // With no edit function the archive gets the full demo set; otherwise the function alone
    // decides what goes in.
    explicit SoundFiles(void (*edit)(ArchiveWriter&) = nullptr)
    {
        ArchiveWriter archive;
        if (edit) {
            edit(archive);
        } else {
            addDemoSoundMembers(archive);
        }
        wchar_t buf[MAX_PATH];
        GetTempPathW(MAX_PATH, buf);
        char name[MAX_PATH];
        WideCharToMultiByte(CP_ACP, 0, buf, -1, name, MAX_PATH, nullptr, nullptr);
        // The process id keeps test processes running at the same time from sharing one file.
        path = std::string(name) + "vemo_sound_" + std::to_string(GetCurrentProcessId()) + ".dat";
        EXPECT_TRUE(archive.write(path));
        // EXPECT is used because googletest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(g_arcMngr.open(path.c_str()));
    }
    ~SoundFiles()
    {
        // Closed before deleting, since Windows refuses to delete a file held open without delete
        // sharing.
        g_arcMngr.close();
        DeleteFileA(path.c_str());
    }
    std::string path;
};

LONG volumeOf(IDirectSoundBuffer* b)
{
    // DirectSound volumes run from -10000 to 0, so a 1 left here shows that the read failed.
    LONG v = 1;
    b->GetVolume(&v);
    return v;
}

LONG panOf(IDirectSoundBuffer* b)
{
    LONG v = 1;
    b->GetPan(&v);
    return v;
}

bool isPlaying(IDirectSoundBuffer* b)
{
    DWORD status = 0;
    b->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
}

// The archive is open before a test body creates its SoundBed, and the bed, a local of that body,
// is gone before TearDown closes the archive.
class Effects : public ::testing::Test {
protected:
    void SetUp() override { files = std::make_unique<SoundFiles>(); }
    void TearDown() override { files.reset(); }
    std::unique_ptr<SoundFiles> files;
};

TEST_F(Effects, EveryIdGetsABufferAndSharedWavesAreDuplicates)
{
    SoundBed bed;
    ASSERT_EQ(bed.initResult, 0);
    SoundCtrlInf& s = *bed.sound;
    for (const SeChannelInf& c : s.channels)
        EXPECT_NE(c.buffer, nullptr) << c.id;
    // After init the per-wave slots are empty again; only the channels still hold buffers.
    for (IDirectSoundBuffer* w : s.loadedWaves)
        EXPECT_EQ(w, nullptr);
    // Ids 3 and 4 share a wave, each with a buffer of its own.
    EXPECT_NE(s.channels[3].buffer, s.channels[4].buffer);
    EXPECT_EQ(s.loadedUses[1], 2u);
    EXPECT_NE(g_logBuffer.text.find(kMsgDirectSoundReady), std::string::npos);
}

TEST_F(Effects, MergedRequestsPlayOnceAtTheMeanPanAndTheRowVolume)
{
    SoundBed bed;
    SoundCtrlInf& s = *bed.sound;
    s.playSE(42, -300);
    s.playSE(42, 0);
    s.playSE(42, 600);
    s.playSE(39, 0);
    bed.sound->update();
    // The mean of the three pans: (-300 + 0 + 600) / 3 = 100.
    EXPECT_EQ(s.channels[42].pan, 100);
    EXPECT_EQ(panOf(s.channels[42].buffer), 100);
    EXPECT_EQ(volumeOf(s.channels[42].buffer), -2000);
    EXPECT_EQ(records(s), 0);

    struct Case {
        int seVolume, id;
        LONG volume;
    };
    // At 0 the buffer gets -10000, DirectSound's silence; id 16 at 100 plays at 0, which is no
    // attenuation.
    for (Case c : {Case{50, 39, -2375}, Case{0, 39, -10000}, Case{100, 16, 0}}) {
        bed.config[kCfgSeVolume] = static_cast<uint8_t>(c.seVolume);
        // The setting is written straight into the config bytes, so it must be read again before
        // the play.
        ASSERT_EQ(s.loadVolumes(), 0);
        s.playSE(c.id, 0);
        s.update();
        EXPECT_EQ(volumeOf(s.channels[c.id].buffer), c.volume) << c.seVolume;
    }
}

TEST_F(Effects, StopsPausesAndTheSwitch)
{
    SoundBed bed;
    SoundCtrlInf& s = *bed.sound;
    // The looping laser sound plays until stopped.
    s.playSE(20, 0);
    s.update();
    ASSERT_TRUE(isPlaying(s.channels[20].buffer));
    // This acts on the buffer already playing, with no request or update in between.
    s.setLoopPanAtX(192.0f);
    EXPECT_EQ(panOf(s.channels[20].buffer), 1000);
    // A play and a stop in one frame: stopped, in either order.
    s.playSE(20, 0);
    s.stopSE(20);
    s.update();
    EXPECT_FALSE(isPlaying(s.channels[20].buffer));
    // The loop was still sounding when the stop was carried out, and the channel remembers that.
    EXPECT_EQ(s.channels[20].wasPlaying, 1);
    s.playSE(55, 0);
    s.update();
    ASSERT_TRUE(isPlaying(s.channels[55].buffer));
    s.stopSE(55);
    s.playSE(55, 0);
    s.update();
    EXPECT_FALSE(isPlaying(s.channels[55].buffer));

    // A pause stops everything and remembers what played.
    s.playSE(88, 0);
    s.playSE(20, 0);
    s.update();
    // These two are requested but not updated, so the pause has pending records to drop as well as
    // sounding buffers to stop.
    s.playSE(1, 0);
    s.playSE(2, 0);
    s.pauseSoundEffects();
    EXPECT_EQ(records(s), 0);
    EXPECT_FALSE(isPlaying(s.channels[88].buffer));
    EXPECT_EQ(s.channels[88].wasPlaying, 1);
    EXPECT_EQ(s.channels[20].wasPlaying, 1);
    EXPECT_EQ(s.channels[89].wasPlaying, 0);

    // With the sound-effect switch off nothing is carried out and the list fills.
    bed.config[kCfgSoundEffects] = 0;
    // Fifteen ids are offered and twelve fit; update leaves them in the list while the switch is
    // off.
    for (int id = 60; id < 75; ++id)
        s.playSE(id, 0);
    s.update();
    EXPECT_EQ(records(s), 12);
    EXPECT_FALSE(isPlaying(s.channels[60].buffer));
}

TEST_F(Effects, AFarLeftSoundIsHeardOnTheLeft)
{
    if (sinkPath().empty())
        GTEST_SKIP() << "VEMO_ALSA_FILE is not set (run through scripts/test)";
    SoundBed bed;
    struct Case {
        int pan;
        const char* where;
    };
    double ratio[3] = {};
    int i = 0;
    for (Case c : {Case{-10000, "left"}, Case{0, "centre"}, Case{10000, "right"}}) {
        long long start = bed.mark();
        bed.sound->playSE(13, c.pan); // the power-up sound, nearly full volume
        bed.frames(40);
        std::vector<float> s = sinkSamples(start, bed.mark());
        double left = energy(s, 0, frames(s), 0);
        double right = energy(s, 0, frames(s), 1);
        // The peaks of both channels are added because a far pan silences one of them. Without
        // this check, total silence would give a ratio of 0 and pass as far right.
        EXPECT_GT(peak(s, 0, frames(s), 0) + peak(s, 0, frames(s), 1), 0.1)
            << c.where << ": nothing was heard";
        // The floor avoids dividing by zero when the right channel is silent.
        ratio[i++] = left / std::max(right, 1e-12);
    }
    EXPECT_GT(ratio[0], 1000.0);
    EXPECT_NEAR(ratio[1], 1.0, 0.05);
    EXPECT_LT(ratio[2], 0.001);
    std::printf("[figure] energy left/right: far left %.3g, centre %.3f; right/left at far right "
                "%.3g\n",
                ratio[0], ratio[1], ratio[2] > 0 ? 1 / ratio[2] : INFINITY);
}

// One missing and one damaged file: only their ids are silent.
void archiveWithFaults(ArchiveWriter& archive)
{
    for (auto& [name, image] : makeDemoSoundEffects()) {
        if (name == "se_graze.wav")
            continue;
        if (name == "se_ok00.wav")
            image[40] = 0xFF; // a data size far past the file's end
        archive.add(name, std::move(image));
    }
}

TEST(EffectFiles, AMissingOrBadFileSilencesOnlyItsOwnIds)
{
    SoundFiles files(archiveWithFaults);
    // A ready message left in the log by an earlier test would break the check below that none was
    // written.
    clearLogText();
    SoundBed bed;
    // Init reports 1 when a file fails but still leaves a working bed, so the remaining ids can be
    // tested.
    ASSERT_EQ(bed.initResult, 1);
    SoundCtrlInf& s = *bed.sound;
    for (const SeChannelInf& c : s.channels) {
        // Two faulty files silence four ids, because each wave here serves two.
        bool silent = c.id == 42 || c.id == 43 || c.id == 7 || c.id == 8;
        EXPECT_EQ(c.buffer == nullptr, silent) << c.id;
    }
    for (IDirectSoundBuffer* w : s.loadedWaves)
        EXPECT_EQ(w, nullptr);
    EXPECT_NE(g_logBuffer.text.find("se_graze.wav"), std::string::npos);
    EXPECT_NE(g_logBuffer.text.find("se_ok00.wav"), std::string::npos);
    EXPECT_EQ(g_logBuffer.text.find(kMsgDirectSoundReady), std::string::npos);
    // The silent ids take requests like any other and play nothing.
    s.playSE(42, 0);
    s.playSE(7, 0);
    s.playSE(41, 0);
    s.update();
    // Requests for ids without a buffer are still taken off the list, so they cannot fill it up.
    EXPECT_EQ(records(s), 0);
    EXPECT_EQ(s.channels[41].pan, 0);
}

} // namespace
