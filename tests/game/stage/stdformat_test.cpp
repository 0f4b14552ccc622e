// The stage file check: what the writer writes comes back, every damage of
// one field is refused with its reason, and no cut or mutated demo world is
// read outside its bytes.
#include "game/stage/stdformat.h"
#include "game/stage/stdoptable.h"

#include "demo/demo_stages.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "stage/stage_mutation.h"
#include "writers/stdwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// Stores the lowest byte first, as put32 does. Both go through at(), which throws on an offset
// past the end.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Two objects (one with two quads, the second of another type), three
// instances and a script with a label, a jump back and a stop.
StdWriter smallStage()
{
    // The damage table counts on this layout: records 0 to 5 are pos, effect, label, posto, jump
    // and stop, with an end record after them, and the quads run sprite scripts 4, 5 and 6. A new
    // line or quad moves those numbers.
    StdWriter w;
    w.spriteFile = "stage.anm";
    const int a = w.object(0, {1, 2, 3}, {10, 20, 30});
    w.quad(a, 4, {5, 6, 7}, 64, 32);
    StdQuadDesc& other = w.quad(a, 5, {});
    other.type = 3;
    other.extra = {9, 9, 9, 9};
    const int b = w.object(9, {0, 0, 0}, {1, 1, 1});
    w.quad(b, 6, {0, 0, 0});
    w.instance(a, 1, 2, 3);
    w.instance(b, 4, 5, 6);
    w.instance(a, 7, 8, 9);
    std::string error;
    // The name again stands before the label line, so the jump resolves to record 2.
    EXPECT_TRUE(w.script("0: pos 0 0 -600\n"
                         "0: effect 11\n"
                         "again:\n"
                         "10: label 4\n"
                         "20: posto 30 8 1 2 3\n"
                         "50: jump @again 10\n"
                         "60: stop\n",
                         &error))
        << error;
    return w;
}

// Only the verdict leaves this function; the tables in f go with it. Tests that look into the
// tables call parseStageFile themselves.
bool parses(const std::vector<uint8_t>& bytes, std::string* reason = nullptr)
{
    GuardedBuffer g(bytes);
    StageFileInf f;
    return parseStageFile(g.data(), g.size(), f, reason);
}

TEST(StageFile, WhatTheWriterWritesComesBack)
{
    StdOffsets off;
    const std::vector<uint8_t> bytes = smallStage().build(&off);
    GuardedBuffer g(bytes);
    StageFileInf f;
    std::string reason;
    ASSERT_TRUE(parseStageFile(g.data(), g.size(), f, &reason)) << reason;
    EXPECT_EQ(f.spriteFile, "stage.anm");
    EXPECT_EQ(f.objectCount, 2);
    EXPECT_EQ(f.quadCount, 3);
    ASSERT_EQ(f.objects.size(), 2u);
    EXPECT_EQ(f.objects[0].key, 0);
    EXPECT_EQ(f.objects[1].key, 9);
    EXPECT_EQ(f.objects[0].centre[2], 3.0f);
    EXPECT_EQ(f.objects[0].size[1], 20.0f);
    // The quads of all objects lie in one list. The first object takes 0 and 1, so the second
    // starts at 2.
    EXPECT_EQ(f.objects[0].quadCount, 2u);
    EXPECT_EQ(f.objects[1].firstQuad, 2u);
    ASSERT_EQ(f.quads.size(), 3u);
    // Quads take their sprites in file order, whatever their type.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.quads[i].sprtIndex, i);
    EXPECT_EQ(f.quads[0].script, 4);
    EXPECT_EQ(f.quads[0].offset[1], 6.0f);
    EXPECT_EQ(f.quads[0].width, 64.0f);
    EXPECT_EQ(f.quads[1].type, 3);
    EXPECT_EQ(f.quads[1].script, 5);
    ASSERT_EQ(f.instances.size(), 3u);
    EXPECT_EQ(f.instances[1].object, 1);
    EXPECT_EQ(f.instances[2].pos[2], 9.0f);
    EXPECT_EQ(f.script, off.script);
    // The writer gives offsets in the file, the parser offsets from the start of the script, so
    // off.script is taken off before comparing.
    ASSERT_EQ(f.records.size(), off.records.size());
    for (size_t i = 0; i < off.records.size(); ++i)
        EXPECT_EQ(f.records[i], off.records[i] - off.script);
    const StageBytes b{g.data(), g.size()};
    // The jump's target is the label's record, its time the one written.
    const StageInstrInf jump = readStageInstr(b, f, f.records[4]);
    EXPECT_EQ(jump.op, kStdOpJump);
    EXPECT_EQ(b.u32(jump.args), f.records[2]);
    EXPECT_EQ(b.i32(jump.args + 4), 10);
    EXPECT_EQ(readStageInstr(b, f, f.records[1]).size, 12); // one byte, padded
    EXPECT_LT(readStageInstr(b, f, f.endRecord).time, 0);
}

