// Writes stage files (.std): the header with the sprite file's name, objects
// with their quads, placed instances and the stage script, assembled from a
// few readable lines with the opcodes of game/stage/stdoptable.h.
//
//   StdWriter w;
//   w.spriteFile = "world01.anm";
//   int ground = w.object(0, {0, 0, 0}, {512, 8, 512});
//   w.quad(ground, 0, {0, 0, 0}, 512, 512);
//   w.instance(ground, 0, -100, 0);
//   w.script("0: pos 0 0 -600\n"
//            "loop:\n"
//            "0: posto 600 0 0 0 600\n"
//            "600: jump @loop 0\n");
//   std::vector<uint8_t> bytes = w.build();
//
// Script lines: "time: name arguments" (opcodes by name, or by number with
// raw words), "name:" labels a record for jump arguments ("@name"), "#" or
// ";" starts a comment. A line without a time keeps the time of the line
// before it. The arguments follow the opcode's forms: integers (decimal or
// 0x hexadecimal), floats, colours as 0xAARRGGBB; an opcode given by number
// takes integer and float words as written. build() ends the script with the
// end record (time -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StdVec3 {
    float x = 0, y = 0, z = 0;
};

struct StdQuadDesc {
    int16_t type = 0;
    int16_t script = 0;
    StdVec3 offset;
    float width = 0, height = 0;
    // Bytes a quad of another type carries after its script number and
    // sprite index.
    std::vector<uint8_t> extra;
};

struct StdObjectDesc {
    int8_t key = 0;
    StdVec3 centre, size;
    std::vector<StdQuadDesc> quads;
};

struct StdInstanceDesc {
    uint16_t object = 0;
    StdVec3 pos;
};

// Byte offsets of the pieces of a built file, for tests that damage one
// field of a good file.
struct StdOffsets {
    std::vector<size_t> objects;            // each object's header
    std::vector<std::vector<size_t>> quads; // each object's quads, then its end record
    size_t instances = 0;
    size_t instanceEnd = 0;
    size_t script = 0;
    std::vector<size_t> records; // every script record, then the end record
};

class StdWriter {
public:
    std::string spriteFile;
    std::vector<StdObjectDesc> objects;
    std::vector<StdInstanceDesc> instances;
    // The header's quad count; negative counts the quads written.
    int quadCount = -1;

    int object(int key, StdVec3 centre, StdVec3 size);
    StdQuadDesc& quad(int object, int script, StdVec3 offset, float width = 0, float height = 0);
    void instance(int object, float x, float y, float z);

    // Appends assembled lines to the script; false with the first problem
    // ("line N: ...") in `error`.
    bool script(const std::string& text, std::string* error = nullptr);
    // Appends one record as given: its arguments are the bytes.
    void rawRecord(int32_t time, int16_t op, const std::vector<uint8_t>& args);

    // The whole file; empty when a jump names a label no line defines.
    std::vector<uint8_t> build(StdOffsets* offsets = nullptr, std::string* error = nullptr) const;

private:
    struct Record {
        int32_t time;
        int16_t op;
        std::vector<uint8_t> args;
        std::string target; // a jump's label, patched into its first word
        int line;
    };
    std::vector<Record> records_;
    std::vector<std::pair<std::string, size_t>> labels_; // name, record index
    int32_t lastTime_ = 0;
    int lines_ = 0;

    bool assembleLine(const std::string& line, int number, std::string* error);
};

// One 4-byte little-endian word of an integer or a float, for raw records.
void stdPutWord(std::vector<uint8_t>& out, uint32_t v);
void stdPutFloat(std::vector<uint8_t>& out, float f);
