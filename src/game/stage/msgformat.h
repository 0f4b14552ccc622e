// Dialogue files (.msg): an entry count, one word per story stage (the
// candidate rivals and the background) and a table of entries, each a timed
// script of dialogue records. The check walks the whole file once at load; a
// file that passes has every entry, record and text inside the file, every
// record as long as its opcode reads, and every script ending in an end
// record, so the dialogue player never reads outside it.
//
// Portable: no platform headers, so the native build can fuzz it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kMsgEntryCount = 0x00;
constexpr size_t kMsgStageWords = 0x04;
constexpr int kMsgStages = 20;
constexpr size_t kMsgEntryTable = 0x54;
constexpr size_t kMsgEntrySize = 8;
constexpr size_t kMsgRecordHeader = 4;
// A decoded text, its terminating zero included, fits this.
constexpr size_t kMsgTextBuffer = 256;

// Stage word: bits 0..18 the candidate rivals, bits 26..30 the background.
constexpr uint32_t kMsgRivalMask = 0x7FFFF;
constexpr int kMsgBackgroundShift = 26;
constexpr uint32_t kMsgBackgroundBits = 0x1F;
constexpr int kMsgBackgrounds = 17;
// An entry's character that stands for any rival.
constexpr int kMsgAnyCharacter = 19;

struct MsgEntryInf {
    uint32_t script; // file offset of the first record
    uint8_t weight;
    uint8_t character;
    uint8_t kind;
};

struct MsgFileInf {
    uint32_t stageWords[kMsgStages] = {};
    std::vector<MsgEntryInf> entries;
};

// The background of a stage word.
constexpr int msgBackground(uint32_t word)
{
    return static_cast<int>((word >> kMsgBackgroundShift) & kMsgBackgroundBits);
}

// Checks and decodes a whole dialogue file. False with the reason when any
// count, offset, size or text does not hold.
bool parseMsgFile(const uint8_t* data, size_t size, MsgFileInf& out, std::string* reason);

// One record of a checked file.
struct MsgRecordInf {
    uint16_t time;
    uint8_t op;
    uint8_t size; // argument bytes
    const uint8_t* args;
    // The next record.
    const uint8_t* next() const { return args + size; }
};
MsgRecordInf readMsgRecord(const uint8_t* at);

// An i32 or float argument word of a record.
int32_t msgArgInt(const MsgRecordInf& r, int word);
float msgArgFloat(const MsgRecordInf& r, int word);

// Decodes a scrambled text of at most `avail` bytes into `out`: the key
// stream runs until the byte that decodes to the terminator, then every '_'
// that is not the second byte of a Shift-JIS character becomes a space.
// Returns the text's length, or -1 when no terminator lies within `avail`
// bytes and the buffer (the buffer then holds an empty text).
int descrambleMsgText(const uint8_t* text, size_t avail, char (&out)[kMsgTextBuffer]);

// Whether a byte starts a two-byte Shift-JIS character.
constexpr bool isSjisLead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
