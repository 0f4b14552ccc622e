// The sprite renderer: one instance into Direct3D draw calls. Textured quads
// of consecutive instances collect in one vertex batch; every change of
// texture, blend mode, sampler setting or vertex format first flushes it.
#include "core/sprite/sprtdraw.h"

#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtfuncs.h"
#include "core/vecmath.h"
#include "core/view.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// May return null; the users in this file test for it, so without a device the state cache and the
// counters still move on while nothing is sent.
IDirect3DDevice9* dev()
{
    return sprtDevice();
}

// Anchor factors of the four corners (top left, top right, bottom left,
// bottom right): centre, left or top, right or bottom.
constexpr float kAnchorX[3][4] = {{-0.5f, 0.5f, -0.5f, 0.5f}, {0, 1, 0, 1}, {-1, 0, -1, 0}};
constexpr float kAnchorY[3][4] = {{-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, {-1, -1, 0, 0}};

// Values above 2 fall back to the centre row, so an odd anchor byte cannot index past the
// three-row tables.
int anchorRow(uint8_t a)
{
    return a <= 2 ? a : 0;
}

// Brings an angle into -pi..pi by whole turns, at most `steps` in each direction, so a huge or
// infinite angle cannot hang the loop. 7.0 takes one step and becomes about 0.717. With 33 steps,
// angles up to about 67 pi come fully into range; larger ones stay outside it. NaN fails both
// comparisons and comes back unchanged.
float normalizeBounded(float a, int steps)
{
    for (int i = 0; i < steps && a > kPi; ++i)
        a -= 2 * kPi;
    for (int i = 0; i < steps && a < -kPi; ++i)
        a += 2 * kPi;
    return a;
}

bool followsDirectParent(const SprtInf* s)
{
    return s->parent && !(s->flags & kSprtDetached);
}

// The instance's own position as the sum of its three parts, with no parent, view or screen offset
// in it; callers add those where they need them.
Vec3Inf rawPos(const SprtInf* s)
{
    return Vec3Inf{s->entityPos.x + s->pos.x + s->posOffset.x,
                   s->entityPos.y + s->pos.y + s->posOffset.y,
                   s->entityPos.z + s->pos.z + s->posOffset.z};
}

// Writes position, depth and rhw of the four corners into the shared scratch quad; texture
// coordinates and colours are left to pushQuad. The corner is first shifted by anchor, pivot and
// sprite offset, then scaled, then rotated, then moved to the world position, so the pivot is the
// centre of both scaling and rotation. A width of 32 with centre anchor, pivot 4 and scale 1 gives
// x from -20 to 12.
void fillCorners(SprtInf* s, bool rotate)
{
    sprtVERTEXC* q = g_sprtCtrl->scratch;
    const SprtDataInf* d = s->getSpriteData();
    const float offX = d ? d->drawOffsetX : 0.0f, offY = d ? d->drawOffsetY : 0.0f;
    const float dsx = d ? d->drawScaleX : 1.0f, dsy = d ? d->drawScaleY : 1.0f;
    const float k = sprtSizeScale(s);
    float sx = s->scale.x * s->scale2.x, sy = s->scale.y * s->scale2.y;
    // Only the direct parent's scale is multiplied in; the scale of a grandparent does not reach
    // this instance here.
    if (followsDirectParent(s)) {
        sx *= s->parent->scale.x * s->parent->scale2.x;
        sy *= s->parent->scale.y * s->parent->scale2.y;
    }
    Vec3Inf w;
    s->getWorldPos(&w);
    const Vec3Inf raw = rawPos(s);
    float c = 1.0f, sn = 0.0f;
    if (rotate) {
        const float a =
            normalizeBounded(s->getWorldRotation()->z + (d ? d->drawRotation : 0.0f), 33);
        c = std::cos(a);
        sn = std::sin(a);
    }
    const int hx = anchorRow(s->hAnchor), vy = anchorRow(s->vAnchor);
    for (int i = 0; i < 4; ++i) {
        float x = ((kAnchorX[hx][i] * s->width - s->pivot.x) + offX) * dsx * k * sx;
        float y = ((kAnchorY[vy][i] * s->height - s->pivot.y) + offY) * dsy * k * sy;
        if (rotate) {
            const float rx = x * c - y * sn, ry = x * sn + y * c;
            x = rx;
            y = ry;
        }
        q[i].x = w.x + x;
        q[i].y = w.y + y;
        // The depth is the instance's own, without the parent's, unlike x and y, which come from
        // getWorldPos.
        q[i].z = raw.z;
        q[i].rhw = 1.0f;
    }
}

// Channel product in which 255 is neutral: 255 * 128 / 255 = 128. This differs from scaleChannels,
// where the neutral factor is 128, so the two cannot be swapped.
uint32_t product(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= (((a >> sh) & 0xFF) * ((b >> sh) & 0xFF) / 255) << sh;
    return out;
}

// Each channel times its factor / 128, clamped.
uint32_t scaleChannels(uint32_t c, const uint8_t f[4])
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Factor 0 belongs to the lowest byte, which is blue in an ARGB colour. With a factor of
        // 192, a channel of 100 becomes 150, and 200 would become 300 and is clamped to 255.
        const uint32_t v = std::min<uint32_t>((((c >> (8 * i)) & 0xFF) * f[i]) >> 7, 255);
        out |= v << (8 * i);
    }
    return out;
}

