#pragma once
// A small x86 and x86-64 instruction decoder: just enough to tell how long the
// instructions at a patch place are and whether they may be moved elsewhere.
// Anything it does not know counts as unknown, which fails the shape checks.

#include <cstddef>
#include <cstdint>

struct X86Insn {
    int length = 0;      // 0: unknown or cut off
    bool branch = false; // changes the flow (jumps, calls, returns)
    bool ret = false;    // a plain near return
    bool ripRelative = false;
};

X86Insn decodeX86(const uint8_t* p, size_t n, bool x64);

// The length of the whole instructions at `p` that a 5-byte jump may
// replace and that run unchanged elsewhere (no branch, no RIP-relative
// operand): the shortest cover of at least 5 bytes, or 0 when there is none.
int caveLength(const uint8_t* p, size_t n, bool x64);

// The length of the body before the return of a value place: whole
// instructions without a branch, at least 5 bytes, then `ret`; or 0.
int valueBodyLength(const uint8_t* p, size_t n, bool x64);
