// The score file: its bytes, the choice of each chunk between the main file,
// the backup and the defaults, damaged files of every kind, the saves and
// their failures, and the bounds of every accessor.

#include "game/base/score.h"
#include "game/base/scoremsg.h"

#include "core/fileio.h"
#include "core/log.h"
#include "core/random.h"
#include "kept_globals.h"
#include "loop_counts.h"
#include "writers/scorewriter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace sw = scorewriter;

// Fixed values, so that two images built from them have equal bytes, which the comparisons below
// rest on. Cards 0, 3, 6 and so on are of the first kind, 1, 4, 7 of the second and the rest of
// neither, so mixing up the two lists would show. Number 7 with name index 2 gives the room name
// drumel_07.
ScoreDefaultsInf testDefaults()
{
    ScoreDefaultsInf d{};
    for (int i = 0; i < kProgressCards; ++i) {
        d.cardKind1[i] = i % 3 == 0;
        d.cardKind2[i] = i % 3 == 1;
    }
    d.roomNumber = 7;
    d.roomNameIndex = 2;
    return d;
}

// Builds the image a player without any file starts with. It is also the last fallback in
// oracle(), so it must come out the same on each call.
std::unique_ptr<ScoreImageInf> freshImage()
{
    auto img = std::make_unique<ScoreImageInf>();
    const ScoreDefaultsInf d = testDefaults();
    img->header = newScoreHeader();
    for (CharaScoreChunkInf& c : img->charas)
        initCharaChunk(c);
    img->progress.init(d.cardKind1, d.cardKind2, d.roomNumber, d.roomNameIndex);
    return img;
}

