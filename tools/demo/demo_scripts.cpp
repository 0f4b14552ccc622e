/*
 * Assembles the demo's enemy scripts from source text and adds the results to the archive. The
 * first two characters' main scripts and the shared script are joined from several pieces, some
 * supplied by the attack and ghost modules, while the rivals' texts are generated in a loop. Each
 * source text is joined in full before build assembles it. A text that fails to assemble still
 * yields a file under its name, with no bytes in it.
 */
#include "demo/demo_scripts.h"

#include "writers/archive_writer.h"
#include "demo/demo_attacks.h"
#include "demo/demo_ghost.h"
#include "writers/sptasm.h"

#include <cstdio>
#include <string>

namespace {

// Helpers that both characters' scripts call.
const char* const kCommon = R"(
# Integer and float arithmetic, comparisons and logic; results in $0 to $12.
.sub CommonArith
0: frame 16
push 7
push 2
add
push 3
sub
push 4
mul
push 5
div
push 3
mod
neg
pop $0
pushf 1.5
pushf 2
addf
pushf 0.5
subf
pushf 2
mulf
pushf 4
divf
negf
popf $4
push $0
push 0
eq
push $0
push 0
ne
or
push $0
push 0
lt
and
push $0
push 0
le
xor
push $0
push -1
gt
bor
push $0
push -1
ge
band
not
pop $8
pushf $4
pushf 0
eqf
pushf $4
pushf 0
nef
or
pushf $4
pushf 0
ltf
and
pushf $4
pushf 0
lef
xor
pushf $4
pushf -2
gtf
bor
pushf $4
pushf -2
gef
band
notf
pop $12
ret

# Aims at the player and turns the aim for $0 frames by a spread of $4.
.sub CommonAim
0: frame 40
angleto $8 %-9997 %-9996 %-9991 %-9990
normangle $8
angledelta $12 $8 1.5707964
reflect $16 $8 1.5707964
facingx $20 $8
anglesign $24 $8
polar $28 $32 $8 32.0
rotate $28 $32 $28 $32 0.5
ellipse $28 $32 $8 48.0 0.25 0.5
lensq $20 $28 $32
len $24 $28 $32
randpoint $28 $32 8.0 16.0
interp 0 $36 2 0 0.0 1.0
interphermite 1 $20 2 8 0.0 1.0 0.5 0.5
loop:
postdec $0
jz @done @done
pushf $8
sin
pushf $8
cos
addf
pushf $4
mulf
pushf $20
pushf $20
mulf
sqrt
addf
popf $8
1: jmp @loop 0
done:
0: ret

# Starts two workers, steers them a little and stops one.
.sub CommonThreads
0: frame 8
thread CommonWorker 2
threadid CommonWorker 5 3
flagthread 5
threadvalue 5 77
1: unflagthread 5
nop
nop22
nop30
nop31
waitf 0.5
wait 1
3: killthread 5
5: ret

# Lives for $0 frames.
.sub CommonWorker
0: frame 4
loop:
0: wait 1
postdec $0
jnz @loop @loop
leave
end
)";

// CommonAim gets its arguments as literals here: 3 frames and a spread of 0.25. The extra worker
// runs under id 9 and lives for 4 frames.
const char* const kPl00 = R"(
.anim enemy.anm exattack.anm
.ecli common.ecl stage00.ecl
.sub Pl00Main
0: frame 8
call CommonArith
call CommonAim 3 0.25
thread CommonThreads
threadid CommonWorker 9 4
10: killchildren
20: end
)";

// Here CommonAim takes its arguments from the stack. They are pushed in reverse of the argument
// order, the float 0.5 first and the int 2 last.
const char* const kPl01 = R"(
.anim enemy.anm exattack.anm
.ecli common.ecl stage01.ecl
.sub Pl01Main
0: frame 8
pushf 0.5
push 2
call CommonAim ii:[-1] ff:[-1]
thread CommonThreads
15: call CommonArith
30: end
)";

// Where an ordinary enemy goes when Halvik's burst touches it (the only
// purifying contact): it fades out and leaves.
const char* const kPurified = R"(
.sub GhostPureHalvikDisable
0: slotalphato 0 30 0 0
dir 1.5707964 0.5
30: end
)";

// The boss a dialogue calls onto the field; each rival's file has one.
const char* const kMsgBoss = R"(
.sub MsgBoss
0: frame 4
30: ret
)";

std::vector<uint8_t> build(const std::string& text)
{
    std::vector<uint8_t> out;
    // Failure returns a fresh empty vector, so nothing the assembler may already have put in out
    // gets through.
    return assembleSptBytes(text, out, nullptr) ? out : std::vector<uint8_t>{};
}

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> demoScriptFiles()
{
    // Two char pointers cannot be added, so the first piece is made a std::string. The raw strings
    // begin and end with a line break, which keeps the joined pieces on separate lines.
    return {{"pl00.ecl", build(std::string(kPl00) + kMsgBoss)},
            {"pl01.ecl", build(std::string(kPl01) + kMsgBoss)},
            {"common.ecl", build(kCommon + demoAttackSubs() + demoGhostScriptText() + kPurified +
                                 demoQuilletAttackSubs() + demoLateSkillSubs())}};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> demoRivalScriptFiles()
{
    // The other characters' rivals play the first two characters' stages in
    // turn.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int c = 2; c < 19; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "pl%.2d", c);
        // Even numbers include stage00.ecl and odd ones stage01.ecl: c = 5 gives "pl05.ecl" with
        // the sub "pl05Main" and stage01.ecl.
        const std::string text = ".anim enemy.anm exattack.anm\n.ecli common.ecl stage0" +
                                 std::to_string(c % 2) + ".ecl\n.sub " + name +
                                 "Main\n0: frame 8\ncall CommonArith\n20: end\n" + kMsgBoss;
        files.emplace_back(std::string(name) + ".ecl", build(text));
    }
    return files;
}

void addDemoScriptMembers(ArchiveWriter& archive)
{
    for (const auto& [name, bytes] : demoScriptFiles())
        archive.add(name, bytes);
    for (const auto& [name, bytes] : demoRivalScriptFiles())
        archive.add(name, bytes);
}
