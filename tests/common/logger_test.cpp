/*
 * Checks log lines by sending messages through a local Logger into a capturing listener and
 * comparing the recorded text. The tests set the level, listener and format options, then call the
 * static Logger::log and read the listener's last lines. The helpers rebuild the fixed-width
 * columns and check the shape of the timestamp, whose value cannot be predicted. The final test
 * covers JTime, whose comparison and subtraction wrap around the int range.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "capture_listener.h"
#include "Common/CharStrings.h"
#include "Common/Logger.h"

using namespace Corvane::Common;

namespace {

// The final blank separates columns and is added even when the text fills its width: "ERROR" at
// width 7 gives two fill blanks plus one, 8 characters in total. The size test keeps the unsigned
// subtraction from wrapping for text longer than the width.
std::wstring padded(const std::wstring& text, size_t width)
{
    return text + std::wstring(text.size() < width ? width - text.size() : 0, L' ') + L" ";
}

// "YYYY-MM-DD hh:mm:ss,mmm "
bool startsWithTime(const std::wstring& line)
{
    const std::wstring pattern = L"0000-00-00 00:00:00,000 ";
    if (line.size() < pattern.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '0' in the pattern stands for any digit; other characters must match literally. Only
        // the shape is checked, so month 99 would pass.
        if (pattern[i] == L'0' ? !std::iswdigit(line[i]) : line[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace

TEST(Logger, LineWithEveryOption)
{
    Logger logger(DebugLevel::ALL);
    CaptureListener out;
    logger.setListener(&out);
    Logger::log(
        logger, DebugLevel::ERRORS, L"C:\\src\\Common-cpp\\inc\\SequenceContainer.h",
        L"Corvane::Common::SequenceContainer<class Corvane::Common::JVector,int>::verifyIndex",
        true, 631, L"Index Out Of Bounds");
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.levels[0], DebugLevel::ERRORS);
    const std::wstring& line = out.lines[0];
    ASSERT_TRUE(startsWithTime(line)) << line;
    const std::wstring expected =
        padded(L"ERROR", 7) + padded(L"SequenceContainer.h", 30) +
        L"Corvane::Common::SequenceContainer<class Corvane::Common::JVector,int>::verifyIndex() " +
        padded(L"631", 5) + L"Index Out Of Bounds";
    // The time prefix is 24 characters long, the length of the pattern in startsWithTime. The
    // function name is longer than its 60-wide column, so just the separating blank follows it.
    EXPECT_EQ(line.substr(24), expected);
}

TEST(Logger, PaddingCountsUtf8BytesAndNeverCuts)
{
    Logger logger(DebugLevel::ALL);
    CaptureListener out;
    logger.setListener(&out);
    logger.setFormatOptions(LogFormatOptions().setAddTime(false).setAddLine(false));
    // "Ämter" is 5 characters but 6 UTF-8 bytes: one blank fewer.
    Logger::log(logger, DebugLevel::INFO, L"/src/\u00c4mter.cpp", L"f", false, 1, L"m%d", 5);
    const std::wstring file = L"\u00c4mter.cpp"; // 9 characters, 10 bytes
    // The file column is 30 wide and counts bytes: 30 - 10 leaves 20 blanks, then the separator.
    // padded() counts characters and would give 21, so the blanks are written out here.
    EXPECT_EQ(out.lines.back(),
              L"INFO    " + file + std::wstring(20, L' ') + L" " + padded(L"f", 60) + L"m5");
    // Fields longer than their width stay whole.
    const std::wstring longFile(45, L'x');
    Logger::log(logger, DebugLevel::INFO, longFile.c_str(), L"g", true, 1, L"z");
    EXPECT_EQ(out.lines.back(), L"INFO    " + longFile + L" " + padded(L"g()", 60) + L"z");
}

TEST(Logger, OptionsFileNamesAndScopes)
{
    Logger logger(DebugLevel::ALL);
    CaptureListener out;
    logger.setListener(&out);
    LogFormatOptions off;
    off.setAddTime(false).setAddLevel(false).setAddFile(false).setAddFunction(false).setAddLine(
        false);
    logger.setFormatOptions(off);
    // In this wide format %ls takes wide text and %s takes narrow text.
    Logger::log(logger, DebugLevel::ERRORS, L"f", L"g", true, 1, L"bare %ls %s %d", L"wide",
                "narrow", -3);
    EXPECT_EQ(out.lines.back(), L"bare wide narrow -3");

    // The directory part is cut after the last separator, but a separator at index 0 does not
    // count, so "/Client" stays whole. With both kinds present the slash decides: "x/y\z" becomes
    // "y\z".
    struct FileCase {
        const wchar_t* file;
        const wchar_t* shown;
    } files[] = {{L"src/Client", L"Client"},
                 {L"/Client", L"/Client"},
                 {L"a\\b\\c.cpp", L"c.cpp"},
                 {L"\\c.cpp", L"\\c.cpp"},
                 {L"x/y\\z", L"y\\z"}};
    // Copying the all-off options keeps the cases independent: just the file column is switched
    // on.
    logger.setFormatOptions(LogFormatOptions(off).setAddFile(true));
    for (const FileCase& c : files) {
        Logger::log(logger, DebugLevel::ERRORS, c.file, L"g", true, 1, L".");
        EXPECT_EQ(out.lines.back(), padded(c.shown, 30) + L".") << c.file;
    }

    // max is the number of qualifiers kept before the name: 1 turns A::B::C into B::C. -1 sets no
    // limit, and a number above those present leaves the name whole.
    struct ScopeCase {
        int max;
        const wchar_t* function;
        const wchar_t* shown;
    } scopes[] = {{1, L"A::B::C", L"B::C()"},
                  {0, L"A::B::C", L"C()"},
                  {-1, L"A::B::C", L"A::B::C()"},
                  {5, L"A::B::C", L"A::B::C()"},
                  {0, L"A:B:C:D", L"A:B:C:D()"}}; // odd colons without "::" end the loop
    for (const ScopeCase& c : scopes) {
        logger.setFormatOptions(
            LogFormatOptions(off).setAddFunction(true).setMaxScopeQualifiers(c.max));
        Logger::log(logger, DebugLevel::ERRORS, L"f", c.function, true, 1, L".");
        EXPECT_EQ(out.lines.back(), padded(c.shown, 60) + L".") << c.function;
    }
    logger.setFormatOptions(LogFormatOptions(off).setAddLevel(true));
    // A level below the known ones still passes the filter and gets the name UNKNOWN, which fills
    // the 7-wide column exactly.
    Logger::log(logger, -1, L"f", L"g", true, 1, L".");
    EXPECT_EQ(out.lines.back(), L"UNKNOWN .");
}

TEST(Logger, LevelsAndListener)
{
    Logger logger(DebugLevel::WARNINGS);
    CaptureListener out;
    logger.setFormatOptions(
        LogFormatOptions().setAddTime(false).setAddFile(false).setAddFunction(false).setAddLine(
            false));
    // Without a listener the line is lost, not queued: the count of 3 further down would otherwise
    // be 4.
    Logger::log(logger, DebugLevel::FATAL, L"f", L"g", true, 1, L"dropped: no listener");
    EXPECT_TRUE(out.lines.empty());
    logger.setListener(&out);
    // Lower numbers are more severe. With the limit at WARNINGS (2), levels 0, 1 and 2 pass while
    // 3 and 4 are filtered out.
    for (int level = 0; level <= 4; ++level)
        Logger::log(logger, level, L"f", L"g", true, 1, L"%d", level);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0], L"FATAL   0");
    EXPECT_EQ(out.lines[2], L"WARNING 2");
    EXPECT_EQ(out.lines[1], L"ERROR   1");

    // A rejected level returns false and leaves the old one in force.
    EXPECT_FALSE(logger.setDebugOutputLevel(5));
    EXPECT_EQ(logger.getDebugOutputLevel(), DebugLevel::WARNINGS);
    // -1 is a valid setting that lies below FATAL (0), so it silences even fatal messages.
    EXPECT_TRUE(logger.setDebugOutputLevel(-1));
    Logger::log(logger, DebugLevel::FATAL, L"f", L"g", true, 1, L"silenced");
    EXPECT_EQ(out.lines.size(), 3u);
    EXPECT_TRUE(logger.setDebugOutputLevel(DebugLevel::INFO));
    Logger::log(logger, DebugLevel::INFO, L"f", L"g", true, 1, L"info");
    EXPECT_EQ(out.lines.size(), 4u);

    // The message is never taken as a format unless it is one; long ones are whole.
    std::wstring big(5000, L'q');
    Logger::log(logger, DebugLevel::INFO, L"f", L"g", true, 1, L"%ls", big.c_str());
    EXPECT_EQ(out.lines.back(), L"INFO    " + big);
}

TEST(Logger, TextForms)
{
    Logger logger(3);
    EXPECT_EQ(std::wstring(logger.toString().cstr()),
              L"{debugLevel: 3, formatOptions: {addTime: true, addLevel: true, addFile: true, "
              L"addFunction: true, addLine: true}}");
    // The global logger is shared by the process, so this holds only while no earlier test leaves
    // its level changed.
    EXPECT_EQ(globalLogger.getDebugOutputLevel(), DebugLevel::WARNINGS);
}

TEST(JTime, WrappingComparison)
{
    // The results fit one rule on the wrapped difference a - b: a is less when it is negative or
    // at least 86400000. For 0x80000000 and 0x7FFFFFFF the wrapped difference is 1, so a is not
    // less.
    struct Case {
        int a, b;
        bool less;
    } cases[] = {
        {1000, 2000, true},
        {2000, 1000, false},
        {1000, 1000, false},
        {86399999, 0, false},                  // just under a day ahead
        {86400000, 0, true},                   // a day or more ahead counts as behind
        {int(0x80000000u), 0x7FFFFFFF, false}, // across the sign wrap, 1 ms ahead
        {0x7FFFFFFF, int(0x80000000u), true},
        {5, -5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JTime(c.a) < JTime(c.b), c.less) << c.a << " " << c.b;
    EXPECT_EQ(int(JTime(5) - JTime(7)), -2);
    // Subtraction wraps as well: the lowest int minus 1 gives the highest.
    EXPECT_EQ(int(JTime(int(0x80000000u)) - JTime(1)), 0x7FFFFFFF);
    JTime t;
    t = 42;
    EXPECT_EQ(std::wstring(t.toString().cstr()), L"42");
}
