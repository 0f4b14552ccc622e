/*
 * Follows text from logPrintf and logError into the global buffer and on to finishLog, which
 * closes the log and reports whether an error box is due. logError also raises the error flag, and
 * that flag decides about the box.
 */
#include "core/log.h"
#include "core/locktable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The buffer is global, so each test empties it before and after.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lockTable.init();
        g_logBuffer.text.clear();
        g_logBuffer.error = 0;
    }
    void TearDown() override
    {
        g_logBuffer.text.clear();
        g_logBuffer.error = 0;
    }
};

const char kRule[] = "---------------------------------------------------------- \r\n";

TEST_F(LogTest, LinesAreAppendedAndBounded)
{
    logPrintf("a %d\r\n", 1);
    logPrintf("%s", "b %s %n\r\n"); // outside text is data, never a format
    EXPECT_EQ(g_logBuffer.text, "a 1\r\nb %s %n\r\n");
    EXPECT_EQ(g_logBuffer.error, 0);

    std::string big(5000, 'x');
    g_logBuffer.text.clear();
    logPrintf("%s\r\n", big.c_str());
    // One call adds at most 1023 characters; the line end is cut off with the rest.
    EXPECT_EQ(g_logBuffer.text, std::string(1023, 'x'));
}

TEST_F(LogTest, ExitBox)
{
    struct Row {
        const char* name;
        bool print, error;
        bool box;
        const char* textAfter;
    };
    const Row rows[] = {
        {"empty", false, false, false, ""},
        {"prints only", true, false, false, "p\r\n"},
        {"one error", true, true, true, "p\r\ne\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture runs SetUp once per test, so each row has to reset the buffer itself.
        SetUp();
        if (row.print) {
            logPrintf("p\r\n");
        }
        if (row.error) {
            logError("e\r\n");
        }
        std::wstring box;
        EXPECT_EQ(finishLog(&box), row.box);
        std::string expected = row.textAfter;
        // The closing rule is added only when something was logged.
        if (!expected.empty()) {
            expected += kRule;
        }
        EXPECT_EQ(g_logBuffer.text, expected);
        if (row.box) {
            // The - 1 leaves out the terminating zero of kRule.
            EXPECT_EQ(box, L"p\r\ne\r\n" + std::wstring(kRule, kRule + sizeof kRule - 1));
        }
    }
}

TEST_F(LogTest, ExitBoxConvertsShiftJisAndKeepsTheBeginningOfALongLog)
{
    // "二つは起動できません" in Shift-JIS.
    logError(
        "\x93\xf1\x82\xc2\x82\xcd\x8b\x4e\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\r\n");
    std::wstring box;
    ASSERT_TRUE(finishLog(&box));
    EXPECT_EQ(box.substr(0, 12),
              L"\u4e8c\u3064\u306f\u8d77\u52d5\u3067\u304d\u307e\u305b\u3093\r\n");

    SetUp();
    // 100 lines of 102 characters make 10200, more than the 7999 the box keeps.
    for (int i = 0; i < 100; ++i) {
        logError("%s\r\n", std::string(100, 'a' + i % 26).c_str());
    }
    ASSERT_TRUE(finishLog(&box));
    EXPECT_EQ(box.size(), 7999u);
    EXPECT_EQ(box.substr(0, 3), L"aaa");
}

TEST_F(LogTest, RestartClearsTextButKeepsTheErrorFlag)
{
    logError("x\r\n");
    clearLogText();
    EXPECT_TRUE(g_logBuffer.text.empty());
    EXPECT_EQ(g_logBuffer.error, 1);
}

} // namespace
