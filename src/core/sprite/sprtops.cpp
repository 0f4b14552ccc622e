// The sprite script instruction set: one handler per opcode, found through a
// dense table over the opcode range. Argument forms (sprtexec.h): lit always
// literal; i and f read a variable when the argument's mask bit is set; I and
// F are destinations, which without their mask bit are the argument words of
// the loaded script itself.
#include "core/locktable.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtexec.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "core/sprite/sprtscene.h"
#include "core/sprite/sprtscript.h"
#include "core/sprite/sprtvertex.h"

#include <climits>
#include <cmath>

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

// 202-213: even opcodes compare integers, odd ones floats.
Step opCompareJump(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - 202) / 2;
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

// 100-111: a0 := a0 (op) a1; even opcodes integers, odd ones floats.
Step opArith2(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - 100) / 2;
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

// 112-121: a0 := a1 (op) a2.
Step opArith3(SprtInf* s, SprtInstr& in)
{
    const int kind = (in.op - 112) / 2 + 1;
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

// 124-128: a0 := f(a1).
Step opMath(SprtInf* s, SprtInstr& in)
{
    float x = sprtFloat(s, in, 1), r;
    switch (in.op) {
    case 124:
        r = std::sin(x);
        break;
    case 125:
        r = std::cos(x);
        break;
    case 126:
        r = std::tan(x);
        break;
    case 127:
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
    if (op == 504 || op == 506)
        g->createSprtAtSource(&id, script, s);
    else
        g->createChildSprt(&id, script, s, flags);
    --t_createDepth;
    return g_sprtCtrl->findSprt(id.value);
}

Step opChild(SprtInf* s, SprtInstr& in)
{
    static constexpr uint32_t kFlags[] = {0, kCreateUi, kCreateFront, kCreateFront | kCreateUi};
    createFrom(s, in.op, sprtInt(s, in, 0), in.op <= 503 ? kFlags[in.op - 500] : 0);
    return Step::Next;
}

// 505, 506 and 510: the new instance also gets a position offset.
Step opChildAt(SprtInf* s, SprtInstr& in)
{
    uint32_t flags = s->flags & kSprtInUiList ? uint32_t{kCreateUi} : 0u;
    if (in.op == 510)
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
    if (in.op == 402)
        s->scale = v;
    else
        s->scale2 = v;
    s->scaleChanged = 1;
    return Step::Next;
}

// 403 and 405: the alpha byte of the colour or of the second colour.
Step opAlpha(SprtInf* s, SprtInstr& in)
{
    uint32_t& c = in.op == 403 ? s->color : s->color2;
    c = (c & 0x00ffffffu) | byteAt(sprtInt(s, in, 0), 24);
    return Step::Next;
}

// 404 and 406: red, green and blue.
Step opColor(SprtInf* s, SprtInstr& in)
{
    uint32_t& c = in.op == 404 ? s->color : s->color2;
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
    (in.op == 425 ? s->texScrollSpeed.x : s->texScrollSpeed.y) = sprtFloat(s, in, 0);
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
    if (in.op == 308) {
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
    case 407:
        startInterp(s->posInterp, duration, mode, positionTarget(s), floats3(s, in, 2));
        break;
    case 408:
        startInterp(s->colorInterp, duration, modeByte, rgbOf(s->color), rgbArgs(s, in, 2));
        break;
    case 409:
        startInterp(s->alphaInterp, duration, modeByte, alphaOf(s->color),
                    sprtInt(s, in, 2) & 0xff);
        break;
    case 410:
        startInterp(s->rotInterp, duration, mode, s->rotation, floats3(s, in, 2));
        s->rotationChanged = 1;
        break;
    case 411:
        startInterp(s->rotZInterp, duration, mode, normalizeAngle(s->rotation.z),
                    normalizeAngle(sprtFloat(s, in, 2)));
        s->rotationChanged = 1;
        break;
    case 412:
        startInterp(s->scaleInterp, duration, modeByte, s->scale, floats2(s, in, 2));
        s->scaleChanged = 1;
        break;
    case 413:
        startInterp(s->color2Interp, duration, modeByte, rgbOf(s->color2), rgbArgs(s, in, 2));
        setColorModeOne(s);
        break;
    case 414:
        startInterp(s->alpha2Interp, duration, modeByte, alphaOf(s->color2),
                    sprtInt(s, in, 2) & 0xff);
        setColorModeOne(s);
        break;
    case 427:
        startInterp(s->uScrollInterp, duration, mode, s->texScrollSpeed.x, sprtFloat(s, in, 2));
        break;
    case 428:
        startInterp(s->vScrollInterp, duration, mode, s->texScrollSpeed.y, sprtFloat(s, in, 2));
        break;
    case 430:
        startInterp(s->texScaleInterp, duration, modeByte, s->texScale, floats2(s, in, 2));
        s->texScaleChanged = 1;
        break;
    case 433: {
        float a = sprtFloat(s, in, 2), r = sprtFloat(s, in, 3);
        startInterp(s->posInterp, duration, mode, positionTarget(s),
                    Vec3Inf{std::cos(a) * r, std::sin(a) * r, 0.0f});
        break;
    }
    case 435:
        startInterp(s->scale2Interp, duration, modeByte, s->scale2, floats2(s, in, 2));
        s->scaleChanged = 1;
        break;
    }
    return Step::Next;
}

// The end alpha is always literal: scripts store a plain byte there even
// where the mask bit is set.
Step opFade(SprtInf* s, SprtInstr& in)
{
    startInterp(s->alphaInterp, sprtInt(s, in, 1), 0, alphaOf(s->color), sprtLit(in, 0) & 0xff);
    return Step::Next;
}

Step opHermite(SprtInf* s, SprtInstr& in)
{
    interpStartHermiteVec3(s->posInterp, sprtInt(s, in, 0), positionTarget(s), floats3(s, in, 4),
                           floats3(s, in, 1), floats3(s, in, 7));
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
    {305, kSprtNoDepthWrite, true},
    {307, kSprtMadeByManager, true},
    {314, kSprtTurnWithParent, false},
    {315, kSprtParentColour, true},
    {318, kSprtScaleWithParent, false},
    {419, kSprtScreenUv, false},
    {431, kSprtFlag8, true},
    {432, kSprtIgnoreSpeed, false},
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
    if (s->renderType == 10)
        initRenderType10(s);
    return Step::Next;
}

// Single bytes set from a literal or a source argument.
Step opByte(SprtInf* s, SprtInstr& in)
{
    const int32_t lit = sprtLit(in, 0);
    const auto src = [&] { return static_cast<uint8_t>(sprtInt(s, in, 0)); };
    switch (in.op) {
    case 303:
        s->blendMode = static_cast<uint8_t>(lit);
        break;
    case 304:
        s->setLayer(lit & 0xff);
        break;
    case 306:
        s->followScroll = static_cast<uint8_t>(lit);
        break;
    case 310:
        s->drawable = static_cast<uint8_t>(lit);
        break;
    case 311:
        s->filter = static_cast<uint8_t>(lit);
        break;
    case 312:
        s->uAddress = src();
        s->vAddress = static_cast<uint8_t>(sprtInt(s, in, 1));
        break;
    case 313:
        s->displayScaleMode = src();
        s->flags |= kSprtDisplayScaleSet;
        break;
    case 316:
        s->visible = 1;
        break;
    case 317:
        s->visible = 0;
        break;
    case 421:
        s->hAnchor = static_cast<uint8_t>(lit);
        s->vAnchor = static_cast<uint8_t>(lit >> 16);
        break;
    case 423:
        s->colorMode = static_cast<uint8_t>(lit);
        break;
    case 424:
        s->userByte = static_cast<uint8_t>(lit);
        break;
    case 437:
        s->rotationOrder = src();
        break;
    case 438:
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

// What an opcode of 600-632 sets besides the render type.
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
    uint8_t renderType;
    Shape shape;
};

constexpr ShapeOp kShapeOps[33] = {
    {9, Shape::ScreenRoom}, {13, Shape::ScreenRoom}, {14, Shape::ScreenRoom}, // 600-602
    {16, Shape::WH},        {17, Shape::WI},         {18, Shape::WI},         // 603-605
    {20, Shape::WH},        {21, Shape::WH},         {22, Shape::WH},         // 606-608
    {24, Shape::SpaceRoom}, {25, Shape::SpaceRoom},                           // 609, 610
    {19, Shape::WHI},       {27, Shape::WH},         {26, Shape::WH},         // 611-613
    {28, Shape::WH},        {29, Shape::WHI},        {30, Shape::WHI},        // 614-616
    {31, Shape::WI},        {32, Shape::None},       {33, Shape::WI},         // 617-619
    {34, Shape::WHI},       {35, Shape::WHI},        {36, Shape::WHI},        // 620-622
    {37, Shape::WHFI},      {38, Shape::WHFI},                                // 623, 624
    {39, Shape::WHFFI},     {40, Shape::WHFFI},      {41, Shape::WHFFI},      // 625-627
    {42, Shape::WI2},       {43, Shape::WI2},                                 // 628, 629
    {44, Shape::WHI2},      {45, Shape::WHI2},       {46, Shape::WHI2},       // 630-632
};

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
    const ShapeOp& k = kShapeOps[in.op - 600];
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

constexpr int kFirstOp = -1;
constexpr int kLastOp = 632;

struct OpRange {
    int first, last;
    SprtOpFunc f;
};

constexpr OpRange kOps[] = {
    {-1, -1, opEnd},
    {1, 1, opEnd},
    {2, 2, opStatic},
    {3, 3, opStop},
    {4, 4, opStopHidden},
    {6, 6, opWait},
    {7, 7, opReturn},
    {100, 111, opArith2},
    {112, 121, opArith3},
    {122, 122, opRandInt},
    {123, 123, opRandFloat},
    {124, 128, opMath},
    {129, 129, opNormAngle},
    {130, 130, opPolar},
    {131, 131, opRandPoint},
    {200, 200, opJump},
    {201, 201, opLoop},
    {202, 213, opCompareJump},
    {300, 300, opSprite},
    {301, 301, opSpriteRandom},
    {302, 302, opRenderType},
    {303, 304, opByte},
    {305, 305, opFlag},
    {306, 306, opByte},
    {307, 307, opFlag},
    {308, 309, opFlip},
    {310, 313, opByte},
    {314, 315, opFlag},
    {316, 317, opByte},
    {318, 318, opFlag},
    {319, 319, opSpriteByAngle},
    {400, 400, opPosition},
    {401, 401, opRotation},
    {402, 402, opScale},
    {403, 403, opAlpha},
    {404, 404, opColor},
    {405, 405, opAlpha},
    {406, 406, opColor},
    {407, 414, opInterp},
    {415, 415, opAngularVelocity},
    {416, 416, opScaleVelocity},
    {417, 417, opFade},
    {418, 418, opScreenUvOnce},
    {419, 419, opFlag},
    {420, 420, opHermite},
    {421, 421, opByte},
    {422, 422, opTakeEntityPos},
    {423, 424, opByte},
    {425, 426, opScrollSpeed},
    {427, 428, opInterp},
    {429, 429, opTexScale},
    {430, 430, opInterp},
    {431, 432, opFlag},
    {433, 433, opInterp},
    {434, 434, opScale},
    {435, 435, opInterp},
    {436, 436, opPivot},
    {437, 438, opByte},
    {439, 439, opNearFade},
    {440, 440, opUnflip},
    {500, 504, opChild},
    {505, 506, opChildAt},
    {507, 507, opDetach},
    {508, 508, opEffect},
    {509, 509, opCopyVars},
    {510, 510, opChildAt},
    {600, 632, opShape},
};

struct OpTable {
    SprtOpFunc f[kLastOp - kFirstOp + 1] = {};
    constexpr OpTable()
    {
        for (const OpRange& r : kOps)
            for (int op = r.first; op <= r.last; ++op)
                f[op - kFirstOp] = r.f;
    }
};

constexpr OpTable kTable;

} // namespace

SprtOpFunc sprtOpHandler(int op)
{
    return op >= kFirstOp && op <= kLastOp ? kTable.f[op - kFirstOp] : nullptr;
}
