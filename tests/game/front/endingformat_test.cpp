// The ending file check: what the writer writes comes back, the demo set uses
// every opcode, every damage of one field is refused with its reason, and no
// cut or mutated demo file is read outside its bytes.
#include "game/front/endingformat.h"
#include "game/front/endingoptable.h"

#include "demo/demo_ending.h"
#include "game/stage/msgformat.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "writers/endingwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Builds the small file that the tests below read and damage: six script lines and the end record
// that build() adds. When records is given, it receives the offset of each record in the file, in
// order, with the end record last.
std::vector<uint8_t> smallFile(std::vector<size_t>* records = nullptr)
{
    EndingWriter w;
    std::string error;
    EXPECT_TRUE(w.script("0: load 3 \"pics.anm\"\n"
                         "0: picture 15 3 2\n"
                         "5: text \"Hello_there\"\n"
                         "music \"bgm/vemo_21\"\n"
                         "wait -1\n"
                         "20: picture2 0 1 0\n",
                         &error))
        << error;
    return w.build(records);
}

// Every record of a checked file up to its first end record.
std::vector<EndingRecordInf> walk(const std::vector<uint8_t>& bytes, size_t start)
{
    // Only for bytes that parseEndingFile has accepted: the loop has no bound of its own and
    // relies on an end record being there. The vector must outlive the walk, since next() points
    // into it.
    std::vector<EndingRecordInf> out;
    const uint8_t* at = bytes.data() + start;
    for (;;) {
        const EndingRecordInf r = readEndingRecord(at);
        // Stored before the end test, so the list's last entry is the end record itself.
        out.push_back(r);
        if (endingOpEnds(r.op))
            return out;
        at = r.next();
    }
}

TEST(EndingFile, WhatTheWriterWritesComesBack)
{
    const std::vector<uint8_t> bytes = smallFile();
    size_t start = 0;
    std::string reason;
    ASSERT_TRUE(parseEndingFile(bytes.data(), bytes.size(), start, &reason)) << reason;
    EXPECT_EQ(start, kEndingHeaderSize);
    const std::vector<EndingRecordInf> r = walk(bytes, start);
    // Six script lines and the end record.
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].op, kEndingOpLoadPictures);
    EXPECT_EQ(endingArgInt(r[0], 0), 3);
    EXPECT_STREQ(endingArgName(r[0], 1), "pics.anm");
    EXPECT_EQ(endingArgInt(r[1], 0), 15);
    EXPECT_EQ(endingArgInt(r[1], 2), 2);
    EXPECT_EQ(r[2].time, 5);
    char text[kMsgTextBuffer];
    // The text is stored scrambled, so it has to be decoded before it can be compared. The
    // script's underscore comes back as a space.
    ASSERT_GE(descrambleMsgText(r[2].args, r[2].size, text), 0);
    EXPECT_STREQ(text, "Hello there");
    EXPECT_EQ(r[3].time, 5) << "a line without a time keeps the one before";
    EXPECT_STREQ(endingArgName(r[3], 0), "bgm/vemo_21");
    EXPECT_EQ(endingArgInt(r[4], 0), -1);
    EXPECT_EQ(r[5].op, kEndingOpPicture2);
    EXPECT_EQ(r[6].op, kEndingOpEnd);
    // The header's other word is not read; the start word is.
    std::vector<uint8_t> moved = bytes;
    moved[0] = 0xEE;
    // The reason is optional; a null pointer must be accepted.
    EXPECT_TRUE(parseEndingFile(moved.data(), moved.size(), start, nullptr));
}

TEST(EndingFile, TheDemoSetRunsEveryOpcode)
{
    int counts[kEndingOpCount] = {};
    for (int i = 0; i < demoending::kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> bytes = demoEndingFile(i);
        size_t start = 0;
        std::string reason;
        ASSERT_TRUE(parseEndingFile(bytes.data(), bytes.size(), start, &reason)) << reason;
        // Every record of the file, the ones after its first end as well.
        for (size_t at = start; at < bytes.size();) {
            // Goes on by header and size up to the file's last byte. walk() would stop at the
            // first end record and miss the opcodes that stand only behind it.
            const EndingRecordInf r = readEndingRecord(bytes.data() + at);
            // Must be fatal, because the opcode is the index into counts on the next line.
            ASSERT_LT(r.op, kEndingOpCount);
            ++counts[r.op];
            if (r.op == kEndingOpMusic) {
                // File 19 is the staff roll and has a track of its own; the other files share one.
                EXPECT_STREQ(endingArgName(r, 0),
                             i == 19 ? demoending::kStaffRollTrack : demoending::kEndingTrack);
            }
            at += kEndingRecordHeader + r.size;
        }
    }
    for (int op = 0; op < kEndingOpCount; ++op)
        EXPECT_GT(counts[op], 0) << kEndingOps[op].name;
}

