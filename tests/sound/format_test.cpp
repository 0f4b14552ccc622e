// The sound data formats and the arithmetic of the sound system.
#include "core/soundformat.h"
#include "guarded_buffer.h"
#include "writers/soundsynth.h"
#include "writers/wavewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the sound code in three groups: reading RIFF waves, reading the music table, and the
// arithmetic for play time and volume, with the demo data writers checked last. The format tests
// build a valid image with the writers, change bytes at fixed offsets, and expect the readers to
// return -1 for the damaged copy. The offsets therefore depend on the exact layout the writers
// produce: a 44-byte wave header and 52-byte track records. put32 makes the 32-bit edits in the
// host's byte order and without a bounds check, so a caller must leave four bytes at the offset.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// A tenth of a second at 22050 Hz gives 2205 samples of two bytes, so the file is 44 header bytes
// plus 4410 data bytes, 4454 in all. The sizes and offsets used in the wave tests follow from
// this.
std::vector<uint8_t> goodWave()
{
    PcmFormat mono{1, 22050, 16};
    return writeWave(mono, renderNotes(mono, {{440, 0.1}}, 0.5));
}

TEST(RiffWave, GoodWaveParses)
{
    std::vector<uint8_t> file = goodWave();
    WaveDataInf w{};
    ASSERT_EQ(parseWave(file.data(), file.size(), &w), 0);
    EXPECT_EQ(w.format.formatTag, 1);
    EXPECT_EQ(w.format.channels, 1);
    EXPECT_EQ(w.format.samplesPerSec, 22050u);
    EXPECT_EQ(w.format.bitsPerSample, 16);
    EXPECT_EQ(w.format.blockAlign, 2);
    EXPECT_EQ(w.dataSize, 2205u * 2);
    // The result points into the caller's bytes and holds no copy, so the file must outlive the
    // WaveDataInf.
    EXPECT_EQ(w.data, file.data() + 44);
}

TEST(RiffWave, ChunksBeforeAndBetweenAreSkipped)
{
    // "RIFF" size "WAVE", then a LIST chunk, "fmt ", a "fact" chunk, "data".
    std::vector<uint8_t> good = goodWave();
    // The first 12 bytes are "RIFF", its size and "WAVE"; the format chunk fills bytes 12 to 35
    // and the data chunk starts at 36.
    std::vector<uint8_t> file(good.begin(), good.begin() + 12);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    file.insert(file.end(), list, list + sizeof list);
    file.insert(file.end(), good.begin() + 12, good.begin() + 36); // fmt
    const uint8_t fact[] = {'f', 'a', 'c', 't', 4, 0, 0, 0, 9, 9, 9, 9};
    file.insert(file.end(), fact, fact + sizeof fact);
    file.insert(file.end(), good.begin() + 36, good.end()); // data
    // The RIFF size leaves out its own 8-byte header, and it must grow with the inserted chunks.
    // Here 4454 + 14 + 12 = 4480 bytes give a size of 4472.
    put32(file, 4, static_cast<uint32_t>(file.size() - 8));
    WaveDataInf w{};
    ASSERT_EQ(parseWave(file.data(), file.size(), &w), 0);
    EXPECT_EQ(w.dataSize, 4410u);
    EXPECT_EQ(w.format.samplesPerSec, 22050u);
}

