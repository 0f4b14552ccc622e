// The render phases on a real device: play drawn into the off-screen
// surfaces reaches the screen through the screen frame, playfield layers put
// quads, shapes and 3D sprites on their own field, and nothing but phases 1,
// 64 and 104 acts before the screen file is there.
#include "screen_support.h"

#include "core/mother.h"
#include "core/screenmode.h"
#include "core/view.h"
#include "core/window.h"
#include "draw_device_support.h"
#include "game/scene/mother.h"
#include "game/base/render.h"
#include "test_support.h"

#include "core/log.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

class Render : public ScreenTest {};

// A filled disc of radius 10 (shape 17) in the given colour.
SprtInf* disc(SprtInf* s, uint32_t colour)
{
    if (!s)
        return nullptr;
    s->width = 10;
    s->height = 10;
    s->vars.i[0] = 24;
    s->color = s->color2 = colour;
    return s;
}

TEST_F(Render, BeforeTheScreenFileOnlyPhasesOneSixtyFourAndHundredFourAct)
{
    // A playfield quad (drawn before phase 64) and a full-screen one after it.
    make(0, 0, 100, 12);
    make(0, 200, 300, 31);
    g_mother.clearColor = 0xff203040;
    g_mother.views[kViewScreen].spriteOffsets[1][0] = 5;
    g_mother.views[kViewGameArea].origins[kOriginWhole][1] = 7;
    const ImageArgb before = drawFrame();
    ASSERT_EQ(before.width, 640);
    // Phase 64 cleared the back buffer over what the playfield layer drew;
    // only the full-screen layer's quad is there.
    const PixelBox quad = boxOf(before, kWhite);
    ASSERT_FALSE(quad.empty());
    EXPECT_NEAR(quad.cx(), 200, 1.0);
    EXPECT_NEAR(quad.cy(), 300, 1.0);
    EXPECT_PIXEL(before.at(164, 116), 0xFF000000);
    // Phase 104 cleared the offsets the frame's effects had set.
    EXPECT_EQ(g_mother.views[kViewScreen].spriteOffsets[1][0], 0.0f);
    EXPECT_EQ(g_mother.views[kViewGameArea].origins[kOriginWhole][1], 0.0f);
    EXPECT_EQ(g_mother.surfaces[kSurfaceA], nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_mother.frameSprts[i].drawable, 0) << "frame sprite " << i;

    // With the screen file the playfield quad reaches its field through the
    // surfaces, and the frame art lies round the fields.
    ASSERT_TRUE(loadScreenFile());
    ASSERT_TRUE(g_mother.surfaces[kSurfaceA]);
    const ImageArgb after = drawFrame();
    saveShot(after, "render_phases.png");
    EXPECT_PIXEL(after.at(164, 116), 0xFFFFFFFF);
    EXPECT_PIXEL(after.at(200, 300), 0xFFFFFFFF);
    // The field's background is the clear colour; the frame is lit round it.
    EXPECT_PIXEL(after.at(100, 400), 0xFF203040);
    EXPECT_PIXEL(after.at(14, 200), 0xFFC8D2FF);
    const uint32_t panel = after.at(4, 200);
    EXPECT_NE(panel & 0xFFFFFF, 0x203040u);
    EXPECT_NE(panel & 0xFFFFFF, 0u);
}

TEST_F(Render, PlayfieldSpritesReachTheirFieldThroughThePhases)
{
    ASSERT_TRUE(loadScreenFile());
    // Field coordinates: x on the field's centre line, y from its top.
    struct Case {
        int side, layer;
        float x, y;
    };
    const Case cases[] = {{0, 3, -100, 40}, {0, 12, 60, 200}, {1, 6, -20, 300}, {1, 19, 120, 420}};
    for (const Case& c : cases)
        make(c.side, c.x, c.y, c.layer);
    const ImageArgb img = drawFrame();
    for (const Case& c : cases) {
        const int sx = static_cast<int>((c.side ? 476 : 164) + c.x);
        const int sy = static_cast<int>(16 + c.y);
        EXPECT_PIXEL(img.at(sx, sy), 0xFFFFFFFF) << "layer " << c.layer << " side " << c.side;
        EXPECT_PIXEL(img.at(sx + 10, sy), 0xFF000000) << "layer " << c.layer << " side " << c.side;
    }
}

