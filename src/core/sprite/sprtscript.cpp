// The sprite script machine: the per-frame tick of an instance (speed,
// special tick callback, interrupts, timed execution, automatic motion,
// interpolators, ring geometry) and the script variables.
//
// Scripts are file data: every instruction is checked to lie whole inside its
// script before it is read, a script that does not give the frame back is
// ended, and destinations write only into variables or into the argument
// words of their own instruction.
#include "core/sprite/sprtscript.h"

#include "core/log.h"
#include "core/playflags.h"
#include "core/sprite/sprtexec.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/sprite/sprtoptable.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtvertex.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtenv.h"

#include <cmath>
#include <mutex>

SprtSceneInf g_sprtScene;

namespace {

// A script that runs this many instructions in one tick never gives the frame
// back (a jump to itself without a later time); it is ended.
constexpr int kMaxInstrPerTick = 65536;
// Damaged scripts are logged once per file, script and fault: one bad
// script can run on thousands of instances, or fault every frame. After the
// table is full nothing more is logged.
struct FaultSeen {
    const SprtGroupInf* group;
    int script;
    const char* what;
};
constexpr int kMaxFaults = 64;
FaultSeen g_faults[kMaxFaults];
int g_faultCount = 0;
std::mutex g_faultLock;

// True the first time this fault of this script is seen.
bool firstFault(const SprtGroupInf* g, int script, const char* what)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    for (int i = 0; i < g_faultCount; ++i)
        if (g_faults[i].group == g && g_faults[i].script == script && g_faults[i].what == what)
            return false;
    if (g_faultCount == kMaxFaults)
        return false;
    g_faults[g_faultCount++] = FaultSeen{g, script, what};
    return true;
}

struct ScriptView {
    uint8_t* code;
    size_t len; // through the terminating instruction
};

bool scriptView(const SprtInf* s, ScriptView& v)
{
    SprtGroupInf* g = const_cast<SprtInf*>(s)->getScriptGroup();
    if (!g || !g->hasScript(s->scriptIndex))
        return false;
    // The loaded file is the instances' shared, writable copy of the script.
    v.code = const_cast<uint8_t*>(g->scripts[s->scriptIndex]);
    v.len = g->scriptLength(s->scriptIndex);
    return true;
}

// The instruction at `off`; false when it does not lie whole inside the
// script or is shorter than its header.
bool decode(const ScriptView& v, int32_t off, SprtInstr& in)
{
    if (off < 0 || static_cast<size_t>(off) + kSprtInstrHeader > v.len)
        return false;
    uint8_t* p = v.code + off;
    std::memcpy(&in.op, p, 2);
    std::memcpy(&in.size, p + 2, 2);
    std::memcpy(&in.time, p + 4, 2);
    std::memcpy(&in.mask, p + 6, 2);
    if (in.size < kSprtInstrHeader || static_cast<size_t>(off) + in.size > v.len)
        return false;
    in.args = p + kSprtInstrHeader;
    in.argc = (in.size - kSprtInstrHeader) / 4;
    return true;
}

void endScript(SprtInf* s, const char* what)
{
    sprtScriptFault(s, what);
    s->offset = -1;
}

// Step 8 of the tick: runs every instruction that is due. True when the tick
// ends here with `result`.
bool execute(SprtInf* s, int& result)
{
    ScriptView v;
    if (!scriptView(s, v)) {
        // The file was unloaded under an embedded instance: nothing to run.
        s->offset = -1;
        result = 0;
        return true;
    }
    for (int n = 0;; ++n) {
        SprtInstr in;
        if (n == kMaxInstrPerTick) {
            endScript(s, "runs without end in one frame");
            result = 0;
            return true;
        }
        if (!decode(v, s->offset, in)) {
            endScript(s, "instruction outside its script");
            result = 0;
            return true;
        }
        if (in.time > s->scriptTime.current)
            return false;
        SprtOpFunc f = sprtOpHandler(in.op);
        switch (f ? f(s, in) : SprtStep::Next) {
        case SprtStep::Next:
            s->offset += in.size;
            break;
        case SprtStep::Moved:
            break;
        case SprtStep::Leave:
            return false;
        case SprtStep::Finished:
            result = 1;
            return true;
        case SprtStep::Ended:
            result = 0;
            return true;
        }
    }
}

// Step 9: what happens after the instructions of every running frame.
void afterInstructions(SprtInf* s)
{
    if (s->flags & kSprtAutoMotion)
        s->applyVelocities();
    if (s->followScroll)
        s->entityPos = vec3Add(s->entityPos, g_sprtScene.viewMove);
    if (s->flags & kSprtScreenUv)
        sprtSetScreenTexCoords(s);
    s->stepInterpolators();
    s->buildRingGeometry();
}

