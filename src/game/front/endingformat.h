// Ending scripts (.msg of the endings and the staff roll): a header whose
// word at +4 is the offset of the first record, then one timed script of
// records running to an end record. The check walks the whole script once at
// load; a file that passes has every record inside the file and as long as
// its opcode reads, every text and name ending inside its record and its
// buffer, every slot, file and picture index inside the player's tables, and
// an end record, so the ending player never reads outside it.
//
// Portable: no platform headers, so the native build can fuzz it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kEndingHeaderSize = 8;
constexpr size_t kEndingStartWord = 4;
constexpr size_t kEndingRecordHeader = 4;

// One record of a checked file.
struct EndingRecordInf {
    uint16_t time;
    uint8_t op;
    uint8_t size; // argument bytes
    const uint8_t* args;
    const uint8_t* next() const { return args + size; }
};
EndingRecordInf readEndingRecord(const uint8_t* at);

// An i32 argument word of a record (0 when the record is shorter).
int32_t endingArgInt(const EndingRecordInf& r, int word);
// The name of a record whose name follows `words` i32 words (checked files
// terminate it inside the record).
const char* endingArgName(const EndingRecordInf& r, int words);

// Checks a whole ending file. The file offset of its first record into
// `start`; false with the reason when any offset, size, text or index does
// not hold.
bool parseEndingFile(const uint8_t* data, size_t size, size_t& start, std::string* reason);
