/*
 * Decodes a stage file into tables of objects, quads, instances and script record offsets,
 * refusing it at the first thing that does not hold. parseStageFile runs four readers over one
 * ByteReader, the header first because the others work from its counts and offsets. Script records
 * are not copied: only their offsets are kept, and readStageInstr decodes them from the file's
 * bytes when asked. checkStageScripts is a separate, later step, since it needs the parsed tables
 * and the script count of the sprite file they name.
 */
#include "game/stage/stdformat.h"

#include "game/stage/stdoptable.h"
#include "pack/bytereader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Whether `count` bytes from `at` lie inside a file of `size` bytes.
bool inside(size_t at, size_t count, size_t size)
{
    // Testing `at` first keeps size - at from wrapping, and at + count is never formed, so huge
    // offsets cannot overflow. For 8 bytes at 100 in a file of 104, 8 <= 4 fails.
    return at <= size && count <= size - at;
}

// Offsets and counts of a file fit 32 bits; the texts print them so.
bool fail(std::string* reason, const char* format, size_t a = 0, size_t b = 0)
{
    if (reason) {
        char text[160];
        std::snprintf(text, sizeof text, format, static_cast<unsigned long>(a),
                      static_cast<unsigned long>(b));
        *reason = text;
    }
    return false;
}

bool readHeader(ByteReader& r, StageFileInf& out, std::string* reason)
{
    r.seek(0);
    out.objectCount = r.u16le();
    out.quadCount = r.u16le();
    out.instanceList = r.u32le();
    out.script = r.u32le();
    // The fields so far take 2 + 2 + 4 + 4 = 12 bytes; skipping 4 reaches the sprite file name at
    // 0x10.
    r.skip(4);
    const uint8_t* name = r.take(kStdSpriteFileSize);
    if (!r.ok())
        return fail(reason, "the header is cut short");
    // A name that fills all 128 bytes without a zero is refused, so the length below always comes
    // from a real terminator.
    const void* end = std::memchr(name, 0, kStdSpriteFileSize);
    if (!end)
        return fail(reason, "the sprite file name has no end within %lu bytes", kStdSpriteFileSize);
    out.spriteFile.assign(reinterpret_cast<const char*>(name),
                          static_cast<const uint8_t*>(end) - name);
    if (!inside(kStdObjectTable, 4 * size_t{out.objectCount}, r.size()))
        return fail(reason, "the table of %lu objects runs past the end", out.objectCount);
    return true;
}

// The quads of one object, up to the record of negative type.
bool readQuads(ByteReader& r, size_t at, StageFileInf& out, std::string* reason)
{
    for (;;) {
        // The closing record must have all 4 header bytes as well, though its size is ignored.
        if (!inside(at, kStdQuadHeader, r.size()))
            return fail(reason, "a quad at %lu runs past the end", at);
        r.seek(at);
        StageQuadInf q{};
        q.type = r.i16le();
        const int16_t size = r.i16le();
        if (q.type < 0)
            return true;
        // A type 0 quad needs 28 bytes: 4 of header, 2 of script, 2 skipped, 12 of offset and 8 of
        // width and height. Other types need only the first 8.
        const size_t need = q.type == 0 ? kStdSpriteQuad : kStdQuadBound;
        // The signed comparison refuses negative sizes before the cast to size_t, and the minimum
        // of 8 makes every step move forward.
        if (size < static_cast<int16_t>(need) || !inside(at, static_cast<size_t>(size), r.size()))
            return fail(reason, "the quad at %lu has a size of %lu", at,
                        static_cast<uint16_t>(size));
        // The limit covers the quads of all objects together. Fewer than the header counts is
        // accepted.
        if (out.quads.size() >= out.quadCount)
            return fail(reason, "the objects have more quads than the %lu the header counts",
                        out.quadCount);
        q.script = r.i16le();
        r.skip(2);
        q.sprtIndex = static_cast<int32_t>(out.quads.size());
        if (q.type == 0) {
            for (float& v : q.offset)
                v = r.f32le();
            q.width = r.f32le();
            q.height = r.f32le();
        }
        out.quads.push_back(q);
        // Steps by the record's own size, so extra bytes after the known fields are passed over.
        at += static_cast<size_t>(size);
    }
}

bool readObjects(ByteReader& r, StageFileInf& out, std::string* reason)
{
    for (size_t i = 0; i < out.objectCount; ++i) {
        r.seek(kStdObjectTable + 4 * i);
        const uint32_t at = r.u32le();
        // Covers the whole 0x1C-byte header: 2 bytes not read, the key, 1 skipped, and six floats.
        if (!inside(at, kStdObjectHeader, r.size()))
            return fail(reason, "object %lu at %lu runs past the end", i, at);
        r.seek(at + 2);
        StageObjectInf o{};
        o.key = r.i8();
        r.skip(1);
        for (float& v : o.centre)
            v = r.f32le();
        for (float& v : o.size)
            v = r.f32le();
        // readQuads appends to the shared list, so an object's quads are one unbroken run. If 5
        // quads exist and this object adds 3, it gets firstQuad 5 and quadCount 3.
        o.firstQuad = static_cast<uint32_t>(out.quads.size());
        if (!readQuads(r, at + kStdObjectHeader, out, reason))
            return false;
        o.quadCount = static_cast<uint32_t>(out.quads.size()) - o.firstQuad;
        out.objects.push_back(o);
    }
    return true;
}

