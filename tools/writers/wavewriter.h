#pragma once
// Writers of the sound data: RIFF/WAVE files (the sound effects) and the music
// pair, the table "xqbgm.fmt" and the raw PCM file "xqbgm.dat".

#include <cstdint>
#include <string>
#include <vector>

struct PcmFormat {
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint16_t bitsPerSample = 16;

    uint16_t blockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
};

// A complete RIFF/WAVE file: "fmt " (16 bytes, plain PCM) and "data".
std::vector<uint8_t> writeWave(const PcmFormat& format, const std::vector<uint8_t>& pcm);

// One track of the music file. Loop points are byte offsets from the start of
// the track's data; a loop end of 0 means none is given.
struct BgmTrack {
    std::string name; // at most 15 bytes
    PcmFormat format;
    std::vector<uint8_t> pcm;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
};

// Lays the tracks one after another into `dat` and describes them in `fmt`
// (52 bytes a record, ended by an empty record). Returns false when a name does
// not fit.
bool writeBgm(const std::vector<BgmTrack>& tracks, std::vector<uint8_t>* fmt,
              std::vector<uint8_t>* dat);
