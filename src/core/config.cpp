#include "core/config.h"

#include <cstring>

namespace {

// Defaults of one player's key blocks (both players get the same).
constexpr int16_t kDefaultKeys[ConfigInf::kBlocks][ConfigInf::kKeysPerBlock] = {
    {0, 1, 2, 3, 4, -1, -1, -1, -1},       // DirectInput pad buttons
    {0, 1, 2, 5, 10, -1, -1, -1, -1},      // XInput mask-table indices
    {90, 88, 67, 16, 27, 38, 40, 37, 39},  // Z X C Shift Esc Up Down Left Right
    {90, 88, 67, 16, 27, 71, 66, 86, 78},  // Z X C Shift Esc G B V N
    {40, 39, 38, 37, 27, 101, 98, 97, 99}, // arrows, Esc, numpad 5 2 1 3
};

// Offsets of the bytes the reader checks, with their exclusive upper bounds.
struct ByteLimit {
    size_t offset;
    uint8_t below;
};
constexpr ByteLimit kByteLimits[] = {
    {offsetof(ConfigInf, colorDepth), 2},   {offsetof(ConfigInf, musicMode), 3},
    {offsetof(ConfigInf, soundEffects), 2}, {offsetof(ConfigInf, screenMode), 10},
    {offsetof(ConfigInf, frameSkip), 3},    {offsetof(ConfigInf, setting201), 3},
};

} // namespace

void ConfigInf::setDefaults()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    version = kVersion;
    for (auto& player : keys)
        std::memcpy(player, kDefaultKeys, sizeof(kDefaultKeys));
    deadZoneX = 600;
    deadZoneY = 600;
    colorDepth = 0;
    musicMode = 1;
    soundEffects = 1;
    screenMode = 8;
    frameSkip = 0;
    setting201 = 2;
    bgmVolume = 100;
    seVolume = 80;
    presentMode = 2;
    windowSetting = 0;
    flags = kFlagStartupDialog;
    windowX = INT32_MIN;
    windowY = INT32_MIN;
    setting220 = 1;
    resetVsRules();
}

void ConfigInf::resetVsRules()
{
    // Time index 4, rounds index 1, card setting 1; life index 1, barrier 1.
    vsRules = (vsRules & ~0xFFu) | 0x54u;
    for (auto& w : sideRules)
        w = (w & ~0x3Fu) | 9u;
}

bool ConfigInf::isValidImage(const uint8_t* data, size_t size)
{
    if (!data || size != kSize)
        return false;
    uint32_t v;
    std::memcpy(&v, data, sizeof v);
    if (v != kVersion)
        return false;
    for (const ByteLimit& b : kByteLimits)
        if (data[b.offset] >= b.below)
            return false;
    return true;
}

bool ConfigInf::accept(const uint8_t* data, size_t size)
{
    if (!isValidImage(data, size))
        return false;
    std::memcpy(static_cast<void*>(this), data, kSize);
    // The volumes reach the sound system and the fitting size picks a mode
    // from a table: a damaged file must not carry either out of range.
    bgmVolume = bgmVolume < 0 ? 0 : (bgmVolume > 100 ? 100 : bgmVolume);
    seVolume = seVolume < 0 ? 0 : (seVolume > 100 ? 100 : seVolume);
    if (windowSetting > 4)
        windowSetting = 0;
    return true;
}
