#pragma once
// The table of game places the add-on reaches: made at build time from the
// game's link map and image, for that one build. Portable: the build tool,
// the add-on and the tests share it.

#include <cstddef>
#include <cstdint>

enum class PlaceKind : uint8_t {
    Cave,     // a code place: its first bytes become a jump into the add-on
    Value,    // a value place: its body becomes "return a constant"
    PollCall, // the call of the device poll inside the input update
    Routine,  // a game routine the add-on calls: its first bytes are checked
    Data,     // a game variable the add-on reads or writes: address only
};

// What a place does once patched; the add-on looks places up by it.
enum class PlaceRole : uint8_t {
    ClearSeeds,
    SuspendAtBuild,
    SuspendAtTeardown,
    ResumeAtPlayer,
    ResumeAtTitle,
    Step,
    VsMenuCursor,
    VsCancelCursor,
    LevelCursor,
    FirstCharacter,
    SecondCharacter,
    StartCard,
    InputPoll,
    PadDevicePoll,
    PadStateUpdate,
    LockLeave,
    RandAux,
    RandGame,
    RandAuxSeed,
    RandGameSeed,
    Mother,
    InputTask,
    MainWindow,
    Count,
};

inline constexpr int kPlaceMaxBytes = 16;

struct Place {
    PlaceRole role;
    PlaceKind kind;
    uint8_t length; // bytes checked and (for code places) replaced
    int32_t value;  // a value place's constant
    uint32_t rva;
    uint8_t bytes[kPlaceMaxBytes];
};

struct PlaceTable {
    uint16_t machine; // 0x8664 or 0x14c
    uint32_t timeDateStamp;
    uint32_t sizeOfImage;
    int count;
    const Place* places;
};

// The table made for the game this add-on was built with.
extern const PlaceTable kGamePlaces;

// Reads `length` bytes of the running image at `rva`; false when they cannot
// be read.
using ImageReader = bool (*)(void* ctx, uint32_t rva, uint8_t* out, size_t length);

// Checks every place against the image before anything is patched: the
// image's header words and every code place's bytes. On a mismatch writes
// what differs into `why` and returns false.
bool checkPlaces(const PlaceTable& table, ImageReader read, void* ctx, char* why, size_t whySize);

// The place of a role, or null.
const Place* findPlace(const PlaceTable& table, PlaceRole role);
