// The generic script machine's instruction set as data: every opcode's
// number, its name and argument forms, what the machine does with it, and
// whether it drops its release bytes. The machine (sptinf.cpp, sptcmd.cpp),
// the file check (sptlib.cpp), the assembler and writer (tools/sptasm.cpp,
// tools/sptwriter.cpp) and the tests read this table; no other file lists
// opcodes. The sprite, stage and dialogue script machines keep one table
// each in the same way.
//
// Argument forms, one letter per argument word:
//   i, f   an integer or float read by the depth rule (a literal, or a
//          variable when the argument's mask bit is set; a stack reference
//          reads an entry in place, and the release count drops it)
//   p, q   an integer or float read by the pop rule (a stack reference pops)
//   I, F   an integer or float variable written by the instruction
//   o      a jump distance in bytes from the instruction (literal)
//   t      a thread time (literal)
//   n      the call layout's sub name (byte length word, then the name)
//   *      the call layout's 8-byte arguments, as many as given
//   s      a string: a byte count word, then that many bytes of text
//
// Opcodes 0 to 97 that the table lists are built in. Every other opcode is
// the owner's: the enemy instruction set adds its rows (300 to 1041, kind
// Owner) in ascending order at the end, so that the assembler and the tests
// know them too, and dispatches them itself.
//
// Portable: no platform headers, so tools and native builds can read it.
#pragma once

#include <cstdint>
#include <string_view>

// The numbers are what script files carry: the file check hands an instruction's decoded opcode
// straight to sptOpInfo, so renumbering an entry changes the meaning of existing scripts. The
// numbering has gaps (2 to 9, 25 to 29, 32 to 39, 46 to 49) that have no row. The fixed int16_t
// base lets an SptOp hold values that are not listed here, which the owner rows of the table need:
// SptOp(kEclOpChild) is simply 300.
enum SptOp : int16_t {
    kSptOpNop = 0,
    kSptOpEnd = 1,
    kSptOpReturn = 10,
    // Call and the two thread opcodes name their sub in the instruction. The file check finds
    // where the 8-byte arguments begin from the form text: the place of '*' less one, which is 0
    // for "n*" and 1 for "np*", the one word between being the thread id. A form that starts with
    // another letter is not checked as a call.
    kSptOpCall = 11,
    // The distance counts from the jump's own first byte, not from the next instruction: a jump at
    // offset 40 with distance -16 goes to offset 24. The file check refuses a file whose jump
    // lands outside its sub or between instruction starts.
    kSptOpJump = 12,
    // The forms of this opcode and the next hold just the distance and the time, with no letter
    // for the value tested. Unlike the plain jump, both rows have the release flag.
    kSptOpJumpZero = 13,
    kSptOpJumpNonZero = 14,
    kSptOpThread = 15,
    kSptOpThreadId = 16,
    kSptOpKillThread = 17,
    kSptOpFlagThread = 18,
    kSptOpUnflagThread = 19,
    kSptOpThreadValue = 20,
    kSptOpKillChildren = 21,
    kSptOpNop22 = 22,
    kSptOpWait = 23,
    kSptOpWaitF = 24,
    kSptOpNop30 = 30,
    kSptOpNop31 = 31,
    // The operand is a size in bytes, as enterFrame takes it, not a number of variables: two
    // 4-byte variables need 8. Opcode 41 undoes the frame through leaveFrame, which depends on the
    // base saved in the stack still being intact.
    kSptOpFrame = 40,
    kSptOpLeave = 41,
    kSptOpPush = 42,
    kSptOpPop = 43,
    kSptOpPushF = 44,
    kSptOpPopF = 45,
    // From here to 77 the operands are on the stack, so the rows have empty argument forms and no
    // release flag.
    kSptOpAdd = 50,
    kSptOpAddF = 51,
    kSptOpSub = 52,
    kSptOpSubF = 53,
    kSptOpMul = 54,
    kSptOpMulF = 55,
    kSptOpDiv = 56,
    kSptOpDivF = 57,
    // The remainder has no float partner, and this shifts the numbering after it: up to 57 the
    // integer form is even and the float form odd, while from 59 to 70 the integer form is odd and
    // the float form even. Whether an opcode works on integers or floats must therefore come from
    // its row or its own number, not from parity.
    kSptOpMod = 58,
    kSptOpEq = 59,
    kSptOpEqF = 60,
    kSptOpNe = 61,
    kSptOpNeF = 62,
    kSptOpLt = 63,
    kSptOpLtF = 64,
    kSptOpLe = 65,
    kSptOpLeF = 66,
    kSptOpGt = 67,
    kSptOpGtF = 68,
    kSptOpGe = 69,
    kSptOpGeF = 70,
    kSptOpNot = 71,
    kSptOpNotF = 72,
    kSptOpOr = 73,
    kSptOpAnd = 74,
    kSptOpXor = 75,
    kSptOpBitOr = 76,
    kSptOpBitAnd = 77,
    // This one stands among the stack operations but names a variable to write (form I), so it has
    // a kind of its own instead of sharing Unary.
    kSptOpPostDec = 78,
    kSptOpSin = 79,
    kSptOpCos = 80,
    kSptOpPolar = 81,
    kSptOpNormAngle = 82,
    kSptOpNeg = 83,
    kSptOpNegF = 84,
    kSptOpLengthSq = 85,
    kSptOpLength = 86,
    kSptOpAngleTo = 87,
    kSptOpSqrt = 88,
    kSptOpAngleDelta = 89,
    kSptOpRotate = 90,
    kSptOpInterp = 91,
    kSptOpInterpHermite = 92,
    kSptOpRandPoint = 93,
    kSptOpEllipse = 94,
    kSptOpReflect = 95,
    kSptOpFacingX = 96,
    kSptOpAngleSign = 97,
};

