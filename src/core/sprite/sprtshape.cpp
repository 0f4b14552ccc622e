// Geometry that is not a quad of the batch: instance-owned strips and fans,
// the untextured shapes built from an instance's size and colours, line
// strips for the special effects, and the wobbling disc of render type 10.
#include "core/sprite/sprtdraw.h"

#include "core/random.h"
#include "core/sprite/sprtenv.h"
#include "core/vecmath.h"

#include <d3d9.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 2.0f * kPi;

IDirect3DDevice9* dev()
{
    return sprtDevice();
}

uint32_t halveAlpha(uint32_t c)
{
    return (c & 0x00FFFFFF) | ((c >> 25) << 24);
}

// What every shape reads of its instance.
struct Shape {
    float x, y, z;
    float w, h, s; // world width, height and second x scale, display-scaled
    float rot;
    int n;
    float r, b;
    uint32_t c1, c2;
    uint8_t colorMode, hAnchor, vAnchor;
};

Shape readShape(SprtInf* sp)
{
    Shape sh{};
    Vec3Inf p;
    sp->getWorldPos(&p);
    sh.x = p.x;
    sh.y = p.y;
    sh.z = p.z;
    const float k = sprtSizeScale(sp);
    sh.w = sp->getWorldWidth() * k;
    sh.h = sp->getWorldHeight() * k;
    sh.s = sp->getWorldScale2X() * k;
    sh.rot = sp->getWorldRotation()->z;
    if (sp->parent && !(sp->flags & kSprtDetached))
        sh.rot += sp->parent->rotation.z;
    sh.n = sp->vars.i[0];
    sh.r = sp->vars.f[0];
    sh.b = sp->vars.f[1];
    sh.c1 = sp->color;
    sh.c2 = sp->color2;
    sh.colorMode = sp->colorMode;
    sh.hAnchor = sp->hAnchor;
    sh.vAnchor = sp->vAnchor;
    return sh;
}

// Edges of the anchored rectangle w x h around (x, y).
void anchoredRect(const Shape& s, float w, float h, float& x0, float& y0, float& x1, float& y1)
{
    static constexpr float kFrom[3] = {-0.5f, 0.0f, -1.0f};
    const float fx = kFrom[s.hAnchor <= 2 ? s.hAnchor : 0],
                fy = kFrom[s.vAnchor <= 2 ? s.vAnchor : 0];
    x0 = s.x + fx * w;
    y0 = s.y + fy * h;
    x1 = x0 + w;
    y1 = y0 + h;
}

// Builds vertices into the untextured array and draws them.
class ShapeWriter {
public:
    ShapeWriter(SprtCtrlInf& c) : c_(c), start_(c.plainWrite), n_(0) {}

    bool room(int count) const { return count > 0 && c_.plainRoom() - n_ >= count; }
    void put(float x, float y, float z, uint32_t colour)
    {
        sprtVERTEXP& v = c_.batch->plain[start_ + n_++];
        v = {x + c_.originX, y + c_.originY, z, 1.0f, colour};
    }
    // Draws what was put since the last draw as one primitive.
    void draw(D3DPRIMITIVETYPE type, int primitives)
    {
        const int first = start_ + drawn_;
        if (primitives > 0) {
            if (IDirect3DDevice9* d = dev()) {
                d->SetFVF(kFvfScreen);
                d->DrawPrimitiveUP(type, static_cast<UINT>(primitives), c_.batch->plain + first,
                                   sizeof(sprtVERTEXP));
            }
            ++c_.stats.drawCalls;
        }
        drawn_ = n_;
    }
    void finish()
    {
        c_.plainWrite = start_ + n_;
        c_.plainStart = c_.plainWrite;
    }

private:
    SprtCtrlInf& c_;
    int start_, n_, drawn_ = 0;
};

Vec2Inf turn(const Shape& s, float x, float y)
{
    const float c = std::cos(s.rot), sn = std::sin(s.rot);
    return Vec2Inf{s.x + x * c - y * sn, s.y + x * sn + y * c};
}

