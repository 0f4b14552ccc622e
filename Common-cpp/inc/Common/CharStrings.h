#pragma once
// Byte strings at the library's edges: UTF-8 for the wire and the log, the
// system's active code page for narrow operating-system calls.

#include "Common/JString.h"

namespace Corvane::Common {

class BaseCharString : public Base, public virtual ToString {
public:
    ~BaseCharString() override;
    virtual const char* cstr() const { return mBuffer; }
    virtual operator JString() const { return toJString(); }
    virtual JString toJString() const = 0;
    virtual unsigned size() const = 0;
    unsigned length() const { return mLength; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

protected:
    BaseCharString();
    BaseCharString(const BaseCharString& other);
    // Takes a copy of count bytes and adds the terminator.
    void setBytes(const char* bytes, unsigned count);
    // Bytes held, without the terminator.
    unsigned storedBytes() const;

    char* mBuffer;
    unsigned mLength;
};

class UTF8String : public BaseCharString {
public:
    UTF8String();
    UTF8String(const UTF8String& other);
    UTF8String(const JString& text);
    UTF8String(const char* utf8);
    UTF8String& operator=(const UTF8String& other);
    UTF8String& operator=(const JString& text);
    UTF8String& operator=(const char* utf8);

    JString toJString() const override;
    unsigned size() const override;

    // Characters in count bytes by the lead-byte rule.
    static unsigned countCharacters(const char* bytes, unsigned count);
};

class ANSIString : public BaseCharString {
public:
    ANSIString();
    ANSIString(const ANSIString& other);
    ANSIString(const JString& text);
    ANSIString(const wchar_t* text);
    ANSIString(const char* bytes);
    ANSIString& operator=(const ANSIString& other);
    ANSIString& operator=(const JString& text);
    ANSIString& operator=(const char* bytes);

    JString toJString() const override;
    unsigned size() const override { return mLength; }
};

namespace Internal {
// The platform's converters, with the counting convention of the Windows
// calls: a null destination asks for the number of units needed.
int wideToNarrow(bool utf8, const wchar_t* text, int units, char* out, int outBytes);
int narrowToWide(bool utf8, const char* bytes, int count, wchar_t* out, int outUnits);
} // namespace Internal

} // namespace Corvane::Common
