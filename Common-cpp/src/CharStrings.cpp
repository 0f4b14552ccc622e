/*
 * Holds narrow text in counted, zero-terminated heap blocks and converts it to and from the wide
 * JString. Assignment from a JString measures, allocates and encodes, then swaps the new block in
 * for the old one; toJString() runs the same two-pass scheme in the other direction. The block's
 * own count gives the bytes held, while mLength is kept beside it and means characters in the
 * UTF-8 class but bytes in the ANSI class. Code that replaces mBuffer must therefore set mLength
 * to match.
 */
#include "Common/CharStrings.h"

#include <cstdlib>
#include <cstring>

#include "Common/MemoryManagement.h"

namespace Corvane::Common {

namespace {

// Allocates one byte more than count for the terminator. Even an empty string owns a one-byte
// block, which storedBytes() relies on.
char* newBytes(unsigned count)
{
    void* block = MemoryManagement::Internal::allocateCounted(count + 1, 1);
    if (!block)
        std::abort(); // out of memory
    char* bytes = static_cast<char*>(block);
    bytes[count] = 0;
    return bytes;
}

// Length of a UTF-8 sequence by its lead byte; 0 for a stray continuation byte.
unsigned sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    // Any lead byte from 0xF0 up counts as four, with no check that the sequence is valid.
    return 4;
}

// Encodes text into a freshly allocated byte buffer; returns the byte count.
unsigned encode(bool utf8, const JString& text, char*& out)
{
    const int units = int(text.length());
    // The first pass has no output buffer and only measures; the second writes into a block of
    // exactly that size.
    int count = units ? Internal::wideToNarrow(utf8, text.cstr(), units, nullptr, 0) : 0;
    if (count < 0)
        count = 0;
    out = newBytes(unsigned(count));
    if (count)
        Internal::wideToNarrow(utf8, text.cstr(), units, out, count);
    out[count] = 0;
    return unsigned(count);
}

JString decode(bool utf8, const char* bytes, unsigned count)
{
    if (count == 0)
        return JString();
    const int units = Internal::narrowToWide(utf8, bytes, int(count), nullptr, 0);
    // A failed conversion gives an empty string, just as empty input does.
    if (units <= 0)
        return JString();
    wchar_t* wide = static_cast<wchar_t*>(
        MemoryManagement::Internal::allocateCounted(unsigned(units) + 1, sizeof(wchar_t)));
    if (!wide)
        std::abort();
    const int written = Internal::narrowToWide(utf8, bytes, int(count), wide, units);
    wide[written > 0 ? written : 0] = 0;
    JString result(wide); // stops at a decoded terminator
    MemoryManagement::deallocateArray(wide);
    return result;
}

} // namespace

// BaseCharString

BaseCharString::BaseCharString() : mBuffer(newBytes(0)), mLength(0) {}

BaseCharString::BaseCharString(const BaseCharString& other)
    : ToString(), Base(), mBuffer(nullptr), mLength(other.mLength)
{
    // Copies by the block's count, not mLength, which may be smaller: a two-byte UTF-8 character
    // has length 1.
    const unsigned count = other.storedBytes();
    mBuffer = newBytes(count);
    std::memcpy(mBuffer, other.mBuffer, count);
}

BaseCharString::~BaseCharString()
{
    MemoryManagement::deallocateArray(mBuffer);
}

// Leaves mLength to the caller. The new block is filled before the old one is freed, so bytes may
// point into the current buffer.
void BaseCharString::setBytes(const char* bytes, unsigned count)
{
    char* buffer = newBytes(count);
    if (count)
        std::memcpy(buffer, bytes, count);
    MemoryManagement::deallocateArray(mBuffer);
    mBuffer = buffer;
}

unsigned BaseCharString::storedBytes() const
{
    // Takes off the terminator that newBytes() added; with at least one byte in the block, the
    // result cannot wrap below zero.
    return MemoryManagement::getArrayCount(mBuffer) - 1;
}