int tick(SprtInf* s)
{
    if (s->tickFunc && callSprtTickFunc(s))
        return 1;
    if (s->offset < 0)
        return 0;
    timerTick(s->ageTimer);
    bool run = true;
    if (s->pendingInterrupt)
        run = sprtTakeInterrupt(s);
    else if (s->pauseMode == 1 && isPlayPaused())
        return 0;
    int result = 0;
    if (run && execute(s, result))
        return result;
    afterInstructions(s);
    timerTick(s->scriptTime);
    return 0;
}

} // namespace

void sprtScriptFault(const SprtInf* s, const char* what)
{
    SprtGroupInf* g = const_cast<SprtInf*>(s)->getScriptGroup();
    if (!firstFault(g, s->scriptIndex, what))
        return;
    logError("sprite script %s #%d: %s (offset %d)\r\n", g ? g->fileName : "?", s->scriptIndex,
             what, s->offset);
}

void* sprtArgPtr(SprtInstr& in, int k)
{
    if (k < in.argc)
        return in.args + 4 * k;
    // A missing argument reads as 0 and takes writes that go nowhere.
    thread_local uint32_t scratch;
    scratch = 0;
    return &scratch;
}

int SprtInf::update()
{
    const float saved = g_gameSpeed;
    if (flags & kSprtIgnoreSpeed)
        g_gameSpeed = 1.0f;
    // The family's slowdown scales the remembered speed, so it overrides the
    // ignore-speed flag.
    float slow = getSlowdown();
    if (slow > 0.0f) {
        float v = saved * (1.0f - slow);
        g_gameSpeed = v < 0.0f ? 0.0f : v;
    }
    int result = tick(this);
    g_gameSpeed = saved;
    return result;
}

// Taking an interrupt: the first label of the number, else the last catch-all
// label before the end; the scan never leaves the script.
bool sprtTakeInterrupt(SprtInf* s)
{
    const int32_t n = s->pendingInterrupt;
    s->pendingInterrupt = 0;
    s->stopped = 0;
    ScriptView v;
    if (!scriptView(s, v))
        return true;
    int32_t match = -1, any = -1;
    SprtInstr in;
    for (int32_t off = 0; decode(v, off, in) && in.op != kSprtOpEnd; off += in.size) {
        if (in.op != kSprtOpLabel)
            continue;
        int32_t label = sprtLit(in, 0);
        if (label == n) {
            match = off;
            break;
        }
        if (label == -1)
            any = off;
    }
    int32_t at = match >= 0 ? match : any;
    if (at >= 0) {
        decode(v, at, in);
        timerSet(s->interruptReturnTime, s->scriptTime.current);
        s->interruptReturnOffset = s->offset;
        s->offset = at + in.size;
        timerSet(s->scriptTime, in.time);
        s->drawable = 1;
        return true;
    }
    // No label: a script waiting in a stop instruction stays stopped.
    if (decode(v, s->offset, in) && in.op == kSprtOpStop) {
        timerTickDown(s->scriptTime);
        return false;
    }
    return true;
}

// --- Variables -----------------------------------------------------------------

int32_t SprtInf::getIntVar(int32_t id)
{
    switch (id) {
    case kSprtVarI0:
    case kSprtVarI1:
    case kSprtVarI2:
    case kSprtVarI3:
        return vars.i[id - kSprtVarI0];
    case kSprtVarF0:
    case kSprtVarF1:
    case kSprtVarF2:
    case kSprtVarF3:
        return sprtTrunc(vars.f[id - kSprtVarF0]);
    case kSprtVarI4:
        return vars.i4;
    case kSprtVarI5:
        return vars.i5;
    case kSprtVarRandI:
        // A negative range is taken as the unsigned number it is.
        return static_cast<int32_t>(randRange(g_randAux, static_cast<uint32_t>(vars.randIntRange)));
    case kSprtVarRange:
        return sprtTrunc(vars.randRange);
    case kSprtVarAngleRange:
        return sprtTrunc(vars.randAngleRange);
    case kSprtVarIRange:
        return vars.randIntRange;
    case kSprtVarF4:
    case kSprtVarF5:
    case kSprtVarF6:
        return sprtTrunc(vars.f2[id - kSprtVarF4]);
    default:
        return id;
    }
}

