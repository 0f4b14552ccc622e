// The sprite renderer without a device: corner maths, snapping, texture
// coordinates, colours, culling, batch capacity, draw-call counting, shape
// vertices, the effective draw layers and the order of the layer views.
#include "core/mother.h"
#include "core/playflags.h"
#include "core/sprite/sprtdraw.h"
#include "core/window.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class DrawMath : public GlobalsTest {
protected:
    void SetUp() override
    {
        globals.set(g_mother.device, nullptr);
        globals.set(g_mainWindow.renderScale, 1.0f);
        globals.set(g_mainWindow.fullScreenWidth, 640);
        globals.set(g_mainWindow.fullScreenHeight, 480);
        globals.keep(g_mother.views);
        initViews(640, 480, 1.0f);
        globals.set(g_mother.currentView, &g_mother.views[kViewFull]);
        g_sprtCtrl = new SprtCtrlInf;
    }
    void TearDown() override
    {
        delete g_sprtCtrl;
        g_sprtCtrl = nullptr;
    }

    // A live instance in side 0's game list.
    SprtInf* make(float x, float y, float w = 16, float h = 16, uint8_t type = 2)
    {
        SprtInf* s = g_sprtCtrl->allocSprt();
        s->offset = -1;
        s->pos = Vec3Inf{x, y, 0};
        s->width = w;
        s->height = h;
        s->renderType = type;
        s->uv[0] = {0, 0};
        s->uv[1] = {1, 0};
        s->uv[2] = {0, 1};
        s->uv[3] = {1, 1};
        s->listSet = &g_sprtCtrl->lists[0];
        g_sprtCtrl->lists[0].append(s);
        return s;
    }
    // The n-th quad's vertices in the batch: top left, top right, bottom left,
    // bottom right.
    std::vector<sprtVERTEXC> quad(int n) const
    {
        const sprtVERTEXC* v = g_sprtCtrl->batch->quads + 6 * n;
        return {v[0], v[1], v[2], v[5]};
    }
    int queued() const { return g_sprtCtrl->quadWrite / 6; }
};

TEST_F(DrawMath, WorkedExampleSnapsToPixelCentres)
{
    SprtInf* s = make(100.3f, 50.7f, 16, 16, 0);
    g_sprtCtrl->drawSprt(s);
    ASSERT_EQ(queued(), 1);
    auto q = quad(0);
    EXPECT_FLOAT_EQ(q[0].x, 91.5f);
    EXPECT_FLOAT_EQ(q[1].x, 107.5f);
    EXPECT_FLOAT_EQ(q[0].y, 42.5f);
    EXPECT_FLOAT_EQ(q[2].y, 58.5f);
    EXPECT_FLOAT_EQ(q[3].x, 107.5f);
    EXPECT_FLOAT_EQ(q[3].y, 58.5f);
    EXPECT_FLOAT_EQ(s->lastCorners[3].x, 107.5f);
    // Without snapping the corners keep their fractions.
    SprtInf* t = make(100.3f, 50.7f, 16, 16, 2);
    g_sprtCtrl->drawSprt(t);
    q = quad(1);
    EXPECT_NEAR(q[0].x, 92.3f, 1e-4);
    EXPECT_NEAR(q[3].y, 58.7f, 1e-4);
}

TEST_F(DrawMath, AnchorsPivotRotationAndParentScale)
{
    struct Case {
        uint8_t h, v;
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {0, 0, 92, 42, 108, 58},  {1, 1, 100, 50, 116, 66}, {2, 2, 84, 34, 100, 50},
        {1, 2, 100, 34, 116, 50}, {2, 0, 84, 42, 100, 58},
    };
    for (const Case& c : cases) {
        SprtInf* s = make(100, 50);
        s->hAnchor = c.h;
        s->vAnchor = c.v;
        g_sprtCtrl->drawSprt(s);
        auto q = quad(queued() - 1);
        EXPECT_FLOAT_EQ(q[0].x, c.x0) << int(c.h) << int(c.v);
        EXPECT_FLOAT_EQ(q[0].y, c.y0);
        EXPECT_FLOAT_EQ(q[3].x, c.x1);
        EXPECT_FLOAT_EQ(q[3].y, c.y1);
    }
    // Pivot moves the quad against itself; scale and second scale multiply,
    // and so do the direct parent's.
    SprtInf* p = make(0, 0);
    p->scale = {2, 1};
    SprtInf* s = make(100, 50);
    s->pivot = {4, 0};
    s->scale2 = {1, 3};
    s->parent = p;
    g_sprtCtrl->drawSprt(s);
    auto q = quad(queued() - 1);
    EXPECT_FLOAT_EQ(q[0].x, 100 + (-8 - 4) * 2.0f);
    EXPECT_FLOAT_EQ(q[3].x, 100 + (8 - 4) * 2.0f);
    EXPECT_FLOAT_EQ(q[0].y, 50 - 8 * 3.0f);
    // A quarter turn of a rotated quad swaps the extents.
    SprtInf* r = make(100, 50, 20, 10, 1);
    r->rotation.z = 3.14159265f / 2;
    g_sprtCtrl->drawSprt(r);
    q = quad(queued() - 1);
    EXPECT_NEAR(q[0].x, 105, 1e-3);
    EXPECT_NEAR(q[0].y, 40, 1e-3);
    EXPECT_NEAR(q[3].x, 95, 1e-3);
    EXPECT_NEAR(q[3].y, 60, 1e-3);
}