// This equals kSptOpAngleSign and must rise if a higher built-in opcode is added. A number at or
// below it is not sure to have a row: 25 is below 97, yet sptOpInfo(25) gives null.
constexpr int kSptLastBuiltin = 97;

// The enemy instruction set's opcodes (the owner's, dispatched by the enemy).
enum EclOp : int16_t {
    // The child opcodes (300, 301, 304, 305, 309 to 312 and 321) share the form "sffiii". The
    // string takes a varying number of words, so the letters after it do not give word positions:
    // if getStringArg reports 3 words, the first float is argument 3, although its letter is at
    // place 1.
    kEclOpChild = 300,
    kEclOpChildAbs = 301,
    kEclOpAnmIndex = 302,
    kEclOpSlotSprite = 303,
    kEclOpChildMirror = 304,
    kEclOpChildAbsMirror = 305,
    kEclOpSlotBody = 306,
    kEclOpFxSprite = 307,
    kEclOpFxSpriteFree = 308,
    kEclOpChildSolo = 309,
    kEclOpChildSoloAbs = 310,
    kEclOpChildSoloMirror = 311,
    kEclOpChildSoloAbsMirror = 312,
    kEclOpSlotBodyExtra = 313,
    kEclOpFxSpriteEx = 314,
    kEclOpFxSpriteTurn = 315,
    kEclOpSlotBodyExtraN = 316,
    kEclOpSlotInterrupt = 317,
    kEclOpBodyStill = 318,
    kEclOpSlotRotate = 319,
    kEclOpSlotOffset = 320,
    kEclOpChildNear = 321,
    kEclOpSlotParent = 322,
    kEclOpDeathSprite = 323,
    kEclOpEnemyPos = 324,
    kEclOpSlotColor = 325,
    kEclOpSlotColorTo = 326,
    kEclOpSlotAlpha = 327,
    kEclOpSlotAlphaTo = 328,
    kEclOpSlotScale = 329,
    kEclOpSlotScaleTo = 330,
    kEclOpSlotAlpha2 = 331,
    kEclOpSlotAlpha2To = 332,
    kEclOpSlotPosTo = 333,
    kEclOpFxEffect = 334,
    kEclOpSlotScale2 = 335,
    kEclOpSlotLayer = 336,
    kEclOpSlotBlend = 337,
    kEclOpFxSpriteAt = 338,
    kEclOpFxSpriteSkip = 339,
    kEclOpKillEnemy = 340,
    // From 400 to 447, each opcode with Rel in its name has the same argument forms as its partner
    // without it, for example "iiff" for both 401 and 403. A change to the arguments of one
    // normally has to be made in both rows.
    kEclOpPos = 400,
    kEclOpMoveTo = 401,
    kEclOpRelPos = 402,
    kEclOpRelMoveTo = 403,
    kEclOpDir = 404,
    kEclOpDirTo = 405,
    kEclOpRelDir = 406,
    kEclOpRelDirTo = 407,
    kEclOpCircle = 408,
    kEclOpCircleTo = 409,
    kEclOpRelCircle = 410,
    kEclOpRelCircleTo = 411,
    kEclOpWander = 412,
    kEclOpRelWander = 413,
    kEclOpPosLinked = 414,
    kEclOpRelPosLinked = 415,
    kEclOpPosAdd = 416,
    kEclOpRelPosAdd = 417,
    kEclOpCentre = 418,
    kEclOpRelCentre = 419,
    kEclOpOval = 420,
    kEclOpOvalTo = 421,
    kEclOpRelOval = 422,
    kEclOpRelOvalTo = 423,
    kEclOpMirror = 424,
    kEclOpMoveHermite = 425,
    kEclOpRelMoveHermite = 426,
    kEclOpMergeMotion = 427,
    kEclOpDirRaw = 428,
    kEclOpDirRawTo = 429,
    kEclOpRelDirRaw = 430,
    kEclOpRelDirRawTo = 431,
    kEclOpPosEnemy = 432,
    kEclOpRelPosEnemy = 433,
    kEclOpMoveTo2 = 434,
    kEclOpRelMoveTo2 = 435,
    kEclOpMoveBy = 436,
    kEclOpRelMoveBy = 437,
    kEclOpMoveBy2 = 438,
    kEclOpRelMoveBy2 = 439,
    kEclOpAngle = 440,
    kEclOpTurnTo = 441,
    kEclOpRelAngle = 442,
    kEclOpRelTurnTo = 443,
    kEclOpSpeed = 444,
    kEclOpSpeedTo = 445,
    kEclOpRelSpeed = 446,
    kEclOpRelSpeedTo = 447,
    kEclOpBounds = 504,
    kEclOpNoBounds = 505,
    kEclOpMirrorSet = 552,
};