// Uses the parent's colour bytes as factors over 128. A parent channel of 128 leaves the child as
// it is, and 255 nearly doubles it: 100 becomes 199.
uint32_t parentTint(uint32_t c, uint32_t parent)
{
    const uint8_t f[4] = {static_cast<uint8_t>(parent), static_cast<uint8_t>(parent >> 8),
                          static_cast<uint8_t>(parent >> 16), static_cast<uint8_t>(parent >> 24)};
    return scaleChannels(c, f);
}

void setStage(IDirect3DDevice9* d, DWORD colourOp, DWORD colourArg2, DWORD alphaOp, DWORD alphaArg2)
{
    d->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, colourArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
}

struct BlendRow {
    D3DBLEND src, dst;
    D3DBLENDOP op;
};

// Indexed by the instance's blend mode. setBlendMode uses row 0 for numbers past the end, so a new
// mode needs its row here and a new bound there.
constexpr BlendRow kBlendRows[10] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_MIN},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_MAX},
};

constexpr D3DTEXTUREADDRESS kAddress[3] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR};

// The viewport fields are unsigned, so negative origins are raised to 0 before the conversion, and
// the size is kept at 1 or more. Raising the origin does not shrink the size.
D3DVIEWPORT9 projectionViewport(const ViewInf& v)
{
    D3DVIEWPORT9 vp;
    vp.X = static_cast<DWORD>(std::max(v.cullViewport[0], 0.0f));
    vp.Y = static_cast<DWORD>(std::max(v.cullViewport[1], 0.0f));
    vp.Width = static_cast<DWORD>(std::max(v.cullViewport[2], 1.0f));
    vp.Height = static_cast<DWORD>(std::max(v.cullViewport[3], 1.0f));
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return vp;
}

// Projects a world point to screen pixels plus depth. The result tells whether the depth lies
// between the near and far planes; `out` is filled either way, which projectBillboard relies on
// for its second point.
bool project(const ViewInf& v, const D3DXVECTOR3& p, D3DXVECTOR3& out)
{
    const D3DVIEWPORT9 vp = projectionViewport(v);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVec3Project(&out, &p, &vp, &v.projection, &v.view, &world);
    return out.z >= 0.0f && out.z <= 1.0f;
}

// Multiplies m by the rotations of r in the given order (0 x-y-z, 1 x-z-y,
// 2 y-x-z, 3 y-z-x, 4 z-x-y, 5 z-y-x); zero angles are skipped.
void rotateMatrix(D3DXMATRIX& m, const Vec3Inf& r, int order)
{
    static constexpr uint8_t kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                              {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // An order outside 0..5 is treated as x-y-z.
    const uint8_t* o = kOrders[order >= 0 && order < 6 ? order : 0];
    const float a[3] = {r.x, r.y, r.z};
    for (int i = 0; i < 3; ++i) {
        const float angle = a[o[i]];
        if (angle == 0.0f)
            continue;
        D3DXMATRIX rot;
        if (o[i] == 0)
            D3DXMatrixRotationX(&rot, angle);
        else if (o[i] == 1)
            D3DXMatrixRotationY(&rot, angle);
        else
            D3DXMatrixRotationZ(&rot, angle);
        // D3DX transforms row vectors, so multiplying on the right applies this rotation after
        // whatever m already holds: first the scale, then the rotations in the chosen order.
        m = m * rot;
    }
}

D3DXMATRIX toD3DX(const SprtMatrix& m)
{
    return D3DXMATRIX(&m.m[0][0]);
}

void fromD3DX(SprtMatrix& out, const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m(r, c);
}

// The fog factor of a distance in the current view; <0 when there is no fog
// there, 1 or more when the view's fog hides it.
float fogFactor(const ViewInf& v, float d)
{
    // Written as a negated comparison so that a NaN distance also counts as unfogged.
    if (!(d > v.fogStart))
        return -1.0f;
    const float span = v.fogEnd - v.fogStart;
    // A view whose fog ends at or before its start has a hard edge: anything past the start is
    // fully fogged, and the division below never sees a zero span. Otherwise, with fog from 100 to
    // 300, a distance of 150 gives 0.25.
    if (!(span > 0.0f))
        return 1.0f;
    return (d - v.fogStart) / span;
}

// Moves the colour channels linearly towards the fog colour: at 0.5, 200 over a fog channel of 100
// becomes 150. A negative factor means no fog and returns the colour untouched. Callers keep the
// factor at 1 or below.
uint32_t fogColour(uint32_t c, const ViewInf& v, float f)
{
    if (f < 0.0f)
        return c;
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        const int ch = static_cast<int>((c >> sh) & 0xFF);
        const int fog = static_cast<int>((v.fogColor >> sh) & 0xFF);
        out |= static_cast<uint32_t>(std::clamp(ch - static_cast<int>((ch - fog) * f), 0, 255))
               << sh;
    }
    // Alpha falls with the cube of the factor, so a sprite first takes on the fog's colour and
    // fades out only near the end: at 0.5 an alpha of 255 is still 223, at 1 it is 0.
    const float a = static_cast<float>(c >> 24) * (1.0f - f * f * f);
    return out | static_cast<uint32_t>(std::clamp(static_cast<int>(a), 0, 255)) << 24;
}

} // namespace

