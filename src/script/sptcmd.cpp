// The built-in instructions (opcodes 0 to 97) and the machine's instruction
// table. The stage-background and dialogue script machines follow the same
// pattern: one table of opcode, name, argument forms and handler per
// machine, shared with their assemblers in tools/ and their tests.
#include "core/random.h"
#include "core/vecmath.h"
#include "script/sptexec.h"
#include "script/sptlib.h"

#include <algorithm>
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
    t.leaveFrame();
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
    t.time = sptBitsToFloat(t.loadWord(at + 4));
    t.sp = static_cast<int32_t>(t.loadWord(at));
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
    if (in.op == 16) {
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
    return zero == (in.op == 13) ? jumpTo(t, in) : Step::Next;
}

Step opThreadControl(SptBaseInf& t, const SptInstr& in)
{
    SptBaseInf* other = t.owner->findThread(t.getIntArg(0));
    if (!other)
        return Step::Next;
    switch (in.op) {
    case 17:
        // Ends when next run: in this frame's walk when it has not run yet.
        other->offset = -1;
        break;
    case 18:
        other->threadFlags |= 1u;
        break;
    case 19:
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
    t.time -= in.op == 23 ? static_cast<float>(t.getIntArg(0)) : t.getFloatArg(0);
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
    t.leaveFrame();
    return Step::Next;
}

Step opPush(SptBaseInf& t, const SptInstr& in)
{
    if (in.op == 42)
        return pushInt(t, t.popIntArg(0, in.word(0)));
    return pushFloat(t, t.popFloatArg(0, in.word(0)));
}

Step opPop(SptBaseInf& t, const SptInstr& in)
{
    if (in.op == 43) {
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
    case 50:
        return static_cast<int32_t>(ua + ub);
    case 52:
        return static_cast<int32_t>(ua - ub);
    case 54:
        return static_cast<int32_t>(ua * ub);
    case 56:
        if (b == 0)
            return 0;
        return a == INT32_MIN && b == -1 ? INT32_MIN : a / b;
    case 58:
        return b == 0 || b == -1 ? 0 : a % b;
    case 59:
        return a == b;
    case 61:
        return a != b;
    case 63:
        return a < b;
    case 65:
        return a <= b;
    case 67:
        return a > b;
    case 69:
        return a >= b;
    case 73:
        return a != 0 || b != 0;
    case 74:
        return a != 0 && b != 0;
    case 75:
        return a ^ b;
    case 76:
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
    case 51:
        return pushFloat(t, a + b);
    case 53:
        return pushFloat(t, a - b);
    case 55:
        return pushFloat(t, a * b);
    case 57:
        return pushFloat(t, a / b);
    case 60:
        return pushInt(t, a == b);
    case 62:
        return pushInt(t, a != b);
    case 64:
        return pushInt(t, a < b);
    case 66:
        return pushInt(t, a <= b);
    case 68:
        return pushInt(t, a > b);
    default:
        return pushInt(t, a >= b);
    }
}

Step opUnary(SptBaseInf& t, const SptInstr& in)
{
    switch (in.op) {
    case 71:
        return pushInt(t, t.popInt() == 0);
    case 72:
        return pushInt(t, t.popFloat() == 0.0f);
    case 79:
        return pushFloat(t, std::sin(t.popFloat()));
    case 80:
        return pushFloat(t, std::cos(t.popFloat()));
    case 83:
        return pushInt(t, static_cast<int32_t>(0u - static_cast<uint32_t>(t.popInt())));
    case 84:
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
    case 82:
        return normalizeAngle(sptLoadFloat(var));
    case 85:
        return a * a + b * b;
    case 86:
        return std::sqrt(a * a + b * b);
    case 87:
        return atan2Float(t.getFloatArg(4) - b, t.getFloatArg(3) - a);
    case 89: {
        // Moves by one turn only in the direction it was written for, so
        // scripts get exactly the value they were tuned with.
        const float d = b - a;
        if (d > kPi)
            return b - (a + kTwoPi);
        return a - b > kPi ? b - (a - kTwoPi) : d;
    }
    case 95:
        // Not normalised again: scripts use the raw sum.
        return 2.0f * normalizeAngle(b) - normalizeAngle(a);
    case 96: {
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
    it.startTangent = in.op == 92 ? t.getFloatArg(6) : 0.0f;
    it.endTangent = in.op == 92 ? t.getFloatArg(7) : 0.0f;
    t.interpSource[slot] = {t.subIndex, t.offset};
    t.interpFrameBase[slot] = t.bp;
    sptStoreFloat(target, start);
    return Step::Next;
}

// --- The table ---------------------------------------------------------------------

constexpr uint8_t R = kSptOpRelease;

constexpr SptOpInfo kOps[] = {
    // Built-in instructions.
    {0, "nop", "", R, opNop},
    {1, "end", "", 0, opEnd},
    {10, "ret", "", 0, opReturn},
    {11, "call", "n*", 0, opCall},
    {12, "jmp", "ot", 0, opJump},
    {13, "jz", "ot", R, opJumpIf},
    {14, "jnz", "ot", R, opJumpIf},
    {15, "thread", "n*", 0, opThread},
    {16, "threadid", "np*", 0, opThread},
    {17, "killthread", "i", R, opThreadControl},
    {18, "flagthread", "i", R, opThreadControl},
    {19, "unflagthread", "i", R, opThreadControl},
    {20, "threadvalue", "ii", R, opThreadControl},
    {21, "killchildren", "", 0, opEndChildren},
    {22, "nop22", "", R, opNop},
    {23, "wait", "i", R, opWait},
    {24, "waitf", "f", R, opWait},
    {30, "nop30", "", R, opNop},
    {31, "nop31", "", R, opNop},
    {40, "frame", "i", R, opFrame},
    {41, "leave", "", R, opLeave},
    {42, "push", "p", 0, opPush},
    {43, "pop", "I", 0, opPop},
    {44, "pushf", "q", 0, opPush},
    {45, "popf", "F", 0, opPop},
    {50, "add", "", 0, opIntBinary},
    {51, "addf", "", 0, opFloatBinary},
    {52, "sub", "", 0, opIntBinary},
    {53, "subf", "", 0, opFloatBinary},
    {54, "mul", "", 0, opIntBinary},
    {55, "mulf", "", 0, opFloatBinary},
    {56, "div", "", 0, opIntBinary},
    {57, "divf", "", 0, opFloatBinary},
    {58, "mod", "", 0, opIntBinary},
    {59, "eq", "", 0, opIntBinary},
    {60, "eqf", "", 0, opFloatBinary},
    {61, "ne", "", 0, opIntBinary},
    {62, "nef", "", 0, opFloatBinary},
    {63, "lt", "", 0, opIntBinary},
    {64, "ltf", "", 0, opFloatBinary},
    {65, "le", "", 0, opIntBinary},
    {66, "lef", "", 0, opFloatBinary},
    {67, "gt", "", 0, opIntBinary},
    {68, "gtf", "", 0, opFloatBinary},
    {69, "ge", "", 0, opIntBinary},
    {70, "gef", "", 0, opFloatBinary},
    {71, "not", "", 0, opUnary},
    {72, "notf", "", 0, opUnary},
    {73, "or", "", 0, opIntBinary},
    {74, "and", "", 0, opIntBinary},
    {75, "xor", "", 0, opIntBinary},
    {76, "bor", "", 0, opIntBinary},
    {77, "band", "", 0, opIntBinary},
    {78, "postdec", "I", 0, opPostDecrement},
    {79, "sin", "", 0, opUnary},
    {80, "cos", "", 0, opUnary},
    {81, "polar", "FFff", R, opPolar},
    {82, "normangle", "F", R, opOneResult},
    {83, "neg", "", 0, opUnary},
    {84, "negf", "", 0, opUnary},
    {85, "lensq", "Fff", R, opOneResult},
    {86, "len", "Fff", R, opOneResult},
    {87, "angleto", "Fffff", R, opOneResult},
    {88, "sqrt", "", 0, opUnary},
    {89, "angledelta", "Fff", R, opOneResult},
    {90, "rotate", "FFfff", R, opRotate},
    {91, "interp", "iFiiff", R, opInterp},
    {92, "interphermite", "iFiiffff", R, opInterp},
    {93, "randpoint", "FFff", R, opRandomPoint},
    {94, "ellipse", "FFffff", R, opEllipse},
    {95, "reflect", "Fff", R, opOneResult},
    {96, "facingx", "Ff", R, opOneResult},
    {97, "anglesign", "Ff", R, opOneResult},
    // The owner's opcodes follow here, in ascending order, without handlers.
};

constexpr int kCount = sizeof(kOps) / sizeof(kOps[0]);
constexpr int kLastBuiltin = 97;

constexpr bool ascending()
{
    for (int i = 1; i < kCount; ++i)
        if (kOps[i - 1].op >= kOps[i].op)
            return false;
    return true;
}
static_assert(ascending(), "the table is searched by opcode");

struct Builtins {
    const SptOpInfo* rows[kLastBuiltin + 1] = {};
    constexpr Builtins()
    {
        for (const SptOpInfo& r : kOps)
            if (r.exec && r.op >= 0 && r.op <= kLastBuiltin)
                rows[r.op] = &r;
    }
};
constexpr Builtins kBuiltins;

} // namespace

#ifdef VEMO_SPT_COUNT_OPS
// Executions of each built-in opcode, for the test that runs the demo data
// (compiled into the test program only).
uint32_t g_sptBuiltinCounts[kLastBuiltin + 1];
#endif

const SptOpInfo* sptOpTable(int* count)
{
    *count = kCount;
    return kOps;
}

const SptOpInfo* sptFindOp(int op)
{
    const SptOpInfo* end = kOps + kCount;
    const SptOpInfo* it =
        std::lower_bound(kOps, end, op, [](const SptOpInfo& r, int o) { return r.op < o; });
    return it != end && it->op == op ? it : nullptr;
}

const SptOpInfo* sptFindOpByName(const char* name)
{
    for (const SptOpInfo& r : kOps)
        if (std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

const SptOpInfo* sptBuiltinRow(int op)
{
    if (op < 0 || op > kLastBuiltin)
        return nullptr;
#ifdef VEMO_SPT_COUNT_OPS
    if (kBuiltins.rows[op])
        ++g_sptBuiltinCounts[op];
#endif
    return kBuiltins.rows[op];
}
