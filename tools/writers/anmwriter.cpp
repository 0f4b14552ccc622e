/*
 * Builds animation files in memory from descriptions of their entries. AnmBuilder collects the
 * entries and hands out references, through which sprites and scripts are added in chained calls.
 * writeAnm then lays out each entry by itself, with offsets counted from the entry's start, and
 * links the entries into a chain. Offsets not known in time are written as zero and patched later.
 */
#include "writers/anmwriter.h"

#include "writers/bytewriter.h"
#include "core/sprite/sprtoptable.h"
#include "writers/sprtasm.h"

AnmEntryDesc& AnmEntryDesc::sprite(float x, float y, float w, float h)
{
    AnmSpriteDesc s;
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    return sprite(s);
}

AnmEntryDesc& AnmEntryDesc::sprite(const AnmSpriteDesc& s)
{
    sprites.push_back(s);
    return *this;
}

AnmEntryDesc& AnmEntryDesc::grid(int w, int h, int count)
{
    // Cells are numbered row by row: with width 64 and cells of 16 by 16, sprite 5 lies at 16, 16.
    // A cell that is wider than the entry, or has no width, adds nothing.
    int perRow = w > 0 ? width / w : 0;
    for (int i = 0; i < count && perRow > 0; ++i)
        sprite(float((i % perRow) * w), float((i / perRow) * h), float(w), float(h));
    return *this;
}

AnmEntryDesc& AnmEntryDesc::script(const std::string& text)
{
    std::vector<uint8_t> code;
    std::string err;
    // Only the first failure is kept. The script is added even so, which keeps the numbers of the
    // later scripts unchanged, and AnmBuilder::build refuses the entry afterwards.
    if (!assembleSprtScript(text, code, &err) && error.empty())
        error = "script " + std::to_string(scripts.size()) + ": " + err;
    scripts.push_back(code);
    return *this;
}

AnmEntryDesc& AnmEntryDesc::rawScript(const std::vector<uint8_t>& code)
{
    scripts.push_back(code);
    return *this;
}

AnmEntryDesc& AnmEntryDesc::lowres(bool on)
{
    lowRes = on;
    return *this;
}

AnmEntryDesc& AnmEntryDesc::source(int x, int y, int w, int h)
{
    srcX = static_cast<int16_t>(x);
    srcY = static_cast<int16_t>(y);
    srcWidth = static_cast<uint16_t>(w);
    srcHeight = static_cast<uint16_t>(h);
    return *this;
}

AnmEntryDesc& AnmBuilder::embedded(const ImageArgb& img, bool png)
{
    AnmEntryDesc e;
    e.width = static_cast<uint16_t>(img.width);
    e.height = static_cast<uint16_t>(img.height);
    e.embedded = true;
    e.name = png ? "embedded.png" : "embedded.bmp";
    e.image = png ? encodePng(img) : encodeBmp32(img);
    e.embeddedWidth = static_cast<int16_t>(img.width);
    e.embeddedHeight = static_cast<int16_t>(img.height);
    return add(e);
}

AnmEntryDesc& AnmBuilder::file(const std::string& name, int w, int h)
{
    AnmEntryDesc e;
    e.width = static_cast<uint16_t>(w);
    e.height = static_cast<uint16_t>(h);
    e.name = name;
    e.source(0, 0, w, h);
    return add(e);
}

AnmEntryDesc& AnmBuilder::empty(int w, int h, const std::string& name)
{
    AnmEntryDesc e;
    e.width = static_cast<uint16_t>(w);
    e.height = static_cast<uint16_t>(h);
    e.name = name;
    return add(e);
}

AnmEntryDesc& AnmBuilder::renderTarget(const std::string& name)
{
    AnmEntryDesc e;
    e.name = name;
    return add(e);
}

AnmEntryDesc& AnmBuilder::add(const AnmEntryDesc& e)
{
    entries.push_back(e);
    // The reference is good only until the next entry is added, since the vector may then move its
    // contents.
    return entries.back();
}

std::string AnmBuilder::error() const
{
    for (const AnmEntryDesc& e : entries)
        if (!e.error.empty())
            return e.error;
    return {};
}

std::vector<uint8_t> AnmBuilder::build() const
{
    // An empty result means that a script failed to assemble; error() tells which.
    if (!error().empty())
        return {};
    return writeAnm(entries);
}