// What the machine does with an opcode: one handler per kind (sptcmd.cpp);
// Owner goes to the owner's execInstruction.
enum class SptOpKind : uint8_t {
    // An opcode without a row belongs to the owner as well, so code that looks up a row has to
    // accept null as well as this kind. Giving an owner opcode a row also gains it the file
    // check's tests: a form with 'o' has its jump target checked, and one that starts with 'n' and
    // has a '*' has its call layout checked.
    Owner,
    // Four opcodes share this kind (0, 22, 30 and 31). They take no arguments but have the release
    // flag, so their release bytes are still dropped.
    Nop,
    End,
    Return,
    Call,
    Jump,
    JumpIf,
    // Serves both 15 and 16, which differ in the id word that 16 has before the 8-byte arguments.
    // The handler has to look at the opcode to know which layout it has.
    Thread,
    // Covers 17 to 20. The first three take one integer and 20 takes a second one, so argument 1
    // may be read for 20 alone.
    ThreadControl,
    KillChildren,
    Wait,
    Frame,
    Leave,
    Push,
    Pop,
    PostDecrement,
    IntBinary,
    FloatBinary,
    // The opcodes of this kind are scattered (71, 72, 79, 80, 83, 84 and 88) and mix integer and
    // float operations, so the kind alone does not tell how to read the stack entry.
    Unary,
    Polar,
    Rotate,
    RandomPoint,
    Ellipse,
    // The rows of this kind start with one F, the variable that receives the result, followed by
    // zero to four float inputs: "F" for 82, "Fffff" for 87. Operations that write two variables
    // start with "FF" and have kinds of their own.
    OneResult,
    // The variable to write is argument 1 here, not argument 0 as in the other geometry rows.
    // Opcode 92 has two more floats than 91, eight arguments against six.
    Interp,
    // Not a kind but the number of kinds, 25 at present. It has to stay last, so a new kind goes
    // before it; no row uses it.
    Count,
};