// Each damaged wave is the good one with one thing changed.
TEST(RiffWave, DamagedWavesAreRefused)
{
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    };
    // Offsets in the good file: RIFF size 4, fmt size 16, format tag 20, channels 22, rate 24,
    // block size 32, bits 34, data size 40. The near misses matter most: the true RIFF size is
    // 4454 - 8 = 4446, so size - 7 claims one byte too many. The data size 0xFFFFFFFC would wrap a
    // 32-bit sum of offset and size back to a small number that seems to fit.
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t>& f) { f[3] = 'X'; }},
        {"form type", [](std::vector<uint8_t>& f) { f[11] = 'X'; }},
        {"RIFF size past the file", [](std::vector<uint8_t>& f) { put32(f, 4, 0x7FFFFFF0); }},
        {"RIFF size one past the file",
         [](std::vector<uint8_t>& f) { put32(f, 4, static_cast<uint32_t>(f.size() - 7)); }},
        {"RIFF size below the form type", [](std::vector<uint8_t>& f) { put32(f, 4, 3); }},
        {"fmt size past the end", [](std::vector<uint8_t>& f) { put32(f, 16, 0xFFFFFFF0); }},
        {"fmt too short", [](std::vector<uint8_t>& f) { put32(f, 16, 14); }},
        {"data size past the end",
         [](std::vector<uint8_t>& f) { put32(f, 40, static_cast<uint32_t>(f.size())); }},
        {"data size wrapping", [](std::vector<uint8_t>& f) { put32(f, 40, 0xFFFFFFFC); }},
        {"no fmt chunk", [](std::vector<uint8_t>& f) { std::memcpy(&f[12], "fmx ", 4); }},
        {"no data chunk", [](std::vector<uint8_t>& f) { std::memcpy(&f[36], "dat ", 4); }},
        {"compressed format", [](std::vector<uint8_t>& f) { f[20] = 2; }},
        {"three channels", [](std::vector<uint8_t>& f) { f[22] = 3; }},
        {"12-bit samples", [](std::vector<uint8_t>& f) { f[34] = 12; }},
        {"block size that does not match", [](std::vector<uint8_t>& f) { f[32] = 4; }},
        {"rate 0", [](std::vector<uint8_t>& f) { put32(f, 24, 0); }},
        {"empty data",
         [](std::vector<uint8_t>& f) {
             // The file is cut to its 44 header bytes and the RIFF size set to 44 - 8 = 36, so the
             // sizes agree and only the emptiness of the data is left to refuse.
             put32(f, 40, 0);
             f.resize(44);
             put32(f, 4, 36);
         }},
    };
    for (const Case& c : cases) {
        // A fresh wave for each case keeps one case's damage out of the next.
        std::vector<uint8_t> file = goodWave();
        c.damage(file);
        const GuardedBuffer in(file);
        WaveDataInf w{};
        EXPECT_EQ(parseWave(in.data(), in.size(), &w), -1) << c.what;
    }
}

TEST(RiffWave, EveryTruncationIsRefused)
{
    std::vector<uint8_t> file = goodWave();
    GuardedBuffer cut;
    // The RIFF size in the header still says 4446 at each cut, so even a file short by one sample
    // byte must fail. The run starts at 0 bytes, where there is no header to read.
    for (size_t n = 0; n < file.size(); ++n) {
        cut.assign(file.data(), n);
        WaveDataInf w{};
        ASSERT_EQ(parseWave(cut.data(), cut.size(), &w), -1) << n;
    }
}

TEST(RiffWave, MutatedWavesStayInsideTheirBlock)
{
    std::vector<uint8_t> good = goodWave();
    // The fixed seed makes each run produce the same 4000 files, so a failure can be repeated. The
    // generator relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int accepted = 0;
    GuardedBuffer file;
    for (int round = 0; round < 4000; ++round) {
        // Lengths run from 60 to 4453 bytes, so the whole header is there but the file is shorter
        // than its RIFF size says until an edit changes that field.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + 60 + next() % (good.size() - 60));
        int edits = 1 + next() % 4;
        for (int e = 0; e < edits; ++e)
            bytes[next() % 48] = static_cast<uint8_t>(next() >> 16);
        // Edits fall in the first 48 bytes, the header and the first two samples, where they can
        // change what the parser decides. The new value comes from the higher bits of the
        // generator, as its low bits repeat after short periods.
        file.assign(bytes);
        WaveDataInf w{};
        // A mutated wave may be accepted or refused. What must hold for an accepted one is that
        // its data lies inside the block and is a whole number of sample frames.
        if (parseWave(file.data(), file.size(), &w) == 0) {
            ++accepted;
            ASSERT_GE(w.data, file.data());
            ASSERT_LE(w.data + w.dataSize, file.data() + file.size());
            ASSERT_EQ(w.dataSize % w.format.blockAlign, 0u);
        }
    }
    // The count is only reported; no number of accepted files is required.
    RecordProperty("accepted", accepted);
}

