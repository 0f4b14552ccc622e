// The configuration file image. An image the record takes is the record's
// exact bytes (volumes and window size clamped), of the right version and
// with every checked byte in range;
// any other image leaves the record as it was.

#include "fuzz_support.h"

#include "core/config.h"

#include <cstring>

void fuzzSeeds(FuzzSeeds& seeds)
{
    ConfigInf defaults;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&defaults);
    seeds.add("defaults", FuzzBytes(bytes, bytes + sizeof defaults));
    ConfigInf changed;
    changed.screenMode = 9;
    changed.colorDepth = 1;
    changed.frameSkip = 2;
    changed.flags = 0;
    bytes = reinterpret_cast<const uint8_t*>(&changed);
    seeds.add("changed", FuzzBytes(bytes, bytes + sizeof changed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConfigInf config;
    const ConfigInf before = config;
    if (!config.accept(data, size)) {
        FUZZ_CHECK(std::memcmp(&config, &before, sizeof config) == 0);
        return 0;
    }
    // Taken: the image's bytes, with only the volumes and the window size
    // brought into range.
    FUZZ_CHECK(size == ConfigInf::kSize);
    ConfigInf image;
    std::memcpy(static_cast<void*>(&image), data, size);
    image.bgmVolume = image.bgmVolume < 0 ? 0 : (image.bgmVolume > 100 ? 100 : image.bgmVolume);
    image.seVolume = image.seVolume < 0 ? 0 : (image.seVolume > 100 ? 100 : image.seVolume);
    if (image.windowSetting > 4)
        image.windowSetting = 0;
    FUZZ_CHECK(std::memcmp(&config, &image, size) == 0);
    FUZZ_CHECK(config.version == ConfigInf::kVersion);
    FUZZ_CHECK(config.screenMode < 10 && config.colorDepth < 2 && config.frameSkip < 3);
    FUZZ_CHECK(config.musicMode < 3 && config.soundEffects < 2 && config.setting201 < 3);
    return 0;
}