// Copies the object's raw memory, so a comparison covers the chunk header and checksum along with
// the fields.
Bytes bytesOf(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

// The 21 chunks of an image in body order, as bytes.
std::vector<Bytes> chunksOf(const ScoreImageInf& img)
{
    std::vector<Bytes> out;
    for (const CharaScoreChunkInf& c : img.charas)
        out.push_back(bytesOf(&c, sizeof c));
    out.push_back(bytesOf(&img.progress, sizeof img.progress));
    return out;
}

// An independent reading of a file: the valid chunk of each of the 21
// places (20 slots, then the progress record), or empty.
std::vector<Bytes> validBodyChunks(const Bytes& body)
{
    // Places 0 to 19 are the character slots and 20 is the progress record, the same order as in
    // chunksOf(). An empty entry means that no valid chunk was found for that place.
    std::vector<Bytes> out(kScoreCharaSlots + 1);
    size_t at = 0;
    // A chunk header takes 12 bytes: tag at 0, version at 2, checksum at 4 and size at 8. Fewer
    // bytes than that at the end are ignored.
    while (at + 12 <= body.size()) {
        uint32_t size;
        std::memcpy(&size, &body[at + 8], 4);
        // A size below 12 cannot even cover the header, and size 0 would keep the walk on the spot
        // for ever. A size beyond the rest of the body would read past its end. The subtraction
        // cannot wrap, since the loop condition keeps at below body.size().
        if (size < 12 || size > body.size() - at)
            break;
        const Bytes c(body.begin() + at, body.begin() + at + size);
        const uint16_t tag = static_cast<uint16_t>(c[0] | c[1] << 8);
        const uint16_t version = static_cast<uint16_t>(c[2] | c[3] << 8);
        uint32_t sum;
        std::memcpy(&sum, &c[4], 4);
        const bool sumOk = sum == sw::chunkSum(c);
        if (tag == 0x5243) {
            uint32_t slot = 0;
            // The slot number lies behind the header at offset 12, so it is read only if the chunk
            // is long enough to hold it. A shorter chunk keeps slot 0 but fails the size test
            // below.
            if (size >= 16)
                std::memcpy(&slot, &c[12], 4);
            // A chunk that fails one of these tests is passed over and the walk goes on behind it.
            // If two valid chunks name the same slot, the later one wins.
            if (version == 3 && size == sw::kCharaSize && sumOk && slot < 20)
                out[slot] = c;
        } else if (tag == 0x5453) {
            if (version == 4 && size == sw::kProgressSize && sumOk)
                out[20] = c;
        } else {
            // An unknown tag ends the walk, so chunks behind it are lost even if they are sound.
            // This differs from a known tag with a bad version or checksum, which costs just that
            // one chunk.
            break;
        }
        at += size;
    }
    return out;
}

std::vector<Bytes> validChunks(const Bytes& file)
{
    // The file header is 24 bytes long with the version in bytes 8 and 9. A file that is too short
    // or not of version 2 counts as having no valid chunk at all.
    if (file.size() < 24 || file[8] != 2 || file[9] != 0)
        return std::vector<Bytes>(kScoreCharaSlots + 1);
    return validBodyChunks(sw::decodeBody(file));
}

// What the pair must load as: each chunk from the main file if valid there,
// else from the backup, else new.
std::vector<Bytes> oracle(const Bytes& mainFile, const Bytes& backupFile)
{
    const std::vector<Bytes> m = validChunks(mainFile), b = validChunks(backupFile);
    std::vector<Bytes> out = chunksOf(*freshImage());
    // The choice is made separately for each place, so one result can mix chunks from the main
    // file, the backup and the defaults.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = !m[i].empty() ? m[i] : !b[i].empty() ? b[i] : out[i];
    return out;
}

// Holds the two images a load produces and a report for each file. The images are large, so they
// live on the heap and the struct is moved, not copied.
struct Merged {
    std::unique_ptr<ScoreImageInf> live = std::make_unique<ScoreImageInf>();
    std::unique_ptr<ScoreImageInf> backup = std::make_unique<ScoreImageInf>();
    ScoreParseReport mainReport, backupReport;
};

Merged merge(const Bytes& mainFile, const Bytes& backupFile)
{
    Merged m;
    // A missing file is passed as a null pointer. data() of an empty vector need not be null, so
    // the lambda makes that explicit.
    auto ptr = [](const Bytes& b) { return b.empty() ? nullptr : b.data(); };
    mergeScoreFiles(ptr(mainFile), mainFile.size(), ptr(backupFile), backupFile.size(),
                    *freshImage(), *m.live, *m.backup, &m.mainReport, &m.backupReport);
    return m;
}

// A complete file with all 21 chunks. Files made from different seeds differ, which lets a test
// see from which of the two a chunk was taken.
Bytes pairFile(uint32_t seed)
{
    return sw::scoreFile(sw::joinChunks(sw::fullBody(seed)));
}

// Checks one damaged pair against the oracle and that a save of what was
// loaded keeps every chunk.
void expectPair(const Bytes& mainFile, const Bytes& backupFile)
{
    // The live and the backup image must both hold the merged result. A gap in one file is thereby
    // closed in both images, and the next save writes two complete files.
    Merged m = merge(mainFile, backupFile);
    const std::vector<Bytes> want = oracle(mainFile, backupFile);
    ASSERT_EQ(chunksOf(*m.live), want);
    ASSERT_EQ(chunksOf(*m.backup), want);
    // The next save writes both images; reading them again loses nothing.
    const Bytes savedMain = buildScoreFile(*m.live), savedBackup = buildScoreFile(*m.backup);
    Merged again = merge(savedMain, savedBackup);
    ASSERT_TRUE(again.mainReport.complete());
    ASSERT_EQ(chunksOf(*again.live), chunksOf(*m.live));
}

TEST(ScoreFileFormat, ANewFileHasItsGoldenBytes)
{
    auto img = freshImage();
    const Bytes f = buildScoreFile(*img);
    ASSERT_GT(f.size(), 24u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0x4f, 0x4d, 0x45, 0x56}));
    // The header is read as six 32-bit words. The words at 1 and 4 must agree with each other: the
    // whole size is the compressed size plus the 24 header bytes.
    uint32_t w[6];
    std::memcpy(w, f.data(), 24);
    EXPECT_EQ(w[1], f.size());      // compressed + 24
    EXPECT_EQ(w[2], 2u);            // version 2, reserved 0
    EXPECT_EQ(w[3], 256u);          // a new header
    EXPECT_EQ(w[4] + 24, f.size()); // compressed size
    EXPECT_EQ(w[5], 191352u);       // the body
    const Bytes body = sw::decodeBody(f);
    // Twenty character chunks of 9528 bytes and one progress chunk of 792 make 190560 + 792 =
    // 191352.
    ASSERT_EQ(body.size(), 191352u);
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        const size_t size = i < 20 ? sw::kCharaSize : sw::kProgressSize;
        // All chunks before the last have the character size, so chunk i starts at i * kCharaSize,
        // the progress chunk at index 20 included.
        const Bytes c(body.begin() + i * sw::kCharaSize, body.begin() + i * sw::kCharaSize + size);
        uint32_t sum, slot;
        std::memcpy(&sum, &c[4], 4);
        std::memcpy(&slot, &c[12], 4);
        EXPECT_EQ(sum, sw::chunkSum(c));
        EXPECT_EQ(c[0] | c[1] << 8, i < 20 ? 0x5243 : 0x5453);
        if (i < 20) {
            EXPECT_EQ(slot, static_cast<uint32_t>(i));
        }
    }
    // The defaults as read back.
    const ScoreEntryInf* t = img->charas[4].tables[5];
    EXPECT_EQ(t[0].score, 100000u);
    EXPECT_EQ(t[9].score, 10000u);
    EXPECT_EQ(t[3].stage, 1);
    EXPECT_STREQ(t[3].name, "--------");
    const ProgressChunkInf& p = img->progress;
    EXPECT_STREQ(p.storedName, "        ");
    EXPECT_STREQ(p.playerName, "No Name Player");
    EXPECT_STREQ(p.roomName, "drumel_07");
    EXPECT_EQ(p.storyUnlocked[0] + p.storyUnlocked[1], 1);
    EXPECT_EQ(p.vsUnlocked[9] + p.vsUnlocked[10], 1);
    // 3 % 3 is 0 and 4 % 3 is 1, so card 3 belongs to the first list and card 4 to the second.
    // Those two entries give the sum of 2, while the crossed ones, cards[4] and cards2[3], must
    // add nothing.
    EXPECT_EQ(p.cards[3] + p.cards[4] + p.cards2[4] + p.cards2[3], 2);
}

