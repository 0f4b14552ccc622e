/*
 * Parses the trophy text into records whose strings stay scrambled in memory, and unscrambles one
 * string at a time when it is asked for. An entry in the text is an '@' line with an id, then a
 * name line and two groups of three lines. A record counts as filled when its id equals its own
 * index, which is what the getters test before they touch the text.
 */
#include "game/base/trophytext.h"

#include <cstdlib>
#include <cstring>

#include "core/random.h"

TrophyRecordInf g_trophyTable[kTrophyIds];

namespace {

// The scrambler's key: start byte, first step and the step's growth.
constexpr uint8_t kKey = 0x3c;
constexpr uint8_t kStep = 0x1d;
constexpr uint8_t kGrowth = 0x0b;

// The next line of the text: [start, end) and the position after its break.
struct Line {
    size_t start, end, next;
};

// "\r\n", a lone '\r' and a lone '\n' each count as one break. At the end of the data the line is
// empty and next stays at size, so an entry cut short gets empty strings and no read past the end.
Line nextLine(const uint8_t* d, size_t size, size_t at)
{
    Line l{at, at, at};
    while (l.end < size && d[l.end] != '\r' && d[l.end] != '\n')
        ++l.end;
    l.next = l.end;
    if (l.next < size && d[l.next] == '\r')
        ++l.next;
    if (l.next < size && d[l.next] == '\n')
        ++l.next;
    return l;
}

void copyLine(const uint8_t* d, const Line& l, char* out)
{
    size_t n = l.end - l.start;
    // Longer lines are cut to leave room for the terminator, which is scrambled along with the
    // text.
    if (n > kTrophyTextSize - 1)
        n = kTrophyTextSize - 1;
    std::memcpy(out, d + l.start, n);
    out[n] = '\0';
    scrambleTrophyText(out, kTrophyTextSize);
}

// "%d" of the line after its first character: an optional sign and digits;
// false when there are none or the value is out of range.
bool readId(const uint8_t* d, const Line& l, int& id)
{
    // Skips the '@', so the line must not be empty; parseTrophyText has checked that. Whatever
    // follows the digits is ignored.
    size_t at = l.start + 1;
    while (at < l.end && (d[at] == ' ' || d[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < l.end && (d[at] == '-' || d[at] == '+'))
        negative = d[at++] == '-';
    long v = 0;
    size_t digits = 0;
    while (at < l.end && d[at] >= '0' && d[at] <= '9' && digits < 10) {
        v = v * 10 + (d[at++] - '0');
        ++digits;
    }
    if (!digits)
        return false;
    id = static_cast<int>(negative ? -v : v);
    return true;
}

void clearRecord(TrophyRecordInf& r, RandInf& filler)
{
    // Fills everything behind the id with pseudo-random bytes, so id must be the first member.
    // Each byte takes two draws and keeps the low byte of the second.
    auto* p = reinterpret_cast<uint8_t*>(&r) + sizeof r.id;
    for (size_t i = 0; i < sizeof r - sizeof r.id; ++i) {
        rand16(filler);
        p[i] = static_cast<uint8_t>(rand16(filler));
    }
    r.id = -1;
}

// One buffer serves both getters, so a returned string holds only until the next call to either;
// copy it to keep two at once.
const char* unscrambled(const char* text)
{
    static char buffer[kTrophyTextSize];
    unscrambleTrophyText(text, buffer, sizeof buffer);
    return buffer;
}

} // namespace

void scrambleTrophyText(char* text, size_t size)
{
    uint8_t key = kKey, step = kStep;
    for (size_t i = 0; i < size; ++i) {
        // The terminator has to be spotted before the XOR hides it. Its byte is scrambled too, and
        // what lies behind it is left alone. The key runs 0x3c, 0x59, 0x81: the step itself grows
        // by 0x0b each time.
        const bool last = text[i] == '\0';
        text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kGrowth);
        if (last)
            return;
    }
}

bool unscrambleTrophyText(const char* in, char* out, size_t size)
{
    uint8_t key = kKey, step = kStep;
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(static_cast<uint8_t>(in[i]) ^ key);
        key = static_cast<uint8_t>(key + step);
        step = static_cast<uint8_t>(step + kGrowth);
        if (out[i] == '\0')
            return true;
    }
    // No terminator turned up within size, so the output is made an empty string instead of an
    // unterminated one.
    if (size)
        out[0] = '\0';
    return false;
}

int parseTrophyText(const uint8_t* d, size_t size, TrophyRecordInf* table, RandInf& filler)
{
    for (int i = 0; i < kTrophyIds; ++i)
        clearRecord(table[i], filler);
    if (!d)
        return 0;
    int entries = 0;
    size_t at = 0;
    while (at < size) {
        const Line l = nextLine(d, size, at);
        at = l.next;
        if (l.end > l.start && d[l.start] == '\\')
            break;
        if (l.end == l.start || d[l.start] != '@')
            continue;
        int id = -1;
        // Only the '@' line is skipped; the lines after it go through this loop like others and
        // are passed over unless they start with '@' or a backslash.
        if (!readId(d, l, id) || id < 0 || id >= kTrophyIds)
            continue;
        TrophyRecordInf& r = table[id];
        // An id seen twice keeps the later entry, and this removes the remains of longer earlier
        // texts. Both still count in entries.
        clearRecord(r, filler);
        r.id = id;
        // The seven lines after the id are taken as they come, even if empty or starting with '@'
        // or a backslash.
        Line text = nextLine(d, size, at);
        copyLine(d, text, r.name);
        at = text.next;
        for (int k = 0; k < 6; ++k) {
            text = nextLine(d, size, at);
            // k runs through group 0 and then group 1: k = 4 is lines[1][1].
            copyLine(d, text, r.lines[k / 3][k % 3]);
            at = text.next;
        }
        ++entries;
    }
    return entries;
}

const char* getTrophyName(int id)
{
    if (id < 0 || id >= kTrophyIds || g_trophyTable[id].id != id)
        return nullptr;
    return unscrambled(g_trophyTable[id].name);
}

const char* getTrophyLine(int id, int group, int line)
{
    if (id < 0 || id >= kTrophyIds || g_trophyTable[id].id != id || group < 0 || group > 1 ||
        line < 0 || line > 2)
        return nullptr;
    return unscrambled(g_trophyTable[id].lines[group][line]);
}
