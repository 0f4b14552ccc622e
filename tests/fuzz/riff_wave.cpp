// RIFF/WAVE files of the sound effects. A file that parses has its samples
// inside the file, in whole blocks of a format a buffer takes.

#include "fuzz_support.h"

#include "core/soundformat.h"
#include "writers/wavewriter.h"

void fuzzSeeds(FuzzSeeds& seeds)
{
    PcmFormat stereo;
    seeds.add("stereo16", writeWave(stereo, std::vector<uint8_t>(400, 0x11)));
    PcmFormat mono;
    mono.channels = 1;
    mono.bitsPerSample = 8;
    mono.samplesPerSec = 22050;
    seeds.add("mono8", writeWave(mono, std::vector<uint8_t>(99, 0x80)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WaveDataInf wave;
    if (parseWave(data, size, &wave) != 0)
        return 0;
    FUZZ_CHECK(isPlayablePcm(wave.format));
    FUZZ_CHECK(wave.data >= data && wave.data <= data + size);
    FUZZ_CHECK(wave.dataSize > 0 && wave.dataSize <= size_t(data + size - wave.data));
    FUZZ_CHECK(wave.dataSize % wave.format.blockAlign == 0);
    fuzzTouch(wave.data, wave.dataSize);
    return 0;
}
