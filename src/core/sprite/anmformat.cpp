/*
 * Checks an .anm image and indexes it into flat arrays of entries, sprites and scripts. parse
 * resets the layout and parseEntries follows the chain: each entry has its header read, then its
 * image name or embedded image checked, then its tables walked. Offsets in the file are relative
 * to their entry and become absolute once checked. Pixels, names and instructions are not copied,
 * so users of the layout still need the file image. The first error ends the parse and leaves in
 * the layout what was gathered so far.
 */
#include "core/sprite/anmformat.h"

#include "core/sprite/sprtoptable.h"
#include "pack/bytereader.h"

#include <cstring>
#include <unordered_map>

namespace anm {

namespace {

// Sprite and script numbers are kept in ints and the script number of an
// instance in 16 bits; a file cannot need more.
constexpr size_t kMaxNumbered = 0xffff;

// Fields are read in stored order, so each skip must match the width of what it passes over: 4 + 2
// + 2 bytes and a skip of 2 lead to the width at 0x0a. The reads are not tested one by one; the
// final ok() covers them.
bool readHeader(ByteReader& r, size_t at, Entry& e)
{
    r.seek(at);
    e.offset = at;
    e.version = r.u32le();
    e.spriteCount = r.u16le();
    e.scriptCount = r.u16le();
    r.skip(2);
    e.width = r.u16le();
    e.height = r.u16le();
    e.format = r.u16le();
    uint32_t name = r.u32le();
    e.srcX = r.i16le();
    e.srcY = r.i16le();
    r.skip(4);
    uint32_t embedded = r.u32le();
    e.embedded = r.u8() != 0;
    r.skip(1);
    e.lowRes = r.u8() != 0;
    r.skip(1);
    r.skip(4); // next, read by the chain walk
    e.srcWidth = r.u16le();
    e.srcHeight = r.u16le();
    e.nameOffset = name;      // relative until checked
    e.imageOffset = embedded; // relative until checked
    return r.ok();
}

// An offset relative to the entry at `base` that must leave `need` bytes.
bool inFile(size_t size, size_t base, uint64_t rel, uint64_t need)
{
    uint64_t abs = static_cast<uint64_t>(base) + rel;
    // Subtracting only after `abs <= size` avoids wrapping. With size 100, base 64, rel 30 and
    // need 10, abs is 94 and only 6 bytes are left, so the test fails.
    return abs <= size && need <= size - abs;
}

Error checkName(const uint8_t* data, size_t size, Entry& e)
{
    // Asking for one byte ensures that the search for the terminator has something to look at.
    if (!inFile(size, e.offset, e.nameOffset, 1))
        return Error::BadName;
    size_t at = e.offset + e.nameOffset;
    const void* nul = std::memchr(data + at, 0, size - at);
    if (!nul)
        return Error::BadName;
    // From here on nameOffset counts from the start of the file, no longer from the entry.
    e.nameOffset = at;
    e.nameLength = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + at));
    return Error::None;
}

Error checkEmbedded(const uint8_t* data, size_t size, Entry& e)
{
    if (!inFile(size, e.offset, e.imageOffset, kEmbeddedHeaderSize))
        return Error::BadImage;
    ByteReader r(data, size);
    size_t at = e.offset + e.imageOffset;
    // The first 8 bytes of the embedded header are not used. The two sizes and the byte count fill
    // the other 8, so the reader then stands on the image data and remaining() is what the image
    // may occupy.
    r.seek(at + 8);
    e.embeddedWidth = r.i16le();
    e.embeddedHeight = r.i16le();
    e.imageSize = r.u32le();
    if (!r.ok() || e.imageSize > r.remaining())
        return Error::BadImage;
    e.imageOffset = at + kEmbeddedHeaderSize;
    return Error::None;
}

// Script rows may point anywhere into one long chain of instructions, so
// each instruction is walked once per file: every offset walked is remembered
// with where its script ends (just past the opcode -1), and a later walk stops
// at the first offset already known.
struct ScriptWalks {
    // Offset of an instruction to the end of its script, shared by all entries of the file.
    std::unordered_map<size_t, size_t> ends;
    std::vector<size_t> walked; // of the current walk
};

// Walks one script from its start to its opcode -1.
Error checkScript(const uint8_t* data, size_t size, size_t start, size_t& length,
                  ScriptWalks& walks)
{
    ByteReader r(data, size);
    walks.walked.clear();
    size_t at = start;
    size_t end;
    for (;;) {
        auto known = walks.ends.find(at);
        // Reached at the very start when another script already covered this place, or midway when
        // two scripts run into the same tail.
        if (known != walks.ends.end()) {
            end = known->second;
            break;
        }
        if (!r.seek(at) || r.remaining() < kInstrHeaderSize)
            return Error::BadScript;
        int16_t op = r.i16le();
        uint16_t len = r.u16le();
        // The lower limit also makes every step move forward; a length of 0 would keep the walk at
        // one place forever.
        if (len < kInstrHeaderSize || len > size - at)
            return Error::BadScript;
        walks.walked.push_back(at);
        at += len;
        // `at` has already passed the end instruction, so the length includes it.
        if (op == kSprtOpEnd) {
            end = at;
            break;
        }
    }
    // If a walk covers offsets 100, 116 and 124 and ends at 132, all three map to 132. A later
    // script starting at 116 then gets length 16 without being walked.
    for (size_t offset : walks.walked)
        walks.ends.emplace(offset, end);
    length = end - start;
    return Error::None;
}

