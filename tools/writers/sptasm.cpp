/*
 * Assembles text into subs of instructions and hands them on as a file description, as finished
 * file bytes or as the bare code of one sub. Reading a line splits it into tokens, then treats it
 * as a directive that changes the file or the current sub, or as labels, times and one instruction
 * appended to that sub. Arguments become byte pieces whose length is final at once, so offsets are
 * known while reading, and labels are patched in afterwards. That last step also works out the
 * header fields and must run once, after the whole text is read. An error text set at any stage
 * stops the rest.
 */
#include "writers/sptasm.h"

#include "writers/asmtext.h"
#include "writers/bytewriter.h"
#include "game/base/namescramble.h"
#include "script/sptformat.h"
#include "script/sptoptable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// One argument as it will be written: its bytes, whether it is a variable,
// and a label to resolve once the sub is complete.
struct Piece {
    // One word for a plain value, two for a call argument, and a count plus padded text for a
    // string.
    std::vector<uint8_t> bytes;
    bool variable = false;
    std::string label;
    char form = 0;
    int depth = 0; // stack entry read by depth, for the release count
};

struct Instr {
    int line = 0;
    int op = 0;
    int32_t time = 0;
    bool raw = false; // .word: the pieces alone
    // Cleared for opcodes the table lists without the release flag; their release count is then 0
    // unless the line gives one.
    bool releases = true;
    // Header fields that a line can set by option. -1 means not given, and finish() then computes
    // the value.
    long diff = 0xff, release = -1, argc = -1, size = -1, mask = -1;
    std::vector<Piece> pieces;
    size_t offset = 0;
};

struct Sub {
    std::string name;
    std::vector<Instr> instrs;
    std::map<std::string, size_t> labels;
    // Bytes so far, and therefore the offset of the next instruction or label.
    size_t size = 0;
};

// Splits a line into tokens; double quotes keep spaces, '#' and ';' outside
// quotes start a comment. Quoted tokens keep their quotes.
std::vector<std::string> tokens(const std::string& line)
{
    // The kept quotes let later steps tell text from numbers, labels and options. An unclosed
    // quote runs to the end of the line.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (!quoted && (c == '#' || c == ';'))
            break;
        if (c == '"')
            quoted = !quoted;
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any)
                out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    if (any)
        out.push_back(cur);
    return out;
}

bool parseInt(const std::string& s, long long& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    // Accepts a word in signed or unsigned spelling, so callers that need a narrower range test it
    // themselves.
    return !*end && v >= INT32_MIN && v <= UINT32_MAX;
}

bool looksFloat(const std::string& s)
{
    // In hex, e and f are digits: 0x1e is the integer 30, but 1e1 is the float 10.0. The text must
    // not be empty, because its last character is read.
    bool hex = s.find("0x") != std::string::npos || s.find("0X") != std::string::npos;
    return !hex && (s.find_first_of(".eE") != std::string::npos || s.back() == 'f');
}

bool parseFloat(std::string s, float& f)
{
    if (s.empty())
        return false;
    if (s.back() == 'f')
        s.pop_back();
    char* end = nullptr;
    f = std::strtof(s.c_str(), &end);
    return !s.empty() && !*end;
}

void putWord(Piece& p, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        p.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Text with its terminating zero, padded to whole words, after its byte
// count: the layout of call names and string arguments.
void putString(Piece& p, const std::string& s)
{
    // Rounds the length with its zero up to a multiple of 4: "abc" takes 4 bytes, "abcd" takes 8.
    // The count word in front holds this padded length and does not include itself.
    const size_t bytes = (s.size() + 1 + 3) & ~size_t(3);
    putWord(p, static_cast<uint32_t>(bytes));
    p.bytes.insert(p.bytes.end(), s.begin(), s.end());
    p.bytes.resize(p.bytes.size() + bytes - s.size(), 0);
}

std::string unquote(const std::string& t)
{
    return t.size() >= 2 && t.front() == '"' && t.back() == '"' ? t.substr(1, t.size() - 2) : t;
}

// A variable reference without the trailing f: $r, [-d], %id or %name (an
// engine variable of the enemies by its name).
bool parseReference(const std::string& t, long long& id, int& depth)
{
    depth = 0;
    if (t.size() > 1 && t[0] == '%') {
        // Names are tried before numbers, so % takes either a name from the table or a plain id.
        if (const EclVarInfo* v = eclVarInfo(std::string_view(t).substr(1))) {
            id = v->id;
            return true;
        }
        return parseInt(t.substr(1), id);
    }
    if (t.size() > 1 && t[0] == '$')
        return parseInt(t.substr(1), id) && id >= 0;
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') {
        // The id of a stack entry is its negative depth: [-2] gives id -2 and depth 2. Depths run
        // from 1 to 100.
        if (!parseInt(t.substr(1, t.size() - 2), id) || id < -100 || id > -1)
            return false;
        depth = static_cast<int>(-id);
        return true;
    }
    return false;
}

