/*
 * Runs the effects that are coded rather than scripted: an initialiser allocates a block on the
 * effect's instance, and the tick, draw, destroy and interrupt functions find that block again
 * through the instance. spawnSprtEffect looks the kind up in g_sprtEffectKinds, runs the
 * initialiser, then stores the kind's function numbers on the instance. A failed allocation is not
 * reported at spawn; it shows as a tick that ends the effect and a draw that does nothing. The
 * screen switch and the swarm drive other script-run instances, while trails, sparks, pillar and
 * ribbon build their own vertices as their timers advance. Random values come from the shared
 * g_randAux, so the order of draws affects what later effects get.
 */
#include "core/sprite/sprteffect.h"

#include "core/random.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtenv.h"

#include <d3d9.h>

#include <cmath>
#include <new>

// A group here may be null or not ready, so its users test for both before taking a script from
// it.
SprtEffectFilesInf g_sprtEffectFiles;

namespace {

// Null when the instance has no block or one smaller than T. Only the size is compared, not the
// type, so an effect's functions must be paired with the initialiser that made its block.
template <typename T> T* blockOf(SprtInf* s)
{
    if (!s->extraData || s->extraSize < static_cast<int>(sizeof(T)))
        return nullptr;
    return static_cast<T*>(s->extraData);
}

// Hands back raw storage: no constructor of T runs here, so a member that needs one must be built
// in place, as initScreenSwitch does.
template <typename T> T* newBlock(SprtInf* s)
{
    void* p = s->allocExtra(static_cast<int>(sizeof(T)));
    return p ? static_cast<T*>(p) : nullptr;
}

float unitRand()
{
    return randUnit(g_randAux);
}

float signedRand()
{
    return randSignedUnit(g_randAux);
}

// True when the timer's whole count moved since the last tick. Work done once per count is guarded
// by this, so a count that stays put for several ticks does not repeat it.
bool newFrame(const TimerInf& t)
{
    return t.current != t.previous;
}

// previous is written last so that the caller's value stands whatever timerSet leaves there.
// Starting with 1 and 0, or 0 and -1, makes the first tick count as a new frame.
void startTimer(TimerInf& t, int current, int previous)
{
    timerSet(t, current);
    t.previous = previous;
}

// Only the low eight bits of `a` are kept, so 256 would wrap to 0; callers keep it within 0 to
// 255. withAlpha(0xFF505050, 239) gives 0xEF505050.
uint32_t withAlpha(uint32_t c, int a)
{
    return (c & 0x00FFFFFF) | static_cast<uint32_t>(a & 0xFF) << 24;
}

// --- Kind 0: screen switch -----------------------------------------------------

struct ScreenSwitchBlock {
    // These instances live inside the raw block, so they are built with placement new and must be
    // destroyed by hand before the block goes.
    SprtInf panels[4];
    SprtInf mask;
    // Only state 0 allows the masked drawing; with other values the panels are drawn alone.
    int32_t state;
    // Counts ticks; interrupt 1 restarts it, and it limits the effect's life only once `ending` is
    // set.
    int32_t counter;
    int32_t ending;
};

// Frees what an embedded instance's script made: its children are in no list
// (the embedded instance has none), so nothing else would give their pool
// slots back.
void freeDescendants(SprtInf* s)
{
    // Takes the head anew on each pass, because unlinking the child moves the list on.
    // Grandchildren go first, while the child that holds their list still exists.
    while (ListLinkInf* l = s->childrenHead.next) {
        SprtInf* c = static_cast<SprtInf*>(l->node);
        freeDescendants(c);
        listUnlink(&c->childNode);
        if (g_sprtCtrl)
            g_sprtCtrl->freeSprt(c);
    }
}

// Serves both the first start and a later change of script, so it first frees what the previous
// script made. Without a usable script the panel is switched off instead. The closing update runs
// the new script once straight away, ahead of the effect's next tick.
void preparePanel(SprtGroupInf* file, SprtInf& p, int script)
{
    freeDescendants(&p);
    if (!file || !file->ready() || !file->hasScript(script)) {
        p.offset = -1;
        p.drawable = 0;
        return;
    }
    file->setupSprt(&p, script);
    // The panel belongs to no other instance, so links left by the set-up are cut before the
    // update can use them.
    p.posParent = nullptr;
    p.parent = nullptr;
    p.update();
}

void placePanels(ScreenSwitchBlock* b)
{
    for (SprtInf& p : b->panels)
        p.entityPos = Vec3Inf{320, 240, 0};
}

// A mode that was set explicitly wins. Otherwise mode 1 applies the render scale to both position
// and size.
void scaleUnlessSet(SprtInf* s)
{
    if (!(s->flags & kSprtDisplayScaleSet))
        s->displayScaleMode = 1;
}

int initScreenSwitch(SprtInf* s, const effectSpawnRecord*, int)
{
    ScreenSwitchBlock* b = newBlock<ScreenSwitchBlock>(s);
    if (!b)
        return 0;
    // The instances must be constructed before preparePanel, which starts by walking their child
    // lists.
    for (SprtInf& p : b->panels)
        new (&p) SprtInf;
    new (&b->mask) SprtInf;
    SprtGroupInf* file = g_sprtEffectFiles.screenSwitch[0];
    for (int k = 0; k < 4; ++k)
        preparePanel(file, b->panels[k], 3 + k);
    placePanels(b);
    s->layer = 50;
    s->originMode = 0;
    scaleUnlessSet(s);
    preparePanel(file, b->mask, 11);
    return 0;
}

// Destination alpha can only be used if the back buffer stores it, so any format but A8R8G8B8, and
// any failed call, answers false.
bool alphaBackBuffer()
{
    IDirect3DDevice9* d = sprtDevice();
    IDirect3DSurface9* back = nullptr;
    if (!d || FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return false;
    D3DSURFACE_DESC desc;
    const bool alpha = SUCCEEDED(back->GetDesc(&desc)) && desc.Format == D3DFMT_A8R8G8B8;
    // GetBackBuffer added a reference; keeping it would make a later device reset fail.
    back->Release();
    return alpha;
}

// Clears the destination alpha of the whole picture.
void clearDestinationAlpha(SprtCtrlInf& c)
{
    IDirect3DDevice9* d = sprtDevice();
    // Quads already queued must be drawn under the states they were queued for, before those
    // states change.
    c.flushBatch();
    if (!d)
        return;
    // The quad's alpha is 0, so an active alpha test could reject every pixel of it.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    // Colour is source times 0 plus destination times 1, so the picture stays as it is. Alpha
    // below uses the opposite factors: 0 times 1 plus the old alpha times 0, which leaves 0
    // everywhere.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    // Both stages take the vertex colour alone, so whatever texture is bound has no influence.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const float x0 = c.originX, y0 = c.originY;
    const float x1 = x0 + static_cast<float>(sprtScreenWidth());
    const float y1 = y0 + static_cast<float>(sprtScreenHeight());
    const sprtVERTEXP v[4] = {
        {x0, y0, 0, 1, 0}, {x1, y0, 0, 1, 0}, {x0, y1, 0, 1, 0}, {x1, y1, 0, 1, 0}};
    d->SetFVF(kFvfScreen);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(sprtVERTEXP));
    ++c.stats.drawCalls;
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // No instance has blend mode 11, so the next one sets its states again;
    // the stage and vertex caches no longer match the device either.
    c.blendMode = 11;
    c.stageMode = 0xff;
    c.vertexMode = 0xff;
    // From here on alpha accumulates: source alpha times itself plus what is stored. A panel pixel
    // of alpha 0.5 over the cleared 0 leaves 0.25 for the mask to work with.
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
}

// --- Kind 1: swarm -------------------------------------------------------------

Vec3Inf polar(float r, float a)
{
    return Vec3Inf{r * std::cos(a), r * std::sin(a), 0};
}

// A vector shorter than 0.01 comes back unscaled, which avoids dividing by almost nothing when two
// points coincide. (3, 4, 0) becomes (0.6, 0.8, 0).
Vec3Inf unitOrSame(Vec3Inf v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len >= 0.01f ? vec3Scale(v, 1.0f / len) : v;
}

int initSwarm(SprtInf* s, const effectSpawnRecord*, int)
{
    EffectSwarmBlock* b = newBlock<EffectSwarmBlock>(s);
    if (b)
        startTimer(b->spawn, 0, -1);
    return 0;
}

// Adds four children on each new count from 0 to 49. Count f fills slots 4f to 4f + 3, so count 49
// ends at slot 199, the last one that effectSwarmTick visits.
void spawnSwarmChildren(SprtInf* s, EffectSwarmBlock* b)
{
    const int f = b->spawn.current;
    if (!newFrame(b->spawn) || f < 0 || f >= 50)
        return;
    SprtGroupInf* file = g_sprtEffectFiles.effect[s->side ? 1 : 0];
    if (!file || !file->ready())
        return;
    static constexpr int kScripts[4] = {143, 143, 143, 144};
    for (int k = 0; k < 4; ++k) {
        SprtInf* c = nullptr;
        // A reference into the block, so the handle createSprt writes is the one later ticks and
        // the destroy function read.
        SprtID& id = b->children[4 * f + k];
        file->createSprt(&id, kScripts[k], nullptr, 0.0f, -1,
                         s->side ? uint32_t{kCreateRightSide} : 0u, &c);
        if (!id || !c)
            continue;
        c->color = s->color;
        c->vars.i[0] = s->vars.i[0];
        if (k == 3) {
            uint32_t rgb = 0;
            // The fourth child's channels are each 44 minus the swarm's, modulo 256: 16 becomes
            // 28, and 255 becomes 45. Masking before the shift keeps a borrow from spilling into
            // the next channel. Alpha is carried over unchanged.
            for (int sh = 0; sh < 24; sh += 8)
                rgb |= ((44u - ((s->color >> sh) & 0xFF)) & 0xFF) << sh;
            c->color = (c->color & 0xFF000000) | rgb;
        }
    }
}

// Flies a child along two Hermite curves: from near centreA to near centreB, then on to near the
// emitter. The state goes from 0 to 1 when the first starts and to 2 when the second does, after
// which the child is left alone. With vars.i[0] at 60, the second curve starts once the child's
// age reaches 61.
void steerSwarmChild(SprtInf* s, EffectSwarmBlock* b, int i, SprtInf* c)
{
    const int frames = s->vars.i[0];
    if (b->states[i] == 0) {
        // Each draw goes into a named local because C++ leaves the evaluation order of function
        // arguments open; this way the same generator state gives the same path.
        const float u1 = unitRand(), alpha = kPi * signedRand();
        const Vec3Inf p1 = vec3Add(b->centreA, polar(150 * u1, alpha));
        const float u2 = unitRand(), beta = kPi * signedRand();
        const Vec3Inf p2 = vec3Add(b->centreB, polar(50 * u2, beta));
        const Vec3Inf d = unitOrSame(vec3Sub(p2, p1));
        const Vec3Inf e = unitOrSame(vec3Sub(b->emitter, p2));
        const float u3 = unitRand(), u4 = unitRand();
        // The tangent at the joint points between the direction of the first leg and the direction
        // to the emitter, so the path bends towards its goal there.
        const Vec3Inf t2 = vec3Scale(unitOrSame(vec3Add(d, e)), 200 * (1 + u3));
        const Vec3Inf t1 = vec3Scale(unitOrSame(vec3Sub(p2, p1)), 100 * (1 + u4));
        interpStartHermiteVec3(c->posInterp, frames, p1, p2, t1, t2);
        c->interpsMayRun = 1;
        // End point and tangent are kept for the second curve, which starts from exactly these and
        // so joins without a jump or a kink.
        b->ends[i] = p2;
        b->tangents[i] = t2;
        b->states[i] = 1;
    } else if (b->states[i] == 1 && c->ageTimer.current >= frames + 1) {
        const float u5 = unitRand(), gamma = kPi * signedRand();
        // Uses the emitter's place at this moment; if the emitter moves later, the child's target
        // does not.
        const Vec3Inf q = vec3Add(b->emitter, polar(20 * u5, gamma));
        const float u6 = unitRand(), delta = kPi * signedRand();
        const Vec3Inf t3 = polar(20 * u6, delta);
        interpStartHermiteVec3(c->posInterp, frames, b->ends[i], q, b->tangents[i], t3);
        c->interpsMayRun = 1;
        b->states[i] = 2;
    }
}

// --- Kinds 2 to 4: trails and sparks ---------------------------------------------

struct EffectSparkBlock {
    // Members that tickPolyline and drawPolylineOf use carry the same names as in
    // EffectTrailBlock, since both templates accept either block.
    Vec2Inf points[20];
    uint32_t colours[20];
    float heading;
    TimerInf timer;
};

// Grows the line by one point per new count. The timer's count is also the number of points laid
// so far, hence the index of the next one; reaching `count` ends the effect before the arrays can
// be overrun.
template <typename B> int tickPolyline(B* b, int count, float minLength, float spread, float turn)
{
    const int n = b->timer.current;
    if (n >= count)
        return 1;
    if (newFrame(b->timer) && n >= 0) {
        // Only points already laid fade, by 16 per step and never below 0: 255 falls to 15 in
        // fifteen steps and to 0 in the sixteenth. The new point starts with the colour the
        // initialiser gave it.
        for (int i = 0; i < n; ++i) {
            const int a = static_cast<int>(b->colours[i] >> 24);
            b->colours[i] = withAlpha(b->colours[i], a < 16 ? 0 : a - 16);
        }
        const float len = minLength + spread * unitRand();
        Vec2Inf p{std::cos(b->heading) * len, std::sin(b->heading) * len};
        // Points are stored as running sums, not as steps, so each new one is built on its
        // predecessor.
        if (n > 0) {
            p.x += b->points[n - 1].x;
            p.y += b->points[n - 1].y;
        }
        b->points[n] = p;
        b->heading = normalizeAngle(b->heading + turn * signedRand());
    }
    timerTick(b->timer);
    return 0;
}

template <typename B> int drawPolylineOf(SprtInf* s, B* b, int count)
{
    if (!b || !g_sprtCtrl)
        return 0;
    g_sprtCtrl->setBlendMode(s);
    Vec3Inf at;
    s->getWorldPos(&at);
    int n = b->timer.current;
    // Limits the count to the arrays' size, whatever the timer holds, so the polyline reads only
    // existing points.
    n = n < 0 ? 0 : (n > count ? count : n);
    g_sprtCtrl->drawPolyline(n, at.x, at.y, b->points, b->colours);
    return 0;
}

int initTrail(SprtInf* s, const effectSpawnRecord* rec, int side, bool additive)
{
    EffectTrailBlock* b = newBlock<EffectTrailBlock>(s);
    if (!b)
        return 0;
    b->heading = kPi * signedRand();
    // Point 0 is set below, so the count starts at 1 and the first tick lays point 1.
    startTimer(b->timer, 1, 0);
    for (int i = 0; i < 64; ++i)
        b->colours[i] = additive ? 0xFF0080FF : 0xFF505050;
    // The first eight points run through 255, 223 and so on down to 31, in red for the additive
    // trail and in blue for the grey one. Point 1 becomes 0xFFDF80FF or 0xFF5050DF.
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = static_cast<uint32_t>(255 - 32 * i);
        b->colours[i] =
            additive ? (b->colours[i] & 0xFF00FFFF) | v << 16 : (b->colours[i] & 0xFFFFFF00) | v;
    }
    // Alpha over the second half is a sawtooth: from 255 at point 32 down to 15 at point 47, then
    // again from 255 at point 48.
    for (int i = 32; i < 64; ++i)
        b->colours[i] = withAlpha(b->colours[i], 255 - ((16 * (i - 32)) % 256));
    const float x = rec ? rec->x : 0.0f, y = rec ? rec->y : 0.0f, z = rec ? rec->z : 0.0f;
    s->entityPos = Vec3Inf{x, y, z};
    s->originMode = 1;
    if (!additive) {
        b->points[0] = Vec2Inf{0, 0};
        s->layer = 19;
        s->blendMode = 0;
        return 0;
    }
    b->points[0] = Vec2Inf{x + (side ? 476.0f : 164.0f), y + 16.0f};
    b->side = side;
    s->layer = 15;
    s->blendMode = 1;
    s->startAlphaInterp(64, 0, 255, 0);
    return 0;
}

