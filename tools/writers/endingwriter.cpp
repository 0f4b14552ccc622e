/*
 * Turns ending script lines into timed records and lays them out behind a two-word header.
 * script() cuts the text into lines, and assembleLine() splits each into words, reads an optional
 * time, finds the opcode and encodes its arguments by the forms in the opcode table. Records
 * gather in records_, while lastTime_ carries the time on to lines without one. build() serializes
 * a copy of them, so more lines can be added and the file built again.
 */
#include "writers/endingwriter.h"

#include "writers/asmtext.h"
#include "writers/msgwriter.h"
#include "game/front/endingformat.h"
#include "game/front/endingoptable.h"
#include "game/stage/msgformat.h"

#include <utility>

namespace {

// splitMsgLine() leaves a text its opening quote but drops the closing one, so the first character
// tells a text from a plain word. A zero byte, which \x00 can produce, would end the text early.
bool quoted(const std::string& t)
{
    return !t.empty() && t[0] == '"' && t.find('\0') == std::string::npos;
}

bool putArg(char form, const std::string& t, std::vector<uint8_t>& args)
{
    int64_t n = 0;
    switch (form) {
    case 's': {
        // One character of t is the quote, so t.size() - 1 is the text's length; with its zero it
        // takes at most kMsgTextBuffer - 1 bytes.
        if (!quoted(t) || t.size() - 1 >= kMsgTextBuffer - 1)
            return false;
        const std::vector<uint8_t> s = scrambleMsgText(t.substr(1));
        args.insert(args.end(), s.begin(), s.end());
        return true;
    }
    case 'n':
        if (!quoted(t) || t.size() - 1 >= kEndingNameBuffer)
            return false;
        args.insert(args.end(), t.begin() + 1, t.end());
        args.push_back(0);
        return true;
    default:
        // Signed and unsigned words are both accepted: -1 and 0xFFFFFFFF give the same four bytes.
        if (!asmParseInt(t, n) || n < -0x80000000LL || n > 0xFFFFFFFFLL)
            return false;
        msgPutWord(args, static_cast<uint32_t>(n));
        return true;
    }
}

} // namespace

void EndingWriter::rawRecord(uint16_t time, uint8_t op, const std::vector<uint8_t>& args)
{
    records_.push_back(Record{time, op, args});
    lastTime_ = time;
}

bool EndingWriter::script(const std::string& text, std::string* error)
{
    size_t from = 0;
    // With <=, an empty text or the part after a final newline still counts as a line. lines_ runs
    // on from call to call, so a second script's errors are numbered after the first's.
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        ++lines_;
        if (!assembleLine(text.substr(from, end - from), lines_, error))
            return false;
        from = end + 1;
    }
    return true;
}

bool EndingWriter::assembleLine(const std::string& line, int number, std::string* error)
{
    const auto bad = [&](const std::string& what) {
        if (error)
            *error = asmLineError(number, what);
        return false;
    };
    std::vector<std::string> words;
    std::string why;
    if (!splitMsgLine(line, words, why))
        return bad(why);
    if (words.empty())
        return true;
    size_t i = 0;
    // splitMsgLine() gives no empty words, so back() is valid. The quote test keeps a text that
    // ends in a colon from being read as a time.
    if (words[0].back() == ':' && words[0][0] != '"') {
        int64_t t = 0;
        if (!asmParseInt(words[0].substr(0, words[0].size() - 1), t) || t < 0 || t > 0xFFFF)
            return bad("bad time '" + words[0] + "'");
        lastTime_ = static_cast<uint16_t>(t);
        ++i;
    }
    // A time standing alone has already set lastTime_ for the lines after it.
    if (i >= words.size())
        return true;
    Record r{lastTime_, 0, {}};
    int64_t opNumber = 0;
    if (const EndingOpInfo* info = endingOpInfo(words[i])) {
        r.op = info->op;
        size_t k = i + 1;
        for (const char* form = info->args; *form; ++form, ++k) {
            if (k >= words.size())
                return bad(std::string("'") + info->name + "' needs more arguments");
            if (!putArg(*form, words[k], r.args))
                return bad("bad argument '" + words[k] + "'");
        }
        if (k < words.size())
            return bad(std::string("'") + info->name + "' takes fewer arguments");
    } else if (asmParseInt(words[i], opNumber) && opNumber >= 0 && opNumber <= 255) {
        r.op = static_cast<uint8_t>(opNumber);
        // Without a table entry the quote alone decides the form: a quoted word is written as an
        // unscrambled name, any other as a four-byte integer.
        for (size_t k = i + 1; k < words.size(); ++k)
            if (!putArg(words[k][0] == '"' ? 'n' : 'i', words[k], r.args))
                return bad("bad argument '" + words[k] + "'");
    } else {
        return bad("unknown opcode '" + words[i] + "'");
    }
    // The record stores its argument length in one byte.
    if (r.args.size() > 255)
        return bad("arguments longer than 255 bytes");
    records_.push_back(std::move(r));
    return true;
}

std::vector<uint8_t> EndingWriter::build(std::vector<size_t>* offsets) const
{
    std::vector<uint8_t> out;
    msgPutWord(out, headerWord);
    msgPutWord(out, static_cast<uint32_t>(start < 0 ? kEndingHeaderSize : start));
    // The end record goes into a copy, so the writer's own records stay as they were added.
    std::vector<Record> all = records_;
    if (all.empty() || !endingOpEnds(all.back().op))
        all.push_back(Record{lastTime_, kEndingOpEnd, {}});
    if (offsets)
        offsets->clear();
    for (const Record& r : all) {
        if (offsets)
            offsets->push_back(out.size());
        out.push_back(static_cast<uint8_t>(r.time));
        out.push_back(static_cast<uint8_t>(r.time >> 8));
        out.push_back(r.op);
        out.push_back(static_cast<uint8_t>(r.args.size()));
        out.insert(out.end(), r.args.begin(), r.args.end());
    }
    return out;
}
