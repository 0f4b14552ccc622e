// Inside the sprite script machine: one decoded instruction, its argument
// forms and the instruction handlers' results. Private to the machine
// (sprtscript.cpp) and the instruction set (sprtops.cpp).
#pragma once

#include "core/sprite/sprtinf.h"

#include <cstdint>
#include <cstring>

// One instruction as it lies in the loaded script. `args` points into the
// script itself: destinations without their mask bit are written there.
struct SprtInstr {
    int16_t op;
    uint16_t size; // header included
    int16_t time;
    uint16_t mask; // bit k: argument k names a variable
    uint8_t* args;
    int argc; // whole argument words inside the instruction
};

constexpr int kSprtInstrHeader = 8;

// What a handler tells the execution loop.
enum class SprtStep {
    Next,     // advance by the instruction's size and go on
    Moved,    // the handler set the offset (and time) itself; go on
    Leave,    // leave the loop for this frame (stop instructions)
    Finished, // end the tick with result 1 (the instance is to be freed)
    Ended,    // end the tick with result 0 (the script has ended)
};

using SprtOpFunc = SprtStep (*)(SprtInf* s, SprtInstr& in);

// The handler of an opcode; null for the opcodes that are skipped.
SprtOpFunc sprtOpHandler(int op);

// The machine's own steps that the stop instructions need.
// Takes the pending interrupt; true to go on executing, false to leave the
// loop for this frame.
bool sprtTakeInterrupt(SprtInf* s);
// The corner texture coordinates from the instance's screen corners.
void sprtSetScreenTexCoords(SprtInf* s);
// Logs a damaged-script error for `s`, once per file, script and `what` (a
// string literal: it is told apart by its address).
void sprtScriptFault(const SprtInf* s, const char* what);

// Float to integer truncated toward zero, with the value x86 gives for NaN
// and out-of-range numbers, so that every build agrees.
inline int32_t sprtTrunc(float f)
{
    if (!(f > -2147483648.0f && f < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The argument word k as stored; 0 when the instruction is shorter.
inline uint32_t sprtArgWord(const SprtInstr& in, int k)
{
    uint32_t w = 0;
    if (k < in.argc)
        std::memcpy(&w, in.args + 4 * k, 4);
    return w;
}

// lit: always the literal.
inline int32_t sprtLit(const SprtInstr& in, int k)
{
    return static_cast<int32_t>(sprtArgWord(in, k));
}
inline float sprtLitF(const SprtInstr& in, int k)
{
    uint32_t w = sprtArgWord(in, k);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// i and f: a variable when the mask bit says so, else the literal.
inline int32_t sprtInt(SprtInf* s, const SprtInstr& in, int k)
{
    int32_t v = sprtLit(in, k);
    return (in.mask >> k) & 1 ? s->getIntVar(v) : v;
}
inline float sprtFloat(SprtInf* s, const SprtInstr& in, int k)
{
    float v = sprtLitF(in, k);
    return (in.mask >> k) & 1 ? s->getFloatVar(v) : v;
}

// A destination word: the variable, or the argument word inside the script.
// Arguments past the end of a short instruction go to a scratch word, so a
// damaged script never writes outside its own instruction.
void* sprtArgPtr(SprtInstr& in, int k);

inline int32_t sprtLoadI(const void* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float sprtLoadF(const void* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void sprtStoreI(void* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}
inline void sprtStoreF(void* p, float v)
{
    std::memcpy(p, &v, 4);
}