// The machine drops the instruction's release bytes after it.
constexpr uint8_t kSptOpRelease = 0x1;

struct SptOpInfo {
    // Owner rows hold an EclOp number in this field, and C++ does not convert one enum to another
    // by itself, hence the SptOp(...) casts in the table.
    SptOp op;
    const char* name;
    // The file check uses a letter's place as its argument word index: in "ot" the distance is
    // word 0. This works only while one-word forms stand before it, so an 'o' must not follow 'n',
    // 's' or '*', whose lengths vary. A row without arguments holds "" and not null, because the
    // text is read without a null test.
    const char* args; // one form letter per argument
    SptOpKind kind;
    // Release belongs to a finished instruction. An owner instruction that returns kSptWait runs
    // again next frame with the same arguments, so its stack entries must still be there, and they
    // are dropped once, after kSptDone.
    uint8_t flags;
};

// Rows must be in ascending opcode order with unique names; the two static_asserts below stop the
// build otherwise. Rows that read arguments by the depth rule (i or f) have kSptOpRelease, since
// such a read leaves the stack entry in place. Rows with p or q do not have it, because the read
// itself pops, and a release would drop the entry a second time. As an inline variable the table
// is one object for the whole program, so row pointers can be compared across source files.
inline constexpr SptOpInfo kSptOps[] = {
    // Control flow and threads.
    {kSptOpNop, "nop", "", SptOpKind::Nop, kSptOpRelease},
    {kSptOpEnd, "end", "", SptOpKind::End, 0},
    {kSptOpReturn, "ret", "", SptOpKind::Return, 0},
    {kSptOpCall, "call", "n*", SptOpKind::Call, 0},
    {kSptOpJump, "jmp", "ot", SptOpKind::Jump, 0},
    {kSptOpJumpZero, "jz", "ot", SptOpKind::JumpIf, kSptOpRelease},
    {kSptOpJumpNonZero, "jnz", "ot", SptOpKind::JumpIf, kSptOpRelease},
    {kSptOpThread, "thread", "n*", SptOpKind::Thread, 0},
    {kSptOpThreadId, "threadid", "np*", SptOpKind::Thread, 0},
    {kSptOpKillThread, "killthread", "i", SptOpKind::ThreadControl, kSptOpRelease},
    {kSptOpFlagThread, "flagthread", "i", SptOpKind::ThreadControl, kSptOpRelease},
    {kSptOpUnflagThread, "unflagthread", "i", SptOpKind::ThreadControl, kSptOpRelease},
    {kSptOpThreadValue, "threadvalue", "ii", SptOpKind::ThreadControl, kSptOpRelease},
    {kSptOpKillChildren, "killchildren", "", SptOpKind::KillChildren, 0},
    {kSptOpNop22, "nop22", "", SptOpKind::Nop, kSptOpRelease},
    {kSptOpWait, "wait", "i", SptOpKind::Wait, kSptOpRelease},
    {kSptOpWaitF, "waitf", "f", SptOpKind::Wait, kSptOpRelease},
    {kSptOpNop30, "nop30", "", SptOpKind::Nop, kSptOpRelease},
    {kSptOpNop31, "nop31", "", SptOpKind::Nop, kSptOpRelease},
    // Frames and the stack.
    {kSptOpFrame, "frame", "i", SptOpKind::Frame, kSptOpRelease},
    {kSptOpLeave, "leave", "", SptOpKind::Leave, kSptOpRelease},
    {kSptOpPush, "push", "p", SptOpKind::Push, 0},
    {kSptOpPop, "pop", "I", SptOpKind::Pop, 0},
    {kSptOpPushF, "pushf", "q", SptOpKind::Push, 0},
    {kSptOpPopF, "popf", "F", SptOpKind::Pop, 0},
    // Arithmetic, comparison and logic on the stack.
    {kSptOpAdd, "add", "", SptOpKind::IntBinary, 0},
    {kSptOpAddF, "addf", "", SptOpKind::FloatBinary, 0},
    {kSptOpSub, "sub", "", SptOpKind::IntBinary, 0},
    {kSptOpSubF, "subf", "", SptOpKind::FloatBinary, 0},
    {kSptOpMul, "mul", "", SptOpKind::IntBinary, 0},
    {kSptOpMulF, "mulf", "", SptOpKind::FloatBinary, 0},
    {kSptOpDiv, "div", "", SptOpKind::IntBinary, 0},
    {kSptOpDivF, "divf", "", SptOpKind::FloatBinary, 0},
    {kSptOpMod, "mod", "", SptOpKind::IntBinary, 0},
    {kSptOpEq, "eq", "", SptOpKind::IntBinary, 0},
    {kSptOpEqF, "eqf", "", SptOpKind::FloatBinary, 0},
    {kSptOpNe, "ne", "", SptOpKind::IntBinary, 0},
    {kSptOpNeF, "nef", "", SptOpKind::FloatBinary, 0},
    {kSptOpLt, "lt", "", SptOpKind::IntBinary, 0},
    {kSptOpLtF, "ltf", "", SptOpKind::FloatBinary, 0},
    {kSptOpLe, "le", "", SptOpKind::IntBinary, 0},
    {kSptOpLeF, "lef", "", SptOpKind::FloatBinary, 0},
    {kSptOpGt, "gt", "", SptOpKind::IntBinary, 0},
    {kSptOpGtF, "gtf", "", SptOpKind::FloatBinary, 0},
    {kSptOpGe, "ge", "", SptOpKind::IntBinary, 0},
    {kSptOpGeF, "gef", "", SptOpKind::FloatBinary, 0},
    {kSptOpNot, "not", "", SptOpKind::Unary, 0},
    {kSptOpNotF, "notf", "", SptOpKind::Unary, 0},
    {kSptOpOr, "or", "", SptOpKind::IntBinary, 0},
    {kSptOpAnd, "and", "", SptOpKind::IntBinary, 0},
    {kSptOpXor, "xor", "", SptOpKind::IntBinary, 0},
    {kSptOpBitOr, "bor", "", SptOpKind::IntBinary, 0},
    {kSptOpBitAnd, "band", "", SptOpKind::IntBinary, 0},
    {kSptOpPostDec, "postdec", "I", SptOpKind::PostDecrement, 0},
    {kSptOpSin, "sin", "", SptOpKind::Unary, 0},
    {kSptOpCos, "cos", "", SptOpKind::Unary, 0},
    // Geometry helpers (and three more stack operations among them).
    {kSptOpPolar, "polar", "FFff", SptOpKind::Polar, kSptOpRelease},
    {kSptOpNormAngle, "normangle", "F", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpNeg, "neg", "", SptOpKind::Unary, 0},
    {kSptOpNegF, "negf", "", SptOpKind::Unary, 0},
    {kSptOpLengthSq, "lensq", "Fff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpLength, "len", "Fff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpAngleTo, "angleto", "Fffff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpSqrt, "sqrt", "", SptOpKind::Unary, 0},
    {kSptOpAngleDelta, "angledelta", "Fff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpRotate, "rotate", "FFfff", SptOpKind::Rotate, kSptOpRelease},
    {kSptOpInterp, "interp", "iFiiff", SptOpKind::Interp, kSptOpRelease},
    {kSptOpInterpHermite, "interphermite", "iFiiffff", SptOpKind::Interp, kSptOpRelease},
    {kSptOpRandPoint, "randpoint", "FFff", SptOpKind::RandomPoint, kSptOpRelease},
    {kSptOpEllipse, "ellipse", "FFffff", SptOpKind::Ellipse, kSptOpRelease},
    {kSptOpReflect, "reflect", "Fff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpFacingX, "facingx", "Ff", SptOpKind::OneResult, kSptOpRelease},
    {kSptOpAngleSign, "anglesign", "Ff", SptOpKind::OneResult, kSptOpRelease},
    // The enemy instruction set: child enemies, sprite slots and free sprites.
    {SptOp(kEclOpChild), "child", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildAbs), "childabs", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpAnmIndex), "anmindex", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotSprite), "slotsprite", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildMirror), "childmirror", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildAbsMirror), "childabsmirror", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotBody), "slotbody", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSprite), "fxsprite", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSpriteFree), "fxspritefree", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildSolo), "childsolo", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildSoloAbs), "childsoloabs", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildSoloMirror), "childsolomirror", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildSoloAbsMirror), "childsoloabsmirror", "sffiii", SptOpKind::Owner,
     kSptOpRelease},
    {SptOp(kEclOpSlotBodyExtra), "slotbodyextra", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSpriteEx), "fxspriteex", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSpriteTurn), "fxspriteturn", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotBodyExtraN), "slotbodyextran", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotInterrupt), "slotinterrupt", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpBodyStill), "bodystill", "", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotRotate), "slotrotate", "if", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotOffset), "slotoffset", "iff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpChildNear), "childnear", "sffiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotParent), "slotparent", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpDeathSprite), "deathsprite", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpEnemyPos), "enemypos", "FFi", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotColor), "slotcolor", "iiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotColorTo), "slotcolorto", "iiiiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotAlpha), "slotalpha", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotAlphaTo), "slotalphato", "iiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotScale), "slotscale", "iff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotScaleTo), "slotscaleto", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotAlpha2), "slotalpha2", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotAlpha2To), "slotalpha2to", "iiii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotPosTo), "slotposto", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxEffect), "fxeffect", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotScale2), "slotscale2", "iff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotLayer), "slotlayer", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSlotBlend), "slotblend", "ii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSpriteAt), "fxspriteat", "iifff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpFxSpriteSkip), "fxspriteskip", "iii", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpKillEnemy), "killenemy", "i", SptOpKind::Owner, kSptOpRelease},
    // Movement.
    {SptOp(kEclOpPos), "pos", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMoveTo), "moveto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelPos), "relpos", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelMoveTo), "relmoveto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpDir), "dir", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpDirTo), "dirto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelDir), "reldir", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelDirTo), "reldirto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpCircle), "circle", "ffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpCircleTo), "circleto", "iifff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelCircle), "relcircle", "ffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelCircleTo), "relcircleto", "iifff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpWander), "wander", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelWander), "relwander", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpPosLinked), "poslinked", "", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelPosLinked), "relposlinked", "", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpPosAdd), "posadd", "fff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelPosAdd), "relposadd", "fff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpCentre), "centre", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelCentre), "relcentre", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpOval), "oval", "ffffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpOvalTo), "ovalto", "iifffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelOval), "reloval", "ffffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelOvalTo), "relovalto", "iifffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMirror), "mirror", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMoveHermite), "movehermite", "iffffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelMoveHermite), "relmovehermite", "iffffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMergeMotion), "mergemotion", "", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpDirRaw), "dirraw", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpDirRawTo), "dirrawto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelDirRaw), "reldirraw", "ff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelDirRawTo), "reldirrawto", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpPosEnemy), "posenemy", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelPosEnemy), "relposenemy", "i", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMoveTo2), "moveto2", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelMoveTo2), "relmoveto2", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMoveBy), "moveby", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelMoveBy), "relmoveby", "iiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMoveBy2), "moveby2", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelMoveBy2), "relmoveby2", "iiiff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpAngle), "angle", "f", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpTurnTo), "turnto", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelAngle), "relangle", "f", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelTurnTo), "relturnto", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSpeed), "speed", "f", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpSpeedTo), "speedto", "iif", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelSpeed), "relspeed", "f", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpRelSpeedTo), "relspeedto", "iif", SptOpKind::Owner, kSptOpRelease},
    // Movement bounds and the mirror flag.
    {SptOp(kEclOpBounds), "bounds", "ffff", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpNoBounds), "nobounds", "", SptOpKind::Owner, kSptOpRelease},
    {SptOp(kEclOpMirrorSet), "mirrorset", "i", SptOpKind::Owner, kSptOpRelease},
};