TEST(StageFile, EveryOpcodeOfTheTableAssemblesByNameToItsNumberAndSize)
{
    for (const StdOpInfo& o : kStdOps) {
        // Builds a line with the arguments the table asks for: 'o' takes a label, 'f' a fraction
        // and the rest a 1, so "fo" would give " 1.5 @here". The list ends at '*'.
        std::string line = "0: " + std::string(o.name);
        for (const char* a = o.args; *a && *a != '*'; ++a)
            line += *a == 'o' ? " @here" : *a == 'f' ? " 1.5" : " 1";
        StdWriter w;
        std::string error;
        // The label stands before the only written record, so @here is offset 0, a record start
        // that the jump check accepts.
        ASSERT_TRUE(w.script("here:\n" + line, &error)) << o.name << ": " << error;
        StdOffsets off;
        const std::vector<uint8_t> bytes = w.build(&off);
        StageFileInf f;
        ASSERT_TRUE(parseStageFile(bytes.data(), bytes.size(), f, &error)) << o.name << error;
        const StageInstrInf in = readStageInstr(StageBytes{bytes.data(), bytes.size()}, f, 0);
        EXPECT_EQ(in.op, o.op) << o.name;
        EXPECT_GE(static_cast<size_t>(in.size), stdMinRecordSize(o.op)) << o.name;
        // Padding to 4 bytes adds at most 3, so a minimum of 9 may come out as 12 but not as 13.
        EXPECT_LT(static_cast<size_t>(in.size), stdMinRecordSize(o.op) + 4) << o.name;
    }
    // Numbers outside the table are written as given and stepped over.
    EXPECT_EQ(stdMinRecordSize(kStdOpCount), kStdInstrHeader);
    StdWriter w;
    EXPECT_TRUE(w.script("0: 40 1 2.5 3"));
    EXPECT_FALSE(w.script("0: pos 1 2"));
    EXPECT_FALSE(w.script("0: nosuchop"));
    // A missing label passes script() and is caught by build(), which then gives no bytes and
    // names the label in the error.
    EXPECT_TRUE(w.script("0: jump @nowhere 0"));
    std::string error;
    EXPECT_TRUE(w.build(nullptr, &error).empty());
    EXPECT_NE(error.find("nowhere"), std::string::npos);
}

// One field of a good file changed, and the words of the reason.
struct Damage {
    const char* what;
    // Lambdas without captures convert to this pointer, generic ones included. off holds the file
    // offsets of the undamaged layout.
    void (*apply)(std::vector<uint8_t>& b, const StdOffsets& off);
    const char* reason;
};

