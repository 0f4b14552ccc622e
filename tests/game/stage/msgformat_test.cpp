// The dialogue file check: what the writer writes comes back, the texts
// unscramble to what was written, every damage of one field is refused with
// its reason, and no cut or mutated demo file is read outside its bytes.
#include "game/stage/msgformat.h"
#include "game/stage/msgoptable.h"

#include "demo/demo_msg.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "writers/msgwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Stores v lowest byte first. at() throws on an offset past the end, so a wrong offset ends the
// test instead of writing outside the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The tests below address records by their position in these scripts: in the first one record 2 is
// the text and record 7 the wait. Adding or moving a line shifts those numbers.
MsgWriter smallFile()
{
    MsgWriter w;
    // Bits 3 and 5 give 0x28, and the background 16 sits above the rival bits from bit 26 on.
    w.stageWords[0] = MsgWriter::stageWord({3, 5}, 16);
    w.stageWords[19] = MsgWriter::stageWord({18}, 0);
    const int a = w.entry(3, 19, 0);
    const int b = w.entry(1, 5, 2);
    std::string error;
    // Lines without a time take the one before, so everything from left on is at 5. EXPECT is used
    // because gtest's ASSERT macros cannot stand in a function that returns a value.
    EXPECT_TRUE(w.script(a,
                         "0: portraitleft 1\n"
                         "5: left 1\n"
                         "text \"Hello_there\"\n"
                         "faceleft 2 1\n"
                         "textpos 1.5 -2\n"
                         "skippable 1\n"
                         "3 1 2 3  # three words of nothing\n"
                         "wait -1\n",
                         &error))
        << error;
    EXPECT_TRUE(w.script(b, "0: line3 \"\\x83_\\x83_x_\"\n9: 99\n", &error)) << error;
    return w;
}

struct Walked {
    std::vector<MsgRecordInf> records;
};

// Every record of an entry of a checked file, its end record last.
Walked walk(const std::vector<uint8_t>& bytes, const MsgEntryInf& e)
{
    Walked w;
    const uint8_t* at = bytes.data() + e.script;
    // There is no bound here: the loop ends only because parseMsgFile refuses a script that does
    // not reach an end record. Call it on accepted bytes only.
    for (;;) {
        const MsgRecordInf r = readMsgRecord(at);
        w.records.push_back(r);
        if (r.op == kMsgOpEnd)
            return w;
        at = r.next();
    }
}

std::string text(const MsgRecordInf& r)
{
    char out[kMsgTextBuffer];
    const int n = descrambleMsgText(r.args, r.size, out);
    return n < 0 ? "<refused>" : std::string(out, static_cast<size_t>(n));
}

TEST(MsgFile, WhatTheWriterWritesComesBack)
{
    MsgOffsets o;
    const std::vector<uint8_t> bytes = smallFile().build(&o);
    MsgFileInf f;
    std::string reason;
    ASSERT_TRUE(parseMsgFile(bytes.data(), bytes.size(), f, &reason)) << reason;
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.stageWords[0], 0x28u | 16u << 26);
    EXPECT_EQ(msgBackground(f.stageWords[0]), 16);
    EXPECT_EQ(f.stageWords[19] & kMsgRivalMask, 1u << 18);
    EXPECT_EQ(f.entries[0].weight, 3);
    EXPECT_EQ(f.entries[0].character, 19);
    EXPECT_EQ(f.entries[1].character, 5);
    EXPECT_EQ(f.entries[1].kind, 2);

    const Walked a = walk(bytes, f.entries[0]);
    ASSERT_EQ(a.records.size(), 9u);
    EXPECT_EQ(a.records[1].time, 5);
    EXPECT_EQ(a.records[1].op, kMsgOpLeftTalks);
    EXPECT_EQ(msgArgInt(a.records[1], 0), 1);
    EXPECT_EQ(text(a.records[2]), "Hello there");
    EXPECT_EQ(msgArgInt(a.records[3], 0), 2);
    EXPECT_EQ(msgArgFloat(a.records[4], 0), 1.5f);
    EXPECT_EQ(msgArgFloat(a.records[4], 1), -2.0f);
    EXPECT_EQ(a.records[5].size, 1);
    // A nothing with three words is stepped over as a whole: 16 bytes.
    EXPECT_EQ(a.records[6].op, kMsgOpNop);
    // Between the two argument pointers lie the 12 argument bytes of record 6 and the 4-byte
    // header of record 7.
    EXPECT_EQ(a.records[7].args - a.records[6].args, 16);
    EXPECT_EQ(msgArgInt(a.records[7], 0), -1);
    EXPECT_EQ(a.records[8].op, kMsgOpEnd);
    EXPECT_EQ(a.records[8].time, 5); // the end the writer adds keeps the last time

    const Walked b = walk(bytes, f.entries[1]);
    ASSERT_EQ(b.records.size(), 3u);
    // The second byte of a two-byte character stays '_'; a lone '_' is a space.
    EXPECT_EQ(text(b.records[0]), "\x83_\x83_x ");
    EXPECT_EQ(b.records[1].op, 99);
    EXPECT_EQ(b.records[1].size, 0);
}

