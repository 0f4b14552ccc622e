/*
 * Checks a dialogue file held in memory and decodes its stage words and entry table. parseMsgFile
 * reads the header, then sends each entry's script through checkScript, which steps over the
 * records with readMsgRecord and tries every text with descrambleMsgText. The record readers take
 * a bare pointer and no file size, so they depend on that check having passed first. Entries keep
 * offsets and records keep pointers into the caller's bytes, which must therefore outlive them.
 */
#include "game/stage/msgformat.h"

#include "game/stage/msgoptable.h"
#include "game/base/namescramble.h"

#include <cstring>

namespace {

uint32_t u32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool fail(std::string* reason, const std::string& why)
{
    if (reason)
        *reason = why;
    return false;
}

// Walks one script from `start` to its end record. Record starts already
// proven to lead to an end record are marked in `good`, so entries that share
// a script cost one walk.
bool checkScript(const uint8_t* data, size_t size, size_t start, std::vector<bool>& good,
                 std::string* reason)
{
    std::vector<size_t> walked;
    size_t at = start;
    for (;;) {
        // `at` is below `size` on every pass: the caller checks the start and the end of the loop
        // checks each step. Reaching a marked record proves the rest of this script too.
        if (good[at])
            break;
        if (kMsgRecordHeader > size - at)
            return fail(reason, "record at " + std::to_string(at) + " runs past the end");
        const MsgRecordInf r = readMsgRecord(data + at);
        // The header check above keeps this subtraction from wrapping.
        if (r.size > size - at - kMsgRecordHeader)
            return fail(reason, "record at " + std::to_string(at) + " runs past the end");
        if (r.size < msgMinArgs(r.op))
            return fail(reason, "record at " + std::to_string(at) + " is too short for opcode " +
                                    std::to_string(r.op));
        const MsgOpInfo* info = msgOpInfo(r.op);
        // In the opcode table a text is its record's only argument, so it starts at the first
        // argument byte.
        if (info && std::strchr(info->args, 's')) {
            char text[kMsgTextBuffer];
            if (descrambleMsgText(r.args, r.size, text) < 0)
                return fail(reason,
                            "text at " + std::to_string(at) + " does not end in its record");
        }
        walked.push_back(at);
        if (r.op == kMsgOpEnd)
            break;
        at += kMsgRecordHeader + r.size;
        if (at >= size)
            return fail(reason, "script at " + std::to_string(start) + " has no end record");
    }
    // Marked only once the end is reached, so a failed walk leaves nothing marked as good.
    for (size_t w : walked)
        good[w] = true;
    return true;
}

} // namespace

MsgRecordInf readMsgRecord(const uint8_t* at)
{
    MsgRecordInf r;
    r.time = static_cast<uint16_t>(at[0] | at[1] << 8);
    r.op = at[2];
    r.size = at[3];
    r.args = at + kMsgRecordHeader;
    return r;
}

int32_t msgArgInt(const MsgRecordInf& r, int word)
{
    const size_t at = static_cast<size_t>(word) * 4;
    // A word the record does not hold reads as 0: with 4 argument bytes, word 0 is read and word 1
    // gives 0.
    if (at + 4 > r.size)
        return 0;
    return static_cast<int32_t>(u32At(r.args + at));
}

float msgArgFloat(const MsgRecordInf& r, int word)
{
    const uint32_t bits = static_cast<uint32_t>(msgArgInt(r, word));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int descrambleMsgText(const uint8_t* text, size_t avail, char (&out)[kMsgTextBuffer])
{
    uint8_t key = kNameScrambleKey, step = kNameScrambleStep;
    size_t n = 0;
    for (;; ++n) {
        if (n >= avail || n >= kMsgTextBuffer) {
            out[0] = 0;
            return -1;
        }
        const uint8_t in = text[n];
        out[n] = static_cast<char>(in ^ key);
        // A byte equal to the key decodes to zero, so the terminator is already in `out` and `n`
        // is the length without it. The key changes with each byte, so decoding has to start at
        // the text's first byte.
        if (in == key)
            break;
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kNameScrambleGrowth);
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(out[i]);
        // In 0x83 0x5F the second byte equals '_' but belongs to the character; replacing it would
        // corrupt the text.
        if (isSjisLead(b))
            ++i; // its second byte stays as it is, even a '_'
        else if (b == '_')
            out[i] = ' ';
    }
    return static_cast<int>(n);
}

bool parseMsgFile(const uint8_t* data, size_t size, MsgFileInf& out, std::string* reason)
{
    out = MsgFileInf{};
    if (!data || size < kMsgEntryTable)
        return fail(reason, "file shorter than its header");
    const uint32_t count = u32At(data + kMsgEntryCount);
    if (count == 0)
        return fail(reason, "no entries");
    // Dividing avoids an overflow in count * 8. A file of 100 bytes has 16 after the 84-byte
    // header, room for 2 entries.
    if (count > (size - kMsgEntryTable) / kMsgEntrySize)
        return fail(reason, "entry table runs past the end");
    for (int s = 0; s < kMsgStages; ++s) {
        const uint32_t w = u32At(data + kMsgStageWords + 4 * static_cast<size_t>(s));
        // The field has five bits and can hold 31, but only 0 to 16 pass.
        if (msgBackground(w) >= kMsgBackgrounds)
            return fail(reason, "stage " + std::to_string(s) + " names background " +
                                    std::to_string(msgBackground(w)));
        out.stageWords[s] = w;
    }
    std::vector<bool> good(size, false);
    out.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + kMsgEntryTable + kMsgEntrySize * i;
        MsgEntryInf entry{u32At(e), e[4], e[5], e[7]};
        if (entry.script >= size)
            return fail(reason, "entry " + std::to_string(i) + " starts outside the file");
        if (!checkScript(data, size, entry.script, good, reason))
            return false;
        out.entries.push_back(entry);
    }
    return true;
}