float SprtInf::getFloatVar(float number)
{
    const int32_t id = sprtTrunc(number);
    switch (id) {
    case kSprtVarI0:
    case kSprtVarI1:
    case kSprtVarI2:
    case kSprtVarI3:
        return static_cast<float>(vars.i[id - kSprtVarI0]);
    case kSprtVarF0:
    case kSprtVarF1:
    case kSprtVarF2:
    case kSprtVarF3:
        return vars.f[id - kSprtVarF0];
    case kSprtVarI4:
        return static_cast<float>(vars.i4);
    case kSprtVarI5:
        return static_cast<float>(vars.i5);
    case kSprtVarRandAngle:
        return randSignedUnit(g_randAux) * vars.randAngleRange;
    case kSprtVarRandU:
        return randUnit(g_randAux) * vars.randRange;
    case kSprtVarRandS:
        return randSignedUnit(g_randAux) * vars.randRange;
    case kSprtVarPosX:
        return pos.x;
    case kSprtVarPosY:
        return pos.y;
    case kSprtVarPosZ:
        return pos.z;
    case kSprtVarViewX:
        return g_sprtScene.viewPos.x;
    case kSprtVarViewY:
        return g_sprtScene.viewPos.y;
    case kSprtVarViewZ:
        return g_sprtScene.viewPos.z;
    case kSprtVarRefX:
        return g_sprtScene.viewRef.x;
    case kSprtVarRefY:
        return g_sprtScene.viewRef.y;
    case kSprtVarRefZ:
        return g_sprtScene.viewRef.z;
    case kSprtVarRandI:
        return static_cast<float>(rand32(g_randAux));
    case kSprtVarRotX:
        return rotation.x;
    case kSprtVarRotY:
        return rotation.y;
    case kSprtVarRotZ:
        return rotation.z;
    case kSprtVarWorldRotZ:
        return getWorldRotation()->z;
    case kSprtVarRange:
        return vars.randRange;
    case kSprtVarAngleRange:
        return vars.randAngleRange;
    case kSprtVarIRange:
        return static_cast<float>(vars.randIntRange);
    case kSprtVarGRandAngle:
        return randSignedUnit(g_randGame) * vars.randAngleRange;
    case kSprtVarGRandU:
        return randUnit(g_randGame) * vars.randRange;
    case kSprtVarGRandS:
        return randSignedUnit(g_randGame) * vars.randRange;
    case kSprtVarF4:
    case kSprtVarF5:
    case kSprtVarF6:
        return vars.f2[id - kSprtVarF4];
    default:
        return number;
    }
}

void* SprtInf::getIntVarPtr(void* arg, uint32_t mask)
{
    if (!(mask & 1))
        return arg;
    switch (int32_t id = sprtLoadI(arg)) {
    case kSprtVarI0:
    case kSprtVarI1:
    case kSprtVarI2:
    case kSprtVarI3:
        return &vars.i[id - kSprtVarI0];
    case kSprtVarI4:
        return &vars.i4;
    case kSprtVarI5:
        return &vars.i5;
    case kSprtVarIRange:
        return &vars.randIntRange;
    default:
        return arg;
    }
}

void* SprtInf::getFloatVarPtr(void* arg, uint32_t mask, int k)
{
    if (!((mask >> k) & 1))
        return arg;
    switch (int32_t id = sprtTrunc(sprtLoadF(arg))) {
    case kSprtVarF0:
    case kSprtVarF1:
    case kSprtVarF2:
    case kSprtVarF3:
        return &vars.f[id - kSprtVarF0];
    case kSprtVarPosX:
        return &pos.x;
    case kSprtVarPosY:
        return &pos.y;
    case kSprtVarPosZ:
        return &pos.z;
    case kSprtVarRotX:
        return &rotation.x;
    case kSprtVarRotY:
        return &rotation.y;
    case kSprtVarRotZ:
        return &rotation.z;
    case kSprtVarRange:
        return &vars.randRange;
    case kSprtVarAngleRange:
        return &vars.randAngleRange;
    case kSprtVarF4:
    case kSprtVarF5:
    case kSprtVarF6:
        return &vars.f2[id - kSprtVarF4];
    default:
        return arg;
    }
}

// --- Motion, interpolators and shapes ---------------------------------------------

