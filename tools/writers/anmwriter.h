// Writes .anm files: a chain of entries, each one texture (an embedded image,
// a separate image file, an empty "@" texture or an "@R" screen-sized render
// target) with its sprite rectangles and sprite scripts.
//
//   AnmBuilder b;
//   b.embedded(img).grid(32, 32, 4).script("0: sprite 0\n0: static");
//   b.file("face.png", 512, 256).lowres().sprite(100, 0, 64, 64);
//   std::vector<uint8_t> bytes = b.build();
#pragma once

#include "writers/imagewriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct AnmSpriteDesc {
    float x = 0, y = 0, width = 0, height = 0;
    float drawOffsetX = 0, drawOffsetY = 0;
    float drawScaleX = 1, drawScaleY = 1;
    float drawRotation = 0;
};

struct AnmEntryDesc {
    uint32_t version = 8;
    uint16_t width = 0, height = 0;
    uint16_t format = 1;
    std::string name = "@";
    bool embedded = false;
    std::vector<uint8_t> image; // a complete image file (embedded entries)
    int16_t embeddedWidth = 0, embeddedHeight = 0;
    int16_t srcX = 0, srcY = 0;
    uint16_t srcWidth = 0, srcHeight = 0;
    bool lowRes = false;
    std::vector<AnmSpriteDesc> sprites;
    std::vector<std::vector<uint8_t>> scripts;
    std::string error; // the first script that failed to assemble

    AnmEntryDesc& sprite(float x, float y, float w, float h);
    AnmEntryDesc& sprite(const AnmSpriteDesc& s);
    // `count` cells of w x h, left to right and top to bottom across the entry.
    AnmEntryDesc& grid(int w, int h, int count);
    // Assembles a script (see sprtasm.h) and appends it.
    AnmEntryDesc& script(const std::string& text);
    AnmEntryDesc& rawScript(const std::vector<uint8_t>& code);
    AnmEntryDesc& lowres(bool on = true);
    AnmEntryDesc& source(int x, int y, int w, int h);
};

class AnmBuilder {
public:
    // An entry whose image is embedded (PNG, or BMP when `png` is false).
    AnmEntryDesc& embedded(const ImageArgb& img, bool png = true);
    // An entry whose image is the separate file `name`, of w x h pixels.
    AnmEntryDesc& file(const std::string& name, int w, int h);
    // An empty texture ("@..." name) or a screen-sized render target ("@R...").
    AnmEntryDesc& empty(int w, int h, const std::string& name = "@");
    AnmEntryDesc& renderTarget(const std::string& name = "@R");
    AnmEntryDesc& add(const AnmEntryDesc& e);

    std::vector<AnmEntryDesc> entries;

    // The file; empty when a script failed to assemble (see `error()`).
    std::vector<uint8_t> build() const;
    std::string error() const;
};

// Byte offsets of the pieces of the entries in a built file, for tests that
// damage one field of a good file.
struct AnmEntryOffsets {
    size_t header;
    std::vector<size_t> sprites;
    std::vector<size_t> scripts;
    size_t name;
    size_t embedded;
};
std::vector<uint8_t> writeAnm(const std::vector<AnmEntryDesc>& entries,
                              std::vector<AnmEntryOffsets>* offsets = nullptr);

// A file of one entry whose `rows` script rows all point into one chain of
// `instructions` instructions, row k at the k-th (as a damaged or hostile file
// may): walking the chain once per row would take time quadratic in the size.
std::vector<uint8_t> sharedChainAnm(size_t rows, size_t instructions);