// Kept as an int so that the search below can let its upper bound fall to -1, which it does for an
// opcode lower than the first row's.
constexpr int kSptOpCount = static_cast<int>(sizeof(kSptOps) / sizeof(kSptOps[0]));

// Comparing neighbours is enough to prove the order of the whole table. The test is strict, so a
// repeated opcode fails too: 97 followed by 300 passes, while 50 followed by 50 or by 45 does not.
constexpr bool sptOpsAscending()
{
    for (int i = 1; i < kSptOpCount; ++i)
        if (kSptOps[i - 1].op >= kSptOps[i].op)
            return false;
    return true;
}
// A misplaced row would not stop the search, only hide rows from it. A jump whose row was missed
// would then look like an owner opcode, and the file check would pass over its target.
static_assert(sptOpsAscending(), "rows are found by a search over their opcodes");

// Compares the text itself, and by hand because strcmp cannot be used in a constant expression.
// Both names must be non-null and end in a zero byte.
constexpr bool sptNamesEqual(const char* a, const char* b)
{
    // The test for the end of `a` keeps two equal names from being read past their ends. The end
    // of `b` needs no test of its own, since its zero byte differs from any character of `a` that
    // is still left.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only when both names ended together. For "len" and "lensq" the loop stops at the zero
    // of the first and the 's' of the second, so a name that begins another is not taken for it.
    return *a == *b;
}
// Compares each pair of rows once, so the work grows with the square of the row count. It is done
// while compiling and costs nothing at run time, but compilers limit the steps of a constant
// evaluation, which matters if the table grows a lot.
constexpr bool sptOpNamesUnique()
{
    for (int i = 0; i < kSptOpCount; ++i)
        for (int j = i + 1; j < kSptOpCount; ++j)
            if (sptNamesEqual(kSptOps[i].name, kSptOps[j].name))
                return false;
    return true;
}
// The lookup by name returns the first match, so a second row with the same name could not be
// reached through it.
static_assert(sptOpNamesUnique(), "the assembler finds rows by name");

