// A small assembler for sprite scripts, so that tests and the demo data can
// write a script as a few readable lines.
//
//   # comment                 (also ';')
//   loop:                     a label: its byte offset is @loop
//   -1: 302 9                 time, opcode, arguments
//   0: sprite 3               opcodes by number or by one of the names below
//   10: jump @loop 0
//   0: 100 $I0 5              $I0..$I5, $F0..$F6: a variable, mask bit set
//   0: 101 $F0 1.5            a number with '.', 'e' or a trailing 'f' is a float
//   end
//
// A line without a time keeps the time of the line before it (0 at first).
// $<number> names a variable by id: written as an integer, or as a float when
// the number has a '.'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opcode by name (end, delete, static, stop, stophide, nop, label, wait,
// return, jump, loop, sprite, rendertype, blend, layer, pos, rotate, scale,
// alpha, color); -32768 when unknown.
int sprtOpcodeByName(const std::string& name);

// Appends the assembled instructions to `out`. Returns false and describes the
// first problem (with its line number) in `error`.
bool assembleSprtScript(const std::string& text, std::vector<uint8_t>& out, std::string* error);
