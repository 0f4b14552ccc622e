/*
 * Turns raw file bytes into checked sound descriptions and computes volumes and loop times. A
 * sound effect passes through parseWave, which finds its chunks, decodes the format and accepts it
 * only if isPlayablePcm does. The music table is decoded record by record with readBgmTrack, and
 * countBgmTracks rejects the whole table if one record before its end is unusable. The functions
 * share no state; a parsed wave points into the caller's block, which must outlive it.
 */
#include "core/soundformat.h"

#include "pack/bytereader.h"

#include <cmath>
#include <cstring>

namespace {

// A 16-byte format chunk ends before the extra-size field, so `withExtra` keeps the reader from
// running past it.
WaveFormatInf readFormat(ByteReader& r, bool withExtra)
{
    WaveFormatInf f;
    f.formatTag = r.u16le();
    f.channels = r.u16le();
    f.samplesPerSec = r.u32le();
    f.avgBytesPerSec = r.u32le();
    f.blockAlign = r.u16le();
    f.bitsPerSample = r.u16le();
    f.extraSize = withExtra ? r.u16le() : 0;
    return f;
}

} // namespace

bool isPlayablePcm(const WaveFormatInf& f)
{
    if (f.formatTag != 1 || (f.channels != 1 && f.channels != 2))
        return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        return false;
    // For example, 2 channels of 16 bits must give a block of 4 bytes. Later code divides by
    // blockAlign, and this test also rules out zero.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8)
        return false;
    // The range a DirectSound buffer accepts.
    return f.samplesPerSec >= 100 && f.samplesPerSec <= 200000;
}

const uint8_t* findRiffChunk(const uint8_t* start, const char* tag, uint32_t* outSize, size_t bytes)
{
    ByteReader r(start, bytes);
    while (r.remaining() >= 8) {
        const uint8_t* chunkTag = r.take(4);
        uint32_t size = r.u32le();
        // A chunk may not reach past its container.
        const uint8_t* data = r.take(size);
        if (!data)
            return nullptr;
        if (std::memcmp(chunkTag, tag, 4) == 0) {
            if (outSize)
                *outSize = size;
            return data;
        }
    }
    return nullptr;
}

int parseWave(const uint8_t* file, size_t size, WaveDataInf* out)
{
    ByteReader r(file, size);
    const uint8_t* riff = r.take(4);
    uint32_t riffSize = r.u32le();
    const uint8_t* wave = r.take(4);
    if (!r.ok() || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0)
        return -1;
    // The RIFF size counts the "WAVE" tag already read, hence the 4. Testing for less than 4 first
    // keeps the unsigned subtraction from wrapping.
    if (riffSize < 4 || riffSize - 4 > r.remaining())
        return -1;
    const uint8_t* chunks = file + r.pos();
    size_t chunkBytes = riffSize - 4;

    uint32_t fmtSize = 0;
    const uint8_t* fmt = findRiffChunk(chunks, "fmt ", &fmtSize, chunkBytes);
    if (!fmt || fmtSize < 16)
        return -1;
    uint32_t dataSize = 0;
    const uint8_t* data = findRiffChunk(chunks, "data", &dataSize, chunkBytes);
    if (!data)
        return -1;

    WaveDataInf w;
    ByteReader fr(fmt, fmtSize);
    w.format = readFormat(fr, fmtSize >= 18);
    if (!isPlayablePcm(w.format))
        return -1;
    // A trailing partial block is dropped: 10 bytes of 4-byte blocks become 8.
    w.dataSize = dataSize - dataSize % w.format.blockAlign;
    if (w.dataSize == 0)
        return -1;
    w.data = data;
    *out = w;
    return 0;
}

BgmTrackInf readBgmTrack(const uint8_t* p)
{
    ByteReader r(p, kBgmTrackBytes);
    BgmTrackInf t;
    r.bytes(t.name, sizeof t.name);
    t.offset = r.u32le();
    t.size = r.u32le();
    t.loopStart = r.i32le();
    t.loopEnd = r.i32le();
    t.format = readFormat(r, true);
    t.unused = r.u16le();
    return t;
}

