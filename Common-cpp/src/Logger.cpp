#include "Common/Logger.h"

#include "Common/CharStrings.h"

#include <cstdarg>
#include <cwchar>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <ctime>
#endif

namespace Corvane::Common {

constinit Logger globalLogger(DebugLevel::WARNINGS);

namespace {

const wchar_t* const kLevelNames[] = {L"FATAL", L"ERROR", L"WARNING", L"INFO", L"DEBUG"};

const wchar_t* levelName(int level)
{
    return level >= 0 && level <= 4 ? kLevelNames[level] : L"UNKNOWN";
}

struct LocalTime {
    int year, month, day, hour, minute, second, millis;
};

LocalTime readLocalTime()
{
    int year, month, day, hour, minute, second, millis;
#ifdef _WIN32
    SYSTEMTIME t;
    GetLocalTime(&t);
    year = t.wYear, month = t.wMonth, day = t.wDay;
    hour = t.wHour, minute = t.wMinute, second = t.wSecond, millis = t.wMilliseconds;
#else
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    hour = tm.tm_hour, minute = tm.tm_min, second = tm.tm_sec;
    millis =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000);
#endif
    return {year, month, day, hour, minute, second, millis};
}

JString localTimeText()
{
    const LocalTime t = readLocalTime();
    return JString::format(L"%04d-%02d-%02d %02d:%02d:%02d,%03d", t.year, t.month, t.day, t.hour,
                           t.minute, t.second, t.millis);
}

// The widest field a line pads, with its separating blank.
constexpr unsigned kWidestField = 60;
constexpr wchar_t kBlanks[] = L"                                                             ";
static_assert(sizeof kBlanks / sizeof kBlanks[0] == kWidestField + 2);
// The time (24 units) and the level, file, function and line fields padded.
constexpr unsigned kLineRoom = 24 + 8 + 31 + 61 + 6 + 64;

// The UTF-8 size of text: its length when it is plain ASCII, as the names
// and numbers of a line nearly always are.
unsigned utf8Size(const JString& text)
{
    const wchar_t* units = text.cstr();
    for (unsigned i = 0; i < text.length(); ++i)
        if (unsigned(units[i]) >= 0x80)
            return UTF8String(text).size();
    return text.length();
}

// Pads with blanks until the UTF-8 form is width bytes; never cuts. The
// blanks and the separator go in as one piece: a line is logged whenever a
// queue passes its warning level, so it is made with few allocations.
void appendPadded(JString& line, const JString& field, unsigned width)
{
    line += field;
    const unsigned bytes = utf8Size(field);
    const unsigned blanks = (bytes < width ? width - bytes : 0) + 1;
    line += kBlanks + (kWidestField + 1 - blanks);
}

JString fileComponent(const JString& file)
{
    const int slash = file.lastIndexOf(L'/');
    if (slash >= 1)
        return file.substring(unsigned(slash) + 1);
    const int backslash = file.lastIndexOf(L'\\');
    if (backslash >= 1)
        return file.substring(unsigned(backslash) + 1);
    return file;
}

JString functionText(JString name, int maxScopeQualifiers)
{
    for (;;) {
        unsigned colons = 0;
        for (unsigned i = 0; i < name.length(); ++i)
            colons += name.charAt(i) == L':';
        if (colons / 2 <= unsigned(maxScopeQualifiers))
            break;
        const int separator = name.indexOf(JString(L"::"));
        if (separator < 0)
            break;
        name = name.substring(unsigned(separator) + 2);
    }
    return name;
}

const wchar_t* boolText(bool value)
{
    return value ? L"true" : L"false";
}

} // namespace

JString& LogFormatOptions::toString(JString& out, bool) const
{
    out += JString::format(
        L"{addTime: %ls, addLevel: %ls, addFile: %ls, addFunction: %ls, addLine: %ls}",
        boolText(mAddTime), boolText(mAddLevel), boolText(mAddFile), boolText(mAddFunction),
        boolText(mAddLine));
    return out;
}

bool Logger::setDebugOutputLevel(int level)
{
    if (level > DebugLevel::ALL)
        return false;
    mLevel = level;
    return true;
}

