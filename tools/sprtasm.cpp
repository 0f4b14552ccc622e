/*
 * Turns script text into the bytes of sprite instructions in two passes. The first reads line by
 * line, encodes the arguments and notes the byte offset of each label and instruction. The second
 * writes the instructions and fills in the labels, which may therefore be used before they are
 * defined. Both passes work on one Assembler, whose error text stops the work as soon as it is
 * set. The caller's buffer receives bytes only when both passes succeed.
 */
#include "sprtasm.h"

#include "bytewriter.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Argument forms: i integer source, I integer destination, f float source,
// F float destination, l integer literal, L float literal, o instruction
// offset, t script time.
struct NamedOp {
    const char* name;
    int op;
    // One letter per argument, so the length of the string is also the number of arguments the
    // opcode takes.
    const char* args;
};

// Searched from the top by name and by number, so the first match wins. The letters decide how a
// word is encoded: in "iiot" the first two are integers, the third a byte offset and the fourth a
// time.
const NamedOp kOps[] = {
    // Ending, stopping, waiting and jumping.
    {"end", -1, ""},
    {"nop", 0, ""},
    {"delete", 1, ""},
    {"static", 2, ""},
    {"stop", 3, ""},
    {"stophide", 4, ""},
    {"label", 5, "l"},
    {"wait", 6, "i"},
    {"return", 7, ""},
    {"jump", 200, "ot"},
    {"loop", 201, "Iot"},
    {"jeq", 202, "iiot"},
    {"jeqf", 203, "ffot"},
    {"jne", 204, "iiot"},
    {"jnef", 205, "ffot"},
    {"jlt", 206, "iiot"},
    {"jltf", 207, "ffot"},
    {"jle", 208, "iiot"},
    {"jlef", 209, "ffot"},
    {"jgt", 210, "iiot"},
    {"jgtf", 211, "ffot"},
    {"jge", 212, "iiot"},
    {"jgef", 213, "ffot"},
    // Variables and arithmetic.
    {"set", 100, "Ii"},
    {"setf", 101, "Ff"},
    {"add", 102, "Ii"},
    {"addf", 103, "Ff"},
    {"sub", 104, "Ii"},
    {"subf", 105, "Ff"},
    {"mul", 106, "Ii"},
    {"mulf", 107, "Ff"},
    {"div", 108, "Ii"},
    {"divf", 109, "Ff"},
    {"mod", 110, "Ii"},
    {"modf", 111, "Ff"},
    {"add3", 112, "Iii"},
    {"addf3", 113, "Fff"},
    {"sub3", 114, "Iii"},
    {"subf3", 115, "Fff"},
    {"mul3", 116, "Iii"},
    {"mulf3", 117, "Fff"},
    {"div3", 118, "Iii"},
    {"divf3", 119, "Fff"},
    {"mod3", 120, "Iii"},
    {"modf3", 121, "Fff"},
    {"rand", 122, "Ii"},
    {"randf", 123, "Ff"},
    {"sin", 124, "Ff"},
    {"cos", 125, "Ff"},
    {"tan", 126, "Ff"},
    {"acos", 127, "Ff"},
    {"atan", 128, "Ff"},
    {"normangle", 129, "F"},
    {"polar", 130, "FFff"},
    {"randpoint", 131, "FFff"},
    // Sprite choice and display options.
    {"sprite", 300, "i"},
    {"spriterand", 301, "ii"},
    {"rendertype", 302, "l"},
    {"blend", 303, "l"},
    {"layer", 304, "l"},
    {"nodepthwrite", 305, "l"},
    {"followscroll", 306, "l"},
    {"managed", 307, "l"},
    {"flipx", 308, ""},
    {"flipy", 309, ""},
    {"drawable", 310, "l"},
    {"filter", 311, "l"},
    {"address", 312, "ii"},
    {"displayscale", 313, "i"},
    {"turnwithparent", 314, "i"},
    {"parentcolor", 315, "l"},
    {"show", 316, ""},
    {"hide", 317, ""},
    {"scalewithparent", 318, "i"},
    {"spritebyangle", 319, "iiii"},
    // Position, rotation, scale, colour and their interpolations.
    {"pos", 400, "fff"},
    {"rotate", 401, "fff"},
    {"scale", 402, "ff"},
    {"alpha", 403, "i"},
    {"color", 404, "iii"},
    {"alpha2", 405, "i"},
    {"color2", 406, "iii"},
    {"posto", 407, "ilfff"},
    {"colorto", 408, "iliii"},
    {"alphato", 409, "ili"},
    {"rotateto", 410, "ilfff"},
    {"rotatezto", 411, "ilf"},
    {"scaleto", 412, "ilff"},
    {"color2to", 413, "iliii"},
    {"alpha2to", 414, "ili"},
    {"spin", 415, "fff"},
    {"grow", 416, "ff"},
    {"fade", 417, "li"},
    {"screenuv", 418, ""},
    {"screenuvfollow", 419, "i"},
    {"poscurve", 420, "ifffffffff"},
    {"anchor", 421, "l"},
    {"takeentitypos", 422, ""},
    {"colormode", 423, "l"},
    {"userbyte", 424, "l"},
    {"uscroll", 425, "f"},
    {"vscroll", 426, "f"},
    {"uscrollto", 427, "ilf"},
    {"vscrollto", 428, "ilf"},
    {"texscale", 429, "ff"},
    {"texscaleto", 430, "ilff"},
    {"flag8", 431, "l"},
    {"ignorespeed", 432, "i"},
    {"polarto", 433, "ilff"},
    {"scale2", 434, "ff"},
    {"scale2to", 435, "ilff"},
    {"pivot", 436, "ff"},
    {"rotationorder", 437, "i"},
    {"originmode", 438, "l"},
    {"nearfade", 439, "lLL"},
    {"unflip", 440, ""},
    // Family and effects.
    {"child", 500, "i"},
    {"childui", 501, "i"},
    {"childfront", 502, "i"},
    {"childuifront", 503, "i"},
    {"spawn", 504, "i"},
    {"childat", 505, "iff"},
    {"spawnat", 506, "iff"},
    {"detach", 507, "i"},
    {"effect", 508, "i"},
    {"copyvars", 509, ""},
    {"childfrontat", 510, "iff"},
    // Render types with their own geometry, named by the render type they set.
    {"ring", 600, "i"},
    {"arc", 601, "i"},
    {"arcfrom", 602, "i"},
    {"shape16", 603, "ff"},
    {"shape17", 604, "fi"},
    {"shape18", 605, "fi"},
    {"shape20", 606, "ff"},
    {"shape21", 607, "ff"},
    {"shape22", 608, "ff"},
    {"band", 609, "i"},
    {"flatring", 610, "i"},
    {"shape19", 611, "ffi"},
    {"shape27", 612, "ff"},
    {"shape26", 613, "ff"},
    {"shape28", 614, "ff"},
    {"shape29", 615, "ffi"},
    {"shape30", 616, "ffi"},
    {"shape31", 617, "fi"},
    {"shape32", 618, ""},
    {"shape33", 619, "fi"},
    {"shape34", 620, "ffi"},
    {"shape35", 621, "ffi"},
    {"shape36", 622, "ffi"},
    {"shape37", 623, "fffi"},
    {"shape38", 624, "fffi"},
    {"shape39", 625, "ffffi"},
    {"shape40", 626, "ffffi"},
    {"shape41", 627, "ffffi"},
    {"shape42", 628, "fi"},
    {"shape43", 629, "fi"},
    {"shape44", 630, "ffi"},
    {"shape45", 631, "ffi"},
    {"shape46", 632, "ffi"},
};

