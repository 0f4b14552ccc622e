/*
 * Implements a wide-character string that owns its buffer, together with conversions from numbers
 * and UTF-8 and the shortening of C++ type names for display. Assignments end in assignUnits,
 * which replaces the buffer, while += appends and grows it with room to spare. Numbers become text
 * through format and vformat. The text ends in a zero at mLength, and empty strings may share one
 * static buffer, so code that writes must first make sure the string has capacity of its own.
 */
#include "Common/JString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include "Common/CharStrings.h"
#include "Common/MemoryManagement.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace Corvane::Common {

namespace {

// The extra unit leaves room for the closing zero. Failure aborts, so callers use the result
// unchecked.
wchar_t* newBuffer(unsigned capacity)
{
    void* block = MemoryManagement::Internal::allocateCounted(capacity + 1, sizeof(wchar_t));
    if (!block)
        std::abort(); // out of memory: nothing sensible is left to do
    wchar_t* buffer = static_cast<wchar_t*>(block);
    buffer[0] = 0;
    return buffer;
}

// The buffer of every string made empty without a capacity: an embedded
// block, which deallocate leaves alone, so an empty string costs no block.
// Nothing writes into it: an append of nothing returns before writing.
wchar_t* emptyBuffer()
{
    using namespace MemoryManagement::Internal;
    // Local statics are set up at the first call, so strings built during the start-up of other
    // files can already use the buffer.
    alignas(8) static unsigned char room[embeddedCountedSpan(1, sizeof(wchar_t))];
    static wchar_t* const buffer = static_cast<wchar_t*>(embedCounted(room, 1, sizeof(wchar_t)));
    return buffer;
}

unsigned wideLength(const wchar_t* text)
{
    return text ? unsigned(std::wcslen(text)) : 0;
}

} // namespace

JString::JString() : mBuffer(emptyBuffer()), mCapacity(0), mLength(0) {}

JString::JString(unsigned capacity) : mBuffer(newBuffer(capacity)), mCapacity(capacity), mLength(0)
{
}

// mBuffer starts as null because assignUnits hands the old pointer to deallocateArray, which must
// not get an uninitialised one.
JString::JString(const JString& other) : ToString(), mBuffer(nullptr), mCapacity(0), mLength(0)
{
    assignUnits(other.mBuffer, other.mLength);
}

JString::JString(const wchar_t* text) : mBuffer(nullptr), mCapacity(0), mLength(0)
{
    assignUnits(text, wideLength(text));
}

JString::JString(const char* utf8) : mBuffer(nullptr), mCapacity(0), mLength(0)
{
    *this = utf8;
}

JString::~JString()
{
    MemoryManagement::deallocateArray(mBuffer);
}

// Fills the new buffer before releasing the old one, so text may point into mBuffer. It may be
// null if length is 0. Capacity becomes exactly length, which drops any spare room.
void JString::assignUnits(const wchar_t* text, unsigned length)
{
    wchar_t* buffer = emptyBuffer();
    if (length) {
        buffer = newBuffer(length);
        std::memcpy(buffer, text, length * sizeof(wchar_t));
        buffer[length] = 0;
    }
    MemoryManagement::deallocateArray(mBuffer);
    mBuffer = buffer;
    mCapacity = mLength = length;
}

JString& JString::operator=(const JString& other)
{
    if (this != &other)
        assignUnits(other.mBuffer, other.mLength);
    return *this;
}

JString& JString::operator=(const wchar_t* text)
{
    if (text && text >= mBuffer && text <= mBuffer + mLength) {
        // Part of our own text: copy it before the buffer goes.
        JString copy(text);
        return *this = copy;
    }
    assignUnits(text, wideLength(text));
    return *this;
}

JString& JString::operator=(const char* utf8)
{
    if (!utf8) {
        assignUnits(nullptr, 0);
        return *this;
    }
    return *this = UTF8String(utf8).toJString();
}