TEST(MsgFile, TheWriterRefusesWhatItCannotWrite)
{
    // The time 70000 is over the 65535 that the two bytes of a record's time can hold, and 256 is
    // one more than the byte of skippable takes.
    const char* const bad[] = {
        "0: left\n",          "0: left 1 2\n",      "0: skippable 256\n", "0: text Hello\n",
        "0: text \"open\n",   "0: text \"\\q\"\n",  "x: left 1\n",        "0: nosuchop\n",
        "0: textpos 1 two\n", "70000: narration\n",
    };
    for (const char* line : bad) {
        MsgWriter w;
        std::string error;
        EXPECT_FALSE(w.script(w.entry(1, 19, 0), line, &error)) << line;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
    MsgWriter w;
    // A record's size is one byte, so 255 is the most it can hold. With the terminator, 255
    // letters need 256 bytes and are refused; 254 need 255 and just fit.
    EXPECT_FALSE(w.script(w.entry(1, 19, 0), "text \"" + std::string(255, 'a') + "\"\n"));
    EXPECT_TRUE(w.script(w.entry(1, 19, 0), "text \"" + std::string(254, 'a') + "\"\n"));
}

TEST(MsgText, TheScramblerAndTheGameAgreeOnEveryByte)
{
    // Every non-zero byte value, in lines of up to 255 bytes.
    std::string all;
    for (int v = 1; v < 256; ++v)
        all += static_cast<char>(v);
    // The split puts 0x01 to 0x80 in the first line and 0x81 to 0xFF in the second. The last case
    // is a lead byte with nothing behind it but the terminator.
    const std::string cases[] = {all.substr(0, 128),    all.substr(128),  "",
                                 std::string(255, 'z'), "\x83_\x83_ _a_", "\x81"};
    for (const std::string& plain : cases) {
        const std::vector<uint8_t> s = scrambleMsgText(plain);
        ASSERT_EQ(s.size(), plain.size() + 1);
        GuardedBuffer g(s);
        char out[kMsgTextBuffer];
        const int n = descrambleMsgText(g.data(), g.size(), out);
        ASSERT_EQ(n, static_cast<int>(plain.size()));
        // The expected text is worked out apart from descrambleMsgText: the byte after a lead byte
        // is skipped, other underscores become spaces. For the lone 0x81 the skip moves i past the
        // end and the loop just stops.
        std::string expected = plain;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (isSjisLead(static_cast<uint8_t>(expected[i])))
                ++i;
            else if (expected[i] == '_')
                expected[i] = ' ';
        }
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), expected);
        EXPECT_EQ(out[n], '\0');
        // Cut before its terminator, the text is refused without a read past.
        g.assign(s.data(), s.size() - 1);
        EXPECT_EQ(descrambleMsgText(g.data(), g.size(), out), -1);
        EXPECT_EQ(out[0], '\0');
    }
    // 256 bytes and the terminator do not fit the buffer.
    const std::vector<uint8_t> s = scrambleMsgText(std::string(256, 'z'));
    GuardedBuffer g(s);
    char out[kMsgTextBuffer];
    EXPECT_EQ(descrambleMsgText(g.data(), g.size(), out), -1);
}