// The kinds table holds initialisers with three parameters, so this and initTrailGrey fix the
// fourth.
int initTrailAdditive(SprtInf* s, const effectSpawnRecord* rec, int side)
{
    return initTrail(s, rec, side, true);
}

int initTrailGrey(SprtInf* s, const effectSpawnRecord* rec, int side)
{
    return initTrail(s, rec, side, false);
}

int initSpark(SprtInf* s, const effectSpawnRecord* rec, int)
{
    EffectSparkBlock* b = newBlock<EffectSparkBlock>(s);
    if (!b)
        return 0;
    b->heading = kPi * signedRand();
    startTimer(b->timer, 1, 0);
    const uint32_t c = rec ? rec->color : 0xFFFFFFFF;
    for (int i = 0; i < 20; ++i)
        b->colours[i] = c;
    // The last ten points replace the record's alpha with 255 falling by 24 each, down to 39 at
    // point 19; the first ten keep the record's own.
    for (int i = 10; i < 20; ++i)
        b->colours[i] = withAlpha(c, 255 - 24 * (i - 10));
    b->points[0] = Vec2Inf{0, 0};
    s->entityPos = rec ? Vec3Inf{rec->x, rec->y, rec->z} : Vec3Inf{};
    s->layer = 19;
    s->originMode = 1;
    s->blendMode = 0;
    return 0;
}