TEST_F(Render, ShapesAndThreeDimensionalQuadsLandOnTheirField)
{
    ASSERT_TRUE(loadScreenFile());
    // A disc at field point (0, 224) on both sides, and 3D quads (type 8,
    // 256 units scaled to 16) at field x +100 on side 0 and -100 on side 1.
    disc(make(0, 0, 224, 12, 17), 0xFFFF0000);
    disc(make(1, 0, 224, 12, 17), 0xFF00FF00);
    for (int side = 0; side < 2; ++side) {
        SprtInf* q = make(side, side ? -100.0f : 100.0f, 100, 12, 8);
        ASSERT_TRUE(q);
        q->color = side ? 0xFF0000FF : 0xFFFFFF00;
        q->modelMatrix.m[0][0] = q->modelMatrix.m[1][1] = 16.0f / 256.0f;
    }
    const ImageArgb img = drawFrame();
    saveShot(img, "render_field_shapes.png");
    const PixelBox red = boxOf(img, 0xFF0000), green = boxOf(img, 0x00FF00);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(green.empty());
    EXPECT_NEAR(red.cx(), 164, 1.0);
    EXPECT_NEAR(red.cy(), 240, 1.0);
    EXPECT_NEAR(green.cx(), 476, 1.0);
    EXPECT_NEAR(green.cy(), 240, 1.0);
    // Not mirrored: +100 lies right of side 0's centre line, -100 left of
    // side 1's.
    const PixelBox yellow = boxOf(img, 0xFFFF00), blue = boxOf(img, 0x0000FF);
    ASSERT_FALSE(yellow.empty());
    ASSERT_FALSE(blue.empty());
    EXPECT_NEAR(yellow.cx(), 264, 2.0);
    EXPECT_NEAR(yellow.cy(), 116, 2.0);
    EXPECT_NEAR(blue.cx(), 376, 2.0);
    EXPECT_GT(yellow.x0, 164);
    EXPECT_LT(blue.x1, 476);
}

TEST_F(Render, StripSpritesCarryTheirVertexRoom)
{
    ASSERT_TRUE(loadScreenFile());
    SprtID id;
    SprtInf* s = createStripSprt(&id, 17);
    ASSERT_TRUE(s);
    EXPECT_EQ(id.get(), s);
    EXPECT_EQ(s->layer, 39);
    EXPECT_EQ(s->renderType, kRenderStrip);
    EXPECT_EQ(s->vars.i[0], 17);
    EXPECT_EQ(s->extraSize, 17 * 56);
    SprtInf* one = createStripSprtOnLayer(&id, 1, 127);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->layer, 40);
    EXPECT_NE(one->renderType, kRenderStrip); // two vertices make no triangle
    g_mother.textAnm = nullptr;
    EXPECT_EQ(createStripSprt(&id, 4), nullptr);
    EXPECT_EQ(id.value, 0u);
}

