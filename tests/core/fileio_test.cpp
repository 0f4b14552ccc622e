/*
 * Checks loading from disk and from an archive, the replacement of the configuration file, and the
 * single file slot used by the open, read, write and close calls. Real files are written to a
 * folder under the Windows temporary path and read back with loadFile, whose last argument is 1
 * for the disk and 0 for the archive here. Two pieces of global state matter: the archive opened
 * in g_arcMngr, which TearDown closes, and kLockFile, held from a successful open until
 * closeOpenFile.
 */
#include "core/fileio.h"
#include "core/locktable.h"
#include "pack/arcmngr.h"
#include "pack/archive_format.h"

#include "writers/archive_writer.h"
#include "writers/bytewriter.h"
#include "lock_probe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The result of CreateDirectoryA is ignored because the folder usually exists from an earlier run.
// GetTempPathA already ends its path with a backslash, and the returned one does too, so names can
// be appended directly.
std::string tempFolder()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base) + "vemo_core_test";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\";
}

// A failed load gives an empty vector, so a missing file and an empty one look alike here. The
// buffer from loadFile belongs to the caller and is released with free().
Bytes slurp(const std::string& path)
{
    size_t size = 0;
    uint8_t* p = loadFile(path.c_str(), &size, 1);
    Bytes b(p, p + (p ? size : 0));
    std::free(p);
    return b;
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override { g_lockTable.init(); }
    // Runs even when an ASSERT leaves a test early, so an open archive does not reach the next
    // one.
    void TearDown() override { g_arcMngr.close(); }
    std::string folder = tempFolder();
};

