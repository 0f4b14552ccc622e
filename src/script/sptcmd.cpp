// The built-in instructions (opcodes 0 to 97): one handler per kind of the
// instruction table (sptoptable.h), and the dispatch over the built-in range.
#include "core/random.h"
#include "core/vecmath.h"
#include "script/sptexec.h"
#include "script/sptlib.h"

#include <cmath>
#include <cstring>

namespace {

using Step = SptStep;

Step pushOrEnd(SptBaseInf& t, char tag, uint32_t bits)
{
    if (t.push(tag, bits))
        return Step::Next;
    sptScriptFault(t, "pushes past the end of its stack");
    return Step::Ended;
}
Step pushInt(SptBaseInf& t, int32_t v)
{
    return pushOrEnd(t, 'i', static_cast<uint32_t>(v));
}
Step pushFloat(SptBaseInf& t, float v)
{
    return pushOrEnd(t, 'f', sptFloatToBits(v));
}

// --- Control flow and threads ------------------------------------------------------

Step opNop(SptBaseInf&, const SptInstr&)
{
    return Step::Next;
}

Step opEnd(SptBaseInf&, const SptInstr&)
{
    return Step::Ended;
}

// Closes the frame, then either the thread ends (a sub started directly, or
// the top sub of a new thread) or it goes on after the call instruction the
// return record names, at the caller's time.
Step opReturn(SptBaseInf& t, const SptInstr&)
{
    if (!t.leaveFrame()) {
        sptScriptFault(t, "returns from a frame whose saved base is not in its stack");
        return Step::Ended;
    }
    if (t.sp == 0)
        return Step::Ended;
    const int64_t at = static_cast<int64_t>(t.sp) - 16;
    if (at < 0 || t.sp > kSptStackBytes) {
        sptScriptFault(t, "returns without a return record");
        return Step::Ended;
    }
    const int32_t sub = static_cast<int32_t>(t.loadWord(at + 12));
    const int32_t offset = static_cast<int32_t>(t.loadWord(at + 8));
    if (offset < 0)
        return Step::Ended;
    const SptSubEntry* e = t.owner->store ? t.owner->store->sub(sub) : nullptr;
    SptInstr call;
    if (!e || !e->isInstructionStart(offset) || !sptDecode(e->code, e->codeSize, offset, call)) {
        sptScriptFault(t, "returns to no instruction");
        return Step::Ended;
    }
    const int32_t sp = static_cast<int32_t>(t.loadWord(at));
    if (sp < 0 || sp > kSptStackBytes) {
        sptScriptFault(t, "returns to a stack position outside its stack");
        return Step::Ended;
    }
    t.time = sptBitsToFloat(t.loadWord(at + 4));
    t.sp = sp;
    t.subIndex = sub;
    // The call drops no release bytes on the way back.
    t.offset = offset + call.size;
    return Step::Moved;
}

Step opCall(SptBaseInf& t, const SptInstr&)
{
    return t.callSub(&t, 0) == 0 ? Step::Moved : Step::Ended;
}

Step opThread(SptBaseInf& t, const SptInstr& in)
{
    int id = -1;
    int base = 0;
    if (in.op == kSptOpThreadId) {
        SptCallLayout call;
        sptCallLayout(in, 1, call);
        id = t.popIntArg(1, in.wordAt(call.idAt));
        base = 1;
    }
    t.owner->current = &t;
    t.owner->newThread(id, base);
    return t.ended() ? Step::Ended : Step::Next;
}

Step jumpTo(SptBaseInf& t, const SptInstr& in)
{
    t.offset += static_cast<int32_t>(in.word(0));
    t.time = static_cast<float>(static_cast<int32_t>(in.word(1)));
    return Step::Moved;
}

Step opJump(SptBaseInf& t, const SptInstr& in)
{
    return jumpTo(t, in);
}

// The condition is popped as an integer, so a float below 1 counts as 0.
Step opJumpIf(SptBaseInf& t, const SptInstr& in)
{
    const bool zero = t.popInt() == 0;
    return zero == (in.op == kSptOpJumpZero) ? jumpTo(t, in) : Step::Next;
}

Step opThreadControl(SptBaseInf& t, const SptInstr& in)
{
    SptBaseInf* other = t.owner->findThread(t.getIntArg(0));
    if (!other)
        return Step::Next;
    switch (in.op) {
    case kSptOpKillThread:
        // Ends when next run: in this frame's walk when it has not run yet.
        other->offset = -1;
        break;
    case kSptOpFlagThread:
        other->threadFlags |= 1u;
        break;
    case kSptOpUnflagThread:
        other->threadFlags &= ~1u;
        break;
    default:
        other->userValue = t.getIntArg(1);
        break;
    }
    return Step::Next;
}

Step opEndChildren(SptBaseInf& t, const SptInstr&)
{
    t.owner->endChildThreads();
    return Step::Next;
}

Step opWait(SptBaseInf& t, const SptInstr& in)
{
    t.time -= in.op == kSptOpWait ? static_cast<float>(t.getIntArg(0)) : t.getFloatArg(0);
    return Step::Next;
}

// --- Frames and the stack ----------------------------------------------------------

Step opFrame(SptBaseInf& t, const SptInstr&)
{
    const int32_t bytes = t.getIntArg(0);
    if (bytes < 0 || t.enterFrame(bytes) == 0)
        return Step::Next;
    // Going on without the frame would run the sub on its caller's variables.
    sptScriptFault(t, "opens a frame that does not fit its stack");
    return Step::Ended;
}

Step opLeave(SptBaseInf& t, const SptInstr&)
{
    if (t.leaveFrame())
        return Step::Next;
    sptScriptFault(t, "leaves a frame whose saved base is not in its stack");
    return Step::Ended;
}

Step opPush(SptBaseInf& t, const SptInstr& in)
{
    if (in.op == kSptOpPush)
        return pushInt(t, t.popIntArg(0, in.word(0)));
    return pushFloat(t, t.popFloatArg(0, in.word(0)));
}

Step opPop(SptBaseInf& t, const SptInstr& in)
{
    if (in.op == kSptOpPop) {
        void* p = t.getIntArgPtr();
        sptStoreInt(p, t.popInt());
    } else {
        void* p = t.getFloatArgPtr(0);
        sptStoreFloat(p, t.popFloat());
    }
    return Step::Next;
}

Step opPostDecrement(SptBaseInf& t, const SptInstr&)
{
    const int32_t v = t.getIntArg(0);
    sptStoreInt(t.getIntArgPtr(), static_cast<int32_t>(static_cast<uint32_t>(v) - 1u));
    return pushInt(t, v);
}

// --- Arithmetic, comparison and logic ----------------------------------------------

// 32-bit integers wrap around. Division by 0 gives 0 and the most negative
// number divided by -1 gives itself (remainder 0), so no script can stop the
// game with a division fault.
int32_t intBinary(int op, int32_t a, int32_t b)
{
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case kSptOpAdd:
        return static_cast<int32_t>(ua + ub);
    case kSptOpSub:
        return static_cast<int32_t>(ua - ub);
    case kSptOpMul:
        return static_cast<int32_t>(ua * ub);
    case kSptOpDiv:
        if (b == 0)
            return 0;
        return a == INT32_MIN && b == -1 ? INT32_MIN : a / b;
    case kSptOpMod:
        return b == 0 || b == -1 ? 0 : a % b;
    case kSptOpEq:
        return a == b;
    case kSptOpNe:
        return a != b;
    case kSptOpLt:
        return a < b;
    case kSptOpLe:
        return a <= b;
    case kSptOpGt:
        return a > b;
    case kSptOpGe:
        return a >= b;
    case kSptOpOr:
        return a != 0 || b != 0;
    case kSptOpAnd:
        return a != 0 && b != 0;
    case kSptOpXor:
        return a ^ b;
    case kSptOpBitOr:
        return a | b;
    default:
        return a & b;
    }
}

