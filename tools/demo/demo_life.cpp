/*
 * Builds the script file of the life and death enemies from two fixed texts and one generated sub.
 * The boss text chains its subs through the phase instructions, each naming the sub that follows
 * it, while the tour runs through the instruction group and calls LifeVariables, which
 * variableReads() writes from the engine's variable table. The parts are joined before assembly
 * because the tour names subs of the boss text, such as LifeMinion and LifeKept, as well as the
 * generated one.
 */
#include "demo/demo_life.h"

#include "script/sptoptable.h"
#include "writers/sptasm.h"

namespace {

// The boss and the little enemies the tour makes. The boss's first two
// phases end by life, or by time in a game without shots.
const char* const kBoss = R"(
.sub LifeBoss
0: anmindex 2
slotsprite 0 36
hitbox 48.0 48.0
contactbox 40.0 40.0
linkslot 4
deathsprite 2 7
deathsub "LifeBossFalls"
dropcount 1 4
dropcount 5 2
dropradius 40.0 24.0
phase 0 2000 1500 "LifeBossTwo"
relcircle 0.0 0.03 4.0 0.0
9999999: end

.sub LifeBossTwo
0: anmindex 2
slotsprite 0 37
card 3 1800 0 "@name"
phase 1 1000 1500 "LifeBossThree"
lifemarker 0 1000.0 1
9999999: end

.sub LifeBossThree
0: anmindex 2
slotsprite 0 38
endcard
phase 2 0 600 "LifeBossTimeUp"
9999999: end

.sub LifeBossTimeUp
0: die
9999999: end

.sub LifeBossFalls
0: fxsprite 2 7
9999999: end

.sub LifeMinion
0: anmindex 2
slotsprite 0 35
deathsprite 2 6
killgroup 9
deathsub "LifeMinionGone"
1: deathlook
30: die
9999999: end

.sub LifeMinionGone
0: fxsprite 2 6
9999999: end

.sub LifeKept
0: 9999999: end
)";

// Every instruction of the group once, on an enemy that stays put; it is
// kept from its own kill-alls, which come last.
const char* const kTour = R"(
.sub LifeTour
0: frame 16
anmindex 2
slotsprite 0 35
protect 0x400
unprotect 0x2
hitbox 20.0 20.0
contactbox 16.0 16.0
rotatedshapes 1
shapeangle 0.3
notnearest 1
blink 0
bombrate 1.0
bombreactive 0 35
killgroup 0
layerbase 1
damagesound -1
invulnerable 2
nocontact 2
resettimer
life 500
setlife 500
seventhlife 0
phase 0 -1 0 "LifeKept"
phasetimeout 0 "LifeKept"
phasecounter 0
phasebonus 2
paybonus
linkslot 6
lifemarker 0 250.0 2
linkslot -1
linkoption 0
enemylimit 99999
dropreset
dropmain 0
dropcount 2 1
dropextra 2 2
droptime 120
dropradius 20.0 20.0
dropnowinplay
dropcount 2 1
dropnow
deathsprite 2 6
deathsub "LifeKept"
1: deathlook
card 1 600 0 "Demo Sign: Tour"
cardb 1 600 0 "Demo Sign: Tour, Second Form"
cardbydifficulty 1 600 0 "Demo Sign: By Difficulty"
cardbydifficulty1 1 600 0 "Demo Sign: By Difficulty Less One"
cardbydifficulty2 1 600 0 "Demo Sign: By Difficulty Less Two"
cardsetflag8
cardsetflag10
cardflag100 0
endcard
seventhlife 0
frontword 0
sound 9
waitmsg
waitlinked
waitbydifficulty 1 1 1 1
2: gamespeed 1.0
fog 60 0 0xFF808080 200.0 1200.0
bydifficulty %i0 1 2 3 4
bydifficultyf %f0 0.5 1.0 1.5 2.0
bylevel %i1 1 2 3 4 5 6 7 8
bylevelf %f1 0.5 1.0 1.5 2.0 2.5 3.0 3.5 4.0
hasenemy %i2 %id
aimfrom %f2 %x %y
rayexit $0 $4 %x %y %heading
3: call LifeVariables
40: screeneffect 10 2 0
childabs LifeMinion -60.0 300.0 10 0 -1
child LifeMinion 20.0 0.0 10 0 -1
450: killgroupall 9
killall
killallquietly
9999999: end
)";

// Each engine variable read once, by its name.
std::string variableReads()
{
    std::string s = ".sub LifeVariables\n0: frame 8\n";
    // The sub grows with the table, so a new variable is read without a change here. An entry
    // named id would give the lines "push %id" and "pop $0"; popping into the same local each time
    // discards the value and keeps pushes and pops paired.
    for (const EclVarInfo& v : kEclVars)
        s += std::string("push %") + v.name + "\npop $0\n";
    return s + "ret\n";
}

} // namespace

std::pair<std::string, std::vector<uint8_t>> demoLifeScriptFile()
{
    std::vector<uint8_t> out;
    std::string boss = kBoss;
    // The marker must stay in the boss text: without it find() gives npos and replace() throws
    // std::out_of_range. The 5 is the marker's length.
    boss.replace(boss.find("@name"), 5, kDemoLifeCardName);
    const std::string text = boss + kTour + variableReads();
    // A failed assembly empties the buffer, so callers get the file name with no bytes rather than
    // half a script.
    if (!assembleSptBytes(text, out, nullptr))
        out.clear();
    return {"life.ecl", out};
}
