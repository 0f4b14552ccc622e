// The log's closing box: the Windows side of the log, kept apart so that the
// log itself stays portable.

#include "core/locktable.h"
#include "core/log.h"

#include <windows.h>

namespace {

constexpr int kBoxUnits = 8000; // including the terminating zero

} // namespace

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