// A variable reference, with an optional trailing f that stores its id as a
// float (for opcodes the table does not know).
bool parseVariable(const std::string& t, long long& id, int& depth, bool& asFloat)
{
    asFloat = false;
    // The whole token is tried first, so an f that belongs to the reference is not cut off: $0xf
    // is id 15, while $3f is id 3 stored as a float.
    if (parseReference(t, id, depth))
        return true;
    asFloat = t.size() > 2 && t.back() == 'f';
    return asFloat && parseReference(t.substr(0, t.size() - 1), id, depth);
}

bool isVariableToken(const std::string& t)
{
    return !t.empty() && (t[0] == '$' || t[0] == '%' || t[0] == '[');
}

bool floatForm(char f)
{
    return f == 'f' || f == 'q' || f == 'F';
}

// A value argument: a literal, a variable or a raw word, in the given form
// (0 for unknown opcodes: as written).
bool valuePiece(const std::string& t, char form, Piece& p, std::string& why)
{
    p.form = form;
    // A raw word bypasses the form and does not count as a variable, so its mask bit stays clear.
    if (t[0] == '=') {
        long long v = 0;
        if (!parseInt(t.substr(1), v)) {
            why = "bad word: " + t;
            return false;
        }
        putWord(p, static_cast<uint32_t>(v));
        return true;
    }
    if (isVariableToken(t)) {
        long long id = 0;
        bool asFloat = false;
        if (!parseVariable(t, id, p.depth, asFloat)) {
            why = "bad variable: " + t;
            return false;
        }
        if (form != 'i' && form != 'f' && form != 0)
            p.depth = 0; // popped or an address: nothing left for the release count
        p.variable = true;
        // A known form decides how the id is stored, and the trailing f counts just for form 0.
        // [-2] is stored as 0xfffffffe in an integer argument and as -2.0, 0xc0000000, in a float
        // one.
        const bool f = form ? floatForm(form) : asFloat;
        putWord(p, f ? sptFloatToBits(static_cast<float>(id)) : static_cast<uint32_t>(id));
        return true;
    }
    // These forms name a place to work on, so a literal is refused; a raw word has already been
    // accepted above.
    if (form == 'I' || form == 'F') {
        why = "a variable is needed: " + t;
        return false;
    }
    if (floatForm(form) || (form == 0 && looksFloat(t))) {
        float f = 0;
        long long v = 0;
        // Integer spellings go through parseInt(), so hex works in float arguments too: 0x10
        // becomes 16.0.
        if (!looksFloat(t) && parseInt(t, v))
            f = static_cast<float>(v);
        else if (!parseFloat(t, f)) {
            why = "bad number: " + t;
            return false;
        }
        putWord(p, sptFloatToBits(f));
        return true;
    }
    long long v = 0;
    if (looksFloat(t) || !parseInt(t, v)) {
        why = "an integer is needed: " + t;
        return false;
    }
    putWord(p, static_cast<uint32_t>(v));
    return true;
}

// One 8-byte argument of a call: source type, destination type, value.
bool callArgPiece(const std::string& t, Piece& p, std::string& why)
{
    // Without a prefix the types are i and i, or f and f for a float literal. A prefix such as if:
    // sets source and destination separately.
    char src = 'i', dst = 'i';
    std::string value = t;
    if (t.size() > 3 && t[2] == ':') {
        src = t[0];
        dst = t[1];
        value = t.substr(3);
    } else if (!isVariableToken(t) && t[0] != '=' && looksFloat(t)) {
        src = dst = 'f';
    }
    Piece v;
    // The source type alone decides how the value is stored: if:5 keeps the integer word 5, and
    // ff:5 stores 5.0. The forms p and q leave the depth at 0, so call arguments add nothing to
    // the release count.
    if (!valuePiece(value, src == 'f' || src == 'g' ? 'q' : 'p', v, why))
        return false;
    // 1.5 becomes the bytes f, f, 0, 0 followed by the word 0x3fc00000.
    p.bytes = {static_cast<uint8_t>(src), static_cast<uint8_t>(dst), 0, 0};
    p.bytes.insert(p.bytes.end(), v.bytes.begin(), v.bytes.end());
    p.variable = v.variable;
    return true;
}