struct NamedVar {
    const char* name;
    int id;
};

// The ids run without a gap from 10000 to 10035, but the names do not follow them: I3 is 10003
// while I4 is 10008. An id therefore has to be looked up and cannot be computed from the name.
const NamedVar kVars[] = {
    {"I0", 10000},         {"I1", 10001},     {"I2", 10002},         {"I3", 10003},
    {"F0", 10004},         {"F1", 10005},     {"F2", 10006},         {"F3", 10007},
    {"I4", 10008},         {"I5", 10009},     {"RANDANGLE", 10010},  {"RANDU", 10011},
    {"RANDS", 10012},      {"POSX", 10013},   {"POSY", 10014},       {"POSZ", 10015},
    {"VIEWX", 10016},      {"VIEWY", 10017},  {"VIEWZ", 10018},      {"REFX", 10019},
    {"REFY", 10020},       {"REFZ", 10021},   {"RANDI", 10022},      {"ROTX", 10023},
    {"ROTY", 10024},       {"ROTZ", 10025},   {"WORLDROTZ", 10026},  {"RANGE", 10027},
    {"ANGLERANGE", 10028}, {"IRANGE", 10029}, {"GRANDANGLE", 10030}, {"GRANDU", 10031},
    {"GRANDS", 10032},     {"F4", 10033},     {"F5", 10034},         {"F6", 10035},
};

