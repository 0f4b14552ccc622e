#include "sprtasm.h"

#include "bytewriter.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

struct NamedOp {
    const char* name;
    int op;
};

const NamedOp kOps[] = {
    {"end", -1},   {"delete", 1},   {"static", 2},       {"stop", 3},    {"stophide", 4},
    {"nop", 0},    {"label", 5},    {"wait", 6},         {"return", 7},  {"jump", 200},
    {"loop", 201}, {"sprite", 300}, {"rendertype", 302}, {"blend", 303}, {"layer", 304},
    {"pos", 400},  {"rotate", 401}, {"scale", 402},      {"alpha", 403}, {"color", 404},
};

struct NamedVar {
    const char* name;
    int id;
};

const NamedVar kVars[] = {
    {"I0", 10000}, {"I1", 10001}, {"I2", 10002}, {"I3", 10003}, {"F0", 10004},
    {"F1", 10005}, {"F2", 10006}, {"F3", 10007}, {"I4", 10008}, {"I5", 10009},
    {"F4", 10033}, {"F5", 10034}, {"F6", 10035},
};

struct Arg {
    uint32_t word = 0;
    bool variable = false;
    std::string label; // resolved in the second pass
};

struct Instr {
    int line;
    int op;
    int time;
    std::vector<Arg> args;
    size_t offset;
};

bool isFloatText(const std::string& s)
{
    return s.find_first_of(".eE") != std::string::npos ||
           (!s.empty() && (s.back() == 'f' || s.back() == 'F'));
}

bool parseNumber(const std::string& s, uint32_t& word, bool& isFloat)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    bool hex = s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 3, "-0x") == 0);
    isFloat = !hex && isFloatText(s);
    if (isFloat) {
        std::string t = s;
        if (t.back() == 'f' || t.back() == 'F')
            t.pop_back();
        float f = std::strtof(t.c_str(), &end);
        if (*end)
            return false;
        static_assert(sizeof(float) == 4);
        __builtin_memcpy(&word, &f, 4);
        return true;
    }
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || v < -2147483648LL || v > 4294967295LL)
        return false;
    word = static_cast<uint32_t>(v);
    return true;
}

bool parseArg(const std::string& tok, Arg& a)
{
    if (tok[0] == '@') {
        a.label = tok.substr(1);
        return !a.label.empty();
    }
    bool isFloat = false;
    if (tok[0] == '$') {
        a.variable = true;
        std::string name = tok.substr(1);
        for (const NamedVar& v : kVars) {
            if (name == v.name) {
                float f = static_cast<float>(v.id);
                if (name[0] == 'F')
                    __builtin_memcpy(&a.word, &f, 4);
                else
                    a.word = static_cast<uint32_t>(v.id);
                return true;
            }
        }
        return parseNumber(name, a.word, isFloat);
    }
    return parseNumber(tok, a.word, isFloat);
}

bool isIdentifier(const std::string& s)
{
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

} // namespace

int sprtOpcodeByName(const std::string& name)
{
    for (const NamedOp& o : kOps)
        if (name == o.name)
            return o.op;
    return -32768;
}

bool assembleSprtScript(const std::string& text, std::vector<uint8_t>& out, std::string* error)
{
    std::map<std::string, size_t> labels;
    std::vector<Instr> instrs;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0, time = 0;
    size_t offset = 0;
    std::string err;
    while (err.empty() && std::getline(in, raw)) {
        ++lineNo;
        size_t cut = raw.find_first_of("#;");
        std::istringstream ls(raw.substr(0, cut));
        std::vector<std::string> toks;
        for (std::string t; ls >> t;)
            toks.push_back(t);
        size_t k = 0;
        // Leading "name:" labels and one "time:".
        while (k < toks.size() && toks[k].size() > 1 && toks[k].back() == ':') {
            std::string head = toks[k].substr(0, toks[k].size() - 1);
            if (isIdentifier(head)) {
                if (labels.count(head))
                    err = fail(lineNo, "label defined twice: " + head);
                labels[head] = offset;
            } else {
                char* end = nullptr;
                long t = std::strtol(head.c_str(), &end, 0);
                if (*end || t < -32768 || t > 32767)
                    err = fail(lineNo, "bad time: " + head);
                time = static_cast<int>(t);
            }
            ++k;
        }
        if (!err.empty() || k == toks.size())
            continue;
        Instr ins{lineNo, 0, time, {}, offset};
        int named = sprtOpcodeByName(toks[k]);
        uint32_t w = 0;
        bool isFloat = false;
        if (named != -32768)
            ins.op = named;
        else if (parseNumber(toks[k], w, isFloat) && !isFloat &&
                 static_cast<int32_t>(w) >= -32768 && static_cast<int32_t>(w) <= 32767)
            ins.op = static_cast<int32_t>(w);
        else
            err = fail(lineNo, "unknown opcode: " + toks[k]);
        for (++k; err.empty() && k < toks.size(); ++k) {
            Arg a;
            if (!parseArg(toks[k], a))
                err = fail(lineNo, "bad argument: " + toks[k]);
            ins.args.push_back(a);
        }
        if (ins.args.size() > 16)
            err = fail(lineNo, "more than 16 arguments");
        offset += 8 + 4 * ins.args.size();
        instrs.push_back(ins);
    }
    ByteWriter w;
    for (const Instr& ins : instrs) {
        if (!err.empty())
            break;
        uint32_t mask = 0;
        w.i16le(ins.op);
        w.u16le(static_cast<uint32_t>(8 + 4 * ins.args.size()));
        w.i16le(ins.time);
        for (size_t i = 0; i < ins.args.size(); ++i)
            if (ins.args[i].variable)
                mask |= 1u << i;
        w.u16le(mask);
        for (const Arg& a : ins.args) {
            if (!a.label.empty()) {
                auto it = labels.find(a.label);
                if (it == labels.end()) {
                    err = fail(ins.line, "unknown label: " + a.label);
                    break;
                }
                w.u32le(static_cast<uint32_t>(it->second));
            } else {
                w.u32le(a.word);
            }
        }
    }
    if (!err.empty()) {
        if (error)
            *error = err;
        return false;
    }
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return true;
}
