// The sprite script instruction set: one handler per kind of instruction,
// found through a dense table over the opcode range that is built from the
// instruction table (sprtoptable.h). Argument forms (sprtexec.h): lit always
// literal; i and f read a variable when the argument's mask bit is set; I and
// F are destinations, which without their mask bit are the argument words of
// the loaded script itself.
#include "core/locktable.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtexec.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/sprite/sprtoptable.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtscript.h"
#include "core/sprite/sprtvertex.h"

#include <climits>
#include <cmath>
#include <iterator>

namespace {

using Step = SprtStep;

// Sets or clears a flag bit from bit 0 of an argument.
void setFlag(SprtInf* s, uint32_t bit, int32_t v)
{
    s->flags = (s->flags & ~bit) | (v & 1 ? bit : 0u);
}

// --- Ending, stopping, waiting and jumping ---------------------------------------

Step opEnd(SprtInf* s, SprtInstr&)
{
    s->drawable = 0;
    s->offset = -1;
    return Step::Finished;
}

Step opStatic(SprtInf* s, SprtInstr&)
{
    s->offset = -1;
    return Step::Ended;
}

// The offset stays on the stop, so it runs again every frame until an
// interrupt arrives; moving the time back keeps the script time still.
Step opStop(SprtInf* s, SprtInstr&)
{
    if (s->pendingInterrupt)
        return sprtTakeInterrupt(s) ? Step::Moved : Step::Leave;
    s->stopped = 1;
    timerTickDown(s->scriptTime);
    return Step::Leave;
}

Step opStopHidden(SprtInf* s, SprtInstr& in)
{
    s->drawable = 0;
    return opStop(s, in);
}

Step opWait(SprtInf* s, SprtInstr& in)
{
    timerAddRaw(s->scriptTime, -static_cast<float>(sprtInt(s, in, 0)));
    return Step::Next;
}

Step opReturn(SprtInf* s, SprtInstr&)
{
    timerSet(s->scriptTime, s->interruptReturnTime.current);
    s->offset = s->interruptReturnOffset;
    return Step::Moved;
}

Step jumpTo(SprtInf* s, int32_t offset, int32_t time)
{
    timerSet(s->scriptTime, time);
    s->offset = offset;
    return Step::Moved;
}

Step opJump(SprtInf* s, SprtInstr& in)
{
    return jumpTo(s, sprtLit(in, 0), sprtLit(in, 1));
}

// Without its mask bit the counter is the argument word in the loaded script:
// it stays decremented for every later instance of the same script. Scripts
// count on that to run a loop body fewer times on each new instance.
Step opLoop(SprtInf* s, SprtInstr& in)
{
    void* counter = s->getIntVarPtr(sprtArgPtr(in, 0), in.mask);
    int32_t left = static_cast<int32_t>(static_cast<uint32_t>(sprtLoadI(counter)) - 1u);
    sprtStoreI(counter, left);
    return left > 0 ? jumpTo(s, sprtLit(in, 1), sprtLit(in, 2)) : Step::Next;
}

template <typename T> bool compare(int kind, T a, T b)
{
    switch (kind) {
    case 0:
        return a == b;
    case 1:
        return !(a == b); // true for floats when either is not a number
    case 2:
        return a < b;
    case 3:
        return a <= b;
    case 4:
        return a > b;
    default:
        return a >= b;
    }
}

// jeq to jgef: even opcodes compare integers, odd ones floats.
Step opCompareJump(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - kSprtOpJEq) / 2;
    bool jump = in.op & 1 ? compare(kind, sprtFloat(s, in, 0), sprtFloat(s, in, 1))
                          : compare(kind, sprtInt(s, in, 0), sprtInt(s, in, 1));
    return jump ? jumpTo(s, sprtLit(in, 2), sprtLit(in, 3)) : Step::Next;
}

// --- Variables and arithmetic ------------------------------------------------------

// 32-bit integer arithmetic with wrap-around. A zero divisor gives 0, and
// the most negative number divided by -1 wraps to itself (remainder 0), so
// that no script can stop the game with a division fault.
int32_t intOp(int kind, int32_t a, int32_t b)
{
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (kind) {
    case 0:
        return b;
    case 1:
        return static_cast<int32_t>(ua + ub);
    case 2:
        return static_cast<int32_t>(ua - ub);
    case 3:
        return static_cast<int32_t>(ua * ub);
    case 4:
        if (b == 0)
            return 0;
        return a == INT32_MIN && b == -1 ? INT32_MIN : a / b;
    default:
        if (b == 0 || b == -1)
            return 0;
        return a % b;
    }
}