// fillCorners and draw3DQuad apply this factor; the billboard projection and buildSprtMatrix do
// not, so the display scale mode has no effect on the sizes those compute.
float sprtSizeScale(const SprtInf* s)
{
    switch (s->displayScaleMode) {
    case 1:
    case 5:
        return sprtRenderScale();
    case 2:
    case 6:
        return sprtRenderScale() * 0.5f;
    default:
        return 1.0f;
    }
}

uint32_t SprtCtrlInf::quadColour(SprtInf* s)
{
    uint32_t c = s->colorMode == 1   ? s->color2
                 : s->colorMode == 4 ? product(s->color, s->color2)
                                     : s->color;
    if ((s->flags & kSprtParentColour) && s->parent)
        c = parentTint(c, s->parent->finalColor);
    // Recorded before the global modulation. Children tint themselves with this value and are
    // modulated on their own return, so storing the modulated colour would apply the modulation to
    // them twice.
    s->finalColor = c;
    return modulateOn ? scaleChannels(c, modulate) : c;
}

// For colours that bypass quadColour, such as gradient ends and the texture factor: no parent tint
// is applied and finalColor is not updated.
uint32_t SprtCtrlInf::modulated(uint32_t c) const
{
    return modulateOn ? scaleChannels(c, modulate) : c;
}

// --- Corners -----------------------------------------------------------------

void SprtInf::calcQuad()
{
    fillCorners(this, false);
}

void SprtInf::calcQuadRotated()
{
    fillCorners(this, true);
}

void SprtInf::calcQuadCorners()
{
    fillCorners(this, renderType == kRenderQuadRotated);
}

bool sprtScreenCorners(SprtInf* s, Vec2Inf corners[4])
{
    if (!g_sprtCtrl)
        return false;
    // Overwrites the shared scratch quad, so this must not run between another instance's corner
    // computation and its pushQuad. The corners returned are still without the screen offset and
    // view origin that pushQuad adds.
    s->calcQuadCorners();
    for (int i = 0; i < 4; ++i)
        corners[i] = Vec2Inf{g_sprtCtrl->scratch[i].x, g_sprtCtrl->scratch[i].y};
    return true;
}

bool SprtInf::projectBillboard()
{
    const ViewInf* v = sprtCurrentView();
    if (!v)
        return false;
    const Vec3Inf p = rawPos(this);
    D3DXVECTOR3 a, b;
    if (!project(*v, D3DXVECTOR3(p.x, p.y, p.z), a))
        return false;
    // Projects a second point, one billboardRef away, to learn how large that reference vector
    // appears on screen at this depth. Its depth test is ignored because only x and y are used.
    project(*v,
            D3DXVECTOR3(p.x + v->billboardRef.x, p.y + v->billboardRef.y, p.z + v->billboardRef.z),
            b);
    // Half the on-screen length of the reference vector, so width and height count in units of
    // that vector. If it spans 20 pixels, a width of 3 at scale 1 gives hw = 30 and a quad 60
    // pixels wide.
    const float k = 0.5f * std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    const float hw = k * width * scale.x * scale2.x, hh = k * height * scale.y * scale2.y;
    // The rows follow the same anchor order as kAnchorX and kAnchorY: centred, starting at the
    // point, ending at the point.
    const float xs[3][2] = {{-hw, hw}, {0, 2 * hw}, {-2 * hw, 0}};
    const float ys[3][2] = {{-hh, hh}, {0, 2 * hh}, {-2 * hh, 0}};
    const float* x = xs[anchorRow(hAnchor)];
    const float* y = ys[anchorRow(vAnchor)];
    const float r = getWorldRotation()->z;
    const float c = std::cos(r), sn = std::sin(r);
    const float cx[4] = {x[0], x[1], x[0], x[1]}, cy[4] = {y[0], y[0], y[1], y[1]};
    sprtVERTEXC* q = g_sprtCtrl->scratch;
    for (int i = 0; i < 4; ++i) {
        q[i].x = a.x + cx[i] * c - cy[i] * sn;
        q[i].y = a.y + cx[i] * sn + cy[i] * c;
        q[i].z = a.z;
        q[i].rhw = 1.0f;
    }
    return true;
}

int SprtInf::draw()
{
    return g_sprtCtrl ? g_sprtCtrl->drawSprt(this) : -1;
}

// --- The batch ---------------------------------------------------------------