// Positions follow modes 1/3 (full) and 2/4 (half); sizes follow 1/5 and 2/6.
TEST_F(DrawMath, DisplayScaleModesSplitPositionAndSize)
{
    g_mainWindow.renderScale = 1.5f;
    struct Case {
        uint8_t mode;
        float posFactor, sizeFactor;
    };
    const Case cases[] = {{0, 1, 1},     {1, 1.5f, 1.5f}, {2, 0.75f, 0.75f}, {3, 1.5f, 1},
                          {4, 0.75f, 1}, {5, 1, 1.5f},    {6, 1, 0.75f},     {7, 1, 1}};
    for (const Case& c : cases) {
        SprtInf* s = make(100, 40);
        s->displayScaleMode = c.mode;
        g_sprtCtrl->drawSprt(s);
        auto q = quad(queued() - 1);
        EXPECT_FLOAT_EQ((q[0].x + q[3].x) / 2, 100 * c.posFactor) << int(c.mode);
        EXPECT_FLOAT_EQ((q[0].y + q[3].y) / 2, 40 * c.posFactor) << int(c.mode);
        EXPECT_FLOAT_EQ(q[3].x - q[0].x, 16 * c.sizeFactor) << int(c.mode);
        // The shapes follow the same two rules.
        SprtInf* d = make(100, 40, 10, 10, 16);
        d->displayScaleMode = c.mode;
        d->color = 0xffffffff;
        const int at = g_sprtCtrl->plainWrite;
        g_sprtCtrl->drawSprt(d);
        const sprtVERTEXP* v = g_sprtCtrl->batch->plain + at;
        EXPECT_FLOAT_EQ((v[0].x + v[3].x) / 2, 100 * c.posFactor) << int(c.mode);
        EXPECT_FLOAT_EQ(v[3].x - v[0].x, 10 * c.sizeFactor) << int(c.mode);
    }
}

