// The music table "xqbgm.fmt" as the sound system loads it: the records up to
// the first empty name, each looked up by its name and its loop applied to a
// play time. Every record of a table that loads has a terminated name, a
// format a buffer takes, a data range that fits 32 bits and loop points on
// whole blocks inside the track; a play time brought into the loop lies
// before the loop's end.

#include "fuzz_support.h"

#include "core/soundformat.h"
#include "writers/wavewriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

BgmTrack track(const char* name, uint16_t channels, size_t bytes, int32_t loopStart,
               int32_t loopEnd)
{
    BgmTrack t;
    t.name = name;
    t.format.channels = channels;
    t.pcm.assign(bytes, 0x40);
    t.loopStart = loopStart;
    t.loopEnd = loopEnd;
    return t;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    std::vector<uint8_t> fmt, dat;
    writeBgm({track("bgm/title.wav", 2, 4000, 400, 3600), track("boss.wav", 1, 1000, 0, 0)}, &fmt,
             &dat);
    seeds.add("two_tracks", fmt);
    writeBgm({track("x", 2, 64, 0, 64)}, &fmt, &dat);
    seeds.add("one_track", fmt);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int n = countBgmTracks(data, size);
    if (n < 0)
        return 0;
    FUZZ_CHECK(n > 0 && size_t(n) <= size / kBgmTrackBytes);
    std::vector<BgmTrackInf> tracks;
    for (int i = 0; i < n; ++i)
        tracks.push_back(readBgmTrack(data + size_t(i) * kBgmTrackBytes));
    for (int i = 0; i < n; ++i) {
        const BgmTrackInf& t = tracks[size_t(i)];
        FUZZ_CHECK(t.name[0] && std::memchr(t.name, 0, sizeof t.name));
        FUZZ_CHECK(isPlayablePcm(t.format) && t.size >= t.format.blockAlign);
        FUZZ_CHECK(uint64_t(t.offset) + t.size <= 0xFFFFFFFFull);
        const uint32_t end = effectiveLoopEnd(t);
        FUZZ_CHECK(t.loopStart >= 0 && uint32_t(t.loopStart) < end && end <= t.size);
        FUZZ_CHECK(t.loopStart % t.format.blockAlign == 0 && end % t.format.blockAlign == 0);
        // Looked up by its bare name, a track is found unless an earlier one
        // has that name (names that hold a folder are never found).
        const int found = findTrackIn(tracks.data(), n, (std::string("bgm/") + t.name).c_str());
        FUZZ_CHECK(found >= 0 && found < n);
        if (!std::strpbrk(t.name, "/\\"))
            FUZZ_CHECK(found <= i && std::strcmp(tracks[size_t(found)].name, t.name) == 0);
        const double bytesPerSecond = double(t.format.samplesPerSec) * t.format.blockAlign;
        const double loopEnd = t.loopEnd / bytesPerSecond;
        for (double time : {0.0, 1.0, 59.5, 3600.0, 86400.0}) {
            const double folded = foldPlayTime(time, t);
            FUZZ_CHECK(folded <= time);
            if (t.loopEnd > t.loopStart)
                FUZZ_CHECK(folded < loopEnd);
        }
    }
    return 0;
}
