// The ability cards' text reader: sections by internal name, comments, the
// eight-line limit, the end mark, line ends, the cut at 63 bytes on a
// character boundary, and damaged copies of the demo file.
#include "game/base/abilitytext.h"

#include "demo/demo_ability.h"
#include "loop_counts.h"
#include "writers/abilitytextwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Name lookup handed to parseAbilityText. strcmp matches the whole name, so "VANELI1 " with its
// trailing blank finds no card and gets 40, just as "NOSUCH" does.
int idOfName(const char* name)
{
    for (int id = 0; id < kDemoAbilityTextCards; ++id)
        if (std::strcmp(kDemoAbilityCardNames[id], name) == 0)
            return id;
    return 40; // the table's fallback row
}

// The length comes from text.size(), not from a terminator, so a zero byte inside a test string
// reaches the parser along with what follows it. The section count is handed back only when the
// caller passes a pointer for it.
std::unique_ptr<AbilityTextTable> parse(const std::string& text, int* sections = nullptr)
{
    auto t = std::make_unique<AbilityTextTable>();
    const int n =
        parseAbilityText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *t, &idOfName);
    if (sections)
        *sections = n;
    return t;
}

// Every line of every card ends within its 64 bytes, on a character boundary.
void expectCleanLines(const AbilityTextTable& t)
{
    // The ASSERTs below leave only this helper, not the test that called it. A caller that must
    // stop at the first bad table has to ask HasFatalFailure() afterwards.
    for (const auto& card : t.lines)
        for (const char* line : card) {
            // strnlen stops at the buffer's size. A line without its zero therefore gives
            // kAbilityTextBytes and fails the next check, instead of running on into the line
            // after it.
            const size_t length = strnlen(line, kAbilityTextBytes);
            ASSERT_LT(length, static_cast<size_t>(kAbilityTextBytes));
            // Steps over whole characters, two bytes for a lead byte and one for the rest. A lone
            // lead byte at the end overshoots: "ab\x82" has length 3, but the walk goes 0, 1, 2,
            // 4.
            size_t at = 0;
            while (at < length)
                at += isShiftJisLead(static_cast<uint8_t>(line[at])) ? 2 : 1;
            ASSERT_EQ(at, length);
        }
}

