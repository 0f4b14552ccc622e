// The platform's text converters. On Windows the system's own; elsewhere a
// plain UTF-8 coder serves both (the narrow code page there is UTF-8).

#include "Common/CharStrings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace Corvane::Common::Internal {

#ifdef _WIN32

// With a null out the size is passed as 0, which makes the system call return the number of bytes
// needed instead of writing. Passing nonzero units also means no terminator is added.
int wideToNarrow(bool utf8, const wchar_t* text, int units, char* out, int outBytes)
{
    return WideCharToMultiByte(utf8 ? CP_UTF8 : CP_ACP, 0, text, units, out, out ? outBytes : 0,
                               nullptr, nullptr);
}

int narrowToWide(bool utf8, const char* bytes, int count, wchar_t* out, int outUnits)
{
    return MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, 0, bytes, count, out, out ? outUnits : 0);
}

#else

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-16 units (a lone surrogate becomes the replacement).
char32_t nextCodePoint(const wchar_t* text, int units, int& i)
{
    // i moves on before the unit is judged, so the caller's loop advances on malformed text too.
    char32_t c = char32_t(text[i++]);
    if (c > 0xFFFF) // a whole code point where wchar_t is 32 bits wide
        return c <= 0x10FFFF ? c : kReplacement;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < units) {
            char32_t low = char32_t(text[i]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++i;
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        // The unit after a lone high surrogate has not been consumed and is read on its own next.
        return kReplacement;
    }
    return c >= 0xDC00 && c <= 0xDFFF ? kReplacement : c;
}
} // namespace

// Returns the bytes written, or with a null out the bytes needed, so callers can measure first and
// convert second. No terminator is written.
int wideToNarrow(bool, const wchar_t* text, int units, char* out, int outBytes)
{
    int n = 0;
    for (int i = 0; i < units;) {
        const char32_t c = nextCodePoint(text, units, i);
        unsigned char bytes[4];
        int len;
        if (c < 0x80) {
            bytes[0] = (unsigned char)c;
            len = 1;
        } else if (c < 0x800) {
            // U+00E9, for example, becomes C3 A9.
            bytes[0] = (unsigned char)(0xC0 | (c >> 6));
            bytes[1] = (unsigned char)(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            bytes[0] = (unsigned char)(0xE0 | (c >> 12));
            bytes[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | (c & 0x3F));
            len = 3;
        } else {
            bytes[0] = (unsigned char)(0xF0 | (c >> 18));
            bytes[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = (unsigned char)(0x80 | (c & 0x3F));
            len = 4;
        }
        if (out) {
            // Too small a buffer gives 0, though earlier characters may already be in out.
            if (n + len > outBytes)
                return 0;
            for (int k = 0; k < len; ++k)
                out[n + k] = char(bytes[k]);
        }
        n += len;
    }
    return n;
}

int narrowToWide(bool, const char* bytes, int count, wchar_t* out, int outUnits)
{
    int n = 0;
    auto put = [&](char32_t c) {
        // UTF-16 where wchar_t is 16 bits wide, whole code points otherwise.
        const int need = c >= 0x10000 && sizeof(wchar_t) == 2 ? 2 : 1;
        if (out) {
            if (n + need > outUnits)
                return false;
            if (need == 2) {
                // 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
                out[n] = wchar_t(0xD800 + ((c - 0x10000) >> 10));
                out[n + 1] = wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out[n] = wchar_t(c);
            }
        }
        n += need;
        return true;
    };
    for (int i = 0; i < count;) {
        const unsigned char lead = (unsigned char)bytes[i];
        // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they
        // get length 0, as do stray continuation bytes.
        int len = lead < 0x80                   ? 1
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                  : lead >= 0xE0 && lead < 0xF0 ? 3
                  : lead >= 0xF0 && lead < 0xF5 ? 4
                                                : 0;
        char32_t c = len == 1   ? lead
                     : len == 2 ? lead & 0x1F
                     : len == 3 ? lead & 0x0F
                                : lead & 0x07;
        int k = 1;
        for (; len > 1 && k < len && i + k < count; ++k) {
            const unsigned char b = (unsigned char)bytes[i + k];
            if ((b & 0xC0) != 0x80)
                break;
            c = (c << 6) | (b & 0x3F);
        }
        // Rejects sequences cut short, overlong forms such as E0 80 80, encoded surrogates and
        // values above U+10FFFF.
        const bool valid = len > 0 && k == len &&
                           !(len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
                           !(len == 4 && (c < 0x10000 || c > 0x10FFFF));
        if (!put(valid ? c : kReplacement))
            return 0;
        // A malformed sequence is skipped up to the byte that broke it, which is then read afresh:
        // E2 82 41 gives one replacement and then A.
        i += valid ? len : (k > 1 ? k : 1);
    }
    return n;
}

#endif

} // namespace Corvane::Common::Internal