TEST(ScoreFileFormat, TheRoomNameIsADefaultNameAndTwoDigits)
{
    const std::regex pattern("(vaneli|korrin|drumel|pashet|tembra)_[0-9]{2}");
    const ScoreDefaultsInf d = testDefaults();
    // Runs through all 500 pairs of name and number. Numbers below 10 are the ones that need a
    // leading zero to match, as in drumel_07.
    for (uint32_t k = 0; k < 5; ++k) {
        for (uint32_t n = 0; n < 100; ++n) {
            ProgressChunkInf p;
            p.init(d.cardKind1, d.cardKind2, n, k);
            ASSERT_TRUE(std::regex_match(p.roomName, pattern)) << p.roomName;
        }
    }
}

TEST(ScoreFileFormat, NamesAreCutWholeAndTerminated)
{
    // The field keeps at most 33 bytes of text. In the third case the two-byte character would end
    // at byte 34, so it is dropped whole and 32 bytes remain. In the last case 31 + 2 = 33 just
    // fits.
    struct Case {
        const char* in;
        size_t length;
    } cases[] = {
        {"short", 5},
        {"0123456789012345678901234567890123456789", 33},
        // 32 ASCII bytes, then a two-byte character that does not fit.
        {"01234567890123456789012345678901\x82\xa0", 32},
        {"0123456789012345678901234567890\x82\xa0", 33},
    };
    for (const Case& c : cases) {
        char field[kProgressNameSize];
        // Filling the field first means that strlen stops at the right place only if
        // setProgressName wrote the terminator itself.
        std::memset(field, 'x', sizeof field);
        setProgressName(field, c.in);
        EXPECT_EQ(std::strlen(field), c.length) << c.in;
    }
}