// A point on the rounded rectangle whose inner rectangle has half sizes
// (hw, hh): point k of n on a circle of radius r moved to its quarter's corner.
Vec2Inf roundedPoint(const Shape& s, int k, float hw, float hh, float r)
{
    const float a = normalizeAngle(-kPi + kTwoPi * static_cast<float>(k) / static_cast<float>(s.n));
    float cx, cy;
    if (4 * k < s.n || k == s.n) {
        cx = -hw;
        cy = -hh;
    } else if (2 * k < s.n) {
        cx = hw;
        cy = -hh;
    } else if (4 * k < 3 * s.n) {
        cx = hw;
        cy = hh;
    } else {
        cx = -hw;
        cy = hh;
    }
    return turn(s, cx + r * std::cos(a), cy + r * std::sin(a));
}

// Radius pair (x, y) of point k for the round shapes.
using RadiusFn = Vec2Inf (*)(const Shape& s, int k, float grow);

Vec2Inf circleRadius(const Shape& s, int, float grow)
{
    return Vec2Inf{s.w + grow, s.w + grow};
}

Vec2Inf ellipseRadius(const Shape& s, int, float grow)
{
    return Vec2Inf{s.s + grow, s.w + grow};
}

Vec2Inf starRadius(const Shape& s, int k, float grow)
{
    const float r = (k % 2 == 0 ? s.w : s.s) + grow;
    return Vec2Inf{r, r};
}

Vec2Inf roundPoint(const Shape& s, RadiusFn radius, int k, float grow)
{
    const Vec2Inf r = radius(s, k, grow);
    const float t = kTwoPi * static_cast<float>(k) / static_cast<float>(s.n);
    return turn(s, r.x * std::cos(t), r.y * std::sin(t));
}

enum class Fill { Disc, Outline, Band };

// Discs, outlines and bands of the circle, ellipse, star and rounded
// rectangle families. `inner` and `outer` are what the band adds to the
// radius on each side.
void drawRound(ShapeWriter& out, const Shape& s, Fill fill, RadiusFn radius, bool rounded,
               float inner, float outer)
{
    const int n = s.n;
    const float hw = (s.w - 2 * s.r) * 0.5f, hh = (s.h - 2 * s.r) * 0.5f;
    auto point = [&](int k, float grow) {
        return rounded ? roundedPoint(s, k, hw, hh, s.r + grow) : roundPoint(s, radius, k, grow);
    };
    switch (fill) {
    case Fill::Disc:
        if (!out.room(n + 2))
            return;
        out.put(s.x, s.y, s.z, s.c1);
        for (int k = 0; k <= n; ++k) {
            const Vec2Inf p = point(k, 0.0f);
            out.put(p.x, p.y, s.z, s.c2);
        }
        out.draw(D3DPT_TRIANGLEFAN, n);
        break;
    case Fill::Outline:
        if (!out.room(n + 1))
            return;
        for (int k = 0; k <= n; ++k) {
            const Vec2Inf p = point(k, 0.0f);
            out.put(p.x, p.y, s.z, s.c1);
        }
        out.draw(D3DPT_LINESTRIP, n);
        break;
    case Fill::Band:
        if (!out.room(2 * n + 2))
            return;
        for (int k = 0; k <= n; ++k) {
            const Vec2Inf a = point(k, inner), b = point(k, outer);
            out.put(a.x, a.y, s.z, s.c1);
            out.put(b.x, b.y, s.z, s.c2);
        }
        out.draw(D3DPT_TRIANGLESTRIP, 2 * n);
        break;
    }
}

void drawRect(ShapeWriter& out, const Shape& s, float w, float h, uint32_t left, uint32_t right)
{
    if (!out.room(4))
        return;
    float x0, y0, x1, y1;
    anchoredRect(s, w, h, x0, y0, x1, y1);
    out.put(x0, y0, s.z, left);
    out.put(x1, y0, s.z, right);
    out.put(x0, y1, s.z, left);
    out.put(x1, y1, s.z, right);
    out.draw(D3DPT_TRIANGLESTRIP, 2);
}

// The band edges of the "centred", "outside" and "inside" variants.
void bandEdges(int variant, float width, float& inner, float& outer)
{
    if (variant == 0) {
        inner = -width * 0.5f;
        outer = width * 0.5f;
    } else if (variant == 1) {
        inner = 0.0f;
        outer = width;
    } else {
        inner = -width;
        outer = 0.0f;
    }
}