TEST(RiffWave, FindChunkWalksWithinItsBytes)
{
    // "abcd" has its 2 bytes at 8, and "efgh" starts at 10 with its 3 bytes at 18, ending exactly
    // at the array's end, 21.
    const uint8_t chunks[] = {'a', 'b', 'c', 'd', 2, 0, 0, 0, 1, 2, 'e',
                              'f', 'g', 'h', 3,   0, 0, 0, 7, 8, 9};
    uint32_t size = 0;
    EXPECT_EQ(findRiffChunk(chunks, "efgh", &size, sizeof chunks), chunks + 18);
    EXPECT_EQ(size, 3u);
    // Odd sizes are stepped over exactly, with no padding byte.
    EXPECT_EQ(findRiffChunk(chunks, "abcd", &size, sizeof chunks), chunks + 8);
    // With 20 bytes the header of "efgh" still fits but its last data byte does not, so the chunk
    // is not found. With 10 bytes the walk ends right after "abcd".
    EXPECT_EQ(findRiffChunk(chunks, "efgh", &size, sizeof chunks - 1), nullptr);
    EXPECT_EQ(findRiffChunk(chunks, "efgh", &size, 10), nullptr);
    EXPECT_EQ(findRiffChunk(chunks, "wxyz", &size, sizeof chunks), nullptr);
}

// ---------------------------------------------------------------- music table

std::vector<BgmTrack> twoTracks()
{
    // Loop points are byte offsets. One second of this format is 176400 bytes, so the first track
    // loops from 0.25 s (44100) to 0.75 s (132300), both on 4-byte frame boundaries. The second
    // track sets no loop points and has 11025 bytes.
    PcmFormat stereo{2, 44100, 16};
    BgmTrack a;
    a.name = "first.wav";
    a.pcm = renderNotes(stereo, {{440, 1.0}}, 0.5);
    a.loopStart = 44100;
    a.loopEnd = 4 * 33075;
    BgmTrack b;
    b.name = "second.wav";
    b.format = PcmFormat{1, 22050, 8};
    b.pcm = renderNotes(b.format, {{330, 0.5}}, 0.5);
    return {a, b};
}

TEST(BgmTable, WriterOutputReadsBack)
{
    std::vector<uint8_t> fmt, dat;
    ASSERT_TRUE(writeBgm(twoTracks(), &fmt, &dat));
    // The third record closes the table and is not counted as a track.
    EXPECT_EQ(fmt.size(), 3 * kBgmTrackBytes);
    ASSERT_EQ(countBgmTracks(fmt.data(), fmt.size()), 2);
    BgmTrackInf a = readBgmTrack(fmt.data());
    BgmTrackInf b = readBgmTrack(fmt.data() + 52);
    EXPECT_STREQ(a.name, "first.wav");
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(a.size, 176400u);
    EXPECT_EQ(a.loopStart, 44100);
    EXPECT_EQ(a.loopEnd, 132300);
    EXPECT_EQ(a.format.avgBytesPerSec, 176400u);
    EXPECT_EQ(b.offset, 176400u);
    EXPECT_EQ(b.size, 11025u);
    EXPECT_EQ(b.format.bitsPerSample, 8);
    EXPECT_EQ(b.format.blockAlign, 1);
    EXPECT_EQ(dat.size(), 176400u + 11025u);
    EXPECT_EQ(effectiveLoopEnd(a), 132300u);
    // A track without a loop end of its own plays to the end of its data.
    EXPECT_EQ(effectiveLoopEnd(b), 11025u);
}