// Gives the decimal number, not the character: 65 becomes "65".
JString& JString::operator=(unsigned char value)
{
    return *this = format(L"%hhu", value);
}

JString& JString::operator=(short value)
{
    return *this = format(L"%hd", value);
}

JString& JString::operator=(unsigned short value)
{
    return *this = format(L"%hu", value);
}

JString& JString::operator=(int value)
{
    return *this = format(L"%d", value);
}

JString& JString::operator=(unsigned int value)
{
    return *this = format(L"%u", value);
}

JString& JString::operator=(long long value)
{
    return *this = format(L"%lld", value);
}

// %f prints six decimals, so 1.5 becomes "1.500000".
JString& JString::operator=(float value)
{
    return *this = format(L"%f", double(value));
}

JString& JString::operator=(double value)
{
    return *this = format(L"%f", value);
}

JString& JString::operator=(bool value)
{
    return *this = value ? L"true" : L"false";
}

// Lengths are compared first, which keeps memcmp inside both buffers. Zeros within the text count
// like other units.
bool JString::operator==(const JString& other) const
{
    return mLength == other.mLength &&
           std::memcmp(mBuffer, other.mBuffer, mLength * sizeof(wchar_t)) == 0;
}

JString& JString::operator+=(const JString& other)
{
    if (&other == this) {
        JString copy(other);
        return *this += copy;
    }
    if (other.mLength == 0)
        return *this;
    // total is at least 1 from here on, so a string on the shared empty buffer, with capacity 0,
    // gets a new buffer before anything is written.
    const unsigned total = mLength + other.mLength;
    if (total > mCapacity) {
        // At least twice the old room: a text built by many appends (a table's
        // toString) would otherwise copy all of itself at every append, and a
        // kilobyte of nested values from a peer took a minute to print.
        const unsigned room =
            mCapacity <= total / 2 || mCapacity >= 0x40000000u ? total : 2 * mCapacity;
        // Capacity 10 and total 11 give room for 20. Capacity 5 and total 11 give 11, since 2 * 5
        // would be too small.
        wchar_t* buffer = newBuffer(room);
        std::memcpy(buffer, mBuffer, mLength * sizeof(wchar_t));
        MemoryManagement::deallocateArray(mBuffer);
        mBuffer = buffer;
        mCapacity = room;
    }
    std::memcpy(mBuffer + mLength, other.mBuffer, other.mLength * sizeof(wchar_t));
    mLength = total;
    mBuffer[mLength] = 0;
    return *this;
}

// The temporary copies text first, so text may point into this string's own buffer.
JString& JString::operator+=(const wchar_t* text)
{
    return *this += JString(text);
}

// An empty sub is found at 0, except in an empty string, where the result is -1.
int JString::indexOf(const JString& sub) const
{
    if (mLength == 0 || sub.mLength > mLength)
        return -1;
    for (unsigned i = 0; i + sub.mLength <= mLength; ++i) {
        if (std::memcmp(mBuffer + i, sub.mBuffer, sub.mLength * sizeof(wchar_t)) == 0)
            return int(i);
    }
    return -1;
}

int JString::indexOf(wchar_t c) const
{
    return indexOf(c, 0);
}

int JString::indexOf(wchar_t c, unsigned from) const
{
    for (unsigned i = from; i < mLength; ++i) {
        if (mBuffer[i] == c)
            return int(i);
    }
    return -1;
}

// Going through unsigned char keeps a char above 127 from turning negative where char is signed:
// byte 0xE9 searches for unit 0xE9.
int JString::indexOf(char c) const
{
    return indexOf(wchar_t(static_cast<unsigned char>(c)), 0);
}

int JString::lastIndexOf(wchar_t c) const
{
    for (unsigned i = mLength; i > 0; --i) {
        if (mBuffer[i - 1] == c)
            return int(i - 1);
    }
    return -1;
}

