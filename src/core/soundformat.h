#pragma once
// The sound data formats and the arithmetic of the sound system, kept free of
// the platform so that they can be checked on their own: RIFF/WAVE files, the
// music table, volume curves and the play-time rule of looping music.

#include <cstddef>
#include <cstdint>

// Records laid out as the files store them.
#pragma pack(push, 2)

// A wave format as files store it (the 18 bytes of WAVEFORMATEX).
struct WaveFormatInf {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
static_assert(sizeof(WaveFormatInf) == 18);
#pragma pack(pop)

// Plain PCM that a DirectSound buffer can hold: 1 or 2 channels of 8 or 16
// bits, a consistent block size and a rate the mixer accepts.
bool isPlayablePcm(const WaveFormatInf& f);

// The wave of one sound-effect file, pointing into the file's block.
struct WaveDataInf {
    WaveFormatInf format;
    const uint8_t* data;
    uint32_t dataSize; // whole blocks only
};

// Looks for a chunk among `bytes` bytes of chunks at `start`. Returns the
// chunk's data (and its size through `outSize`), or null when the tag is not
// there or a chunk claims more bytes than remain.
const uint8_t* findRiffChunk(const uint8_t* start, const char* tag, uint32_t* outSize,
                             size_t bytes);

// Reads a RIFF/WAVE file image: 0 and `out` filled, or -1 when it is not a
// complete, playable PCM wave.
int parseWave(const uint8_t* file, size_t size, WaveDataInf* out);

// One record of the music table "xqbgm.fmt".
#pragma pack(push, 2)
struct BgmTrackInf {
    char name[16]; // Shift-JIS, NUL-terminated
    uint32_t offset;
    uint32_t size;
    int32_t loopStart;
    int32_t loopEnd; // 0 = no loop end given
    WaveFormatInf format;
    uint16_t unused;
};

#pragma pack(pop)

static_assert(sizeof(BgmTrackInf) == 52);
static_assert(offsetof(BgmTrackInf, offset) == 16);
static_assert(offsetof(BgmTrackInf, loopStart) == 24);
static_assert(offsetof(BgmTrackInf, format) == 32);
static_assert(offsetof(BgmTrackInf, unused) == 50);

constexpr size_t kBgmTrackBytes = 52;

// Decodes one 52-byte record.
BgmTrackInf readBgmTrack(const uint8_t* p);

// Counts the records of a loaded table up to the first empty name. Returns -1
// when the table holds no record or a record before the end is unusable (a
// wave format no buffer can take, loop points outside the track, or a data
// range that overflows).
int countBgmTracks(const uint8_t* table, size_t size);

// The end of the part of a track that plays before it repeats.
inline uint32_t effectiveLoopEnd(const BgmTrackInf& t)
{
    return t.loopEnd > 0 ? static_cast<uint32_t>(t.loopEnd) : t.size;
}

// Index of the record whose name equals the bare file name of `name` (what
// follows the last '/', or the last '\' when there is none); 0 when none
// matches, so an unknown name plays the first track.
int findTrackIn(const BgmTrackInf* tracks, int count, const char* name);

// A play time (seconds) brought into the loop of a track: while it lies at or
// beyond the loop end it goes back by the loop's length. Loops of no positive
// length leave the time as it is.
double foldPlayTime(double t, const BgmTrackInf& track);

// Attenuation (hundredths of a decibel) of a sound effect whose table row
// gives `rowVolume`, at sound-effect volume `seVolume` (0-100).
int32_t seAttenuation(int32_t seVolume, int32_t rowVolume);

// Attenuation of the music at music volume `bgmVolume` with a fade offset
// (0 = none, -5000 = faded out).
int32_t bgmAttenuation(int32_t bgmVolume, int32_t offset);

// Attenuation that the volume command gives the music.
int32_t bgmCommandAttenuation(int32_t bgmVolume);

// The fade offset for `remaining` of `total` frames left.
inline int32_t fadeOffset(int32_t remaining, int32_t total)
{
    return remaining * 5000 / total - 5000;
}