// One argument between the passes. Either the word is already final, or the label is set and the
// word is worked out while writing.
struct Arg {
    uint32_t word = 0;
    // Sets the bit of this argument in the instruction's mask, which marks the word as a variable
    // id instead of a value.
    bool variable = false;
    std::string label; // resolved in the second pass
    char form = 0;     // the argument form of a named opcode; 0 for numbered ones
};

struct Instr {
    int line;
    int op;
    int time;
    std::vector<Arg> args;
    // Counted from the start of this script, not from the start of the buffer it is appended to.
    size_t offset;
};

// Copies the bits without converting the value: 1.5 becomes 0x3FC00000.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

bool isFloatText(const std::string& s)
{
    // Hexadecimal digits include e and f, so without this test 0x1F would pass for a float.
    bool hex = s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 3, "-0x") == 0);
    return !hex && (s.find_first_of(".eE") != std::string::npos ||
                    (!s.empty() && (s.back() == 'f' || s.back() == 'F')));
}

// A number as written: an integer, or a float when it looks like one.
bool parseNumber(const std::string& s, double& value, bool& isFloat)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    isFloat = isFloatText(s);
    if (isFloat) {
        // strtod stops at a trailing f, and the check for unread text would then refuse 1.5f, so
        // the suffix is cut first.
        std::string t = s;
        if (t.back() == 'f' || t.back() == 'F')
            t.pop_back();
        value = std::strtod(t.c_str(), &end);
        return !*end;
    }
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 is 8.
    long long v = std::strtoll(s.c_str(), &end, 0);
    value = static_cast<double>(v);
    // The range covers signed and unsigned 32-bit numbers alike, so -1 and 4294967295 are both
    // accepted and end up as the same word.
    return !*end && v >= -2147483648LL && v <= 4294967295LL;
}

bool floatForm(char form)
{
    return form == 'f' || form == 'F' || form == 'L';
}

// The word of a number in an argument of the given form (0: as written).
bool numberWord(const std::string& s, char form, uint32_t& word, std::string& why)
{
    double v = 0;
    bool isFloat = false;
    if (!parseNumber(s, v, isFloat)) {
        why = "bad number: " + s;
        return false;
    }
    // A float argument also takes an integer as text: 2 is stored as 2.0, or 0x40000000. For a
    // numbered opcode there is no form, and the way the number is written decides.
    if (floatForm(form) || (form == 0 && isFloat)) {
        word = floatBits(static_cast<float>(v));
        return true;
    }
    // A fraction in an integer argument is an error, not rounded off.
    if (isFloat) {
        why = "an integer is needed: " + s;
        return false;
    }
    // The step through a signed 64-bit integer makes negative numbers wrap as wanted, -1 to
    // 0xFFFFFFFF. Converting a negative double straight to unsigned is undefined.
    word = static_cast<uint32_t>(static_cast<long long>(v));
    return true;
}