// The remainder with the sign of the dividend, as x - y * trunc(x / y) in
// single precision.
float floatRemainder(float x, float y)
{
    return x - y * std::trunc(x / y);
}

float floatOp(int kind, float a, float b)
{
    switch (kind) {
    case 0:
        return b;
    case 1:
        return a + b;
    case 2:
        return a - b;
    case 3:
        return a * b;
    case 4:
        return a / b;
    default:
        return floatRemainder(a, b);
    }
}

// set to modf: a0 := a0 (op) a1; even opcodes integers, odd ones floats.
Step opArith2(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - kSprtOpSet) / 2;
    if (!(in.op & 1)) {
        void* d = s->getIntVarPtr(sprtArgPtr(in, 0), in.mask);
        sprtStoreI(d, intOp(kind, sprtLoadI(d), sprtInt(s, in, 1)));
        return Step::Next;
    }
    void* d = s->getFloatVarPtr(sprtArgPtr(in, 0), in.mask, 0);
    // The remainder reads its first operand as a float source; the others
    // read the destination.
    float a = kind == 5 ? sprtFloat(s, in, 0) : sprtLoadF(d);
    sprtStoreF(d, floatOp(kind, a, sprtFloat(s, in, 1)));
    return Step::Next;
}

// add3 to modf3: a0 := a1 (op) a2.
Step opArith3(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - kSprtOpAdd3) / 2 + 1;
    if (!(in.op & 1)) {
        int32_t v = intOp(kind, sprtInt(s, in, 1), sprtInt(s, in, 2));
        sprtStoreI(s->getIntVarPtr(sprtArgPtr(in, 0), in.mask), v);
        return Step::Next;
    }
    float v = floatOp(kind, sprtFloat(s, in, 1), sprtFloat(s, in, 2));
    sprtStoreF(s->getFloatVarPtr(sprtArgPtr(in, 0), in.mask, 0), v);
    return Step::Next;
}

void* floatDest(SprtInf* s, SprtInstr& in, int k)
{
    return s->getFloatVarPtr(sprtArgPtr(in, k), in.mask, k);
}

Step opRandInt(SprtInf* s, SprtInstr& in)
{
    uint32_t n = static_cast<uint32_t>(sprtInt(s, in, 1));
    sprtStoreI(s->getIntVarPtr(sprtArgPtr(in, 0), in.mask),
               static_cast<int32_t>(randRange(g_randAux, n)));
    return Step::Next;
}

Step opRandFloat(SprtInf* s, SprtInstr& in)
{
    float x = sprtFloat(s, in, 1);
    sprtStoreF(floatDest(s, in, 0), randUnit(g_randAux) * x);
    return Step::Next;
}

// sin to atan: a0 := f(a1).
Step opMath(SprtInf* s, SprtInstr& in)
{
    float x = sprtFloat(s, in, 1), r;
    switch (in.op) {
    case kSprtOpSin:
        r = std::sin(x);
        break;
    case kSprtOpCos:
        r = std::cos(x);
        break;
    case kSprtOpTan:
        r = std::tan(x);
        break;
    case kSprtOpAcos:
        r = std::acos(x);
        break;
    default:
        r = std::atan(x);
        break;
    }
    sprtStoreF(floatDest(s, in, 0), r);
    return Step::Next;
}

Step opNormAngle(SprtInf* s, SprtInstr& in)
{
    float a = sprtFloat(s, in, 0);
    sprtStoreF(floatDest(s, in, 0), normalizeAngle(a));
    return Step::Next;
}

Step opPolar(SprtInf* s, SprtInstr& in)
{
    float a = sprtFloat(s, in, 2), r = sprtFloat(s, in, 3);
    sprtStoreF(floatDest(s, in, 0), std::cos(a) * r);
    sprtStoreF(floatDest(s, in, 1), std::sin(a) * r);
    return Step::Next;
}

// The unit value is signed, so r lies in [2 r0 - r1, r1): points inside a
// disc, half of them drawn through the centre. Scripts are tuned to that.
Step opRandPoint(SprtInf* s, SprtInstr& in)
{
    float r0 = sprtFloat(s, in, 2), r1 = sprtFloat(s, in, 3);
    float r = r0 + (r1 - r0) * randSignedUnit(g_randAux);
    float a = randAngle(g_randAux);
    sprtStoreF(floatDest(s, in, 0), std::cos(a) * r);
    sprtStoreF(floatDest(s, in, 1), std::sin(a) * r);
    return Step::Next;
}