Error readTables(const uint8_t* data, size_t size, int index, const Entry& e, Layout& out,
                 ScriptWalks& walks)
{
    ByteReader r(data, size);
    // A sprite row takes 4 bytes and a script row 8, so 3 sprites and 2 scripts need 28. This one
    // check covers every row read below.
    uint64_t tables =
        static_cast<uint64_t>(e.spriteCount) * 4 + static_cast<uint64_t>(e.scriptCount) * 8;
    if (!inFile(size, e.offset, kOffSpriteTable, tables))
        return Error::Truncated;
    r.seek(e.offset + kOffSpriteTable);
    for (int i = 0; i < e.spriteCount; ++i) {
        uint32_t rel = r.u32le();
        if (!inFile(size, e.offset, rel, kSpriteRecordSize))
            return Error::BadSprite;
        // A second reader for the record, so that `r` keeps its place in the table. The record's
        // first 4 bytes are passed over; nine floats fill the other 36.
        ByteReader s(data, size);
        s.seek(e.offset + rel + 4);
        Sprite sp;
        sp.entry = index;
        sp.x = s.f32le();
        sp.y = s.f32le();
        sp.width = s.f32le();
        sp.height = s.f32le();
        sp.drawOffsetX = s.f32le();
        sp.drawOffsetY = s.f32le();
        sp.drawScaleX = s.f32le();
        sp.drawScaleY = s.f32le();
        sp.drawRotation = s.f32le();
        out.sprites.push_back(sp);
    }
    for (int i = 0; i < e.scriptCount; ++i) {
        // The first 4 bytes of a script row are not used; the offset follows them.
        r.skip(4);
        uint32_t rel = r.u32le();
        if (!inFile(size, e.offset, rel, kInstrHeaderSize))
            return Error::BadScript;
        Script sc;
        sc.entry = index;
        sc.offset = e.offset + rel;
        Error err = checkScript(data, size, sc.offset, sc.length, walks);
        if (err != Error::None)
            return err;
        out.scripts.push_back(sc);
    }
    return r.ok() ? Error::None : Error::Truncated;
}

Error parseEntries(const uint8_t* data, size_t size, Layout& out)
{
    if (size < kEntryHeaderSize)
        return Error::Empty;
    size_t at = 0;
    ScriptWalks walks;
    for (int index = 0;; ++index) {
        // Set before any check of this entry, so that a failure names the right index.
        out.badEntry = index;
        ByteReader r(data, size);
        Entry e{};
        if (!inFile(size, at, 0, kEntryHeaderSize) || !readHeader(r, at, e))
            return Error::Truncated;
        if (e.version != kVersion)
            return Error::Version;
        // Taken before readTables appends anything: after an entry with 3 sprites the next one has
        // spriteBase 3, and its sprite 0 is number 3 of the file.
        e.spriteBase = static_cast<int>(out.sprites.size());
        e.scriptBase = static_cast<int>(out.scripts.size());
        // Tested before the tables are read, so the arrays never grow past the limit.
        if (out.sprites.size() + e.spriteCount > kMaxNumbered ||
            out.scripts.size() + e.scriptCount > kMaxNumbered)
            return Error::TooLarge;
        Error err = e.embedded ? checkEmbedded(data, size, e) : checkName(data, size, e);
        if (err == Error::None)
            err = readTables(data, size, index, e, out, walks);
        if (err != Error::None)
            return err;
        out.entries.push_back(e);

        r.seek(at + kOffNext);
        uint32_t next = r.u32le();
        if (next == 0)
            return Error::None;
        // Offsets only move forward, so the chain cannot loop; an offset that
        // does not clear this entry's header is taken as a loop as well.
        if (next < kEntryHeaderSize)
            return Error::Loop;
        if (!inFile(size, at, next, kEntryHeaderSize))
            return Error::BadNext;
        at += next;
    }
}

} // namespace

// The name must begin with "@R". The length is tested first, so the second character is read only
// when it belongs to the name.
bool Entry::renderTarget(const uint8_t* file) const
{
    return !embedded && nameLength >= 2 && file[nameOffset] == '@' && file[nameOffset + 1] == 'R';
}

// Covers names that begin with '@' but not with "@R", so the two kinds never overlap.
bool Entry::emptyTexture(const uint8_t* file) const
{
    return !embedded && nameLength >= 1 && file[nameOffset] == '@' && !renderTarget(file);
}

int parse(const uint8_t* data, size_t size, Layout& layout)
{
    layout = Layout{};
    layout.error = data ? parseEntries(data, size, layout) : Error::Empty;
    if (layout.error != Error::None)
        return -1;
    // parseEntries leaves the index of the last entry here even on success.
    layout.badEntry = -1;
    return 0;
}

const char* errorText(Error e)
{
    // There is no default case; a value outside the enumeration falls through to "?".
    switch (e) {
    case Error::None:
        return "no error";
    case Error::Empty:
        return "no entry";
    case Error::Truncated:
        return "entry header or table cut short";
    case Error::BadNext:
        return "next entry outside the file";
    case Error::Loop:
        return "entry chain loops";
    case Error::Version:
        return "wrong version";
    case Error::BadSprite:
        return "sprite record outside the file";
    case Error::BadScript:
        return "script outside the file or without end";
    case Error::BadName:
        return "image name outside the file";
    case Error::BadImage:
        return "embedded image outside the file";
    case Error::TooLarge:
        return "too many sprites or scripts";
    }
    return "?";
}

} // namespace anm
