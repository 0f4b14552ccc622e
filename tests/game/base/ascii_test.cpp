// The on-screen text: glyph tables of the fourteen kinds, widths,
// alignments and advances, the queue's expiry and limits, menu colours, and
// texts drawn from the demo font files on the device.
#include "screen_support.h"

#include "core/mother.h"
#include "core/window.h"
#include "draw_device_support.h"
#include "game/base/ascii.h"
#include "game/base/fps.h"
#include "game/scene/mother.h"

#include <string>
#include <vector>

namespace {

// A font of `count` sprites, every one `w` wide.
struct FakeFont {
    std::vector<SprtDataInf> sprites;
    explicit FakeFont(int count = ascii::kFontSprites, float w = 16)
        : sprites(static_cast<size_t>(count))
    {
        for (SprtDataInf& s : sprites)
            s.width = w;
    }
    AsciiFontView view() const { return {sprites.data(), static_cast<int>(sprites.size())}; }
};

AsciiEntryInf entry(const char* text, int kind, int hAlign = 1, int vAlign = 1)
{
    AsciiEntryInf e{};
    std::snprintf(e.text, sizeof e.text, "%s", text);
    e.kind = kind;
    e.scaleX = e.scaleY = 1.0f;
    e.hAlign = hAlign;
    e.vAlign = vAlign;
    return e;
}

std::vector<AsciiGlyphPlace> layout(const AsciiEntryInf& e, const FakeFont& f, float ds = 1.0f)
{
    std::vector<AsciiGlyphPlace> out;
    asciiLayout(e, f.view(), 9, ds, [&](const AsciiGlyphPlace& g) { out.push_back(g); });
    return out;
}

TEST(AsciiKinds, GlyphOfEveryKind)
{
    struct Case {
        int kind;
        char c;
        int sprite;
    };
    const Case cases[] = {
        {0, 'A', 33},   {0, ' ', 0},       {1, 'A', 131},  {2, 'A', 213},  {2, 'z', 238},
        {3, '7', 203},  {2, '/', 206},     {2, ':', 207},  {2, '-', 208},  {2, '*', 209},
        {2, '%', 210},  {2, '.', 211},     {2, '+', 212},  {2, '$', 287},  {2, '(', 188},
        {4, '5', 244},  {5, '/', 249},     {4, '.', 250},  {4, 's', 251},  {4, '*', 252},
        {4, ',', 253},  {4, 'A', 256},     {10, '0', 269}, {11, '0', 254}, {6, 'A', 353},
        {7, 'A', 549},  {8, 'A', 451},     {9, 'A', 647},  {12, 'A', 745}, {12, '\x01', 840},
        {13, 'A', 845}, {13, '\x1f', 910}, {14, 'A', 33},  {-1, 'A', 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii::glyph(c.kind, static_cast<uint8_t>(c.c)), c.sprite)
            << "kind " << c.kind << " '" << c.c << "'";
    // Kind 2 draws lower case as capitals, in the same places.
    const FakeFont f;
    const auto lower = layout(entry("abc", 2), f), upper = layout(entry("ABC", 2), f);
    ASSERT_EQ(lower.size(), 3u);
    for (size_t i = 0; i < lower.size(); ++i) {
        EXPECT_EQ(lower[i].sprite, upper[i].sprite);
        EXPECT_EQ(lower[i].penX, upper[i].penX);
    }
}

TEST(AsciiLayout, WidthsAndAlignments)
{
    const FakeFont f;
    struct Case {
        const char* text;
        int kind, hAlign, vAlign;
        float ds;
        float width, firstX, firstY;
    };
    const Case cases[] = {
        // Kind 0: nine pixels a byte; right-aligned ends at the anchor.
        {"abc", 0, 2, 1, 1.0f, 27, -27, 0},
        {"abc", 0, 0, 0, 1.0f, 27, -13.5f, -7},
        {"abc", 0, 1, 2, 1.0f, 27, 0, -14},
        {"abc", 0, 2, 2, 2.0f, 54, -54, -28},
        // Every byte counts, the line feed too.
        {"ab\ncd", 0, 2, 1, 1.0f, 45, -45, 0},
        // Kind 1: six; kinds 2/3: seven, '.' four; the number font twelve, ',' four.
        {"ab", 1, 2, 1, 1.0f, 12, -12, 0},
        {"1.5", 2, 2, 1, 1.0f, 18, -18, 0},
        {"1,5", 4, 2, 1, 1.0f, 28, -28, 0},
        {"1,5", 10, 0, 1, 1.5f, 42, -21, 0},
        // Proportional: the sprite's width / (3 - display scale).
        {"AB", 6, 2, 1, 1.0f, 16, -16, 0},
        {"AB", 8, 2, 1, 2.0f, 32, -32, 0},
        {"AB", 12, 0, 1, 1.5f, 2 * 16 / 1.5f, -16 / 1.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" kind " << c.kind << " at " << c.ds);
        const AsciiEntryInf e = entry(c.text, c.kind, c.hAlign, c.vAlign);
        EXPECT_FLOAT_EQ(asciiTextWidth(e, f.view(), 9, c.ds), c.width);
        const auto g = layout(e, f, c.ds);
        ASSERT_FALSE(g.empty());
        EXPECT_FLOAT_EQ(g[0].penX, c.firstX);
        EXPECT_FLOAT_EQ(g[0].lineY, c.firstY);
    }
    // The second line starts where the first did; a line feed moves down by
    // the line height times scale y twice.
    AsciiEntryInf e = entry("ab\ncd", 0, 2, 1);
    e.scaleY = 2.0f;
    const auto g = layout(e, f);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_FLOAT_EQ(g[2].penX, g[0].penX);
    EXPECT_FLOAT_EQ(g[2].lineY, 14 * 2 * 2);
    // The number font's ',' sits three pixels (times the display scale) lower.
    const auto comma = layout(entry("1,5", 4), f, 2.0f);
    EXPECT_FLOAT_EQ(comma[1].lineY, 6);
    EXPECT_FLOAT_EQ(comma[1].penX, 24);
    EXPECT_FLOAT_EQ(comma[2].penX, 32);
}

TEST(AsciiLayout, AdvancesAndSpaces)
{
    FakeFont f;
    f.sprites[ascii::glyph(6, 'A')].width = 20;
    f.sprites[ascii::glyph(6, 'B')].width = 30;
    f.sprites[ascii::glyph(12, 'A')].width = 20;
    struct Case {
        const char* text;
        int kind;
        float ds;
        std::vector<float> pens;
    };
    const Case cases[] = {
        // Proportional: each glyph by its own width; the outline kind by the
        // widths of the kind it outlines.
        {"AB", 6, 1.0f, {0, 10}},
        {"BA", 8, 1.0f, {0, 15}},
        {"AB", 6, 2.0f, {0, 20}},
        // Spaces are glyphs in kinds 6 to 9.
        {"A A", 6, 1.0f, {0, 10, 18}},
        // Elsewhere a space moves by the last glyph's advance, or by the
        // nominal advance before the first glyph.
        {"A B", 0, 1.0f, {0, 18}},
        {" A", 0, 1.0f, {9}},
        {"AA B", 12, 1.0f, {0, 10, 30}},
        {" A", 12, 1.0f, {7}},
        {"1 2", 4, 2.0f, {0, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" kind " << c.kind << " at " << c.ds);
        const auto g = layout(entry(c.text, c.kind), f, c.ds);
        ASSERT_EQ(g.size(), c.pens.size());
        for (size_t i = 0; i < g.size(); ++i)
            EXPECT_FLOAT_EQ(g[i].penX, c.pens[i]) << "glyph " << i;
    }
    // A glyph beyond a short font file is skipped; the pen moves as for a
    // space. Control bytes of kind 0 map below sprite 0.
    const FakeFont small(600);
    const auto g = layout(entry("A\x01"
                                "B",
                                0),
                          small);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(g[1].penX, 18);
    const FakeFont shorter(500);
    EXPECT_EQ(layout(entry("AB", 7), shorter).size(), 0u);
    EXPECT_FLOAT_EQ(asciiTextWidth(entry("AB", 7), shorter.view(), 9, 1.0f), 35);
}

class AsciiQueue : public ::testing::Test {
protected:
    void SetUp() override { g_displayScale = 1.0f; }
    void TearDown() override { g_displayScale = 1.0f; }
    AsciiInf a;
};

TEST_F(AsciiQueue, ExpiryKeepsOrderAndDrawsLifeZeroOnce)
{
    for (int life : {0, 2, 0, 1}) {
        a.life = life;
        a.queueText(Vec3Inf{0, 0, 0}, std::to_string(life).c_str());
    }
    ASSERT_EQ(a.count, 4);
    AsciiInf::expire(&a);
    ASSERT_EQ(a.count, 2);
    EXPECT_STREQ(a.entries[0].text, "2");
    EXPECT_STREQ(a.entries[1].text, "1");
    AsciiInf::expire(&a);
    ASSERT_EQ(a.count, 1);
    EXPECT_STREQ(a.entries[0].text, "2");
    AsciiInf::expire(&a);
    EXPECT_EQ(a.count, 0);
}

TEST_F(AsciiQueue, StyleSnapshotsLimitsAndFormatting)
{
    // Positions are stored at the display scale.
    g_displayScale = 1.5f;
    EXPECT_STREQ(asciiFontFileName(1.5f), "ascii_960.anm");
    EXPECT_STREQ(asciiFontFileName(1.0f), "ascii.anm");
    EXPECT_STREQ(asciiFontFileName(2.0f), "ascii1280.anm");
    a.kind = 3;
    a.color = 0xFF102030;
    a.print(Vec3Inf{100, 50, 0}, "%d", 7);
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.entries[0].x, 150.0f);
    EXPECT_EQ(a.entries[0].y, 75.0f);
    EXPECT_EQ(a.entries[0].kind, 3);
    EXPECT_EQ(a.entries[0].color, 0xFF102030u);
    g_displayScale = 1.0f;

    // An outlined kind queues its outline first, in the outline colour.
    a.count = 0;
    a.kind = 6;
    a.outlineColor = 0xFF00FF00;
    a.print(Vec3Inf{0, 0, 0}, "x");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.entries[0].kind, 8);
    EXPECT_EQ(a.entries[0].color, 0xFF00FF00u);
    EXPECT_EQ(a.entries[1].kind, 6);
    EXPECT_EQ(a.entries[1].color, 0xFF102030u);
    EXPECT_EQ(a.kind, 6);
    // With 319 queued only the outline fits.
    a.count = 319;
    a.print(Vec3Inf{0, 0, 0}, "y");
    EXPECT_EQ(a.count, 320);
    EXPECT_EQ(a.entries[319].kind, 8);
    a.print(Vec3Inf{0, 0, 0}, "z");
    EXPECT_EQ(a.count, 320);

    // printSmall queues kind 1 and leaves the style alone.
    a.count = 0;
    a.printSmall(Vec3Inf{0, 0, 0}, "%s", "s");
    EXPECT_EQ(a.entries[0].kind, 1);
    EXPECT_EQ(a.kind, 6);
    // Long texts (a peer's name, say) are cut at 255 bytes.
    const std::string longText(400, 'n');
    a.kind = 0;
    a.print(Vec3Inf{0, 0, 0}, "%s", longText.c_str());
    EXPECT_EQ(std::string(a.entries[1].text), longText.substr(0, 255));
    a.resetStyle();
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.color, 0xFFFFFFFFu);
    EXPECT_EQ(a.hAlign, 1);
    EXPECT_EQ(a.nominalAdvance, 9);
}

