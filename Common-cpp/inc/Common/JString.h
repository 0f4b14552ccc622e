/*
 * Holds text as wide units in a buffer the object owns, with length and capacity kept beside it so
 * that neither needs a scan. Text comes in through the constructors, the assignments or format,
 * grows through += and the + operators, and leaves as cstr or as one of the two byte strings.
 * Builders inside the library can skip the copy by handing over a finished buffer through the
 * private Adopt constructor.
 */
#pragma once
// The library's UTF-16 string: a value with an exactly sized buffer from the
// pooled allocator.

#include <cstdarg>

#include "Common/ToString.h"

namespace Corvane::Common {

// Declared only, since CharStrings.h includes this header; code that calls the two conversions
// needs that header for the complete types.
class ANSIString;
class UTF8String;

namespace Internal {
struct StringBuilding;
}

class JString : public virtual ToString {
public:
    JString();
    // Explicit, so that a number passed where a JString is expected does not silently become a
    // string of that capacity.
    explicit JString(unsigned capacity);
    JString(const JString& other);
    JString(const wchar_t* text);
    JString(const char* utf8);
    ~JString() override;

    JString& operator=(const JString& other);
    JString& operator=(const wchar_t* text);
    JString& operator=(const char* utf8);
    JString& operator=(unsigned char value);
    JString& operator=(short value);
    JString& operator=(unsigned short value);
    JString& operator=(int value);
    JString& operator=(unsigned int value);
    JString& operator=(long long value);
    JString& operator=(float value);
    JString& operator=(double value);
    JString& operator=(bool value);

    bool operator==(const JString& other) const;
    bool operator!=(const JString& other) const { return !(*this == other); }

    JString& operator+=(const JString& other);
    JString& operator+=(const wchar_t* text);

    unsigned length() const { return mLength; }
    unsigned capacity() const { return mCapacity; }
    // The object's own buffer, not a copy: don't keep the pointer beyond the string's life or a
    // change to it.
    const wchar_t* cstr() const { return mBuffer; }
    // An index at or past the length gives 0: with "abc", charAt(2) is 'c' and charAt(3) is 0.
    wchar_t charAt(unsigned index) const { return index < mLength ? mBuffer[index] : 0; }

    int indexOf(const JString& sub) const;
    int indexOf(wchar_t c) const;
    int indexOf(wchar_t c, unsigned from) const;
    int indexOf(char c) const;
    int lastIndexOf(wchar_t c) const;
    int lastIndexOf(char c, unsigned from) const;
    int lastIndexOf(char c) const;
    bool startsWith(const JString& prefix) const;
    JString substring(unsigned a, unsigned b) const;
    JString substring(unsigned start) const;
    JString deleteChars(unsigned start, unsigned count) const;
    JString replace(const JString& match, const JString& replacement) const;
    int toInt() const;
    ANSIString toANSIString() const;
    UTF8String toUTF8String() const;

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

    // printf-style wide formatting into a new string; never cuts the text.
    static JString format(const wchar_t* format, ...);
    static JString vformat(const wchar_t* format, va_list args);

private:
    friend struct Internal::StringBuilding;
    // Takes over buffer, a counted array of length + 1 units ending in 0.
    struct Adopt {};
    // Copies nothing and checks nothing. Capacity leaves out the terminator: a buffer of 6 units
    // holding "hello" gives length 5 and capacity 5.
    JString(Adopt, wchar_t* buffer, unsigned length)
        : mBuffer(buffer), mCapacity(length), mLength(length)
    {
    }

    void assignUnits(const wchar_t* text, unsigned length);

    wchar_t* mBuffer;
    unsigned mCapacity;
    unsigned mLength;
};

JString operator+(const JString& a, const JString& b);
JString operator+(const JString& a, const wchar_t* b);
JString operator+(const wchar_t* a, const JString& b);
JString operator+(const JString& a, const char* b);
JString operator+(const JString& a, int b);
JString operator+(const JString& a, unsigned char b);
JString operator+(const JString& a, unsigned short b);
JString operator+(const JString& a, bool b);

} // namespace Corvane::Common