namespace {

bool usableTrack(const BgmTrackInf& t)
{
    if (std::memchr(t.name, 0, sizeof t.name) == nullptr)
        return false;
    if (!isPlayablePcm(t.format) || t.size < t.format.blockAlign)
        return false;
    // The sum is made in 64 bits, since in 32 bits it could wrap and pass.
    if (static_cast<uint64_t>(t.offset) + t.size > 0xFFFFFFFFull)
        return false;
    if (t.loopStart < 0 || t.loopEnd < 0)
        return false;
    uint32_t end = effectiveLoopEnd(t);
    // Both loop points are known not to be negative here, so the unsigned comparison is sound.
    if (end > t.size || static_cast<uint32_t>(t.loopStart) >= end)
        return false;
    // Reads and seeks go by whole blocks.
    return t.loopStart % t.format.blockAlign == 0 && end % t.format.blockAlign == 0;
}

} // namespace

int countBgmTracks(const uint8_t* table, size_t size)
{
    if (!table)
        return -1;
    int n = 0;
    // `at` advances only after a full record was found to fit, so `size - at` cannot wrap. A table
    // without an empty name ends where less than a record is left.
    for (size_t at = 0; size - at >= kBgmTrackBytes; at += kBgmTrackBytes, ++n) {
        if (table[at] == 0)
            break;
        if (!usableTrack(readBgmTrack(table + at)))
            return -1;
    }
    return n > 0 ? n : -1;
}

int findTrackIn(const BgmTrackInf* tracks, int count, const char* name)
{
    if (!name)
        return 0;
    const char* bare = std::strrchr(name, '/');
    if (!bare)
        bare = std::strrchr(name, '\\');
    bare = bare ? bare + 1 : name;
    char wanted[128];
    // Cutting at 127 bytes cannot cause a false match, because a record name has at most 16.
    size_t n = strnlen(bare, sizeof wanted - 1);
    std::memcpy(wanted, bare, n);
    wanted[n] = 0;
    for (int i = 0; i < count && tracks[i].name[0]; ++i) {
        if (strnlen(tracks[i].name, sizeof tracks[i].name) == n &&
            std::memcmp(tracks[i].name, wanted, n) == 0)
            return i;
    }
    return 0;
}

double foldPlayTime(double t, const BgmTrackInf& track)
{
    const WaveFormatInf& f = track.format;
    double bytesPerSecond = static_cast<double>(f.samplesPerSec) * f.channels * f.bitsPerSample / 8;
    if (bytesPerSecond <= 0)
        return t;
    double end = track.loopEnd / bytesPerSecond;
    double length = (track.loopEnd - track.loopStart) / bytesPerSecond;
    // With no loop end given, loopEnd is 0 and the length is not positive, so the time stays as it
    // is.
    if (length <= 0 || t < end)
        return t;
    // The whole loops at once rather than one subtraction per loop: a long
    // replay may be many loops ahead.
    double loops = std::floor((t - end) / length) + 1;
    // With a loop from 2 s to 10 s, t = 27 gives floor(17 / 8) + 1 = 3 loops, and 27 - 24 = 3 s.
    t -= loops * length;
    while (t >= end)
        t -= length;
    return t;
}

int32_t seAttenuation(int32_t seVolume, int32_t rowVolume)
{
    if (seVolume <= 0)
        return -10000;
    // The curve is cubic: volume 50 with a row of -1000 gives a scale of 0.875, so -5000 + 3500 =
    // -1500. Volume 100 leaves the row's value unchanged.
    float x = 1.0f - static_cast<float>(seVolume) * 0.01f;
    float scale = 1.0f - x * x * x;
    return -5000 + static_cast<int32_t>(scale * static_cast<float>(rowVolume + 5000));
}

int32_t bgmAttenuation(int32_t bgmVolume, int32_t offset)
{
    if (bgmVolume <= 0)
        return -10000;
    // Squared rather than cubed: volume 50 without a fade gives 0.75 * 5000 - 5000 = -1250.
    float x = 1.0f - static_cast<float>(bgmVolume) * 0.01f;
    return static_cast<int32_t>((1.0f - x * x) * static_cast<float>(offset + 5000)) - 5000;
}

int32_t bgmCommandAttenuation(int32_t bgmVolume)
{
    if (bgmVolume <= 0)
        return -10000;
    float x = 1.0f - static_cast<float>(bgmVolume) * 0.01f;
    // At volume 50 this is -5000 - (1250 - 5000) = -1250, the same as bgmAttenuation without a
    // fade.
    return -5000 - static_cast<int32_t>(5000.0f * x * x - 5000.0f);
}
