/*
 * Writes small files beside the executable and reopens them to check how mode strings are read,
 * where relative names lead, and how seeking, sizes and whole-file reads behave, also on a file
 * that is not open.
 */
#include "pack/file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keeps the trailing backslash, so a file name can be appended directly.
std::string exeFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

TEST(VltFile, ModesAndRelativeNames)
{
    // Relative names are found beside the executable, whatever the current folder.
    const char* name = "vlt_file_test.bin";
    std::string full = exeFolder() + name;
    // Append mode would add to a file left by an earlier run and spoil the expected lengths.
    DeleteFileA(full.c_str());
    {
        Vlt::File f;
        ASSERT_TRUE(f.open(name, "a"));
        EXPECT_TRUE(f.write("hello", 5));
        EXPECT_EQ(f.read(nullptr, 5), 0u); // open for writing
    }
    {
        Vlt::File f;
        ASSERT_TRUE(f.open(full.c_str(), "wab")); // first of r/a: append
        EXPECT_EQ(f.tell(), 5);
        EXPECT_TRUE(f.write(" world", 6));
    }
    struct Row {
        const char* mode;
        bool opens, reads;
    };
    // The first r or a in the mode decides and other letters are ignored: "wrb" reads, "ar"
    // appends and so reads nothing, and "xyz" has neither and fails.
    const Row rows[] = {
        {"r", true, true},     {"rb", true, true}, {"wrb", true, true}, {"ra", true, true},
        {"xyz", false, false}, {"", false, false}, {"ar", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Vlt::File f;
        EXPECT_EQ(f.open(name, row.mode), row.opens);
        // Zeroed so that the 11 bytes read are followed by a terminator for the string comparison.
        char buf[16] = {};
        EXPECT_EQ(f.read(buf, 16), row.reads ? 11u : 0u);
        if (row.reads) {
            EXPECT_STREQ(buf, "hello world");
        }
    }
    DeleteFileA(full.c_str());
}

TEST(VltFile, SeekTellSizeAndReadAll)
{
    std::string full = exeFolder() + "vlt_file_test2.bin";
    {
        Vlt::File f;
        ASSERT_TRUE(f.open(full.c_str(), "a"));
        f.write("0123456789", 10);
    }
    Vlt::File f;
    EXPECT_EQ(f.getSize(), 0);
    EXPECT_EQ(f.tell(), 0);
    EXPECT_FALSE(f.seek(0, Vlt::kSeekBegin));
    EXPECT_EQ(f.readAll(100), nullptr);
    ASSERT_TRUE(f.open(full.c_str(), "r"));
    EXPECT_EQ(f.getSize(), 10);
    // Three back from the end of 10 bytes is position 7.
    EXPECT_TRUE(f.seek(-3, Vlt::kSeekEnd));
    EXPECT_EQ(f.tell(), 7);
    // 3 is not a valid origin, so the seek is refused.
    EXPECT_FALSE(f.seek(0, 3));
    EXPECT_EQ(f.readAll(9), nullptr); // larger than the limit
    EXPECT_TRUE(f.seek(0, Vlt::kSeekBegin));
    // The limit is inclusive: 10 bytes pass with 10 and fail with 9. The caller frees the result.
    uint8_t* all = f.readAll(10);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(0, std::memcmp(all, "0123456789", 10));
    EXPECT_EQ(f.tell(), 0); // position kept
    std::free(all);
    f.close();
    EXPECT_FALSE(f.open((exeFolder() + "no-such-file").c_str(), "r"));
    EXPECT_FALSE(f.isOpen());
    DeleteFileA(full.c_str());
}

} // namespace
