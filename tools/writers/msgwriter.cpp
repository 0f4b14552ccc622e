/*
 * Assembles readable script lines into timed records and lays them out behind a table of entries.
 * entry() returns the index that script(), rawRecord() and shareScript() take. Each script line is
 * split into words and becomes at most one record, encoded by the opcode table's argument forms.
 * build() writes the header words, reserves the table, appends the records and fills in the rows
 * last, when the start offsets are known. splitMsgLine(), msgPutWord() and scrambleMsgText() serve
 * the ending writer too.
 */
#include "writers/msgwriter.h"

#include "writers/asmtext.h"
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"
#include "game/base/namescramble.h"

#include <cctype>
#include <cstring>
#include <utility>

// Appends to words without clearing it, and on failure leaves there what it had split so far. The
// reason in why has no line number, which the callers add. A line that is blank or only a comment
// succeeds with no words.
bool splitMsgLine(const std::string& line, std::vector<std::string>& words, std::string& why)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c != '"') {
            size_t j = i;
            // A # ends a word even without a space before it: "10:#note" gives the word "10:". A
            // quote inside a word is an ordinary character, since only a word's first character
            // can open a text.
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) &&
                   line[j] != '#')
                ++j;
            words.push_back(line.substr(i, j - i));
            i = j;
            continue;
        }
        // The opening quote stays as a marker, so that "5" in quotes and a plain 5 remain
        // different words; the closing quote is dropped.
        std::string text = "\"";
        for (++i;; ++i) {
            if (i >= line.size()) {
                why = "text without its closing quote";
                return false;
            }
            if (line[i] == '"')
                break;
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            if (i + 1 >= line.size()) {
                why = "bad escape";
                return false;
            }
            const char e = line[++i];
            if (e == '"' || e == '\\') {
                text += e;
            } else if (e == 'x' && i + 2 < line.size() &&
                       std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
                // Here i is at the x. For \x41 the two digits give the byte 0x41, and i += 2 moves
                // to the last digit so that the loop's own step passes it.
                text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                why = "bad escape";
                return false;
            }
        }
        ++i;
        words.push_back(text);
    }
    return true;
}

namespace {

// Encodes one word by its form letter: f as a four-byte float, b as one byte, s as a scrambled
// text, and any other letter as a four-byte integer. On failure args is left unchanged.
bool putArg(char form, const std::string& t, std::vector<uint8_t>& args)
{
    int64_t n = 0;
    float f = 0;
    switch (form) {
    case 'f':
        if (!asmParseFloat(t, f))
            return false;
        msgPutFloat(args, f);
        return true;
    case 'b':
        if (!asmParseInt(t, n) || n < 0 || n > 255)
            return false;
        args.push_back(static_cast<uint8_t>(n));
        return true;
    case 's': {
        // The marker quote is not counted in the length. A zero byte inside is refused because the
        // text is stored with a terminating zero.
        if (t.empty() || t[0] != '"' || t.size() - 1 >= kMsgTextBuffer - 1 ||
            t.find('\0') != std::string::npos)
            return false;
        const std::vector<uint8_t> s = scrambleMsgText(t.substr(1));
        args.insert(args.end(), s.begin(), s.end());
        return true;
    }
    default:
        // The range spans signed and unsigned words alike, so -1 is stored as FF FF FF FF.
        if (!asmParseInt(t, n) || n < -0x80000000LL || n > 0xFFFFFFFFLL)
            return false;
        msgPutWord(args, static_cast<uint32_t>(n));
        return true;
    }
}

// A raw word of an opcode given by number: an integer or a float.
bool putRawWord(const std::string& t, std::vector<uint8_t>& args)
{
    if (!t.empty() && t[0] == '"')
        return putArg('s', t, args);
    // A dot or an exponent makes a float, so "1e3" is 1000.0. The test for 0x keeps the
    // hexadecimal digit E from counting as an exponent: "0x1e" stays the integer 30.
    const bool isFloat =
        t.find_first_of(".eE") != std::string::npos && t.find("0x") == std::string::npos;
    return putArg(isFloat ? 'f' : 'i', t, args);
}

} // namespace

void msgPutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void msgPutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    // Copies the float's bits unchanged; 1.0f is written as 00 00 80 3F.
    std::memcpy(&v, &f, sizeof v);
    msgPutWord(out, v);
}

std::vector<uint8_t> scrambleMsgText(const std::string& text)
{
    std::vector<uint8_t> out(text.begin(), text.end());
    // The terminating zero is added first so that it is scrambled along with the text.
    out.push_back(0);
    scrambleName(out.data(), out.data(), out.size());
    return out;
}

// Each rival sets the bit of its own number and must lie in 0 to 31; repeats change nothing.
// Rivals 0 and 3 give 9, and the background number is then put in from bit kMsgBackgroundShift up.
uint32_t MsgWriter::stageWord(std::initializer_list<int> rivals, int background)
{
    uint32_t w = 0;
    for (int r : rivals)
        w |= 1u << r;
    return w | static_cast<uint32_t>(background) << kMsgBackgroundShift;
}

// The three values are cut to one byte each. The index returned stays valid, as entries are only
// appended.
int MsgWriter::entry(int weight, int character, int kind)
{
    Entry e;
    e.weight = static_cast<uint8_t>(weight);
    e.character = static_cast<uint8_t>(character);
    e.kind = static_cast<uint8_t>(kind);
    entries_.push_back(std::move(e));
    return static_cast<int>(entries_.size()) - 1;
}

// Only the link is noted here, so the other entry may be added later. That entry must own its
// script, because build() follows a link one step. Records of the sharing entry itself are not
// written.
void MsgWriter::shareScript(int entry, int with)
{
    entries_.at(static_cast<size_t>(entry)).sharedWith = with;
}

// Takes the record without consulting the opcode table. Its time also becomes the one that later
// script lines inherit.
void MsgWriter::rawRecord(int entry, uint16_t time, uint8_t op, const std::vector<uint8_t>& args)
{
    Entry& e = entries_.at(static_cast<size_t>(entry));
    e.records.push_back(Record{time, op, args});
    e.lastTime = time;
}

bool MsgWriter::script(int entry, const std::string& text, std::string* error)
{
    Entry& e = entries_.at(static_cast<size_t>(entry));
    size_t start = 0;
    // The part after a final newline is one more, empty, line. Line numbers go on across calls for
    // the same entry. When a line fails, the records of the lines before it stay in the entry.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++e.lines;
        if (!assembleLine(e, text.substr(start, end - start), e.lines, error))
            return false;
        start = end + 1;
    }
    return true;
}

bool MsgWriter::assembleLine(Entry& e, const std::string& line, int number, std::string* error)
{
    std::vector<std::string> words;
    std::string why;
    if (!splitMsgLine(line, words, why)) {
        if (error)
            *error = asmLineError(number, why);
        return false;
    }
    if (words.empty())
        return true;
    size_t i = 0;
    // Words are never empty here, so back() is valid, and the quote test keeps a text ending in a
    // colon from being a time. A lone ":" leaves no digits and is refused as a bad time.
    if (words[0].back() == ':' && words[0][0] != '"') {
        int64_t t = 0;
        if (!asmParseInt(words[0].substr(0, words[0].size() - 1), t) || t < 0 || t > 0xFFFF) {
            if (error)
                *error = asmLineError(number, "bad time '" + words[0] + "'");
            return false;
        }
        e.lastTime = static_cast<uint16_t>(t);
        ++i;
    }
    if (i >= words.size())
        return true;
    Record r{e.lastTime, 0, {}};
    int64_t opNumber = 0;
    // Names are looked up first; a word is tried as an opcode number from 0 to 255 only when the
    // table does not know it.
    const MsgOpInfo* info = msgOpInfo(words[i]);
    const auto bad = [&](const std::string& what) {
        if (error)
            *error = asmLineError(number, what);
        return false;
    };
    if (info) {
        r.op = info->op;
        const char* forms = info->args;
        size_t k = i + 1;
        // Each form letter before a '*' takes exactly one word. After the '*' any number of words
        // may follow, each encoded by how it looks.
        for (; *forms && *forms != '*'; ++forms, ++k) {
            if (k >= words.size())
                return bad(std::string("'") + info->name + "' needs more arguments");
            if (!putArg(*forms, words[k], r.args))
                return bad("bad argument '" + words[k] + "'");
        }
        if (*forms == '*') {
            for (; k < words.size(); ++k)
                if (!putRawWord(words[k], r.args))
                    return bad("bad argument '" + words[k] + "'");
        } else if (k < words.size()) {
            return bad(std::string("'") + info->name + "' takes fewer arguments");
        }
    } else if (asmParseInt(words[i], opNumber) && opNumber >= 0 && opNumber <= 255) {
        r.op = static_cast<uint8_t>(opNumber);
        for (size_t k = i + 1; k < words.size(); ++k)
            if (!putRawWord(words[k], r.args))
                return bad("bad argument '" + words[k] + "'");
    } else {
        return bad("unknown opcode '" + words[i] + "'");
    }
    // The length is stored in one byte, and it counts encoded bytes, not words: 63 integers take
    // 252 and fit, 64 take 256 and do not.
    if (r.args.size() > 255)
        return bad("arguments longer than 255 bytes");
    e.records.push_back(std::move(r));
    return true;
}