TEST_F(DrawMath, TextureCoordinatesScaleFromTheirCornerAndScroll)
{
    SprtInf* s = make(100, 100);
    s->uv[0] = {0.25f, 0.5f};
    s->uv[1] = {0.5f, 0.5f};
    s->uv[2] = {0.25f, 0.75f};
    s->uv[3] = {0.5f, 0.75f};
    s->texScale = {2, 3};
    s->texScroll = {0.125f, 0.0625f};
    g_sprtCtrl->drawSprt(s);
    auto q = quad(0);
    EXPECT_FLOAT_EQ(q[0].u, 0.375f);
    EXPECT_FLOAT_EQ(q[0].v, 0.5625f);
    EXPECT_FLOAT_EQ(q[1].u, 0.25f * 2 + 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(q[1].v, 0.5625f);
    EXPECT_FLOAT_EQ(q[2].u, 0.375f);
    EXPECT_FLOAT_EQ(q[2].v, 0.25f * 3 + 0.5f + 0.0625f);
    EXPECT_FLOAT_EQ(q[3].u, 0.25f * 2 + 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(q[3].v, 0.25f * 3 + 0.5f + 0.0625f);
}

TEST_F(DrawMath, ColourModesParentTintAndGlobalModulation)
{
    SprtInf* s = make(50, 50);
    s->color = 0x80402010;
    s->color2 = 0xFF808080;
    auto colourOf = [&](SprtInf* x) {
        g_sprtCtrl->drawSprt(x);
        return quad(queued() - 1);
    };
    EXPECT_EQ(colourOf(s)[0].color, 0x80402010u);
    s->colorMode = 1;
    EXPECT_EQ(colourOf(s)[3].color, 0xFF808080u);
    s->colorMode = 4; // channel product / 255
    EXPECT_EQ(colourOf(s)[0].color, 0x80201008u);
    s->colorMode = 2; // left colour 1, right colour 2
    auto q = colourOf(s);
    EXPECT_EQ(q[0].color, 0x80402010u);
    EXPECT_EQ(q[2].color, 0x80402010u);
    EXPECT_EQ(q[1].color, 0xFF808080u);
    s->colorMode = 3; // top colour 1, bottom colour 2
    q = colourOf(s);
    EXPECT_EQ(q[1].color, 0x80402010u);
    EXPECT_EQ(q[2].color, 0xFF808080u);

    // 128 is 1.0: neutral factors change nothing, others scale and clamp.
    s->colorMode = 0;
    g_sprtCtrl->modulateOn = 1;
    EXPECT_EQ(colourOf(s)[0].color, 0x80402010u);
    const uint8_t f[4] = {255, 64, 128, 255}; // blue, green, red, alpha
    std::copy(f, f + 4, g_sprtCtrl->modulate);
    EXPECT_EQ(colourOf(s)[0].color, 0xFF40101Fu);
    EXPECT_EQ(s->finalColor, 0x80402010u); // the final colour is before modulation
    g_sprtCtrl->modulateOn = 0;

    // A child with the parent-colour flag takes the parent's final colour.
    SprtInf* p = make(0, 0);
    p->finalColor = 0x40FF8080;
    SprtInf* c = make(60, 60);
    c->color = 0xFF804020;
    c->flags |= kSprtParentColour;
    c->parent = p;
    EXPECT_EQ(colourOf(c)[0].color, 0x7FFF4020u);
}

TEST_F(DrawMath, QuadsOutsideTheViewportAreCulled)
{
    struct Case {
        float x, y;
        bool drawn;
    };
    // 16x16 quads centred at (x, y) against the 640x480 viewport.
    const Case cases[] = {{-8.5f, 100, false}, {-7.5f, 100, true}, {648.5f, 100, false},
                          {647.5f, 100, true}, {100, -9, false},   {100, 488.5f, false},
                          {320, 240, true}};
    for (const Case& c : cases) {
        const int before = queued();
        g_sprtCtrl->drawSprt(make(c.x, c.y));
        EXPECT_EQ(queued() - before, c.drawn ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(DrawMath, BatchHolds43690QuadsAFrame)
{
    SprtInf* s = make(100, 100);
    for (int i = 0; i < 44000; ++i)
        g_sprtCtrl->drawSprt(s);
    g_sprtCtrl->flushBatch();
    EXPECT_EQ(g_sprtCtrl->stats.quadsDrawn, 43690u);
    EXPECT_EQ(g_sprtCtrl->stats.quadsDropped, 310u);
    EXPECT_EQ(g_sprtCtrl->stats.drawCalls, 1u);
    // The next frame starts from an empty batch.
    beginSprtFrame();
    g_sprtCtrl->drawSprt(s);
    g_sprtCtrl->flushBatch();
    EXPECT_EQ(g_sprtCtrl->stats.quadsDrawn, 43691u);
}

TEST_F(DrawMath, SameStatesShareOneDrawCallAndABlendChangeFlushes)
{
    SprtInf* a = make(10, 10);
    SprtInf* b = make(30, 10);
    SprtInf* c = make(50, 10);
    c->blendMode = 1;
    SprtInf* hidden = make(70, 10);
    hidden->color = 0x00FFFFFF;
    hidden->color2 = 0x00FFFFFF;
    hidden->blendMode = 2;
    g_sprtCtrl->drawSprt(a);
    g_sprtCtrl->drawSprt(b);
    EXPECT_EQ(g_sprtCtrl->stats.drawCalls, 0u);
    EXPECT_EQ(g_sprtCtrl->quadCount, 2);
    // Fully transparent: skipped before any state is touched.
    EXPECT_EQ(g_sprtCtrl->drawSprt(hidden), -1);
    EXPECT_EQ(g_sprtCtrl->quadCount, 2);
    g_sprtCtrl->drawSprt(c);
    EXPECT_EQ(g_sprtCtrl->stats.drawCalls, 1u);
    EXPECT_EQ(g_sprtCtrl->stats.quadsDrawn, 2u);
    EXPECT_EQ(g_sprtCtrl->quadCount, 1);
    // Filter and addressing changes flush too.
    SprtInf* d = make(90, 10);
    d->blendMode = 1;
    d->filter = 1;
    g_sprtCtrl->drawSprt(d);
    EXPECT_EQ(g_sprtCtrl->stats.drawCalls, 2u);
    g_sprtCtrl->flushBatch();
    EXPECT_EQ(g_sprtCtrl->stats.drawCalls, 3u);
    EXPECT_EQ(g_sprtCtrl->stats.quadsDrawn, 4u);
}

// Distances of the untextured vertices [from, to) from (cx, cy).
std::vector<float> radii(int from, int to, float cx, float cy)
{
    std::vector<float> r;
    for (int i = from; i < to; ++i) {
        const sprtVERTEXP& v = g_sprtCtrl->batch->plain[i];
        r.push_back(std::hypot(v.x - cx, v.y - cy));
    }
    return r;
}

TEST_F(DrawMath, RingBandsAndDiscs)
{
    struct Case {
        uint8_t type;
        float inner, outer;
    };
    const Case cases[] = {{29, 100, 110}, {19, 95, 105}, {30, 90, 100}};
    for (const Case& c : cases) {
        SprtInf* s = make(320, 240, 100, 10, c.type);
        s->vars.i[0] = 12;
        s->color = 0xFF0000FF;
        s->color2 = 0xFFFF0000;
        const int at = g_sprtCtrl->plainWrite;
        g_sprtCtrl->drawSprt(s);
        ASSERT_EQ(g_sprtCtrl->plainWrite - at, 2 * 12 + 2) << int(c.type);
        auto r = radii(at, g_sprtCtrl->plainWrite, 320, 240);
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i], i % 2 ? c.outer : c.inner, 1e-3) << int(c.type) << " " << i;
            EXPECT_EQ(g_sprtCtrl->batch->plain[at + i].color, i % 2 ? 0xFFFF0000u : 0xFF0000FFu);
        }
    }
    // A disc: centre in colour 1, n + 1 rim points in colour 2, the last on
    // the first.
    SprtInf* d = make(100, 100, 30, 30, 17);
    d->vars.i[0] = 8;
    d->color2 = 0xFF00FF00;
    int at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(d);
    ASSERT_EQ(g_sprtCtrl->plainWrite - at, 10);
    const sprtVERTEXP* v = g_sprtCtrl->batch->plain + at;
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_EQ(v[1].color, 0xFF00FF00u);
    EXPECT_NEAR(v[1].x, 130, 1e-3);
    EXPECT_NEAR(v[9].x, v[1].x, 1e-3);
    EXPECT_NEAR(v[9].y, v[1].y, 1e-3);
    // A star alternates its two radii (width and second x scale).
    SprtInf* star = make(200, 200, 40, 40, 43);
    star->scale2 = {0.5f, 1};
    star->vars.i[0] = 10;
    at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(star);
    auto r = radii(at, g_sprtCtrl->plainWrite, 200, 200);
    ASSERT_EQ(r.size(), 11u);
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_NEAR(r[i], i % 2 ? 0.5f : 40, 1e-3) << i;
}

TEST_F(DrawMath, RectanglesLinesAndRoundedCorners)
{
    SprtInf* s = make(100, 100, 40, 20, 16);
    s->hAnchor = 1;
    s->vAnchor = 2;
    int at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(s);
    const sprtVERTEXP* v = g_sprtCtrl->batch->plain + at;
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[0].y, 80);
    EXPECT_FLOAT_EQ(v[3].x, 140);
    EXPECT_FLOAT_EQ(v[3].y, 100);
    // The soft rectangle: a rectangle one larger at half alpha under it.
    SprtInf* soft = make(100, 100, 40, 20, 21);
    soft->color = 0xFE123456;
    at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(soft);
    v = g_sprtCtrl->batch->plain + at;
    ASSERT_EQ(g_sprtCtrl->plainWrite - at, 8);
    EXPECT_FLOAT_EQ(v[3].x - v[0].x, 41);
    EXPECT_EQ(v[0].color, 0x7F123456u);
    EXPECT_EQ(v[4].color, 0xFE123456u);
    // A line along the rotation, placed by its anchor; the end takes colour 2
    // only with a colour mode.
    SprtInf* line = make(50, 50, 30, 1, 26);
    line->rotation.z = 3.14159265f / 2;
    line->hAnchor = 2;
    line->color2 = 0xFF00FF00;
    at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(line);
    v = g_sprtCtrl->batch->plain + at;
    EXPECT_NEAR(v[0].y, 20, 1e-3);
    EXPECT_NEAR(v[1].y, 50, 1e-3);
    EXPECT_EQ(v[1].color, line->color);
    // A rounded rectangle: every point lies within the rectangle, each
    // quarter at its own corner.
    SprtInf* rr = make(300, 300, 100, 60, 38);
    rr->vars.i[0] = 16;
    rr->vars.f[0] = 10;
    at = g_sprtCtrl->plainWrite;
    g_sprtCtrl->drawSprt(rr);
    ASSERT_EQ(g_sprtCtrl->plainWrite - at, 17);
    v = g_sprtCtrl->batch->plain + at;
    for (int k = 0; k <= 16; ++k) {
        EXPECT_GE(v[k].x, 250 - 1e-3);
        EXPECT_LE(v[k].x, 350 + 1e-3);
        EXPECT_GE(v[k].y, 270 - 1e-3);
        EXPECT_LE(v[k].y, 330 + 1e-3);
    }
    EXPECT_LT(v[2].x, 300); // top left quarter
    EXPECT_LT(v[2].y, 300);
    EXPECT_GT(v[6].x, 300);  // top right
    EXPECT_GT(v[10].y, 300); // bottom right
}

TEST_F(DrawMath, DegenerateShapesDrawNothing)
{
    struct Case {
        uint8_t type;
        float w, h;
        int n;
    };
    const Case cases[] = {{17, 30, 30, 0},    {19, 30, 30, -5}, {42, 30, 30, 0x7fffffff},
                          {16, 0, 10, 0},     {17, 0, 0, 8},    {37, 50, 0, 8},
                          {18, 10, 10, 70000}};
    for (const Case& c : cases) {
        SprtInf* s = make(100, 100, c.w, c.h, c.type);
        s->vars.i[0] = c.n;
        const int at = g_sprtCtrl->plainWrite;
        const uint32_t calls = g_sprtCtrl->stats.drawCalls;
        g_sprtCtrl->drawSprt(s);
        EXPECT_EQ(g_sprtCtrl->plainWrite, at) << int(c.type);
        EXPECT_EQ(g_sprtCtrl->stats.drawCalls, calls) << int(c.type);
    }
    // Strips and fans below three vertices, or without vertices, are refused.
    SprtInf* strip = make(0, 0, 1, 1, 9);
    strip->vars.i[0] = 1;
    strip->allocExtra(2 * sizeof(sprtVERTEXC));
    strip->vertexRoom = 1;
    EXPECT_EQ(g_sprtCtrl->drawSprt(strip), -1);
    // A count beyond the block is cut to what the block holds.
    strip->vars.i[0] = 1000;
    EXPECT_EQ(sprtVertexCount(strip, sizeof(sprtVERTEXC)), 2);
    // A block that is not a vertex room (an effect's state) is never read as
    // vertices.
    strip->vertexRoom = 0;
    EXPECT_EQ(sprtVertexCount(strip, sizeof(sprtVERTEXC)), 0);
}

TEST(DrawLayers, EffectiveLayerMapping)
{
    struct Case {
        int layer;
        bool ui;
        int drawn;
    };
    const Case cases[] = {{44, false, 29}, {51, false, 36}, {47, false, 32}, {43, false, 26},
                          {10, false, 10}, {0, false, 0},   {29, true, 44},  {36, true, 51},
                          {26, true, 43},  {10, true, 45},  {47, true, 45},  {0, true, 45}};
    for (const Case& c : cases)
        EXPECT_EQ(effectiveDrawLayer(c.layer, c.ui), c.drawn) << c.layer << " " << c.ui;
}

TEST_F(DrawMath, LayerViewsFollowTheirKeys)
{
    struct Step {
        int layer, side;
        bool setUp;
        int view; // index of the current view afterwards
        int key;  // viewKey afterwards
    };
    g_sprtCtrl->viewKey = -1;
    const Step steps[] = {
        {0, 0, false, -1, 0}, {3, 0, true, 0, 1},    {4, 0, false, 0, 1},  {5, 1, true, 0, 2},
        {39, 1, true, 3, 2},  {6, 1, true, 0, 4},    {12, 0, true, 0, 5},  {19, 0, false, 0, 5},
        {21, 0, true, 1, 5},  {22, 0, true, 1, 5},   {24, 0, true, 1, 9},  {25, 1, false, 1, 9},
        {26, 0, true, 2, 10}, {45, 1, false, 2, 10}, {32, 0, true, 2, 11}, {47, 0, false, 2, 11},
        {33, 1, true, 2, 12}, {41, 0, true, 3, 13},  {42, 0, true, 3, 13}, {52, 0, false, 3, 13},
        {37, 0, false, 3, 0},
    };
    for (const Step& st : steps) {
        const uint32_t before = g_sprtCtrl->stats.viewSetups;
        g_sprtCtrl->setupLayerView(st.layer, st.side);
        EXPECT_EQ(g_sprtCtrl->stats.viewSetups - before, st.setUp ? 1u : 0u) << st.layer;
        if (st.view >= 0) {
            EXPECT_EQ(g_mother.currentView, &g_mother.views[st.view]) << st.layer;
        }
        EXPECT_EQ(g_sprtCtrl->viewKey, st.key) << st.layer;
    }
    // The side viewport of record 1 moves the origin by 156 towards the side.
    g_sprtCtrl->setupLayerView(20, 1);
    EXPECT_EQ(g_mother.currentSide, 1);
    EXPECT_FLOAT_EQ(g_sprtCtrl->originX,
                    static_cast<float>(g_mother.views[1].sideViewports[1].X) + 156);
    g_sprtCtrl->setupLayerView(32, 1);
    EXPECT_FLOAT_EQ(g_sprtCtrl->originX, static_cast<float>(g_mother.views[2].sideViewports[1].X));
    EXPECT_FLOAT_EQ(g_sprtCtrl->screenOffsetX, 0);
}

TEST_F(DrawMath, DrawLayerPicksItsInstancesAndSetsTheViewOnlyWhenNeeded)
{
    SprtInf* a = make(100, 100);
    a->layer = 47; // a game-list 47 is drawn with layer 32
    auto total = [] { return g_sprtCtrl->stats.quadsDrawn + g_sprtCtrl->quadCount; };
    const uint32_t before = g_sprtCtrl->stats.viewSetups;
    g_sprtCtrl->drawLayer(47);
    EXPECT_EQ(total(), 0u);
    EXPECT_EQ(g_sprtCtrl->stats.viewSetups, before); // nothing there: no view change
    g_sprtCtrl->drawLayer(32);
    EXPECT_EQ(total(), 1u);
    EXPECT_EQ(g_sprtCtrl->stats.viewSetups, before + 1);
    // A UI-list instance on layer 10 is drawn by layer 45.
    SprtInf* u = g_sprtCtrl->allocSprt();
    u->offset = -1;
    u->width = u->height = 8;
    u->layer = 10;
    u->listSet = &g_sprtCtrl->lists[1];
    g_sprtCtrl->lists[1].appendUi(u);
    g_sprtCtrl->drawLayer(10);
    EXPECT_EQ(total(), 1u);
    g_sprtCtrl->drawLayer(45);
    EXPECT_EQ(total(), 2u);
    // Layers 21 then 22 of one side set the view up twice.
    a->layer = 21;
    u->layer = 22;
    g_sprtCtrl->lists[1].ui.init();
    u->listNode = ListLinkInf{};
    u->listNode.node = u;
    g_sprtCtrl->lists[0].append(u);
    const uint32_t v0 = g_sprtCtrl->stats.viewSetups;
    g_sprtCtrl->drawLayer(21);
    g_sprtCtrl->drawLayer(22);
    EXPECT_EQ(g_sprtCtrl->stats.viewSetups, v0 + 2);
}

TEST_F(DrawMath, TicksCollectFamiliesAndPauseOnlyTheGameLists)
{
    SprtInf* parent = make(0, 0);
    SprtInf* child = g_sprtCtrl->allocSprt();
    child->offset = -1;
    child->listSet = &g_sprtCtrl->lists[1];
    g_sprtCtrl->lists[1].appendUi(child); // the other side's UI list
    child->parent = parent;
    child->childNode.prev = &parent->childrenHead;
    parent->childrenHead.next = &child->childNode;
    SprtID pid = parent->id, cid = child->id;
    parent->deleteState = 1;
    uint32_t state = kPlayPaused | kPlayStopped;
    bindPlayFlags(&state);
    SprtCtrlInf::updateGameLists(g_sprtCtrl);
    EXPECT_TRUE(findSprt(pid.value)); // the game lists stand still
    state = kPlayPaused;              // the pause bit alone does not stop them
    SprtCtrlInf::updateGameLists(g_sprtCtrl);
    EXPECT_FALSE(findSprt(pid.value));
    EXPECT_FALSE(findSprt(cid.value)); // freed in the same tick, from another list
    bindPlayFlags(nullptr);
}

} // namespace