Step opIntBinary(SptBaseInf& t, const SptInstr& in)
{
    const int32_t b = t.popInt();
    const int32_t a = t.popInt();
    return pushInt(t, intBinary(in.op, a, b));
}

// Comparisons follow IEEE: with a NaN only "not equal" holds.
Step opFloatBinary(SptBaseInf& t, const SptInstr& in)
{
    const float b = t.popFloat();
    const float a = t.popFloat();
    switch (in.op) {
    case kSptOpAddF:
        return pushFloat(t, a + b);
    case kSptOpSubF:
        return pushFloat(t, a - b);
    case kSptOpMulF:
        return pushFloat(t, a * b);
    case kSptOpDivF:
        return pushFloat(t, a / b);
    case kSptOpEqF:
        return pushInt(t, a == b);
    case kSptOpNeF:
        return pushInt(t, a != b);
    case kSptOpLtF:
        return pushInt(t, a < b);
    case kSptOpLeF:
        return pushInt(t, a <= b);
    case kSptOpGtF:
        return pushInt(t, a > b);
    default:
        return pushInt(t, a >= b);
    }
}

Step opUnary(SptBaseInf& t, const SptInstr& in)
{
    switch (in.op) {
    case kSptOpNot:
        return pushInt(t, t.popInt() == 0);
    case kSptOpNotF:
        return pushInt(t, t.popFloat() == 0.0f);
    case kSptOpSin:
        return pushFloat(t, std::sin(t.popFloat()));
    case kSptOpCos:
        return pushFloat(t, std::cos(t.popFloat()));
    case kSptOpNeg:
        return pushInt(t, static_cast<int32_t>(0u - static_cast<uint32_t>(t.popInt())));
    case kSptOpNegF:
        return pushFloat(t, -t.popFloat());
    default:
        return pushFloat(t, std::sqrt(t.popFloat()));
    }
}