// A quad keeps its size at + 2 and a script record at + 6, both 16 bits, so 0xFFF8 stands for -8.
// Object 2 is the first index past the two objects. The jump past the script finds its target from
// the end of the file: 8 bytes of end record, 8 of stop and the jump's own two arguments of 4.
const Damage kDamages[] = {
    {"object table past the end", [](auto& b, auto&) { put16(b, kStdObjectCount, 0xFFFF); },
     "objects runs past"},
    {"object offset past the end",
     [](auto& b, auto&) { put32(b, kStdObjectTable + 4, static_cast<uint32_t>(b.size() - 4)); },
     "object 1"},
    {"instance list past the end",
     [](auto& b, auto&) { put32(b, kStdInstanceList, static_cast<uint32_t>(b.size())); },
     "instance list"},
    {"script past the end",
     [](auto& b, auto&) { put32(b, kStdScript, static_cast<uint32_t>(b.size() - 2)); },
     "script record"},
    {"quad of size 0, which would never move on",
     [](auto& b, auto& off) { put16(b, off.quads[0][0] + 2, 0); }, "has a size of 0"},
    {"quad shorter than a sprite quad",
     [](auto& b, auto& off) { put16(b, off.quads[0][0] + 2, kStdSpriteQuad - 4); }, "has a size"},
    {"quad of another type shorter than its sprite index",
     [](auto& b, auto& off) { put16(b, off.quads[0][1] + 2, 6); }, "has a size of 6"},
    {"quad past the end", [](auto& b, auto& off) { put16(b, off.quads[1][0] + 2, 0x7FFF); },
     "has a size"},
    {"more quads than the header counts", [](auto& b, auto&) { put16(b, kStdQuadCount, 2); },
     "more quads than the 2"},
    {"instance of an object past the count",
     [](auto& b, auto& off) { put16(b, off.instances + kStdInstanceSize, 2); }, "names object 2"},
    {"sprite file name without its end",
     [](auto& b, auto&) { std::memset(b.data() + kStdSpriteFile, 'a', kStdSpriteFileSize); },
     "no end within 128"},
    {"record of size 0, which would run for ever in one frame",
     [](auto& b, auto& off) { put16(b, off.records[1] + 6, 0); }, "has a size of 0"},
    {"record shorter than its arguments",
     [](auto& b, auto& off) { put16(b, off.records[0] + 6, 16); }, "has a size of 16"},
    {"record of negative size", [](auto& b, auto& off) { put16(b, off.records[0] + 6, 0xFFF8); },
     "has a size"},
    {"record past the end", [](auto& b, auto& off) { put16(b, off.records[5] + 6, 0x4000); },
     "has a size"},
    {"jump into the middle of a record",
     [](auto& b, auto& off) {
         // Targets count from the start of the script, hence the subtraction; 4 more lands inside
         // the label record's 8-byte header.
         put32(b, off.records[4] + 8, static_cast<uint32_t>(off.records[2] - off.script + 4));
     },
     "starts no script record"},
    {"jump past the script", [](auto& b, auto&) { put32(b, b.size() - 8 - 16, 0x10000); },
     "starts no script record"},
};

TEST(StageFile, EachDamagedFieldIsRefusedWithItsReason)
{
    StdOffsets off;
    const std::vector<uint8_t> good = smallStage().build(&off);
    // If the undamaged file were refused, the refusals below would prove nothing.
    ASSERT_TRUE(parses(good));
    for (const Damage& d : kDamages) {
        std::vector<uint8_t> bad = good;
        d.apply(bad, off);
        std::string reason;
        EXPECT_FALSE(parses(bad, &reason)) << d.what;
        // Matching the words makes sure the file fell to the check meant for it and not to another
        // that came first.
        EXPECT_NE(reason.find(d.reason), std::string::npos) << d.what << ": " << reason;
    }
}