TEST(ScoreFileFormat, EachChunkComesFromTheMainFileElseTheBackupElseDefaults)
{
    const Bytes backup = pairFile(2);
    auto mainChunks = sw::fullBody(1);
    struct Case {
        const char* what;
        Bytes mainFile;
        Bytes backupFile;
    };
    auto withBody = [](std::vector<Bytes> chunks) { return sw::scoreFile(sw::joinChunks(chunks)); };
    std::vector<Case> cases;
    cases.push_back({"no files", {}, {}});
    cases.push_back({"main only", pairFile(1), {}});
    {
        auto c = mainChunks;
        // The chunk is not sealed again, so its stored checksum no longer matches. The slot and
        // version cases below do seal theirs, which leaves the changed field as the sole reason
        // for refusal.
        c[20][200] ^= 1; // wrong checksum of the progress record
        cases.push_back({"bad progress in the main file", withBody(c), backup});
    }
    cases.push_back({"version 1", sw::scoreFile(sw::joinChunks(mainChunks), 1), backup});
    {
        auto c = mainChunks;
        sw::poke(c[3], 12, 25, 4);
        sw::sealChunk(c[3]);
        cases.push_back({"slot 25", withBody(c), backup});
    }
    {
        auto c = mainChunks;
        // The walk ends at the second chunk, so the main file gives its first character chunk and
        // nothing more. The backup has to supply the other twenty.
        sw::poke(c[1], 8, 0, 4);
        cases.push_back({"second chunk size 0", withBody(c), backup});
    }
    {
        auto c = mainChunks;
        c[7][2] = 9; // a version no reader knows
        sw::sealChunk(c[7]);
        cases.push_back({"wrong version", withBody(c), backup});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectPair(c.mainFile, c.backupFile);
    }
    // Spelled out for two of them.
    Merged m = merge(cases[2].mainFile, backup);
    EXPECT_EQ(bytesOf(&m.live->progress, 792), sw::fullBody(2)[20]);
    EXPECT_EQ(bytesOf(&m.live->charas[5], 9528), mainChunks[5]);
    EXPECT_FALSE(m.mainReport.complete());
    EXPECT_EQ(m.mainReport.chunksSkipped, 1);
    Merged z = merge(cases[5].mainFile, {});
    EXPECT_EQ(z.mainReport.charasTaken, 1u);
    EXPECT_TRUE(z.mainReport.walkCut);
    // A foreign file version refuses the file as a whole. Not one of its chunks is used, although
    // each is sound, and the result equals the backup chunk for chunk.
    Merged v = merge(cases[3].mainFile, backup);
    EXPECT_EQ(v.mainReport.whole, kScoreWholeForeign);
    EXPECT_EQ(chunksOf(*v.live), sw::fullBody(2));
}

// The damaged-pair campaigns: a good pair, its oracle parts computed once.
class DamagedPairs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two seeds make the files differ, so a chunk taken from the wrong one is noticed. The
        // backup is also parsed over the defaults once here, because check() uses the result as
        // its base in many rounds.
        mainFile = pairFile(11);
        backupFile = pairFile(12);
        *backupImage = *fresh;
        parseScoreImage(backupFile.data(), backupFile.size(), *backupImage, nullptr);
    }
    // One file damaged, the other as made. The damaged file is read over
    // what the load reads it over (the backup's chunks for the main file,
    // the defaults for the backup): each chunk valid in it must replace its
    // counterpart and nothing else may change. Every so often the whole
    // pair is loaded and saved, and the save must keep every chunk.
    void check(const Bytes& damaged, bool damagedIsMain, int round)
    {
        // Starting from the base image makes an unwanted write visible: a place without a valid
        // chunk in the damaged file must still hold exactly the bytes of the base.
        const ScoreImageInf& base = damagedIsMain ? *backupImage : *fresh;
        *img = base;
        parseScoreImage(damaged.data(), damaged.size(), *img, nullptr);
        const std::vector<Bytes> valid = validChunks(damaged);
        // Compares in place with memcmp, against the damaged file's own chunk if that is valid and
        // against the base otherwise.
        for (int k = 0; k < kScoreCharaSlots + 1; ++k) {
            const void* got = k < 20 ? static_cast<const void*>(&img->charas[k]) : &img->progress;
            const void* was = k < 20 ? static_cast<const void*>(&base.charas[k]) : &base.progress;
            const size_t size = k < 20 ? sw::kCharaSize : sw::kProgressSize;
            const void* want = valid[k].empty() ? was : valid[k].data();
            ASSERT_EQ(std::memcmp(got, want, size), 0) << "round " << round << " chunk " << k;
        }
        if (round % 100 == 0) {
            Merged got = damagedIsMain ? merge(damaged, backupFile) : merge(mainFile, damaged);
            const std::vector<Bytes> loaded = chunksOf(*got.live);
            ASSERT_EQ(loaded,
                      damagedIsMain ? oracle(damaged, backupFile) : oracle(mainFile, damaged))
                << round;
            const Bytes savedMain = buildScoreFile(*got.live);
            const Bytes savedBackup = buildScoreFile(*got.backup);
            ASSERT_EQ(chunksOf(*merge(savedMain, savedBackup).live), loaded) << round;
        }
    }

    Bytes mainFile, backupFile;
    std::unique_ptr<ScoreImageInf> fresh = freshImage();
    std::unique_ptr<ScoreImageInf> backupImage = std::make_unique<ScoreImageInf>();
    std::unique_ptr<ScoreImageInf> img = std::make_unique<ScoreImageInf>();
    // The seed is fixed and the fixture is built anew for each test, so a failing round number
    // leads to the same damage on the next run.
    std::mt19937 rng{55};
};