// Tells the kinds of argument apart by their first characters: a label, a raw word, a plain
// number, then a variable. The token must not be empty, which splitting at white space ensures.
bool parseArg(const std::string& tok, char form, Arg& a, std::string& why)
{
    a.form = form;
    if (tok[0] == '@') {
        a.label = tok.substr(1);
        if (a.label.empty())
            why = "empty label";
        return !a.label.empty();
    }
    // This must be tested before the plain variables, because $= also starts with a dollar sign.
    // The argument form is ignored here: =5 writes the word 5, and $=5 writes the same word with
    // the mask bit set.
    if (tok[0] == '=' || (tok[0] == '$' && tok.size() > 1 && tok[1] == '=')) {
        // A raw word, for scripts that must be written exactly (tests of
        // damaged or unusual encodings).
        a.variable = tok[0] == '$';
        std::string t = tok.substr(a.variable ? 2 : 1);
        char* end = nullptr;
        long long v = std::strtoll(t.c_str(), &end, 0);
        if (t.empty() || *end) {
            why = "bad word: " + tok;
            return false;
        }
        a.word = static_cast<uint32_t>(v);
        return true;
    }
    if (tok[0] != '$')
        return numberWord(tok, form, a.word, why);
    a.variable = true;
    std::string name = tok.substr(1);
    // Stays at -1 unless the table knows the name; ids in the table are all positive.
    int id = -1;
    for (const NamedVar& v : kVars)
        if (name == v.name)
            id = v.id;
    if (id < 0) {
        double v = 0;
        bool isFloat = false;
        if (!parseNumber(name, v, isFloat)) {
            why = "unknown variable: " + tok;
            return false;
        }
        // For a numbered opcode the id is stored as written: $10004 as an integer, $10004.0 as a
        // float. For a named opcode the form decides, a few lines below.
        if (form == 0)
            return numberWord(name, 0, a.word, why);
        id = static_cast<int>(v);
    }
    // In float arguments the machine reads the id as a float.
    bool asFloat = form ? floatForm(form) : name[0] == 'F';
    // In a float argument $F0 becomes the bits of 10004.0, in an integer argument the integer
    // 10004. Without a form, only names that start with F are stored as floats.
    a.word = asFloat ? floatBits(static_cast<float>(id)) : static_cast<uint32_t>(id);
    return true;
}