int SprtCtrlInf::pushQuad(SprtInf* s, int flags)
{
    // Works on the scratch quad in place. The offsets added here stay in it, so the corners have
    // to be computed anew before the next push. The result is 0 for a culled or dropped quad too.
    sprtVERTEXC* q = scratch;
    for (int i = 0; i < 4; ++i) {
        q[i].x += screenOffsetX + originX;
        q[i].y += screenOffsetY + originY;
    }
    // Rounds the edges to whole pixels and moves them half a pixel up and left, because Direct3D 9
    // puts pixel centres at whole coordinates and texels would otherwise blur across pixels. 10.3
    // becomes 9.5. The four edges are taken from corners 0, 1 and 2, which is right only for an
    // axis-aligned quad.
    if (flags & kPushSnap) {
        const float x0 = std::nearbyint(q[0].x) - 0.5f, y0 = std::nearbyint(q[0].y) - 0.5f;
        const float x1 = std::nearbyint(q[1].x) - 0.5f, y1 = std::nearbyint(q[2].y) - 0.5f;
        q[0].x = q[2].x = x0;
        q[1].x = q[3].x = x1;
        q[0].y = q[1].y = y0;
        q[2].y = q[3].y = y1;
    }
    // Stored before culling, so an instance outside the view still gets current corners.
    for (int i = 0; i < 4; ++i)
        s->lastCorners[i] = Vec2Inf{q[i].x, q[i].y};

    // The texture scale stretches the right and bottom edges away from the left and top ones, then
    // the scroll shifts the result. With u from 0.25 to 0.5, scale 2 and scroll 0.1, the quad runs
    // from 0.35 to 0.85.
    const Vec2Inf* uv = s->uv;
    const float su = s->texScroll.x, sv = s->texScroll.y;
    q[0].u = uv[0].x + su;
    q[0].v = uv[0].y + sv;
    q[1].u = (uv[1].x - uv[0].x) * s->texScale.x + uv[0].x + su;
    q[1].v = uv[1].y + sv;
    q[2].u = uv[2].x + su;
    q[2].v = (uv[2].y - uv[0].y) * s->texScale.y + uv[0].y + sv;
    q[3].u = (uv[3].x - uv[2].x) * s->texScale.x + uv[2].x + su;
    q[3].v = (uv[3].y - uv[1].y) * s->texScale.y + uv[1].y + sv;

    // Culls by the corners' bounding box; a quad that just touches the viewport's edge is kept.
    // This comes before the state setters so that a sprite nobody sees does not flush the batch.
    // Without a current view nothing is culled.
    if (const ViewInf* v = sprtCurrentView()) {
        float minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, q[i].x);
            maxX = std::max(maxX, q[i].x);
            minY = std::min(minY, q[i].y);
            maxY = std::max(maxY, q[i].y);
        }
        const float* c = v->cullViewport;
        if (c[0] > maxX || c[1] > maxY || minX > c[0] + c[2] || minY > c[1] + c[3])
            return 0;
    }

    // The setters from here on may flush the waiting quads, so they have to run before this quad
    // is written to the batch; otherwise it would be drawn with the previous instance's states.
    const SprtDataInf* d = s->getSpriteData();
    bindTexture(d ? d->key : -1);
    setVertexMode(1);

    // With kPushKeepColours the caller has already put its colours, fogged ones for instance, into
    // the scratch quad.
    if (!(flags & kPushKeepColours)) {
        switch (s->colorMode) {
        case 0:
        case 1:
        case 4: {
            const uint32_t c = quadColour(s);
            for (int i = 0; i < 4; ++i)
                q[i].color = c;
            break;
        }
        case 2:
            // A horizontal gradient: the first colour on the left corners, the second on the
            // right. Mode 3 below does the same from top to bottom. Neither takes the parent's
            // tint or records finalColor.
            q[0].color = q[2].color = modulated(s->color);
            q[1].color = q[3].color = modulated(s->color2);
            break;
        case 3:
            q[0].color = q[1].color = modulated(s->color);
            q[2].color = q[3].color = modulated(s->color2);
            break;
        default:
            break;
        }
    }
    setBlendMode(s);
    setStageMode(s->stageMode == 3 ? 3 : 0);

    // Flushing frees no room, since quadWrite moves on until beginFrame rewinds it. A quad needs
    // six vertices, so 43690 quads fit into a frame, and later ones are only counted as dropped.
    if (SprtBatchInf::kQuadVertices - quadWrite <= 6) {
        ++stats.quadsDropped;
        return 0;
    }
    // Two triangles, 0-1-2 and 1-2-3. They wind in opposite directions, so back-face culling would
    // remove one half of the quad.
    sprtVERTEXC* out = batch->quads + quadWrite;
    out[0] = q[0];
    out[1] = q[1];
    out[2] = q[2];
    out[3] = q[1];
    out[4] = q[2];
    out[5] = q[3];
    quadWrite += 6;
    ++quadCount;
    return 0;
}

void SprtCtrlInf::flushBatch()
{
    // Draws the waiting quads with whatever states the device has now. That is why the state
    // setters call this before they touch the device, and why an empty batch has to return without
    // a draw call.
    if (quadCount <= 0)
        return;
    if (IDirect3DDevice9* d = dev()) {
        // The vertex format is set here because setVertexMode(1) only records the mode.
        d->SetFVF(kFvfScreenTex);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quadCount * 2),
                           batch->quads + quadStart, sizeof(sprtVERTEXC));
    }
    ++stats.drawCalls;
    stats.quadsDrawn += static_cast<uint32_t>(quadCount);
    quadStart = quadWrite;
    quadCount = 0;
}

// Quads still waiting are forgotten, not drawn, so what should appear must be flushed before this.
void SprtCtrlInf::beginFrame()
{
    quadCount = 0;
    quadWrite = quadStart = 0;
    plainWrite = plainStart = 0;
}

void beginSprtFrame()
{
    SprtCtrlInf* c = g_sprtCtrl;
    if (!c)
        return;
    c->beginFrame();
    c->fogCache = 255;
    c->flushBatch();
    c->fogCache = 0;
}

