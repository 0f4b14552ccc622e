/*
 * Collects objects, instances and script records, then lays them out as one stage file. Script
 * text is assembled line by line into records; a label is kept as a record index and a jump keeps
 * its label's name, so a jump may come before its label, even in an earlier script() call. build()
 * writes the parts in file order, leaves zero words where an offset is not known yet, and patches
 * them once it is. It changes nothing in the writer, so it can be called again after more has been
 * added.
 */
#include "writers/stdwriter.h"

#include "writers/asmtext.h"
#include "writers/bytewriter.h"
#include "game/stage/stdformat.h"
#include "game/stage/stdoptable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

bool parseInt(const std::string& t, int64_t& out)
{
    return asmParseInt(t, out);
}

bool parseFloat(const std::string& t, float& out)
{
    return asmParseFloat(t, out);
}

bool looksFloat(const std::string& t)
{
    // "1.5" and "1e3" count as floats, while "0x1e" stays an integer although it contains an e.
    return t.find_first_of(".eE") != std::string::npos && t.find("0x") == std::string::npos;
}

// One argument of form `form` into `args`; false when the text does not fit.
bool putArg(char form, const std::string& t, std::vector<uint8_t>& args, std::string& target)
{
    int64_t n = 0;
    float f = 0;
    switch (form) {
    case 'f':
        if (!parseFloat(t, f))
            return false;
        stdPutFloat(args, f);
        return true;
    case 'o':
        // Writes a zero word as a placeholder and hands the label's name back. A record holds one
        // target and build() patches its first argument word, so this form belongs first in an
        // opcode's argument list.
        if (t.size() < 2 || t[0] != '@' || !asmIsIdentifier(t.substr(1)))
            return false;
        target = t.substr(1);
        stdPutWord(args, 0);
        return true;
    case 'b':
        // Takes a single byte, so neighbouring arguments of this form are packed together;
        // assembleLine pads the end.
        if (!parseInt(t, n) || n < 0 || n > 255)
            return false;
        args.push_back(static_cast<uint8_t>(n));
        return true;
    case 'u':
    case 'k':
        // Accepts signed and unsigned spellings of a word: -1 and 0xFFFFFFFF give the same four
        // bytes.
        if (!parseInt(t, n) || n < -0x80000000LL || n > 0xFFFFFFFFLL)
            return false;
        stdPutWord(args, static_cast<uint32_t>(n));
        return true;
    default: // i, x, l, t
        if (!parseInt(t, n) || n < -0x80000000LL || n > 0x7FFFFFFFLL)
            return false;
        stdPutWord(args, static_cast<uint32_t>(n));
        return true;
    }
}

} // namespace

void stdPutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void stdPutFloat(std::vector<uint8_t>& out, float f)
{
    // Copies the bit pattern instead of converting the value: 1.0 is 0x3f800000 and is stored as
    // 00 00 80 3f.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    stdPutWord(out, bits);
}

int StdWriter::object(int key, StdVec3 centre, StdVec3 size)
{
    StdObjectDesc o;
    o.key = static_cast<int8_t>(key);
    o.centre = centre;
    o.size = size;
    objects.push_back(o);
    // The index returned here is what quad() and instance() take as their object number.
    return static_cast<int>(objects.size()) - 1;
}

StdQuadDesc& StdWriter::quad(int object, int script, StdVec3 offset, float width, float height)
{
    StdQuadDesc q;
    q.script = static_cast<int16_t>(script);
    q.offset = offset;
    q.width = width;
    q.height = height;
    // at() throws for an object number that does not exist, so the plain index below is already
    // checked. The caller can use the returned reference to set a type and extra bytes, but only
    // until the object's quad list grows again.
    objects.at(static_cast<size_t>(object)).quads.push_back(q);
    return objects[static_cast<size_t>(object)].quads.back();
}

void StdWriter::instance(int object, float x, float y, float z)
{
    instances.push_back(StdInstanceDesc{static_cast<uint16_t>(object), StdVec3{x, y, z}});
}

