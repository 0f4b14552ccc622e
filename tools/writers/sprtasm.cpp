/*
 * Turns script text into instruction bytes in two passes. The first takes the text line by line,
 * stores the instructions with their arguments already converted to words, and notes the byte
 * offset at which a label stands. The second writes them out and fills in the labels, which is
 * what lets a jump name a label further down. Both passes must agree on the length of an
 * instruction, or labels would point beside their targets. An error is kept as text in the
 * assembler and ends the work before the caller's buffer is touched.
 */
#include "writers/sprtasm.h"

#include "writers/asmtext.h"
#include "writers/bytewriter.h"

#include "core/sprite/sprtoptable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

struct Arg {
    uint32_t word = 0;
    bool variable = false;
    std::string label; // resolved in the second pass
    char form = 0;     // the argument form of a named opcode; 0 for numbered ones
};

struct Instr {
    int line;
    int op;
    int time;
    std::vector<Arg> args;
    size_t offset;
};

uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

bool isFloatText(const std::string& s)
{
    // Hex digits include e and f, so hex is ruled out first: 0x3f is the integer 63, while 3f is
    // the float 3.0.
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
        std::string t = s;
        if (t.back() == 'f' || t.back() == 'F')
            t.pop_back();
        value = std::strtod(t.c_str(), &end);
        return !*end;
    }
    // Base 0 takes decimal, 0x hex and octal with a leading zero, so 010 is 8.
    long long v = std::strtoll(s.c_str(), &end, 0);
    value = static_cast<double>(v);
    // The range admits both the signed and the unsigned spelling of a 32-bit word, -1 as well as
    // 0xffffffff. A double holds such values exactly, so nothing is lost on the way to
    // numberWord().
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
    // A float form also converts a number written as an integer: 5 becomes 5.0, stored as
    // 0x40a00000.
    if (floatForm(form) || (form == 0 && isFloat)) {
        word = floatBits(static_cast<float>(v));
        return true;
    }
    if (isFloat) {
        why = "an integer is needed: " + s;
        return false;
    }
    // The step through long long makes a negative number wrap to its two's complement word, -1 to
    // 0xffffffff; converting a negative double straight to an unsigned type is undefined.
    word = static_cast<uint32_t>(static_cast<long long>(v));
    return true;
}

bool parseArg(const std::string& tok, char form, Arg& a, std::string& why)
{
    a.form = form;
    if (tok[0] == '@') {
        // The word stays 0 for now, since a label further down has no offset yet; write() gets the
        // value from resolve().
        a.label = tok.substr(1);
        if (a.label.empty())
            why = "empty label";
        return !a.label.empty();
    }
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
        // No form is applied, and the low 32 bits are kept. $=0x2711 stores the same word as
        // =0x2711 but sets the mask bit.
        a.word = static_cast<uint32_t>(v);
        return true;
    }
    if (tok[0] != '$')
        return numberWord(tok, form, a.word, why);
    a.variable = true;
    std::string name = tok.substr(1);
    const SprtVarInfo* known = sprtVarInfo(name);
    int id = known ? known->id : -1;
    if (id < 0) {
        double v = 0;
        bool isFloat = false;
        if (!parseNumber(name, v, isFloat)) {
            why = "unknown variable: " + tok;
            return false;
        }
        // A numbered opcode has no form to decide the type, so the spelling does: $10004 stores an
        // integer id, $10004.0 a float one.
        if (form == 0)
            return numberWord(name, 0, a.word, why);
        id = static_cast<int>(v);
    }
    // In float arguments the machine reads the id as a float.
    bool asFloat = form ? floatForm(form) : name[0] == 'F';
    // With id 10004, a float argument gets the bits of 10004.0, which are 0x461c5000, and an
    // integer argument gets 0x2714.
    a.word = asFloat ? floatBits(static_cast<float>(id)) : static_cast<uint32_t>(id);
    return true;
}

// One source line: leading labels, an optional time, then the instruction.
struct Assembler {
    std::map<std::string, size_t> labels;
    std::vector<Instr> instrs;
    int time = 0;
    size_t offset = 0;
    std::string err;

