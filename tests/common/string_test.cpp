/*
 * Checks the wide string class JString, its UTF-8 and ANSI counterparts, and the short type names
 * built for containers. Each test builds its own strings and shares no state with the others, so
 * they can run in any order. Most results pass through the helper w, which turns them into
 * std::wstring for comparison. Besides the text itself, the tests pin down buffer capacities,
 * out-of-range arguments, null input and malformed bytes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Common/CharStrings.h"
#include "Common/Dictionary.h"

using namespace Corvane::Common;

namespace {
// Copies by the reported length instead of stopping at the terminator, so a wrong length() makes a
// comparison fail even when the characters before the terminator are right.
std::wstring w(const JString& s)
{
    return std::wstring(s.cstr(), s.length());
}
} // namespace

TEST(JString, BuffersAreExact)
{
    // The u suffix matters: a plain 0 converts equally well to unsigned and to a null text
    // pointer, which makes the constructor call ambiguous.
    JString empty(0u);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.capacity(), 0u);
    empty += L"ab";
    EXPECT_EQ(empty.capacity(), 2u);
    EXPECT_EQ(w(empty), L"ab");

    JString reserved(10u);
    EXPECT_EQ(reserved.capacity(), 10u);
    reserved += L"abc";
    EXPECT_EQ(reserved.capacity(), 10u); // fits in place
    // Two characters would fit in the ten already held, yet assignment still ends with a capacity
    // of 2; only appending keeps the spare room.
    reserved = L"xy";
    EXPECT_EQ(reserved.capacity(), 2u); // assignment sizes exactly

    JString self(L"ab");
    // Source and destination are the same buffer here, so growing must not lose the old text
    // before it has been copied twice.
    self += self;
    EXPECT_EQ(w(self), L"abab");
    self = self;
    EXPECT_EQ(w(self), L"abab");
    // The pointer leads into the buffer being replaced. The text has to be copied out before that
    // buffer is released or overwritten: "abab" from index 1 gives "bab".
    self = self.cstr() + 1; // part of its own text
    EXPECT_EQ(w(self), L"bab");

    EXPECT_EQ(w(JString(static_cast<const wchar_t*>(nullptr))), L"");
    EXPECT_EQ(w(JString(static_cast<const char*>(nullptr))), L"");

    // Empty strings share one buffer: whatever one goes through, the others
    // stay empty, and one that grows takes a buffer of its own.
    JString none, other;
    none += JString();
    none = L"";
    JString copy(none);
    copy += L"cd";
    none = other;
    EXPECT_EQ(w(copy), L"cd");
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_EQ(other.cstr()[0], L'\0');
    EXPECT_EQ(JString().cstr()[0], L'\0');
    EXPECT_EQ(w(JString() + L"e"), L"e");
}

// A text built one unit at a time (as a table's toString builds it) takes
// time in step with its length: when every append copied the whole text,
// these 262,144 appends copied about 137 GB.
TEST(JString, ManyAppendsDoNotCopyTheWholeTextEachTime)
{
    JString built;
    const JString unit(L"x");
    for (unsigned i = 0; i < (1u << 18); ++i)
        built += unit;
    ASSERT_EQ(built.length(), 1u << 18);
    // Only a lower bound, because repeated appending may reserve more than the text needs.
    EXPECT_GE(built.capacity(), built.length());
    EXPECT_EQ(built.cstr()[(1u << 18) - 1], L'x');
    EXPECT_EQ(built.cstr()[1u << 18], L'\0');
}

TEST(JString, NumberAndBoolFormatting)
{
    struct Case {
        JString text;
        const wchar_t* expected;
    };
    JString s;
    // Initializers in braces run left to right, and each element copies s before the next one
    // reassigns it, so a single s can exercise every assignment overload. The lowest int and long
    // long are written as a subtraction because their positive magnitude does not fit the type.
    Case cases[] = {
        {s = true, L"true"},
        {s = false, L"false"},
        {s = 1.5f, L"1.500000"},
        {s = -0.25, L"-0.250000"},
        {s = static_cast<unsigned char>(200), L"200"},
        {s = static_cast<long long>(-1), L"-1"},
        {s = static_cast<long long>(-9223372036854775807LL - 1), L"-9223372036854775808"},
        {s = static_cast<short>(-32768), L"-32768"},
        {s = static_cast<unsigned short>(65535), L"65535"},
        {s = -2147483647 - 1, L"-2147483648"},
        {s = 4294967295u, L"4294967295"},
        {JString(L"n=") + 7, L"n=7"},
        {JString(L"b") + static_cast<unsigned char>(255), L"b255"},
        {JString(L"u") + static_cast<unsigned short>(7), L"u7"},
        {JString(L"x") + true, L"xtrue"},
        {L"pre" + JString(L"fix"), L"prefix"},
        {JString(L"utf") + "\xC3\xA9", L"utf\u00e9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w(c.text), c.expected);
    // The longest double text is not cut.
    s = 1e308;
    // 1e308 has 309 digits before the point, followed by the point and six decimals, 316
    // characters in all.
    EXPECT_EQ(s.length(), 309u + 7u);
    // Only the leading digits are compared, since the nearest double is not exactly a power of ten
    // and its later digits are not all zero.
    EXPECT_TRUE(s.startsWith(L"1000000000"));
}

TEST(JString, SearchesAndEdits)
{
    const JString abcd(L"abcd");
    const JString empty;
    EXPECT_EQ(w(JString(L"a::b::c").replace(L"::", L".")), L"a.b.c");
    // Matching runs from the left and does not overlap: the first two letters become "b" and the
    // last "a" stays.
    EXPECT_EQ(w(JString(L"aaa").replace(L"aa", L"b")), L"ba");
    EXPECT_EQ(w(JString(L"xx").replace(L"x", L"xx")), L"xxxx"); // inserted text not searched
    EXPECT_EQ(w(abcd.replace(L"", L"z")), L"abcd");             // ends
    // Bounds given in reverse order are swapped.
    EXPECT_EQ(abcd.substring(3, 1), abcd.substring(1, 3));
    EXPECT_EQ(w(abcd.substring(1, 3)), L"bc");
    // An end past the length of 4 yields an empty string; it is not clamped to the end.
    EXPECT_EQ(w(abcd.substring(0, 5)), L"");
    EXPECT_EQ(w(abcd.substring(2)), L"cd");
    EXPECT_EQ(w(abcd.substring(4)), L"");
    EXPECT_EQ(w(abcd.deleteChars(1, 2)), L"ad");
    EXPECT_EQ(w(abcd.deleteChars(3, 2)), L"");
    EXPECT_EQ(w(abcd.deleteChars(5, 0)), L"");
    // Starting exactly at the length is still valid when nothing is to be deleted, whereas start 5
    // above gives an empty result.
    EXPECT_EQ(w(abcd.deleteChars(4, 0)), L"abcd");
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0, which would slip past a check of start plus count
    // against the length.
    EXPECT_EQ(w(abcd.deleteChars(1, 0xFFFFFFFFu)), L""); // no wrap-around

    // An empty needle is found at 0 in a text that has characters, but not in an empty one.
    EXPECT_EQ(empty.indexOf(JString()), -1);
    EXPECT_EQ(abcd.indexOf(JString()), 0);
    EXPECT_EQ(abcd.indexOf(JString(L"cd")), 2);
    EXPECT_EQ(abcd.indexOf(JString(L"cde")), -1);
    EXPECT_EQ(abcd.indexOf(L'c'), 2);
    EXPECT_EQ(empty.indexOf(L'c'), -1);
    EXPECT_EQ(JString(L"abab").indexOf(L'a', 1), 2);
    EXPECT_EQ(abcd.indexOf(L'a', 4), -1);
    EXPECT_EQ(abcd.indexOf('d'), 3);
    EXPECT_EQ(JString(L"abab").lastIndexOf(L'a'), 2);
    EXPECT_EQ(empty.lastIndexOf(L'a'), -1);
    // The second argument is where the backward search begins: from index 2 the "b" at 3 is out of
    // reach, so the one at 1 is found.
    EXPECT_EQ(JString(L"abab").lastIndexOf('b', 2), 1);
    // A start equal to the length finds nothing, although 'a' stands at index 0.
    EXPECT_EQ(abcd.lastIndexOf('a', 4), -1);
    EXPECT_EQ(empty.lastIndexOf('a'), -1);
    EXPECT_TRUE(abcd.startsWith(JString()));
    EXPECT_TRUE(abcd.startsWith(L"ab"));
    EXPECT_FALSE(JString(L"a").startsWith(L"ab"));

    EXPECT_TRUE(JString(L"ab") == JString(L"ab"));
    EXPECT_TRUE(JString(L"ab") != JString(L"abc"));
    EXPECT_TRUE(JString(L"ab") != JString(L"aB"));
    // Equality looks at the text alone; reserved capacity does not count.
    EXPECT_TRUE(JString() == JString(5u));

    // Leading blanks and tabs are skipped, one sign is accepted, and digits are read up to the
    // first other character. Without digits the result is 0.
    struct IntCase {
        const wchar_t* text;
        int value;
    } ints[] = {{L"  42", 42}, {L"-17x", -17}, {L"+8", 8}, {L"x1", 0}, {L"", 0}, {L"\t-0", 0}};
    for (const IntCase& c : ints)
        EXPECT_EQ(JString(c.text).toInt(), c.value) << c.text;
}

TEST(JString, TextFormsAndTypeNames)
{
    JString out;
    // The quotes appear whether the flag is true or false.
    JString(L"x").toString(out, true);
    EXPECT_EQ(w(out), L"\"x\"");
    EXPECT_EQ(w(JString(L"x").toString(false)), L"\"x\"");
    EXPECT_EQ(w(JString().typeToString()), L"(JString)");

    // The raw names come with and without the class, struct, enum and union keywords, and both
    // spellings must shorten alike. Namespaces go, unsigned char becomes uchar, and a pointer
    // argument is shown with [].
    struct Case {
        const char* raw;
        const wchar_t* shortName;
    } cases[] = {
        {"class Corvane::Common::JVector<class Corvane::Matchmaking::Player *>",
         L"JVector<Player[]>"},
        {"class Corvane::Common::Dictionary<unsigned char,class Corvane::Common::Object>",
         L"Dictionary<uchar,Object>"},
        {"class Corvane::Common::Dictionary<int,int>", L"Dictionary<int,int>"},
        {"class Corvane::Common::Hashtable", L"Hashtable"},
        {"struct A::B<enum C::D,union E::F>", L"B<D,F>"},
        {"Corvane::Common::Dictionary<unsigned char, Corvane::Common::Object>",
         L"Dictionary<uchar,Object>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w(prettifyTypeName(c.raw)), c.shortName) << c.raw;
    EXPECT_EQ(w(Dictionary<unsigned char, Object>().typeToString()), L"(Dictionary<uchar,Object>)");
    EXPECT_EQ(w(JVector<JString*>().typeToString()), L"(JVector<JString[]>)");
}

TEST(TextConversion, Utf8BothWays)
{
    UTF8String e(JString(L"\u00e9"));
    // length() counts characters while size() counts bytes, so this one letter gives 1 and 2.
    EXPECT_EQ(e.length(), 1u);
    EXPECT_EQ(e.size(), 2u);
    EXPECT_STREQ(e.cstr(), "\xC3\xA9");
    UTF8String bytes("\xC3\xA9");
    EXPECT_EQ(w(bytes.toJString()), L"\u00e9");
    EXPECT_EQ(w(JString("\xC3\xA9")), L"\u00e9");

    struct Case {
        const wchar_t* text;
        const char* utf8;
        unsigned characters;
    } cases[] = {
        {L"", "", 0},
        {L"abc", "abc", 3},
        {L"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC", 2},
        {L"\U0001F600!", "\xF0\x9F\x98\x80!", 2}, // a surrogate pair is one character
    };
    for (const Case& c : cases) {
        UTF8String u{JString(c.text)};
        EXPECT_STREQ(u.cstr(), c.utf8);
        EXPECT_EQ(u.length(), c.characters);
        EXPECT_EQ(u.size(), std::strlen(c.utf8));
        EXPECT_EQ(w(UTF8String(c.utf8).toJString()), c.text);
        EXPECT_EQ(w(JString(c.text).toUTF8String()), w(JString(c.utf8)));
    }
    UTF8String copy(e);
    EXPECT_STREQ(copy.cstr(), "\xC3\xA9");
    // The cast selects the narrow-text assignment; null leaves the string empty.
    copy = static_cast<const char*>(nullptr);
    EXPECT_EQ(copy.size(), 0u);
}

TEST(TextConversion, InvalidUtf8StopsAtTheStrayByte)
{
    // A continuation byte where a character should start ends the walk and
    // decodes as one replacement character; nothing after it survives.
    UTF8String stray("a\x80"
                     "bc");
    // The stray byte counts as a character but not towards the size: "a" plus the stray makes 2,
    // with one byte before it.
    EXPECT_EQ(stray.length(), 2u);
    EXPECT_EQ(stray.size(), 1u);
    EXPECT_EQ(w(stray.toJString()), L"a\ufffd");

    // A sequence cut short by the end never reads past the bytes held.
    UTF8String cut("ab\xE6\x97");
    EXPECT_EQ(cut.length(), 3u);
    EXPECT_EQ(cut.size(), 4u);
    const std::wstring decoded = w(cut.toJString());
    EXPECT_EQ(decoded.substr(0, 2), L"ab");
    // The number of replacement characters for a broken sequence is left open; at least one must
    // follow "ab".
    EXPECT_GE(decoded.size(), 3u);
    EXPECT_EQ(decoded[2], L'\ufffd');

    UTF8String lead("\xC3");
    EXPECT_EQ(lead.size(), 1u);
    EXPECT_EQ(w(lead.toJString()).substr(0, 1), L"\ufffd");
}

TEST(TextConversion, AnsiFollowsTheActiveCodePage)
{
    // Expected bytes come from the same Windows conversion at run time, so the test holds under
    // whichever code page is active. Characters that page lacks are substituted, which is why the
    // way back is compared with the decoded bytes and not with the original text.
    const wchar_t* texts[] = {L"plain ASCII 123", L"caf\u00e9", L"\u65e5\u672c"};
    for (const wchar_t* text : texts) {
        char expected[64] = {};
        const int n =
            WideCharToMultiByte(CP_ACP, 0, text, -1, expected, sizeof expected, nullptr, nullptr);
        ASSERT_GT(n, 0);
        // Braces are needed, as parentheses would declare a function taking a JString parameter
        // called text.
        ANSIString a{JString(text)};
        EXPECT_STREQ(a.cstr(), expected);
        // Passing -1 as the length makes the conversion count the terminator too, hence n - 1.
        EXPECT_EQ(a.size(), unsigned(n - 1));
        EXPECT_EQ(a.length(), a.size());
        wchar_t back[64] = {};
        MultiByteToWideChar(CP_ACP, 0, expected, -1, back, 64);
        EXPECT_EQ(w(a.toJString()), back);
        EXPECT_EQ(w(ANSIString(expected).toJString()), back);
    }
    EXPECT_STREQ(ANSIString(L"wide").cstr(), "wide");
    EXPECT_STREQ(JString(L"x").toANSIString().cstr(), "x");
    EXPECT_EQ(w(JString(L"abc").toANSIString()), L"abc"); // through operator JString
    JString printed;
    // Unlike JString, the ANSI form prints without quotes even with the flag set.
    ANSIString(L"q").toString(printed, true);
    EXPECT_EQ(w(printed), L"q");
}