// --- Geometry helpers --------------------------------------------------------------

void storeVec2(SptBaseInf& t, Vec2Inf v)
{
    sptStoreFloat(t.getFloatArgPtr(0), v.x);
    sptStoreFloat(t.getFloatArgPtr(1), v.y);
}

Step opPolar(SptBaseInf& t, const SptInstr&)
{
    storeVec2(t, vec2FromPolar(normalizeAngle(t.getFloatArg(2)), t.getFloatArg(3)));
    return Step::Next;
}

Step opRotate(SptBaseInf& t, const SptInstr&)
{
    Vec2Inf p{t.getFloatArg(2), t.getFloatArg(3)};
    storeVec2(t, rotateVec2(p, normalizeAngle(t.getFloatArg(4))));
    return Step::Next;
}

// Both draws come from the play generator, radius first.
Step opRandomPoint(SptBaseInf& t, const SptInstr&)
{
    const float r1 = t.getFloatArg(2);
    const float r2 = t.getFloatArg(3);
    const float radius = r1 + (r2 - r1) * randSignedUnit(g_randGame);
    const float angle = kPi * randSignedUnit(g_randGame);
    storeVec2(t, vec2FromPolar(angle, radius));
    return Step::Next;
}

// The tilt itself is not normalised.
Step opEllipse(SptBaseInf& t, const SptInstr&)
{
    const float tilt = t.getFloatArg(4);
    const Vec2Inf c = vec2FromPolar(normalizeAngle(t.getFloatArg(2) - tilt), t.getFloatArg(3));
    storeVec2(t, rotateVec2({c.x * t.getFloatArg(5), c.y}, tilt));
    return Step::Next;
}

// The one-result helpers: variable 0 gets a function of float arguments.
float oneResult(SptBaseInf& t, int op, void* var)
{
    const float a = t.getFloatArg(1);
    const float b = t.getFloatArg(2);
    switch (op) {
    case kSptOpNormAngle:
        return normalizeAngle(sptLoadFloat(var));
    case kSptOpLengthSq:
        return a * a + b * b;
    case kSptOpLength:
        return std::sqrt(a * a + b * b);
    case kSptOpAngleTo:
        return atan2Float(t.getFloatArg(4) - b, t.getFloatArg(3) - a);
    case kSptOpAngleDelta: {
        // Moves by one turn only in the direction it was written for, so
        // scripts get exactly the value they were tuned with.
        const float d = b - a;
        if (d > kPi)
            return b - (a + kTwoPi);
        return a - b > kPi ? b - (a - kTwoPi) : d;
    }
    case kSptOpReflect:
        // Not normalised again: scripts use the raw sum.
        return 2.0f * normalizeAngle(b) - normalizeAngle(a);
    case kSptOpFacingX: {
        const float n = normalizeAngle(a);
        return -kHalfPi < n && n < kHalfPi ? 1.0f : -1.0f;
    }
    default:
        return normalizeAngle(a) < 0.0f ? -1.0f : 1.0f;
    }
}

