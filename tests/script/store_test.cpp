// The script store: merging, lookups, the include-section call and the
// whole-file check that refuses damaged files.
#include "script_support.h"

#include "core/log.h"
#include "writers/sptasm.h"
#include "writers/sptwriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An assembly error fails the running test but does not stop it; the caller still gets whatever
// bytes were produced.
std::vector<uint8_t> fileOf(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_TRUE(assembleSptBytes(text, out, &err)) << err;
    return out;
}

// Gives each name a sub of two instructions, in the order passed: {"b", "a"} puts b before a in
// the text. The tests use that order to hand over names that are not sorted.
std::string subs(std::initializer_list<const char*> names)
{
    std::string t;
    for (const char* n : names)
        t += std::string(".sub ") + n + "\n300 1\nend\n";
    return t;
}

// Compares neighbours with strcmp, which takes bytes as unsigned, so "\x80hi" belongs after all
// ASCII names. Equal neighbours pass, as duplicates are allowed, and so does a table of one entry
// or none.
bool tableSorted(const SptResourceInf& s)
{
    for (int i = 1; i < s.subCount; ++i)
        if (std::strcmp(s.subTable[size_t(i) - 1].name, s.subTable[size_t(i)].name) > 0)
            return false;
    return true;
}

TEST(ScriptStore, FirstFileSortedOrNotAndLaterFilesMerge)
{
    // The first file comes once without and once with .unsorted, while the second always has it.
    // Both passes must end in the same sorted table.
    for (const char* order : {"", ".unsorted\n"}) {
        SptResourceInf store;
        ScriptFiles files;
        EXPECT_EQ(store.findSub("A"), -1); // empty store
        ASSERT_EQ(files.add(store, std::string(order) + subs({"b", "Main", "a", "Zed", "ab"})), 0);
        ASSERT_EQ(files.add(store, ".unsorted\n" + subs({"zz", "B", "aa", "\x80hi"})), 1);
        // Five names from the first file and four from the second, none of them shared.
        EXPECT_EQ(store.subCount, 9);
        EXPECT_TRUE(tableSorted(store)) << order;
        for (const char* n : {"b", "Main", "a", "Zed", "ab", "zz", "B", "aa", "\x80hi"}) {
            int i = store.findSub(n);
            // Must stop the test here, because -1 cast to size_t would index far outside the table
            // below.
            ASSERT_GE(i, 0) << n;
            EXPECT_STREQ(store.subTable[size_t(i)].name, n);
        }
        EXPECT_EQ(store.findSub("c"), -1);
        EXPECT_EQ(store.findSub(""), -1);
        // Byte-wise order: a name before every longer one that begins with it,
        // upper case before lower case, bytes above 127 last.
        EXPECT_STREQ(store.subTable[0].name, "B");
        EXPECT_STREQ(store.subTable[size_t(store.subCount) - 1].name, "\x80hi");
        EXPECT_LT(store.findSub("a"), store.findSub("aa"));
        EXPECT_LT(store.findSub("aa"), store.findSub("ab"));
    }
}

TEST(ScriptStore, DuplicateNamesKeepBothLaterFirst)
{
    SptResourceInf store;
    ScriptFiles files;
    files.add(store, subs({"A", "B"}));
    files.add(store, subs({"A"}));
    ASSERT_EQ(store.subCount, 3);
    EXPECT_STREQ(store.subTable[0].name, "A");
    EXPECT_STREQ(store.subTable[1].name, "A");
    // Among equal names the entry of the later file stands first, so file 1 comes before file 0.
    EXPECT_EQ(store.subTable[0].file, 1);
    EXPECT_EQ(store.subTable[1].file, 0);
    int i = store.findSub("A");
    // The lookup may land on either of the equal entries; only the table order is fixed, not which
    // duplicate is found.
    EXPECT_TRUE(i == 0 || i == 1);
}

TEST(ScriptStore, EmptyFileAndRefusedHeaderAndFullStore)
{
    SptResourceInf store;
    ScriptFiles files;
    EXPECT_EQ(files.addBytes(store, writeSptFile(SptFileDesc{})), 0);
    EXPECT_EQ(store.subCount, 0);
    // A file that is good except for its version, so the refusal can only come from that field.
    std::vector<uint8_t> bad = fileOf(subs({"A"}));
    bad[4] = 2; // version 2
    EXPECT_EQ(files.addBytes(store, bad), -1);
    EXPECT_EQ(store.fileCount, 1);
    EXPECT_EQ(files.add(store, subs({"A"})), 1); // the refused file used no index
    // Indexes 0 and 1 are taken by now, so the loop fills the store up to its last index,
    // kSptMaxFiles - 1, and the add after it must fail without changing the count.
    for (int i = 2; i < kSptMaxFiles; ++i)
        ASSERT_EQ(files.addBytes(store, writeSptFile(SptFileDesc{})), i);
    EXPECT_EQ(files.addBytes(store, writeSptFile(SptFileDesc{})), -1);
    EXPECT_EQ(store.fileCount, kSptMaxFiles);
}

// Records a copy of every include section it is handed, so the test can compare the bytes
// afterwards. It answers 0, and the file that carried the section is still added.
struct IncludeStore : SptResourceInf {
    std::vector<std::vector<uint8_t>> sections;
    int readIncludeSection(const uint8_t* section, size_t size) override
    {
        sections.emplace_back(section, section + size);
        return 0;
    }
};