TEST(AbilityText, SectionsLinesAndMarks)
{
    struct Case {
        const char* what;
        std::string text;
        int card;
        std::vector<std::string> lines; // the card's lines 0..7 after reading
        // Sections whose name was found. Unknown names do not count, and a card named twice counts
        // twice.
        int sections;
    };
    const std::vector<std::string> full = {"n", "l", "s", "2", "3", "4", "5", "6"};
    const Case cases[] = {
        {"a section fills lines 0..7 in order",
         writeAbilityText({{"VANELI1", {"n", "l", "s", "2", "3", "4", "5", "6"}}}), 1, full, 1},
        {"a ninth line is ignored",
         writeAbilityText({{"VANELI1", {"n", "l", "s", "2", "3", "4", "5", "6", "ninth"}}}), 1,
         full, 1},
        {"comment lines use up no line",
         writeAbilityText({{"VANELI1", {"#c", "n", "l", "#c", "s", "2", "3", "4", "5", "6"}}}), 1,
         full, 1},
        {"an unknown name is skipped and touches nothing",
         writeAbilityText({{"NOSUCH", {"x", "y"}}, {"VANELI1", {"n", "l"}}}),
         1,
         {"n", "l"},
         1},
        {"the unknown section's lines do not go to the card before it",
         writeAbilityText({{"VANELI1", {"n"}}, {"NOSUCH", {"x", "y"}}}),
         1,
         {"n"},
         1},
        {"lines outside a section are skipped",
         "before\r\n" + writeAbilityText({{"VANELI1", {"n"}}}),
         1,
         {"n"},
         1},
        {"a backslash line ends the file",
         writeAbilityText({{"VANELI1", {"n"}}}, "\r\n", true) + "@VANELI2\r\nlate\r\n",
         1,
         {"n"},
         1},
        {"a backslash inside a section ends it too", "@VANELI1\nn\n\\\nl\n", 1, {"n"}, 1},
        {"LF ends lines", writeAbilityText({{"VANELI1", {"n", "l"}}}, "\n"), 1, {"n", "l"}, 1},
        {"CR ends lines", writeAbilityText({{"VANELI1", {"n", "l"}}}, "\r"), 1, {"n", "l"}, 1},
        {"form feed ends lines",
         writeAbilityText({{"VANELI1", {"n", "l"}}}, "\f"),
         1,
         {"n", "l"},
         1},
        {"empty lines count for nothing", "@VANELI1\r\n\r\n\nn\r\n\f\fl\r\n", 1, {"n", "l"}, 1},
        {"a later section of the same card starts it anew",
         "@VANELI1\na\nb\n@VANELI1\nc\n",
         1,
         {"c", "b"},
         2},
        {"the name is the whole rest of the line", "@VANELI1 \nx\n", 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int sections = -1;
        const auto t = parse(c.text, &sections);
        EXPECT_EQ(sections, c.sections);
        // Checks all eight lines, not only the listed ones: a line beyond the end of c.lines must
        // be empty, so a stray extra line fails as well.
        for (int l = 0; l < kAbilityTextLines; ++l)
            EXPECT_STREQ(t->lines[c.card][l],
                         l < static_cast<int>(c.lines.size()) ? c.lines[l].c_str() : "")
                << "line " << l;
        // No other card got anything.
        for (int card = 0; card < kAbilityTextCards; ++card)
            if (card != c.card) {
                for (const char* line : t->lines[card])
                    EXPECT_STREQ(line, "") << "card " << card;
            }
    }
}

TEST(AbilityText, LongLinesAreCutOnACharacterBoundary)
{
    const std::string kana = "\x82\xa0"; // one double-byte character
    struct Case {
        std::string line;
        std::string kept;
    };
    // A line holds 63 bytes of text and its zero. With 62 letters the kana would need bytes 63 and
    // 64, so it is dropped and the "b" after it does not move up; with 61 letters it ends exactly
    // at byte 63. In the runs of 0x82 each pair is one character: 40 bytes are 20 whole pairs,
    // while 70 are cut to 31 pairs, 62 bytes. The explicit length 5 keeps the zero and the "c" in
    // the string, which would otherwise end at the zero.
    const Case cases[] = {
        {std::string(70, 'a'), std::string(63, 'a')},
        {std::string(63, 'a'), std::string(63, 'a')},
        // The character that would take bytes 63 and 64 is left out whole.
        {std::string(62, 'a') + kana + "b", std::string(62, 'a')},
        {std::string(61, 'a') + kana + "b", std::string(61, 'a') + kana},
        // A lead byte whose second byte is missing (the line ends) goes too.
        {"ab\x82", "ab"},
        {std::string("ab\x82\0c", 5), "ab"},
        {std::string(40, '\x82'), std::string(40, '\x82')},
        {std::string(70, '\x82'), std::string(62, '\x82')},
    };
    for (const Case& c : cases) {
        // The lookup gives POWERUP card 0, so the section's only line is expected at lines[0][0].
        const auto t = parse(writeAbilityText({{"POWERUP", {c.line}}}));
        EXPECT_EQ(std::string(t->lines[0][0]), c.kept) << c.line.size();
    }
}

TEST(AbilityText, NoFileLeavesEveryTextEmpty)
{
    auto t = std::make_unique<AbilityTextTable>();
    // make_unique hands out a zeroed table, which would pass even if the parser never touched it.
    // Filling it with 'x' first proves that the parser clears every line, also when there is no
    // data.
    std::memset(t.get(), 'x', sizeof *t);
    EXPECT_EQ(parseAbilityText(nullptr, 0, *t, &idOfName), 0);
    for (const auto& card : t->lines)
        for (const char* line : card)
            EXPECT_STREQ(line, "");
}

TEST(AbilityText, TheDemoFileGivesEveryCardItsTexts)
{
    int sections = 0;
    const auto t = parse(demoAbilityText(), &sections);
    EXPECT_EQ(sections, kDemoAbilityTextCards);
    for (int id = 0; id < kDemoAbilityTextCards; ++id) {
        SCOPED_TRACE(id);
        for (const char* line : t->lines[id])
            EXPECT_STRNE(line, "");
        EXPECT_EQ(std::string(t->lines[id][1]), demoAbilityCardLabel(id));
    }
    // The last card's name is long enough for the smaller font.
    EXPECT_GE(std::strlen(t->lines[kDemoAbilityTextCards - 1][0]), 26u);
    // The ninth line of card 0 and the text after the end mark are not read.
    EXPECT_EQ(std::string(t->lines[0][7]).find("ninth"), std::string::npos);
    // A row that no demo section fills must stay empty.
    for (const char* line : t->lines[39])
        EXPECT_STREQ(line, "");
}

TEST(AbilityText, DamagedCopiesReadCleanly)
{
    const std::string demo = demoAbilityText();
    // Cuts the file at every length from nothing to the whole, so the end falls once at each
    // place: inside a name, between the two bytes of a character, and between CR and LF.
    for (size_t n = 0; n <= demo.size(); ++n) {
        const auto t = parse(demo.substr(0, n));
        expectCleanLines(*t);
    }
    // The fixed seed repeats the same edits on every run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(0xAB17);
    const int rounds = loopCount(10000);
    for (int r = 0; r < rounds; ++r) {
        std::string d = demo;
        const int edits = 1 + static_cast<int>(rng() % 16);
        for (int e = 0; e < edits; ++e) {
            // Needs a string that is not empty, since the remainder by a size of 0 is undefined.
            // The refill at the end of the loop keeps this true for the next edit.
            const size_t at = rng() % d.size();
            switch (rng() % 3) {
            case 0:
                d[at] = static_cast<char>(rng());
                break;
            case 1:
                // Removes 1 to 80 bytes. erase stops at the end of the string, so a count that is
                // too large near the end does no harm.
                d.erase(at, 1 + rng() % 80);
                break;
            default:
                // Inserts 1 to 90 copies of one byte from 0x81 to 0x83, all Shift-JIS lead bytes.
                // Long runs of them push lines over the 63-byte limit and shift the pairing of the
                // bytes that follow.
                d.insert(at, std::string(1 + rng() % 90, static_cast<char>(0x81 + rng() % 3)));
                break;
            }
            // An erase may have taken the last byte. One "@" gives the next edit a position to
            // work on.
            if (d.empty())
                d = "@";
        }
        const auto t = parse(d);
        expectCleanLines(*t);
        // A failed ASSERT in expectCleanLines has only left that helper. Stopping here names the
        // round and avoids a failure report for each of the later ones.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << r;
            return;
        }
    }
}

} // namespace
