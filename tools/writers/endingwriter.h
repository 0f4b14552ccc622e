// Writes ending scripts (the endings' and the staff roll's .msg): an 8-byte
// header whose second word is the offset of the first record, then one
// script assembled from readable lines with the opcodes of
// game/front/endingoptable.h.
//
//   EndingWriter w;
//   w.script("0: load 0 \"end00.anm\"\n"
//            "0: picture 0 0 1\n"
//            "10: text \"Hello_there\"\n"
//            "wait -1\n");
//   std::vector<uint8_t> bytes = w.build();
//
// Script lines: "time: name arguments" (opcodes by name, or by number with
// raw integer words or a quoted name); a line without a time keeps the time
// of the line before it; "#" starts a comment outside a text. Texts ("s")
// are quoted, with \" \\ and \xNN escapes (Shift-JIS bytes), and written
// scrambled with their terminating zero; names ("n") are quoted and written
// as they stand with their zero. build() ends the script with an end record
// unless its last record is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EndingWriter {
public:
    // The header's first word, which the player does not read.
    uint32_t headerWord = 0;
    // The offset of the first record the header says; negative writes the
    // real one (right after the header).
    int64_t start = -1;

    // Appends assembled lines; false with the first problem ("line N: ...")
    // in `error`.
    bool script(const std::string& text, std::string* error = nullptr);
    // Appends one record as given: its arguments are the bytes.
    void rawRecord(uint16_t time, uint8_t op, const std::vector<uint8_t>& args);

    // The file; the offset of every record (its end record last) into
    // `records` when asked, for tests that damage one field.
    std::vector<uint8_t> build(std::vector<size_t>* records = nullptr) const;

private:
    struct Record {
        uint16_t time;
        uint8_t op;
        std::vector<uint8_t> args;
    };
    std::vector<Record> records_;
    uint16_t lastTime_ = 0;
    int lines_ = 0;

    bool assembleLine(const std::string& line, int number, std::string* error);
};