TEST_F(AsciiQueue, MenuItemColours)
{
    g_asciiInf = &a;
    MenuSelectInf m;
    m.init();
    m.cursor = 2;
    m.disabledItems[0] = 4;
    m.disabledCount = 1;
    struct Case {
        int row, timer;
        uint32_t color, outline;
    };
    const Case cases[] = {
        {2, 0, 0xFFFFFF80, 0xFF000000}, {2, 5, 0xFF000000, 0xFFFFFF80},
        {2, 6, 0xFFFFFF80, 0xFFFFFFFF}, {2, -3, 0xFF000000, 0xFFFFFF80},
        {1, 6, 0xFF808060, 0xFF404040}, {4, 6, 0xFF808080, 0x40FFFFFF},
    };
    for (const Case& c : cases) {
        setMenuItemColor(nullptr, c.row, m, c.timer, 0);
        EXPECT_EQ(a.color, c.color) << "row " << c.row << " timer " << c.timer;
        EXPECT_EQ(a.outlineColor, c.outline) << "row " << c.row << " timer " << c.timer;
    }
    // The cursor row is nudged by half an entry of the table; other rows
    // and nudges outside the table are not.
    struct Nudge {
        int row, nudge;
        float moved;
    };
    const Nudge nudges[] = {{2, 3, 1.5f}, {2, 4, -1.5f}, {2, 0, 0},
                            {2, 10, 0},   {2, 99, 0},    {1, 3, 0}};
    for (const Nudge& n : nudges) {
        Vec3Inf p{10, 20, 0};
        setMenuItemColor(&p, n.row, m, 0, n.nudge);
        EXPECT_FLOAT_EQ(p.x, 10 + n.moved) << "nudge " << n.nudge;
        EXPECT_FLOAT_EQ(p.y, 20 + n.moved) << "nudge " << n.nudge;
    }
    g_asciiInf = nullptr;
}