// --- Sprite choice --------------------------------------------------------------------

void chooseSprite(SprtInf* s, int32_t n)
{
    s->drawable = 1;
    if (s->selectFunc)
        n = callSprtSelectFunc(s, n);
    // A number outside the file's sprites leaves the sprite as it was.
    if (SprtGroupInf* g = s->getScriptGroup())
        g->setSprite(s, n);
    s->spriteChangeTime = s->scriptTime.current;
}

Step opSprite(SprtInf* s, SprtInstr& in)
{
    chooseSprite(s, sprtInt(s, in, 0));
    return Step::Next;
}

Step opSpriteRandom(SprtInf* s, SprtInstr& in)
{
    int32_t base = sprtInt(s, in, 0);
    uint32_t count = static_cast<uint32_t>(sprtInt(s, in, 1));
    // A count of 0 is taken as 1: the base sprite.
    uint32_t r = rand32(g_randAux) % (count ? count : 1u);
    chooseSprite(s, static_cast<int32_t>(static_cast<uint32_t>(base) + r));
    return Step::Next;
}

// The stored z rotation, not normalised: a rotation past pi picks a1.
Step opSpriteByAngle(SprtInf* s, SprtInstr& in)
{
    const float r = s->rotation.z, q = kPi * 0.25f, q3 = kPi * 0.75f;
    int k;
    if (r > -q && r < q)
        k = 0;
    else if (r >= q && r < q3)
        k = 3;
    else if (r > -q3 && r <= -q)
        k = 2;
    else
        k = 1;
    chooseSprite(s, sprtInt(s, in, k));
    return Step::Next;
}

// --- Family and effects ------------------------------------------------------------------

// Children run their first tick inside this one; a script whose children
// start the same script again would nest without end, so the nesting is
// bounded.
constexpr int kMaxCreateDepth = 8;
thread_local int t_createDepth = 0;

SprtInf* createFrom(SprtInf* s, int op, int32_t script, uint32_t flags)
{
    SprtGroupInf* g = s->getScriptGroup();
    if (!g || !g_sprtCtrl)
        return nullptr;
    if (t_createDepth >= kMaxCreateDepth) {
        sprtScriptFault(s, "children nest without end");
        return nullptr;
    }
    ++t_createDepth;
    SprtID id;
    if (op == kSprtOpSpawn || op == kSprtOpSpawnAt)
        g->createSprtAtSource(&id, script, s);
    else
        g->createChildSprt(&id, script, s, flags);
    --t_createDepth;
    return g_sprtCtrl->findSprt(id.value);
}

Step opChild(SprtInf* s, SprtInstr& in)
{
    static constexpr uint32_t kFlags[] = {0, kCreateUi, kCreateFront, kCreateFront | kCreateUi};
    createFrom(s, in.op, sprtInt(s, in, 0),
               in.op <= kSprtOpChildUiFront ? kFlags[in.op - kSprtOpChild] : 0);
    return Step::Next;
}

// childat, spawnat and childfrontat: the new instance also gets a position
// offset.
Step opChildAt(SprtInf* s, SprtInstr& in)
{
    uint32_t flags = s->flags & kSprtInUiList ? uint32_t{kCreateUi} : 0u;
    if (in.op == kSprtOpChildFrontAt)
        flags |= kCreateFront;
    int32_t script = sprtInt(s, in, 0);
    float x = sprtFloat(s, in, 1), y = sprtFloat(s, in, 2);
    if (SprtInf* c = createFrom(s, in.op, script, flags)) {
        c->posOffset.x = x;
        c->posOffset.y = y;
    }
    return Step::Next;
}

Step opDetach(SprtInf* s, SprtInstr& in)
{
    setFlag(s, kSprtDetached, sprtInt(s, in, 0));
    return Step::Next;
}

// The effect starts where the instance is (its position through the family,
// in the instance's own coordinates) with its colour.
Step opEffect(SprtInf* s, SprtInstr& in)
{
    int32_t kind = sprtInt(s, in, 0);
    if (kind < 0 || kind >= kEffectKinds) {
        sprtScriptFault(s, "effect kind outside the kind table");
        return Step::Next;
    }
    if (g_sprtScene.spawnEffect) {
        Vec3Inf p;
        s->getRawWorldPos(&p);
        effectSpawnRecord rec{p.x, p.y, p.z, s->color};
        g_sprtScene.spawnEffect(s->side ? 1 : 0, kind, &rec, s);
    }
    return Step::Next;
}

Step opCopyVars(SprtInf* s, SprtInstr&)
{
    if (s->parent)
        s->vars = s->parent->vars;
    return Step::Next;
}