Step opOneResult(SptBaseInf& t, const SptInstr& in)
{
    void* var = t.getFloatArgPtr(0);
    sptStoreFloat(var, oneResult(t, in.op, var));
    return Step::Next;
}

// Slots outside the eight do nothing.
Step opInterp(SptBaseInf& t, const SptInstr& in)
{
    const int32_t slot = t.getIntArg(0);
    if (slot < 0 || slot >= kSptInterpSlots)
        return Step::Next;
    void* target = t.getFloatArgPtr(1);
    InterpInf<float>& it = t.interps[slot];
    const float start = t.getFloatArg(4);
    interpStart(it, t.getIntArg(2), t.getIntArg(3), start, t.getFloatArg(5));
    it.startTangent = in.op == kSptOpInterpHermite ? t.getFloatArg(6) : 0.0f;
    it.endTangent = in.op == kSptOpInterpHermite ? t.getFloatArg(7) : 0.0f;
    t.interpSource[slot] = {t.subIndex, t.offset};
    t.interpFrameBase[slot] = t.bp;
    sptStoreFloat(target, start);
    return Step::Next;
}

// --- Dispatch ------------------------------------------------------------------

struct KindHandler {
    SptOpKind kind;
    SptOpFunc f;
};

constexpr KindHandler kHandlers[] = {
    {SptOpKind::Nop, opNop},
    {SptOpKind::End, opEnd},
    {SptOpKind::Return, opReturn},
    {SptOpKind::Call, opCall},
    {SptOpKind::Jump, opJump},
    {SptOpKind::JumpIf, opJumpIf},
    {SptOpKind::Thread, opThread},
    {SptOpKind::ThreadControl, opThreadControl},
    {SptOpKind::KillChildren, opEndChildren},
    {SptOpKind::Wait, opWait},
    {SptOpKind::Frame, opFrame},
    {SptOpKind::Leave, opLeave},
    {SptOpKind::Push, opPush},
    {SptOpKind::Pop, opPop},
    {SptOpKind::PostDecrement, opPostDecrement},
    {SptOpKind::IntBinary, opIntBinary},
    {SptOpKind::FloatBinary, opFloatBinary},
    {SptOpKind::Unary, opUnary},
    {SptOpKind::Polar, opPolar},
    {SptOpKind::Rotate, opRotate},
    {SptOpKind::RandomPoint, opRandomPoint},
    {SptOpKind::Ellipse, opEllipse},
    {SptOpKind::OneResult, opOneResult},
    {SptOpKind::Interp, opInterp},
};

constexpr SptOpFunc handlerOf(SptOpKind kind)
{
    for (const KindHandler& h : kHandlers)
        if (h.kind == kind)
            return h.f;
    return nullptr;
}

// A dense table over the built-in range; entries without a row go to the owner.
struct Dispatch {
    SptBuiltin ops[kSptLastBuiltin + 1] = {};
    constexpr Dispatch()
    {
        for (const SptOpInfo& r : kSptOps)
            if (r.op >= 0 && r.op <= kSptLastBuiltin && r.kind != SptOpKind::Owner)
                ops[r.op] = {&r, handlerOf(r.kind)};
    }
};
constexpr Dispatch kDispatch;

constexpr bool everyKindHandled()
{
    for (const SptOpInfo& r : kSptOps)
        if (r.kind != SptOpKind::Owner &&
            (r.op < 0 || r.op > kSptLastBuiltin || !handlerOf(r.kind)))
            return false;
    return true;
}
static_assert(everyKindHandled(),
              "every built-in row has a handler and lies in the built-in range");

} // namespace

#ifdef VEMO_SPT_COUNT_OPS
// Executions of each built-in opcode, for the test that runs the demo data
// (compiled into the test program only).
uint32_t g_sptBuiltinCounts[kSptLastBuiltin + 1];
#endif

const SptBuiltin* sptBuiltin(int op)
{
    if (op < 0 || op > kSptLastBuiltin || !kDispatch.ops[op].exec)
        return nullptr;
#ifdef VEMO_SPT_COUNT_OPS
    ++g_sptBuiltinCounts[op];
#endif
    return &kDispatch.ops[op];
}