namespace {

void zeros(ByteWriter& w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        w.u8(0);
}

// One entry with its offsets relative to the entry's start.
std::vector<uint8_t> writeEntry(const AnmEntryDesc& e, AnmEntryOffsets& off)
{
    ByteWriter w;
    w.u32le(e.version);
    w.u16le(static_cast<uint32_t>(e.sprites.size()));
    w.u16le(static_cast<uint32_t>(e.scripts.size()));
    w.u16le(0);
    w.u16le(e.width);
    w.u16le(e.height);
    w.u16le(e.format);
    w.u32le(0); // name offset, patched
    w.i16le(e.srcX);
    w.i16le(e.srcY);
    w.u32le(0);
    w.u32le(0); // embedded image offset, patched
    w.u8(e.embedded ? 1 : 0);
    w.u8(0);
    w.u8(e.lowRes ? 1 : 0);
    w.u8(0);
    w.u32le(0); // next entry, patched by the caller
    w.u16le(e.srcWidth);
    w.u16le(e.srcHeight);
    // Fills the header up to 0x40 bytes, where the sprite table starts.
    zeros(w, 20);
    size_t spriteTable = w.size();
    // Both tables are reserved before any data: 4 bytes per sprite for its offset, 8 per script
    // for its number and offset.
    zeros(w, 4 * e.sprites.size());
    size_t scriptTable = w.size();
    zeros(w, 8 * e.scripts.size());
    for (size_t i = 0; i < e.sprites.size(); ++i) {
        const AnmSpriteDesc& s = e.sprites[i];
        w.patchU32le(spriteTable + 4 * i, static_cast<uint32_t>(w.size()));
        off.sprites.push_back(w.size());
        w.u32le(static_cast<uint32_t>(i));
        for (float f : {s.x, s.y, s.width, s.height, s.drawOffsetX, s.drawOffsetY, s.drawScaleX,
                        s.drawScaleY, s.drawRotation})
            w.f32le(f);
    }
    for (size_t i = 0; i < e.scripts.size(); ++i) {
        w.patchU32le(scriptTable + 8 * i, static_cast<uint32_t>(i));
        w.patchU32le(scriptTable + 8 * i + 4, static_cast<uint32_t>(w.size()));
        off.scripts.push_back(w.size());
        w.raw(e.scripts[i]);
        w.align(4);
    }
    // 0x10 is the place of the name offset in the header, and 0x1c below that of the embedded
    // image.
    w.patchU32le(0x10, static_cast<uint32_t>(w.size()));
    off.name = w.size();
    w.cstring(e.name);
    w.align(4);
    // Zero stands for no embedded image, and writeAnm must not shift it.
    off.embedded = 0;
    if (e.embedded) {
        w.patchU32le(0x1c, static_cast<uint32_t>(w.size()));
        off.embedded = w.size();
        zeros(w, 8);
        w.i16le(e.embeddedWidth);
        w.i16le(e.embeddedHeight);
        w.u32le(static_cast<uint32_t>(e.image.size()));
        w.raw(e.image);
        w.align(4);
    }
    return w.bytes();
}

} // namespace

std::vector<uint8_t> writeAnm(const std::vector<AnmEntryDesc>& entries,
                              std::vector<AnmEntryOffsets>* offsets)
{
    ByteWriter file;
    size_t prev = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        AnmEntryOffsets off{};
        std::vector<uint8_t> bytes = writeEntry(entries[i], off);
        size_t at = file.size();
        // Each entry stores the distance to the next one, which is known only now. The last keeps
        // its zero.
        if (i > 0)
            file.patchU32le(prev + 0x24, static_cast<uint32_t>(at - prev));
        off.header = at;
        // The caller gets offsets from the start of the file, while the bytes keep those relative
        // to the entry.
        for (size_t& s : off.sprites)
            s += at;
        for (size_t& s : off.scripts)
            s += at;
        off.name += at;
        if (off.embedded)
            off.embedded += at;
        file.raw(bytes);
        prev = at;
        if (offsets)
            offsets->push_back(off);
    }
    return file.bytes();
}

// Makes one entry whose script rows all run into the same chain of instructions. With rows above
// zero, there must be at least one instruction, because the row number is taken modulo their
// count.
std::vector<uint8_t> sharedChainAnm(size_t rows, size_t instructions)
{
    ByteWriter chain;
    for (size_t i = 0; i < instructions; ++i) {
        chain.i16le(i + 1 < instructions ? kSprtOpNop : kSprtOpEnd);
        // Each instruction is just its 8-byte header; the zeros after the size are time and mask.
        chain.u16le(8);
        chain.u32le(0);
    }
    AnmBuilder b;
    AnmEntryDesc& e = b.empty(16, 16);
    // Empty rows stand where the chain starts; each is then moved into it.
    for (size_t k = 0; k < rows; ++k)
        e.rawScript({});
    e.rawScript(chain.bytes());
    std::vector<AnmEntryOffsets> off;
    ByteWriter file;
    file.raw(writeAnm(b.entries, &off));
    // The chain was added after the empty rows, so its script number equals their count.
    const size_t chainStart = off[0].scripts[rows];
    // The entry has no sprites, so its script table starts at 0x40, and the 4 skips the script
    // number. With 5 rows and 3 instructions the rows start 0, 8, 16, 0 and 8 bytes into the
    // chain. The entry is first in the file, so file offsets and entry offsets agree.
    for (size_t k = 0; k < rows; ++k)
        file.patchU32le(0x40 + 8 * k + 4,
                        static_cast<uint32_t>(chainStart + 8 * (k % instructions)));
    return file.bytes();
}