// --- Position, rotation, scale and colour ------------------------------------------------

Vec3Inf& positionTarget(SprtInf* s)
{
    return s->flags & kSprtUseOffset ? s->posOffset : s->pos;
}

Vec3Inf floats3(SprtInf* s, const SprtInstr& in, int k)
{
    return Vec3Inf{sprtFloat(s, in, k), sprtFloat(s, in, k + 1), sprtFloat(s, in, k + 2)};
}

Vec2Inf floats2(SprtInf* s, const SprtInstr& in, int k)
{
    return Vec2Inf{sprtFloat(s, in, k), sprtFloat(s, in, k + 1)};
}

uint32_t byteAt(int32_t v, int shift)
{
    return static_cast<uint32_t>(v & 0xff) << shift;
}

Step opPosition(SprtInf* s, SprtInstr& in)
{
    positionTarget(s) = floats3(s, in, 0);
    return Step::Next;
}

Step opRotation(SprtInf* s, SprtInstr& in)
{
    s->rotation = floats3(s, in, 0);
    s->rotationChanged = 1;
    return Step::Next;
}

Step opScale(SprtInf* s, SprtInstr& in)
{
    Vec2Inf v = floats2(s, in, 0);
    if (in.op == kSprtOpScale)
        s->scale = v;
    else
        s->scale2 = v;
    s->scaleChanged = 1;
    return Step::Next;
}

// alpha and alpha2: the alpha byte of the colour or of the second colour.
Step opAlpha(SprtInf* s, SprtInstr& in)
{
    uint32_t& c = in.op == kSprtOpAlpha ? s->color : s->color2;
    c = (c & 0x00ffffffu) | byteAt(sprtInt(s, in, 0), 24);
    return Step::Next;
}

// color and color2: red, green and blue.
Step opColor(SprtInf* s, SprtInstr& in)
{
    uint32_t& c = in.op == kSprtOpColor ? s->color : s->color2;
    c = (c & 0xff000000u) | byteAt(sprtInt(s, in, 0), 16) | byteAt(sprtInt(s, in, 1), 8) |
        byteAt(sprtInt(s, in, 2), 0);
    return Step::Next;
}

Step opAngularVelocity(SprtInf* s, SprtInstr& in)
{
    s->angularVelocity = floats3(s, in, 0);
    s->flags |= kSprtAutoMotion;
    return Step::Next;
}

Step opScaleVelocity(SprtInf* s, SprtInstr& in)
{
    s->scaleVelocity = floats2(s, in, 0);
    s->flags |= kSprtAutoMotion;
    return Step::Next;
}

Step opTakeEntityPos(SprtInf* s, SprtInstr&)
{
    s->pos = s->entityPos;
    s->entityPos = Vec3Inf{0, 0, 0};
    return Step::Next;
}

Step opScrollSpeed(SprtInf* s, SprtInstr& in)
{
    (in.op == kSprtOpUScroll ? s->texScrollSpeed.x : s->texScrollSpeed.y) = sprtFloat(s, in, 0);
    s->flags |= kSprtAutoMotion;
    return Step::Next;
}

Step opTexScale(SprtInf* s, SprtInstr& in)
{
    s->texScale = floats2(s, in, 0);
    s->texScaleChanged = 1;
    return Step::Next;
}

Step opPivot(SprtInf* s, SprtInstr& in)
{
    s->pivot = floats2(s, in, 0);
    return Step::Next;
}

Step opFlip(SprtInf* s, SprtInstr& in)
{
    if (in.op == kSprtOpFlipX) {
        s->flipState ^= 1;
        s->scale.x = -s->scale.x;
    } else {
        s->flipState ^= 2;
        s->scale.y = -s->scale.y;
    }
    s->scaleChanged = 1;
    return Step::Next;
}

Step opUnflip(SprtInf* s, SprtInstr&)
{
    if (s->flipState & 1)
        s->scale.x = -s->scale.x;
    if (s->flipState & 2)
        s->scale.y = -s->scale.y;
    s->flipState = 0;
    s->scaleChanged = 1;
    return Step::Next;
}

// --- Interpolations ------------------------------------------------------------------

// Every start takes the target's current value, clears both tangents and
// restarts the timer.
template <typename T>
void startInterp(InterpInf<T>& it, int duration, int mode, const T& from, const T& to)
{
    interpStartAny(it, duration, mode, from, to);
    it.startTangent = T{};
    it.endTangent = T{};
}

Color3Inf rgbOf(uint32_t argb)
{
    return Color3Inf{static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
                     static_cast<int>(argb & 0xff)};
}