// Searches backwards with from itself included. i runs one ahead of the index it tests, so the
// unsigned counter can stop at 0.
int JString::lastIndexOf(char c, unsigned from) const
{
    if (from >= mLength)
        return -1;
    const wchar_t unit = wchar_t(static_cast<unsigned char>(c));
    for (unsigned i = from + 1; i > 0; --i) {
        if (mBuffer[i - 1] == unit)
            return int(i - 1);
    }
    return -1;
}

int JString::lastIndexOf(char c) const
{
    return mLength ? lastIndexOf(c, mLength - 1) : -1;
}

bool JString::startsWith(const JString& prefix) const
{
    return mLength >= prefix.mLength &&
           std::memcmp(mBuffer, prefix.mBuffer, prefix.mLength * sizeof(wchar_t)) == 0;
}

// The bounds may come in either order: (5, 2) and (2, 5) both give units 2 to 4. A bound past the
// end gives an empty string, not a shortened one.
JString JString::substring(unsigned a, unsigned b) const
{
    const unsigned lo = a < b ? a : b;
    const unsigned hi = a < b ? b : a;
    JString result;
    if (hi <= mLength)
        result.assignUnits(mBuffer + lo, hi - lo);
    return result;
}

JString JString::substring(unsigned start) const
{
    return substring(start, mLength);
}

// From "abcdef", start 2 and count 3 leave "ab" plus "f". A range that runs past the end returns
// an empty string, not the original.
JString JString::deleteChars(unsigned start, unsigned count) const
{
    JString result;
    // Subtracting start avoids the unsigned wrap that start + count could cause.
    if (start > mLength || count > mLength - start)
        return result;
    JString head = substring(0, start);
    JString tail = substring(start + count);
    head += tail;
    return head;
}

// Works from left to right and never searches the inserted text again: "aaa" with "aa" replaced by
// "a" gives "a" plus the rest "a".
JString JString::replace(const JString& match, const JString& replacement) const
{
    // An empty match would be found again and again; there is nothing to replace.
    if (match.mLength == 0)
        return *this;
    JString rest(*this);
    JString result;
    int i;
    while (rest.mLength && (i = rest.indexOf(match)) >= 0) {
        result += rest.substring(0, unsigned(i));
        result += replacement;
        rest = rest.substring(unsigned(i) + match.mLength);
    }
    result += rest;
    return result;
}

