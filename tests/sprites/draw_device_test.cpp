// The sprite renderer on a real device: a gallery of the render types and the
// ten blend modes on both playfields, text printed into a sprite, and a
// surface copied into a texture. Each picture is written to "shots\" as a
// PNG and pinned by pixel checks.
#include "draw_device_support.h"

#include "core/device.h"
#include "core/grpfont.h"
#include "core/mother.h"
#include "core/sprite/sprtdraw.h"

#include <d3dx9.h>

#include <cmath>

namespace {

constexpr uint32_t kOrange = 0xFFFF8000;
constexpr uint32_t kBackground = 0xFF404040;
constexpr uint32_t kBlue = 0xFF0000C0;

// One 64x64 texture: four 32x32 sprites (orange, green, a white ring on
// transparent, a left-to-right ramp), one script that shows sprite 0.
AnmBuilder galleryFile()
{
    ImageArgb img = ImageArgb::generate(64, 64, [](int x, int y) -> uint32_t {
        if (y < 32)
            return x < 32 ? kOrange : 0xFF00C000;
        if (x < 32) {
            const int dx = x - 16, dy = y - 48, d = dx * dx + dy * dy;
            return d >= 64 && d < 196 ? 0xFFFFFFFF : 0x00000000;
        }
        const uint32_t v = static_cast<uint32_t>((x - 32) * 8);
        return 0xFF000000 | v << 16 | v << 8 | v;
    });
    AnmBuilder b;
    b.embedded(img).grid(32, 32, 4).script("0: sprite 0\n0: stop\nend");
    return b;
}

class DrawDevice : public DeviceScene {
protected:
    SprtGroupInf* g = nullptr;
    void SetUp() override
    {
        DeviceScene::SetUp();
        g = load(5, "gallery.anm", galleryFile());
        ASSERT_TRUE(g);
    }
    // An instance of a side: on playfield layer 12 at (x, y) in playfield
    // coordinates (0 is the field's centre line, y from its top), or on the
    // full-screen layer 26 at the same place of that side's field in screen
    // coordinates.
    SprtInf* make(int side, float x, float y, uint8_t type, int sprite = 0, bool field = false)
    {
        SprtInf* s = nullptr;
        SprtID id;
        const float at[3] = {field ? x : fieldX(side) + x, field ? y : 16 + y, 0};
        g->createSprt(&id, 0, at, 0.0f, field ? 12 : 26, side ? uint32_t{kCreateRightSide} : 0u,
                      &s);
        if (!s)
            return nullptr;
        g->setSprite(s, sprite);
        s->renderType = type;
        s->width = s->height = 24;
        return s;
    }
    static float fieldX(int side) { return 164.0f + 312.0f * static_cast<float>(side); }
    // A screen vertex strip of `count` vertices into the instance's block.
    void giveStrip(SprtInf* s, int pairs, float cx, float cy, float r0, float r1, bool arc)
    {
        s->vars.i[0] = pairs;
        auto* v = static_cast<sprtVERTEXC*>(
            s->allocExtra(2 * pairs * static_cast<int>(sizeof(sprtVERTEXC))));
        s->vertexRoom = 1;
        const float span = arc ? 3.14159265f : 6.2831853f;
        for (int k = 0; k < pairs; ++k) {
            const float a = -1.5707963f + span * k / (pairs - 1);
            v[2 * k] = {cx + r1 * std::cos(a), cy + r1 * std::sin(a), 0, 1, 0xFFFFFFFF, 0, 0.5f};
            v[2 * k + 1] = {
                cx + r0 * std::cos(a), cy + r0 * std::sin(a), 0, 1, 0xFFFF00FF, 0.45f, 0.5f};
        }
    }
};

TEST_F(DrawDevice, GalleryOfRenderTypesAndBlendModesOnBothPlayfields)
{
    ASSERT_TRUE(testDevice().dev);
    // Column and row of the gallery cells: 8 across, 40 pixels apart.
    auto cell = [](int i, float& x, float& y) {
        x = -140.0f + 40.0f * static_cast<float>(i % 8);
        y = 24.0f + 40.0f * static_cast<float>(i / 8);
    };
    struct Placed {
        int side, cell;
        SprtInf* s;
    };
    std::vector<Placed> placed;
    for (int side = 0; side < 2; ++side) {
        int i = 0;
        // Quads, rotated quads, strips and fans.
        for (uint8_t type : {0, 1, 2, 3}) {
            float x, y;
            cell(i, x, y);
            SprtInf* s = make(side, x, y, type, side, true);
            s->rotation.z = type == 1 || type == 3 ? 0.5f : 0.0f;
            placed.push_back({side, i++, s});
        }
        for (uint8_t type : {9, 12, 13, 14, 11}) {
            float x, y;
            cell(i, x, y);
            SprtInf* s = make(side, x, y, type, 3);
            // Strips carry screen vertices of their own.
            const float sx = 164.0f + 312.0f * side + x, sy = 16.0f + y;
            giveStrip(s, 12, sx, sy, 8, 16, type == 13 || type == 14);
            if (type == 11) {
                auto* v = static_cast<sprtVERTEXC*>(s->extraData);
                v[0] = {sx, sy, 0, 1, 0xFFFFFFFF, 0.2f, 0.5f};
                s->vars.i[0] = 6;
            }
            placed.push_back({side, i++, s});
        }
        // Every geometric shape.
        for (int type = 16; type <= 46; ++type) {
            if (type >= 23 && type <= 25)
                continue;
            float x, y;
            cell(i, x, y);
            SprtInf* s = make(side, x, y, static_cast<uint8_t>(type));
            s->width = 14;
            s->height = type == 19 || type >= 29 ? 5 : 14;
            s->scale2 = {0.5f, 1};
            s->vars.i[0] = 12;
            s->vars.f[0] = 4;
            s->vars.f[1] = 3;
            s->color = 0xFFFFFF00;
            s->color2 = 0xFF00FFFF;
            s->colorMode = 1;
            if (type >= 31 && type <= 36)
                s->scale2 = {10, 1}; // the ellipses' x radius
            if (type >= 42)
                s->scale2 = {6, 1}; // the stars' inner radius
            if (type == 26)
                s->width = 24;
            placed.push_back({side, i++, s});
        }
        // The ten blend modes of an orange quad over a blue square.
        for (uint8_t mode = 0; mode < 10; ++mode) {
            float x, y;
            cell(i, x, y);
            SprtInf* bg = make(side, x, y, 16);
            bg->width = bg->height = 32;
            bg->color = kBlue;
            SprtInf* s = make(side, x, y, 0, 0);
            s->blendMode = mode;
            placed.push_back({side, i++, s});
        }
    }
    ImageArgb shot = renderFrame(kBackground, [] {
        for (int layer : {12, 26})
            g_sprtCtrl->drawLayer(layer);
    });
    saveShot(shot, "gallery.png");

    // Pixel checks against what the cells must show.
    auto at = [&](int side, int i, float dx = 0, float dy = 0) {
        float x, y;
        cell(i, x, y);
        return shot.at(static_cast<int>(164 + 312 * side + x + dx), static_cast<int>(16 + y + dy));
    };
    for (int side = 0; side < 2; ++side) {
        // Type 0 of sprite `side` (orange, green), unrotated type 2 likewise.
        EXPECT_PIXEL(at(side, 0), side ? 0xFF00C000 : kOrange);
        EXPECT_PIXEL(at(side, 2), side ? 0xFF00C000 : kOrange);
        // The playfield outside the cells keeps the background.
        EXPECT_PIXEL(shot.at(164 + 312 * side, 440), kBackground);
        // A filled rectangle (first shape, cell 9) shows colour 1 (colour
        // mode ignored by shapes); the disc (cell 10) its rim colour near
        // the edge and the centre colour in the middle.
        EXPECT_PIXEL(at(side, 9), 0xFFFFFF00);
        EXPECT_PIXEL(at(side, 10, 0, 0), 0xFFFFFF00);
    }
    // Blend modes over blue, orange source at full alpha.
    const int blend0 = 9 + 28;
    struct Expect {
        int mode;
        uint32_t colour;
    };
    const Expect blends[] = {{0, kOrange},    {1, 0xFFFF80C0}, {2, 0xFF0000C0}, {3, kOrange},
                             {4, 0xFFFF80C0}, {5, 0xFF000000}, {6, 0xFF004000}, {7, kOrange},
                             {8, 0xFF000000}, {9, 0xFFFF80C0}};
    for (int side = 0; side < 2; ++side)
        for (const Expect& e : blends)
            EXPECT_PIXEL(at(side, blend0 + e.mode), e.colour)
                << "blend " << e.mode << " side " << side;
}

TEST_F(DrawDevice, LayerPassesDrawWhatWalkingTheListsPerLayerDraws)
{
    ASSERT_TRUE(testDevice().dev);
    // Overlapping instances of many colours on every layer and a few beyond,
    // on both sides, in both lists, some put at the front, some deleted:
    // the picture shows the order in which they were drawn.
    uint32_t seed = 7;
    auto rnd = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    auto create = [&](int layer, uint32_t flags) {
        const float field[3] = {static_cast<float>(rnd(280) - 140),
                                static_cast<float>(8 + rnd(430)), 0};
        const float screen[3] = {static_cast<float>(16 + rnd(608)),
                                 static_cast<float>(16 + rnd(448)), 0};
        SprtInf* s = nullptr;
        SprtID id;
        g->createSprt(&id, 0, layer >= 24 ? screen : field, 0.0f, layer, flags, &s);
        if (s) {
            s->width = s->height = static_cast<float>(12 + rnd(20));
            s->color = 0xFF000000u | static_cast<uint32_t>(rnd(0x1000000));
        }
        return s;
    };
    std::vector<SprtInf*> all;
    for (int i = 0; i < 1500; ++i) {
        const uint32_t flags = (rnd(2) ? uint32_t{kCreateRightSide} : 0u) |
                               (rnd(3) == 0 ? uint32_t{kCreateUi} : 0u) |
                               (rnd(4) == 0 ? uint32_t{kCreateFront} : 0u);
        all.push_back(create(rnd(56), flags));
        ASSERT_TRUE(all.back());
    }
    for (int i = 0; i < 100; ++i)
        all[static_cast<size_t>(rnd(1500))]->deleteState = 1;
    // The passes' layers in chain order, and the passes that forget the
    // current view first.
    static const int kPassLayers[] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
        23, 43, 24, 25, 27, 28, 26, 29, 44, 30, 45, 31, 46, 47, 32, 48, 33, 34, 49, 35, 50, 36, 51};
    static_assert(std::size(kPassLayers) == SprtCtrlInf::kLayerPasses);
    auto resets = [](int layer) {
        for (int l : {3, 6, 12, 20, 43, 24, 27, 26})
            if (l == layer)
                return true;
        return false;
    };
    // Half-way through the first frame one instance comes and one goes:
    // the passes after that see the lists as they are then.
    SprtInf* gone = all[7];
    gone->layer = 30;
    auto midFrame = [&] {
        create(33, kCreateRightSide);
        gone->deleteState = 1;
    };
    const SprtDrawStatsInf start = g_sprtCtrl->stats;
    ImageArgb passes = renderFrame(kBackground, [&] {
        for (int pass = 0; pass < SprtCtrlInf::kLayerPasses; ++pass) {
            g_sprtCtrl->drawLayerPass(pass);
            if (pass == 20)
                midFrame();
        }
    });
    const SprtDrawStatsInf middle = g_sprtCtrl->stats;
    ImageArgb walked = renderFrame(kBackground, [&] {
        for (int layer : kPassLayers) {
            if (resets(layer))
                g_sprtCtrl->viewKey = -1;
            g_sprtCtrl->drawLayer(layer);
        }
    });
    const SprtDrawStatsInf end = g_sprtCtrl->stats;
    saveShot(passes, "layer_passes.png");
    ASSERT_EQ(passes.pixels.size(), walked.pixels.size());
    size_t differing = 0, drawn = 0;
    for (size_t i = 0; i < passes.pixels.size(); ++i) {
        differing += passes.pixels[i] != walked.pixels[i];
        drawn += passes.pixels[i] != kBackground;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, passes.pixels.size() / 2);
    EXPECT_EQ(middle.drawCalls - start.drawCalls, end.drawCalls - middle.drawCalls);
    EXPECT_EQ(middle.quadsDrawn - start.quadsDrawn, end.quadsDrawn - middle.quadsDrawn);
    EXPECT_EQ(middle.viewSetups - start.viewSetups, end.viewSetups - middle.viewSetups);
}

} // namespace

