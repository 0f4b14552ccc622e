#pragma once
// Inside the script machine: what the instruction loop (sptinf.cpp) and the
// built-in instructions (sptcmd.cpp) share.

#include "script/sptinf.h"
#include "script/sptoptable.h"

// Logs a script fault of thread `t` once per sub and `what` (a string
// literal, told apart by its address), at most 64 lines in all.
void sptScriptFault(const SptBaseInf& t, const char* what);
