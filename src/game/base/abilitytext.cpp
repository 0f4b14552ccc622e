#include "game/base/abilitytext.h"

#include <cstring>

namespace {

bool isBreak(uint8_t b)
{
    return b == '\r' || b == '\n' || b == '\f';
}

// The line at `at`: [start, end), and where the next line starts.
struct Line {
    size_t start, end, next;
};

Line nextLine(const uint8_t* d, size_t size, size_t at)
{
    Line l{at, at, at};
    while (l.end < size && !isBreak(d[l.end]))
        ++l.end;
    l.next = l.end;
    while (l.next < size && isBreak(d[l.next]))
        ++l.next;
    return l;
}

} // namespace

size_t copyShiftJisLine(char* out, const uint8_t* text, size_t length)
{
    constexpr size_t kRoom = kAbilityTextBytes - 1;
    // A zero byte ends the text as its readers will see it.
    if (const void* zero = std::memchr(text, 0, length))
        length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    size_t n = 0;
    while (n < length && n < kRoom) {
        const size_t width = isShiftJisLead(text[n]) ? 2 : 1;
        if (n + width > length || n + width > kRoom)
            break;
        n += width;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

int parseAbilityText(const uint8_t* data, size_t size, AbilityTextTable& table,
                     AbilityCardIdOfName idOf)
{
    std::memset(&table, 0, sizeof table);
    if (!data)
        return 0;
    int sections = 0;
    int card = -1; // the section being filled; -1 outside one or skipping
    int line = 0;
    for (size_t at = 0; at < size;) {
        const Line l = nextLine(data, size, at);
        at = l.next;
        if (l.end == l.start)
            continue;
        const uint8_t first = data[l.start];
        if (first == '\\')
            break;
        if (first == '@') {
            char name[kAbilityTextBytes];
            const size_t length = l.end - l.start - 1;
            card = -1;
            // A name longer than any line can hold belongs to no card.
            if (length < sizeof name) {
                std::memcpy(name, data + l.start + 1, length);
                name[length] = '\0';
                const int id = idOf ? idOf(name) : -1;
                if (id >= 0 && id < kAbilityTextCards) {
                    card = id;
                    ++sections;
                }
            }
            line = 0;
            continue;
        }
        if (card < 0 || first == '#' || line >= kAbilityTextLines)
            continue;
        copyShiftJisLine(table.lines[card][line++], data + l.start, l.end - l.start);
    }
    return sections;
}