// --- Kinds 5 and 6: pillar and ribbon --------------------------------------------

struct EffectPillarBlock {
    // Two vertices for each of the 40 segments; buildPairs relies on this ratio, and the ribbon's
    // 32 and 16 follow it too.
    sprtVERTEX3D v[80];
    Vec3Inf segments[40];
    float heading;
    float spin;
    TimerInf timer;
    int32_t side;
};

struct EffectRibbonBlock {
    sprtVERTEX3D v[32];
    Vec3Inf segments[16];
    TimerInf timer;
};

int initPillar(SprtInf* s, const effectSpawnRecord* rec, int side)
{
    // Comes before the allocation, so the shared generator advances by one draw even when no block
    // can be had.
    signedRand(); // drawn and not used
    EffectPillarBlock* b = newBlock<EffectPillarBlock>(s);
    if (!b)
        return 0;
    for (Vec3Inf& v : b->segments)
        v = Vec3Inf{0, 0, 4.0f};
    // Ten degrees in radians, the lower bound between which and thirty degrees effectPillarTick
    // lets the heading wander.
    b->heading = 0.1745329f;
    b->spin = 0;
    startTimer(b->timer, 1, 0);
    b->side = side;
    s->entityPos = rec ? Vec3Inf{rec->x, rec->y, rec->z} : Vec3Inf{};
    s->layer = 15;
    s->originMode = 1;
    return 0;
}

