// A small assembler for sprite scripts, so that tests and the demo data can
// write a script as a few readable lines.
//
//   # comment                 (also ';')
//   loop:                     a label: @loop is its byte offset
//   -1: rendertype 9          time, opcode, arguments
//   0: sprite 3               opcodes by name (core/sprite/sprtoptable.h) or number
//   0: set $I0 5              $I0..$I5, $F0..$F6 and the named readables
//   0: addf $F0 $I1           ($POSX, $RAND, ...): a variable, mask bit set
//   10: jump @loop @loop      in a time argument @loop is the label's time
//   0: 300 =0x2711            =word: the argument word exactly as written
//   end
//
// A line without a time keeps the time of the line before it (0 at first).
// Opcodes named are checked against their argument forms: the number of
// arguments must match, numbers are stored as integers or floats as the
// argument needs, and a variable in a float argument is stored as a float id
// (10004.0 for F0). Opcodes given by number are written as given: a number
// with '.', 'e' or a trailing 'f' is a float, $Fn a float id, other variables
// integer ids; $<number> names a variable by its id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends the assembled instructions to `out`. Returns false and describes the
// first problem (with its line number) in `error`.
bool assembleSprtScript(const std::string& text, std::vector<uint8_t>& out, std::string* error);
