// A small assembler for "SCPT" script files, so that tests and the demo data
// can write subs as readable lines. Opcodes come from the machine's own
// instruction table (src/script/sptoptable.h).
//
//   .anim enemy.anm            the include section's sprite files
//   .ecli common.ecl           ... and included script files
//   .unsorted                  keep the sub table in written order
//   .sub Main                  starts a sub
//   loop:                      a label
//   0: frame 8                 time, opcode by name or number, arguments
//   push 5                     a line without a time keeps the last one
//   pop $0                     $r: frame variable at byte r
//   10: polar $0 $4 [-1] 32.0  [-d]: stack entry d deep; %id: engine variable
//   pushf %playerx             %name: an enemy engine variable by its name
//   card 3 0 0 "Sign"          a spell-card name (form c) is written scrambled
//   call Sub 5 1.5 if:$0       call layout: arguments typed by their
//                              literal, or as <source><dest>:value
//   jnz @loop @loop            @label: a jump distance, or in a time
//                              argument the time of the label's instruction
//   wait 5 diff=0x3 rel=8      options: difficulty mask (default 0xff),
//                              release bytes, and for damaged variants
//                              argc=, size= and mask=
//   300 "Name" 1.5 =0x7        owner opcodes by number, written as given;
//                              =w a raw word; a trailing f on a variable
//                              stores its id as a float
//   .word 0x10 0x20            raw words into the code
//
// Named opcodes are checked against their argument forms: the count must
// match and every argument must suit its form. Release bytes are computed
// for instructions the machine releases after: 8 bytes per stack entry down
// to the deepest one that a depth-read argument names.
#pragma once

#include "writers/sptwriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Assembles a whole file description; false with the first problem (and its
// line number) in `error`.
bool assembleSptFile(const std::string& text, SptFileDesc& out, std::string* error);
// The same, written out.
bool assembleSptBytes(const std::string& text, std::vector<uint8_t>& out, std::string* error);
// The code of one sub (lines without directives).
bool assembleSptCode(const std::string& text, std::vector<uint8_t>& out, std::string* error);