int initRibbon(SprtInf* s, const effectSpawnRecord* rec, int)
{
    signedRand(); // drawn and not used
    EffectRibbonBlock* b = newBlock<EffectRibbonBlock>(s);
    if (!b)
        return 0;
    for (Vec3Inf& v : b->segments)
        v = Vec3Inf{-3.0f, 0, -16.0f};
    startTimer(b->timer, 1, 0);
    s->entityPos = rec ? Vec3Inf{rec->x, rec->y, rec->z} : Vec3Inf{};
    s->layer = 15;
    s->originMode = 1;
    return 0;
}

// Pairs of vertices along the segments: half width `w` (grown by `grow`
// while below 8), v from 0 in steps of `dv`.
void buildPairs(sprtVERTEX3D* v, const Vec3Inf* seg, int pairs, Vec3Inf p, float w, float grow,
                float dv)
{
    // A pair is placed before its segment is added, so the first sits at the start point and the
    // last segment moves no vertex.
    for (int i = 0; i < pairs; ++i) {
        const float vv = dv * static_cast<float>(i);
        v[2 * i] = {p.x + w, p.y, p.z, 0x80FFFFFF, 0.0f, vv};
        v[2 * i + 1] = {p.x - w, p.y, p.z, 0x80FFFFFF, 1.0f, vv};
        // The test precedes the growth: from 0 in steps of 2 the half widths are 0, 2, 4, 6, 8 and
        // then stay at 8. A growth of 0 keeps the starting width.
        if (grow > 0 && w < 8)
            w += grow;
        p = vec3Add(p, seg[i]);
    }
}