// Skips leading white space, takes one optional sign and stops at the first non-digit; without
// digits the result is 0. The unsigned arithmetic wraps on overflow, and it lets "-2147483648"
// through, whose digits alone would not fit a 32-bit int.
int JString::toInt() const
{
    unsigned i = 0;
    while (i < mLength && (mBuffer[i] == L' ' || (mBuffer[i] >= L'\t' && mBuffer[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < mLength && (mBuffer[i] == L'+' || mBuffer[i] == L'-'))
        negative = mBuffer[i++] == L'-';
    unsigned value = 0;
    for (; i < mLength && mBuffer[i] >= L'0' && mBuffer[i] <= L'9'; ++i)
        value = value * 10 + unsigned(mBuffer[i] - L'0');
    return int(negative ? 0u - value : value);
}

ANSIString JString::toANSIString() const
{
    return ANSIString(*this);
}

UTF8String JString::toUTF8String() const
{
    return UTF8String(*this);
}

JString& JString::toString(JString& out, bool) const
{
    out += L"\"";
    out += *this;
    out += L"\"";
    return out;
}

JString JString::format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    JString result = vformat(fmt, args);
    va_end(args);
    return result;
}

JString JString::vformat(const wchar_t* fmt, va_list args)
{
    JString result;
    if (!fmt)
        return result;
    wchar_t local[256];
    wchar_t* buffer = local;
    std::size_t units = sizeof local / sizeof local[0];
    for (;;) {
        // vswprintf uses up the list it is given, so each attempt needs a fresh copy.
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buffer, units, fmt, copy);
        va_end(copy);
        if (n >= 0 && std::size_t(n) < units) {
            result.assignUnits(buffer, unsigned(n));
            break;
        }
        // Some runtimes report the needed length, others only failure.
        const std::size_t next = n >= 0 ? std::size_t(n) + 1 : units * 2;
        if (buffer != local)
            std::free(buffer);
        // Cleared so that the free after the loop can't release the same block again.
        buffer = nullptr;
        // A reported length of 300 asks for 301 units next; a bare failure doubles 256 to 512. The
        // cap also ends the loop for a format that fails at every size, and the result is then
        // empty.
        if (next > (std::size_t(1) << 26))
            break; // not a text anyone can use
        units = next;
        buffer = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
        if (!buffer)
            break;
    }
    if (buffer && buffer != local)
        std::free(buffer);
    return result;
}

JString operator+(const JString& a, const JString& b)
{
    JString result(a);
    result += b;
    return result;
}

JString operator+(const JString& a, const wchar_t* b)
{
    return a + JString(b);
}

JString operator+(const wchar_t* a, const JString& b)
{
    return JString(a) + b;
}

JString operator+(const JString& a, const char* b)
{
    return a + JString(b);
}

// The number's text comes from operator=, so this overload and those below format just like the
// matching assignment.
JString operator+(const JString& a, int b)
{
    JString text;
    text = b;
    return a + text;
}

JString operator+(const JString& a, unsigned char b)
{
    JString text;
    text = b;
    return a + text;
}

JString operator+(const JString& a, unsigned short b)
{
    JString text;
    text = b;
    return a + text;
}

JString operator+(const JString& a, bool b)
{
    JString text;
    text = b;
    return a + text;
}

// ToString

JString ToString::typeToString() const
{
    return L"(" + shortTypeName(typeid(*this).name()) + L")";
}

JString ToString::toString(bool withTypes) const
{
    JString out;
    toString(out, withTypes);
    return out;
}

JString prettifyTypeName(const char* name)
{
    JString text(name);
    // Has to run before the spaces are removed, or "unsigned char" would no longer match. For the
    // same reason the lone space comes last in the list below.
    text = text.replace(L"unsigned char", L"uchar");
    for (const wchar_t* word : {L"class ", L"struct ", L"union ", L"enum ", L" "})
        text = text.replace(word, L"");
    text = text.replace(L"*", L"[]");
    // Each pass strips the qualifier before the last colon, back to the nearest '<' or ',' or to
    // the start. "A::B<C::D>" becomes "A::B<D>", then "B<D>".
    for (int p; (p = text.lastIndexOf(':')) >= 0;) {
        JString head = text.substring(0, unsigned(p));
        const int lt = head.lastIndexOf('<');
        const int cm = head.lastIndexOf(',');
        const int cut = cm < lt ? lt : cm;
        JString kept = cut >= 0 ? head.substring(0, unsigned(cut) + 1) : JString();
        text = kept + text.substring(unsigned(p) + 1);
    }
    return text;
}

JString demangledTypeName(const char* rawTypeidName)
{
#if defined(__GNUC__)
    int status = 0;
    // Returns a malloc block that has to be freed here, or null on failure, which free accepts;
    // the raw name is then the answer.
    char* demangled = abi::__cxa_demangle(rawTypeidName, nullptr, nullptr, &status);
    if (demangled && status == 0) {
        JString result(demangled);
        std::free(demangled);
        return result;
    }
    std::free(demangled);
#endif
    return JString(rawTypeidName);
}

// The temporary UTF8String lives until the end of the full expression, so cstr() stays valid
// during the call.
JString shortTypeName(const char* rawTypeidName)
{
    return prettifyTypeName(demangledTypeName(rawTypeidName).toUTF8String().cstr());
}

} // namespace Corvane::Common
