// The 256-byte configuration record: the in-memory image of vemo.cfg. The
// engine (start-up, window, device, start-up dialog, input, sound) and the
// game layer (the supervisor's reader, the menus) both work on it, so the
// record lives here; the supervisor reads the file (game/scene/mother.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Offsets are those of the file; the record is the file image.
struct ConfigInf {
    static constexpr uint32_t kVersion = 0x00190006;
    static constexpr size_t kSize = 256;

    // One player's key blocks: DirectInput pad, XInput pad, full keyboard,
    // keyboard left half, keyboard right half; each nine codes in the order
    // shot, charge, bomb, slow, pause, up, down, left, right; -1 unassigned.
    enum { kBlocks = 5, kKeysPerBlock = 9 };
    using KeyBlocks = int16_t[kBlocks][kKeysPerBlock];

    // Start-up flags.
    enum : uint32_t {
        kFlagReducedTextures = 0x1, // set by the device set-up
        kFlagRefRast = 0x2,
        kFlagNoFog = 0x4,
        kFlagNoDirectInput = 0x8,
        kFlagBgmInMemory = 0x10,
        kFlagNoVsync = 0x20,
        kFlagNoFontDetect = 0x40,
        kFlagStartupDialog = 0x100,
    };

    uint32_t version;        // 0
    KeyBlocks keys[2];       // 4 and 94
    int32_t inputDevice[2];  // 184, 188
    int16_t deadZoneX;       // 192
    int16_t deadZoneY;       // 194
    uint8_t colorDepth;      // 196: 0 32-bit, 1 16-bit back buffer
    uint8_t musicMode;       // 197
    uint8_t soundEffects;    // 198
    uint8_t screenMode;      // 199: 0..9
    uint8_t frameSkip;       // 200
    uint8_t setting201;      // 201
    int8_t bgmVolume;        // 202
    int8_t seVolume;         // 203
    uint8_t reserved204;     // 204
    uint8_t presentMode;     // 205: pacing byte
    uint8_t windowSetting;   // 206: windowed-size class
    uint8_t reserved207;     // 207
    uint32_t flags;          // 208
    int32_t windowX;         // 212
    int32_t windowY;         // 216
    int32_t setting220;      // 220
    uint8_t reserved224[16]; // 224
    uint32_t vsRules;        // 240
    uint32_t sideRules[2];   // 244, 248
    uint8_t reserved252[4];  // 252

    ConfigInf() { setDefaults(); }

    void setDefaults();
    void resetVsRules();

    // Takes a file image when it is a valid record: exactly 256 bytes, the
    // right version and the six checked bytes in range. Leaves the record
    // untouched and returns false otherwise.
    bool accept(const uint8_t* data, size_t size);

    static bool isValidImage(const uint8_t* data, size_t size);
};

static_assert(sizeof(ConfigInf) == ConfigInf::kSize);
static_assert(offsetof(ConfigInf, keys) == 4);
static_assert(offsetof(ConfigInf, keys) + sizeof(ConfigInf::KeyBlocks) == 0x5E);
static_assert(offsetof(ConfigInf, inputDevice) == 0xB8);
static_assert(offsetof(ConfigInf, deadZoneX) == 0xC0);
static_assert(offsetof(ConfigInf, colorDepth) == 0xC4);
static_assert(offsetof(ConfigInf, musicMode) == 0xC5);
static_assert(offsetof(ConfigInf, soundEffects) == 0xC6);
static_assert(offsetof(ConfigInf, screenMode) == 0xC7);
static_assert(offsetof(ConfigInf, frameSkip) == 0xC8);
static_assert(offsetof(ConfigInf, bgmVolume) == 0xCA);
static_assert(offsetof(ConfigInf, presentMode) == 0xCD);
static_assert(offsetof(ConfigInf, windowSetting) == 0xCE);
static_assert(offsetof(ConfigInf, flags) == 0xD0);
static_assert(offsetof(ConfigInf, windowX) == 0xD4);
static_assert(offsetof(ConfigInf, windowY) == 0xD8);
static_assert(offsetof(ConfigInf, vsRules) == 240);
static_assert(offsetof(ConfigInf, sideRules) == 244);