int alphaOf(uint32_t argb)
{
    return static_cast<int>(argb >> 24);
}

Color3Inf rgbArgs(SprtInf* s, const SprtInstr& in, int k)
{
    return Color3Inf{sprtInt(s, in, k) & 0xff, sprtInt(s, in, k + 1) & 0xff,
                     sprtInt(s, in, k + 2) & 0xff};
}

void setColorModeOne(SprtInf* s)
{
    if (s->colorMode == 0)
        s->colorMode = 1;
}

Step opInterp(SprtInf* s, SprtInstr& in)
{
    const int duration = sprtInt(s, in, 0);
    const int mode = sprtLit(in, 1), modeByte = mode & 0xff;
    switch (in.op) {
    case kSprtOpPosTo:
        startInterp(s->posInterp, duration, mode, positionTarget(s), floats3(s, in, 2));
        break;
    case kSprtOpColorTo:
        startInterp(s->colorInterp, duration, modeByte, rgbOf(s->color), rgbArgs(s, in, 2));
        break;
    case kSprtOpAlphaTo:
        startInterp(s->alphaInterp, duration, modeByte, alphaOf(s->color),
                    sprtInt(s, in, 2) & 0xff);
        break;
    case kSprtOpRotateTo:
        startInterp(s->rotInterp, duration, mode, s->rotation, floats3(s, in, 2));
        s->rotationChanged = 1;
        break;
    case kSprtOpRotateZTo:
        startInterp(s->rotZInterp, duration, mode, normalizeAngle(s->rotation.z),
                    normalizeAngle(sprtFloat(s, in, 2)));
        s->rotationChanged = 1;
        break;
    case kSprtOpScaleTo:
        startInterp(s->scaleInterp, duration, modeByte, s->scale, floats2(s, in, 2));
        s->scaleChanged = 1;
        break;
    case kSprtOpColor2To:
        startInterp(s->color2Interp, duration, modeByte, rgbOf(s->color2), rgbArgs(s, in, 2));
        setColorModeOne(s);
        break;
    case kSprtOpAlpha2To:
        startInterp(s->alpha2Interp, duration, modeByte, alphaOf(s->color2),
                    sprtInt(s, in, 2) & 0xff);
        setColorModeOne(s);
        break;
    case kSprtOpUScrollTo:
        startInterp(s->uScrollInterp, duration, mode, s->texScrollSpeed.x, sprtFloat(s, in, 2));
        break;
    case kSprtOpVScrollTo:
        startInterp(s->vScrollInterp, duration, mode, s->texScrollSpeed.y, sprtFloat(s, in, 2));
        break;
    case kSprtOpTexScaleTo:
        startInterp(s->texScaleInterp, duration, modeByte, s->texScale, floats2(s, in, 2));
        s->texScaleChanged = 1;
        break;
    case kSprtOpPolarTo: {
        float a = sprtFloat(s, in, 2), r = sprtFloat(s, in, 3);
        startInterp(s->posInterp, duration, mode, positionTarget(s),
                    Vec3Inf{std::cos(a) * r, std::sin(a) * r, 0.0f});
        break;
    }
    case kSprtOpScale2To:
        startInterp(s->scale2Interp, duration, modeByte, s->scale2, floats2(s, in, 2));
        s->scaleChanged = 1;
        break;
    }
    s->interpsMayRun = 1;
    return Step::Next;
}

// The end alpha is always literal: scripts store a plain byte there even
// where the mask bit is set.
Step opFade(SprtInf* s, SprtInstr& in)
{
    startInterp(s->alphaInterp, sprtInt(s, in, 1), 0, alphaOf(s->color), sprtLit(in, 0) & 0xff);
    s->interpsMayRun = 1;
    return Step::Next;
}

Step opHermite(SprtInf* s, SprtInstr& in)
{
    interpStartHermiteVec3(s->posInterp, sprtInt(s, in, 0), positionTarget(s), floats3(s, in, 4),
                           floats3(s, in, 1), floats3(s, in, 7));
    s->interpsMayRun = 1;
    return Step::Next;
}

// --- Display options ---------------------------------------------------------------------

