#pragma once
// The in-memory log: Shift-JIS lines ending in "\r\n", shown to the user when
// the program ends after an error. Any thread may log (lock 3).

#include <cstdint>
#include <string>

// The lines are formatted by the C library's vsnprintf; MinGW's checks
// follow the Microsoft runtime's conversions unless told it is GNU's.
#ifdef __MINGW32__
#define VEMO_LOG_FORMAT gnu::format(gnu_printf, 1, 2)
#else
#define VEMO_LOG_FORMAT gnu::format(printf, 1, 2)
#endif

struct LogBufferInf {
    std::string text;
    uint8_t error = 0; // 1 once logError has run
};

extern LogBufferInf g_logBuffer;

// Appends one formatted line (at most 1023 bytes; longer text is cut).
[[VEMO_LOG_FORMAT]] void logPrintf(const char* format, ...);
// The same, and marks the log to be shown at exit.
[[VEMO_LOG_FORMAT]] void logError(const char* format, ...);

// Empties the text for an engine restart; the error flag stays.
void clearLogText();

// Closes the log for the exit box: does nothing and returns false when the log
// is empty; otherwise appends the closing rule and returns whether an error was
// logged, with the text the box shows (at most 7999 UTF-16 units).
bool finishLog(std::wstring* boxText);

// At the very end of the program: shows the log in a message box when an
// error was logged.
void showLogAtExit();