TEST(StageFile, TheSpriteScriptsItNamesMustBeInTheSpriteFile)
{
    const std::vector<uint8_t> bytes = smallStage().build();
    StageFileInf f;
    ASSERT_TRUE(parseStageFile(bytes.data(), bytes.size(), f, nullptr));
    const StageBytes b{bytes.data(), bytes.size()};
    std::string reason;
    // The quads run scripts 4, 5 and 6, so a sprite file of 7 scripts, numbered 0 to 6, is just
    // enough and one of 6 is one short.
    EXPECT_TRUE(checkStageScripts(f, b, 7, &reason)) << reason;
    EXPECT_FALSE(checkStageScripts(f, b, 6, &reason));
    EXPECT_NE(reason.find("quad runs sprite script 6 of 6"), std::string::npos) << reason;

    StdWriter w = smallStage();
    w.script("70: sprite 2 9 0\n80: sprite 3 -2 0\n");
    const std::vector<uint8_t> more = w.build();
    ASSERT_TRUE(parseStageFile(more.data(), more.size(), f, nullptr));
    // With 9 scripts the quads pass, so the refusal comes from the stage sprite that runs script
    // 9. With 10 that passes too, and the -2 of the other line is not refused as a missing script.
    EXPECT_FALSE(checkStageScripts(f, StageBytes{more.data(), more.size()}, 9, &reason));
    EXPECT_NE(reason.find("stage sprite runs sprite script 9"), std::string::npos) << reason;
    EXPECT_TRUE(checkStageScripts(f, StageBytes{more.data(), more.size()}, 10, &reason));
}

TEST(StageFile, EveryCutOfADemoWorldIsRefused)
{
    const std::vector<uint8_t> world = demoStageFile(1);
    ASSERT_TRUE(parses(world));
    GuardedBuffer g;
    // Goes from no bytes to all but the last, so even the final byte of the world has to matter.
    for (size_t n = 0; n < world.size(); ++n) {
        g.assign(world.data(), n);
        StageFileInf f;
        ASSERT_FALSE(parseStageFile(g.data(), g.size(), f, nullptr)) << n;
    }
}

// What a stage background relies on in an accepted file.
void expectTablesHold(const StageFileInf& f, size_t size)
{
    // The header may count more quads than the objects hold, but not fewer; the objects must match
    // their count exactly.
    ASSERT_EQ(f.objects.size(), f.objectCount);
    ASSERT_LE(f.quads.size(), f.quadCount);
    // Widened to size_t first, so that on a 64-bit build a large firstQuad plus quadCount cannot
    // wrap round and pass.
    for (const StageObjectInf& o : f.objects)
        ASSERT_LE(size_t{o.firstQuad} + o.quadCount, f.quads.size());
    for (size_t i = 0; i < f.quads.size(); ++i)
        ASSERT_EQ(f.quads[i].sprtIndex, static_cast<int32_t>(i));
    for (const StageInstanceInf& in : f.instances)
        ASSERT_LT(in.object, f.objectCount);
    // Checked before back(), which is undefined on an empty vector.
    ASSERT_FALSE(f.records.empty());
    ASSERT_EQ(f.records.back(), f.endRecord);
    // Strictly rising offsets mean that each record moves the script on, so a walk over them comes
    // to the end record.
    for (size_t i = 0; i + 1 < f.records.size(); ++i) {
        ASSERT_LT(f.records[i], f.records[i + 1]);
        ASSERT_LE(size_t{f.script} + f.records[i + 1], size);
    }
    // No record follows the end record to bound it, so its own header is checked against the size
    // here.
    ASSERT_LE(size_t{f.script} + f.endRecord + kStdInstrHeader, size);
}

TEST(StageFile, MutatedDemoWorldsAreRefusedOrReadInsideTheirBytes)
{
    std::mt19937 rng(0x57D);
    GuardedBuffer g;
    int refused = 0, accepted = 0;
    for (int world = 1; world <= kDemoWorlds; ++world) {
        const std::vector<uint8_t> good = demoStageFile(world);
        for (int k = 0; k < loopCount(5000); ++k) {
            // mutateStageFile takes the bytes by value, so good stays whole for the next round.
            // The fixed seed gives the same files on each run, which lets a failure be repeated.
            g.assign(mutateStageFile(rng, good));
            StageFileInf f;
            if (!parseStageFile(g.data(), g.size(), f, nullptr)) {
                ++refused;
                continue;
            }
            ++accepted;
            expectTablesHold(f, g.size());
            // An ASSERT in expectTablesHold leaves only that function, so the loop has to stop
            // itself.
            if (HasFatalFailure())
                return;
        }
    }
    // Both outcomes must occur, or the loop has tried only one side of the check.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

} // namespace