// The supervisor's fog on and depth writes off around a 3D strip, each
// through its cached state so that the caches stay in step with the device.
int drawStripFogged(SprtInf* s, const sprtVERTEX3D* v, int count)
{
    if (!g_sprtCtrl)
        return 0;
    sprtSetFog(true);
    sprtSetZWrite(false);
    g_sprtCtrl->draw3DStrip(s, v, count);
    // The states go to fog off and depth writes on, not back to their earlier values, so a caller
    // cannot carry other settings across this call.
    sprtSetFog(false);
    sprtSetZWrite(true);
    return 0;
}

} // namespace

// The row's index is the kind number. Both trail kinds share their function numbers because they
// differ only in what their initialisers write. Keep as many rows as kEffectKinds: a row left out
// would be zeroed, and spawnSprtEffect would call a null initialiser.
const SprtEffectKindInf g_sprtEffectKinds[kEffectKinds] = {
    {"screenswitch.anm", 0, initScreenSwitch, 1, 1, 1, 1},
    {"effect.anm", 0, initSwarm, 2, 2, 2, 2},
    {"effect.anm", 0, initTrailAdditive, 3, 3, 3, 3},
    {"effect.anm", 0, initTrailGrey, 3, 3, 3, 3},
    {"effect.anm", 0, initSpark, 5, 7, 4, 4},
    {"effect.anm", 0, initPillar, 6, 8, 5, 5},
    {"effect.anm", 0, initRibbon, 7, 9, 6, 6},
};