namespace {

// Where a world point lands on the screen through view 1's camera.
D3DXVECTOR3 onScreen(float x, float y, float z)
{
    const ViewInf& v = g_mother.views[kViewPlayfield];
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVECTOR3 out, in(x, y, z);
    D3DXVec3Project(&out, &in, &v.fullViewport, &v.projection, &v.view, &world);
    return out;
}

TEST_F(DrawDevice, ThreeDimensionalTypesFollowTheCamera)
{
    ASSERT_TRUE(testDevice().dev);
    ViewInf& v = g_mother.views[kViewPlayfield];
    v.billboardRef = D3DXVECTOR3(0, 1, 0);
    v.fogStart = 2000;
    v.fogEnd = 4000;
    v.fogColor = 0xFF0000FF;
    struct Item {
        uint8_t type;
        float x, y, z;
        int sprite;
    };
    const Item items[] = {{4, 100, 100, 0, 0},    {5, 220, 100, 0, 0},  {6, 340, 100, 0, 0},
                          {6, 460, 100, 1500, 0}, {7, 560, 100, 0, 0},  {8, 100, 260, 0, 1},
                          {15, 220, 260, 0, 1},   {24, 360, 260, 0, 3}, {25, 500, 260, 0, 3},
                          {10, 320, 400, 0, 0}};
    std::vector<SprtInf*> made;
    for (const Item& it : items) {
        SprtInf* s = nullptr;
        SprtID id;
        const float at[3] = {it.x, it.y, it.z};
        g->createSprt(&id, 0, at, 0.0f, 24, 0, &s);
        ASSERT_TRUE(s);
        g->setSprite(s, it.sprite);
        s->renderType = it.type;
        s->width = s->height = 40;
        if (it.type == 24 || it.type == 25) {
            // A band of 16 segments around the instance's origin.
            s->vars.i[0] = 16;
            auto* vx = static_cast<sprtVERTEX3D*>(s->allocExtra(32 * sizeof(sprtVERTEX3D)));
            s->vertexRoom = 1;
            for (int k = 0; k < 16; ++k) {
                const float a = -3.14159265f + 6.2831853f * k / 15;
                const float c = std::cos(a), sn = std::sin(a);
                if (it.type == 24) {
                    vx[2 * k] = {30 * c, 20, 30 * sn, 0xFFFFFFFF, 0.5f, 0.25f};
                    vx[2 * k + 1] = {30 * c, -20, 30 * sn, 0xFFFFFFFF, 0.5f, 0.25f};
                } else {
                    vx[2 * k] = {20 * c, 0, 20 * sn, 0xFFFFFFFF, 0.5f, 0.25f};
                    vx[2 * k + 1] = {40 * c, 0, 40 * sn, 0xFFFFFFFF, 0.5f, 0.25f};
                }
            }
            s->rotation.x = -1.2f; // tilted towards the viewer
        }
        if (it.type == 10) {
            initRenderType10(s);
            tickRenderType10(s);
        }
        made.push_back(s);
    }
    ImageArgb shot = renderFrame(kBackground, [] { g_sprtCtrl->drawLayer(24); });
    saveShot(shot, "gallery3d.png");
    auto pixelAt = [&](const D3DXVECTOR3& p) {
        return shot.at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // The billboards and 3D sprites show sprite 0 (orange) where the camera
    // puts their centre; the 3D quads sprite 1 (green).
    EXPECT_PIXEL(pixelAt(onScreen(100, 100, 0)), kOrange);
    EXPECT_PIXEL(pixelAt(onScreen(220, 100, 0)), kOrange);
    EXPECT_PIXEL(pixelAt(onScreen(340, 100, 0)), kOrange);
    EXPECT_PIXEL(pixelAt(onScreen(560, 100, 0)), kOrange);
    EXPECT_PIXEL(pixelAt(onScreen(100, 260, 0)), 0xFF00C000);
    EXPECT_PIXEL(pixelAt(onScreen(220, 260, 0)), 0xFF00C000);
    // The far fogged billboard: a quarter of the way into the fog, its
    // colour has moved a quarter of the way to blue.
    const uint32_t distant = pixelAt(onScreen(460, 100, 1500));
    const D3DXVECTOR3 d = D3DXVECTOR3(460, 100, 1500) - v.eye;
    const float f = (D3DXVec3Length(&d) - 2000) / 2000;
    const int white = 255 - static_cast<int>(255 * f);
    const uint32_t fogged = 0xFF000000 | static_cast<uint32_t>(white) << 16 |
                            static_cast<uint32_t>(128 * white / 255) << 8;
    EXPECT_PIXEL(distant, fogged);
    // The wobbling disc lies in screen space around its position and shows
    // the whole texture: orange up and left of its centre, green up and
    // right, fading towards its rim.
    const uint32_t upLeft = shot.at(300, 380), upRight = shot.at(340, 380);
    EXPECT_GT((upLeft >> 16) & 0xFF, (upLeft >> 8) & 0xFF);
    EXPECT_GT((upLeft >> 8) & 0xFF, upLeft & 0xFF);
    EXPECT_GT((upRight >> 8) & 0xFF, (upRight >> 16) & 0xFF);
    EXPECT_PIXEL(shot.at(320, 400 - 95), kBackground);
    // The bands draw their texture's grey ramp.
    const uint32_t band = pixelAt(onScreen(360, 260 + 20, 0));
    EXPECT_NE(band & 0xFFFFFF, kBackground & 0xFFFFFF);
}

} // namespace

namespace {

// "弾幕テスト" in Shift-JIS.
const char kJapanese[] = "\x92\x65\x96\x8b\x83\x65\x83\x58\x83\x67";

class TextDevice : public DeviceScene {
protected:
    SprtGroupInf* g = nullptr;
    void SetUp() override
    {
        DeviceScene::SetUp();
        initFonts();
        AnmBuilder b;
        // One empty 512x256 texture with four text rows, and a script.
        b.empty(512, 256)
            .sprite(0, 0, 512, 64)
            .sprite(0, 64, 512, 64)
            .sprite(0, 128, 512, 64)
            .sprite(0, 192, 512, 64)
            .script("0: sprite 0\n0: stop\nend");
        g = load(6, "text.anm", b);
        ASSERT_TRUE(g);
    }
    void TearDown() override
    {
        deleteFonts();
        DeviceScene::TearDown();
    }
    SprtInf* row(int sprite, float y)
    {
        SprtInf* s = nullptr;
        SprtID id;
        const float at[3] = {320, y, 0};
        g->createSprt(&id, 0, at, 0.0f, 26, 0, &s);
        g->setSprite(s, sprite);
        s->drawable = 0; // printing makes it drawable
        return s;
    }
};

TEST_F(TextDevice, JapaneseAndLatinTextWithOutlineAndHalo)
{
    ASSERT_TRUE(testDevice().dev);
    ASSERT_EQ(g_textDib.format, 26); // A4R4G4B4
    SprtInf* jp = row(0, 60);
    SprtInf* latin = row(1, 140);
    SprtInf* spaced = row(2, 220);
    SprtInf* plain = row(3, 300);
    plain->flags |= kSprtNoTextShadow;
    SprtCtrlInf& c = *g_sprtCtrl;
    c.printTextCentered(jp, 0xFFFFFFFF, 0xFFFF0000, 4, 0, "%s", kJapanese);
    c.printTextCentered(latin, 0xFFFFFF00, 0xFF0000FF, 4, 0, "%s", "Vemo 1-2-3 Abc");
    c.printTextAt(spaced, 0xFF00FF00, 0xFF000000, 2, 10, 12, "%s%d", "SCORE ", 4096);
    c.printTextRight(plain, 0xFFFFFFFF, 0xFFFF0000, 4, 0, "%s", "no outline");
    EXPECT_EQ(jp->drawable, 1);

    // The texture itself: text and outline colours inside the rows, soft
    // halo alpha around them, nothing outside the printed rows' pixels.
    IDirect3DSurface9* level = nullptr;
    ASSERT_TRUE(SUCCEEDED(g->textures[0].texture->GetSurfaceLevel(0, &level)));
    ImageArgb tex = readSurface(level);
    level->Release();
    saveShot(tex, "text_texture.png");
    int white = 0, red = 0, halo = 0, yellow = 0, blue = 0;
    int minX = 512, maxX = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 512; ++x) {
            const uint32_t p = tex.at(x, y);
            const uint32_t a = p >> 24;
            if (a == 0xFF && (p & 0xFFFFFF) == 0xFFFFFF)
                ++white;
            if (a == 0xFF && (p & 0xFFFFFF) == 0xFF0000)
                ++red;
            if (a > 0 && a < 0xFF)
                ++halo;
            if (a) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    for (int y = 64; y < 128; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint32_t p = tex.at(x, y);
            yellow += p == 0xFFFFFF00;
            blue += p == 0xFF0000FF;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(red, 200);
    EXPECT_GT(halo, 100);
    EXPECT_GT(yellow, 100);
    EXPECT_GT(blue, 100);
    // Five double-width characters centred: 256 - (20.5 / 2 - 0.25) x 10
    // bytes = 156 is where the text starts.
    EXPECT_GE(minX, 150);
    EXPECT_LE(minX, 170);
    EXPECT_LE(maxX, 512 - 140);
    // Without the outline only the text colour is there.
    int plainRed = 0, plainWhite = 0;
    for (int y = 192; y < 256; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint32_t p = tex.at(x, y);
            plainRed += p == 0xFFFF0000;
            plainWhite += p == 0xFFFFFFFF;
        }
    EXPECT_EQ(plainRed, 0);
    EXPECT_GT(plainWhite, 100);

    ImageArgb shot = renderFrame(0xFF305070, [] { g_sprtCtrl->drawLayer(26); });
    saveShot(shot, "text.png");
    // On the screen the rows show where the sprites are drawn.
    int onScreenWhite = 0;
    for (int y = 28; y < 92; ++y)
        for (int x = 64; x < 576; ++x)
            onScreenWhite += (shot.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(onScreenWhite, 200);
}

TEST_F(TextDevice, SurfaceCopyForcesAlphaAndLeavesTheRestAlone)
{
    ASSERT_TRUE(testDevice().dev);
    IDirect3DDevice9* d = testDevice().dev;
    // A source picture whose alpha is 0 everywhere.
    IDirect3DSurface9* src = nullptr;
    ASSERT_TRUE(SUCCEEDED(d->CreateOffscreenPlainSurface(128, 64, D3DFMT_A8R8G8B8,
                                                         D3DPOOL_SYSTEMMEM, &src, nullptr)));
    D3DLOCKED_RECT lr;
    ASSERT_TRUE(SUCCEEDED(src->LockRect(&lr, nullptr, 0)));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 4) << 8 | 0x40;
    src->UnlockRect();
    const RECT to{100, 40, 164, 72}, from{32, 16, 96, 48};
    g_sprtCtrl->copySurfaceToTexture(6, 0, src, &to, &from);
    src->Release();
    IDirect3DSurface9* level = nullptr;
    ASSERT_TRUE(SUCCEEDED(g->textures[0].texture->GetSurfaceLevel(0, &level)));
    ImageArgb tex = readSurface(level);
    level->Release();
    saveShot(tex, "surface_copy.png");
    int inside = 0, outsideTouched = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint32_t p = tex.at(x, y);
            const bool in = x >= 100 && x < 164 && y >= 40 && y < 72;
            if (in) {
                const uint32_t want = 0xFF000000 | static_cast<uint32_t>((x - 100 + 32) * 2) << 16 |
                                      static_cast<uint32_t>((y - 40 + 16) * 4) << 8 | 0x40;
                inside += p == want;
            } else {
                outsideTouched += p != 0;
            }
        }
    EXPECT_EQ(inside, 64 * 32);
    EXPECT_EQ(outsideTouched, 0);
    // The texture drawn on the screen over another colour shows the copy
    // opaque.
    SprtInf* s = nullptr;
    SprtID id;
    const float at[3] = {320, 240, 0};
    g->createSprt(&id, 0, at, 0.0f, 26, 0, &s);
    g->setSprite(s, 0);
    s->vAnchor = 1;
    ImageArgb shot = renderFrame(0xFF808080, [] { g_sprtCtrl->drawLayer(26); });
    saveShot(shot, "surface_copy_screen.png");
    EXPECT_PIXEL(shot.at(64 + 100, 240 + 40), 0xFF404040);
    EXPECT_PIXEL(shot.at(64 + 163, 240 + 63), 0xFFBE9C40);
    EXPECT_PIXEL(shot.at(64 + 99, 240 + 40), 0xFF808080);
}

} // namespace