// Whether a shape has anything to draw: round shapes need at least one
// segment (and not so many that counting them overflows), everything needs
// a non-zero size.
bool drawable(int type, const Shape& s)
{
    const bool round = type == kRenderDisc || type == kRenderCircle || type == kRenderRingBand ||
                       (type >= kRenderRingBandOutside && type <= kRenderEllipse) ||
                       (type >= kRenderEllipseOutline && type <= kRenderStarBandInside);
    if (round && (s.n < 1 || s.n > SprtBatchInf::kPlainVertices))
        return false;
    if (type == kRenderPoint)
        return true;
    if (type == kRenderEllipse ||
        (type >= kRenderEllipseOutline && type <= kRenderEllipseBandInside) ||
        (type >= kRenderStar && type <= kRenderStarBandInside))
        return s.w != 0.0f || s.s != 0.0f;
    if (type == kRenderDisc || type == kRenderCircle || type == kRenderRingBand ||
        type == kRenderRingBandOutside || type == kRenderRingBandInside || type == kRenderLine)
        return s.w != 0.0f;
    return s.w != 0.0f && s.h != 0.0f;
}

} // namespace

int SprtCtrlInf::drawShape(SprtInf* sp)
{
    const int type = sp->renderType;
    const Shape s = readShape(sp);
    if (!drawable(type, s))
        return 0;
    flushBatch();
    setVertexMode(1);
    setStageMode(2);
    setBlendMode(sp);
    if (type == kRenderDisc || type == kRenderEllipse ||
        (type >= kRenderEllipseOutline && type <= kRenderStar))
        sprtSetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    ShapeWriter out(*this);
    float inner = 0.0f, outer = 0.0f;
    const uint32_t end = s.colorMode ? s.c2 : s.c1;
    switch (type) {
    case kRenderRect:
        drawRect(out, s, s.w, s.h, s.c1, s.c1);
        break;
    case kRenderRectGradient:
        drawRect(out, s, s.w, s.h, s.c1, s.c2);
        break;
    case kRenderSoftRect:
    case kRenderSoftRectGradient: {
        const uint32_t right = type == kRenderSoftRect ? s.c1 : s.c2;
        if (!out.room(8))
            break;
        drawRect(out, s, s.w + 1, s.h + 1, halveAlpha(s.c1), halveAlpha(right));
        drawRect(out, s, s.w, s.h, s.c1, right);
        break;
    }
    case kRenderDisc:
        drawRound(out, s, Fill::Disc, circleRadius, false, 0, 0);
        break;
    case kRenderCircle:
        drawRound(out, s, Fill::Outline, circleRadius, false, 0, 0);
        break;
    case kRenderRingBand:
    case kRenderRingBandOutside:
    case kRenderRingBandInside:
        bandEdges(type == kRenderRingBand          ? 0
                  : type == kRenderRingBandOutside ? 1
                                                   : 2,
                  s.h, inner, outer);
        drawRound(out, s, Fill::Band, circleRadius, false, inner, outer);
        break;
    case kRenderLine: {
        if (!out.room(2))
            break;
        const float c = std::cos(s.rot), sn = std::sin(s.rot);
        const float from = s.hAnchor == 1 ? 0.0f : s.hAnchor == 2 ? -s.w : -s.w * 0.5f;
        out.put(s.x + c * from, s.y + sn * from, s.z, s.c1);
        out.put(s.x + c * (from + s.w), s.y + sn * (from + s.w), s.z, end);
        out.draw(D3DPT_LINELIST, 1);
        break;
    }
    case kRenderRectOutline: {
        if (!out.room(5))
            break;
        float x0, y0, x1, y1;
        anchoredRect(s, s.w, s.h, x0, y0, x1, y1);
        out.put(x0, y0, s.z, s.c1);
        out.put(x1, y0, s.z, end);
        out.put(x1, y1, s.z, end);
        out.put(x0, y1, s.z, s.c1);
        out.put(x0, y0, s.z, s.c1);
        out.draw(D3DPT_LINESTRIP, 4);
        break;
    }
    case kRenderTriangle: {
        if (!out.room(3))
            break;
        float x0, y0, x1, y1;
        anchoredRect(s, s.w, s.h, x0, y0, x1, y1);
        out.put(x0, y1, s.z, s.c1);
        out.put((x0 + x1) * 0.5f, y0, s.z, s.c2);
        out.put(x1, y1, s.z, s.c1);
        out.draw(D3DPT_TRIANGLESTRIP, 1);
        break;
    }
    case kRenderEllipse:
        drawRound(out, s, Fill::Disc, ellipseRadius, false, 0, 0);
        break;
    case kRenderPoint:
        if (!out.room(1))
            break;
        sprtSetZWrite(false);
        out.put(s.x, s.y, s.z, s.c1);
        out.draw(D3DPT_POINTLIST, 1);
        break;
    case kRenderEllipseOutline:
        drawRound(out, s, Fill::Outline, ellipseRadius, false, 0, 0);
        break;
    case kRenderEllipseBand:
    case kRenderEllipseBandOutside:
    case kRenderEllipseBandInside:
        bandEdges(type - kRenderEllipseBand, s.h, inner, outer);
        drawRound(out, s, Fill::Band, ellipseRadius, false, inner, outer);
        break;
    case kRenderRoundRect:
        drawRound(out, s, Fill::Disc, nullptr, true, 0, 0);
        break;
    case kRenderRoundRectOutline:
        drawRound(out, s, Fill::Outline, nullptr, true, 0, 0);
        break;
    case kRenderRoundRectBand:
    case kRenderRoundRectBandOutside:
    case kRenderRoundRectBandInside:
        bandEdges(type - kRenderRoundRectBand, s.b, inner, outer);
        drawRound(out, s, Fill::Band, nullptr, true, inner, outer);
        break;
    case kRenderStar:
        drawRound(out, s, Fill::Disc, starRadius, false, 0, 0);
        break;
    case kRenderStarOutline:
        drawRound(out, s, Fill::Outline, starRadius, false, 0, 0);
        break;
    default: // 44, 45, 46
        bandEdges(type - kRenderStarBand, s.h, inner, outer);
        drawRound(out, s, Fill::Band, starRadius, false, inner, outer);
        break;
    }
    out.finish();
    return 0;
}