TEST_F(DamagedPairs, EveryTruncationIsRefusedWholeAndTouchesNothing)
{
    for (const Bytes* f : {&mainFile, &backupFile}) {
        auto img = std::make_unique<ScoreImageInf>(*fresh);
        // n stops one short of the full size, so each length tried is a real truncation, from the
        // empty file up to one missing byte. One image serves all lengths of a file, so a stray
        // write at any of them would still show in the comparison after the loop.
        for (size_t n = 0; n < f->size(); ++n) {
            ScoreParseReport rep;
            parseScoreImage(f->data(), n, *img, &rep);
            ASSERT_NE(rep.whole, kScoreWholeOk) << n;
            ASSERT_EQ(rep.charasTaken | rep.progressTaken, 0u) << n;
        }
        EXPECT_EQ(chunksOf(*img), chunksOf(*fresh));
    }
    // Through the pair: the other file's chunks stand.
    check(Bytes(mainFile.begin(), mainFile.end() - 1), true, 0);
    // Round 0 is a multiple of 100, so this call also goes through the loading and saving of the
    // whole pair.
    check(Bytes(backupFile.begin(), backupFile.begin() + 30), false, 0);
}

TEST_F(DamagedPairs, MutatedHeadersLoadTheOracle)
{
    const int rounds = loopCount(10000);
    // An ASSERT that fails inside check() returns from check() alone. The loop therefore asks
    // HasFatalFailure() itself and stops at the first bad round.
    for (int i = 0; i < rounds && !HasFatalFailure(); ++i) {
        Bytes f = i % 2 ? mainFile : backupFile;
        // One to three header bytes are changed. The XOR value is 1 to 255 and never 0, so a
        // single hit always changes its byte. Two hits on one byte may cancel out, which does no
        // harm because the expectation is worked out from the file as it then is.
        const int flips = 1 + rng() % 3;
        for (int k = 0; k < flips; ++k)
            f[rng() % 24] ^= static_cast<uint8_t>(1 + rng() % 255);
        check(f, i % 2, i);
    }
}

TEST_F(DamagedPairs, MutatedStreamsLoadTheOracle)
{
    const int rounds = loopCount(10000);
    for (int i = 0; i < rounds && !HasFatalFailure(); ++i) {
        Bytes f = i % 2 ? mainFile : backupFile;
        // Hits start at offset 24, so the header stays whole and the damage falls on the encoded
        // body.
        const int flips = 1 + rng() % 4;
        for (int k = 0; k < flips; ++k)
            f[24 + rng() % (f.size() - 24)] ^= static_cast<uint8_t>(1 + rng() % 255);
        check(f, i % 2, i);
    }
}

