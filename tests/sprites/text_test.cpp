// Text into textures without the device: where printing starts, the working
// rows, the font table's edges and the bitmap passes that make the outline.
#include "core/grpfont.h"
#include "core/sprite/sprtdraw.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextLayout, StartColumnsAndWorkingRows)
{
    struct Case {
        SprtTextAlign align;
        float width;
        int fontType, length, x, start;
    };
    const Case cases[] = {
        {SprtTextAlign::Centre, 256, 0, 4, 0, 96}, // 128 - (8.25 - 0.25) x 4
        {SprtTextAlign::Right, 200, 4, 3, 0, 140}, // 200 - 20 x 3
        {SprtTextAlign::At, 512, 2, 9, 17, 34},    // twice the given column
        {SprtTextAlign::Centre, 100, 10, 3, 0, 5}, // 50 - 14.75 x 3 = 5.75, truncated
        {SprtTextAlign::Right, 100, 13, 1, 0, 76}, // 100 - 23.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(sprtTextStartX(c.align, c.width, c.fontType, c.length, c.x), c.start)
            << c.fontType;
    EXPECT_EQ(textWorkingRows(16), 50); // heights below 17 count as 17
    EXPECT_EQ(textWorkingRows(17), 50);
    EXPECT_EQ(textWorkingRows(32), 80);
    // A tall line never works past the bitmap's 128 rows.
    EXPECT_EQ(textWorkingRows(60), 128);
    EXPECT_EQ(textWorkingRows(100000), 128);
}

class TextBitmap : public ::testing::Test {
protected:
    void SetUp() override { initFonts(); }
    void TearDown() override { deleteFonts(); }
    uint16_t& px(int x, int y)
    {
        return reinterpret_cast<uint16_t*>(g_textDib.bits + y * g_textDib.stride)[x];
    }
};

TEST_F(TextBitmap, FontTableEdges)
{
    ASSERT_EQ(g_textDib.format, 26);
    EXPECT_EQ(g_textDib.width, 1024);
    EXPECT_EQ(g_textDib.stride, 2048);
    EXPECT_EQ(textFontOf(20), g_textFonts[9]);
    EXPECT_EQ(textFontOf(13), g_textFonts[13]);
    EXPECT_EQ(textFontOf(-1), nullptr);
    // The fallback set (no Meiryo here): type 2 is bold 15-pixel Gothic.
    ASSERT_EQ(g_meiryoFound, 0);
    LOGFONTW lf{};
    ASSERT_TRUE(GetObjectW(g_textFonts[2], sizeof lf, &lf));
    EXPECT_EQ(lf.lfHeight, 15);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH | FF_ROMAN);
    EXPECT_STREQ(lf.lfFaceName, L"\xff2d\xff33 \x30b4\x30b7\x30c3\x30af");
    // A font kind outside the table draws nothing.
    const RECT r{0, 0, 64, 32};
    EXPECT_LT(drawTextToTexture(r, 0, 16, 0xFFFFFFFF, 0, "A", nullptr, -3, 0, true), 0);
}

TEST_F(TextBitmap, InversionHaloAndBleeding)
{
    std::memset(g_textDib.bits, 0, static_cast<size_t>(g_textDib.stride) * 129);
    // One opaque pixel as GDI leaves it after the second inversion.
    px(10, 5) = 0xF0A0; // alpha 15, red 0, green 10, blue 0
    haloTextAlpha(50);
    EXPECT_EQ(px(10, 6) >> 12, 2); // 2 x 15 / 14
    EXPECT_EQ(px(11, 6) >> 12, 1); // a diagonal: 15 / 14
    EXPECT_EQ(px(12, 5) >> 12, 0);
    EXPECT_EQ(px(10, 6) & 0x0FFF, 0); // the halo keeps its colour
    // A pixel in the last column has no right-hand neighbour to read.
    px(1023, 20) = 0xF000;
    px(0, 21) = 0xFFFF; // first pixel of the next row
    haloTextAlpha(50);
    EXPECT_EQ(px(1022, 20) >> 12, 2);

    std::memset(g_textDib.bits, 0, static_cast<size_t>(g_textDib.stride) * 129);
    px(10, 5) = 0xF0A0;
    bleedTextColour(50);
    // Transparent neighbours take half the opaque one's colour.
    EXPECT_EQ(px(9, 5), 0x0050);
    EXPECT_EQ(px(10, 4), 0x0050);
    EXPECT_EQ(px(12, 5), 0x0000);

    // The inversion: 0 and 15 swap, anything between becomes 15.
    std::memset(g_textDib.bits, 0, static_cast<size_t>(g_textDib.stride) * 129);
    px(0, 0) = 0x0123;
    px(1, 0) = 0xF123;
    px(2, 0) = 0x7123;
    EXPECT_TRUE(invertTextAlpha(1));
    EXPECT_EQ(px(0, 0), 0xF123);
    EXPECT_EQ(px(1, 0), 0x0123);
    EXPECT_EQ(px(2, 0), 0xF123);
    EXPECT_EQ(px(0, 1), 0x0000); // only the rows asked for
}

} // namespace
