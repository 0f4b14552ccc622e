// The .anm parser on files made by the writer: numbering across entries and
// rejection of damaged files (every damaged file is a good one with one field
// changed), plus a seeded loop of random damage that must never crash.
#include "core/sprite/anmformat.h"

#include "writers/anmwriter.h"
#include "guarded_buffer.h"
#include "writers/sprtasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Overwrites four bytes in the host's byte order, at any alignment. There is no bounds check: at +
// 4 must not exceed the file's size.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    std::memcpy(f.data() + at, &v, 4);
}

// The first entry has three sprites and two scripts, the second one of each. The damage rows below
// rely on these counts for their offsets.
AnmBuilder twoEntries()
{
    AnmBuilder b;
    b.embedded(ImageArgb(64, 32, 0xff00ff00))
        .grid(16, 16, 3)
        .script("0: sprite 0\nend")
        .script("0: sprite 1\n5: sprite 2\nend");
    b.empty(32, 32).sprite(0, 0, 8, 8).script("0: static\nend");
    return b;
}

TEST(AnmFormat, NumbersSpritesAndScriptsAcrossEntries)
{
    std::vector<AnmEntryOffsets> off;
    std::vector<uint8_t> f = writeAnm(twoEntries().entries, &off);
    anm::Layout l;
    ASSERT_EQ(anm::parse(f.data(), f.size(), l), 0) << anm::errorText(l.error);
    ASSERT_EQ(l.entries.size(), 2u);
    ASSERT_EQ(l.sprites.size(), 4u);
    ASSERT_EQ(l.scripts.size(), 3u);
    // Numbers run on through the file: the second entry's sprites start after the three of the
    // first, its scripts after the two.
    EXPECT_EQ(l.entries[1].spriteBase, 3);
    EXPECT_EQ(l.entries[1].scriptBase, 2);
    EXPECT_EQ(l.sprites[3].entry, 1);
    // The third 16-pixel grid cell starts at x = 32.
    EXPECT_EQ(l.sprites[2].x, 32.0f);
    EXPECT_EQ(l.scripts[2].entry, 1);
    EXPECT_EQ(l.scripts[2].offset, off[1].scripts[0]);
    // Two instructions of 12 bytes, an 8-byte header and one argument each, and the 8-byte end: 32
    // bytes.
    EXPECT_EQ(l.scripts[1].length, 2u * 12u + 8u);
    EXPECT_TRUE(l.entries[0].embedded);
    EXPECT_TRUE(l.entries[1].emptyTexture(f.data()));
    EXPECT_FALSE(l.entries[1].renderTarget(f.data()));
}

// The name alone decides the kind: "@R" in front marks a render target, another "@" name an empty
// texture, and anything else is a picture file.
TEST(AnmFormat, RecognisesImageNames)
{
    AnmBuilder b;
    b.renderTarget("@Rscreen");
    b.empty(16, 16, "@x");
    b.file("pic.png", 16, 16);
    std::vector<uint8_t> f = b.build();
    anm::Layout l;
    ASSERT_EQ(anm::parse(f.data(), f.size(), l), 0);
    EXPECT_TRUE(l.entries[0].renderTarget(f.data()));
    EXPECT_FALSE(l.entries[1].renderTarget(f.data()));
    EXPECT_TRUE(l.entries[1].emptyTexture(f.data()));
    EXPECT_FALSE(l.entries[2].emptyTexture(f.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + l.entries[2].nameOffset)),
              "pic.png");
}

// One way to spoil a good file, with the error it must give. The offsets handed to apply are those
// of the undamaged file.
struct Damage {
    const char* what;
    anm::Error expect;
    void (*apply)(std::vector<uint8_t>& f, const std::vector<AnmEntryOffsets>& off);
};