TEST(ScriptStore, IncludeSectionIsHandedToTheDerivedStore)
{
    IncludeStore store;
    ScriptFiles files;
    files.add(store, ".anim a.anm bb.anm\n.ecli common.ecl\n" + subs({"Main"}));
    files.add(store, subs({"Other"}));
    // Two files were added but only the first names includes, so the second must not cause a call.
    // The assertion also guards the access to sections[0] below.
    ASSERT_EQ(store.sections.size(), 1u);
    EXPECT_EQ(store.sections[0], sptIncludeSection({"a.anm", "bb.anm"}, {"common.ecl"}));
    EXPECT_GE(store.findSub("Main"), 0);
}

TEST(ScriptStore, AttachStartsTheCurrentThread)
{
    SptResourceInf store;
    ScriptFiles files;
    files.add(store, subs({"A", "B"}));
    TestOwner m;
    // Set to something other than 0 so that the check below shows attach really resets the time.
    m.mainThread.time = 5.0f;
    EXPECT_EQ(store.attach(&m, "B"), 0);
    EXPECT_EQ(m.store, &store);
    EXPECT_EQ(m.mainThread.subIndex, store.findSub("B"));
    EXPECT_EQ(m.mainThread.offset, 0);
    EXPECT_EQ(m.mainThread.time, 0.0f);
    EXPECT_EQ(store.attachChecked(&m, "A"), 0);
    EXPECT_EQ(store.attachChecked(&m, "C"), 1);
    // A name that is not found does not leave the thread on the earlier sub A; its index becomes
    // -1.
    EXPECT_EQ(m.mainThread.subIndex, -1);
}

// One field of a good file changed: each is refused with its reason logged
// under the file's name, and nothing is added.
TEST(ScriptStore, DamagedFilesAreRefused)
{
    const std::string good = ".sub A\nframe 0\nloop:\n1: call B 1\njnz @loop @loop\nend\n"
                             ".sub B\nframe 4\nret\n";
    // Stays unchanged: every case patches its own copy, so each bad file differs from this one in
    // a single place.
    const std::vector<uint8_t> base = fileOf(good);
    const size_t table = kSptHeaderSize;
    const size_t subA = sptU32(&base[table]);
    // Offsets in A's code are counted from here. The first instruction takes 20 bytes, so the call
    // starts at 20; the call takes 32, so the jnz starts at 52.
    const size_t codeA = subA + kSptSubHeadSize;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes; // written at `at`; empty: cut the file there
    };
    // Numbers are little-endian, so {50, 0} is a count of 50. The second table entry, at table +
    // 4, is B's offset; pointing it at subA + 4 makes the two subs overlap. Jump distances count
    // from the jnz at 52: 0xfffffff4 is -12 and lands at 40, inside the call that covers 20 to 51,
    // while 0x28 is 40 and lands at 92, just past A's last instruction.
    const Case cases[] = {
        {"magic", 0, {'S', 'C', 'P', 'X'}},
        {"version", 4, {0, 0}},
        {"include size past the end", 6, {0xff, 0xff}},
        {"sub count past the tables", 16, {50, 0}},
        {"sub offset outside", table, {0xf0, 0xff, 0, 0}},
        {"sub head into the next sub", table + 4, {static_cast<uint8_t>(subA + 4), 0, 0, 0}},
        {"names not terminated", 0, {}},
        {"instruction size below 16", codeA + kSptInstrSize, {12, 0}},
        {"instruction past its sub", codeA + kSptInstrSize, {0xf0, 0}},
        {"arguments past the size", codeA + kSptInstrArgCount, {3}},
        {"call name length", codeA + 20 + kSptInstrHeaderSize, {0x40, 0, 0, 0}},
        {"call name not terminated", codeA + 20 + kSptInstrHeaderSize + 5, {'x', 'x', 'x'}},
        {"call argument count", codeA + 20 + kSptInstrArgCount, {4}},
        {"jump into an instruction",
         codeA + 20 + 32 + kSptInstrHeaderSize,
         {0xf4, 0xff, 0xff, 0xff}},
        {"jump to the next sub", codeA + 20 + 32 + kSptInstrHeaderSize, {0x40, 0, 0, 0}},
        {"jump to the sub's end", codeA + 20 + 32 + kSptInstrHeaderSize, {0x28, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = base;
        if (c.bytes.empty())
            bad.resize(table + 8 + 2); // cuts the first name
        else
            std::memcpy(&bad[c.at], c.bytes.data(), c.bytes.size());
        // A new store for each case, so that counts of 0 show that the refused file left nothing
        // behind.
        SptResourceInf store;
        ScriptFiles files;
        // Emptied so that the file name found below was logged by this case and not by an earlier
        // one.
        clearLogText();
        EXPECT_EQ(files.addBytes(store, bad, "broken.ecl"), -1) << c.what;
        EXPECT_EQ(store.fileCount, 0) << c.what;
        EXPECT_EQ(store.subCount, 0) << c.what;
        EXPECT_NE(g_logBuffer.text.find("broken.ecl"), std::string::npos) << c.what;
    }
    SptResourceInf store;
    ScriptFiles files;
    // The unpatched file is accepted, which shows that the refusals above come from the patches
    // and not from the base file.
    EXPECT_EQ(files.addBytes(store, base), 0);
}

} // namespace
