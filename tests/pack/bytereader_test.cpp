/*
 * Checks the reader's cursor over small byte arrays: values in both byte orders, bounded strings,
 * and a failure state that persists and makes later reads give zero or null.
 */
#include "pack/bytereader.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsBothByteOrders)
{
    // The last four bytes are 1.0f stored low byte first.
    const uint8_t d[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3f};
    ByteReader r(d, sizeof d);
    EXPECT_EQ(r.u16le(), 0x0201);
    EXPECT_EQ(r.u16be(), 0x0304);
    EXPECT_EQ(r.u32le(), 0x08070605u);
    EXPECT_EQ(r.f32le(), 1.0f);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
    r.seek(0);
    EXPECT_EQ(r.u64be(), 0x0102030405060708ull);
    r.seek(0);
    EXPECT_EQ(r.i32be(), 0x01020304);
}

TEST(ByteReader, FailureIsStickyAndReadsZero)
{
    const uint8_t d[] = {0xff, 0xff, 0xff};
    ByteReader r(d, sizeof d);
    EXPECT_EQ(r.u32le(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u); // a byte is left, but the reader has failed
    EXPECT_EQ(r.take(0), nullptr);
    EXPECT_EQ(r.remaining(), 0u);

    // Position 3 is the end of the data and may be sought to; 4 lies beyond it. A fresh reader is
    // used because a failed one would refuse everything.
    ByteReader s(d, sizeof d);
    EXPECT_TRUE(s.seek(3));
    EXPECT_FALSE(s.seek(4));
    ByteReader t(d, sizeof d);
    EXPECT_FALSE(t.skip(SIZE_MAX)); // no wrap-around of the cursor
    ByteReader empty(nullptr, 100);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.u8(), 0u);
    EXPECT_FALSE(empty.ok());
}

TEST(ByteReader, StringsEndWithinTheirLimit)
{
    const char d[] = "abc\0defgh"; // no terminator after "defgh" within the data
    // The length 9 leaves out the literal's own terminator, so the second string runs into the
    // end.
    ByteReader r(d, 9);
    size_t len = 0;
    EXPECT_STREQ(r.cstring(16, &len), "abc");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(r.pos(), 4u);
    EXPECT_EQ(r.cstring(16, &len), nullptr);
    EXPECT_FALSE(r.ok());
    ByteReader limited(d, 9);
    // The limit counts the terminator, so "abc" needs at least 4.
    EXPECT_EQ(limited.cstring(3, &len), nullptr); // terminator is the 4th byte
}

} // namespace