// Flag bits set from bit 0 of an argument: opcode, bit, literal or not.
struct FlagOp {
    int16_t op;
    uint32_t bit;
    bool literal;
};
constexpr FlagOp kFlagOps[] = {
    {kSprtOpNoDepthWrite, kSprtNoDepthWrite, true},
    {kSprtOpManaged, kSprtMadeByManager, true},
    {kSprtOpTurnWithParent, kSprtTurnWithParent, false},
    {kSprtOpParentColor, kSprtParentColour, true},
    {kSprtOpScaleWithParent, kSprtScaleWithParent, false},
    {kSprtOpScreenUvFollow, kSprtScreenUv, false},
    {kSprtOpFlag8, kSprtFlag8, true},
    {kSprtOpIgnoreSpeed, kSprtIgnoreSpeed, false},
};

Step opFlag(SprtInf* s, SprtInstr& in)
{
    for (const FlagOp& f : kFlagOps)
        if (f.op == in.op)
            setFlag(s, f.bit, f.literal ? sprtLit(in, 0) : sprtInt(s, in, 0));
    return Step::Next;
}

Step opRenderType(SprtInf* s, SprtInstr& in)
{
    s->renderType = static_cast<uint8_t>(sprtLit(in, 0));
    s->stageMode = 0;
    if (s->renderType == kRenderWobbleDisc)
        initRenderType10(s);
    return Step::Next;
}

// Single bytes set from a literal or a source argument.
Step opByte(SprtInf* s, SprtInstr& in)
{
    const int32_t lit = sprtLit(in, 0);
    const auto src = [&] { return static_cast<uint8_t>(sprtInt(s, in, 0)); };
    switch (in.op) {
    case kSprtOpBlend:
        s->blendMode = static_cast<uint8_t>(lit);
        break;
    case kSprtOpLayer:
        s->setLayer(lit & 0xff);
        break;
    case kSprtOpFollowScroll:
        s->followScroll = static_cast<uint8_t>(lit);
        break;
    case kSprtOpDrawable:
        s->drawable = static_cast<uint8_t>(lit);
        break;
    case kSprtOpFilter:
        s->filter = static_cast<uint8_t>(lit);
        break;
    case kSprtOpAddress:
        s->uAddress = src();
        s->vAddress = static_cast<uint8_t>(sprtInt(s, in, 1));
        break;
    case kSprtOpDisplayScale:
        s->displayScaleMode = src();
        s->flags |= kSprtDisplayScaleSet;
        break;
    case kSprtOpShow:
        s->visible = 1;
        break;
    case kSprtOpHide:
        s->visible = 0;
        break;
    case kSprtOpAnchor:
        s->hAnchor = static_cast<uint8_t>(lit);
        s->vAnchor = static_cast<uint8_t>(lit >> 16);
        break;
    case kSprtOpColorMode:
        s->colorMode = static_cast<uint8_t>(lit);
        break;
    case kSprtOpUserByte:
        s->userByte = static_cast<uint8_t>(lit);
        break;
    case kSprtOpRotationOrder:
        s->rotationOrder = src();
        break;
    case kSprtOpOriginMode:
        s->originMode = static_cast<uint8_t>(lit);
        break;
    }
    return Step::Next;
}

Step opScreenUvOnce(SprtInf* s, SprtInstr&)
{
    sprtSetScreenTexCoords(s);
    return Step::Next;
}

Step opNearFade(SprtInf* s, SprtInstr& in)
{
    setFlag(s, kSprtNearFade, sprtLit(in, 0));
    s->nearFade[0] = sprtLitF(in, 1);
    s->nearFade[1] = sprtLitF(in, 2);
    return Step::Next;
}

// --- Render types with their own geometry ------------------------------------------------

// What a shape instruction (ring to shape46) sets besides the render type.
enum class Shape : uint8_t {
    ScreenRoom, // room for 2 x a0 screen vertices
    SpaceRoom,  // room for 2 x a0 3D vertices
    WH,         // width, height
    WI,         // width, I0
    WHI,        // width, height, I0
    WHFI,       // width, height, F0, I0
    WHFFI,      // width, height, F0, F1, I0
    WI2,        // width, I0 := 2 x a1
    WHI2,       // width, height, I0 := 2 x a2
    None,
};

struct ShapeOp {
    SprtOp op;
    uint8_t renderType;
    Shape shape;
};