// An unknown kind returns -1 and leaves the instance untouched. The initialiser's result is not
// looked at, so 0 does not prove that a block was allocated.
int spawnSprtEffect(SprtInf* s, int kind, const effectSpawnRecord* rec, int side)
{
    if (kind < 0 || kind >= kEffectKinds)
        return -1;
    const SprtEffectKindInf& k = g_sprtEffectKinds[kind];
    k.init(s, rec, side);
    s->tickFunc = k.tick;
    s->drawFunc = k.draw;
    s->destroyFunc = k.destroy;
    s->interruptFunc = k.interrupt;
    return 0;
}

// --- Kind 0 ------------------------------------------------------------------------

int effectScreenSwitchTick(SprtInf* s)
{
    ScreenSwitchBlock* b = blockOf<ScreenSwitchBlock>(s);
    if (!b)
        return 1;
    int finished = 0;
    // Every panel is updated on each tick, even after others have finished; only all four
    // finishing together in one tick ends the effect here. The mask has no say in it.
    for (SprtInf& p : b->panels)
        finished += p.update() != 0 ? 1 : 0;
    if (finished == 4)
        return 1;
    b->mask.update();
    ++b->counter;
    // After interrupt 1 the effect lasts until the sixtieth tick at most, since the counter was
    // set to 0 and is raised before this test.
    return b->ending && b->counter >= 60 ? 1 : 0;
}

void effectScreenSwitchInterrupt(SprtInf* s, int n)
{
    ScreenSwitchBlock* b = blockOf<ScreenSwitchBlock>(s);
    if (!b)
        return;
    struct Row {
        int n, state, layer, origin;
    };
    // Each row gives an interrupt number, then the state, layer and origin mode it selects.
    // Numbers without a row change nothing. Interrupts 7 and 9 select state 0 and with it the
    // masked drawing.
    static constexpr Row kRows[] = {{7, 0, 35, 0}, {8, 1, 23, 2}, {9, 0, 43, 0}, {10, 3, 35, 0}};
    // Gives the panels their closing scripts, 7 to 10, and starts the countdown; state and layer
    // stay as they were.
    if (n == 1) {
        for (int k = 0; k < 4; ++k)
            preparePanel(g_sprtEffectFiles.screenSwitch[0], b->panels[k], 7 + k);
        b->ending = 1;
        b->counter = 0;
        return;
    }
    for (const Row& r : kRows) {
        if (r.n != n)
            continue;
        b->state = r.state;
        s->layer = r.layer;
        s->originMode = static_cast<uint8_t>(r.origin);
        scaleUnlessSet(s);
        placePanels(b);
    }
}

