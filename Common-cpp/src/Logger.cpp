#include "Common/Logger.h"

#include "Common/CharStrings.h"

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

JString localTimeText()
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
    return JString::format(L"%04d-%02d-%02d %02d:%02d:%02d,%03d", year, month, day, hour, minute,
                           second, millis);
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

void Logger::log(Logger& logger, int level, const wchar_t* file, const wchar_t* function,
                 bool withBrackets, unsigned int line, const wchar_t* format, ...)
{
    if (level > logger.mLevel || !logger.mListener)
        return;
    const LogFormatOptions& options = logger.mFormatOptions;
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
    va_list args;
    va_start(args, format);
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
