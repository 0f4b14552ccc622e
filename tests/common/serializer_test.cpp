/*
 * Both wire protocols are checked in three ways: against byte sequences written out by hand, by
 * round trips of generated values, and with damaged input that must be refused without reading too
 * far. goldenCases feeds the exact comparisons and also the seeds of the truncation and mutation
 * test. Most tests encode a value, decode it with decodeOne and compare the describe texts of
 * both. The fixture registers the Point type before each test. The later tests look at storage:
 * repeated keys, values sharing a block, buffer growth and arrays placed in memory lent by the
 * caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "capture_listener.h"
#include "serial_support.h"
#include "Common/ClassicProtocol.h"
#include "Common/CompactProtocol.h"

using namespace serialtest;

namespace {

// Tests also use these as conditions, as in protocol ? 1234u : 4321u, so the labels and seeds rely
// on CLASSIC being 0 and COMPACT not.
constexpr nByte kClassic = SerializationProtocol::CLASSIC;
constexpr nByte kCompact = SerializationProtocol::COMPACT;

// Lets a golden row mix literal bytes with computed ones such as pointBytes or a long run of one
// letter.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes repeat(nByte b, size_t n)
{
    // The round brackets select the constructor that makes n copies; braces would ask for a list
    // of two bytes.
    return Bytes(n, b);
}

Object str(const wchar_t* s)
{
    return ValueObject<JString>(JString(s));
}

// The argument type chooses the wire code: in the compact protocol 7LL is written as 15, 7,
// whereas an int 7 is written as 11, 7.
template <class T> Object scalar(T v)
{
    return ValueObject<T>(v);
}

// Needs at least one row, and rows of equal length, since the second size is taken from the first
// row alone. The pointers lead into the caller's initializer lists, which are gone after the
// statement, so the Object has to own its copy by the time it is returned.
Object intMatrix(std::initializer_list<std::initializer_list<int>> rows)
{
    std::vector<const int*> pointers;
    for (const auto& row : rows)
        pointers.push_back(row.begin());
    const int sizes[] = {int(rows.size()), int(rows.begin()->size())};
    Object o;
    o.setMultiArray(pointers.data(), 'i', 0, 2, sizes, true);
    return o;
}

// Decodes exactly one value from bytes; false when the reader refuses.
bool decodeOne(const Bytes& bytes, nByte protocol, Object& out, unsigned* position = nullptr)
{
    // The bytes end at an inaccessible page, so a read past the end stops the test at once. The
    // buffer is released on return, hence a decoded value must not point into it.
    GuardedBuffer buffer(bytes);
    Deserializer reader(buffer.data(), buffer.size(), protocol);
    const bool ok = reader.pop(out);
    // Filled in after a refusal too, which lets the callers check that the position has not moved.
    if (position)
        *position = reader.getImplementation().getPosition();
    return ok;
}

struct Golden {
    const char* what;
    Object value;
    nByte protocol;
    Bytes bytes;
    // Rows with false are compared in the writing direction only; GoldenEncodings does not read
    // them back.
    bool withType = true;
};

std::vector<Golden> goldenCases()
{
    // Written by both protocols. The compact form is 20, 9, 9, 1, 2, 4: dictionary, two int types,
    // one entry, then 1 and 2 in zigzag form as 2 and 4.
    Dictionary<int, int> record;
    record.put(1, 2);
    // Shows a negative number under a typed header: zigzag turns -1 into 1, so a single byte is
    // enough.
    Dictionary<int, int> negative;
    negative.put(1, -1);
    // The value type in the header is 0 here, so each value brings its own code: after key 3
    // follow 7, 1, 'a' for the string.
    Dictionary<nByte, Object> params;
    params.put(3, str(L"a"));
    Dictionary<Object, Object> generic;
    generic.put(scalar(1), str(L"a"));
    // An array of dictionaries has one header for all: after 84, 9, 9, 2 come 1, 2, 4 for the
    // first and 1, 6, 8 for the second.
    Dictionary<int, int> pair[2];
    pair[0].put(1, 2);
    pair[1].put(3, 4);
    Hashtable table;
    table.put(scalar(1), scalar(true));
    const Object objects[] = {scalar(1), str(L"a")};
    const nByte three[] = {1, 2, 3};
    // 0x0201 makes the byte order visible: the compact writer puts the low byte first, 01 02.
    const short shorts[] = {0x0201, -1};
    const nByte* threeRows[] = {three};
    const int byteSizes[] = {1, 3};
    Object byteMatrix;
    byteMatrix.setMultiArray(threeRows, 'b', 0, 2, byteSizes, true);
    // Bools are packed from the lowest bit up: elements 0 and 3 give 1 + 8 = 0x09, and the ninth
    // opens a second byte, 0x01.
    const bool nine[] = {true, false, false, true, false, false, false, false, true};
    Point point;
    point.x = 1;
    point.y = -2;
    // The factory copies the memory of the Point, so both protocols carry these same little-endian
    // bytes, even the classic one that writes its own numbers high byte first.
    const Bytes pointBytes = {0x01, 0x00, 0xFE, 0xFF};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bytes are taken from the NaN itself, so the row does not assume one particular bit
    // pattern for it.
    Bytes nanBytes(4);
    std::memcpy(nanBytes.data(), &nan, 4);
    // 127 is the largest length that fits in one varint byte; 128 needs two, 0x80 0x01.
    const std::wstring s127(127, L'q'), s128(128, L'q');
    const nByte intKeys[] = {'i'}, customValues[] = {'c'};
    const unsigned scalars[] = {0};
    // The custom code belongs to the header of the dictionary, so it must be the same code that
    // the values put into it carry.
    DictionaryBase points(intKeys, customValues, scalars, kPointShort);
    points.putObjects(scalar(1), Object(&point, 'c', kPointShort, true));
    DictionaryBase longPoints(intKeys, customValues, scalars, kPointLong);
    longPoints.putObjects(scalar(1), Object(&point, 'c', kPointLong, true));

    // Classic numbers are written high byte first: the short -2 is FF FE. Compact ints of up to
    // 65535 in size put the sign into the code and the magnitude into one or two bytes, low byte
    // first: -256 is 14, 00, 01. Beyond that they become zigzag varints: 65536 doubles to 131072,
    // whose 7-bit groups from the low end are 0, 0 and 8, giving 80 80 08, and -65536 becomes
    // 131071, giving FF FF 07. Zeros and bools are a single code without payload.
    return {
        // ClassicProtocol
        {"null", Object(), kClassic, {'*'}},
        {"null untyped", Object(), kClassic, {'*'}, false},
        {"empty string", str(L""), kClassic, {'s', 0, 0}},
        {"string", str(L"h\u00e9"), kClassic, {'s', 0, 3, 'h', 0xC3, 0xA9}},
        {"byte", scalar<nByte>(200), kClassic, {'b', 200}},
        {"bool", scalar(true), kClassic, {'o', 1}},
        {"short", scalar<short>(-2), kClassic, {'k', 0xFF, 0xFE}},
        {"int", scalar(0x01020304), kClassic, {'i', 1, 2, 3, 4}},
        {"long",
         scalar<long long>(-2),
         kClassic,
         {'l', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"float", scalar(1.0f), kClassic, {'f', 0x3F, 0x80, 0, 0}},
        {"double", scalar(-2.0), kClassic, {'d', 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"byte array", Object(three, 'b', 0, 3, true), kClassic, {'x', 0, 0, 0, 3, 1, 2, 3}},
        {"byte matrix", byteMatrix, kClassic, {'y', 0, 1, 'y', 0, 3, 'b', 1, 2, 3}},
        {"int matrix", intMatrix({{1, 2}, {3, 4}}), kClassic, {'y', 0, 2, 'y', 0, 2, 'i', 0, 0,
                                                               0,   1, 0, 0,   0, 2, 0,   2, 'i',
                                                               0,   0, 0, 3,   0, 0, 0,   4}},
        {"Dictionary<int,int>",
         ValueObject<Dictionary<int, int>>(record),
         kClassic,
         {'D', 'i', 'i', 0, 1, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"Object dictionary",
         ValueObject<Dictionary<Object, Object>>(generic),
         kClassic,
         {'D', 0, 0, 0, 1, 'i', 0, 0, 0, 1, 's', 0, 1, 'a'}},
        {"two dictionaries",
         Object(pair, 'D', 0, 2, true),
         kClassic,
         {'y', 0, 2, 'D', 'i', 'i', 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4}},
        {"hashtable",
         ValueObject<Hashtable>(table),
         kClassic,
         {'h', 0, 1, 'i', 0, 0, 0, 1, 'o', 1}},
        {"Object array",
         Object(objects, 'z', 0, 2, true),
         kClassic,
         {'z', 0, 2, 'i', 0, 0, 0, 1, 's', 0, 1, 'a'}},
        {"custom", Object(&point, 'c', kPointShort, true), kClassic,
         cat({{'c', kPointShort, 0, 4}, pointBytes})},
        {"bool array", Object(nine, 'o', 0, 2, true), kClassic, {'y', 0, 2, 'o', 1, 0}},
        {"custom values", Object(&points, 'D', 0, true), kClassic,
         cat({{'D', 'i', 'c', kPointShort, 0, 1, 0, 0, 0, 1, 0, 4}, pointBytes})},
        // The first dictionary carries the header: an empty array has none.
        {"no dictionaries", Object(nullptr, 'D', 0, 0, true), kClassic, {'y', 0, 0, 'D'}},

        // CompactProtocol: the integer ladder
        {"int 0", scalar(0), kCompact, {30}},
        {"int 255", scalar(255), kCompact, {11, 0xFF}},
        {"int 256", scalar(256), kCompact, {13, 0x00, 0x01}},
        {"int -1", scalar(-1), kCompact, {12, 0x01}},
        {"int -256", scalar(-256), kCompact, {14, 0x00, 0x01}},
        {"int 65536", scalar(65536), kCompact, {9, 0x80, 0x80, 0x08}},
        {"int -65536", scalar(-65536), kCompact, {9, 0xFF, 0xFF, 0x07}},
        {"int max", scalar(2147483647), kCompact, {9, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"long 2^32", scalar(1LL << 32), kCompact, {10, 0x80, 0x80, 0x80, 0x80, 0x20}},
        {"long 0", scalar(0LL), kCompact, {31}},
        {"long 7", scalar(7LL), kCompact, {15, 7}},
        {"long -300", scalar(-300LL), kCompact, {18, 0x2C, 0x01}},
        {"long 300", scalar(300LL), kCompact, {17, 0x2C, 0x01}},
        {"long -5", scalar(-5LL), kCompact, {16, 5}},
        {"short 0", scalar<short>(0), kCompact, {29}},
        {"short 5", scalar<short>(5), kCompact, {4, 5, 0}},
        {"byte 0", scalar<nByte>(0), kCompact, {34}},
        {"byte 7", scalar<nByte>(7), kCompact, {3, 7}},
        {"float -0.0", scalar(-0.0f), kCompact, {32}},
        {"float NaN", scalar(nan), kCompact, cat({{5}, nanBytes})},
        {"double 0", scalar(0.0), kCompact, {33}},
        {"double 1", scalar(1.0), kCompact, {6, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"true", scalar(true), kCompact, {28}},
        {"false", scalar(false), kCompact, {27}},
        {"null", Object(), kCompact, {8}},
        {"bool array of 9", Object(nine, 'o', 0, 9, true), kCompact, {66, 9, 0x09, 0x01}},
        {"byte array", Object(three, 'b', 0, 3, true), kCompact, {67, 3, 1, 2, 3}},
        {"short array", Object(shorts, 'k', 0, 2, true), kCompact, {68, 2, 0x01, 0x02, 0xFF, 0xFF}},
        {"empty byte array", Object(nullptr, 'b', 0, 0, true), kCompact, {67, 0}},
        {"string of 127", str(s127.c_str()), kCompact, cat({{7, 127}, repeat('q', 127)})},
        {"string of 128", str(s128.c_str()), kCompact, cat({{7, 0x80, 0x01}, repeat('q', 128)})},
        {"custom 5", Object(&point, 'c', kPointShort, true), kCompact, cat({{133, 4}, pointBytes})},
        {"custom 120", Object(&point, 'c', kPointLong, true), kCompact,
         cat({{19, 120, 4}, pointBytes})},
        {"custom array", Object(&point, 'c', kPointShort, 1, true), kCompact,
         cat({{83, 1, kPointShort, 4}, pointBytes})},
        {"Dictionary<int,int>",
         ValueObject<Dictionary<int, int>>(record),
         kCompact,
         {20, 9, 9, 1, 2, 4}},
        {"untyped int values",
         ValueObject<Dictionary<int, int>>(negative),
         kCompact,
         {20, 9, 9, 1, 2, 1}},
        {"Dictionary<uchar,Object>",
         ValueObject<Dictionary<nByte, Object>>(params),
         kCompact,
         {20, 3, 0, 1, 3, 7, 1, 'a'}},
        {"custom values", Object(&points, 'D', 0, true), kCompact,
         cat({{20, 9, 128 + kPointShort, 1, 2, 4}, pointBytes})},
        {"custom values 120", Object(&longPoints, 'D', 0, true), kCompact,
         cat({{20, 9, 19, kPointLong, 1, 2, 4}, pointBytes})},
        {"int matrix", intMatrix({{1, 2}, {3, 4}}), kCompact, {64, 2, 73, 2, 2, 4, 73, 2, 6, 8}},
        {"untyped matrix", intMatrix({{1}, {2}}), kCompact, {64, 2, 73, 1, 2, 73, 1, 4}, false},
        {"two dictionaries",
         Object(pair, 'D', 0, 2, true),
         kCompact,
         {84, 9, 9, 2, 1, 2, 4, 1, 6, 8}},
        {"hashtable", ValueObject<Hashtable>(table), kCompact, {21, 1, 11, 1, 28}},
        {"Object array", Object(objects, 'z', 0, 2, true), kCompact, {23, 2, 11, 1, 7, 1, 'a'}},
        {"int array", Object(three, 'b', 0, 3, true), kCompact, {67, 3, 1, 2, 3}},
    };
}

class Serialization : public ::testing::Test {
protected:
    void SetUp() override { registerPoints(); }
};

} // namespace

TEST_F(Serialization, GoldenEncodings)
{
    for (const Golden& g : goldenCases()) {
        SCOPED_TRACE(std::string(g.what) + (g.protocol ? " (compact)" : " (classic)"));
        bool ok = false;
        EXPECT_EQ(encode(g.value, g.protocol, g.withType, &ok), g.bytes);
        EXPECT_TRUE(ok);
        if (!g.withType)
            continue;
        Object back;
        unsigned position = 0;
        // An assertion rather than an expectation, because the checks below make no sense for a
        // value that was not read.
        ASSERT_TRUE(decodeOne(g.bytes, g.protocol, back, &position));
        // The reader has to use up every byte; stopping early would shift whatever follows in a
        // longer message.
        EXPECT_EQ(position, g.bytes.size());
        // Compares descriptions instead of bytes, so the row for -0.0 passes although the compact
        // form brings back a plain zero.
        EXPECT_EQ(describe(back), describe(g.value));
    }
}

TEST_F(Serialization, FrontEndsAndTheirTextForms)
{
    Dictionary<int, int> record;
    record.put(1, 2);
    Serializer classic(kClassic);
    ASSERT_TRUE(classic.push(record));
    EXPECT_EQ(Bytes(classic.getData(), classic.getData() + classic.getSize()),
              (Bytes{'D', 'i', 'i', 0, 1, 0, 0, 0, 1, 0, 0, 0, 2}));
    // The text form lists the raw bytes in decimal: 'D' is 68 and 'i' is 105.
    EXPECT_EQ(std::wstring(classic.toString().cstr()),
              L"[68, 105, 105, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2]");

    Serializer compact(kCompact);
    ASSERT_TRUE(compact.push(record));
    ASSERT_TRUE(compact.push(str(L"x")));
    const Bytes two(compact.getData(), compact.getData() + compact.getSize());
    // Reads from two directly, so that vector must live as long as the reader.
    Deserializer reader(two.data(), unsigned(two.size()), kCompact);
    // Printing shows both values and must not consume them: the pops that follow start again at
    // the first one.
    EXPECT_EQ(std::wstring(reader.toString(true).cstr()),
              L"(Dictionary<int, int>){1=2}, (JString)\"x\"");
    // third starts as 5 so that a pop which wrote anything at the end of the data would be
    // noticed.
    Object first, second, third = scalar(5);
    ASSERT_TRUE(reader.pop(first));
    ASSERT_TRUE(reader.pop(second));
    EXPECT_FALSE(reader.pop(third)); // the end: silent, untouched
    EXPECT_EQ(describe(third), describe(scalar(5)));
    const DictionaryBase* d = static_cast<const DictionaryBase*>(first.getData());
    EXPECT_EQ(d->getKeyTypes()[0], 'i');
    // The reader sizes the table by the count it read.
    EXPECT_EQ(d->getHashtable().getKeys().getCapacity(), 1u);
    EXPECT_EQ(*static_cast<const int*>(d->getValueObject(scalar(1))->getData()), 2);

    // Buffer growth: the power of two above each request, never shrinking.
    Helpers::SerializerImplementationCompactProtocol writer;
    // A request of 3 grows an empty buffer to 4. A request of 4 then fits as it is, since only the
    // free part matters.
    writer.ensureCapacity(3);
    EXPECT_EQ(writer.getCapacity(), 4u);
    writer.ensureCapacity(4);
    EXPECT_EQ(writer.getCapacity(), 4u);
    writer.writeBytes("abc", 3);
    // After 3 bytes one place is free, so 8 more do not fit. The power of two strictly above 8 is
    // 16, and it is added to the old capacity: 4 + 16 = 20.
    writer.ensureCapacity(8);
    EXPECT_EQ(writer.getCapacity(), 20u);
    // Lands right behind "abc" with its two bytes swapped, 02 before 01, in the room reserved just
    // above.
    writer.writeBytesReversed("\x01\x02", 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.getData()), 5), "abc\x02\x01");
}

TEST_F(Serialization, RawReadsOfThePeer)
{
    const Bytes bytes = {0x12, 0x34, 0x56};
    Deserializer classic(bytes.data(), 3, kClassic);
    // The classic reader takes the high byte first; the compact reader further down gets 0x3412
    // from the same two bytes.
    EXPECT_EQ(classic.getImplementation().readShort(), 0x1234);
    // A short that does not fit yields 0 and leaves the last byte in place, which is why popByte
    // can still deliver 0x56 afterwards.
    EXPECT_EQ(classic.getImplementation().readShort(), 0); // one byte left
    Object b;
    EXPECT_TRUE(classic.getImplementation().popByte(b));
    EXPECT_EQ(*static_cast<const nByte*>(b.getData()), 0x56);
    // popByte reports the end through its result, while readByte just returns 0, so a caller of
    // readByte cannot tell the end from a real zero.
    EXPECT_FALSE(classic.getImplementation().popByte(b));
    EXPECT_EQ(classic.getImplementation().readByte(), 0);
    Deserializer compact(bytes.data(), 3, kCompact);
    EXPECT_EQ(compact.getImplementation().readShort(), 0x3412);
    // A null pointer must count as no data even when the length given with it is 10.
    Deserializer none(nullptr, 10, kCompact);
    EXPECT_FALSE(none.pop(b));
}

TEST_F(Serialization, WriterRefusals)
{
    GlobalLogCapture log;
    struct Case {
        const char* what;
        nByte protocol;
        Object value;
        const wchar_t* message;
    };
    // Each letter is one UTF-8 byte, so big is exactly one byte over the limit of 32767 and limit
    // is exactly at it.
    const std::wstring big(32768, L'w'), limit(32767, L'w');
    const int v = 1;
    Object nested = scalar(1);
    Object holder(&nested, 'z', 0, true); // a lone nested Object has no encoding
    // A null message means that only the refusal is checked, not what is logged. The nested Object
    // and the code 'q' have no encoding at all.
    Case cases[] = {
        {"long string", kClassic, str(big.c_str()),
         L"SerializerImplementationClassicProtocol::write() Strings that exceed a UTF8-encoded "
         L"size of 32767 (SHRT_MAX) are not supported. Yours is: 32768"},
        {"long string", kCompact, str(big.c_str()),
         L"SerializerImplementationCompactProtocol::write() Strings that exceed a UTF8-encoded "
         L"size of 32767 (SHRT_MAX) are not supported. Yours is: 32768"},
        {"nested Object", kClassic, holder, L"failed due to unsupported data type."},
        {"nested Object", kCompact, holder, L"failed due to unsupported data type."},
        {"unknown code", kCompact, Object(&v, 'q', 0, 1, true), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropped before each case, so that a message left by an earlier one cannot satisfy the
        // check.
        log.listener.lines.clear();
        // Starts as true, so the false expected below can only come from the push.
        bool ok = true;
        encode(c.value, c.protocol, true, &ok);
        EXPECT_FALSE(ok);
        if (c.message) {
            EXPECT_TRUE(log.listener.anyContains(c.message));
        }
    }
    // The compact sizing pass reports the same string under its own name.
    log.listener.lines.clear();
    encode(str(big.c_str()), kCompact);
    EXPECT_TRUE(
        log.listener.anyContains(L"SerializerImplementationCompactProtocol::getTypeSize()"));

    bool ok = false;
    encode(str(limit.c_str()), kClassic, true, &ok);
    EXPECT_TRUE(ok);
    encode(str(limit.c_str()), kCompact, true, &ok);
    EXPECT_TRUE(ok);

    // Counts the 2-byte form cannot hold are refused, not cut.
    std::vector<nByte> many(70000, 1);
    // One row of 70000 bytes is more than a 16-bit count can express. The classic protocol writes
    // the sizes of nested arrays in two bytes and must refuse; the compact one uses a varint and
    // can carry it.
    const nByte* rows[] = {many.data()};
    const int sizes[] = {1, 70000};
    Object wide;
    wide.setMultiArray(rows, 'b', 0, 2, sizes, true);
    encode(wide, kClassic, true, &ok);
    EXPECT_FALSE(ok);
    encode(wide, kCompact, true, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(Serialization, RandomValuesRoundTrip)
{
    for (nByte protocol : {kClassic, kCompact}) {
        // The seeds are fixed, so the index printed with a failure leads to the same value in the
        // next run. The two protocols get different sequences.
        ValueGenerator generate(protocol ? 1234u : 4321u, protocol);
        int checked = 0;
        for (int i = 0; i < 3000; ++i) {
            const Object value = generate.value();
            bool ok = false;
            const Bytes bytes = encode(value, protocol, true, &ok);
            // Everything the generator makes must be encodable, so a refusal here means that the
            // generator and the writer disagree about what is supported.
            ASSERT_TRUE(ok) << i << " " << protocol;
            Object back;
            unsigned position = 0;
            ASSERT_TRUE(decodeOne(bytes, protocol, back, &position)) << i;
            // A matching description is not enough: a reader that left bytes behind would still
            // break the next value of a stream.
            ASSERT_EQ(position, bytes.size()) << i;
            ASSERT_EQ(describe(back), describe(value)) << i << " protocol " << int(protocol);
            // And once more from the decoded value: the same bytes.
            ASSERT_EQ(encode(back, protocol), bytes) << i;
            ++checked;
        }
        EXPECT_EQ(checked, 3000);
    }
}

TEST_F(Serialization, BadInputIsRefusedAndLeavesNothingBehind)
{
    // The reader uses one message for all headers that could not be written again in the same
    // form, so many cases below share it.
    const wchar_t* const kNotWritable = L"a dictionary header the writer cannot give back";
    GlobalLogCapture log;
    struct Case {
        const char* what;
        nByte protocol;
        Bytes bytes;
        const wchar_t* message;
    };
    // manyMarkers begins as 1048576 zero bytes, the untyped markers of the compact protocol; a
    // value is appended further down.
    Bytes deepCompact, deepClassic, manyMarkers(1 << 20, 0);
    for (int i = 0; i < 100; ++i) {
        // Each round opens an Object array with a single element, so the hundred rounds give a
        // hundred levels, well past the limit of 32.
        deepCompact.insert(deepCompact.end(), {23, 1});
        deepClassic.insert(deepClassic.end(), {'z', 0, 1});
    }
    // The innermost value is complete, so nothing but the depth can be the reason for the refusal.
    deepCompact.push_back(30);
    deepClassic.insert(deepClassic.end(), {'i', 0, 0, 0, 0});
    // Every pair 9, 20 says int keys with another dictionary as value, so the header alone nests
    // 41 levels before any entry is reached.
    Bytes deepHeader = {20};
    for (int i = 0; i < 40; ++i)
        deepHeader.insert(deepHeader.end(), {9, 20});
    // The huge counts announce far more than the input holds: the varint FF FF FF FF 0F stands for
    // 4294967295 elements with no byte behind it. In the compact jagged case the first row has 2
    // elements and the second announces 1. A header with code 30 on both sides describes entries
    // that take no bytes, so a count could claim entries that the length of the data does not
    // limit. Each message is a fragment, looked up anywhere in the log.
    Case cases[] = {
        {"unknown code n", kClassic, {'n'}, L"unsupported type code 110"},
        {"unknown code 1", kCompact, {1}, L"unsupported type code 1"},
        {"unknown element", kClassic, {'y', 0, 1, 'q', 0}, L"unsupported type"},
        {"string past the end", kClassic, {'s', 0, 9, 'a'}, L"the data ends inside a value"},
        {"string past the end", kCompact, {7, 9, 'a'}, L"the data ends inside a value"},
        {"huge byte array", kClassic, {'x', 0xFF, 0xFF, 0xFF, 0xFF, 1}, L"ends inside"},
        {"huge Object array", kCompact, {23, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, L"ends inside"},
        {"huge bool array", kCompact, {66, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}, L"ends inside"},
        {"huge dictionary",
         kCompact,
         {20, 9, 9, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 2, 2},
         L"ends inside"},
        {"huge hashtable", kClassic, {'h', 0xFF, 0xFF, 'i'}, L"ends inside"},
        {"truncated varint", kCompact, {9, 0x80, 0x80}, L"ends inside"},
        {"deep Object arrays", kCompact, deepCompact, L"nested deeper than 32"},
        {"deep Object arrays", kClassic, deepClassic, L"nested deeper than 32"},
        {"deep dictionary header", kCompact, deepHeader, L"header nests deeper"},
        {"jagged arrays", kCompact, {64, 2, 73, 2, 2, 4, 73, 1, 6}, L"differ in size"},
        {"jagged arrays",
         kClassic,
         {'y', 0, 2, 'y', 0, 2, 'i', 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 'i', 0, 0, 0, 3},
         L"differ in size"},
        {"mixed sub-arrays", kCompact, {64, 2, 73, 1, 2, 67, 1, 2}, L"differ in type"},
        {"scalar in array of arrays", kCompact, {64, 1, 30, 30}, L"not an array"},
        {"value against header", kCompact, {20, 9, 64, 73, 1, 2, 73, 1, 2}, L"does not match"},
        {"value against header",
         kClassic,
         {'D', 'i', 'y', 'i', 0, 1, 0, 0, 0, 1, 0, 1, 'y', 0, 0, 'i'},
         L"does not match"},
        {"entries without bytes", kCompact, {20, 30, 30, 5, 1, 1, 1, 1, 1}, kNotWritable},
        {"entries without bytes", kClassic, {'D', '*', '*', 0, 5, 1, 1, 1, 1, 1}, kNotWritable},
        {"bad header letter", kClassic, {'D', 'q', 'i', 0, 0}, L"unsupported type code 113"},
        // Shapes that read, but would read back as something else once written
        // again (or not at all), so relaying them would desynchronise a peer.
        {"null values", kClassic, {'D', 'i', '*', 0, 1, 0, 0, 0, 1}, kNotWritable},
        {"null values", kCompact, {20, 9, 8, 1, 2}, kNotWritable},
        {"null keys", kClassic, {'D', '*', 'i', 0, 1, 0, 0, 0, 1}, kNotWritable},
        {"custom keys", kClassic, {'D', 'c', 'i', 0, 1, 5, 0, 0, 0, 0, 0, 1}, kNotWritable},
        {"empty array of arrays", kClassic, {'y', 0, 0, 'y'}, L"an empty array of arrays"},
        {"empty array of byte arrays", kClassic, {'y', 0, 0, 'x'}, L"an empty array of arrays"},
        {"Object matrix", kClassic, {'y', 0, 1, 'z', 0, 0}, L"two or more dimensions"},
        {"Object matrix values", kClassic, {'D', 'i', 'y', 'z', 0, 0}, kNotWritable},
        {"byte-array keys", kCompact, {20, 67, 9, 1, 0, 2}, kNotWritable},
        {"dictionary keys", kCompact, {20, 20, 9, 9, 1, 0, 2}, kNotWritable},
        {"custom keys", kCompact, {20, 19, 9, 1, 5, 0, 2}, kNotWritable},
        {"untyped values as Object arrays", kCompact, {20, 9, 64, 0, 1, 2, 30}, kNotWritable},
        {"a scalar code with markers", kCompact, {20, 9, 64, 9, 1, 2, 73, 0}, kNotWritable},
        {"bad value after a byte array", kCompact, {23, 2, 67, 2, 1, 2, 1}, L"unsupported type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.protocol ? " (compact)" : " (classic)"));
        log.listener.lines.clear();
        Object out = str(L"kept");
        // 99 is no position the reader could report here, so the 0 expected below proves that the
        // field was written and that the failed read went back to the start.
        unsigned position = 99;
        EXPECT_FALSE(decodeOne(c.bytes, c.protocol, out, &position));
        EXPECT_EQ(position, 0u);
        // A target that already holds a value must keep it whole; nothing of the partly read input
        // may reach it.
        EXPECT_EQ(describe(out), describe(str(L"kept")));
        EXPECT_TRUE(log.listener.anyContains(c.message));
        // An Object that held nothing is read into in place: it is left
        // null, with what was read before the fault freed.
        Object empty;
        EXPECT_FALSE(decodeOne(c.bytes, c.protocol, empty, &position));
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(empty.getType(), TypeCode::NULL_TYPE);
        EXPECT_EQ(empty.getData(), nullptr);
    }

    // A million untyped markers before a value are read in a loop, not by recursion.
    manyMarkers.push_back(30);
    Object zero;
    // The markers are skipped one by one until the 30 at the end, so the result is a plain int 0.
    EXPECT_TRUE(decodeOne(manyMarkers, kCompact, zero));
    EXPECT_EQ(describe(zero), describe(scalar(0)));
    // Nesting up to the limit is fine.
    Bytes deepOk;
    // Twenty levels stay below the limit of 32, so the same pattern that failed with a hundred is
    // accepted.
    for (int i = 0; i < 20; ++i)
        deepOk.insert(deepOk.end(), {23, 1});
    deepOk.push_back(30);
    EXPECT_TRUE(decodeOne(deepOk, kCompact, zero));

    // Values read before a bad one stay valid.
    const Bytes goodThenBad = {11, 7, 1};
    Deserializer reader(goodThenBad.data(), 3, kCompact);
    Object first, second;
    ASSERT_TRUE(reader.pop(first));
    EXPECT_FALSE(reader.pop(second));
    EXPECT_EQ(describe(first), describe(scalar(7)));
    EXPECT_EQ(reader.getImplementation().getPosition(), 2u);

    // An empty array of dictionaries ends at its element type: a header after
    // it is no part of it.
    const Bytes emptyThenHeader = {'y', 0, 0, 'D', 'i', 0};
    Deserializer dictionaries(emptyThenHeader.data(), 6, kClassic);
    ASSERT_TRUE(dictionaries.pop(first));
    EXPECT_EQ(describe(first), describe(Object(nullptr, 'D', 0, 0, true)));
    EXPECT_FALSE(dictionaries.pop(second));
    EXPECT_EQ(dictionaries.getImplementation().getPosition(), 4u);

    // An unregistered custom type is reported, skipped, and reading goes on.
    log.listener.lines.clear();
    // Custom code 9 with a length of 2, its payload AA BB, then the byte value 4. The length lets
    // the reader step over a payload it cannot interpret.
    const Bytes unknownCustom = {'c', 9, 0, 2, 0xAA, 0xBB, 'b', 4};
    Deserializer custom(unknownCustom.data(), unsigned(unknownCustom.size()), kClassic);
    Object c, after;
    ASSERT_TRUE(custom.pop(c));
    EXPECT_EQ(c.getType(), 'c');
    EXPECT_EQ(c.getCustomType(), 9);
    // The value keeps its type and custom code but has no data, so users of a custom value must be
    // ready for null.
    EXPECT_EQ(c.getData(), nullptr);
    EXPECT_TRUE(log.listener.anyContains(L"Custom type 9 is not registered!"));
    ASSERT_TRUE(custom.pop(after));
    EXPECT_EQ(describe(after), describe(scalar<nByte>(4)));
}

TEST_F(Serialization, TruncationsAndMutationsNeverOverrun)
{
    // Pairs each byte sequence with its protocol, since the same bytes mean different things to
    // the two readers.
    std::vector<std::pair<Bytes, nByte>> seeds;
    for (const Golden& g : goldenCases())
        seeds.emplace_back(g.bytes, g.protocol);
    for (nByte protocol : {kClassic, kCompact}) {
        // Adds sixty generated values per protocol, which bring deeper nesting and longer contents
        // than the golden rows.
        ValueGenerator generate(99u + protocol, protocol);
        for (int i = 0; i < 60; ++i)
            seeds.emplace_back(encode(generate.value(), protocol), protocol);
    }
    std::mt19937 random(2024);
    int decoded = 0, refused = 0;
    auto attempt = [&](const Bytes& bytes, nByte protocol) {
        GuardedBuffer buffer(bytes);
        Deserializer reader(buffer.data(), buffer.size(), protocol);
        // Declared outside the loop, so the first pop fills an empty Object and later ones replace
        // a value that is already there.
        Object value;
        int values = 0;
        // The cap of 64 limits the work for a single input; shorter ones end when a pop is
        // refused.
        while (values < 64 && reader.pop(value)) {
            ++values;
            // Whatever came out must be a sound value: copy, compare, print, re-encode.
            Object copy(value);
            (void)(copy == value);
            (void)value.toString(true);
            // The result is ignored on purpose: a value made from damaged bytes may be refused by
            // the writer, but trying must do no harm.
            encode(value, protocol);
        }
        (values ? decoded : refused)++;
        // Holds whether the last pop succeeded or not; the position may reach the end but not pass
        // it.
        EXPECT_LE(reader.getImplementation().getPosition(), buffer.size());
    };
    // Every truncation of every seed.
    for (const auto& [bytes, protocol] : seeds) {
        // n runs from 0, an empty input, to one byte short of the whole; the complete sequences
        // are covered by the round-trip tests.
        for (size_t n = 0; n < bytes.size(); ++n)
            attempt(Bytes(bytes.begin(), bytes.begin() + long(n)), protocol);
    }
    // Random mutations: changed, inserted and removed bytes, and edge values.
    for (int i = 0; i < 100000; ++i) {
        const auto& [seed, protocol] = seeds[random() % seeds.size()];
        // A copy, because seeds are drawn repeatedly and changes must not pile up in them.
        Bytes bytes = seed;
        mutate(bytes, random);
        attempt(bytes, protocol);
    }
    std::printf("[          ] %d inputs decoded, %d refused\n", decoded, refused);
    // Both outcomes must occur. If every input were refused, or every one accepted, one of the two
    // paths would have gone without a check.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

namespace {

// Writes 7 bits per byte from the low end and sets the top bit while more follow: 300 gives AC 02.
// The last byte is pushed outside the loop, so 0 still yields one byte.
Bytes compactVarint(std::uint32_t v)
{
    Bytes b;
    for (; v >= 0x80; v >>= 7)
        b.push_back(nByte(v | 0x80));
    b.push_back(nByte(v));
    return b;
}

// Writes the low n bytes of v, highest first: 704 with n = 2 gives 02 C0. Higher bytes are dropped
// silently, and n may be at most 4 because v has 32 bits.
Bytes bigEndian(std::uint32_t v, unsigned n)
{
    Bytes b;
    for (unsigned i = n; i > 0; --i)
        b.push_back(nByte(v >> (8 * (i - 1))));
    return b;
}

// more must not be the same vector as to, since the insertion may move the elements it is reading
// from.
void add(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

// Readers fill tables in place and look a key up only when it may repeat
// one read before: what they keep must be what put keeps, pair by pair.
TEST_F(Serialization, RepeatedKeysOnTheWireAreKeptAsPutKeepsThem)
{
    std::mt19937 random(99);
    // The first 450 keys are random and the next 250 repeat some of them. With the four put in
    // front below there are 704 keys.
    std::vector<int> keys;
    for (int i = 0; i < 700; ++i)
        keys.push_back(i < 450 ? int(random() % 100000) - 50000 : keys[random() % 450]);
    keys.insert(keys.begin(), {7, 7, -1, 7}); // repeats right away
    Dictionary<int, int> expected;
    Bytes compact = {20, 9, 9}, classic = {'D', 'i', 'i'};
    // 704 takes two bytes in either form: C0 05 as a varint and 02 C0 in the classic count. Both
    // state the number of pairs sent, not of those kept.
    add(compact, compactVarint(unsigned(keys.size())));
    add(classic, bigEndian(unsigned(keys.size()), 2));
    for (size_t i = 0; i < keys.size(); ++i) {
        // Differs for every position, starting at -100, so the description shows which of several
        // pairs with the same key has survived.
        const int value = int(i) * 3 - 100;
        expected.put(keys[i], value);
        // Maps small numbers of either sign to small codes: 0, -1 and 1 become 0, 1 and 2, and
        // -100 becomes 199. Converting to unsigned before the shift keeps large keys from
        // overflowing.
        const auto zigzag = [](int v) { return (std::uint32_t(v) << 1) ^ std::uint32_t(v >> 31); };
        add(compact, compactVarint(zigzag(keys[i])));
        add(compact, compactVarint(zigzag(value)));
        add(classic, bigEndian(std::uint32_t(keys[i]), 4));
        add(classic, bigEndian(std::uint32_t(value), 4));
    }
    const std::wstring want = describe(ValueObject<Dictionary<int, int>>(expected));
    Object back;
    ASSERT_TRUE(decodeOne(compact, kCompact, back));
    EXPECT_EQ(describe(back), want);
    ASSERT_TRUE(decodeOne(classic, kClassic, back));
    EXPECT_EQ(describe(back), want);

    // Keys with their own codes: strings, a byte and an int of equal value
    // (different keys), a null key (dropped) and a string again.
    Hashtable table;
    // Builds the expected table through put alone; the null key of the wire data has no
    // counterpart here.
    table.put(str(L"a"), scalar(1));
    table.put(scalar(nByte(2)), scalar(2));
    table.put(scalar(2), scalar(3));
    table.put(str(L"a"), str(L"again"));
    // Announces five pairs, of which three entries remain: the null key 8 with its value 9 is read
    // but not kept, and the second "a" meets the first. The value after a dropped key must still
    // be consumed, or the last pair would be misread.
    const Bytes compactTable = {21, 5, 7,  1, 'a', 11, 1,   3, 2, 11,  2,   11,  2,   11,
                                3,  8, 11, 9, 7,   1,  'a', 7, 5, 'a', 'g', 'a', 'i', 'n'};
    const Bytes classicTable = {'h', 0, 5, 's', 0, 1, 'a', 'i', 0,   0, 0,   1,   'b', 2,   'i', 0,
                                0,   0, 2, 'i', 0, 0, 0,   2,   'i', 0, 0,   0,   3,   '*', 'i', 0,
                                0,   0, 9, 's', 0, 1, 'a', 's', 0,   5, 'a', 'g', 'a', 'i', 'n'};
    ASSERT_TRUE(decodeOne(compactTable, kCompact, back));
    EXPECT_EQ(describe(back), describe(ValueObject<Hashtable>(table)));
    ASSERT_TRUE(decodeOne(classicTable, kClassic, back));
    EXPECT_EQ(describe(back), describe(ValueObject<Hashtable>(table)));
}

// Read containers and strings share a block with their first storage; they
// stay ordinary values that grow, shrink, copy and are assigned.
TEST_F(Serialization, ReadValuesChangeLikeAnyOther)
{
    for (nByte protocol : {kClassic, kCompact}) {
        Dictionary<nByte, Object> sent;
        Hashtable inner;
        inner.put(str(L"k"), str(L"v"));
        const JString names[] = {L"one", L"two"};
        sent.put(1, str(L"text"));
        sent.put(2, ValueObject<Hashtable>(inner));
        sent.put(3, ValueObject<const JString*>(names, 2));
        Object back;
        ASSERT_TRUE(decodeOne(encode(ValueObject<Dictionary<nByte, Object>>(sent), protocol),
                              protocol, back));
        // Refers into the storage owned by back, so d and everything reached through it end when
        // back is assigned again.
        DictionaryBase& d = *static_cast<DictionaryBase*>(back.getData());
        // Goes through the same changes without ever having been on the wire, so any difference at
        // the end comes from the storage made by the reader.
        Dictionary<nByte, Object> mirror = sent;
        // Adds 190 entries to a table read with 3, which forces it out of the storage it was given
        // at first.
        for (int i = 10; i < 200; ++i) {
            d.putObjects(scalar(nByte(i)), scalar(i));
            mirror.put(nByte(i), scalar(i));
        }
        // Removes key 1, so the nested table moves to index 0 and the string array to index 1; the
        // lines below rely on that.
        d.removeAt(0);
        mirror.removeAt(0);
        static_cast<Hashtable*>(d.getHashtable()[0].getData())->put(str(L"k2"), scalar(5));
        static_cast<Hashtable*>(mirror.getHashtable()[0].getData())->put(str(L"k2"), scalar(5));
        JString& first = static_cast<JString*>(d.getHashtable()[1].getData())[0];
        first += L" more";
        static_cast<JString*>(mirror.getHashtable()[1].getData())[0] += L" more";
        EXPECT_EQ(std::wstring(first.cstr()), L"one more");
        // "one" has 3 characters and " more" has 5, and the capacity grows to exactly the 8
        // needed.
        EXPECT_EQ(first.capacity(), 8u);
        EXPECT_EQ(describe(back), describe(ValueObject<Dictionary<nByte, Object>>(mirror)));

        Object copy = back;
        back = Object(); // the read block goes first
        EXPECT_EQ(describe(copy), describe(ValueObject<Dictionary<nByte, Object>>(mirror)));
        // Decodes again to get a freshly read target: assign must replace contents that still sit
        // in the block of the read.
        ASSERT_TRUE(decodeOne(encode(ValueObject<Dictionary<nByte, Object>>(sent), protocol),
                              protocol, back));
        static_cast<DictionaryBase*>(back.getData())
            ->assign(*static_cast<const DictionaryBase*>(copy.getData()));
        EXPECT_EQ(describe(back), describe(copy));
        // Emptying must also work after the assignment, when the first storage has already been
        // given up.
        static_cast<DictionaryBase*>(back.getData())->removeAllElements();
        EXPECT_EQ(static_cast<DictionaryBase*>(back.getData())->getSize(), 0u);
    }
}

// The values of one read share a block: a value taken out of its dictionary
// keeps its own payload after the dictionary and the rest are gone.
TEST_F(Serialization, ReadValuesOutliveTheValueTheyCameIn)
{
    for (nByte protocol : {kClassic, kCompact}) {
        Dictionary<nByte, Object> sent;
        Hashtable inner;
        inner.put(str(L"key"), str(L"a value of some length"));
        const JString names[] = {L"one", L"two"};
        sent.put(1, str(L"text"));
        sent.put(2, ValueObject<Hashtable>(inner));
        sent.put(3, ValueObject<const JString*>(names, 2));
        // This fourth entry is never taken out, so part of the read goes away while the other
        // three values live on.
        sent.put(4, scalar(7));
        Object back;
        ASSERT_TRUE(decodeOne(encode(ValueObject<Dictionary<nByte, Object>>(sent), protocol),
                              protocol, back));
        Hashtable& table = static_cast<DictionaryBase*>(back.getData())->getHashtable();
        ASSERT_EQ(table.getSize(), 4u);
        std::vector<Object> taken;
        // The payloads are moved out, not copied, so they remain those made by the reader, which
        // is the situation under test.
        for (unsigned i = 0; i < 3; ++i)
            taken.push_back(Object(std::move(table[i])));
        back = Object();
        // Blocks of every size the read used, written over.
        std::vector<void*> scribbles;
        // Covers the ten powers of two from 16 to 8192 with four blocks each. If memory of a taken
        // value had been freed too early, one of these would probably get it, and the 0xEE bytes
        // would show in its description.
        for (unsigned size = 16; size <= 8192; size *= 2) {
            for (int k = 0; k < 4; ++k) {
                void* p = MemoryManagement::allocate(size - 8);
                std::memset(p, 0xEE, size - 8);
                scribbles.push_back(p);
            }
        }
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(describe(taken[i]), describe(sent.getHashtable()[i])) << i;
        // The middle value goes first, so releasing the shared memory must not depend on the order
        // in which its users disappear.
        taken.erase(taken.begin() + 1); // in no particular order
        taken.clear();
        for (void* p : scribbles)
            MemoryManagement::deallocate(p);
    }
}

// A read string ends where a wide C string of its text would: at its first
// 0, with a buffer of exactly that many units.
TEST_F(Serialization, ReadStringsEndAtTheirFirstZero)
{
    // Pairs the UTF-8 bytes sent with the text expected. The zeros stand in front of, on and
    // behind an eight-byte boundary, and the 17 letters are two full steps plus one. In other rows
    // a two-byte character comes after plain text.
    const struct {
        Bytes utf8;
        const wchar_t* text;
    } cases[] = {
        {{'a', 'b', 0, 'c', 'd'}, L"ab"},
        {{0xC3, 0xA9, 0, 'x'}, L"\u00e9"},
        {{0, 'x'}, L""},
        {{'a', 0xC3, 0xA9}, L"a\u00e9"},
        // Around the eight-byte steps of the plain-text reading.
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0, 'h', 'i'}, L"abcdefg"},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 'i'}, L"abcdefgh"},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q'},
         L"abcdefghijklmnopq"},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xC3, 0xA9, 'k'}, L"abcdefghij\u00e9k"},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0xC3, 0xA9}, L"abcdefghi"},
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
         L"\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f"},
    };
    for (const auto& c : cases) {
        // The length is written as one byte, which in the compact form works only below 128; all
        // rows are far shorter.
        Bytes compact = {7, nByte(c.utf8.size())}, classic = {'s', 0, nByte(c.utf8.size())};
        add(compact, c.utf8);
        add(classic, c.utf8);
        for (const auto& [bytes, protocol] :
             {std::pair(compact, kCompact), std::pair(classic, kClassic)}) {
            Object back;
            unsigned position = 0;
            ASSERT_TRUE(decodeOne(bytes, protocol, back, &position));
            // The whole announced length is consumed, including what follows the zero, so the next
            // value would start in the right place.
            EXPECT_EQ(position, bytes.size());
            const JString& text = *static_cast<const JString*>(back.getData());
            // Builds the text from the length and not up to the terminator, so a length that
            // counted units after the zero would be noticed.
            EXPECT_EQ(std::wstring(text.cstr(), text.length()), c.text);
            EXPECT_EQ(text.capacity(), text.length());
        }
    }
}

// Values pushed one after another into one writer: each grows the buffer
// by the power of two above its size (plus the spare byte) when the free
// part cannot hold that, and only then.
TEST_F(Serialization, PushesGrowTheBufferByTheDocumentedRule)
{
    for (nByte protocol : {kClassic, kCompact}) {
        ValueGenerator generate(4711u + protocol, protocol);
        std::vector<Object> values;
        for (int i = 0; i < 40; ++i)
            values.push_back(generate.value());
        // The vector is a temporary that is gone after this statement, so the Object must have its
        // own copy of the 700 bytes.
        const Object large(std::vector<nByte>(700, 1).data(), 'b', 0, 700, true);
        values.push_back(large);
        values.push_back(scalar(1));
        // The large one also first, into a writer that has no buffer yet.
        Serializer s(protocol), fresh(protocol);
        ASSERT_TRUE(fresh.push(large));
        // The array takes 705 bytes in the classic form and 703 in the compact one. With the spare
        // byte both stay below 1024, the next power of two.
        EXPECT_EQ(fresh.getImplementation().getCapacity(), 1024u);
        unsigned size = 0, capacity = 0;
        for (const Object& v : values) {
            bool ok = false;
            // Measures the size with a separate writer, so the prediction does not depend on the
            // one being checked.
            const unsigned n = unsigned(encode(v, protocol, true, &ok).size());
            ASSERT_TRUE(ok);
            // Predicts the growth. With n = 7 the need is 8, and as the loop goes on while grow <=
            // 8, it ends at 16. The amount is added to the old capacity and does not replace it.
            // size never exceeds capacity, so the unsigned difference cannot wrap.
            if (n + 1 > capacity - size) {
                unsigned grow = 1;
                while (grow <= n + 1)
                    grow <<= 1;
                capacity += grow;
            }
            size += n;
            ASSERT_TRUE(s.push(v));
            EXPECT_EQ(s.getSize(), size);
            EXPECT_EQ(s.getImplementation().getCapacity(), capacity);
        }
    }
}

// A reader lent room puts the number arrays that fit there, one after the
// other, and the rest in blocks of their own; the values read are the same
// either way, and letting them go releases nothing of the room.
TEST_F(Serialization, NumberArraysGoIntoLentRoomWhileTheyFit)
{
    // Ten bytes fit into the room twice, while the 200 bytes of large can never fit.
    const nByte small[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<nByte> large(200, 0x5A);
    const short shorts[3] = {-1, 2, 300};
    struct Case {
        nByte protocol;
        Object value;
        // Depends on the position in the list: the same ten bytes are expected inside while there
        // is space and outside later. The large array in between takes nothing from the room, so
        // the small one after it still fits.
        bool inRoom;
    };
    // 64 bytes: two 10-byte arrays (32 bytes each with their header and
    // count) and nothing more.
    const Case cases[] = {
        {kClassic, ValueObject<const nByte*>(small, 10), true},
        {kClassic, ValueObject<const nByte*>(large.data(), 200), false},
        {kClassic, ValueObject<const nByte*>(small, 10), true},
        {kClassic, ValueObject<const nByte*>(small, 10), false},
        {kCompact, ValueObject<const nByte*>(small, 10), true},
        {kCompact, ValueObject<const short*>(shorts, 3), true},
        {kCompact, ValueObject<const nByte*>(small, 10), false},
    };
    alignas(8) nByte room[64];
    // Declared after room, so even when an assertion leaves the test early these values are
    // destroyed before the memory they may lie in.
    std::vector<Object> read;
    // Matches neither protocol, so the first case always sets up a reader.
    int protocol = -1;
    std::unique_ptr<Helpers::DeserializerImplementation> reader;
    Bytes bytes;
    for (const Case& c : cases) {
        if (c.protocol != protocol) {
            // The room is lent again: what was read into it goes first.
            read.clear();
            protocol = c.protocol;
            bytes.clear();
            // Joins all values of this protocol into one stream, so a single reader meets them in
            // the order of the list. The cases must therefore stay grouped by protocol. bytes must
            // not change again until the reader is replaced, as the reader works on its memory.
            for (const Case& d : cases) {
                if (d.protocol == protocol) {
                    const Bytes one = encode(d.value, c.protocol);
                    bytes.insert(bytes.end(), one.begin(), one.end());
                }
            }
            if (protocol == kClassic)
                reader = std::make_unique<Helpers::DeserializerImplementationClassicProtocol>(
                    bytes.data(), unsigned(bytes.size()));
            else
                reader = std::make_unique<Helpers::DeserializerImplementationCompactProtocol>(
                    bytes.data(), unsigned(bytes.size()));
            reader->lendArrayRoom(room, sizeof room);
        }
        Object value;
        ASSERT_TRUE(reader->pop(value));
        EXPECT_EQ(describe(value), describe(c.value));
        const nByte* at = static_cast<const nByte*>(value.getData());
        // Checks only where the elements start; the comparison of descriptions above covers their
        // contents.
        EXPECT_EQ(at >= room && at < room + sizeof room, c.inRoom) << describe(c.value);
        // Keeps the value alive, so the space it occupies in the room stays in use while the next
        // ones are read.
        read.push_back(std::move(value));
    }
    // Releases the values while the room still exists; for those inside it this must not hand any
    // of its memory to the allocator.
    read.clear();
}