bool readInstances(ByteReader& r, StageFileInf& out, std::string* reason)
{
    for (size_t at = out.instanceList;; at += kStdInstanceSize) {
        // The end mark is only a 2-byte word and may be the last thing in the file, so a full
        // instance is required only after the mark is ruled out.
        if (!inside(at, 2, r.size()))
            return fail(reason, "the instance list at %lu has no end", out.instanceList);
        r.seek(at);
        StageInstanceInf in{};
        in.object = r.u16le();
        // Any word with the top bit set ends the list, whatever its other bits are.
        if (in.object & kStdInstanceEnd)
            return true;
        if (!inside(at, kStdInstanceSize, r.size()))
            return fail(reason, "the instance at %lu runs past the end", at);
        if (in.object >= out.objectCount)
            return fail(reason, "the instance at %lu names object %lu", at, in.object);
        r.skip(2);
        for (float& v : in.pos)
            v = r.f32le();
        out.instances.push_back(in);
    }
}

bool readScript(ByteReader& r, StageFileInf& out, std::string* reason)
{
    const size_t start = out.script;
    std::vector<uint32_t> jumps;
    for (size_t at = start;;) {
        if (!inside(at, kStdInstrHeader, r.size()))
            return fail(reason, "the script record at %lu runs past the end", at);
        r.seek(at);
        const int32_t time = r.i32le();
        const int16_t op = r.i16le();
        const int16_t size = r.i16le();
        const uint32_t rel = static_cast<uint32_t>(at - start);
        // A negative time alone marks the end record; its opcode and size are not checked.
        if (time < 0) {
            out.endRecord = rel;
            break;
        }
        // The size counts the whole record, header included. Negative values are refused first
        // because the casts would turn them into huge ones.
        if (size < 0 || static_cast<size_t>(size) < stdMinRecordSize(op) ||
            !inside(at, static_cast<size_t>(size), r.size()))
            return fail(reason, "the script record at %lu has a size of %lu", at,
                        static_cast<uint16_t>(size));
        out.records.push_back(rel);
        // The reader now stands at the first argument, the target as an offset from the script
        // start. Targets are kept until the walk ends because a jump may go forward to a record
        // not yet seen.
        if (op == kStdOpJump)
            jumps.push_back(static_cast<uint32_t>(r.u32le()));
        at += static_cast<size_t>(size);
    }
    // Added last, so the list stays ascending and a jump to the end record is valid. With records
    // of 12 and 20 bytes the list is 0, 12, 32: a jump to 12 or 32 passes, one to 16 fails.
    out.records.push_back(out.endRecord);
    for (uint32_t target : jumps)
        if (!isStageRecord(out, target))
            return fail(reason, "a jump goes to %lu, which starts no script record", target);
    return true;
}

} // namespace

bool parseStageFile(const uint8_t* data, size_t size, StageFileInf& out, std::string* reason)
{
    // Clears earlier contents; after a failure `out` holds whatever was decoded up to that point.
    out = StageFileInf{};
    ByteReader r(data, size);
    return readHeader(r, out, reason) && readObjects(r, out, reason) &&
           readInstances(r, out, reason) && readScript(r, out, reason);
}

bool checkStageScripts(const StageFileInf& stage, const StageBytes& file, int scriptCount,
                       std::string* reason)
{
    // Quads of every type are checked, not just the drawn type 0, since each one takes a sprite.
    for (const StageQuadInf& q : stage.quads)
        if (q.script < 0 || q.script >= scriptCount)
            return fail(reason, "a quad runs sprite script %lu of %lu",
                        static_cast<uint16_t>(q.script), static_cast<size_t>(scriptCount));
    // Stops before the last entry, the end record. Writing i + 1 < size() also avoids a wrap when
    // the list is empty.
    for (size_t i = 0; i + 1 < stage.records.size(); ++i) {
        const StageInstrInf in = readStageInstr(file, stage, stage.records[i]);
        if (in.op != kStdOpSprite)
            continue;
        // The script number is the second argument word. A negative one passes here, unlike a
        // quad's.
        const int32_t script = file.i32(in.args + 4);
        if (script >= scriptCount)
            return fail(reason, "a stage sprite runs sprite script %lu of %lu",
                        static_cast<size_t>(script), static_cast<size_t>(scriptCount));
    }
    return true;
}

int32_t StageBytes::i32(size_t at) const
{
    if (!inside(at, 4, size))
        return 0;
    ByteReader r(data + at, 4);
    return r.i32le();
}

int16_t StageBytes::i16(size_t at) const
{
    if (!inside(at, 2, size))
        return 0;
    ByteReader r(data + at, 2);
    return r.i16le();
}

float StageBytes::f32(size_t at) const
{
    // Goes through u32, so a read past the end gives 0.0.
    const uint32_t bits = u32(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

StageInstrInf readStageInstr(const StageBytes& file, const StageFileInf& stage, uint32_t offset)
{
    // Offsets count from the script start, not the file start: with the script at 0x200, offset 12
    // reads at 0x20C and the arguments begin at 0x214. The offset is not checked here and should
    // be a record boundary.
    const size_t at = size_t{stage.script} + offset;
    return StageInstrInf{file.i32(at), file.i16(at + 4), file.i16(at + 6), at + kStdInstrHeader};
}

bool isStageRecord(const StageFileInf& stage, uint32_t offset)
{
    // The binary search relies on readScript having stored the offsets in ascending order.
    return std::binary_search(stage.records.begin(), stage.records.end(), offset);
}