TEST(MsgFile, EveryDamagedFieldIsRefused)
{
    MsgOffsets o;
    const std::vector<uint8_t> good = smallFile().build(&o);
    // These are offsets of whole records: the opcode is at + 2 and the size at + 3, where the
    // damages aim. Inside this test the name text hides the helper function above.
    const size_t text = o.records[0][2];
    const size_t wait = o.records[0][7];
    const size_t end0 = o.records[0].back();
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The background starts at bit 26, which is bit 2 of the word's top byte, hence 17 << 2 and
    // 0x7C, which is 31 << 2. The size 5 cuts the 12 bytes of Hello_there before its terminator.
    const std::vector<Damage> damages = {
        {"no entries", 0, {0, 0, 0, 0}},
        {"entry table past the end", 0, {200, 0, 0, 0}},
        {"a huge entry count", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"background 17", kMsgStageWords + 3, {17 << 2}},
        {"background 31", kMsgStageWords + 4 * 19 + 3, {0x7C}},
        {"script outside the file", o.entries[1], {0xFF, 0xFF, 0, 0}},
        {"script at the very end",
         o.entries[1],
         {static_cast<uint8_t>(good.size()), static_cast<uint8_t>(good.size() >> 8), 0, 0}},
        {"record size past the end", end0 + 3, {200}},
        {"a speaker without its number", o.records[0][1] + 3, {0}},
        {"an expression with one word", o.records[0][3] + 3, {4}},
        {"a position with one word", o.records[0][4] + 3, {4}},
        {"a flag without its byte", o.records[0][5] + 3, {0}},
        {"a wait of three bytes", wait + 3, {3}},
        {"a text without its terminator", text + 3, {5}},
        {"a text of nothing", text + 3, {0}},
        {"the last script without an end", o.records[1].back() + 2, {kMsgOpSignal}},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        for (size_t i = 0; i < d.bytes.size(); ++i)
            bad.at(d.at + i) = d.bytes[i];
        GuardedBuffer g(bad);
        MsgFileInf f;
        std::string reason;
        EXPECT_FALSE(parseMsgFile(g.data(), g.size(), f, &reason)) << d.what;
        EXPECT_FALSE(reason.empty()) << d.what;
    }
    // A text whose terminator sits in the next record is refused too.
    std::vector<uint8_t> bad = good;
    // With a count of 1 only the first entry is left, and the ASSERT shows that the file is still
    // accepted that way. The refusal below then comes from the text alone.
    put32(bad, 0, 1);
    MsgFileInf f;
    ASSERT_TRUE(parseMsgFile(bad.data(), bad.size(), f, nullptr));
    // Size 12 becomes 11, so the terminator falls to the next record as its first byte while still
    // lying inside the file.
    bad.at(text + 3) = static_cast<uint8_t>(bad.at(text + 3) - 1);
    EXPECT_FALSE(parseMsgFile(bad.data(), bad.size(), f, nullptr));
}

TEST(MsgFile, EveryCutDemoFileIsRefused)
{
    for (const bool versus : {false, true}) {
        const std::vector<uint8_t> file = demoMsgFile(3, versus);
        MsgFileInf f;
        ASSERT_TRUE(parseMsgFile(file.data(), file.size(), f, nullptr));
        GuardedBuffer g;
        // Runs from no bytes to one short of the whole file. A demo file with a spare byte at its
        // end would fail here, as that byte could be cut without a refusal.
        for (size_t n = 0; n < file.size(); ++n) {
            g.assign(file.data(), n);
            ASSERT_FALSE(parseMsgFile(g.data(), g.size(), f, nullptr)) << n;
        }
    }
}

// What the dialogue player relies on in an accepted file: every record of
// every entry inside the file, each long enough for its opcode, every text
// ending inside its record, an end record at the end.
void expectScriptsHold(const uint8_t* data, size_t size, const MsgFileInf& f)
{
    for (const MsgEntryInf& e : f.entries) {
        size_t at = e.script;
        for (;;) {
            // The header must be inside the file before readMsgRecord reads it, and the size it
            // gives is checked before the arguments are touched. Keep this order.
            ASSERT_LE(at + kMsgRecordHeader, size);
            const MsgRecordInf r = readMsgRecord(data + at);
            ASSERT_LE(at + kMsgRecordHeader + r.size, size);
            ASSERT_GE(r.size, msgMinArgs(r.op));
            // An 's' among the table's arguments marks a text. An opcode without a table row has
            // no info, so no text is looked for in it.
            if (const MsgOpInfo* info = msgOpInfo(r.op); info && std::strchr(info->args, 's')) {
                char out[kMsgTextBuffer];
                ASSERT_GE(descrambleMsgText(r.args, r.size, out), 0);
            }
            if (r.op == kMsgOpEnd)
                break;
            at += kMsgRecordHeader + r.size;
        }
    }
    for (uint32_t w : f.stageWords)
        ASSERT_LT(msgBackground(w), kMsgBackgrounds);
}