void SprtInf::applyVelocities()
{
    float* angles[3] = {&rotation.x, &rotation.y, &rotation.z};
    const float speeds[3] = {angularVelocity.x, angularVelocity.y, angularVelocity.z};
    for (int k = 0; k < 3; ++k) {
        if (speeds[k] != 0.0f) {
            *angles[k] = normalizeAngle(*angles[k] + speeds[k] * g_gameSpeed);
            rotationChanged = 1;
        }
    }
    if (scaleVelocity.y != 0.0f) {
        scale.y += scaleVelocity.y * g_gameSpeed;
        scaleChanged = 1;
    }
    if (scaleVelocity.x != 0.0f) {
        scale.x += scaleVelocity.x * g_gameSpeed;
        scaleChanged = 1;
    }
    // The scroll wraps at 2.0, not 1.0: textures addressed with mirroring
    // repeat every two units.
    float* scroll[2] = {&texScroll.x, &texScroll.y};
    const float scrollSpeeds[2] = {texScrollSpeed.x, texScrollSpeed.y};
    for (int k = 0; k < 2; ++k) {
        if (scrollSpeeds[k] == 0.0f)
            continue;
        *scroll[k] += scrollSpeeds[k] * g_gameSpeed;
        if (*scroll[k] >= 2.0f)
            *scroll[k] -= 2.0f;
        else if (*scroll[k] < 0.0f)
            *scroll[k] += 2.0f;
    }
}

namespace {

void setRgb(uint32_t& argb, const Color3Inf& c)
{
    argb = (argb & 0xff000000u) | (static_cast<uint32_t>(c.r & 0xff) << 16) |
           (static_cast<uint32_t>(c.g & 0xff) << 8) | static_cast<uint32_t>(c.b & 0xff);
}

void setAlpha(uint32_t& argb, int a)
{
    argb = (argb & 0x00ffffffu) | (static_cast<uint32_t>(a & 0xff) << 24);
}

} // namespace

void SprtInf::stepInterpolators()
{
    // Most sprites never run one: their interpolators stay in memory.
    if (!interpsMayRun)
        return;
    if (posInterp.duration) {
        Vec3Inf v = interpStep(posInterp);
        (flags & kSprtUseOffset ? posOffset : pos) = v;
    }
    if (colorInterp.duration)
        setRgb(color, interpStep(colorInterp));
    if (alphaInterp.duration)
        setAlpha(color, interpStep(alphaInterp));
    if (scaleInterp.duration) {
        scale = interpStep(scaleInterp);
        scaleChanged = 1;
    }
    if (scale2Interp.duration) {
        scale2 = interpStep(scale2Interp);
        scaleChanged = 1;
    }
    if (texScaleInterp.duration) {
        texScale = interpStep(texScaleInterp);
        texScaleChanged = 1;
    }
    if (rotInterp.duration) {
        rotation = interpStep(rotInterp);
        rotationChanged = 1;
    }
    if (rotZInterp.duration) {
        rotation.z = interpStep(rotZInterp);
        rotationChanged = 1;
    }
    if (color2Interp.duration)
        setRgb(color2, interpStep(color2Interp));
    if (alpha2Interp.duration)
        setAlpha(color2, interpStep(alpha2Interp));
    if (uScrollInterp.duration)
        texScrollSpeed.x = interpStep(uScrollInterp);
    if (vScrollInterp.duration)
        texScrollSpeed.y = interpStep(vScrollInterp);
    interpsMayRun = (posInterp.duration | colorInterp.duration | alphaInterp.duration |
                     scaleInterp.duration | scale2Interp.duration | texScaleInterp.duration |
                     rotInterp.duration | rotZInterp.duration | color2Interp.duration |
                     alpha2Interp.duration | uScrollInterp.duration | vScrollInterp.duration) != 0;
}

