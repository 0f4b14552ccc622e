// Writes dialogue files (.msg): the entry count, the twenty stage words and
// the entries, each a script assembled from readable lines with the opcodes
// of game/stage/msgoptable.h.
//
//   MsgWriter w;
//   w.stageWords[0] = MsgWriter::stageWord({3, 5}, 2);
//   const int e = w.entry(1, 19, 0);
//   w.script(e, "0: portraitleft 0\n"
//               "10: left 0\n"
//               "text \"Hello_there\"\n"
//               "wait -1\n");
//   std::vector<uint8_t> bytes = w.build();
//
// Script lines: "time: name arguments" (opcodes by name, or by number with
// raw integer or float words); a line without a time keeps the time of the
// line before it; "#" starts a comment outside a text. Texts are quoted,
// with \" \\ and \xNN escapes (Shift-JIS bytes), and are written scrambled
// with their terminating zero. build() ends every script with an end record
// unless its last record is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Byte offsets of the pieces of a built file, for tests that damage one
// field of a good file.
struct MsgOffsets {
    std::vector<size_t> entries;              // each entry's table row
    std::vector<std::vector<size_t>> records; // each entry's records, its end record last
};

class MsgWriter {
public:
    uint32_t stageWords[20] = {};
    // The entry count the header says; negative writes the real count.
    int64_t entryCount = -1;

    // A stage word: candidate rivals and the background.
    static uint32_t stageWord(std::initializer_list<int> rivals, int background);

    // A new entry with an empty script; its index.
    int entry(int weight, int character, int kind);
    // Appends assembled lines to an entry's script; false with the first
    // problem ("line N: ...") in `error`.
    bool script(int entry, const std::string& text, std::string* error = nullptr);
    // Appends one record as given: its arguments are the bytes.
    void rawRecord(int entry, uint16_t time, uint8_t op, const std::vector<uint8_t>& args);
    // Points an entry at another entry's script instead of its own.
    void shareScript(int entry, int with);

    std::vector<uint8_t> build(MsgOffsets* offsets = nullptr) const;

private:
    struct Record {
        uint16_t time;
        uint8_t op;
        std::vector<uint8_t> args;
    };
    struct Entry {
        uint8_t weight = 0, character = 0, kind = 0;
        int sharedWith = -1;
        std::vector<Record> records;
        uint16_t lastTime = 0;
        int lines = 0;
    };
    std::vector<Entry> entries_;

    bool assembleLine(Entry& e, const std::string& line, int number, std::string* error);
};

// The scrambled bytes of a text with its terminating zero.
std::vector<uint8_t> scrambleMsgText(const std::string& text);
// One 4-byte little-endian word, for raw records.
void msgPutWord(std::vector<uint8_t>& out, uint32_t v);
void msgPutFloat(std::vector<uint8_t>& out, float f);
// Splits an assembler line into words; a quoted text is one word, kept with
// its opening quote and unescaped; "#" outside a text ends the line. False
// with the reason on an unterminated text or a bad escape.
bool splitMsgLine(const std::string& line, std::vector<std::string>& words, std::string& why);