TEST_F(Render, ScreenshotsAreWrittenWholeOrNotAtAll)
{
    ASSERT_TRUE(loadScreenFile());
    make(0, 0, 100, 12);
    drawFrame();
    const std::wstring dir = newTempFolder(L"vemo_shot_");
    const std::string good = shiftJis(dir) + "\\shot.bmp";
    clearLogText();
    ASSERT_EQ(snapShotScreen(good.c_str()), 0);
    g_mother.snapshotWorker.stop();
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ASSERT_TRUE(GetFileAttributesExW((dir + L"\\shot.bmp").c_str(), GetFileExInfoStandard, &a))
        << g_logBuffer.text;
    EXPECT_EQ(a.nFileSizeLow, 54u + 640u * 3u * 480u);
    EXPECT_EQ(GetFileAttributesW((dir + L"\\shot.bmp.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    // A folder that does not exist: nothing is left behind and the log says so.
    const std::string bad = shiftJis(dir) + "\\missing\\shot.bmp";
    ASSERT_EQ(snapShotScreen(bad.c_str()), 0);
    g_mother.snapshotWorker.stop();
    EXPECT_EQ(GetFileAttributesW((dir + L"\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(g_logBuffer.text.find("missing\\shot.bmp"), std::string::npos) << g_logBuffer.text;
    removeTree(dir);
}

TEST_F(Render, AScreenOfAnotherWidthBindsTheFrameAnew)
{
    ASSERT_TRUE(loadScreenFile());
    EXPECT_EQ(g_mother.frameSprts[3].scriptIndex, 105);
    EXPECT_EQ(g_mother.frameSprtsWidth, 640);
    // As after a reset from a mode of another width.
    releaseRenderTargets();
    g_mother.frameSprtsWidth = 960;
    g_mother.frameSprts[3].scriptIndex = 115;
    initScreenFrame();
    EXPECT_EQ(g_mother.frameSprts[3].scriptIndex, 105);
    EXPECT_EQ(g_mother.frameSprts[7].scriptIndex, 127);
    EXPECT_EQ(g_mother.frameSprtsWidth, 640);
}

class RenderWide : public ScreenTest {
protected:
    int width() const override { return 1024; }
    int height() const override { return 768; }
    void SetUp() override
    {
        globals.keep(g_mainWindow.modeFlags);
        g_mainWindow.setScreenMode(kModeFull960); // as when 960x720 cannot be had
        ScreenTest::SetUp();
    }
};

TEST_F(RenderWide, ABackBufferOfAnotherWidthLeavesTheFrameScriptsUnset)
{
    ASSERT_TRUE(loadScreenFile());
    EXPECT_TRUE(g_mother.surfaces[kSurfaceA]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(frameSprtScript(i, 1024), -1);
        EXPECT_EQ(g_mother.frameSprts[i].drawable, 0) << "frame sprite " << i;
    }
    EXPECT_EQ(frameSprtScript(3, 640), 105);
    EXPECT_EQ(frameSprtScript(7, 1280), 131);
}

// A borderless window's back buffer has the desktop's shape: the picture of
// the display scale lies centred in it with black round it.
struct BorderlessCase {
    int mode, desktopWidth, desktopHeight;
    float scale() const { return fitDesktop(desktopWidth, desktopHeight).scale; }
    Size backBuffer() const { return borderlessSize(mode, scale(), desktopWidth, desktopHeight); }
};

class RenderBorderless : public ScreenTest, public testing::WithParamInterface<BorderlessCase> {
protected:
    int width() const override { return GetParam().backBuffer().width; }
    int height() const override { return GetParam().backBuffer().height; }
    float scale() const override { return GetParam().scale(); }
    void SetUp() override
    {
        globals.keep(g_mainWindow.modeFlags);
        g_mainWindow.setScreenMode(GetParam().mode);
        ScreenTest::SetUp();
    }
};

TEST_P(RenderBorderless, PlayReachesItsFieldsInTheFrameOfTheDisplayScale)
{
    const float s = scale();
    const int w = width(), h = height();
    const int pw = static_cast<int>(640 * s), ph = static_cast<int>(480 * s);
    const int cx = (w - pw) / 2, cy = (h - ph) / 2;
    ASSERT_TRUE(loadScreenFile());
    // The frame of the picture's width, which the back buffer's would miss.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_mother.frameSprts[i].scriptIndex, frameSprtScript(i, pw)) << "sprite " << i;
    EXPECT_TRUE(g_mother.frameSprts[7].drawable);

    struct Sprt {
        int side;
        float x, y;
    };
    const Sprt placed[] = {{0, -100, 40}, {1, 60, 300}};
    for (const Sprt& p : placed)
        make(p.side, p.x, p.y, 12);
    // A full-screen sprite drawn after the frame (texts, menus, the title)
    // at a point of the picture.
    constexpr int kScreenLayer = 29, kScreenX = 100, kScreenY = 60;
    make(0, kScreenX, kScreenY, kScreenLayer);
    const ImageArgb img = drawFrame();
    saveShot(img, "render_borderless_" + std::to_string(w) + "x" + std::to_string(h) + ".png");

    // The lit border round both fields, (14, 14)-(626, 466) of the picture.
    const PixelBox border = boxOf(img, 0xC8D2FF);
    ASSERT_FALSE(border.empty());
    EXPECT_NEAR(border.x0, cx + 14 * s, 1.0);
    EXPECT_NEAR(border.y0, cy + 14 * s, 1.0);
    EXPECT_NEAR(border.x1, cx + 626 * s - 1, 1.0);
    EXPECT_NEAR(border.y1, cy + 466 * s - 1, 1.0);
    // Black beside the picture; the frame's panel just inside it.
    EXPECT_PIXEL(img.at(cx - 1, h / 2), 0xFF000000);
    EXPECT_PIXEL(img.at(cx + pw, h / 2), 0xFF000000);
    EXPECT_NE(img.at(cx + 2, h / 2) & 0xFFFFFF, 0u);
    // Each sprite on its side's field: the centre line at 164 or 476 of the
    // picture, y from where the field layout starts.
    for (const Sprt& p : placed) {
        const int fx = cx + static_cast<int>((p.side ? 476 : 164) * s + p.x);
        const int fy = cy + (ph - 448) / 2 + static_cast<int>(p.y);
        const int left = cx + static_cast<int>((p.side ? 328 : 16) * s);
        EXPECT_GT(fx - 8, left) << "side " << p.side;
        EXPECT_LT(fx + 8, left + static_cast<int>(296 * s)) << "side " << p.side;
        EXPECT_PIXEL(img.at(fx, fy), 0xFFFFFFFF) << "side " << p.side;
        EXPECT_PIXEL(img.at(fx + 10, fy), 0xFF000000) << "side " << p.side;
    }
    EXPECT_PIXEL(img.at(cx + kScreenX, cy + kScreenY), 0xFFFFFFFF);
    EXPECT_PIXEL(img.at(kScreenX, kScreenY), 0xFF000000) << "drawn where the picture is not";
}

// Mode 9 on a 1920x1080 desktop (1706x960 at scale 2); on a 1366x768 one
// mode 9 (1280x720 at scale 1.5, whose width alone would pick the frame of
// scale 2) and mode 8 (1366x768).
INSTANTIATE_TEST_SUITE_P(Desktops, RenderBorderless,
                         testing::Values(BorderlessCase{kModeLargestFit, 1920, 1080},
                                         BorderlessCase{kModeLargestFit, 1366, 768},
                                         BorderlessCase{kModeDotByDot, 1366, 768}));

} // namespace
