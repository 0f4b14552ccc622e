#pragma once
// Collects the lines a logger delivers, for tests that check diagnostics.

#include <string>
#include <vector>

#include "Common/Logger.h"

struct CaptureListener : Corvane::Common::BaseListener {
    std::vector<std::wstring> lines;
    std::vector<int> levels;
    void logOutput(int level, const Corvane::Common::JString& line) override
    {
        levels.push_back(level);
        lines.emplace_back(line.cstr());
    }
    bool anyContains(const std::wstring& text) const
    {
        for (const std::wstring& line : lines)
            if (line.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};

// Routes the global logger into a CaptureListener for the life of a test,
// with the bare message only.
struct GlobalLogCapture {
    CaptureListener listener;
    GlobalLogCapture()
    {
        using namespace Corvane::Common;
        globalLogger.setListener(&listener);
        globalLogger.setFormatOptions(LogFormatOptions()
                                          .setAddTime(false)
                                          .setAddLevel(false)
                                          .setAddFile(false)
                                          .setAddFunction(true)
                                          .setAddLine(false));
    }
    ~GlobalLogCapture()
    {
        Corvane::Common::globalLogger.setListener(nullptr);
        Corvane::Common::globalLogger.setFormatOptions(Corvane::Common::LogFormatOptions());
    }
};