int effectScreenSwitchDraw(SprtInf* s)
{
    ScreenSwitchBlock* b = blockOf<ScreenSwitchBlock>(s);
    if (!b || !g_sprtCtrl)
        return 0;
    SprtCtrlInf& c = *g_sprtCtrl;
    // The state is tested first, so the device is asked about its back buffer only when the mask
    // could be drawn. The order below matters: alpha is cleared, the panels write theirs, and the
    // mask comes last.
    const bool alpha = b->state == 0 && alphaBackBuffer();
    if (alpha)
        clearDestinationAlpha(c);
    for (SprtInf& p : b->panels)
        c.drawSprt(&p);
    if (alpha) {
        if (IDirect3DDevice9* d = sprtDevice())
            d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
        c.drawSprt(&b->mask);
        // Draws the queued mask now, while the states set for it still hold.
        c.flushBatch();
    }
    return 0;
}

void effectScreenSwitchDestroy(SprtInf* s)
{
    ScreenSwitchBlock* b = blockOf<ScreenSwitchBlock>(s);
    if (!b)
        return;
    // The embedded instances give back what their scripts made, then their
    // own blocks; the block itself goes with the effect instance.
    for (SprtInf& p : b->panels) {
        // Must precede the destructor, because it walks the child list inside the instance.
        freeDescendants(&p);
        p.~SprtInf();
    }
    freeDescendants(&b->mask);
    b->mask.~SprtInf();
}

// --- Kind 1 ------------------------------------------------------------------------

int effectSwarmTick(SprtInf* s)
{
    EffectSwarmBlock* b = blockOf<EffectSwarmBlock>(s);
    if (!b)
        return 1;
    const float r = s->rotation.z;
    b->emitter = s->entityPos;
    // With rotation and vars.f2[2] both 0 and the emitter at the origin, centreA is (300, 0) and
    // centreB is (150, 0), so children fly inwards. All three points are refreshed before any
    // child is steered.
    b->centreA = vec3Add(b->emitter, polar(300, r));
    b->centreB = vec3Add(b->emitter, polar(150, r + s->vars.f2[2]));
    // Spawning comes before the scan, so new children are steered in the same tick and the first
    // tick already finds some alive. If none could be made, the swarm ends at once.
    spawnSwarmChildren(s, b);
    bool any = false;
    for (int i = 0; i < 200; ++i) {
        SprtInf* c = b->children[i].get();
        if (!c)
            continue;
        any = true;
        c->slowdown = s->getSlowdown();
        steerSwarmChild(s, b, i, c);
    }
    if (!any)
        return -1;
    timerTick(b->spawn);
    return 0;
}

void effectSwarmInterrupt(SprtInf* s, int n)
{
    EffectSwarmBlock* b = blockOf<EffectSwarmBlock>(s);
    // Moves the spawn timer ahead; once its count is 50 or more no child is added, and the swarm
    // lasts until the living ones are gone.
    if (b && n == 1)
        timerAddScaled(b->spawn, 300);
}

void effectSwarmDestroy(SprtInf* s)
{
    EffectSwarmBlock* b = blockOf<EffectSwarmBlock>(s);
    if (!b)
        return;
    // The children end with the swarm and give their slots back at their
    // list's next tick instead of lingering until their file goes.
    for (SprtID& id : b->children) {
        SprtInf* c = id.get();
        if (!c)
            continue;
        c->offset = -1;
        c->drawable = 0;
        id.deleteSprt();
    }
}

// --- Kinds 2 to 6 --------------------------------------------------------------------

int effectTrailTick(SprtInf* s)
{
    EffectTrailBlock* b = blockOf<EffectTrailBlock>(s);
    // Steps are 4 plus 5 times a draw long, and the heading turns by a signed draw times 36
    // degrees, so the trail curves gently.
    return b ? tickPolyline(b, 64, 4.0f, 5.0f, 0.2f * kPi) : 1;
}