JString& BaseCharString::toString(JString& out, bool) const
{
    out += toJString();
    return out;
}

// UTF8String

unsigned UTF8String::countCharacters(const char* bytes, unsigned count)
{
    unsigned characters = 0;
    for (unsigned i = 0; i < count;) {
        const unsigned step = sequenceLength(static_cast<unsigned char>(bytes[i]));
        ++characters;
        if (step == 0)
            break;
        i += step;
    }
    return characters;
}

UTF8String::UTF8String() = default;

UTF8String::UTF8String(const UTF8String& other) : ToString(), BaseCharString(other) {}

// The base constructor has already set up an empty block, which the assignment frees as it
// installs its own.
UTF8String::UTF8String(const JString& text)
{
    *this = text;
}

UTF8String::UTF8String(const char* utf8)
{
    *this = utf8;
}

UTF8String& UTF8String::operator=(const UTF8String& other)
{
    if (this != &other) {
        setBytes(other.mBuffer, other.storedBytes());
        mLength = other.mLength;
    }
    return *this;
}

UTF8String& UTF8String::operator=(const JString& text)
{
    char* bytes;
    const unsigned count = encode(true, text, bytes);
    MemoryManagement::deallocateArray(mBuffer);
    mBuffer = bytes;
    mLength = countCharacters(bytes, count);
    return *this;
}

UTF8String& UTF8String::operator=(const char* utf8)
{
    const unsigned count = utf8 ? unsigned(std::strlen(utf8)) : 0;
    setBytes(utf8, count);
    // Counts in mBuffer rather than utf8, which may be null or may have pointed into the block
    // just freed.
    mLength = countCharacters(mBuffer, count);
    return *this;
}

unsigned UTF8String::size() const
{
    // Walks the characters; a stray continuation byte ends the walk, and the
    // walk never passes the bytes actually held.
    const unsigned held = storedBytes();
    unsigned bytes = 0;
    for (unsigned c = 0; c < mLength && bytes < held; ++c) {
        const unsigned step = sequenceLength(static_cast<unsigned char>(mBuffer[bytes]));
        if (step == 0)
            break;
        bytes += step;
    }
    // A sequence cut short can step past the end: a lone C3 steps 2 with 1 byte held, so the
    // result is capped at 1.
    return bytes < held ? bytes : held;
}

// Since size() never exceeds storedBytes(), the extra byte is at most the terminator and stays
// inside the block.
JString UTF8String::toJString() const
{
    // Decoding covers the bytes the character walk passed plus one: the
    // terminator, or the stray byte that ended the walk.
    return decode(true, mBuffer, size() + 1);
}

// ANSIString

ANSIString::ANSIString() = default;

ANSIString::ANSIString(const ANSIString& other) : ToString(), BaseCharString(other) {}

ANSIString::ANSIString(const JString& text)
{
    *this = text;
}

ANSIString::ANSIString(const wchar_t* text)
{
    *this = JString(text);
}

ANSIString::ANSIString(const char* bytes)
{
    *this = bytes;
}

ANSIString& ANSIString::operator=(const ANSIString& other)
{
    if (this != &other) {
        setBytes(other.mBuffer, other.storedBytes());
        mLength = other.mLength;
    }
    return *this;
}

ANSIString& ANSIString::operator=(const JString& text)
{
    char* bytes;
    const unsigned count = encode(false, text, bytes);
    MemoryManagement::deallocateArray(mBuffer);
    mBuffer = bytes;
    // Bytes, not characters, so toJString() can pass mLength straight to decode().
    mLength = count;
    return *this;
}

ANSIString& ANSIString::operator=(const char* bytes)
{
    const unsigned count = bytes ? unsigned(std::strlen(bytes)) : 0;
    setBytes(bytes, count);
    mLength = count;
    return *this;
}

JString ANSIString::toJString() const
{
    return decode(false, mBuffer, mLength);
}

} // namespace Corvane::Common
