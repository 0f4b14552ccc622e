#pragma once
// The stand-in's log: one line per event on standard error (the scripts send
// it to a file), with the time; details only when asked for.

#include "Common/Logger.h"

namespace standin {

void setVerbose(bool on);
bool isVerbose();
// No lines at all (the tests feed thousands of refused datagrams).
void setQuiet(bool on);

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Only with --verbose: a line per datagram or message.
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A logger for the client library's classes the stand-in uses (warnings and
// errors reach the same log).
Corvane::Common::Logger& libraryLogger();

} // namespace standin