    void line(int lineNo, const std::string& raw);
    bool resolve(const Arg& a, uint32_t& word) const;
    void write(ByteWriter& w);
};

void Assembler::line(int lineNo, const std::string& raw)
{
    std::istringstream ls(raw.substr(0, raw.find_first_of("#;")));
    std::vector<std::string> toks;
    for (std::string t; ls >> t;)
        toks.push_back(t);
    size_t k = 0;
    // Labels and times may be mixed in front of the opcode, or stand on a line of their own. A
    // label takes the offset of the next instruction, wherever that follows; a time stays in force
    // until another replaces it.
    for (; k < toks.size() && toks[k].size() > 1 && toks[k].back() == ':'; ++k) {
        std::string head = toks[k].substr(0, toks[k].size() - 1);
        if (asmIsIdentifier(head)) {
            if (labels.count(head))
                err = asmLineError(lineNo, "label defined twice: " + head);
            labels[head] = offset;
            continue;
        }
        char* end = nullptr;
        long t = std::strtol(head.c_str(), &end, 0);
        if (*end || t < -32768 || t > 32767)
            err = asmLineError(lineNo, "bad time: " + head);
        time = static_cast<int>(t);
    }
    if (!err.empty() || k == toks.size())
        return;
    Instr ins{lineNo, 0, time, {}, offset};
    const SprtOpInfo* named = sprtOpInfo(std::string_view(toks[k]));
    std::string forms;
    if (named) {
        ins.op = named->op;
        forms = named->args;
        // This check also keeps forms[i] below inside the string, which has one letter per
        // argument.
        if (toks.size() - k - 1 != forms.size()) {
            err = asmLineError(lineNo,
                               toks[k] + " takes " + std::to_string(forms.size()) + " arguments");
            return;
        }
    } else {
        char* end = nullptr;
        long v = std::strtol(toks[k].c_str(), &end, 0);
        if (toks[k].empty() || *end || v < -32768 || v > 32767) {
            err = asmLineError(lineNo, "unknown opcode: " + toks[k]);
            return;
        }
        ins.op = static_cast<int>(v);
    }
    for (size_t i = 0; ++k < toks.size(); ++i) {
        Arg a;
        std::string why;
        if (!parseArg(toks[k], named ? forms[i] : 0, a, why)) {
            err = asmLineError(lineNo, why);
            return;
        }
        ins.args.push_back(a);
    }
    // The header's variable mask has 16 bits, one for an argument.
    if (ins.args.size() > 16) {
        err = asmLineError(lineNo, "more than 16 arguments");
        return;
    }
    // Must match what write() emits: four 16-bit header fields, then one word per argument. Two
    // arguments make 16 bytes.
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
    // Arguments of numbered opcodes have form 0, so there a label gives its byte offset.
    if (a.form != 't') {
        word = static_cast<uint32_t>(it->second);
        return true;
    }
    // An instruction takes at least 8 bytes, so no two share an offset. A label after the last
    // instruction has an offset but no time, and the lookup fails.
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
        uint32_t mask = 0;
        // Bit i stands for argument i: variables in the first and third arguments give mask 5.
        for (size_t i = 0; i < ins.args.size(); ++i)
            if (ins.args[i].variable)
                mask |= 1u << i;
        w.i16le(static_cast<int16_t>(ins.op));
        w.u16le(static_cast<uint16_t>(8 + 4 * ins.args.size()));
        w.i16le(static_cast<int16_t>(ins.time));
        w.u16le(static_cast<uint16_t>(mask));
        for (const Arg& a : ins.args) {
            uint32_t word = a.word;
            if (!a.label.empty() && !resolve(a, word)) {
                err = asmLineError(ins.line, "unknown label: " + a.label);
                return;
            }
            w.u32le(word);
        }
    }
}

} // namespace

bool assembleSprtScript(const std::string& text, std::vector<uint8_t>& out, std::string* error)
{
    Assembler a;
    std::istringstream in(text);
    std::string raw;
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
    // Labels count from the start of this script, not of the buffer, so bytes already in the
    // buffer do not shift them.
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return true;
}
