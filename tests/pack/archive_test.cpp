/*
 * Each test builds an archive in memory with ArchiveWriter, saves it to a temp folder and opens it
 * through ArcMngr to check what the reader returns or refuses. Damage goes in through two routes:
 * the header is decoded, edited and encoded again, or withIndex unpacks the index, lets a callback
 * change it and packs it back. The fixture writes its images to one path, so the manager has to
 * let go of the old file before the next is written. The random tests use fixed seeds, so a
 * failing round can be repeated.
 */
#include "pack/archive_format.h"
#include "pack/arcmngr.h"
#include "pack/bytereader.h"
#include "pack/lzss.h"

#include "writers/archive_writer.h"
#include "writers/bytewriter.h"
#include "demo/demo_data.h"
#include "guarded_buffer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the folder with a trailing backslash, so callers can append a bare file name. The result
// of CreateDirectoryA is ignored because it also fails when an earlier run left the folder there.
std::string tempFolder()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base) + "vemo_pack_test";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\";
}

// Seeded bytes without patterns for the packer to use; the same seed gives the same bytes on every
// run, so expected data can be rebuilt.
Bytes noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

Bytes text(size_t n)
{
    std::string s;
    while (s.size() < n) {
        s += "script line " + std::to_string(s.size() % 97) + "\r\n";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

struct Member {
    std::string name;
    Bytes data;
};

// Names whose byte sums cover all eight member sets, a compressible and an
// incompressible member, and one larger than the member sets' limits.
std::vector<Member> sampleMembers()
{
    std::vector<Member> m = {
        {"sig.anm", text(5000)},
        {"noise.bin", noise(3000, 1)},
        {"big.ecl", text(70000)},
        {"x", {1, 2, 3}},
    };
    // These names differ in one digit only, so their byte sums are eight consecutive values and
    // hit each remainder modulo 8 once. Their sizes run from 100 to 450 bytes.
    for (int i = 0; i < 8; ++i) {
        m.push_back({"set" + std::to_string(i) + ".txt", text(100 + static_cast<size_t>(i) * 50)});
    }
    return m;
}

// If the writer refused a member, build() gives an empty image, which then fails to open in the
// calling test.
Bytes buildArchive(const std::vector<Member>& members)
{
    ArchiveWriter w;
    for (const Member& m : members) {
        w.add(m.name, m.data);
    }
    return w.build();
}

class ArchiveTest : public ::testing::Test {
protected:
    std::string path(const char* name) { return folder + name; }
    bool openImage(const Bytes& image)
    {
        // One file name serves every image, each overwriting the last. The write is checked with
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        std::string p = path("a.dat");
        arc.close(); // the open archive cannot be written over
        EXPECT_TRUE(writeBytesToFile(p, image));
        return arc.open(p.c_str());
    }

    std::string folder = tempFolder();
    ArcMngr arc;
};

TEST_F(ArchiveTest, ReadsBackEveryMember)
{
    std::vector<Member> members = sampleMembers();
    ASSERT_TRUE(openImage(buildArchive(members)));
    EXPECT_EQ(arc.count, members.size());
    int sets[8] = {};
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        // The low three bits of the name's byte sum choose the member's block set; counting them
        // here lets the loop below prove that all eight sets were really exercised.
        ++sets[byteSum8(m.name.data(), m.name.size()) & 7];
        EXPECT_EQ(arc.getSize(m.name.c_str()), m.data.size());
        // With a null destination, read allocates the result and the caller must free it; with a
        // buffer it fills that and returns the same pointer.
        uint8_t* owned = arc.read(m.name.c_str(), nullptr);
        ASSERT_NE(owned, nullptr);
        EXPECT_EQ(0, std::memcmp(owned, m.data.data(), m.data.size()));
        std::free(owned);
        Bytes buffer(m.data.size());
        EXPECT_EQ(arc.read(m.name.c_str(), buffer.data()), buffer.data());
        EXPECT_EQ(buffer, m.data);
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_GT(sets[k], 0) << "member set " << k << " not covered";
    }
    const ArcEntryInf* noiseEntry = arc.find("noise.bin");
    ASSERT_NE(noiseEntry, nullptr);
    // Members lie back to back, so the distance to the next entry's offset is the stored size.
    // Equal to the unpacked size means raw, smaller means packed. Neither member looked up here is
    // the last one added, so entry[1] is another member.
    EXPECT_EQ(noiseEntry[1].offset - noiseEntry->offset, noiseEntry->size) << "stored raw";
    const ArcEntryInf* textEntry = arc.find("sig.anm");
    EXPECT_LT(textEntry[1].offset - textEntry->offset, textEntry->size) << "stored packed";
}

TEST_F(ArchiveTest, NamesIgnoreCase)
{
    ASSERT_TRUE(openImage(buildArchive(sampleMembers())));
    EXPECT_EQ(arc.getSize("SIG.ANM"), 5000u);
    EXPECT_EQ(arc.getSize("Sig.Anm"), 5000u);
    // A name that is one character short or long must not match, so the comparison covers the
    // whole name and not a prefix.
    EXPECT_EQ(arc.getSize("sig.an"), 0u);
    EXPECT_EQ(arc.getSize("sig.anmx"), 0u);
    EXPECT_EQ(arc.read("missing", nullptr), nullptr);
    // The second byte of a double-byte character is never folded: 0x82 0x60
    // is not 0x82 0x80 in disguise, and "\x83\x41" differs from "\x83\x61".
    EXPECT_TRUE(equalsNameNoCase("\x83\x41.TXT", "\x83\x41.txt"));
    EXPECT_FALSE(equalsNameNoCase("\x83\x41.txt", "\x83\x61.txt"));
}

TEST_F(ArchiveTest, ClosedManagerAnswersNothing)
{
    ASSERT_TRUE(openImage(buildArchive(sampleMembers())));
    arc.close();
    EXPECT_FALSE(arc.isOpen());
    EXPECT_EQ(arc.getSize("sig.anm"), 0u);
    EXPECT_EQ(arc.read("sig.anm", nullptr), nullptr);
    // The failed open leaves its reason in lastError, which the next line reads.
    EXPECT_FALSE(arc.open(path("does-not-exist.dat").c_str()));
    EXPECT_STREQ(arc.lastError(), "archive not found");
}

// Rewrites the archive's index through `edit` (on the unpacked records) and
// packs it again, so a test can damage one field of a good archive.
Bytes withIndex(Bytes image, const std::function<void(Bytes&, ArcHeader&)>& edit)
{
    uint8_t head[kArcHeaderSize];
    std::memcpy(head, image.data(), sizeof head);
    ArcHeader h{};
    EXPECT_TRUE(decodeArcHeader(head, &h));
    // The index is the last part of the file, so its start follows from the file size and the
    // stored size in the header.
    size_t start = image.size() - h.storedSize;
    Bytes stored(image.begin() + static_cast<ptrdiff_t>(start), image.end());
    // Unpacking undoes the block transform first and the compression second; packing below runs
    // the two in the opposite order.
    decodeBlocks(stored.data(), stored.size(), kArcIndexSet);
    uint8_t* raw = lzssDecompress(stored.data(), stored.size(), nullptr, h.indexSize);
    Bytes index(raw, raw + h.indexSize);
    std::free(raw);
    edit(index, h);
    Bytes packed = lzssPack(index);
    encodeBlocks(packed.data(), packed.size(), kArcIndexSet);
    // The new index begins where the old one did, so the member data and the offsets pointing into
    // it stay valid even if the packed length changes.
    image.resize(start);
    image.insert(image.end(), packed.begin(), packed.end());
    // 0xffffffff is a marker set by the caller meaning "use the edited index's real length". Any
    // other value is kept, so an edit can also leave a false length in the header.
    if (h.indexSize == 0xffffffffu) {
        h.indexSize = static_cast<uint32_t>(index.size());
    }
    // The stored size is set after the edit and overrides whatever the edit put there. The header
    // is encoded last because it depends on the packed length.
    h.storedSize = static_cast<uint32_t>(packed.size());
    encodeArcHeader(h, image.data());
    return image;
}

// Offset of the n-th record's offset word in an unpacked index.
size_t offsetField(const Bytes& index, int n)
{
    ByteReader r(index.data(), index.size());
    size_t at = 0;
    // Walks n + 1 records, since names vary in length and a record's place is known only from
    // those before it.
    for (int i = 0; i <= n; ++i) {
        size_t len = 0;
        r.cstring(256, &len);
        // A name and its terminator are padded to a multiple of four. "sig.anm" fills 8 bytes
        // exactly and skips none; "x" uses 2 and skips 2 more. Twelve bytes of fields follow, with
        // the offset first and the unpacked size 4 bytes after it.
        r.skip(((len + 4) & ~size_t{3}) - len - 1);
        at = r.pos();
        r.skip(12);
    }
    return at;
}

// Writes the value low byte first, the order used by the index fields. The caller must leave four
// bytes from `at` on inside the buffer.
void putU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

TEST_F(ArchiveTest, DamagedArchivesAreRejected)
{
    const Bytes good = buildArchive(sampleMembers());
    // Changes header fields only; the index bytes stay as they were, so the two can be made to
    // disagree.
    auto header = [&](const std::function<void(ArcHeader&)>& edit) {
        Bytes b = good;
        uint8_t head[kArcHeaderSize];
        std::memcpy(head, b.data(), sizeof head);
        ArcHeader h{};
        decodeArcHeader(head, &h);
        edit(h);
        encodeArcHeader(h, b.data());
        return b;
    };
    auto index = [&](const std::function<void(Bytes&, ArcHeader&)>& edit) {
        return withIndex(good, [&](Bytes& idx, ArcHeader& h) {
            // Set before the edit runs, so an edit that wants a particular length can still
            // replace it.
            h.indexSize = 0xffffffffu; // take the edited length
            edit(idx, h);
        });
    };
    Bytes badMagic = good;
    // The header is stored transformed, so the magic can be changed only between a decode and an
    // encode with the same set.
    decodeBlocks(badMagic.data(), kArcHeaderSize, kArcHeaderSet);
    badMagic[3] = '2';
    encodeBlocks(badMagic.data(), kArcHeaderSize, kArcHeaderSet);
    Bytes cut = good;
    cut.resize(cut.size() - 5);
    Bytes noHeader(good.begin(), good.begin() + 10);

    struct Row {
        const char* name;
        Bytes image;
        const char* reason; // null: any
    };
    const Row rows[] = {
        {"bad magic", badMagic, "wrong archive magic"},
        {"empty file", {}, "archive shorter than its header"},
        {"shorter than the header", noHeader, "archive shorter than its header"},
        {"count too large", header([](ArcHeader& h) { h.count = 0x7fffffff; }),
         "member count too large"},
        {"count one too many", header([](ArcHeader& h) { h.count += 1; }), "index truncated"},
        {"index larger than the file", header([](ArcHeader& h) { h.storedSize += 1000000; }),
         "index size out of range"},
        {"unpacked index size wrong", header([](ArcHeader& h) { h.indexSize += 1; }),
         "index stream damaged"},
        {"unpacked index size huge", header([](ArcHeader& h) { h.indexSize = 0xfffffff0u; }),
         "index size out of range"},
        {"truncated index", cut, nullptr},
        {"index cut inside a record",
         index([](Bytes& idx, ArcHeader&) { idx.resize(idx.size() - 6); }), "index truncated"},
        {"offsets not ascending", index([](Bytes& idx, ArcHeader&) {
             // Record 0 ends up at 5000 and record 1 at 16, a descending pair. offsetField reads
             // names and skips the fields, so the first write does not disturb the second lookup.
             putU32(idx, offsetField(idx, 1), 16);
             putU32(idx, offsetField(idx, 0), 5000);
         }),
         "member offsets not ascending within the file"},
        {"offset inside the header",
         index([](Bytes& idx, ArcHeader&) { putU32(idx, offsetField(idx, 0), 3); }),
         "member offsets not ascending within the file"},
        {"offset past the index",
         index([](Bytes& idx, ArcHeader&) { putU32(idx, offsetField(idx, 11), 0x7fffffff); }),
         "member offsets not ascending within the file"},
        {"name without an end", index([](Bytes& idx, ArcHeader& h) {
             // 300 bytes without a zero give the name no terminator; a count of 1 makes this the
             // only record expected.
             idx.assign(300, 'a');
             h.count = 1;
         }),
         "bad member name"},
        {"empty name", index([](Bytes& idx, ArcHeader&) { idx[0] = 0; }), "bad member name"},
        {"impossible unpacked size",
         index([](Bytes& idx, ArcHeader&) { putU32(idx, offsetField(idx, 3) + 4, 0x00f00000); }),
         "member size impossible"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(openImage(row.image));
        EXPECT_FALSE(arc.isOpen());
        ASSERT_NE(arc.lastError(), nullptr);
        if (row.reason) {
            EXPECT_STREQ(arc.lastError(), row.reason);
        }
        // A refused archive must leave the manager as if closed: no size answers and no entry
        // table from this or an earlier image.
        EXPECT_EQ(arc.getSize("sig.anm"), 0u);
        EXPECT_EQ(arc.entries, nullptr);
    }
    // The same edits made harmlessly leave a readable archive, so the rows
    // above fail for the field they change and nothing else.
    EXPECT_TRUE(openImage(index([](Bytes&, ArcHeader&) {})));
    EXPECT_TRUE(openImage(header([](ArcHeader&) {})));
}

TEST_F(ArchiveTest, RandomDamageNeverCrashes)
{
    std::vector<Member> members = sampleMembers();
    const Bytes good = buildArchive(members);
    std::mt19937 rng(2024);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            // Mostly the header and index, where damage is most telling.
            size_t at = rng() % 2 ? rng() % 16 : bad.size() - 1 - rng() % 200;
            // Flips a single bit. Two flips may hit the same bit and cancel out, which is
            // harmless, as an image that opens is simply read.
            bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        if (!openImage(bad)) {
            continue;
        }
        ++opened;
        for (const Member& m : members) {
            uint32_t size = arc.getSize(m.name.c_str());
            // The 32 extra bytes are a guard: read may fill only the size that getSize reported,
            // so each 0x5a after it must survive. The contents are not compared, since the damage
            // may have changed them.
            Bytes guarded(size + 32, 0x5a);
            arc.read(m.name.c_str(), guarded.data());
            for (size_t i = size; i < guarded.size(); ++i) {
                ASSERT_EQ(guarded[i], 0x5a) << "round " << round;
            }
            // Reading may fail and give null, which free accepts.
            std::free(arc.read(m.name.c_str(), nullptr));
        }
    }
    RecordProperty("opened", opened);
}

// The index parser on damaged unpacked indexes that end at an inaccessible
// page: it refuses them or gives records that lie inside the file.
TEST_F(ArchiveTest, RandomIndexDamageStaysInsideTheIndex)
{
    Bytes good;
    ArcHeader header{};
    // Called only for its callback, which copies out the unpacked index and the header; the
    // rebuilt image is dropped.
    withIndex(buildArchive(sampleMembers()), [&](Bytes& idx, ArcHeader& h) {
        good = idx;
        header = h;
    });
    ASSERT_FALSE(good.empty());
    // An assumed index position of 1 MiB, above the roughly 80 KB of sample data, so undamaged
    // offsets are in range.
    const uint64_t indexStart = 1 << 20;
    std::mt19937 rng(77);
    GuardedBuffer in;
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = good;
        for (int f = 1 + static_cast<int>(rng() % 3); f > 0; --f)
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        // About one round in three is also cut short, possibly to nothing, while the record count
        // passed to the parser stays the original one.
        if (rng() % 3 == 0)
            bad.resize(rng() % bad.size());
        in.assign(bad);
        std::vector<ArcRecord> records;
        const char* reason = nullptr;
        if (!parseArcIndex(in.data(), in.size(), header.count, indexStart, &records, &reason)) {
            EXPECT_NE(reason, nullptr);
            continue;
        }
        ++parsed;
        for (const ArcRecord& r : records) {
            ASSERT_FALSE(r.name.empty());
            ASSERT_LE(r.offset, indexStart);
        }
    }
    RecordProperty("parsed", parsed);
}

// An empty member would be stored as nothing, which the reader refuses as
// damage: the writer refuses it instead and writes no archive at all.
TEST_F(ArchiveTest, TheWriterRefusesEmptyMembers)
{
    ArchiveWriter w;
    w.add("a.txt", std::string("kept"));
    w.add("empty.txt", std::string());
    // A good member after the refused one must not clear the error.
    w.add("b.txt", std::string("after"));
    EXPECT_NE(w.error().find("\"empty.txt\" is empty"), std::string::npos) << w.error();
    EXPECT_TRUE(w.build().empty());
    const std::string p = path("refused.dat");
    // Removes a file left by an earlier run, so its absence at the end proves that write created
    // nothing.
    DeleteFileA(p.c_str());
    EXPECT_FALSE(w.write(p));
    EXPECT_EQ(GetFileAttributesA(p.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ArchiveTest, DemoDataHoldsTheVersionFile)
{
    ASSERT_TRUE(writeDemoData(folder));
    ASSERT_TRUE(arc.open((folder + "vemo.dat").c_str()));
    // getSize gives 0 for a missing name, so a size above 0 shows that the member exists.
    EXPECT_GT(arc.getSize("vemo_100a.ver"), 0u);
}

} // namespace