namespace {

// What every pair of ring vertices shares: colours and texture coordinates.
struct RingPaint {
    uint32_t first, second; // colours
    float u0, u1;           // u of the first and the second vertex
    float v0, dv;           // v of the first pair and its step per segment
};

RingPaint ringPaint(const SprtInf* s, int n)
{
    RingPaint p;
    p.first = s->color;
    p.second = s->colorMode ? s->color2 : s->color;
    p.u0 = s->texScroll.x + s->uv[0].x;
    p.u1 = s->texScroll.x + s->uv[1].x;
    p.v0 = s->texScroll.y;
    p.dv = static_cast<float>(s->vars.i[1]) / static_cast<float>(n - 1);
    return p;
}

void screenVertex(sprtVERTEXC& out, float x, float y, float z, uint32_t color, float u, float v)
{
    out = sprtVERTEXC{x, y, z, 1.0f, color, u, v};
}

// Types 9, 13 and 14: rings and arcs in screen space.
void buildScreenRing(SprtInf* s, sprtVERTEXC* out, int n)
{
    Vec3Inf c = vec3Add(vec3Add(s->pos, s->entityPos), s->posOffset);
    s->toWorldPos(c);
    s->flags &= ~kSprtStripOnScreen;
    const float w = s->scale.x * 0.5f;
    float outer = s->scale.y + w, inner = s->scale.y - w;
    if (s->parent && !(s->flags & kSprtDetached)) {
        outer *= s->parent->scale.x;
        inner *= s->parent->scale.y;
    }
    if (s->displayScaleMode == 1) {
        outer *= sprtRenderScale();
        inner *= sprtRenderScale();
    } else if (s->displayScaleMode == 2) {
        outer *= sprtRenderScale() * 0.5f;
        inner *= sprtRenderScale() * 0.5f;
    }
    const bool closed = s->renderType == kRenderRing;
    float a, step;
    if (closed) {
        a = s->rotation.z;
        step = kTwoPi / static_cast<float>(n - 1);
    } else {
        step = s->rotation.x / static_cast<float>(n - 1);
        a = normalizeAngle(s->renderType == kRenderArc ? s->rotation.z - s->rotation.x * 0.5f
                                                       : s->rotation.z);
    }
    const RingPaint p = ringPaint(s, n);
    const int segments = closed ? n - 1 : n;
    float v = p.v0;
    for (int k = 0; k < segments; ++k) {
        const float ca = std::cos(a), sa = std::sin(a);
        screenVertex(out[2 * k], c.x + ca * outer, c.y + sa * outer, c.z, p.first, p.u0, v);
        screenVertex(out[2 * k + 1], c.x + ca * inner, c.y + sa * inner, c.z, p.second, p.u1, v);
        a = normalizeAngle(a + step);
        v += p.dv;
    }
    if (closed) {
        out[2 * segments] = out[0];
        out[2 * segments + 1] = out[1];
        out[2 * segments].v = v;
        out[2 * segments + 1].v = v;
    }
}

// Types 24 and 25: a cylinder band and a flat ring around the instance.
void build3DRing(SprtInf* s, sprtVERTEX3D* out, int n)
{
    const float span = s->vars.f[0];
    const float h = s->vars.f[1] * 0.5f, r = s->vars.f[2];
    float a = normalizeAngle(s->vars.f[3] - span * 0.5f);
    const float step = span / static_cast<float>(n - 1);
    const RingPaint p = ringPaint(s, n);
    float v = p.v0;
    for (int k = 0; k < n; ++k) {
        const float ca = std::cos(a), sa = std::sin(a);
        if (s->renderType == kRenderCylinderBand) {
            out[2 * k] = sprtVERTEX3D{r * ca, h, r * sa, p.first, p.u0, v};
            out[2 * k + 1] = sprtVERTEX3D{r * ca, -h, r * sa, p.second, p.u1, v};
        } else {
            out[2 * k] = sprtVERTEX3D{(r - h) * ca, 0.0f, (r - h) * sa, p.first, p.u0, v};
            out[2 * k + 1] = sprtVERTEX3D{(r + h) * ca, 0.0f, (r + h) * sa, p.second, p.u1, v};
        }
        a = normalizeAngle(a + step);
        v += p.dv;
    }
    s->flags &= ~kSprtStripOnScreen;
}

} // namespace

// The segment count I0 is a script variable: it is held to the room the
// render-type instruction made, and a count below 2 has no segment length,
// so nothing is built then.
void SprtInf::buildRingGeometry()
{
    const bool screen =
        renderType == kRenderRing || renderType == kRenderArc || renderType == kRenderArcFrom;
    const bool space = renderType == kRenderCylinderBand || renderType == kRenderFlatRing;
    if ((!screen && !space) || !extraData || !vertexRoom)
        return;
    const int vertexBytes = screen ? sizeof(sprtVERTEXC) : sizeof(sprtVERTEX3D);
    const int room = extraSize / (2 * vertexBytes);
    int n = vars.i[0];
    if (n > room)
        n = room;
    if (n < 2)
        return;
    if (screen)
        buildScreenRing(this, static_cast<sprtVERTEXC*>(extraData), n);
    else
        build3DRing(this, static_cast<sprtVERTEX3D*>(extraData), n);
}

void sprtSetScreenTexCoords(SprtInf* s)
{
    Vec2Inf corners[4];
    if (sprtScreenCorners(s, corners))
        for (int k = 0; k < 4; ++k)
            s->uv[k] = screenToTexCoord(corners[k]);
}

float randAngle(RandInf& gen)
{
    return randSignedUnit(gen) * kPi;
}

Vec2Inf screenToTexCoord(const Vec2Inf& p)
{
    float u = p.x * 0.0015625f, v = p.y * 0.0020833334f;
    return Vec2Inf{u < 0.0f ? 0.0f : u, v < 0.0f ? 0.0f : v};
}