struct Assembler {
    SptFileDesc file;
    std::vector<Sub> subs;
    // Time for the next instruction, carried from line to line and set back to 0 by .sub.
    int32_t time = 0;
    std::string err;

    void line(int lineNo, const std::string& raw);
    void directive(int lineNo, const std::vector<std::string>& toks);
    bool instruction(int lineNo, std::vector<std::string> toks, Instr& ins);
    bool args(const std::vector<std::string>& toks, size_t k, const char* forms, Instr& ins,
              std::string& why);
    void finish();
    bool resolve(const Sub& s, const Instr& ins, Piece& p);
};

void Assembler::directive(int lineNo, const std::vector<std::string>& toks)
{
    const std::string& d = toks[0];
    if (d == ".sub" && toks.size() == 2) {
        // Later lines go to the sub at the back of the list. Labels belong to their sub, so two
        // subs may use the same label name.
        subs.push_back(Sub{unquote(toks[1]), {}, {}, 0});
        time = 0;
    } else if (d == ".anim" || d == ".ecli") {
        // Both lists grow with repeated directives, and either one turns the include part on even
        // when no names follow.
        for (size_t i = 1; i < toks.size(); ++i)
            (d == ".anim" ? file.anim : file.ecli).push_back(unquote(toks[i]));
        file.include = true;
    } else if (d == ".include" && toks.size() == 1) {
        file.include = true;
    } else if (d == ".unsorted" && toks.size() == 1) {
        file.sortedTable = false;
    } else if (d == ".word" && !subs.empty()) {
        Instr ins;
        ins.line = lineNo;
        ins.raw = true;
        for (size_t i = 1; i < toks.size() && err.empty(); ++i) {
            Piece p;
            long long v = 0;
            if (!parseInt(toks[i], v))
                err = asmLineError(lineNo, "bad word: " + toks[i]);
            putWord(p, static_cast<uint32_t>(v));
            ins.pieces.push_back(p);
        }
        ins.offset = subs.back().size;
        // Raw words have no header, so they take 4 bytes each, and labels after them must count
        // those bytes.
        subs.back().size += 4 * ins.pieces.size();
        subs.back().instrs.push_back(ins);
    } else {
        err = asmLineError(lineNo, "bad directive: " + d);
    }
}

bool Assembler::args(const std::vector<std::string>& toks, size_t k, const char* forms, Instr& ins,
                     std::string& why)
{
    size_t f = 0;
    for (; k < toks.size(); ++k) {
        // At the end of the forms this reads the terminating zero, which the test below reports as
        // one argument too many. Without forms it is 0 throughout, meaning as written.
        const char form = forms ? forms[f] : 0;
        const std::string& t = toks[k];
        Piece p;
        p.form = form;
        bool ok = true;
        if (forms && !form) {
            why = "too many arguments";
            return false;
        }
        if (form == 'n' || form == 's' || (!forms && t[0] == '"')) {
            putString(p, unquote(t));
        } else if (form == 'c') {
            // The whole padded text is scrambled, its terminating zero too.
            putString(p, unquote(t));
            // Starts 4 bytes in, so the count word stays readable.
            scrambleName(p.bytes.data() + 4, p.bytes.data() + 4, p.bytes.size() - 4);
        } else if (form == '*') {
            ok = callArgPiece(t, p, why);
        } else if ((form == 'o' || form == 't') && t[0] == '@') {
            p.label = t.substr(1);
            // A placeholder keeps the length right until resolve() overwrites it.
            putWord(p, 0);
        } else {
            // Offsets and times written as numbers are parsed as plain integers; a variable is
            // refused afterwards.
            ok = valuePiece(t, form == 'o' || form == 't' ? 'i' : form, p, why);
            if (ok && (form == 'o' || form == 't') && p.variable) {
                why = "a literal is needed: " + t;
                ok = false;
            }
        }
        if (!ok)
            return false;
        ins.pieces.push_back(p);
        // The form * is not stepped past, so it takes the remaining arguments, however many there
        // are.
        if (forms && form != '*')
            ++f;
    }
    // A * left over is no error, since it may match nothing.
    if (forms && forms[f] && forms[f] != '*') {
        why = "too few arguments";
        return false;
    }
    return true;
}