// --- The state cache ---------------------------------------------------------

void SprtCtrlInf::bindTexture(int key)
{
    // A match skips the device call altogether, so a texture replaced under the same key is not
    // bound again until textureKey has been changed or invalidated.
    if (key == textureKey)
        return;
    textureKey = key;
    flushBatch();
    if (IDirect3DDevice9* d = dev())
        d->SetTexture(0, key >= 0 ? getTexture(key) : nullptr);
}

void SprtCtrlInf::setVertexMode(int mode)
{
    if (vertexMode == mode)
        return;
    // Sets no format on the device: the batch sets its own when it is flushed, and the 3D paths
    // write vertexMode themselves.
    flushBatch();
    vertexMode = static_cast<uint8_t>(mode);
}

void SprtCtrlInf::setBlendMode(const SprtInf* s)
{
    // Covers filter and address modes as well as blending. Each is compared on its own, and the
    // waiting quads go out before the first state that differs is changed.
    IDirect3DDevice9* d = dev();
    if (s->blendMode != blendMode) {
        flushBatch();
        blendMode = s->blendMode;
        if (d) {
            const BlendRow& r = kBlendRows[blendMode < 10 ? blendMode : 0];
            // Mode 3 replaces the target outright, so its transparent pixels must be written too
            // and the alpha test is off.
            d->SetRenderState(D3DRS_ALPHATESTENABLE, blendMode == 3 ? FALSE : TRUE);
            // Alpha is blended apart from colour, as source times one plus target times zero: the
            // target's alpha becomes the source's in any blend mode.
            d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
            d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
            d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
            d->SetRenderState(D3DRS_SRCBLEND, r.src);
            d->SetRenderState(D3DRS_DESTBLEND, r.dst);
            d->SetRenderState(D3DRS_BLENDOP, r.op);
        }
    }
    if (s->filter != filter) {
        flushBatch();
        filter = s->filter;
        if (d) {
            const D3DTEXTUREFILTERTYPE f = filter == 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, f);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, f);
        }
    }
    if (s->uAddress != addressU) {
        flushBatch();
        addressU = s->uAddress;
        if (d && addressU < 3)
            d->SetSamplerState(0, D3DSAMP_ADDRESSU, kAddress[addressU]);
    }
    if (s->vAddress != addressV) {
        flushBatch();
        addressV = s->vAddress;
        if (d && addressV < 3)
            d->SetSamplerState(0, D3DSAMP_ADDRESSV, kAddress[addressV]);
    }
}

void SprtCtrlInf::setStageMode(int mode)
{
    if (mode == stageMode)
        return;
    // Mode 0 multiplies the texture by the vertex colour and mode 1 by the texture factor; mode 2
    // shows the vertex colour alone; other modes multiply colour but take alpha from the vertex
    // only. A cached 0xff equals none of the modes 0 to 3, which forces the full set.
    flushBatch();
    stageMode = static_cast<uint8_t>(mode);
    IDirect3DDevice9* d = dev();
    if (!d)
        return;
    switch (mode) {
    case 0:
        setStage(d, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_DIFFUSE);
        break;
    case 1:
        setStage(d, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR);
        break;
    case 2:
        setStage(d, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE);
        break;
    default:
        setStage(d, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE);
        break;
    }
}