int SprtCtrlInf::drawPolyline(int count, float x, float y, const Vec2Inf* offsets,
                              const uint32_t* colours)
{
    if (count < 2 || plainRoom() < count + 1)
        return 0;
    flushBatch();
    ShapeWriter out(*this);
    for (int k = 0; k < count; ++k)
        out.put(x + offsets[k].x, y + offsets[k].y, 0.0f, colours[k]);
    setVertexMode(1);
    setStageMode(2);
    out.draw(D3DPT_LINESTRIP, count - 1);
    out.finish();
    return 0;
}

namespace {

// The first draw moves an instance's own screen vertices by the viewport
// origin; they stay moved until the geometry is rebuilt.
void toScreenOnce(SprtInf* s, sprtVERTEXC* v, int count, float ox, float oy)
{
    if (s->flags & kSprtStripOnScreen)
        return;
    for (int i = 0; i < count; ++i) {
        v[i].x += ox;
        v[i].y += oy;
    }
    s->flags |= kSprtStripOnScreen;
}

} // namespace

int SprtCtrlInf::drawStrip(SprtInf* s, sprtVERTEXC* v, int count)
{
    if (!s->drawable || !s->visible || (s->color >> 24) == 0)
        return -1;
    if (!v || count < 3)
        return -1;
    flushBatch();
    toScreenOnce(s, v, count, originX, originY);
    const SprtDataInf* d = s->getSpriteData();
    bindTexture(d ? d->key : -1);
    setBlendMode(s);
    IDirect3DDevice9* dv = dev();
    if (vertexMode != 3) {
        if (dv)
            dv->SetFVF(kFvfScreenTex);
        setDiffuseArgs();
        vertexMode = 3;
    }
    setStageMode(s->stageMode == 3 ? 3 : 0);
    if (dv) {
        dv->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(count - 2), v,
                            sizeof(sprtVERTEXC));
    }
    ++stats.drawCalls;
    return 0;
}

int SprtCtrlInf::drawFan(SprtInf* s, sprtVERTEXC* v, int count)
{
    if (!v || count < 3)
        return 0;
    flushBatch();
    toScreenOnce(s, v, count, originX, originY);
    const SprtDataInf* d = s->getSpriteData();
    bindTexture(d ? d->key : -1);
    setBlendMode(s);
    IDirect3DDevice9* dv = dev();
    if (vertexMode != 3)
        vertexMode = 3;
    sprtSetZWrite(false);
    setDiffuseArgs();
    vertexMode = 1;
    if (dv) {
        dv->SetFVF(kFvfScreenTex);
        dv->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, static_cast<UINT>(count - 2), v,
                            sizeof(sprtVERTEXC));
    }
    ++stats.drawCalls;
    return 0;
}