std::vector<uint8_t> MsgWriter::build(MsgOffsets* offsets) const
{
    std::vector<uint8_t> out;
    // A negative entryCount writes the real number; any other value is written as given, while the
    // table keeps one row for each entry.
    msgPutWord(out, static_cast<uint32_t>(entryCount < 0 ? static_cast<int64_t>(entries_.size())
                                                         : entryCount));
    for (uint32_t w : stageWords)
        msgPutWord(out, w);
    const size_t table = out.size();
    // Zeroed rows hold the table's place, so that the script offsets counted from here on are
    // already final.
    out.resize(table + kMsgEntrySize * entries_.size());
    std::vector<size_t> starts(entries_.size());
    MsgOffsets local;
    MsgOffsets& o = offsets ? *offsets : local;
    o = MsgOffsets{};
    o.records.resize(entries_.size());
    for (size_t n = 0; n < entries_.size(); ++n) {
        const Entry& e = entries_[n];
        o.entries.push_back(table + kMsgEntrySize * n);
        if (e.sharedWith >= 0)
            continue;
        starts[n] = out.size();
        std::vector<Record> records = e.records;
        // An entry without records still gets an end record, at its last time. It goes into a
        // copy, so building again does not add another.
        if (records.empty() || records.back().op != kMsgOpEnd)
            records.push_back(Record{e.lastTime, kMsgOpEnd, {}});
        for (const Record& r : records) {
            o.records[n].push_back(out.size());
            // Each record is the time in two bytes, low byte first, then the opcode, the argument
            // length and the arguments. Time 300 is written as 2C 01.
            out.push_back(static_cast<uint8_t>(r.time));
            out.push_back(static_cast<uint8_t>(r.time >> 8));
            out.push_back(r.op);
            out.push_back(static_cast<uint8_t>(r.args.size()));
            out.insert(out.end(), r.args.begin(), r.args.end());
        }
    }
    // A second pass, because an entry may share the script of one that comes after it, whose start
    // is known only when all scripts are laid out.
    for (size_t n = 0; n < entries_.size(); ++n) {
        const Entry& e = entries_[n];
        size_t start = starts[n];
        // A link past the last entry is not followed, and the row's start stays 0.
        if (e.sharedWith >= 0 && static_cast<size_t>(e.sharedWith) < entries_.size()) {
            start = starts[static_cast<size_t>(e.sharedWith)];
            o.records[n] = o.records[static_cast<size_t>(e.sharedWith)];
        }
        // The pointer is valid because out no longer grows; appending could move its storage.
        uint8_t* row = out.data() + table + kMsgEntrySize * n;
        for (int i = 0; i < 4; ++i)
            row[i] = static_cast<uint8_t>(start >> (8 * i));
        row[4] = e.weight;
        row[5] = e.character;
        row[6] = 0;
        row[7] = e.kind;
    }
    return out;
}