TEST(BgmTable, DamagedRecordsAreRefused)
{
    struct Case {
        const char* what;
        size_t at; // within the first record
        uint32_t value;
    };
    // Values sit close to the limits: 176404 is one frame past the 176400 bytes of the track, and
    // 132302 is in range but not a multiple of 4. The offset 0xFFFFFF00 plus the track size
    // overflows 32 bits.
    const Case cases[] = {
        {"loop end past the track", 28, 176404},
        {"loop start at the loop end", 24, 132300},
        {"loop start past the track", 24, 0x80000000},
        {"negative loop end", 28, 0xFFFFFFFC},
        {"loop point inside a sample frame", 28, 132302},
        {"data range overflowing", 16, 0xFFFFFF00},
        {"compressed format", 32, 2},
        {"block size of 0", 44, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> fmt, dat;
        writeBgm(twoTracks(), &fmt, &dat);
        // The format tag and block size are 16-bit fields, so put32 would also overwrite the field
        // after them and the case would test two changes at once.
        if (c.at == 44)
            fmt[44] = fmt[45] = 0;
        else if (c.at == 32)
            fmt[32] = 2;
        else
            put32(fmt, c.at, c.value);
        const GuardedBuffer in(fmt);
        EXPECT_EQ(countBgmTracks(in.data(), in.size()), -1) << c.what;
    }
    std::vector<uint8_t> fmt, dat;
    writeBgm(twoTracks(), &fmt, &dat);
    // All 16 bytes of the name field are filled, which leaves no terminating zero.
    std::memset(fmt.data(), 'x', 16); // a name with no end
    const GuardedBuffer in(fmt);
    EXPECT_EQ(countBgmTracks(in.data(), in.size()), -1);
    EXPECT_EQ(countBgmTracks(nullptr, 0), -1);
    // A table holding just a closing record has no tracks and counts as an error, not as 0.
    std::vector<uint8_t> empty(52, 0);
    EXPECT_EQ(countBgmTracks(empty.data(), empty.size()), -1);
}

TEST(BgmTable, TableEndsAtItsBlock)
{
    std::vector<uint8_t> fmt, dat;
    writeBgm(twoTracks(), &fmt, &dat);
    GuardedBuffer in(fmt.data(), 52 * 2); // no closing record
    EXPECT_EQ(countBgmTracks(in.data(), in.size()), 2);
    in.assign(fmt.data(), 52 + 51); // half a second record is not read
    EXPECT_EQ(countBgmTracks(in.data(), in.size()), 1);
}

TEST(BgmTable, FindTrackByBareName)
{
    std::vector<uint8_t> fmt, dat;
    writeBgm(twoTracks(), &fmt, &dat);
    BgmTrackInf tracks[3] = {readBgmTrack(fmt.data()), readBgmTrack(fmt.data() + 52),
                             readBgmTrack(fmt.data() + 104)};
    struct Case {
        const char* name;
        int index;
    };
    // Everything up to the last slash or backslash is dropped, and the rest must match exactly,
    // including case and extension. A name that is not found gives 0, the first track, so a result
    // of 0 does not prove a match.
    const Case cases[] = {{"second.wav", 1},
                          {"first.wav", 0},
                          {"bgm/second.wav", 1},
                          {"a\\b/second.wav", 1},
                          {"x\\second.wav", 1},
                          {"Second.wav", 0},
                          {"second", 0},
                          {"second.wav ", 0},
                          {"", 0},
                          {"../../bgm/second.wav", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(findTrackIn(tracks, 2, c.name), c.index) << c.name;
    // The name is far longer than the 16-byte field it is compared with.
    std::string longName(300, 'a');
    EXPECT_EQ(findTrackIn(tracks, 2, longName.c_str()), 0);
    EXPECT_EQ(findTrackIn(tracks, 2, nullptr), 0);
}

// ---------------------------------------------------------------- arithmetic

TEST(PlayTime, FoldsIntoTheLoop)
{
    BgmTrackInf t{};
    t.format = WaveFormatInf{1, 2, 44100, 176400, 4, 16, 0};
    t.size = 176400 * 5;
    t.loopStart = 176400;   // 1 s
    t.loopEnd = 176400 * 4; // 4 s: a loop of 3 s
    struct Case {
        double in, out;
    };
    // From the loop end on, the result is 1 + (time - 1) mod 3. For 10.25 s that is 9.25 mod 3 =
    // 0.25, giving 1.25 s; times before 4 s stay as they are.
    const Case cases[] = {{0.0, 0.0}, {3.99, 3.99},  {4.0, 1.0},    {5.5, 2.5},
                          {7.0, 1.0}, {10.25, 1.25}, {3004.0, 1.0}, {1.0e7 + 0.5, 1.5}};
    for (const Case& c : cases)
        EXPECT_NEAR(foldPlayTime(c.in, t), c.out, 1e-6) << c.in;
    // No loop of positive length: time is left alone.
    t.loopEnd = 0;
    EXPECT_DOUBLE_EQ(foldPlayTime(123.0, t), 123.0);
    t.loopEnd = t.loopStart;
    EXPECT_DOUBLE_EQ(foldPlayTime(123.0, t), 123.0);
}

TEST(Volume, SoundEffectCurve)
{
    struct Case {
        int volume, row, out;
    };
    // At volume 50 the values fit -5000 + (row + 5000) * (1 - 0.5^3): for row -2000 that is -5000
    // + 3000 * 0.875 = -2375. Volume 0 or below goes straight to -10000 instead of ending the
    // curve at -5000.
    const Case cases[] = {
        {0, 0, -10000},      {0, -2000, -10000}, {100, -2000, -2000}, {100, 0, 0},
        {100, -3000, -3000}, {50, -2000, -2375}, {50, 0, -625},       {-5, 0, -10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seAttenuation(c.volume, c.row), c.out) << c.volume << " " << c.row;
}

TEST(Volume, MusicCurves)
{
    EXPECT_EQ(bgmAttenuation(100, 0), 0);
    EXPECT_EQ(bgmAttenuation(100, -2500), -2500);
    EXPECT_EQ(bgmAttenuation(100, -5000), -5000);
    // Music falls with the square of the missing volume, -5000 * 0.5^2, where the effect curve
    // uses the cube and gives -625.
    EXPECT_EQ(bgmAttenuation(50, 0), -1250);
    EXPECT_EQ(bgmAttenuation(0, 0), -10000);
    EXPECT_EQ(bgmCommandAttenuation(100), 0);
    EXPECT_EQ(bgmCommandAttenuation(50), -1250);
    EXPECT_EQ(bgmCommandAttenuation(0), -10000);
    // Without a fade both music curves agree.
    for (int v = 1; v <= 100; ++v)
        EXPECT_NEAR(bgmCommandAttenuation(v), bgmAttenuation(v, 0), 1) << v;
}

TEST(Volume, FadeOffsets)
{
    EXPECT_EQ(fadeOffset(120, 120), 0);
    EXPECT_EQ(fadeOffset(60, 120), -2500);
    // The first argument is the number of frames left. One of 120 keeps 5000 / 120 = 41 in whole
    // units, and 41 - 5000 = -4959.
    EXPECT_EQ(fadeOffset(1, 120), -4959);
}

// ---------------------------------------------------------------- writers

TEST(Writers, DemoEffectsAreDistinctWaves)
{
    auto files = makeDemoSoundEffects();
    EXPECT_EQ(files.size(), 71u); // 72 wave numbers; one file serves two
    std::vector<std::vector<uint8_t>> seen;
    for (auto& [name, image] : files) {
        WaveDataInf w{};
        ASSERT_EQ(parseWave(image.data(), image.size(), &w), 0) << name;
        EXPECT_GT(w.dataSize, 1000u) << name;
        // Each image is compared with all earlier ones, so two effects with identical bytes fail
        // under the later one's name.
        for (auto& other : seen)
            EXPECT_NE(other, image) << name;
        seen.push_back(image);
    }
}

TEST(Writers, DemoMusicTableIsUsable)
{
    std::vector<uint8_t> fmt, dat;
    auto tracks = makeDemoMusic();
    ASSERT_TRUE(writeBgm(tracks, &fmt, &dat));
    ASSERT_EQ(countBgmTracks(fmt.data(), fmt.size()), static_cast<int>(tracks.size()));
    bool someLoopRegion = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        BgmTrackInf t = readBgmTrack(fmt.data() + i * 52);
        EXPECT_LE(t.offset + t.size, dat.size());
        // At least one track must loop strictly inside its data, with an intro before the loop and
        // bytes after it, so that the demo music exercises both loop points.
        someLoopRegion |=
            t.loopStart > 0 && t.loopEnd > 0 && static_cast<uint32_t>(t.loopEnd) < t.size;
    }
    EXPECT_TRUE(someLoopRegion);
    EXPECT_STREQ(readBgmTrack(fmt.data()).name, "vemo_01.wav");
    std::vector<BgmTrack> bad(1);
    // Sixteen characters fill the name field and leave no room for the terminating zero.
    bad[0].name = "a-name-of-16-chr";
    EXPECT_FALSE(writeBgm(bad, &fmt, &dat));
}

} // namespace