bool Assembler::instruction(int lineNo, std::vector<std::string> toks, Instr& ins)
{
    // The tokens come in by value because options are removed from the list, leaving the opcode
    // first and its arguments after it.
    ins.line = lineNo;
    ins.time = time;
    // Options may stand anywhere after the opcode.
    for (size_t i = 0; i < toks.size();) {
        const size_t eq = toks[i].find('=');
        const std::string key = eq == std::string::npos ? "" : toks[i].substr(0, eq);
        // The text before the = must equal the key. A raw word such as =5 has an empty key and
        // quoted text starts with its quote, so neither is taken for an option.
        long* slot = key == "diff"   ? &ins.diff
                     : key == "rel"  ? &ins.release
                     : key == "argc" ? &ins.argc
                     : key == "size" ? &ins.size
                     : key == "mask" ? &ins.mask
                                     : nullptr;
        if (!slot) {
            ++i;
            continue;
        }
        long long v = 0;
        if (!parseInt(toks[i].substr(eq + 1), v)) {
            err = asmLineError(lineNo, "bad option: " + toks[i]);
            return false;
        }
        *slot = static_cast<long>(v);
        // The next token moves into this place, so the index stays put.
        toks.erase(toks.begin() + static_cast<long>(i));
    }
    const SptOpInfo* row = sptOpInfo(std::string_view(toks[0]));
    const char* forms = row ? row->args : nullptr;
    long long op = 0;
    if (!row) {
        if (!parseInt(toks[0], op) || op < INT16_MIN || op > INT16_MAX) {
            err = asmLineError(lineNo, "unknown opcode: " + toks[0]);
            return false;
        }
        // A number the table knows gets the same argument checks as the name, except for the Owner
        // kind; an unknown number is kept as it is.
        row = sptOpInfo(static_cast<int>(op));
        // The owner's opcodes by number are written as given.
        forms = row && row->kind != SptOpKind::Owner ? row->args : nullptr;
    }
    ins.op = row ? row->op : static_cast<int>(op);
    // Opcodes missing from the table count as releasing, so their stack references still produce a
    // release count.
    ins.releases = !row || (row->flags & kSptOpRelease);
    std::string why;
    if (!args(toks, 1, forms, ins, why)) {
        err = asmLineError(lineNo, toks[0] + ": " + why);
        return false;
    }
    return true;
}

void Assembler::line(int lineNo, const std::string& raw)
{
    std::vector<std::string> toks = tokens(raw);
    if (toks.empty())
        return;
    if (toks[0][0] == '.') {
        directive(lineNo, toks);
        return;
    }
    if (subs.empty()) {
        err = asmLineError(lineNo, "instruction outside a sub");
        return;
    }
    Sub& sub = subs.back();
    size_t k = 0;
    for (; k < toks.size() && toks[k].size() > 1 && toks[k].back() == ':' && toks[k][0] != '"';
         ++k) {
        const std::string head = toks[k].substr(0, toks[k].size() - 1);
        long long t = 0;
        if (asmIsIdentifier(head)) {
            if (sub.labels.count(head))
                err = asmLineError(lineNo, "label defined twice: " + head);
            // The label stands for whatever comes next in the sub, on this line or a later one; at
            // the end it equals the sub's length.
            sub.labels[head] = sub.size;
        } else if (parseInt(head, t) && t <= INT32_MAX) {
            time = static_cast<int32_t>(t);
        } else {
            err = asmLineError(lineNo, "bad time or label: " + head);
        }
    }
    if (!err.empty() || k == toks.size())
        return;
    Instr ins;
    if (!instruction(
            lineNo, std::vector<std::string>(toks.begin() + static_cast<long>(k), toks.end()), ins))
        return;
    // Offsets hold as long as this constant equals the header finish() writes: 4 + 2 + 2 + 2 + 1 +
    // 1 + 1 + 3 = 16 bytes.
    size_t bytes = kSptInstrHeaderSize;
    for (const Piece& p : ins.pieces)
        bytes += p.bytes.size();
    // The header stores the size in 16 bits.
    if (bytes > 0xffff) {
        err = asmLineError(lineNo, "instruction too long");
        return;
    }
    ins.offset = sub.size;
    sub.size += bytes;
    sub.instrs.push_back(ins);
}