// Lookups; null when the table has no such entry.
constexpr const SptOpInfo* sptOpInfo(int op)
{
    // With the present 165 rows, a search for opcode 12 looks at rows 82, 40, 19, 9 and 4 (opcodes
    // 309, 65, 40, 17 and 12) and returns the last. A search for 98 ends with low at 73 and high
    // at 72, between opcodes 97 and 300.
    int low = 0, high = kSptOpCount - 1;
    while (low <= high) {
        // Rounding down keeps the middle within low and high, and both branches below leave it out
        // of the next range, so the loop ends.
        const int middle = low + (high - low) / 2;
        if (kSptOps[middle].op == op)
            return &kSptOps[middle];
        if (kSptOps[middle].op < op)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // An ordinary result, not an error: 98 to 299 have no rows, for example. The file check then
    // treats the instruction as having neither call nor jump arguments.
    return nullptr;
}
constexpr const SptOpInfo* sptOpInfo(std::string_view name)
{
    // The table is ordered by opcode and not by name, so this search goes row by row. The loop
    // variable is a reference because its address is returned; a copy would leave the caller with
    // a dangling pointer. The whole name must match, case included: "add" does not find "addf".
    for (const SptOpInfo& o : kSptOps)
        if (name == o.name)
            return &o;
    return nullptr;
}