void SprtCtrlInf::setDiffuseArgs()
{
    // Keeps the stage's operations and swaps only the second arguments to the vertex colour. It
    // has to follow setStageMode, which would otherwise put the mode's own arguments back.
    if (IDirect3DDevice9* d = dev()) {
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    // The stage's arguments no longer match every cached mode; the next
    // stage-mode change sets them all again.
    if (stageMode == 1)
        stageMode = 0xff;
}

// --- Dispatch ----------------------------------------------------------------

int SprtCtrlInf::drawSprt(SprtInf* s)
{
    // The callback runs before the tests below, so it is called for hidden instances as well and
    // can still decide whether this one is drawn.
    if (s->drawFunc)
        callSprtDrawFunc(s);
    if (!s->drawable || !s->visible || s->deleteState != 0)
        return -1;
    const uint8_t t = s->renderType;
    // Relies on the numbering of the render types: the quad kinds are those up to kRender3DQuad,
    // plus the fogged quad. A type inserted among them changes this test.
    const bool quadType = t <= kRender3DQuad || t == kRender3DQuadFog;
    // Both alphas have to be zero, because the gradient modes use the second colour too.
    if (quadType && (s->color >> 24) == 0 && (s->color2 >> 24) == 0)
        return -1;
    // The default for each instance; draw3DQuad and draw3DStrip turn depth writing on themselves
    // unless the instance forbids it.
    sprtSetZWrite(false);
    switch (t) {
    case kRenderQuad:
        s->calcQuad();
        return pushQuad(s, kPushSnap);
    case kRenderQuadRotated:
    case kRenderQuadRotatedToo:
        s->calcQuadRotated();
        return pushQuad(s, 0);
    case kRenderQuadUnsnapped:
        s->calcQuad();
        return pushQuad(s, 0);
    case kRenderBillboard:
        if (!s->projectBillboard())
            return -1;
        return pushQuad(s, 0);
    case kRender3DSprite:
        return drawSprite3D(s, false);
    case kRender3DSpriteFog:
        return drawSprite3D(s, true);
    case kRenderBillboardFog:
        return drawFoggedBillboard(s);
    case kRender3DQuad:
        return draw3DQuad(s);
    case kRender3DQuadFog: {
        // draw3DQuad issues its draw call at once instead of batching, so the fog can be switched
        // off again as soon as it returns.
        sprtSetFog(true);
        const int r = draw3DQuad(s);
        sprtSetFog(false);
        return r;
    }
    case kRenderRing:
    case kRenderStrip:
    case kRenderArc:
    case kRenderArcFrom:
        return drawStrip(s, static_cast<sprtVERTEXC*>(s->extraData),
                         sprtVertexCount(s, sizeof(sprtVERTEXC)));
    // Unlike sprtVertexCount this does not ask for vertexRoom, but it still limits the count to
    // what extraSize holds. The doubling is done in 64 bits so that a large vars.i[0] cannot
    // overflow.
    case kRenderFan:
        // A fan's vertices are handed over by the game object that owns it.
        return drawFan(s, static_cast<sprtVERTEXC*>(s->extraData),
                       s->extraData ? static_cast<int>(std::min<int64_t>(
                                          2 * static_cast<int64_t>(std::max(s->vars.i[0], 0)),
                                          s->extraSize / static_cast<int>(sizeof(sprtVERTEXC))))
                                    : 0);
    case kRenderCylinderBand:
    case kRenderFlatRing:
        return draw3DStrip(s, static_cast<const sprtVERTEX3D*>(s->extraData),
                           sprtVertexCount(s, sizeof(sprtVERTEX3D)));
    default:
        if ((t >= kRenderRect && t <= kRenderSoftRectGradient) ||
            (t >= kRenderLine && t <= kRenderStarBandInside))
            return drawShape(s);
        return 0;
    }
}

int sprtVertexCount(const SprtInf* s, size_t vertexSize)
{
    if (!s->extraData || !s->vertexRoom || s->vars.i[0] <= 0)
        return 0;
    // Two vertices per step, limited to what the buffer holds. With vars.i[0] = 20 and 720 bytes
    // of 24-byte vertices, 40 are wanted and 30 returned.
    const int64_t want = 2 * static_cast<int64_t>(s->vars.i[0]);
    const int64_t room = static_cast<int64_t>(s->extraSize) / static_cast<int64_t>(vertexSize);
    return static_cast<int>(std::min(want, room));
}

// --- 3D sprites --------------------------------------------------------------

void SprtCtrlInf::buildSprtMatrix(SprtInf* s)
{
    D3DXMATRIX m = toD3DX(s->modelMatrix);
    m._11 *= s->scale.x * s->scale2.x;
    m._22 *= s->scale.y * s->scale2.y;
    // Cleared before rotating, since the rotation would otherwise swing the offset around the
    // origin. The model's own offset is added back unrotated below.
    m._41 = m._42 = m._43 = 0.0f;
    rotateMatrix(m, *s->getWorldRotation(), 0);
    s->rotationChanged = 0;
    s->scaleChanged = 0;
    Vec3Inf t = rawPos(s);
    t.x += s->modelMatrix.m[3][0];
    t.y += s->modelMatrix.m[3][1];
    t.z += s->modelMatrix.m[3][2];
    // An instance without a parent may be placed relative to the screen: at 1280 x 960 this adds
    // 640 and 256. The other branch needs a parent, so the two never both apply, and it adds only
    // the direct parent's position.
    if (s->originMode && !s->parent) {
        t.x += static_cast<float>(sprtScreenWidth() / 2);
        t.y += static_cast<float>(sprtScreenHeight() - 448) * 0.5f;
    } else if (followsDirectParent(s)) {
        const Vec3Inf p = rawPos(s->parent);
        t.x += p.x;
        t.y += p.y;
        t.z += p.z;
    }
    m._41 = t.x;
    m._42 = t.y;
    m._43 = t.z;
    fromD3DX(worldMatrix, m);
}

int SprtCtrlInf::drawSprite3D(SprtInf* s, bool fog)
{
    buildSprtMatrix(s);
    const ViewInf* v = sprtCurrentView();
    if (!v)
        return -1;
    // The corners of the 256-unit template quad, placed by the world matrix
    // and projected into the current view.
    static constexpr float kCorner[4][2] = {{-128, -128}, {128, -128}, {-128, 128}, {128, 128}};
    const D3DXMATRIX m = toD3DX(worldMatrix);
    const uint32_t base = quadColour(s);
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 local(kCorner[i][0], kCorner[i][1], 0.0f), world, screen;
        D3DXVec3TransformCoord(&world, &local, &m);
        // One corner outside the depth range drops the whole sprite; there is no clipping against
        // the near plane.
        if (!project(*v, world, screen))
            return -1;
        scratch[i].x = screen.x;
        scratch[i].y = screen.y;
        scratch[i].z = screen.z;
        scratch[i].rhw = 1.0f;
        if (fog) {
            // Fog is worked out per corner, so a large sprite shades across its surface. The limit
            // of 1 keeps a corner beyond the fog's end at exactly the fog colour with alpha 0.
            const D3DXVECTOR3 e = world - v->eye;
            scratch[i].color =
                fogColour(base, *v, std::min(fogFactor(*v, D3DXVec3Length(&e)), 1.0f));
        }
    }
    return pushQuad(s, fog ? kPushKeepColours : 0);
}

