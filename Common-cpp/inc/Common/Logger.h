#pragma once
// The client library's diagnostics: a level filter, a line formatter and one
// listener that receives each finished line.

#include "Common/JString.h"

namespace Corvane::Common {

namespace DebugLevel {
enum : int { FATAL = 0, ERRORS = 1, WARNINGS = 2, INFO = 3, ALL = 4 };
}

class BaseListener {
public:
    virtual ~BaseListener() = default;
    virtual void logOutput(int level, const JString& line) = 0;
};

class LogFormatOptions : public ToString {
public:
    constexpr LogFormatOptions() = default;

    bool getAddTime() const { return mAddTime; }
    bool getAddLevel() const { return mAddLevel; }
    bool getAddFile() const { return mAddFile; }
    bool getAddFunction() const { return mAddFunction; }
    bool getAddLine() const { return mAddLine; }
    int getMaxScopeQualifiers() const { return mMaxScopeQualifiers; }

    LogFormatOptions& setAddTime(bool on) { return mAddTime = on, *this; }
    LogFormatOptions& setAddLevel(bool on) { return mAddLevel = on, *this; }
    LogFormatOptions& setAddFile(bool on) { return mAddFile = on, *this; }
    LogFormatOptions& setAddFunction(bool on) { return mAddFunction = on, *this; }
    LogFormatOptions& setAddLine(bool on) { return mAddLine = on, *this; }
    LogFormatOptions& setMaxScopeQualifiers(int n) { return mMaxScopeQualifiers = n, *this; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    bool mAddTime = true;
    bool mAddLevel = true;
    bool mAddFile = true;
    bool mAddFunction = true;
    int mMaxScopeQualifiers = -1;
    bool mAddLine = true;
};

class Logger : public ToString {
public:
    constexpr explicit Logger(int level) : mLevel(level) {}
    ~Logger() override = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void setListener(BaseListener* listener) { mListener = listener; }
    BaseListener* getListener() const { return mListener; }
    bool setDebugOutputLevel(int level);
    int getDebugOutputLevel() const { return mLevel; }
    void setFormatOptions(const LogFormatOptions& options) { mFormatOptions = options; }
    const LogFormatOptions& getFormatOptions() const { return mFormatOptions; }

    // Formats one line from a wide printf format and hands it to the listener;
    // nothing happens above the logger's level or without a listener.
    static void log(Logger& logger, int level, const wchar_t* file, const wchar_t* function,
                    bool withBrackets, unsigned int line, const wchar_t* format, ...);

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    int mLevel;
    BaseListener* mListener = nullptr;
    LogFormatOptions mFormatOptions;
};

// The shared logger of the code that has none of its own.
extern constinit Logger globalLogger;

// A millisecond time on a free-running 32-bit clock.
class JTime : public Base, public virtual ToString {
public:
    JTime(int milliseconds = 0) : mTime(milliseconds) {}
    JTime& operator=(int milliseconds) { return mTime = milliseconds, *this; }
    operator int() const { return mTime; }

    using ToString::toString;
    JString& toString(JString& out, bool withTypes = false) const override;

private:
    int mTime;
};

JTime operator-(const JTime& a, const JTime& b);
// True unless a is less than one day ahead of b (or equal) on the wrapping clock.
bool operator<(const JTime& a, const JTime& b);

} // namespace Corvane::Common

// Wide source-file name for log calls.
#define CV_WIDEN2(x) L##x
#define CV_WIDEN(x) CV_WIDEN2(x)
#define CV_WFILE CV_WIDEN(__FILE__)

// A line to the global logger under the given qualified function name.
#define CV_GLOBAL_LOG(level, function, ...)                                                        \
    ::Corvane::Common::Logger::log(::Corvane::Common::globalLogger, level, CV_WFILE, function,     \
                                   true, __LINE__, __VA_ARGS__)