void StdWriter::rawRecord(int32_t time, int16_t op, const std::vector<uint8_t>& args)
{
    // The empty target keeps build() from patching the bytes. The time does not become the one
    // that later script lines inherit, and the arguments are not padded.
    records_.push_back(Record{time, op, args, {}, 0});
}

bool StdWriter::script(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    // Line numbers run on over several calls. When a line fails, the records of the lines before
    // it stay in the writer.
    while (std::getline(in, line))
        if (!assembleLine(line, ++lines_, error))
            return false;
    return true;
}

bool StdWriter::assembleLine(const std::string& raw, int number, std::string* error)
{
    auto bad = [&](const std::string& what) {
        if (error)
            *error = asmLineError(number, what);
        return false;
    };
    std::string line = raw.substr(0, raw.find_first_of("#;"));
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string t; words >> t;)
        tokens.push_back(t);
    if (tokens.empty())
        return true;
    // "name:" alone labels the next record.
    if (tokens.size() == 1 && tokens[0].back() == ':' &&
        asmIsIdentifier(tokens[0].substr(0, tokens[0].size() - 1))) {
        // The label points at the record that will be added next. After the last record the index
        // equals the record count, which build() resolves to the end record.
        labels_.emplace_back(tokens[0].substr(0, tokens[0].size() - 1), records_.size());
        return true;
    }
    size_t i = 0;
    if (tokens[0].back() == ':') {
        int64_t t;
        if (!parseInt(tokens[0].substr(0, tokens[0].size() - 1), t) || t < -0x80000000LL ||
            t > 0x7FFFFFFFLL)
            return bad("bad time " + tokens[0]);
        // Kept in the writer, so a line without a time also inherits across script() calls.
        lastTime_ = static_cast<int32_t>(t);
        i = 1;
    }
    if (i >= tokens.size())
        return bad("no opcode");
    Record r{lastTime_, 0, {}, {}, number};
    int64_t opNumber;
    // Names are looked up first; a token is read as an opcode number only when no name matches.
    if (const StdOpInfo* info = stdOpInfo(tokens[i])) {
        r.op = info->op;
        const std::string forms = info->args;
        const bool any = forms == "*";
        const size_t given = tokens.size() - i - 1;
        if (!any && given != forms.size())
            return bad(tokens[i] + " takes " + std::to_string(forms.size()) + " arguments");
        for (size_t k = 0; k < given; ++k) {
            const std::string& t = tokens[i + 1 + k];
            // An opcode with the form "*" takes any number of arguments, and each one is typed by
            // how it is spelled.
            const char form = any ? (looksFloat(t) ? 'f' : 'i') : forms[k];
            if (!putArg(form, t, r.args, r.target))
                return bad("bad argument " + t + " of " + tokens[i]);
        }
    } else if (parseInt(tokens[i], opNumber) && opNumber >= -32768 && opNumber <= 32767) {
        r.op = static_cast<int16_t>(opNumber);
        // Only float and integer forms are tried here, so an opcode given by number cannot take an
        // "@name" argument.
        for (size_t k = i + 1; k < tokens.size(); ++k)
            if (!putArg(looksFloat(tokens[k]) ? 'f' : 'i', tokens[k], r.args, r.target))
                return bad("bad argument " + tokens[k]);
    } else {
        return bad("unknown opcode " + tokens[i]);
    }
    // Arguments end on a word boundary.
    while (r.args.size() % 4)
        r.args.push_back(0);
    records_.push_back(std::move(r));
    return true;
}