TEST(MsgFile, MutatedDemoFilesAreRefusedOrReadInsideTheirBytes)
{
    std::mt19937 rng(0x3D6);
    GuardedBuffer g;
    int refused = 0, accepted = 0;
    for (int c = 0; c < demomsg::kFiles; ++c) {
        for (const bool versus : {false, true}) {
            const std::vector<uint8_t> good = demoMsgFile(c, versus);
            for (int k = 0; k < loopCount(5000); ++k) {
                std::vector<uint8_t> bytes = good;
                const int changes = 1 + static_cast<int>(rng() % 4);
                for (int i = 0; i < changes; ++i) {
                    // Half of the changes land in the header and the entry table.
                    const size_t span =
                        rng() % 2 ? std::min<size_t>(bytes.size(), 0x100) : bytes.size();
                    // Since C++17 the right side is evaluated first, so the new value is drawn
                    // before the position. Drawing them the other way round changes which files
                    // the fixed seed gives.
                    bytes[rng() % span] = static_cast<uint8_t>(rng());
                }
                g.assign(bytes);
                MsgFileInf f;
                if (!parseMsgFile(g.data(), g.size(), f, nullptr)) {
                    ++refused;
                    continue;
                }
                ++accepted;
                expectScriptsHold(g.data(), g.size(), f);
                // An ASSERT inside the helper only leaves the helper; without this the loop would
                // go on after a failure.
                if (HasFatalFailure())
                    return;
            }
        }
    }
    // If all files went one way, the other outcome would go untested.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

TEST(MsgFile, EveryDemoFileReadsAndTheStoryRunsEveryOpcode)
{
    std::vector<int> seen(256, 0);
    for (int c = 0; c < demomsg::kFiles; ++c) {
        for (const bool versus : {false, true}) {
            const std::vector<uint8_t> file = demoMsgFile(c, versus);
            MsgFileInf f;
            std::string reason;
            ASSERT_TRUE(parseMsgFile(file.data(), file.size(), f, &reason))
                << demoMsgName(c, versus) << ": " << reason;
            bool anyKind[3] = {};
            for (const MsgEntryInf& e : f.entries) {
                if (e.character == kMsgAnyCharacter && e.kind < 3)
                    anyKind[e.kind] = true;
                // Only the story file of c = 0 is counted, so this one file has to hold each
                // opcode of the table.
                if (!versus && c == 0)
                    for (const MsgRecordInf& r : walk(file, e).records)
                        ++seen[r.op];
            }
            EXPECT_TRUE(anyKind[0] && anyKind[1] && anyKind[2]) << demoMsgName(c, versus);
            if (!versus) {
                // Bit c is taken out first, so a stage whose only rival is the character itself
                // fails: for c = 2 a mask of 4 leaves 0.
                for (int s = 0; s < demomsg::kStoryStages; ++s)
                    EXPECT_NE(f.stageWords[s] & kMsgRivalMask & ~(1u << c), 0u) << s;
                // Equality and not a bit test: the last stage has to name this one rival and no
                // other.
                EXPECT_EQ(f.stageWords[demomsg::kStoryStages - 1] & kMsgRivalMask,
                          1u << demomsg::finalRival(c));
            }
        }
    }
    for (const MsgOpInfo& o : kMsgOps)
        EXPECT_GT(seen[o.op], 0) << o.name;
    // Opcodes past the table must occur too, so that the demo data also covers stepping over
    // records of unknown kind.
    int above = 0;
    for (int op = kMsgOpCount; op < 256; ++op)
        above += seen[static_cast<size_t>(op)];
    EXPECT_GT(above, 0);
}

} // namespace
