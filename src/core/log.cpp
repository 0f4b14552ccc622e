#include "core/log.h"

#include "core/locktable.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

LogBufferInf g_logBuffer;

namespace {

constexpr size_t kLineBytes = 1024;
constexpr int kBoxUnits = 8000; // including the terminating zero

void appendFormatted(const char* format, va_list args, bool error)
{
    char line[kLineBytes];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0) {
        return;
    }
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

bool finishLog(std::wstring* boxText)
{
    {
        LockGuard lock(kLockLog);
        if (g_logBuffer.text.empty()) {
            return false;
        }
    }
    logPrintf("---------------------------------------------------------- \r\n");
    LockGuard lock(kLockLog);
    if (!g_logBuffer.error) {
        return false;
    }
    const std::string& text = g_logBuffer.text;
    int inLen = text.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(text.size());
    int units = MultiByteToWideChar(932, 0, text.data(), inLen, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(932, 0, text.data(), inLen, wide.data(), units);
    }
    // A log too long for the box shows its beginning, where the first error
    // usually stands.
    if (wide.size() > kBoxUnits - 1) {
        wide.resize(kBoxUnits - 1);
    }
    if (boxText) {
        *boxText = std::move(wide);
    }
    return true;
}

void showLogAtExit()
{
    std::wstring text;
    if (finishLog(&text)) {
        MessageBoxW(nullptr, text.c_str(), L"log", MB_ICONERROR);
    }
}