TEST_F(DamagedPairs, MutatedChunksLoadTheOracle)
{
    // Same seed as mainFile, but here the damage is done to the plain body before encoding, so it
    // reaches chosen fields of a chunk.
    const Bytes body = sw::joinChunks(sw::fullBody(11));
    const ScoreImageInf& fromBackup = *backupImage;
    const int rounds = loopCount(10000);
    for (int i = 0; i < rounds && !HasFatalFailure(); ++i) {
        Bytes b = body;
        const int flips = 1 + rng() % 3;
        for (int k = 0; k < flips; ++k) {
            // Chunk headers are where the walk decides: aim there often.
            const size_t at =
                (rng() % 21) * sw::kCharaSize + (rng() % 2 ? rng() % 16 : rng() % 792);
            // Offsets inside a chunk stay below 792, the length of the progress record, which is
            // the last and shortest chunk. The highest position is 20 * 9528 + 791 = 191351, the
            // last byte of the body.
            b[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        if (i % 100 == 0) {
            check(sw::scoreFile(b), true, i); // encoded again, the whole way
            continue;
        }
        // The walk alone against the independent one.
        std::vector<Bytes> want = chunksOf(fromBackup);
        // The walk in this file and walkScoreBody get the same bytes. Both must agree on which
        // chunks count, where the walk ends and which of two chunks for one slot stands.
        const std::vector<Bytes> valid = validBodyChunks(b);
        for (size_t k = 0; k < want.size(); ++k)
            if (!valid[k].empty())
                want[k] = valid[k];
        *img = fromBackup;
        ScoreParseReport rep;
        walkScoreBody(b.data(), b.size(), *img, rep);
        ASSERT_EQ(chunksOf(*img), want) << i;
    }
}

// A score object of its own as g_scoreInf, with folder and log kept apart.
class ScoreFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals.keep(g_scoreInf);
        globals.keep(g_logBuffer);
        // The score object made by a test must not outlive it, and a write fault left on would
        // make the saves of the next test fail.
        globals.atEnd([] {
            destroyScore();
            setFileWriteFault(kFileFaultNone);
        });
        // load() destroys the current score object first, so a pointer from outside the test must
        // not stay here. keep() above has already taken note of it.
        g_scoreInf = nullptr;
        g_logBuffer = LogBufferInf{};
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        folder = std::string(base) + "vemo_score_test_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run that was broken off would be loaded as if they were the
        // test's own, so the folder is emptied before it is made.
        clearFolder();
        CreateDirectoryA(folder.c_str(), nullptr);
        // Added after the folder is created, because file names are appended to this string
        // directly, and the score code gets it in the same form.
        folder += "\\";
    }
    void TearDown() override { clearFolder(); }

    void clearFolder()
    {
        // Called with and without the trailing backslash: from SetUp before it is added and from
        // TearDown after. Both forms come down to the bare folder name.
        std::string dir =
            folder.empty() || folder.back() != '\\' ? folder : folder.substr(0, folder.size() - 1);
        // With an empty name the search pattern would be the root of the current drive, and the
        // loop below would delete files there.
        if (dir.empty())
            return;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            // The search also returns the entries . and .., on which DeleteFileA fails without
            // effect; its result is not looked at.
            do {
                DeleteFileA((dir + "\\" + d.cFileName).c_str());
            } while (FindNextFileA(h, &d));
            // The search handle has to be closed before the folder is removed, since an open one
            // can hold the folder in place.
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    Bytes slurp(const char* name) const
    {
        size_t size = 0;
        uint8_t* p = loadFile((folder + name).c_str(), &size, 1);
        // If the file cannot be loaded p is null; the range is then empty, and free() accepts the
        // null pointer.
        Bytes b(p, p + (p ? size : 0));
        std::free(p);
        return b;
    }
    void put(const char* name, const Bytes& b) const
    {
        ASSERT_TRUE(sw::writeFile(folder + name, b));
    }
    // Acts as a restart of the game: the object in memory is dropped, so what a test reads
    // afterwards comes from the files.
    ScoreInf* load()
    {
        destroyScore();
        return createScore(folder.c_str(), testDefaults());
    }
    int errorsLogged(const char* what) const
    {
        int n = 0;
        // The search goes on one character behind each hit, so the same place is not counted
        // twice.
        for (size_t at = 0; (at = g_logBuffer.text.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

    std::string folder;
    KeptGlobals globals;
};

TEST_F(ScoreFiles, AFirstStartSavesTwoEqualFilesAndTheBackupStaysOneSaveBehind)
{
    ASSERT_TRUE(load());
    EXPECT_EQ(g_logBuffer.error, 0) << "a missing file on a first start is no error";
    // With no earlier main file to pass down, the first save writes the same bytes to both names.
    // From the second save on, the backup is the main file of the save before.
    EXPECT_EQ(saveScoreFiles(), 0);
    const Bytes main1 = slurp(kScoreFileName), backup1 = slurp(kScoreBackupName);
    ASSERT_FALSE(main1.empty());
    EXPECT_EQ(main1, backup1);
    countPlay(3);
    unlockStoryChara(5);
    EXPECT_EQ(saveScoreFiles(), 0);
    EXPECT_EQ(slurp(kScoreBackupName), main1);
    ASSERT_TRUE(load());
    EXPECT_EQ(getPlayCount(3), 1u);
    EXPECT_EQ(isStoryCharaUnlocked(5), 1);
    // The backup alone holds the earlier state.
    Merged b = merge({}, slurp(kScoreBackupName));
    EXPECT_EQ(b.live->charas[3].playCount, 0u);
    EXPECT_EQ(g_logBuffer.error, 0);
}

TEST_F(ScoreFiles, ADamagedFileIsLoggedOnceAndKeptBeforeASaveReplacesIt)
{
    auto chunks = sw::fullBody(41, true);
    const Bytes backup = sw::scoreFile(sw::joinChunks(chunks));
    // The progress record is damaged without being sealed again, so its checksum fails and the
    // load has to take this one chunk from the backup.
    chunks[20][100] ^= 0x5a;
    const Bytes damaged = sw::scoreFile(sw::joinChunks(chunks));
    put(kScoreFileName, damaged);
    put(kScoreBackupName, backup);
    ASSERT_TRUE(load());
    EXPECT_EQ(g_logBuffer.error, 1);
    EXPECT_EQ(errorsLogged(kScoreFileName), 2) << g_logBuffer.text; // the file and the copy
    EXPECT_EQ(errorsLogged(kScoreBackupName), 1) << "named as the source instead";
    EXPECT_EQ(isAllStoryCleared(), 1) << "the progress record came from the backup";
    EXPECT_EQ(saveScoreFiles(), 0);
    EXPECT_EQ(slurp("scorevemo.dat.damaged"), damaged);
    // A second damaged start keeps its own copy beside the first.
    put(kScoreFileName, Bytes{1, 2, 3});
    ASSERT_TRUE(load());
    EXPECT_EQ(slurp("scorevemo.dat.damaged2"), (Bytes{1, 2, 3}));
    EXPECT_EQ(slurp("scorevemo.dat.damaged"), damaged);
}

TEST_F(ScoreFiles, AFailedWriteReturnsMinusOneAndLeavesBothFilesAsTheyWere)
{
    ASSERT_TRUE(load());
    // Two saves with different counts make the main file and the backup differ. With equal files,
    // a failed save that had already replaced the backup would go unnoticed.
    countPlay(1);
    ASSERT_EQ(saveScoreFiles(), 0);
    countPlay(1);
    ASSERT_EQ(saveScoreFiles(), 0);
    const Bytes main0 = slurp(kScoreFileName), backup0 = slurp(kScoreBackupName);
    ASSERT_NE(main0, backup0);
    for (FileFault f : {kFileFaultOpen, kFileFaultWrite, kFileFaultRename}) {
        SCOPED_TRACE(f);
        // The log starts empty in each round, so the error flag and the message found below belong
        // to this fault and not to the one before.
        g_logBuffer = LogBufferInf{};
        countPlay(2);
        setFileWriteFault(f);
        EXPECT_EQ(saveScoreFiles(), -1);
        setFileWriteFault(kFileFaultNone);
        EXPECT_EQ(g_logBuffer.error, 1);
        // sizeof counts the closing null, so taking off 2 leaves the message without its last
        // character.
        EXPECT_NE(g_logBuffer.text.find(
                      std::string(kMsgScoreWriteFailed, sizeof kMsgScoreWriteFailed - 2)),
                  std::string::npos);
        EXPECT_EQ(slurp(kScoreFileName), main0);
        EXPECT_EQ(slurp(kScoreBackupName), backup0);
    }
    // Each of the three rounds booked one play for character 2 in memory and failed to write it.
    // This save has no fault set, so all three must reach the file.
    EXPECT_EQ(saveScoreFiles(), 0);
    ASSERT_TRUE(load());
    EXPECT_EQ(getPlayCount(2), 3u) << "nothing booked in memory was lost";
}

TEST_F(ScoreFiles, LoadingAndSavingDrawNothingFromTheGameGenerators)
{
    globals.keep(g_randGame);
    globals.keep(g_randAux);
    globals.keep(g_randGameSeed);
    globals.keep(g_randAuxSeed);
    // Copies of the four generators, taken before the first load. A single draw while loading,
    // unlocking or saving would change the state or the call count compared at the end.
    const RandInf before[4] = {g_randGame, g_randAux, g_randGameSeed, g_randAuxSeed};
    put(kScoreFileName, pairFile(5));
    ASSERT_TRUE(load());
    unlockStoryChara(3);
    EXPECT_EQ(saveScoreFiles(), 0);
    ASSERT_TRUE(load());
    const RandInf after[4] = {g_randGame, g_randAux, g_randGameSeed, g_randAuxSeed};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(after[k].state, before[k].state) << k;
        EXPECT_EQ(after[k].calls, before[k].calls) << k;
    }
}

TEST_F(ScoreFiles, AccessorsAreBoundedAndNoticesStackOncePerId)
{
    ASSERT_TRUE(load());
    ScoreInf& s = *g_scoreInf;
    // A copy of the live image before the calls out of range, compared as a whole further down.
    auto before = std::make_unique<ScoreImageInf>(s.live);
    struct Read {
        const char* name;
        int (*read)(int);
        int limit;
    } reads[] = {
        {"story", isStoryCharaUnlocked, 32}, {"versus", isVsCharaUnlocked, 32},
        {"card", isCardAvailable, 40},       {"trophy", isTrophyUnlocked, 128},
        {"cleared", isStoryCleared, 32},     {"ending", getEndingSeen, 19},
        {"music", isMusicHeard, 34},         {"cursor", getCardMenuCursor, 2},
    };
    for (const Read& r : reads) {
        // r.limit is the first index past the end, where a test with <= in place of < would give
        // way. 1 << 30 is large enough to overflow a 32-bit offset once multiplied by an element
        // size.
        for (int i : {-1000000, -1, r.limit, r.limit + 1, 1 << 30})
            EXPECT_EQ(r.read(i), 0) << r.name << " " << i;
    }
    void (*writes[])(int) = {unlockStoryChara, setStoryCleared, markMusicHeard, queueUnlockNotice};
    for (auto w : writes) {
        // 34 is the music limit and lies past the 32 story characters, so one list of numbers is
        // out of range for all four functions.
        for (int i : {-1000000, -1, 34, 1 << 30})
            w(i);
    }
    for (int i : {-1, 32, 1 << 30}) {
        s.unlockVsChara(i);
        setCardMenuCursor(i, 5);
        // Trophies have 128 places, more than the other tables, so 32 is moved up to 32 + 96 =
        // 128, the first one out of range.
        EXPECT_EQ(setTrophyFlag(i < 0 ? i : i + 96), 0);
        markEndingSeen(i, 2);
        countPlay(i);
        addPlayFrames(i, 10); // the total still counts
        markStageStarted(i, 0, 0);
        markStageStarted(0, i, 0);
        markStageStarted(0, 0, i);
        EXPECT_EQ(getTopScore(i, 0) + getTopScore(0, i), 0u);
        EXPECT_EQ(getTopExtra(0, i), 0);
        EXPECT_EQ(getScoreCounter(i, 0) + getScoreCounter(0, i), 0u);
        EXPECT_EQ(isStageStarted(0, 0, i), 0);
    }
    // addPlayFrames ran three times with 10 frames, and the total grows even if the character is
    // out of range. Those 30 frames are the one difference allowed in the whole image.
    before->progress.playTime += 30;
    EXPECT_EQ(std::memcmp(&s.live, before.get(), sizeof s.live), 0);
    EXPECT_EQ(s.noticeCount, 0);

    // In range: each notice once, the last one first, room for every id.
    queueUnlockNotice(3);
    queueUnlockNotice(7);
    queueUnlockNotice(3);
    EXPECT_EQ(s.noticeCount, 2);
    EXPECT_EQ(popUnlockNotice(), 7);
    EXPECT_EQ(popUnlockNotice(), 3);
    EXPECT_EQ(popUnlockNotice(), -1);
    for (int id = 0; id < kProgressNotices; ++id)
        queueUnlockNotice(id);
    // Ids 3 and 7 were popped but still count as shown, so queueing them again adds nothing and
    // the full range comes out two short.
    EXPECT_EQ(s.noticeCount, kProgressNotices - 2);
    markEndingSeen(4, 2);
    EXPECT_EQ(getEndingSeen(4), 5);
    markStageStarted(2, 6, 7);
    EXPECT_EQ(s.live.charas[2].stageRecords[55][1], 1);
    EXPECT_EQ(getTopScore(2, 5), 100000u);
    // At the cap another play must leave the count where it is and not push it beyond.
    s.live.charas[1].playCount = kPlayCountCap;
    countPlay(1);
    EXPECT_EQ(getPlayCount(1), kPlayCountCap);
}

} // namespace
