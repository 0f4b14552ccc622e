// Stage files (.std): the header, the objects with their sprite quads, the
// placed instances and the timed stage script. The check walks the whole file
// once at load and turns it into tables the stage background uses; a file
// that passes has every offset, record and index inside what it points at.
//
// Portable: no platform headers, so the native build can fuzz it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Offsets of the header's fields and the fixed record sizes.
constexpr size_t kStdObjectCount = 0x00;
constexpr size_t kStdQuadCount = 0x02;
constexpr size_t kStdInstanceList = 0x04;
constexpr size_t kStdScript = 0x08;
constexpr size_t kStdSpriteFile = 0x10;
constexpr size_t kStdSpriteFileSize = 128;
constexpr size_t kStdObjectTable = 0x90;
constexpr size_t kStdObjectHeader = 0x1C;
constexpr size_t kStdQuadHeader = 4;
constexpr size_t kStdQuadBound = 8; // a quad that takes a sprite: up to its sprite index
constexpr size_t kStdSpriteQuad = 0x1C;
constexpr size_t kStdInstanceSize = 16;
constexpr size_t kStdInstrHeader = 8;

constexpr uint16_t kStdInstanceEnd = 0x8000;
constexpr int kStdDrawKeys = 12;

// One quad of an object. Every quad of a non-negative type takes the next
// quad sprite, in file order; only type 0 is drawn.
struct StageQuadInf {
    int16_t type;
    int16_t script; // sprite script of the stage's sprite file
    int32_t sprtIndex;
    float offset[3]; // from the instance (type 0)
    float width, height;
};

struct StageObjectInf {
    int8_t key; // draw pass 0..11; others are never drawn
    uint8_t flags;
    float centre[3]; // bounding box, relative to an instance
    float size[3];
    uint32_t firstQuad; // into StageFileInf::quads
    uint32_t quadCount;
};

// Object flag bits, written at run time.
enum : uint8_t { kStageObjectRunning = 0x1, kStageObjectDrawn = 0x2 };

struct StageInstanceInf {
    uint16_t object;
    uint16_t flags; // bit 0: drawn in the last frame
    float pos[3];
};

struct StageFileInf {
    uint16_t objectCount = 0;
    uint16_t quadCount = 0; // as the header says; quads.size() is at most this
    uint32_t instanceList = 0;
    uint32_t script = 0; // the script's offset in the file
    std::string spriteFile;
    std::vector<StageObjectInf> objects;
    std::vector<StageQuadInf> quads;
    std::vector<StageInstanceInf> instances;
    // Offsets from the script start of every record before the end record,
    // ascending; then the end record's.
    std::vector<uint32_t> records;
    uint32_t endRecord = 0;
};

// Checks and decodes a whole stage file. False with the reason when any
// offset, size or index does not hold.
bool parseStageFile(const uint8_t* data, size_t size, StageFileInf& out, std::string* reason);

// The bytes of a loaded file. Reads past the end give 0, so even a table
// that did not hold could not lead a read out of the file.
struct StageBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    int32_t i32(size_t at) const;
    uint32_t u32(size_t at) const { return static_cast<uint32_t>(i32(at)); }
    int16_t i16(size_t at) const;
    uint8_t u8(size_t at) const { return at < size ? data[at] : 0; }
    float f32(size_t at) const;
};

// Checks the sprite scripts the file names (its quads and the stage-sprite
// records that start a script) against the sprite file's script count.
bool checkStageScripts(const StageFileInf& stage, const StageBytes& file, int scriptCount,
                       std::string* reason);

// One script record, read at a record offset from the script start.
struct StageInstrInf {
    int32_t time;
    int16_t op;
    int16_t size;
    size_t args; // file offset of the arguments
};
StageInstrInf readStageInstr(const StageBytes& file, const StageFileInf& stage, uint32_t offset);

// Whether `offset` is a record boundary of the script (the end record
// included).
bool isStageRecord(const StageFileInf& stage, uint32_t offset);
