// The assembler: the bytes of every argument form against hand-written
// ones, the options, the file layout and the errors it reports.
#include "script/sptformat.h"
#include "script/sptoptable.h"
#include "writers/sptasm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Hand-written instructions.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& header(int32_t time, int16_t op, uint16_t size, uint16_t mask, uint8_t diff,
                  uint8_t argc, uint8_t release)
    {
        word(static_cast<uint32_t>(time));
        b.push_back(static_cast<uint8_t>(op));
        b.push_back(static_cast<uint8_t>(op >> 8));
        b.push_back(static_cast<uint8_t>(size));
        b.push_back(static_cast<uint8_t>(size >> 8));
        b.push_back(static_cast<uint8_t>(mask));
        b.push_back(static_cast<uint8_t>(mask >> 8));
        b.insert(b.end(), {diff, argc, release, 0, 0, 0});
        return *this;
    }
    Bytes& word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
    Bytes& f(float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return word(w);
    }
    Bytes& text(const char* s, size_t padded)
    {
        size_t n = std::strlen(s);
        b.insert(b.end(), s, s + n);
        b.resize(b.size() + padded - n, 0);
        return *this;
    }
    Bytes& callArg(char src, char dst, uint32_t w)
    {
        b.insert(b.end(), {static_cast<uint8_t>(src), static_cast<uint8_t>(dst), 0, 0});
        return word(w);
    }
};

TEST(ScriptAssembler, ArgumentForms)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const uint32_t m1 = static_cast<uint32_t>(-1);
    const Case cases[] = {
        // i: literal, frame variable, stack reference (releases its entries), engine variable.
        {"wait 5", Bytes().header(0, 23, 20, 0, 0xff, 1, 0).word(5).b},
        {"7: wait $8", Bytes().header(7, 23, 20, 1, 0xff, 1, 0).word(8).b},
        {"wait [-2]", Bytes().header(0, 23, 20, 1, 0xff, 1, 16).word(static_cast<uint32_t>(-2)).b},
        {"wait %-9997",
         Bytes().header(0, 23, 20, 1, 0xff, 1, 0).word(static_cast<uint32_t>(-9997)).b},
        // f: the same stored as floats; integers become floats.
        {"waitf 1.5", Bytes().header(0, 24, 20, 0, 0xff, 1, 0).f(1.5f).b},
        {"waitf 3", Bytes().header(0, 24, 20, 0, 0xff, 1, 0).f(3.0f).b},
        {"waitf $8", Bytes().header(0, 24, 20, 1, 0xff, 1, 0).f(8.0f).b},
        {"waitf [-1]", Bytes().header(0, 24, 20, 1, 0xff, 1, 8).f(-1.0f).b},
        {"waitf %-9997", Bytes().header(0, 24, 20, 1, 0xff, 1, 0).f(-9997.0f).b},
        // p and q: popped, so nothing to release; no release for the push either.
        {"push [-1]", Bytes().header(0, 42, 20, 1, 0xff, 1, 0).word(m1).b},
        {"pushf [-1]", Bytes().header(0, 44, 20, 1, 0xff, 1, 0).f(-1.0f).b},
        {"pushf 2", Bytes().header(0, 44, 20, 0, 0xff, 1, 0).f(2.0f).b},
        // I and F: variables.
        {"pop $4", Bytes().header(0, 43, 20, 1, 0xff, 1, 0).word(4).b},
        {"popf %-9981", Bytes().header(0, 45, 20, 1, 0xff, 1, 0).f(-9981.0f).b},
        // Several forms: mask bits per argument, the deepest depth released.
        {"polar $0 $4 [-1] [-2]",
         Bytes().header(0, 81, 32, 15, 0xff, 4, 16).f(0).f(4).f(-1).f(-2).b},
        // o and t: labels give a distance and the label's time.
        {"a:\n3: jmp @a @a", Bytes().header(3, 12, 24, 0, 0xff, 2, 0).word(0).word(3).b},
        {"jz @b 9\nb:\n4: nop", Bytes()
                                    .header(0, 13, 24, 0, 0xff, 2, 0)
                                    .word(24)
                                    .word(9)
                                    .header(4, 0, 16, 0, 0xff, 0, 0)
                                    .b},
        // n and *: the call layout, arguments typed by their literal or prefix.
        {"call Foo 5 1.5 if:$4 gi:[-1]", Bytes()
                                             .header(0, 11, 16 + 4 + 4 + 32, 0x18, 0xff, 5, 0)
                                             .word(4)
                                             .text("Foo", 4)
                                             .callArg('i', 'i', 5)
                                             .callArg('f', 'f', 0x3fc00000u)
                                             .callArg('i', 'f', 4)
                                             .callArg('g', 'i', 0xbf800000u)
                                             .b},
        {"threadid Kid [-1] 2", Bytes()
                                    .header(0, 16, 16 + 4 + 4 + 4 + 8, 2, 0xff, 3, 0)
                                    .word(4)
                                    .text("Kid", 4)
                                    .word(m1)
                                    .callArg('i', 'i', 2)
                                    .b},
        {"thread LongerName",
         Bytes().header(0, 15, 16 + 4 + 12, 0, 0xff, 1, 0).word(12).text("LongerName", 12).b},
        // s, and opcodes the table does not know: written as given.
        {"300 \"a b\" 2 1.5 $4f [-1]", Bytes()
                                           .header(0, 300, 16 + 8 + 16, 0x18, 0xff, 5, 8)
                                           .word(4)
                                           .text("a b", 4)
                                           .word(2)
                                           .f(1.5f)
                                           .f(4.0f)
                                           .word(m1)
                                           .b},
        {"-5 =0x12345678", Bytes().header(0, -5, 20, 0, 0xff, 1, 0).word(0x12345678).b},
        // Options and raw words.
        {"wait [-1] diff=0x3 rel=4 argc=9 size=40 mask=6",
         Bytes().header(0, 23, 40, 6, 3, 9, 4).word(m1).b},
        {"nop\n.word 1 0x20", Bytes().header(0, 0, 16, 0, 0xff, 0, 0).word(1).word(0x20).b},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> code;
        std::string err;
        ASSERT_TRUE(assembleSptCode(c.text, code, &err)) << c.text << ": " << err;
        EXPECT_EQ(code, c.bytes) << c.text;
    }
}