bool isIdentifier(const std::string& s)
{
    // A label cannot start with a digit or a minus sign, which keeps it apart from a time, since
    // both end in a colon. The casts matter because the character tests are undefined for negative
    // values.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string fail(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Null is no error yet: the caller then tries to read the token as an opcode number.
const NamedOp* namedOp(const std::string& name)
{
    for (const NamedOp& o : kOps)
        if (name == o.name)
            return &o;
    return nullptr;
}

// One source line: leading labels, an optional time, then the instruction.
struct Assembler {
    // Label name to the byte offset of the instruction that follows it.
    std::map<std::string, size_t> labels;
    std::vector<Instr> instrs;
    // Carried from line to line, so it must outlive the call that set it.
    int time = 0;
    // Where the next instruction will start.
    size_t offset = 0;
    // Empty as long as all is well; both passes report through it.
    std::string err;

    void line(int lineNo, const std::string& raw);
    bool resolve(const Arg& a, uint32_t& word) const;
    void write(ByteWriter& w);
};

void Assembler::line(int lineNo, const std::string& raw)
{
    // Cuts the comment off. Without one, the search finds nothing and the whole line is kept.
    std::istringstream ls(raw.substr(0, raw.find_first_of("#;")));
    std::vector<std::string> toks;
    for (std::string t; ls >> t;)
        toks.push_back(t);
    size_t k = 0;
    // Labels and times may share a line, as in "loop: 10: jump @loop 0". The first token without a
    // colon at its end is the opcode.
    for (; k < toks.size() && toks[k].size() > 1 && toks[k].back() == ':'; ++k) {
        std::string head = toks[k].substr(0, toks[k].size() - 1);
        if (isIdentifier(head)) {
            if (labels.count(head))
                err = fail(lineNo, "label defined twice: " + head);
            // The offset has not moved yet, so a label on a line of its own belongs to the next
            // instruction, however many lines later it comes.
            labels[head] = offset;
            continue;
        }
        char* end = nullptr;
        long t = std::strtol(head.c_str(), &end, 0);
        // Times are written as signed 16-bit numbers.
        if (*end || t < -32768 || t > 32767)
            err = fail(lineNo, "bad time: " + head);
        time = static_cast<int>(t);
    }
    // A line with only a label or a time ends here, and its effect stays for the lines below.
    if (!err.empty() || k == toks.size())
        return;
    Instr ins{lineNo, 0, time, {}, offset};
    const NamedOp* named = namedOp(toks[k]);
    std::string forms;
    if (named) {
        ins.op = named->op;
        forms = named->args;
        // The count must match before the arguments are read, because the loop below takes one
        // form letter for each of them.
        if (toks.size() - k - 1 != forms.size()) {
            err = fail(lineNo, toks[k] + " takes " + std::to_string(forms.size()) + " arguments");
            return;
        }
    } else {
        char* end = nullptr;
        long v = std::strtol(toks[k].c_str(), &end, 0);
        if (toks[k].empty() || *end || v < -32768 || v > 32767) {
            err = fail(lineNo, "unknown opcode: " + toks[k]);
            return;
        }
        ins.op = static_cast<int>(v);
    }
    // The step in the condition skips the opcode before the first argument is read.
    for (size_t i = 0; ++k < toks.size(); ++i) {
        Arg a;
        std::string why;
        if (!parseArg(toks[k], named ? forms[i] : 0, a, why)) {
            err = fail(lineNo, why);
            return;
        }
        ins.args.push_back(a);
    }
    // The variable mask has 16 bits, one for each argument.
    if (ins.args.size() > 16) {
        err = fail(lineNo, "more than 16 arguments");
        return;
    }
    // An 8-byte header and 4 bytes per argument: jeq with its four takes 24. This must agree with
    // what write puts out, or the labels would point to the wrong places.
    offset += 8 + 4 * ins.args.size();
    instrs.push_back(ins);
}

// A label is an offset, or in a time argument the time of the instruction
// that starts there.
bool Assembler::resolve(const Arg& a, uint32_t& word) const
{
    auto it = labels.find(a.label);
    if (it == labels.end())
        return false;
    // Only the time form asks for a time. Arguments of numbered opcodes have no form, so a label
    // there gives its offset.
    if (a.form != 't') {
        word = static_cast<uint32_t>(it->second);
        return true;
    }
    // A label behind the last instruction has an offset but no instruction and so no time; in a
    // time argument it fails.
    for (const Instr& i : instrs) {
        if (i.offset == it->second) {
            word = static_cast<uint32_t>(i.time);
            return true;
        }
    }
    return false;
}

void Assembler::write(ByteWriter& w)
{
    for (const Instr& ins : instrs) {
        // Bit i belongs to argument i: "set $I0 5" gives mask 1, and "set $I0 $I1" gives 3.
        uint32_t mask = 0;
        for (size_t i = 0; i < ins.args.size(); ++i)
            if (ins.args[i].variable)
                mask |= 1u << i;
        w.i16le(static_cast<int16_t>(ins.op));
        // The size counts the header too, so it is also the distance to the next instruction.
        w.u16le(static_cast<uint16_t>(8 + 4 * ins.args.size()));
        w.i16le(static_cast<int16_t>(ins.time));
        w.u16le(static_cast<uint16_t>(mask));
        for (const Arg& a : ins.args) {
            uint32_t word = a.word;
            // Bytes written before a failure stay in the writer; assembleSprtScript drops them.
            if (!a.label.empty() && !resolve(a, word)) {
                err = fail(ins.line, "unknown label: " + a.label);
                return;
            }
            w.u32le(word);
        }
    }
}

} // namespace

int sprtOpcodeByName(const std::string& name)
{
    const NamedOp* o = namedOp(name);
    // The mark for an unknown name cannot be -1, which is the opcode of end.
    return o ? o->op : -32768;
}

std::string sprtOpcodeName(int op)
{
    for (const NamedOp& o : kOps)
        if (o.op == op)
            return o.name;
    return {};
}

bool assembleSprtScript(const std::string& text, std::vector<uint8_t>& out, std::string* error)
{
    Assembler a;
    std::istringstream in(text);
    std::string raw;
    // Reading stops at the first bad line, so its number is the one reported.
    for (int lineNo = 1; a.err.empty() && std::getline(in, raw); ++lineNo)
        a.line(lineNo, raw);
    ByteWriter w;
    if (a.err.empty())
        a.write(w);
    if (!a.err.empty()) {
        if (error)
            *error = a.err;
        return false;
    }
    // Existing contents of the buffer are kept, and label offsets do not count them.
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return true;
}