int SprtCtrlInf::drawFoggedBillboard(SprtInf* s)
{
    if (!s->projectBillboard())
        return -1;
    // Needs no null test: projectBillboard has already failed if there is no current view.
    const ViewInf* v = sprtCurrentView();
    Vec3Inf p = rawPos(s);
    if (s->originMode && !s->parent) {
        p.x += static_cast<float>(sprtScreenWidth()) * 0.5f;
        p.y += static_cast<float>(sprtScreenHeight() - 448) * 0.5f;
    }
    const float dx = p.x - v->eye.x, dy = p.y - v->eye.y, dz = p.z - v->eye.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float f = fogFactor(*v, dist);
    if (f >= 1.0f)
        return -1;
    uint32_t c = fogColour(quadColour(s), *v, f);
    if (s->flags & kSprtNearFade) {
        const float outer = s->nearFade[0], inner = s->nearFade[1];
        // At or inside the inner distance the billboard is not drawn; between inner and outer its
        // alpha rises linearly. With inner 100 and outer 200, a distance of 150 gives k = 0.5 and
        // turns an alpha of 255 into 127. The test for outer > inner keeps the division from a
        // zero span.
        if (!(dist > inner))
            return -1;
        if (dist < outer && outer > inner) {
            const float k = 1.0f - (outer - dist) / (outer - inner);
            c = (c & 0x00FFFFFF) |
                static_cast<uint32_t>(std::clamp(static_cast<int>((c >> 24) * k), 0, 255)) << 24;
        }
    }
    for (sprtVERTEXC& q : scratch)
        q.color = c;
    return pushQuad(s, kPushKeepColours);
}

void SprtCtrlInf::setTextureTransform(SprtInf* s, const SprtDataInf* d)
{
    const bool moved = s->texScroll.x != 0.0f || s->texScroll.y != 0.0f || s->texScale.x != 1.0f ||
                       s->texScale.y != 1.0f;
    if (d == lastSprite && !moved)
        return;
    lastSprite = d;
    D3DXMATRIX t;
    D3DXMatrixIdentity(&t);
    // Maps the quad buffer's 0..1 coordinates onto the sprite's part of the texture. For
    // two-component coordinates Direct3D takes the translation from the third row, hence _31 and
    // _32. With _11 = 0.25 and _31 = 0.5, u runs from 0.5 to 0.75.
    t._11 = s->texMatrix.m[0][0] * s->texScale.x;
    t._22 = s->texMatrix.m[1][1] * s->texScale.y;
    // The sprite's own corner of the texture, then the scroll.
    t._31 = s->uv[0].x + s->texScroll.x;
    t._32 = s->uv[0].y + s->texScroll.y;
    if (IDirect3DDevice9* dv = dev())
        dv->SetTransform(D3DTS_TEXTURE0, &t);
}

int SprtCtrlInf::draw3DQuad(SprtInf* s)
{
    // This quad is drawn at once, so the batched quads before it must go out first to keep the
    // drawing order.
    flushBatch();
    if (s->flags & kSprtNoDepthWrite)
        sprtSetZWrite(false);
    else
        sprtSetZWrite(true);
    const float k = sprtSizeScale(s);
    D3DXMATRIX m = toD3DX(s->modelMatrix);
    m._11 *= s->scale.x * s->scale2.x * k;
    m._22 *= s->scale.y * s->scale2.y * k;
    m._41 = m._42 = m._43 = 0.0f;
    rotateMatrix(m, *s->getWorldRotation(), s->rotationOrder);
    const Vec3Inf raw = rawPos(s);
    // The pivot is scaled like the instance but not rotated, and it moves the position instead of
    // the vertices, which are fixed in the buffer. The depth below is taken from raw, whatever
    // toWorldPos does to z.
    Vec3Inf at{raw.x - s->pivot.x * s->scale.x * s->scale2.x,
               raw.y - s->pivot.y * s->scale.y * s->scale2.y, raw.z};
    s->toWorldPos(at);
    m._41 = at.x;
    m._42 = at.y;
    m._43 = raw.z;
    fromD3DX(worldMatrix, m);
    setBlendMode(s);
    // The buffer's vertices carry no colour, so it travels in the texture factor, which stage mode
    // 1 multiplies in. Any non-zero colour mode picks the second colour.
    const uint32_t factor = modulated(s->colorMode ? s->color2 : s->color);
    IDirect3DDevice9* d = dev();
    if (factor != texFactor) {
        texFactor = factor;
        if (d)
            d->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    }
    if (d)
        d->SetTransform(D3DTS_WORLD, &m);
    const SprtDataInf* sd = s->getSpriteData();
    bindTexture(sd ? sd->key : -1);
    setTextureTransform(s, sd);
    // DrawPrimitiveUP unbinds stream 0. pushQuad and draw3DStrip leave the mode at 1 and 5, so the
    // buffer is bound again here after either of them.
    if (vertexMode != 2) {
        if (d) {
            d->SetStreamSource(0, quadBuffer, 0, sizeof(sprtVERTEXQ));
            d->SetFVF(kFvfQuad);
        }
        vertexMode = 2;
    }
    setStageMode(1);
    // The buffer holds one quad of four vertices per anchor pair, rows by vertical anchor.
    // Vertical 1 with horizontal 2 starts at 4 * (3 + 2) = 20. The layout must match
    // createQuadVertexBuffer.
    const int first = 4 * (3 * anchorRow(s->vAnchor) + anchorRow(s->hAnchor));
    if (d && quadBuffer)
        d->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(first), 2);
    ++stats.drawCalls;
    return 0;
}