TEST_F(FileTest, LoadFromDisk)
{
    std::string p = folder + "plain.bin";
    ASSERT_TRUE(writeBytesToFile(p, {1, 2, 3, 4, 5}));
    EXPECT_EQ(slurp(p), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(fileExists(p.c_str()), 1);

    // Starts at 77 so that the 0 below proves that a failed load writes the size.
    size_t size = 77;
    EXPECT_EQ(loadFile((folder + "missing.bin").c_str(), &size, 1), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(fileExists((folder + "missing.bin").c_str()), 0);
    EXPECT_EQ(loadFile(nullptr, &size, 1), nullptr);
}

TEST_F(FileTest, LoadFromArchiveByBareName)
{
    ArchiveWriter w;
    w.add("sig.anm", std::string(3000, 's'));
    w.add("data.txt", std::string("hello"));
    std::string p = folder + "arc.dat";
    ASSERT_TRUE(w.write(p));
    ASSERT_TRUE(g_arcMngr.open(p.c_str()));

    // Only the part after the last slash or backslash counts, and case does not:
    // "../../bgm/SIG.ANM" is looked up as "SIG.ANM" and finds sig.anm.
    const char* names[] = {"sig.anm",     "SIG.ANM",      "a\\b\\sig.anm",
                           "a/b/Sig.anm", "a\\b/sig.anm", "../../bgm/SIG.ANM"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        size_t size = 0;
        uint8_t* b = loadFile(name, &size, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(size, 3000u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), size), std::string(3000, 's'));
        std::free(b);
    }
    size_t size = 5;
    EXPECT_EQ(loadFile("a\\missing.txt", &size, 0), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(loadFile("sig.anm\\", &size, 0), nullptr); // nothing after the separator
    // The size pointer is optional.
    uint8_t* nosize = loadFile("data.txt", nullptr, 0);
    EXPECT_NE(nosize, nullptr);
    std::free(nosize);
}

TEST_F(FileTest, LoadFailsWhenTheMemberCannotBeRead)
{
    ArchiveWriter w;
    w.add("good.txt", std::string(400, 'g'));
    w.add("bad.txt", std::string(4000, 'b'));
    Bytes image = w.build();
    std::string p = folder + "badmember.dat";
    ASSERT_TRUE(writeBytesToFile(p, image));
    ASSERT_TRUE(g_arcMngr.open(p.c_str()));
    const ArcEntryInf* e = g_arcMngr.find("bad.txt");
    ASSERT_NE(e, nullptr);
    // The packed length is taken as the distance to the next entry's offset, so the entry must be
    // followed by another one.
    uint32_t stored = e[1].offset - e->offset;
    // Fewer packed than unpacked bytes mean that the member really goes through the decompressor,
    // which this test needs.
    ASSERT_LT(stored, e->size);
    // Replace the packed member by a stream that ends at once.
    Bytes zero(stored, 0);
    // The zeros are encoded with the set that belongs to this member's name, so the reader decodes
    // them back to zeros and not to random bytes.
    encodeBlocks(zero.data(), zero.size(), arcMemberSet("bad.txt", 7));
    // The last use of e, which comes from the open archive, before that archive is closed.
    std::memcpy(image.data() + e->offset, zero.data(), stored);
    g_arcMngr.close();
    ASSERT_TRUE(writeBytesToFile(p, image));
    ASSERT_TRUE(g_arcMngr.open(p.c_str()));

    size_t size = 1;
    EXPECT_EQ(loadFile("bad.txt", &size, 0), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(g_arcMngr.lastError(), "member stream damaged");
    // Damage in one member must not keep the others from loading.
    uint8_t* good = loadFile("good.txt", &size, 0);
    EXPECT_NE(good, nullptr);
    EXPECT_EQ(size, 400u);
    std::free(good);
}

TEST_F(FileTest, ConfigWriteReplacesOnlyWhenComplete)
{
    std::string p = folder + "vemo.cfg";
    // writeConfigFile takes no length. It writes 256 bytes, so the buffers must be at least that
    // long.
    std::vector<uint8_t> first(256, 1), second(256, 2);
    ASSERT_EQ(writeConfigFile(p.c_str(), first.data()), 0);
    EXPECT_EQ(slurp(p), first);
    ASSERT_EQ(writeConfigFile(p.c_str(), second.data()), 0);
    EXPECT_EQ(slurp(p), second);
    EXPECT_FALSE(exists(p + ".tmp"));

    // The temporary name is taken by a folder: the write fails, the old file stays.
    ASSERT_TRUE(CreateDirectoryA((p + ".tmp").c_str(), nullptr));
    EXPECT_EQ(writeConfigFile(p.c_str(), first.data()), -1);
    EXPECT_EQ(slurp(p), second);
    // If the folder stayed, the first write of the next run would fail.
    RemoveDirectoryA((p + ".tmp").c_str());

    EXPECT_EQ(writeConfigFile((folder + "no\\such\\folder\\vemo.cfg").c_str(), first.data()), -1);
}

TEST_F(FileTest, ExclusiveFileWritesUnderATemporaryName)
{
    std::string p = folder + "score.dat";
    ASSERT_TRUE(writeBytesToFile(p, {9, 9}));

    // With nothing open, a write fails but a close succeeds, so a caller may close without keeping
    // track.
    EXPECT_EQ(writeOpenFile("x", 1), -1);
    EXPECT_EQ(closeOpenFile(), 0);
    ASSERT_EQ(openWriteFile(p.c_str()), 0);
    EXPECT_TRUE(heldElsewhere(kLockFile));
    // The second open fails at once and leaves the first file usable, as the writes below show.
    EXPECT_EQ(openWriteFile(p.c_str()), -1); // the slot holds a file already
    EXPECT_EQ(writeOpenFile("abc", 3), 0);
    EXPECT_EQ(writeOpenFile("de", 2), 0);
    EXPECT_EQ(slurp(p), (Bytes{9, 9})) << "the old file stays until the close";
    EXPECT_EQ(closeOpenFile(), 0);
    EXPECT_FALSE(heldElsewhere(kLockFile));
    EXPECT_EQ(slurp(p), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_FALSE(exists(p + ".tmp"));
    EXPECT_EQ(closeOpenFile(), 0);

    EXPECT_EQ(openWriteFile((folder + "no\\such\\score.dat").c_str()), -1);
    // A failed open has to give the lock back, since no close would follow to do it.
    EXPECT_FALSE(heldElsewhere(kLockFile));
}

TEST_F(FileTest, ReadOpenFileTellsHowMuchItRead)
{
    std::string p = folder + "ten.bin";
    ASSERT_TRUE(writeBytesToFile(p, Bytes(10, 7)));
    // Starts at 99 so that the 0 shows that the count is written even when nothing is open.
    size_t got = 99;
    EXPECT_EQ(readOpenFile(4, &got), nullptr);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(openReadFile(p.c_str()), 0);
    EXPECT_EQ(writeOpenFile("x", 1), -1); // opened for reading
    uint8_t* a = readOpenFile(4, &got);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(got, 4u);
    // Asks for more than is left: 4 of the 10 bytes are gone, so the count is 6. A short read is
    // not a failure, and callers must go by the count.
    uint8_t* b = readOpenFile(1000, &got);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(got, 6u);
    std::free(a);
    std::free(b);
    EXPECT_EQ(closeOpenFile(), 0);
    EXPECT_FALSE(heldElsewhere(kLockFile));
    EXPECT_EQ(openReadFile((folder + "missing").c_str()), -1);
    EXPECT_FALSE(heldElsewhere(kLockFile));
}

} // namespace
