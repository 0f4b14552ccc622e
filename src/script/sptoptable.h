#pragma once
// The script machine's instruction table: one row per opcode with its name,
// its argument forms and how the machine treats it. The machine dispatches
// through it, the file check finds jumps and calls by their forms, and the
// assembler in tools/ and the tests name opcodes and check arguments with it.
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
// Owner opcodes (negative, between the built-in ranges, 98 and up) have no
// handler here: the machine hands them to its owner. The enemy instruction
// set adds its rows (300 to 1041) to this table so that the assembler knows
// them too.

#include <cstdint>

class SptBaseInf;
struct SptInstr;

// What a built-in handler tells the instruction loop.
enum class SptStep {
    Next,  // drop the release bytes when the row says so, then move on
    Moved, // the handler set the offset (and time) itself
    Ended, // the thread has ended; the run returns -1
};

using SptOpFunc = SptStep (*)(SptBaseInf& t, const SptInstr& in);

enum : uint8_t {
    kSptOpRelease = 0x1, // the machine drops the instruction's release bytes after it
};

struct SptOpInfo {
    int16_t op;
    const char* name;
    const char* forms;
    uint8_t flags;
    SptOpFunc exec; // null: the owner executes it
};

// Every row, in ascending opcode order.
const SptOpInfo* sptOpTable(int* count);
// The row of an opcode or a name; null when there is none.
const SptOpInfo* sptFindOp(int op);
const SptOpInfo* sptFindOpByName(const char* name);
// The row of a built-in opcode (one with a handler), or null when the owner
// executes it. Only the instruction loop asks, once per executed instruction.
const SptOpInfo* sptBuiltinRow(int op);
