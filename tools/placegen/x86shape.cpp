/*
 * Measures x86 machine code without executing it. decodeX86 takes off the prefixes, picks a case
 * by opcode and adds up opcode, ModRM part and immediate. caveLength and valueBodyLength step
 * through the code by the lengths it returns. A length of 0 means the bytes were not understood,
 * and both walkers then give up with 0 instead of guessing.
 */
#include "placegen/x86shape.h"

namespace {

// ModRM (with SIB and displacement) length from the ModRM byte on; false when
// cut off.
bool modrm(const uint8_t* p, size_t n, size_t at, bool x64, X86Insn& in, size_t& len)
{
    if (at >= n)
        return false;
    const int mod = p[at] >> 6;
    const int rm = p[at] & 7;
    len = 1;
    // With a memory operand, rm 4 means that a SIB byte follows. The bytes 44 24 08 have mod 1 and
    // rm 4, which gives 1 + 1 + 1 = 3.
    if (mod != 3 && rm == 4) {
        if (at + 1 >= n)
            return false;
        const int base = p[at + 1] & 7;
        len += 1;
        // Base 5 under mod 0 stands for no base register, with a 4-byte displacement in its place.
        if (mod == 0 && base == 5)
            len += 4;
    } else if (mod == 0 && rm == 5) {
        len += 4;
        // The same encoding is an absolute address in 32-bit code and relative to the next
        // instruction in 64-bit code.
        in.ripRelative = x64;
    }
    if (mod == 1)
        len += 1;
    else if (mod == 2)
        len += 4;
    return at + len <= n;
}

} // namespace

X86Insn decodeX86(const uint8_t* p, size_t n, bool x64)
{
    X86Insn in;
    size_t i = 0;
    bool opsize = false;
    bool rexW = false;
    while (i < n && (p[i] == 0x66 || p[i] == 0xF2 || p[i] == 0xF3)) {
        // Of these prefixes only 0x66 matters for the length, because it shrinks some immediates.
        opsize |= p[i] == 0x66;
        ++i;
    }
    // A REX prefix stands directly before the opcode, so it is looked for last. In 32-bit code
    // these bytes are instructions of their own and end up as unknown.
    if (x64 && i < n && (p[i] & 0xF0) == 0x40) {
        rexW = (p[i] & 8) != 0;
        ++i;
    }
    if (i >= n)
        return {};
    const uint8_t op = p[i++];
    size_t m = 0;
    size_t imm = 0;
    const size_t immZ = opsize ? 2 : 4;
    auto withModrm = [&](size_t immediate) {
        if (!modrm(p, n, i, x64, in, m))
            return false;
        imm = immediate;
        return true;
    };
    bool ok = true;
    if (op == 0x0F) {
        if (i >= n)
            return {};
        const uint8_t op2 = p[i++];
        if (op2 >= 0x80 && op2 <= 0x8F) {
            in.branch = true;
            imm = 4;
        } else if (op2 == 0x1F || op2 == 0x10 || op2 == 0x11 || op2 == 0x28 || op2 == 0x29 ||
                   op2 == 0xB6 || op2 == 0xB7 || op2 == 0xBE || op2 == 0xBF || op2 == 0xAF ||
                   (op2 >= 0x40 && op2 <= 0x4F) || (op2 >= 0x90 && op2 <= 0x9F)) {
            ok = withModrm(0);
        } else {
            return {};
        }
    } else if ((op >= 0x50 && op <= 0x5F) || op == 0x90 || op == 0xCC || op == 0x99 || op == 0x98) {
        // one byte: push, pop, nop, int3, cdq, cwde
    } else if (op == 0xC3) {
        in.branch = in.ret = true;
    } else if (op == 0xC2) {
        in.branch = true;
        imm = 2;
    } else if (op == 0xE8 || op == 0xE9) {
        in.branch = true;
        imm = 4;
    } else if (op == 0xEB || (op >= 0x70 && op <= 0x7F) || op == 0xE3) {
        in.branch = true;
        imm = 1;
    } else if (op == 0xFF) {
        ok = withModrm(0);
        if (ok) {
            // The reg field selects the operation: 2 to 5 are the calls and jumps, and 7 is not
            // assigned.
            const int reg = (p[i] >> 3) & 7;
            in.branch = reg >= 2 && reg <= 5;
            if (reg == 7)
                return {};
        }
    } else if (op >= 0xB8 && op <= 0xBF) {
        // With REX.W this move carries a full 8-byte immediate; the other immediates here stay at
        // 4 bytes or less.
        imm = rexW ? 8 : immZ;
    } else if (op >= 0xB0 && op <= 0xB7) {
        imm = 1;
    } else if (op == 0xA1 || op == 0xA3) {
        // The operand is a bare address, as wide as the address mode.
        imm = x64 ? 8 : 4;
    } else if (op == 0x83 || op == 0xC6 || op == 0x6B || op == 0xC0 || op == 0xC1) {
        ok = withModrm(1);
    } else if (op == 0x81 || op == 0xC7 || op == 0x69) {
        ok = withModrm(immZ);
    } else if (op == 0xD1 || op == 0xD3 || op == 0xF7 || op == 0x8F) {
        ok = withModrm(0);
        // Only the test forms, reg 0 and 1, carry an immediate: F7 C0 and four more bytes make 6.
        if (ok && op == 0xF7 && ((p[i] >> 3) & 7) < 2)
            imm = immZ;
    } else if (op < 0x40 && (op & 7) < 4) {
        ok = withModrm(0); // add, or, adc, sbb, and, sub, xor, cmp
    } else if (op < 0x40 && (op & 7) == 4) {
        imm = 1;
    } else if (op < 0x40 && (op & 7) == 5) {
        imm = immZ;
    } else if ((op >= 0x84 && op <= 0x8B) || op == 0x8D || op == 0x63) {
        ok = withModrm(0);
    } else if (op == 0xA8) {
        imm = 1;
    } else if (op == 0xA9) {
        imm = immZ;
    } else {
        return {};
    }
    if (!ok)
        return {};
    const size_t total = i + m + imm;
    // The processor accepts no instruction longer than 15 bytes.
    if (total > n || total > 15)
        return {};
    in.length = static_cast<int>(total);
    return in;
}

int caveLength(const uint8_t* p, size_t n, bool x64)
{
    size_t at = 0;
    while (at < 5) {
        // The bytes 55, 8B EC, 83 EC 10 give 1 + 2 + 3 = 6, the first sum that reaches 5.
        const X86Insn in = decodeX86(p + at, n - at, x64);
        if (!in.length || in.branch || in.ripRelative)
            return 0;
        at += in.length;
    }
    return static_cast<int>(at);
}

int valueBodyLength(const uint8_t* p, size_t n, bool x64)
{
    size_t at = 0;
    while (at < n) {
        const X86Insn in = decodeX86(p + at, n - at, x64);
        if (!in.length)
            return 0;
        // This test must come before the branch test, since a return sets both flags. The return
        // itself is not counted: B8 01 00 00 00 C3 gives 5.
        if (in.ret)
            return at >= 5 ? static_cast<int>(at) : 0;
        if (in.branch)
            return 0;
        at += in.length;
    }
    return 0;
}