// A label is a distance from the instruction, or in a time argument the time
// of the instruction that starts there.
bool Assembler::resolve(const Sub& s, const Instr& ins, Piece& p)
{
    auto it = s.labels.find(p.label);
    if (it == s.labels.end()) {
        err = asmLineError(ins.line, "unknown label: " + p.label);
        return false;
    }
    // The distance wraps for a jump backwards: from an instruction at 48 to a label at 16 it is
    // -32, stored as 0xffffffe0.
    uint32_t w = static_cast<uint32_t>(it->second - ins.offset);
    if (p.form == 't') {
        w = static_cast<uint32_t>(time);
        // Raw words carry no time, so a label in front of them takes the time of the first real
        // instruction after it.
        for (const Instr& i : s.instrs)
            if (i.offset >= it->second && !i.raw) {
                w = static_cast<uint32_t>(i.time);
                break;
            }
    }
    // Replaces the placeholder in place, so no size or offset changes.
    std::memcpy(p.bytes.data(), &w, 4);
    return true;
}

void Assembler::finish()
{
    for (Sub& s : subs) {
        ByteWriter w;
        for (Instr& ins : s.instrs) {
            uint32_t mask = 0;
            int depth = 0;
            size_t bytes = kSptInstrHeaderSize;
            for (size_t i = 0; i < ins.pieces.size(); ++i) {
                Piece& p = ins.pieces[i];
                if (!p.label.empty() && !resolve(s, ins, p))
                    return;
                // The mask has 16 bits, so later arguments must be literals.
                if (p.variable && i >= 16) {
                    err = asmLineError(ins.line, "a variable beyond the 16th argument");
                    return;
                }
                mask |= p.variable ? 1u << i : 0u;
                depth = std::max(depth, p.depth);
                bytes += p.bytes.size();
            }
            if (!ins.raw) {
                // The deepest reference counts, not the sum: [-1] and [-3] in one instruction give
                // 8 * 3 = 24. An explicit rel option wins, 0 included.
                const long release = ins.release >= 0 ? ins.release : ins.releases ? 8 * depth : 0;
                w.i32le(ins.time);
                w.i16le(static_cast<int16_t>(ins.op));
                // The options size, mask and argc change just the header field; the bytes that
                // follow stay the same.
                w.u16le(static_cast<uint16_t>(ins.size >= 0 ? ins.size : static_cast<long>(bytes)));
                w.u16le(static_cast<uint16_t>(ins.mask >= 0 ? ins.mask : static_cast<long>(mask)));
                w.u8(static_cast<uint8_t>(ins.diff));
                // Counts pieces, not words, so a string or an 8-byte call argument is one.
                w.u8(static_cast<uint8_t>(ins.argc >= 0 ? ins.argc
                                                        : static_cast<long>(ins.pieces.size())));
                w.u8(static_cast<uint8_t>(release));
                w.raw(std::vector<uint8_t>(3, 0));
            }
            for (const Piece& p : ins.pieces)
                w.raw(p.bytes);
        }
        file.subs.push_back({s.name, w.bytes()});
    }
}

bool run(const std::string& text, Assembler& a, std::string* error)
{
    size_t pos = 0;
    // The comparison admits one empty line after a final newline, which adds nothing. A last line
    // without a newline is read too.
    for (int lineNo = 1; a.err.empty() && pos <= text.size(); ++lineNo) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        a.line(lineNo, text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (a.err.empty())
        a.finish();
    if (a.err.empty())
        return true;
    if (error)
        *error = a.err;
    return false;
}

} // namespace

bool assembleSptFile(const std::string& text, SptFileDesc& out, std::string* error)
{
    Assembler a;
    // The result is built in a local assembler, so on failure the caller's description keeps its
    // old contents.
    if (!run(text, a, error))
        return false;
    out = a.file;
    return true;
}

bool assembleSptBytes(const std::string& text, std::vector<uint8_t>& out, std::string* error)
{
    SptFileDesc f;
    if (!assembleSptFile(text, f, error))
        return false;
    // Replaces the buffer's contents, and does so once assembly has succeeded.
    out = writeSptFile(f);
    return true;
}

bool assembleSptCode(const std::string& text, std::vector<uint8_t>& out, std::string* error)
{
    Assembler a;
    // An unnamed sub is opened beforehand, so the text can start with instructions and needs no
    // .sub line. It stays first in the list, which is why index 0 below exists and is the one
    // returned.
    a.subs.push_back(Sub{"", {}, {}, 0});
    if (!run(text, a, error))
        return false;
    out = a.file.subs[0].code;
    return true;
}