TEST(EndingFile, EveryDamagedFieldIsRefused)
{
    // Offsets of the records in the good file. The damages count from them: time in bytes 0 and 1,
    // opcode in byte 2, size of the arguments in byte 3, arguments from byte 4 in four-byte words,
    // low byte first.
    std::vector<size_t> at;
    const std::vector<uint8_t> good = smallFile(&at);
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Each entry overwrites just the listed bytes. The load's arguments are 13 bytes, the slot's 4
    // and "pics.anm" with its zero; a size of 8 leaves "pics" without a zero, and 4 leaves no name
    // at all. Byte 15 of a picture record is the top byte of its third word, so 0x80 there makes
    // the script negative.
    const std::vector<Damage> damages = {
        {"start inside the header", kEndingStartWord, {4, 0, 0, 0}},
        {"start past the end", kEndingStartWord, {0xFF, 0xFF, 0, 0}},
        {"start at the very end",
         kEndingStartWord,
         {static_cast<uint8_t>(good.size()), static_cast<uint8_t>(good.size() >> 8), 0, 0}},
        {"slot 4", at[0] + 4, {4}},
        {"slot -1", at[0] + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"a load without its name's zero", at[0] + 3, {8}},
        {"a load of its slot alone", at[0] + 3, {4}},
        {"picture sprite 16", at[1] + 4, {16}},
        {"picture file 4", at[1] + 8, {4}},
        {"a negative picture script", at[1] + 15, {0x80}},
        {"a picture of two words", at[1] + 3, {8}},
        {"a text without its terminator", at[2] + 3, {5}},
        {"a text of nothing", at[2] + 3, {0}},
        {"a wait of three bytes", at[4] + 3, {3}},
        {"a record size past the end", at[5] + 3, {200}},
        {"no end record", at.back() + 2, {kEndingOpHideText}},
    };
    for (const Damage& d : damages) {
        // A fresh copy each time, so that one damage cannot hide behind another. at() throws if an
        // offset misses the file instead of writing outside it.
        std::vector<uint8_t> bad = good;
        for (size_t i = 0; i < d.bytes.size(); ++i)
            bad.at(d.at + i) = d.bytes[i];
        // The check reads a guarded copy of exactly the file's size, because several damages point
        // beyond the end, such as the start 0xFFFF or the record size 200.
        GuardedBuffer g(bad);
        size_t start = 0;
        std::string reason;
        EXPECT_FALSE(parseEndingFile(g.data(), g.size(), start, &reason)) << d.what;
        EXPECT_FALSE(reason.empty()) << d.what;
    }
    // A name that fills its buffer with no room for the zero.
    EndingWriter w;
    // Written as a raw record, since the script assembler itself refuses a name this long.
    w.rawRecord(0, kEndingOpMusic, std::vector<uint8_t>(kEndingNameBuffer, 'a'));
    std::vector<uint8_t> longName = w.build();
    size_t start = 0;
    EXPECT_FALSE(parseEndingFile(longName.data(), longName.size(), start, nullptr));
    // Any length below the header's size must be refused, though the bytes present are good.
    for (size_t n = 0; n < kEndingHeaderSize; ++n)
        EXPECT_FALSE(parseEndingFile(good.data(), n, start, nullptr)) << n;
    EXPECT_FALSE(parseEndingFile(nullptr, 0, start, nullptr));
}

TEST(EndingFile, TheAssemblerRefusesWhatItCannotWrite)
{
    // Among these are a missing and a surplus argument, a string without quotes or without its
    // closing quote, a time that is no number, and 70000, which does not fit the record's 16-bit
    // time.
    const char* bad[] = {
        "0: nosuchop 1",     "0: wait",   "0: wait 1 2",    "0: text plain",   "0: text \"open",
        "0: load 0 noquote", "x: wait 1", "0: picture 1 2", "70000: hidetext", "0: 300",
    };
    for (const char* line : bad) {
        EndingWriter w;
        std::string error;
        EXPECT_FALSE(w.script(line, &error)) << line;
        EXPECT_EQ(error.rfind("line 1:", 0), 0u) << line << ": " << error;
    }
    EndingWriter w;
    // A name of kEndingNameBuffer characters leaves no room for its zero.
    EXPECT_FALSE(w.script("0: music \"" + std::string(kEndingNameBuffer, 'n') + "\""));
}

TEST(EndingFile, CutAndMutatedFilesAreNeverReadOutside)
{
    const std::vector<uint8_t> file = demoEndingFile(4);
    size_t start = 0;
    GuardedBuffer g;
    // Every shorter length must be refused, also where the cut falls exactly between two records
    // and each remaining record is whole.
    for (size_t n = 0; n < file.size(); ++n) {
        g.assign(file.data(), n);
        ASSERT_FALSE(parseEndingFile(g.data(), g.size(), start, nullptr)) << n;
    }
    std::mt19937 rng(0xE11D);
    const int rounds = loopCount(20000);
    // Shows that the walk below ran at all. If every mutated file were refused, the loop would
    // pass without checking anything.
    int accepted = 0;
    for (int k = 0; k < rounds; ++k) {
        std::vector<uint8_t> bad = file;
        // One to four bytes change. A change may hit the same place twice or write the value
        // already there.
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c)
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        g.assign(bad.data(), bad.size());
        // A refusal is a good result here; only accepted files have something left to prove.
        if (!parseEndingFile(g.data(), g.size(), start, nullptr))
            continue;
        ++accepted;
        // What the player walks lies inside the file and ends.
        size_t at = start;
        // Repeats the player's walk with its own bounds checks. The header must fit before it is
        // read, and the arguments before the next step. Each pass moves on by at least a header,
        // so a file without an end record runs into the first ASSERT instead of looping for ever.
        for (;;) {
            ASSERT_LE(at + kEndingRecordHeader, bad.size());
            const EndingRecordInf r = readEndingRecord(g.data() + at);
            ASSERT_LE(at + kEndingRecordHeader + r.size, bad.size());
            if (endingOpEnds(r.op))
                break;
            // An accepted record must carry at least the argument bytes its opcode reads. The end
            // record has left the loop before this.
            ASSERT_GE(r.size, endingMinArgs(r.op));
            at += kEndingRecordHeader + r.size;
        }
    }
    EXPECT_GT(accepted, 0) << "some mutations leave a valid file";
}

} // namespace