int effectSparkTick(SprtInf* s)
{
    EffectSparkBlock* b = blockOf<EffectSparkBlock>(s);
    // Turning by up to half a circle lets a spark reverse at any step, which makes it jagged where
    // the trail is smooth.
    return b ? tickPolyline(b, 20, 1.0f, 8.0f, kPi) : 1;
}

int effectTrailDraw(SprtInf* s)
{
    return drawPolylineOf(s, blockOf<EffectTrailBlock>(s), 64);
}

int effectSparkDraw(SprtInf* s)
{
    return drawPolylineOf(s, blockOf<EffectSparkBlock>(s), 20);
}

int effectPillarTick(SprtInf* s)
{
    EffectPillarBlock* b = blockOf<EffectPillarBlock>(s);
    if (!b)
        return 1;
    if (b->timer.current % 2 == 0) {
        // Shifts from the far end, so each segment is copied before it is overwritten; a new one
        // then enters at index 0.
        for (int i = 39; i >= 1; --i)
            b->segments[i] = b->segments[i - 1];
        constexpr float kDeg = kPi / 180.0f;
        if (b->heading >= 0.5235988f)
            b->heading -= kDeg * unitRand();
        else if (b->heading <= 0.1745329f)
            b->heading += kDeg * unitRand();
        else
            b->heading += 2 * kDeg * signedRand();
        b->heading = normalizeAngle(b->heading + b->spin);
        // The heading changes only the length in depth: about 3.94 at ten degrees and 3.46 at
        // thirty. The strip never leaves its line.
        b->segments[0] = Vec3Inf{0, 0, 4.0f * std::cos(b->heading)};
    }
    buildPairs(b->v, b->segments, 40, Vec3Inf{0, 0, -200}, 8, 0, 0.025f);
    timerTick(b->timer);
    return 0;
}

int effectRibbonTick(SprtInf* s)
{
    EffectRibbonBlock* b = blockOf<EffectRibbonBlock>(s);
    if (!b)
        return 1;
    if (b->timer.current % 4 == 0) {
        for (int i = 15; i >= 1; --i)
            b->segments[i] = b->segments[i - 1];
        // After the shift this still holds the previous newest value, so the new segment drifts on
        // from it. From the initial -3 it climbs until it is above 0, then wanders and is pushed
        // back at either bound.
        float& x = b->segments[0].x;
        if (x >= 3.0f)
            x -= 0.1f * unitRand();
        else if (x <= 0.0f)
            x += 0.1f * unitRand();
        else
            x += 0.1f * signedRand();
    }
    buildPairs(b->v, b->segments, 16, Vec3Inf{0, 0, 0}, 0, 2, 0.0625f);
    // buildPairs has just reset every colour, so this tinting must follow it on each tick. Both
    // ends of the ribbon become fully transparent.
    for (int pair : {0, 15}) {
        b->v[2 * pair].color = 0x00FFFFFF;
        b->v[2 * pair + 1].color = 0x00FFFFFF;
    }
    // Odd vertices lie on the side of smaller x, even ones on the other. Clearing one side of a
    // pair gives the ribbon an uneven edge.
    for (int pair : {1, 7, 13})
        b->v[2 * pair + 1].color = 0x00FFFFFF;
    for (int pair : {5, 6, 12})
        b->v[2 * pair].color = 0x00FFFFFF;
    // Vertices 28 and 29 are pair 14, dimmed ahead of the transparent last pair; 26 is the visible
    // side of pair 13.
    b->v[28].color = b->v[29].color = 0x50FFFFFF;
    b->v[26].color = 0xB0FFFFFF;
    timerTick(b->timer);
    return 0;
}

int effectPillarDraw(SprtInf* s)
{
    EffectPillarBlock* b = blockOf<EffectPillarBlock>(s);
    return b ? drawStripFogged(s, b->v, 80) : 0;
}

int effectRibbonDraw(SprtInf* s)
{
    EffectRibbonBlock* b = blockOf<EffectRibbonBlock>(s);
    return b ? drawStripFogged(s, b->v, 32) : 0;
}

int effectNoDraw(SprtInf*)
{
    return 0;
}

// Enough for blocks that own no other instances, since the block itself goes with the effect
// instance.
void effectNoDestroy(SprtInf*) {}

void effectNoInterrupt(SprtInf*, int) {}