int SprtCtrlInf::draw3DStrip(SprtInf* s, const sprtVERTEX3D* v, int count)
{
    if (!s->drawable || !s->visible)
        return -1;
    // A strip of n vertices makes n - 2 triangles, so fewer than three draw nothing and would make
    // the count below invalid.
    if (!v || count < 3)
        return -1;
    flushBatch();
    if (s->flags & kSprtNoDepthWrite)
        sprtSetZWrite(false);
    else
        sprtSetZWrite(true);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = s->scale.x * s->scale2.x;
    m._22 = s->scale.y * s->scale2.y;
    // Takes the instance's own rotation and position; unlike the 3D quads, a strip does not add
    // its parent's.
    rotateMatrix(m, s->rotation, 0);
    const Vec3Inf raw = rawPos(s);
    m._41 = raw.x;
    m._42 = raw.y;
    m._43 = raw.z;
    if (s->originMode == 0 && !s->parent)
        m._41 += static_cast<float>((sprtScreenWidth() - 640) / 2);
    fromD3DX(worldMatrix, m);
    IDirect3DDevice9* d = dev();
    if (d)
        d->SetTransform(D3DTS_WORLD, &m);
    setBlendMode(s);
    const SprtDataInf* sd = s->getSpriteData();
    bindTexture(sd ? sd->key : -1);
    setTextureTransform(s, sd);
    setStageMode(1);
    if (vertexMode != 5) {
        if (d)
            d->SetFVF(kFvf3D);
        vertexMode = 5;
    }
    // Must come after setStageMode(1), which selects the texture factor, and before the draw, so
    // that the strip is coloured by its vertices.
    setDiffuseArgs();
    if (d)
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(count - 2), v,
                           sizeof(sprtVERTEX3D));
    ++stats.drawCalls;
    return 0;
}

void SprtCtrlInf::createQuadVertexBuffer()
{
    IDirect3DDevice9* d = dev();
    // An existing buffer is kept, so rebuilding it takes a releaseQuadVertexBuffer first. Being in
    // the managed pool, it survives a device reset.
    if (!d || quadBuffer)
        return;
    if (FAILED(d->CreateVertexBuffer(36 * sizeof(sprtVERTEXQ), 0, kFvfQuad, D3DPOOL_MANAGED,
                                     &quadBuffer, nullptr)))
        return;
    void* p = nullptr;
    if (SUCCEEDED(quadBuffer->Lock(0, 0, &p, 0))) {
        sprtVERTEXQ* v = static_cast<sprtVERTEXQ*>(p);
        // Start coordinates in anchorRow's order: centred (-128 to 128), starting at the origin (0
        // to 256), ending at it (-256 to 0).
        static constexpr float kFrom[3] = {-128, 0, -256};
        for (int vq = 0; vq < 3; ++vq) {
            for (int hq = 0; hq < 3; ++hq) {
                sprtVERTEXQ* q = v + 4 * (3 * vq + hq);
                const float x0 = kFrom[hq], y0 = kFrom[vq];
                q[0] = {x0, y0, 0, 0, 0};
                q[1] = {x0 + 256, y0, 0, 1, 0};
                q[2] = {x0, y0 + 256, 0, 0, 1};
                q[3] = {x0 + 256, y0 + 256, 0, 1, 1};
            }
        }
        std::memcpy(quadTemplate, v, sizeof quadTemplate);
        quadBuffer->Unlock();
    }
    d->SetStreamSource(0, quadBuffer, 0, sizeof(sprtVERTEXQ));
}

void SprtCtrlInf::releaseQuadVertexBuffer()
{
    if (quadBuffer) {
        quadBuffer->Release();
        quadBuffer = nullptr;
    }
}

void SprtCtrlInf::invalidateAfterReset()
{
    textureKey = -1;
    // Lies outside the ten blend rows, so the next instance with a regular mode sends its blend
    // states again.
    blendMode = 11;
    vertexMode = 0xff;
    texFactor = 0xFFFFFFFF; // as the default states set it
}

void SprtCtrlInf::invalidateAfterDirectDraw()
{
    textureKey = -1;
    blendMode = 11;
    vertexMode = 0xff;
    // Makes the next 3D draw of a sprite send its texture transform again, even if it is the
    // sprite drawn last.
    lastSprite = nullptr;
}

void SprtCtrlInf::invalidateAfterStageDraw()
{
    invalidateAfterDirectDraw();
    stageMode = 0xff;
}

void SprtCtrlInf::resetModulation()
{
    modulateOn = 0;
    std::memset(modulate, 128, sizeof modulate);
}

void SprtCtrlInf::invalidateAtFrameStart()
{
    invalidateAfterDirectDraw();
    stageMode = 0xff;
    // Filter and stage mode are forgotten as well here, while the cached address modes are kept.
    filter = 0xff;
    sideOffsetX = sideOffsetY = 0;
}
