/*
 * Formats log lines on the caller's stack and appends them to one shared text under the log lock;
 * logError also sets a flag that clearLogText leaves set.
 */
#include "core/log.h"

#include "core/lock.h"

#include <cstdarg>
#include <cstdio>

LogBufferInf g_logBuffer;

namespace {

constexpr size_t kLineBytes = 1024;

void appendFormatted(const char* format, va_list args, bool error)
{
    char line[kLineBytes];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0) {
        return;
    }
    // vsnprintf returns the uncut length: 1500 means only 1023 bytes were stored, so that many are
    // appended.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    LockGuard lock(kLockLog);
    g_logBuffer.text.append(line, len);
    if (error) {
        g_logBuffer.error = 1;
    }
}

} // namespace

void logPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendFormatted(format, args, false);
    va_end(args);
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendFormatted(format, args, true);
    va_end(args);
}

void clearLogText()
{
    LockGuard lock(kLockLog);
    g_logBuffer.text.clear();
}