// Fields used below, from an entry's header: sprite count at 4, script count at 6, name offset at
// 0x10, image offset at 0x1c, next entry at 0x24, and the sprite table at 0x40. Script rows of 8
// bytes follow the sprite table, with the offset in their second half.
const Damage kDamage[] = {
    {"second version 7", anm::Error::Version,
     [](auto& f, auto& off) { put32(f, off[1].header, 7); }},
    {"next points past the end", anm::Error::BadNext,
     [](auto& f, auto& off) { put32(f, off[0].header + 0x24, uint32_t(f.size())); }},
    {"next points back to itself", anm::Error::Loop,
     [](auto& f, auto& off) {
         put32(f, off[1].header + 0x24, 0);
         // A step of 8 is shorter than a header, so the next entry would begin inside the current
         // one; the parser reports this as Loop.
         put32(f, off[0].header + 0x24, 8);
     }},
    {"next wraps around to the start", anm::Error::BadNext,
     [](auto& f, auto& off) { put32(f, off[1].header + 0x24, uint32_t(0u - off[1].header)); }},
    {"sprite record outside", anm::Error::BadSprite,
     [](auto& f, auto& off) { put32(f, off[0].header + 0x40 + 4, uint32_t(f.size())); }},
    {"sprite count runs the table off the file", anm::Error::Truncated,
     [](auto& f, auto& off) { f[off[1].header + 4] = 40; }},
    {"script count runs the table off the file", anm::Error::Truncated,
     [](auto& f, auto& off) {
         // 0x0fff is 4095 rows, or 32760 bytes of table: few enough to number but longer than this
         // small file.
         f[off[1].header + 6] = 0xff;
         f[off[1].header + 7] = 0x0f;
     }},
    {"more scripts than can be numbered", anm::Error::TooLarge,
     [](auto& f, auto& off) {
         // 65535 rows on top of the first entry's two scripts exceed the numbering. The table
         // would also leave the file, so this pins which error is reported.
         f[off[1].header + 6] = 0xff;
         f[off[1].header + 7] = 0xff;
     }},
    {"script offset outside", anm::Error::BadScript,
     [](auto& f, auto& off) { put32(f, off[0].header + 0x40 + 12 + 4, 0xfffffff0u); }},
    {"script without end", anm::Error::BadScript,
     [](auto& f, auto& off) { f[off[1].scripts[0] + 8] = 0; }},
    {"instruction size zero", anm::Error::BadScript,
     [](auto& f, auto& off) { f[off[0].scripts[1] + 2] = 0; }},
    {"name outside", anm::Error::BadName,
     [](auto& f, auto& off) { put32(f, off[1].header + 0x10, 0x7fffffffu); }},
    {"name not terminated", anm::Error::BadName,
     [](auto& f, auto& off) {
         size_t n = off[1].name;
         // Cuts the file right after the first character of the name, so no terminating zero can
         // follow.
         f.resize(n + 1);
         f[n] = '@';
     }},
    {"embedded record outside", anm::Error::BadImage,
     [](auto& f, auto& off) { put32(f, off[0].header + 0x1c, uint32_t(f.size()) - 8); }},
    {"embedded size too large", anm::Error::BadImage,
     [](auto& f, auto& off) { put32(f, off[0].embedded + 12, 0x7fffffffu); }},
    {"cut inside the second header", anm::Error::BadNext,
     [](auto& f, auto& off) { f.resize(off[1].header + 20); }},
    {"empty", anm::Error::Empty, [](auto& f, auto&) { f.resize(10); }},
};

TEST(AnmFormat, RejectsDamagedFiles)
{
    for (const Damage& d : kDamage) {
        std::vector<AnmEntryOffsets> off;
        // Every row starts from a newly written file, so damages do not add up.
        std::vector<uint8_t> f = writeAnm(twoEntries().entries, &off);
        d.apply(f, off);
        const GuardedBuffer in(f);
        anm::Layout l;
        EXPECT_EQ(anm::parse(in.data(), in.size(), l), -1) << d.what;
        EXPECT_EQ(l.error, d.expect) << d.what << ": " << anm::errorText(l.error);
    }
}