std::vector<uint8_t> StdWriter::build(StdOffsets* offsets, std::string* error) const
{
    StdOffsets off;
    ByteWriter w;
    int quads = 0;
    for (const StdObjectDesc& o : objects)
        quads += static_cast<int>(o.quads.size());
    w.u16le(static_cast<uint16_t>(objects.size()));
    // A quadCount of zero or more goes into the header as it is, even if it differs from the quads
    // written.
    w.u16le(static_cast<uint16_t>(quadCount >= 0 ? quadCount : quads));
    w.u32le(0); // instance list, patched below
    w.u32le(0); // script
    w.u32le(0);
    std::vector<uint8_t> name(kStdSpriteFileSize, 0);
    // Copies at most one byte less than the field holds, so a long name is cut and a terminating
    // zero remains.
    std::memcpy(name.data(), spriteFile.data(), std::min(spriteFile.size(), name.size() - 1));
    w.raw(name);
    const size_t table = w.size();
    // Reserves one offset per object; the loop below fills each in when its object's position is
    // reached.
    for (size_t i = 0; i < objects.size(); ++i)
        w.u32le(0);

    for (size_t i = 0; i < objects.size(); ++i) {
        const StdObjectDesc& o = objects[i];
        w.patchU32le(table + 4 * i, static_cast<uint32_t>(w.size()));
        off.objects.push_back(w.size());
        w.u16le(0);
        w.u8(static_cast<uint8_t>(o.key));
        w.u8(0);
        for (float v : {o.centre.x, o.centre.y, o.centre.z, o.size.x, o.size.y, o.size.z})
            w.f32le(v);
        std::vector<size_t> at;
        for (const StdQuadDesc& q : o.quads) {
            at.push_back(w.size());
            // The size covers the whole record: a quad of type 0 writes four 16-bit words and five
            // floats, 8 + 20 = 28 bytes. Whatever is written below has to agree with it.
            const size_t size = q.type == 0 ? kStdSpriteQuad : kStdQuadBound + q.extra.size();
            w.i16le(q.type);
            w.i16le(static_cast<int16_t>(size));
            w.i16le(q.script);
            w.i16le(0);
            if (q.type == 0)
                for (float v : {q.offset.x, q.offset.y, q.offset.z, q.width, q.height})
                    w.f32le(v);
            else
                w.raw(q.extra);
        }
        // The end record's position is added too, so each list has one entry more than the object
        // has quads.
        at.push_back(w.size());
        w.i16le(-1);
        w.i16le(static_cast<int16_t>(kStdQuadHeader));
        off.quads.push_back(at);
    }

    off.instances = w.size();
    w.patchU32le(kStdInstanceList, static_cast<uint32_t>(w.size()));
    for (const StdInstanceDesc& in : instances) {
        w.u16le(in.object);
        w.u16le(0);
        for (float v : {in.pos.x, in.pos.y, in.pos.z})
            w.f32le(v);
    }
    off.instanceEnd = w.size();
    // The end marker stands where an instance has its object number, followed by zeros to the
    // length of a full instance.
    w.u16le(kStdInstanceEnd);
    w.u16le(0);
    for (int i = 0; i < 3; ++i)
        w.f32le(0);

    off.script = w.size();
    w.patchU32le(kStdScript, static_cast<uint32_t>(w.size()));
    std::vector<uint32_t> recordAt;
    for (const Record& r : records_) {
        // Jumps count from the start of the script, while the offsets handed to the caller count
        // from the start of the file, so both are kept.
        recordAt.push_back(static_cast<uint32_t>(w.size() - off.script));
        off.records.push_back(w.size());
        w.i32le(r.time);
        w.i16le(r.op);
        w.i16le(static_cast<int16_t>(kStdInstrHeader + r.args.size()));
        w.raw(r.args);
    }
    // The extra entry for the end record gives a label behind the last line a place to jump to.
    recordAt.push_back(static_cast<uint32_t>(w.size() - off.script));
    off.records.push_back(w.size());
    w.i32le(-1);
    w.i16le(0);
    w.i16le(static_cast<int16_t>(kStdInstrHeader));

    // Jumps are resolved only now, because a forward jump's target had no position while the
    // records were being written.
    for (size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (r.target.empty())
            continue;
        size_t index = SIZE_MAX;
        // The search does not stop at a match, so of several labels with one name the last one
        // defined counts.
        for (const auto& [name, at] : labels_)
            if (name == r.target)
                index = at;
        if (index == SIZE_MAX) {
            if (error)
                *error = asmLineError(r.line, "no label " + r.target);
            // The caller's offsets are left untouched in this case.
            return {};
        }
        // If record 0 has 12 argument bytes it takes 8 + 12 = 20 bytes, so a jump to a label on
        // record 1 gets the value 20.
        w.patchU32le(off.records[i] + kStdInstrHeader, recordAt[index]);
    }
    if (offsets)
        *offsets = off;
    return w.bytes();
}