// In opcode order, from ring on.
constexpr ShapeOp kShapeOps[] = {
    {kSprtOpRing, kRenderRing, Shape::ScreenRoom},
    {kSprtOpArc, kRenderArc, Shape::ScreenRoom},
    {kSprtOpArcFrom, kRenderArcFrom, Shape::ScreenRoom},
    {kSprtOpShape16, kRenderRect, Shape::WH},
    {kSprtOpShape17, kRenderDisc, Shape::WI},
    {kSprtOpShape18, kRenderCircle, Shape::WI},
    {kSprtOpShape20, kRenderRectGradient, Shape::WH},
    {kSprtOpShape21, kRenderSoftRect, Shape::WH},
    {kSprtOpShape22, kRenderSoftRectGradient, Shape::WH},
    {kSprtOpBand, kRenderCylinderBand, Shape::SpaceRoom},
    {kSprtOpFlatRing, kRenderFlatRing, Shape::SpaceRoom},
    {kSprtOpShape19, kRenderRingBand, Shape::WHI},
    {kSprtOpShape27, kRenderRectOutline, Shape::WH},
    {kSprtOpShape26, kRenderLine, Shape::WH},
    {kSprtOpShape28, kRenderTriangle, Shape::WH},
    {kSprtOpShape29, kRenderRingBandOutside, Shape::WHI},
    {kSprtOpShape30, kRenderRingBandInside, Shape::WHI},
    {kSprtOpShape31, kRenderEllipse, Shape::WI},
    {kSprtOpShape32, kRenderPoint, Shape::None},
    {kSprtOpShape33, kRenderEllipseOutline, Shape::WI},
    {kSprtOpShape34, kRenderEllipseBand, Shape::WHI},
    {kSprtOpShape35, kRenderEllipseBandOutside, Shape::WHI},
    {kSprtOpShape36, kRenderEllipseBandInside, Shape::WHI},
    {kSprtOpShape37, kRenderRoundRect, Shape::WHFI},
    {kSprtOpShape38, kRenderRoundRectOutline, Shape::WHFI},
    {kSprtOpShape39, kRenderRoundRectBand, Shape::WHFFI},
    {kSprtOpShape40, kRenderRoundRectBandOutside, Shape::WHFFI},
    {kSprtOpShape41, kRenderRoundRectBandInside, Shape::WHFFI},
    {kSprtOpShape42, kRenderStar, Shape::WI2},
    {kSprtOpShape43, kRenderStarOutline, Shape::WI2},
    {kSprtOpShape44, kRenderStarBand, Shape::WHI2},
    {kSprtOpShape45, kRenderStarBandOutside, Shape::WHI2},
    {kSprtOpShape46, kRenderStarBandInside, Shape::WHI2},
};
static_assert([] {
    for (size_t i = 0; i < std::size(kShapeOps); ++i)
        if (kShapeOps[i].op != kSprtOpRing + static_cast<int>(i))
            return false;
    return true;
}());

// The vertex room: the old block goes first; a count outside 1 to the
// segment limit makes no room (logged), so nothing is built until a later
// instruction asks for a sound one.
void makeVertexRoom(SprtInf* s, int32_t count, int vertexBytes)
{
    s->freeExtra();
    if (count < 1 || count > kSprtMaxRingSegments) {
        sprtScriptFault(s, "ring segment count out of range");
        return;
    }
    if (s->allocExtra(2 * count * vertexBytes))
        s->vertexRoom = 1;
}

Step opShape(SprtInf* s, SprtInstr& in)
{
    if (in.op < kSprtOpRing || in.op >= kSprtOpRing + static_cast<int>(std::size(kShapeOps)))
        return Step::Next;
    const ShapeOp& k = kShapeOps[in.op - kSprtOpRing];
    s->renderType = k.renderType;
    switch (k.shape) {
    case Shape::ScreenRoom:
        makeVertexRoom(s, sprtInt(s, in, 0), sizeof(sprtVERTEXC));
        return Step::Next;
    case Shape::SpaceRoom:
        makeVertexRoom(s, sprtInt(s, in, 0), sizeof(sprtVERTEX3D));
        return Step::Next;
    case Shape::None:
        return Step::Next;
    default:
        break;
    }
    s->width = sprtFloat(s, in, 0);
    switch (k.shape) {
    case Shape::WI:
        s->vars.i[0] = sprtInt(s, in, 1);
        break;
    case Shape::WI2:
        s->vars.i[0] = static_cast<int32_t>(2u * static_cast<uint32_t>(sprtInt(s, in, 1)));
        break;
    default:
        s->height = sprtFloat(s, in, 1);
        break;
    }
    switch (k.shape) {
    case Shape::WHI:
        s->vars.i[0] = sprtInt(s, in, 2);
        break;
    case Shape::WHI2:
        s->vars.i[0] = static_cast<int32_t>(2u * static_cast<uint32_t>(sprtInt(s, in, 2)));
        break;
    case Shape::WHFI:
        s->vars.f[0] = sprtFloat(s, in, 2);
        s->vars.i[0] = sprtInt(s, in, 3);
        break;
    case Shape::WHFFI:
        s->vars.f[0] = sprtFloat(s, in, 2);
        s->vars.f[1] = sprtFloat(s, in, 3);
        s->vars.i[0] = sprtInt(s, in, 4);
        break;
    default:
        break;
    }
    return Step::Next;
}

