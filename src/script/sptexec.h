#pragma once
// Inside the script machine: what the instruction loop (sptinf.cpp) and the
// built-in instructions (sptcmd.cpp) share.

#include "script/sptinf.h"
#include "script/sptoptable.h"

// What a built-in handler tells the instruction loop.
enum class SptStep {
    Next,  // drop the release bytes when the row says so, then move on
    Moved, // the handler set the offset (and time) itself
    Ended, // the thread has ended; the run returns -1
};

using SptOpFunc = SptStep (*)(SptBaseInf& t, const SptInstr& in);

struct SptBuiltin {
    const SptOpInfo* row;
    SptOpFunc exec;
};

// The built-in instruction of an opcode, or null when the owner executes it.
// Only the instruction loop asks, once per executed instruction.
const SptBuiltin* sptBuiltin(int op);

// Logs a script fault of thread `t` once per sub and `what` (a string
// literal, told apart by its address), at most 64 lines in all.
void sptScriptFault(const SptBaseInf& t, const char* what);