namespace {

// A number in decimal into out (24 units), at least width units with
// leading zeros (the sign counted), as %0<width>d prints it; its length.
unsigned formatNumber(wchar_t* out, long long value, unsigned width)
{
    wchar_t reversed[24];
    unsigned n = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        reversed[n++] = wchar_t(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    const unsigned sign = value < 0 ? 1 : 0;
    while (n + sign < width && n < 23)
        reversed[n++] = L'0';
    if (sign)
        reversed[n++] = L'-';
    for (unsigned i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

// The head of a line (time and padded fields) and, when it fits, its text,
// built in one buffer on the stack: a line is logged whenever a queue passes
// its warning level, and this makes it with one allocation. fits() is false
// when something did not fit; the line is then made field by field.
class LineBuffer {
public:
    LineBuffer() { mUnits[0] = 0; }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    bool fits() const { return !mFull; }
    const wchar_t* units() const { return mUnits; }

    void append(const wchar_t* text, std::size_t n)
    {
        if (mFull || n > kUnits - 1 - mLength) {
            mFull = true;
            return;
        }
        std::wmemcpy(mUnits + mLength, text, n);
        mLength += unsigned(n);
        mUnits[mLength] = 0;
    }
    void appendNumber(long long value, unsigned width)
    {
        wchar_t digits[24];
        append(digits, formatNumber(digits, value, width));
    }
    // As appendPadded does, for field followed by suffix.
    void appendPadded(const wchar_t* field, std::size_t n, unsigned width,
                      const wchar_t* suffix = L"")
    {
        const std::size_t start = mLength;
        append(field, n);
        append(suffix, std::wcslen(suffix));
        if (mFull)
            return;
        const wchar_t* units = mUnits + start;
        const std::size_t count = mLength - start;
        std::size_t bytes = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (unsigned(units[i]) >= 0x80) {
                bytes = utf8Size(JString(std::wstring(units, count).c_str()));
                break;
            }
        }
        const unsigned blanks = unsigned(bytes < width ? width - bytes : 0) + 1;
        append(kBlanks + (kWidestField + 1 - blanks), blanks);
    }
    // The formatted text after the head; false (nothing added) when it does
    // not fit or does not format.
    bool appendFormatted(const wchar_t* format, va_list args)
    {
        if (mFull || !format)
            return false;
        const std::size_t room = kUnits - mLength;
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(mUnits + mLength, room, format, copy);
        va_end(copy);
        // A text with a zero unit in it is left to JString, which keeps it.
        if (n < 0 || std::size_t(n) >= room || std::wcslen(mUnits + mLength) != std::size_t(n)) {
            mUnits[mLength] = 0;
            return false;
        }
        mLength += unsigned(n);
        return true;
    }

private:
    static constexpr unsigned kUnits = 512;
    wchar_t mUnits[kUnits];
    unsigned mLength = 0;
    bool mFull = false;
};

void appendTime(LineBuffer& line)
{
    const LocalTime t = readLocalTime();
    // "%04d-%02d-%02d %02d:%02d:%02d,%03d "
    const int fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millis};
    const unsigned widths[] = {4, 2, 2, 2, 2, 2, 3};
    const wchar_t after[] = L"-- ::, ";
    for (unsigned i = 0; i < 7; ++i) {
        line.appendNumber(fields[i], widths[i]);
        line.append(after + i, 1);
    }
}

// As fileComponent and functionText, on the caller's text.
const wchar_t* fileStart(const wchar_t* file)
{
    const wchar_t* slash = std::wcsrchr(file, L'/');
    if (slash && slash > file)
        return slash + 1;
    const wchar_t* backslash = std::wcsrchr(file, L'\\');
    if (backslash && backslash > file)
        return backslash + 1;
    return file;
}

const wchar_t* functionStart(const wchar_t* name, int maxScopeQualifiers)
{
    for (;;) {
        unsigned colons = 0;
        for (const wchar_t* c = name; *c; ++c)
            colons += *c == L':';
        if (colons / 2 <= unsigned(maxScopeQualifiers))
            break;
        const wchar_t* separator = std::wcsstr(name, L"::");
        if (!separator)
            break;
        name = separator + 2;
    }
    return name;
}

} // namespace

void Logger::log(Logger& logger, int level, const wchar_t* file, const wchar_t* function,
                 bool withBrackets, unsigned int line, const wchar_t* format, ...)
{
    if (level > logger.mLevel || !logger.mListener)
        return;
    const LogFormatOptions& options = logger.mFormatOptions;
    file = file ? file : L"";
    function = function ? function : L"";
    LineBuffer head;
    if (options.getAddTime())
        appendTime(head);
    if (options.getAddLevel()) {
        const wchar_t* name = levelName(level);
        head.appendPadded(name, unsigned(std::wcslen(name)), 7);
    }
    if (options.getAddFile()) {
        const wchar_t* name = fileStart(file);
        head.appendPadded(name, unsigned(std::wcslen(name)), 30);
    }
    if (options.getAddFunction()) {
        const wchar_t* name = functionStart(function, options.getMaxScopeQualifiers());
        head.appendPadded(name, std::wcslen(name), 60, withBrackets ? L"()" : L"");
    }
    if (options.getAddLine()) {
        wchar_t digits[24];
        head.appendPadded(digits, formatNumber(digits, line, 0), 5);
    }
    va_list args;
    va_start(args, format);
    if (head.appendFormatted(format, args)) {
        va_end(args);
        logger.mListener->logOutput(level, JString(head.units()));
        return;
    }
    // Room for the time and the padded fields at once, so that appending
    // them does not copy the line again at every field.
    JString text(kLineRoom);
    if (options.getAddTime())
        text += localTimeText() + L" ";
    if (options.getAddLevel())
        appendPadded(text, levelName(level), 7);
    if (options.getAddFile())
        appendPadded(text, fileComponent(file), 30);
    if (options.getAddFunction()) {
        JString name = functionText(function, options.getMaxScopeQualifiers());
        if (withBrackets)
            name += L"()";
        appendPadded(text, name, 60);
    }
    if (options.getAddLine())
        appendPadded(text, JString::format(L"%u", line), 5);
    text += JString::vformat(format, args);
    va_end(args);
    logger.mListener->logOutput(level, text);
}

JString& Logger::toString(JString& out, bool) const
{
    out += JString::format(L"{debugLevel: %d, formatOptions: ", mLevel);
    mFormatOptions.toString(out);
    out += L"}";
    return out;
}

JString& JTime::toString(JString& out, bool) const
{
    out += JString::format(L"%d", mTime);
    return out;
}

JTime operator-(const JTime& a, const JTime& b)
{
    return JTime(int(unsigned(int(a)) - unsigned(int(b))));
}

bool operator<(const JTime& a, const JTime& b)
{
    return unsigned(int(a)) - unsigned(int(b)) >= 86400000u;
}

} // namespace Corvane::Common