// Texts drawn from the demo font file of the fixture's display scale.
class AsciiDraw : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(loadAnimNow(2, asciiFontFileName(scale())));
        text = AsciiInf::create();
        ASSERT_TRUE(text);
        text->enable();
    }
    void TearDown() override
    {
        delete text;
        ScreenTest::TearDown();
    }
    // One line of every kind, the three alignments, a shadow and a turned
    // text; the shot is written for a person to look at.
    ImageArgb gallery(const std::string& shot)
    {
        for (int k = 0; k < ascii::kKinds; ++k) {
            text->resetStyle();
            text->kind = k;
            text->color = k == 8 || k == 9 || k == 11 || k == 13 ? 0xFFFF8040 : 0xFFFFFFFF;
            text->print(Vec3Inf{8, 8 + 26.0f * k, 0}, "%d Abc xyz 0123,45 %s", k,
                        k < 2 ? "sample" : "");
        }
        text->resetStyle();
        text->color = 0xFFFF0000;
        for (int al = 0; al < 3; ++al) {
            text->hAlign = al;
            text->print(Vec3Inf{520, 40 + 30.0f * al, 0}, "ALIGN%d", al);
        }
        text->resetStyle();
        text->kind = 7;
        text->shadow = 1;
        text->print(Vec3Inf{400, 150, 0}, "Shadow");
        text->resetStyle();
        text->kind = 6;
        text->angle = 0.5f;
        text->print(Vec3Inf{420, 240, 0}, "Turned text");
        text->resetStyle();
        const ImageArgb img = drawFrame();
        saveShot(img, shot);
        return img;
    }
    AsciiInf* text = nullptr;
};