TEST(ScriptAssembler, Errors)
{
    const char* cases[] = {
        "wait",           // too few
        "wait 1 2",       // too many
        "wait 1.5",       // a float in an integer
        "pop 4",          // a literal where a variable is needed
        "jmp @nowhere 0", // unknown label
        "jmp $4 0",       // a variable where a literal is needed
        "frobnicate 1",   // unknown opcode
        "70000",          // opcode out of range
        "wait [-101]",    // stack references go to -100
        "a:\na:\nnop",    // a label twice
        "wait 5 rel=x",   // a bad option
        "pushf 1.5q",     // a bad number
        ".frob",          // an unknown directive
    };
    for (const char* text : cases) {
        std::vector<uint8_t> code;
        std::string err;
        EXPECT_FALSE(assembleSptCode(text, code, &err)) << text;
        EXPECT_NE(err.find("line "), std::string::npos) << text;
    }
    std::vector<uint8_t> file;
    std::string err;
    EXPECT_FALSE(assembleSptBytes("nop\n", file, &err)); // outside a sub
}

TEST(ScriptAssembler, FileLayout)
{
    std::vector<uint8_t> file;
    std::string err;
    ASSERT_TRUE(
        assembleSptBytes(".anim x.anm\n.ecli y.ecl\n.sub b\nnop\n.sub a\nend\n", file, &err))
        << err;
    std::vector<uint8_t> include = sptIncludeSection({"x.anm"}, {"y.ecl"});
    // "ANIM", 1, "x.anm\0" padded to 16; "ECLI", 1, "y.ecl\0" padded to 32.
    ASSERT_EQ(include.size(), 32u);
    EXPECT_EQ(std::memcmp(include.data(), "ANIM\1\0\0\0x.anm\0\0\0ECLI\1\0\0\0y.ecl\0\0\0", 32), 0);
    ASSERT_GT(file.size(), kSptHeaderSize + include.size());
    EXPECT_EQ(std::memcmp(file.data(), "SCPT\1\0", 6), 0);
    EXPECT_EQ(sptU16(&file[kSptHeaderIncludeSize]), include.size());
    EXPECT_EQ(sptU16(&file[kSptHeaderSubCount]), 2);
    EXPECT_TRUE(std::equal(include.begin(), include.end(), file.begin() + kSptHeaderSize));
    // Names sorted with their offsets; the code in written order.
    const size_t table = kSptHeaderSize + include.size();
    EXPECT_EQ(std::memcmp(&file[table + 8], "a\0b\0", 4), 0);
    const uint32_t offA = sptU32(&file[table]);
    const uint32_t offB = sptU32(&file[table + 4]);
    EXPECT_EQ(offB, table + 12);
    EXPECT_EQ(offA, offB + 16 + 16);
    EXPECT_EQ(sptU16(&file[offA + 16 + kSptInstrOp]), 1);
    EXPECT_EQ(file.size(), offA + 32);
}

// Every row of the table is reachable by name and by opcode, its forms are
// letters the assembler knows, and the built-in range is the machine's.
TEST(ScriptAssembler, TableRowsAreConsistent)
{
    for (const SptOpInfo& r : kSptOps) {
        EXPECT_EQ(sptOpInfo(r.op), &r) << r.name;
        EXPECT_EQ(sptOpInfo(std::string_view(r.name)), &r) << r.name;
        EXPECT_EQ(std::strspn(r.args, "ifpqIFotn*sc"), std::strlen(r.args)) << r.name;
        EXPECT_EQ(r.kind == SptOpKind::Owner, r.op < 0 || r.op > kSptLastBuiltin) << r.name;
    }
    EXPECT_EQ(sptOpInfo(2), nullptr);
    EXPECT_EQ(sptOpInfo(98), nullptr);
}

} // namespace