// --- Render type 10 ----------------------------------------------------------

namespace {

constexpr int kDiscRim = 31;
constexpr float kDiscStep = 0.2026834f;

// The disc's block: the fan (centre, 31 rim vertices, the first rim vertex
// again), then each rim vertex's radius and radius speed.
struct DiscBlock {
    sprtVERTEXC v[kDiscRim + 2];
    float radius[kDiscRim];
    float speed[kDiscRim];
};
static_assert(sizeof(DiscBlock) <= 1200);

DiscBlock* discOf(SprtInf* s)
{
    if (!s->extraData || s->extraSize < static_cast<int>(sizeof(DiscBlock)))
        return nullptr;
    return static_cast<DiscBlock*>(s->extraData);
}

float discAngle(int k)
{
    return -kPi + static_cast<float>(k) * kDiscStep;
}

} // namespace

void initRenderType10(SprtInf* s)
{
    DiscBlock* b = static_cast<DiscBlock*>(s->allocExtra(1200));
    if (!b)
        return;
    s->tickFunc = 4;
    s->drawFunc = 6;
    s->texScrollSpeed.x = randSignedUnit(g_randAux) / 120.0f;
    s->texScrollSpeed.y = randSignedUnit(g_randAux) / 120.0f;
    const Vec3Inf c = vec3Add(s->entityPos, s->pos);
    b->v[0] = {c.x, c.y, c.z, 1.0f, s->color, 0.5f, 0.5f};
    for (int k = 0; k < kDiscRim; ++k) {
        const float a = discAngle(k);
        b->v[k + 1] = {c.x,
                       c.y,
                       c.z,
                       1.0f,
                       s->color & 0x00FFFFFF,
                       0.5f + 0.5f * std::cos(a),
                       0.5f + 0.5f * std::sin(a)};
        b->radius[k] = 80.0f + 8.0f * randSignedUnit(g_randAux);
    }
    b->speed[0] = randSignedUnit(g_randAux) / 15.0f;
    for (int k = 1; k < kDiscRim; ++k)
        b->speed[k] = std::clamp(b->speed[k - 1] + randSignedUnit(g_randAux) / 30.0f, -1.0f / 15.0f,
                                 1.0f / 15.0f);
    b->v[kDiscRim + 1] = b->v[1];
}

int tickRenderType10(SprtInf* s)
{
    DiscBlock* b = discOf(s);
    if (!b)
        return 0;
    const Vec3Inf c = vec3Add(s->entityPos, s->pos);
    constexpr int kAll = kDiscRim + 2;
    for (int i = 0; i < kAll; ++i) {
        b->v[i].u += s->texScrollSpeed.x;
        b->v[i].v += s->texScrollSpeed.y;
    }
    for (int i = 0; i < kAll; ++i) {
        if (b->v[i].u < 0.0f)
            for (int j = 0; j < kAll; ++j)
                b->v[j].u += 1.0f;
        if (b->v[i].v < 0.0f)
            for (int j = 0; j < kAll; ++j)
                b->v[j].v += 1.0f;
    }
    b->v[0].x = c.x;
    b->v[0].y = c.y;
    b->v[0].z = c.z;
    b->v[0].color = s->color;
    for (int k = 0; k < kDiscRim; ++k) {
        b->radius[k] += b->speed[k];
        const float a = discAngle(k);
        sprtVERTEXC& v = b->v[k + 1];
        v.x = c.x + b->radius[k] * std::cos(a);
        v.y = c.y + b->radius[k] * std::sin(a);
        v.z = c.z;
        v.color = s->color & 0x00FFFFFF;
    }
    b->v[kDiscRim + 1] = b->v[1];
    // Rebuilt in place: the next draw moves it to the screen again.
    s->flags &= ~kSprtStripOnScreen;
    return 0;
}

int drawRenderType10(SprtInf* s)
{
    DiscBlock* b = discOf(s);
    // A hidden disc stays hidden like every other instance.
    if (!b || !g_sprtCtrl || !s->drawable || !s->visible || s->deleteState != 0)
        return 0;
    return g_sprtCtrl->drawFan(s, b->v, kDiscRim + 2);
}