// Random truncations and byte changes of a valid file: every result is either
// a clean rejection or a layout whose every offset lies inside the file.
TEST(AnmFormat, SurvivesRandomDamage)
{
    std::vector<uint8_t> good = twoEntries().build();
    // The fixed seed gives the same sequence of damaged files on every run, so a failing round can
    // be repeated.
    std::mt19937 rng(1234);
    GuardedBuffer in;
    int rejected = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> f = good;
        int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k)
            f[rng() % f.size()] = uint8_t(rng());
        // About one file in four is also cut, possibly down to nothing.
        if (rng() % 4 == 0)
            f.resize(rng() % f.size());
        in.assign(f);
        anm::Layout l;
        if (anm::parse(in.data(), in.size(), l) != 0) {
            ++rejected;
            continue;
        }
        for (const anm::Script& s : l.scripts)
            ASSERT_LE(s.offset + s.length, f.size());
        for (const anm::Entry& e : l.entries) {
            ASSERT_LE(e.offset + anm::kEntryHeaderSize, f.size());
            if (e.embedded)
                ASSERT_LE(e.imageOffset + e.imageSize, f.size());
            else
                ASSERT_LT(e.nameOffset + e.nameLength, f.size());
        }
    }
    // Guards the test itself: if hardly any file were rejected, the damage would not be reaching
    // the parser's checks.
    EXPECT_GT(rejected, 1000);
}

// Script rows that all point into one long chain of instructions, row k at
// the k-th, in a file of about 2 MiB: every row gets its length to the
// chain's end. Walking the chain once per row would take minutes here.
TEST(AnmFormat, RowsSharingOneChain)
{
    // 196608 instructions of 8 bytes and 65534 rows of 8 bytes make just under 2 MiB. With one
    // more script the count is 65535, which the parser still accepts.
    const size_t rows = 65534, instructions = 196608;
    std::vector<uint8_t> f = sharedChainAnm(rows, instructions);
    anm::Layout l;
    ASSERT_EQ(anm::parse(f.data(), f.size(), l), 0) << anm::errorText(l.error);
    ASSERT_EQ(l.scripts.size(), rows + 1);
    for (size_t k = 0; k < rows; ++k)
        ASSERT_EQ(l.scripts[k].length, (instructions - k) * anm::kInstrHeaderSize) << k;
    EXPECT_EQ(l.scripts[rows].length, instructions * anm::kInstrHeaderSize);
}

TEST(SprtAssembler, EncodesInstructions)
{
    std::vector<uint8_t> code;
    std::string err;
    ASSERT_TRUE(assembleSprtScript("top:\n-1: 302 9\n0: 101 $F0 1.5\n3: jump @top 0 # back\nend",
                                   code, &err))
        << err;
    // An 8-byte header plus 4 bytes per argument: 302 has one argument, 101 and the jump have two
    // each, and end has none.
    ASSERT_EQ(code.size(), 12u + 16u + 16u + 8u);
    auto i16 = [&](size_t at) { return int16_t(code[at] | code[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &code[at], 4);
        return v;
    };
    EXPECT_EQ(i16(0), 302);
    EXPECT_EQ(i16(2), 12);
    EXPECT_EQ(i16(4), -1);
    EXPECT_EQ(u32(8), 9u);
    EXPECT_EQ(i16(12), 101);
    EXPECT_EQ(i16(18), 1); // mask: argument 0 is a variable
    float f0, arg;
    std::memcpy(&f0, &code[20], 4);
    std::memcpy(&arg, &code[24], 4);
    // The variable $F0 is stored as the float 10004, and only the mask bit tells it from a plain
    // number.
    EXPECT_EQ(f0, 10004.0f);
    EXPECT_EQ(arg, 1.5f);
    EXPECT_EQ(i16(28), 200);
    EXPECT_EQ(i16(32), 3);
    // The label stands before the first instruction, so the jump target is offset 0.
    EXPECT_EQ(u32(36), 0u);
    EXPECT_EQ(i16(44), -1);
    EXPECT_EQ(i16(48), 3); // "end" keeps the time of the line before
}

TEST(SprtAssembler, ReportsMistakes)
{
    // In order: an unknown instruction name, an undefined label, a malformed number, a time too
    // large for its 16-bit field and a label defined twice.
    const char* bad[] = {"0: frobnicate 1", "0: 300 @nowhere", "0: 300 1.2.3", "99999: 300 1",
                         "a:\na:\n0: end"};
    for (const char* text : bad) {
        std::vector<uint8_t> code;
        std::string err;
        EXPECT_FALSE(assembleSprtScript(text, code, &err)) << text;
        EXPECT_NE(err.find("line"), std::string::npos) << text;
        // A failed assembly hands back no partial code.
        EXPECT_TRUE(code.empty());
    }
}

} // namespace
