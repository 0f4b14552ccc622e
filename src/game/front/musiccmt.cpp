#include "game/front/musiccmt.h"

#include <cstring>

namespace {

bool isBreak(uint8_t c)
{
    return c == '\r' || c == '\n';
}

void skipBreaks(const uint8_t*& pos, size_t& remaining)
{
    while (remaining > 0 && isBreak(*pos)) {
        ++pos;
        --remaining;
    }
}

} // namespace

void copyTextLine(char* field, const uint8_t*& pos, size_t& remaining)
{
    size_t n = 0;
    size_t len = 0;
    while (len < remaining && !isBreak(pos[len]))
        ++len;
    // Whole characters only: a lead byte without its second byte would make
    // a reader that steps by pairs run past the terminator.
    // A NUL ends the field's text: what follows it would never be shown.
    size_t i = 0;
    while (i < len && pos[i] != 0) {
        const size_t width =
            isSjisLead(pos[i]) && i + 1 < len && !isBreak(pos[i + 1]) && pos[i + 1] != 0 ? 2 : 1;
        if (n + width > kMusicLineSize - 1)
            break;
        if (width == 1 && isSjisLead(pos[i]))
            break; // a lead byte at the line's end has no character to finish
        std::memcpy(field + n, pos + i, width);
        n += width;
        i += width;
    }
    field[n] = '\0';
    pos += len;
    remaining -= len;
    skipBreaks(pos, remaining);
}

void skipTextLine(const uint8_t*& pos, size_t& remaining)
{
    while (remaining > 0 && !isBreak(*pos)) {
        ++pos;
        --remaining;
    }
    skipBreaks(pos, remaining);
}

int parseMusicComments(const uint8_t* text, size_t size, MusicCommentEntry* out, int capacity)
{
    if (!text)
        return 0;
    const uint8_t* pos = text;
    size_t remaining = size;
    skipBreaks(pos, remaining);
    int count = 0;
    MusicCommentEntry scratch;
    while (remaining > 0) {
        if (*pos != '@') {
            skipTextLine(pos, remaining);
            continue;
        }
        ++pos;
        --remaining;
        MusicCommentEntry& e = out && count < capacity ? out[count] : scratch;
        std::memset(&e, 0, sizeof e);
        copyTextLine(e.file, pos, remaining);
        copyTextLine(e.title, pos, remaining);
        for (char* line : e.lines)
            copyTextLine(line, pos, remaining);
        ++count;
    }
    return count;
}
