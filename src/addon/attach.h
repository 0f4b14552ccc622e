#pragma once
// How the add-on changes the running game: import slots, code places (a jump
// to a block that calls back into the add-on), and guarded reads and writes
// of the game's memory that fail instead of faulting.

#include <cstddef>
#include <cstdint>

// Replaces the slot of `function` (imported by name; entries imported by
// ordinal are skipped) from the first import of `library` (letter case
// ignored). Keeps the old pointer in *previous when asked. False when there
// is no such slot; then nothing changes.
bool patchImportSlot(void* module, const char* library, const char* function, void* replacement,
                     void** previous);

using CaveCallback = void (*)();
// Plants a code place: the `length` bytes at `site` (whole instructions
// without a branch or an operand relative to them, 5 or more) move to a
// block that then saves the flags and the registers a call may change, calls
// `callback`, restores them and jumps back behind the place. False when no
// block could be had; then the site is unchanged.
bool installCodeCave(uint8_t* site, int length, CaveCallback callback);

// Points the relative call at `call` (an E8 instruction) to `target`.
bool redirectCall(uint8_t* call, const void* target);

// Writes `bytes` over the game's code at `site` (a value place).
bool writeGameCode(uint8_t* site, const uint8_t* bytes, size_t length);

// Guarded access: 0 or false when the memory cannot be read or written.
uint8_t readGameByte(const void* at);
uint32_t readGameDword(const void* at);
bool readGameBytes(const void* at, void* out, size_t length);
bool writeGameDword(void* at, uint32_t value);
bool writeGameBytes(void* at, const void* bytes, size_t length);
