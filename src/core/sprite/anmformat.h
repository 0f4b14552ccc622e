// The layout of an .anm file: a chain of entries, each one texture with its
// sprite rectangles and sprite scripts. This parser only checks and indexes
// the file image; textures and script templates are made by the loader.
// Plain C++ on purpose: it must stay runnable under sanitizers and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anm {

constexpr uint32_t kVersion = 8;
constexpr size_t kEntryHeaderSize = 64;
constexpr size_t kSpriteRecordSize = 40;
constexpr size_t kEmbeddedHeaderSize = 16;
constexpr size_t kInstrHeaderSize = 8;

// Entry header field offsets.
enum : size_t {
    kOffVersion = 0x00,
    kOffSpriteCount = 0x04,
    kOffScriptCount = 0x06,
    kOffWidth = 0x0a,
    kOffHeight = 0x0c,
    kOffFormat = 0x0e,
    kOffName = 0x10,
    kOffSrcX = 0x14,
    kOffSrcY = 0x16,
    kOffEmbedded = 0x1c,
    kOffEmbeddedFlag = 0x20,
    kOffLowRes = 0x22,
    kOffNext = 0x24,
    kOffSrcWidth = 0x28,
    kOffSrcHeight = 0x2a,
    kOffSpriteTable = 0x40,
};

enum class Error {
    None,
    Empty,     // no first entry
    Truncated, // an entry header or table runs past the end
    BadNext,   // the next-entry offset points outside the file
    Loop,      // the entry chain does not move forward
    Version,   // an entry's version is not 8
    BadSprite, // a sprite record lies outside the file
    BadScript, // a script starts outside the file or does not end inside it
    BadName,   // an image name is outside the file or not terminated
    BadImage,  // an embedded image record or its data lies outside the file
    TooLarge,  // more sprites or scripts than the numbering can hold
};

struct Entry {
    size_t offset; // of the header, from the start of the file
    uint32_t version;
    uint16_t spriteCount;
    uint16_t scriptCount;
    uint16_t width;
    uint16_t height;
    uint16_t format;
    int16_t srcX, srcY;
    uint16_t srcWidth, srcHeight;
    bool embedded;
    bool lowRes;
    size_t nameOffset; // absolute; valid when the image is not embedded
    size_t nameLength; // without the terminator
    // Embedded image (valid when `embedded`).
    int16_t embeddedWidth, embeddedHeight;
    size_t imageOffset; // absolute offset of the image file bytes
    uint32_t imageSize;
    int spriteBase; // numbers of sprites and scripts in earlier entries
    int scriptBase;

    bool renderTarget(const uint8_t* file) const;
    bool emptyTexture(const uint8_t* file) const;
};

struct Sprite {
    int entry;
    float x, y, width, height;
    float drawOffsetX, drawOffsetY;
    float drawScaleX, drawScaleY;
    float drawRotation;
};

struct Script {
    int entry;
    size_t offset; // absolute offset of the first instruction
    size_t length; // bytes up to and including the terminating opcode -1
};

struct Layout {
    std::vector<Entry> entries;
    std::vector<Sprite> sprites;
    std::vector<Script> scripts;
    Error error = Error::None;
    int badEntry = -1; // index of the entry that failed, when known
};

// Indexes the file. On failure `layout.error` says why and the result is -1.
// Every offset is checked against the file, the chain must move forward, and
// every script must reach its terminating opcode -1 inside the file through
// instructions of at least header size, so that a sequential walk of a script
// can never leave the file.
int parse(const uint8_t* data, size_t size, Layout& layout);

const char* errorText(Error e);

} // namespace anm
