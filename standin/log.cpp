/*
 * Formats log lines and writes them to standard error with the local time. logLine and logDebug
 * both end in writeLine, which drops the line when quiet is set; logDebug also needs verbose.
 * LibraryLines feeds the client library's own log lines into the same path.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "Common/CharStrings.h"

namespace standin {

namespace {

bool verboseLog = false;
bool quietLog = false;

void writeLine(const char* format, va_list args)
{
    if (quietLog)
        return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char text[2048];
    // Longer text is cut at 2047 characters and still ends in a zero.
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "%02d:%02d:%02d.%03ld %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 now.tv_nsec / 1000000, text);
    std::fflush(stderr);
}

class LibraryLines : public Corvane::Common::BaseListener {
public:
    void logOutput(int, const Corvane::Common::JString& line) override
    {
        const Corvane::Common::UTF8String text(line);
        // Passed as an argument, a percent sign in the library's text is not read as a format.
        logLine("%s", text.cstr());
    }
};

} // namespace

void setVerbose(bool on)
{
    verboseLog = on;
}

bool isVerbose()
{
    return verboseLog;
}

void setQuiet(bool on)
{
    quietLog = on;
}

void logLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

void logDebug(const char* format, ...)
{
    if (!verboseLog)
        return;
    va_list args;
    va_start(args, format);
    writeLine(format, args);
    va_end(args);
}

Corvane::Common::Logger& libraryLogger()
{
    // Built before logger and so destroyed after it, since logger is given a pointer to it.
    static LibraryLines lines;
    static Corvane::Common::Logger logger(Corvane::Common::DebugLevel::WARNINGS);
    logger.setListener(&lines);
    logger.setFormatOptions(
        Corvane::Common::LogFormatOptions().setAddTime(false).setAddFile(false));
    return logger;
}

} // namespace standin