TEST_F(AsciiDraw, EveryKindAlignmentShadowAndTurn)
{
    const ImageArgb img = gallery("ascii_kinds_640.png");
    // Right-aligned text ends at its anchor; its neighbours start at or
    // centre on it.
    text->resetStyle();
    text->color = 0xFF00FF00;
    text->hAlign = 2;
    text->print(Vec3Inf{600, 400, 0}, "RIGHT");
    const PixelBox box = boxOf(drawFrame(), 0x00FF00, 60);
    ASSERT_FALSE(box.empty());
    EXPECT_LE(box.x1, 600);
    EXPECT_GE(box.x1, 594);
    EXPECT_GE(box.x0, 600 - 45);
    EXPECT_GE(box.y0, 400);
    EXPECT_LE(box.y1, 414);
    // Texts of life 0 were drawn once and are gone after the calc step.
    AsciiInf::expire(text);
    EXPECT_EQ(text->count, 0);
    // The red alignment texts: centred and right-aligned around x = 520.
    const PixelBox red = boxOf(img, 0xFF0000, 60);
    EXPECT_LT(red.x0, 520 - 40);
    EXPECT_GT(red.x1, 520 + 30);
}

// The frame-rate meter prints its figure in games, coloured by the rate, and
// nothing on the title.
TEST_F(AsciiDraw, FrameRateMeterPrintsItsFigureInGames)
{
    createFPSInf();
    ASSERT_TRUE(g_fpsInf);
    globals.set(g_mother.nextScene, int{kSceneTitle});
    g_fpsInf->fps = 59.96f;
    EXPECT_TRUE(boxOf(drawFrame(), 0xFFFFFF, 60).empty());
    g_mother.nextScene = kSceneGame;
    const ImageArgb img = drawFrame();
    saveShot(img, "fps_640.png");
    const PixelBox white = boxOf(img, 0xFFFFFF, 60);
    ASSERT_FALSE(white.empty());
    EXPECT_GE(white.x0, 588);
    EXPECT_LE(white.x0, 592);
    EXPECT_GE(white.y0, 470);
    g_fpsInf->fps = 25.0f;
    EXPECT_FALSE(boxOf(drawFrame(), 0x5050FF, 60).empty());
    deleteFPSInf();
}

class AsciiDraw960 : public AsciiDraw {
protected:
    int width() const override { return 960; }
    int height() const override { return 720; }
    float scale() const override { return 1.5f; }
};

TEST_F(AsciiDraw960, EveryKindAt960)
{
    const ImageArgb img = gallery("ascii_kinds_960.png");
    EXPECT_FALSE(boxOf(img, 0xFF0000, 60).empty());
}

class AsciiDraw1280 : public AsciiDraw {
protected:
    int width() const override { return 1280; }
    int height() const override { return 960; }
    float scale() const override { return 2.0f; }
};

TEST_F(AsciiDraw1280, EveryKindAt1280)
{
    const ImageArgb img = gallery("ascii_kinds_1280.png");
    EXPECT_FALSE(boxOf(img, 0xFF0000, 60).empty());
}

} // namespace