// --- The table -----------------------------------------------------------------------------

struct KindHandler {
    SprtOpKind kind;
    SprtOpFunc f;
};

constexpr KindHandler kHandlers[] = {
    {SprtOpKind::End, opEnd},
    {SprtOpKind::Static, opStatic},
    {SprtOpKind::Stop, opStop},
    {SprtOpKind::StopHidden, opStopHidden},
    {SprtOpKind::Wait, opWait},
    {SprtOpKind::Return, opReturn},
    {SprtOpKind::Arith2, opArith2},
    {SprtOpKind::Arith3, opArith3},
    {SprtOpKind::RandInt, opRandInt},
    {SprtOpKind::RandFloat, opRandFloat},
    {SprtOpKind::Math, opMath},
    {SprtOpKind::NormAngle, opNormAngle},
    {SprtOpKind::Polar, opPolar},
    {SprtOpKind::RandPoint, opRandPoint},
    {SprtOpKind::Jump, opJump},
    {SprtOpKind::Loop, opLoop},
    {SprtOpKind::CompareJump, opCompareJump},
    {SprtOpKind::Sprite, opSprite},
    {SprtOpKind::SpriteRandom, opSpriteRandom},
    {SprtOpKind::RenderType, opRenderType},
    {SprtOpKind::Byte, opByte},
    {SprtOpKind::Flag, opFlag},
    {SprtOpKind::Flip, opFlip},
    {SprtOpKind::SpriteByAngle, opSpriteByAngle},
    {SprtOpKind::Position, opPosition},
    {SprtOpKind::Rotation, opRotation},
    {SprtOpKind::Scale, opScale},
    {SprtOpKind::Alpha, opAlpha},
    {SprtOpKind::Color, opColor},
    {SprtOpKind::Interp, opInterp},
    {SprtOpKind::AngularVelocity, opAngularVelocity},
    {SprtOpKind::ScaleVelocity, opScaleVelocity},
    {SprtOpKind::Fade, opFade},
    {SprtOpKind::ScreenUvOnce, opScreenUvOnce},
    {SprtOpKind::Hermite, opHermite},
    {SprtOpKind::TakeEntityPos, opTakeEntityPos},
    {SprtOpKind::ScrollSpeed, opScrollSpeed},
    {SprtOpKind::TexScale, opTexScale},
    {SprtOpKind::Pivot, opPivot},
    {SprtOpKind::NearFade, opNearFade},
    {SprtOpKind::Unflip, opUnflip},
    {SprtOpKind::Child, opChild},
    {SprtOpKind::ChildAt, opChildAt},
    {SprtOpKind::Detach, opDetach},
    {SprtOpKind::Effect, opEffect},
    {SprtOpKind::CopyVars, opCopyVars},
    {SprtOpKind::Shape, opShape},
};

constexpr SprtOpFunc handlerOf(SprtOpKind kind)
{
    for (const KindHandler& h : kHandlers)
        if (h.kind == kind)
            return h.f;
    return nullptr;
}

constexpr int kFirstOp = [] {
    int first = kSprtOps[0].op;
    for (const SprtOpInfo& o : kSprtOps)
        first = o.op < first ? o.op : first;
    return first;
}();
constexpr int kLastOp = [] {
    int last = kSprtOps[0].op;
    for (const SprtOpInfo& o : kSprtOps)
        last = o.op > last ? o.op : last;
    return last;
}();

// Dense over the opcode range, built from the instruction table.
struct OpTable {
    SprtOpFunc f[kLastOp - kFirstOp + 1] = {};
    constexpr OpTable()
    {
        for (const SprtOpInfo& o : kSprtOps)
            f[o.op - kFirstOp] = handlerOf(o.kind);
    }
};

constexpr OpTable kTable;

// Every kind but Skip has its handler.
static_assert([] {
    for (int k = 0; k < static_cast<int>(SprtOpKind::Count); ++k)
        if ((handlerOf(static_cast<SprtOpKind>(k)) != nullptr) !=
            (static_cast<SprtOpKind>(k) != SprtOpKind::Skip))
            return false;
    return true;
}());

} // namespace

SprtOpFunc sprtOpHandler(int op)
{
    return op >= kFirstOp && op <= kLastOp ? kTable.f[op - kFirstOp] : nullptr;
}
