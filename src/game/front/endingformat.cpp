/*
 * Checks an ending file once at load and then reads its records in place. parseEndingFile walks
 * from the first record to the first one that ends the script, testing sizes and arguments on the
 * way. The readers after it do little or no checking of their own, so they should be given only
 * records that passed this walk.
 */
#include "game/front/endingformat.h"

#include "game/front/endingoptable.h"
#include "game/stage/msgformat.h"

#include <cstring>

namespace {

// Builds the value byte by byte, low byte first, so p needs no alignment: 10 01 00 00 in hex is
// 0x110.
uint32_t u32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false so that a check can report and leave in one statement; reason may be null.
bool fail(std::string* reason, const std::string& why)
{
    if (reason)
        *reason = why;
    return false;
}

// What one record's arguments must hold beyond their length.
const char* checkArgs(const EndingRecordInf& r, const EndingOpInfo& info)
{
    size_t at = 0;
    for (const char* f = info.args; *f; ++f) {
        if (*f == 'i') {
            at += 4;
            continue;
        }
        const uint8_t* p = r.args + at;
        // This would wrap round if the integers ran past the record, so the caller tests the
        // minimum size first.
        const size_t avail = r.size - at;
        if (*f == 's') {
            char text[kMsgTextBuffer];
            if (descrambleMsgText(p, avail, text) < 0)
                return "text does not end in its record";
        } else {
            const void* zero = std::memchr(p, 0, avail);
            if (!zero)
                return "name does not end in its record";
            // The closing zero must fit as well, so a name may have at most kEndingNameBuffer - 1
            // characters.
            if (static_cast<const uint8_t*>(zero) - p >= static_cast<ptrdiff_t>(kEndingNameBuffer))
                return "name too long";
        }
        break; // a text or a name takes the rest of the record
    }
    switch (info.kind) {
    case EndingOpKind::Load: {
        const int32_t slot = endingArgInt(r, 0);
        if (slot < 0 || slot >= kEndingPictureFiles)
            return "picture file slot out of range";
        break;
    }
    case EndingOpKind::Picture: {
        const int32_t sprite = endingArgInt(r, 0), file = endingArgInt(r, 1),
                      script = endingArgInt(r, 2);
        if (sprite < 0 || sprite >= kEndingPictures)
            return "picture sprite out of range";
        if (file < 0 || file >= kEndingPictureFiles)
            return "picture file out of range";
        if (script < 0)
            return "negative picture script";
        break;
    }
    default:
        break;
    }
    return nullptr;
}

} // namespace

// Does no bounds check; the header must be readable. The size is one byte, so a record holds at
// most 255 argument bytes.
EndingRecordInf readEndingRecord(const uint8_t* at)
{
    EndingRecordInf r;
    r.time = static_cast<uint16_t>(at[0] | at[1] << 8);
    r.op = at[2];
    r.size = at[3];
    r.args = at + kEndingRecordHeader;
    return r;
}

// Word 1 covers bytes 4 to 7 and needs a size of 8 or more; a word that is not wholly there reads
// as 0.
int32_t endingArgInt(const EndingRecordInf& r, int word)
{
    const size_t at = static_cast<size_t>(word) * 4;
    if (at + 4 > r.size)
        return 0;
    return static_cast<int32_t>(u32At(r.args + at));
}

// The pointer leads into the file's own bytes and lasts only as long as they do.
const char* endingArgName(const EndingRecordInf& r, int words)
{
    const size_t at = static_cast<size_t>(words) * 4;
    if (at >= r.size)
        return "";
    return reinterpret_cast<const char*>(r.args + at);
}

bool parseEndingFile(const uint8_t* data, size_t size, size_t& start, std::string* reason)
{
    start = 0;
    if (!data || size < kEndingHeaderSize)
        return fail(reason, "file shorter than its header");
    const uint32_t first = u32At(data + kEndingStartWord);
    if (first < kEndingHeaderSize || first >= size)
        return fail(reason, "first record at " + std::to_string(first) + " outside the file");
    size_t at = first;
    for (;;) {
        // Comparing with what is left, size - at, avoids a sum that could overflow; the test
        // before it keeps the subtraction from wrapping.
        if (at >= size || kEndingRecordHeader > size - at)
            return fail(reason, "script has no end record");
        const EndingRecordInf r = readEndingRecord(data + at);
        const std::string where = "record at " + std::to_string(at);
        if (r.size > size - at - kEndingRecordHeader)
            return fail(reason, where + " runs past the end");
        if (endingOpEnds(r.op))
            break;
        if (r.size < endingMinArgs(r.op))
            return fail(reason, where + " is too short for opcode " + std::to_string(r.op));
        // Relies on every opcode that gets past endingOpEnds having a table entry.
        if (const char* why = checkArgs(r, *endingOpInfo(r.op)))
            return fail(reason, where + ": " + why);
        at += kEndingRecordHeader + r.size;
    }
    // Set only on success; after a failure start stays 0.
    start = first;
    return true;
}
