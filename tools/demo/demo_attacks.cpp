#include "demo/demo_attacks.h"

#include <string>

namespace {

// What a flight leaves near the rival's top: a small gold body that drifts
// down, fires three aimed fans and goes back up.
const char* const kExAttack = R"(
.sub ExAttack
0: anmindex 2
slotbody 0 24
deathsprite 2 7
dir 1.5707964 0.6
emitreset 0
emitlook 0 2 5
emitangle 0 0.0 0.25
emitspeed 0 2.2 1.2
emitcount 0 3 2
emitaim 0 0
20: emitfire 0
60: emitfire 0
100: emitfire 0
120: dirto 40 0 -1.5707964 1.6
300: end
)";

// What the orbs and flights of some characters leave, near the rival's top
// or on its bottom edge: a small red body that fires one aimed fan and goes
// down off the field, gone within 300 frames wherever it began.
const char* const kExtraAttack00 = R"(
.sub ExtraAttack00
0: anmindex 2
slotbody 0 24
deathsprite 2 7
emitreset 0
emitlook 0 2 1
emitangle 0 0.0 0.3
emitspeed 0 2.4 1.2
emitcount 0 5 1
emitaim 0 0
30: emitfire 0
60: dirto 30 0 1.5707964 2.5
300: end
)";

// What Quillet's three flights leave. W: at a side edge near the rival
// player's height, a violet body that crosses the field firing aimed pairs.
// O: at an edge lower down, a body that rises to the top firing rings.
// E: on the top line, a body that comes down firing fans, then leaves.
const char* const kExAttackWOE = R"(
.sub ExAttackW
0: anmindex 2
slotbody 0 24
deathsprite 2 7
dir 0.0 0.0
emitreset 0
emitlook 0 2 4
emitangle 0 0.0 0.2
emitspeed 0 2.0 1.0
emitcount 0 2 1
emitaim 0 0
10: emitfire 0
40: emitfire 0
70: emitfire 0
100: dirto 40 0 1.5707964 2.0
300: end
.sub ExAttackO
0: anmindex 2
slotbody 0 24
deathsprite 2 7
emitreset 0
emitlook 0 3 3
emitspeed 0 1.4 1.4
emitcount 0 10 1
emitaim 0 2
10: dirto 60 0 -1.5707964 2.0
30: emitfire 0
80: emitfire 0
300: end
.sub ExAttackE
0: anmindex 2
slotbody 0 24
deathsprite 2 7
dir 1.5707964 1.0
emitreset 0
emitlook 0 2 6
emitangle 0 0.0 0.35
emitspeed 0 2.6 1.2
emitcount 0 3 2
emitaim 0 0
30: emitfire 0
60: emitfire 0
90: dirto 40 0 -1.5707964 2.0
300: end
)";

// The extra attack: a gold body that comes down to the middle of the top
// and fires three rings at the player.
const char* const kExtraAttack = R"(
.sub ExtraAttack
0: anmindex 2
slotbody 0 24
deathsprite 2 7
moveto 40 4 -999999.0 80.0
emitreset 0
emitlook 0 3 2
emitspeed 0 1.6 1.6
emitcount 0 12 1
emitaim 0 2
40: emitfire 0
70: emitfire 0
100: emitfire 0
130: dirto 40 0 -1.5707964 2.0
300: end
)";

// The level and boss attack: a large green body that fires layered rings
// and aimed fans in turn.
const char* const kBossAttack = R"(
.sub BossAttack
0: anmindex 2
slotbody 0 16
slotscale 0 1.6 1.6
deathsprite 2 7
moveto 40 4 -999999.0 100.0
emitreset 0
emitlook 0 4 6
emitangle 0 0.0 0.1
emitspeed 0 2.0 1.0
emitcount 0 16 3
emitaim 0 4
emitreset 1
emitlook 1 2 1
emitangle 1 0.0 0.2
emitspeed 1 3.0 1.5
emitcount 1 5 2
emitaim 1 0
40: emitfire 0
60: emitfire 1
90: emitfire 0
110: emitfire 1
140: emitfire 0
170: dirto 40 0 -1.5707964 2.0
300: end
)";

// Wendra's skill leaves on the rival's field a large blue body that comes
// down to the middle and fires rings and aimed fans in turn, then leaves.
// What Kavrel's skill turns the enemies it reaches into: a body that rises
// slowly off her field (GhostPure2 from a marked enemy, GhostPure2G from a
// spirit), with neither a spirit kind nor the mark, so that the skill never
// takes it again.
const char* const kLateSkillSubs = R"(
.sub SkillAttack
0: anmindex 2
slotbody 0 16
slotscale 0 1.4 1.4
deathsprite 2 7
moveto 40 4 -999999.0 120.0
emitreset 0
emitlook 0 3 5
emitspeed 0 1.8 1.8
emitcount 0 16 1
emitaim 0 2
emitreset 1
emitlook 1 2 5
emitangle 1 0.0 0.25
emitspeed 1 2.6 1.2
emitcount 1 5 2
emitaim 1 0
40: emitfire 0
70: emitfire 1
100: emitfire 0
130: emitfire 1
160: dirto 40 0 -1.5707964 2.0
300: end
.sub GhostPure2
0: anmindex 2
slotbody 0 8
dir -1.5707964 0.8
60: slotalphato 0 60 0 0
120: end
.sub GhostPure2G
0: anmindex 2
slotbody 0 0
dir -1.5707964 1.2
60: slotalphato 0 60 0 0
120: end
)";

std::string num(float v)
{
    std::string s = std::to_string(v);
    return s.substr(0, s.find('.') + 2);
}

// A gauge-break enemy: never hit nor touched, it bursts a ring where the
// player fired and clears the rival's bullets in a circle that widens over
// four steps, then goes.
std::string breakSub(int level)
{
    const float last = demoBreakRadius(level);
    std::string s = "\n.sub Ecl_EtBreakLv" + std::to_string(level) +
                    "\n0: anmindex 2\nprotect 0x22\nfxsprite 2 7\n";
    for (int step = 1; step <= 4; ++step)
        s += std::to_string((step - 1) * kDemoBreakFrames / 4) + ": cancelcircle " +
             num(last * static_cast<float>(step) / 4.0f) + "\n";
    return s + std::to_string(kDemoBreakFrames) + ": end\n";
}

} // namespace

float demoBreakRadius(int level)
{
    return 32.0f * static_cast<float>(level);
}

std::string demoAttackSubs()
{
    std::string s = std::string(kExAttack) + kExtraAttack00 + kExtraAttack + kBossAttack;
    for (int level = 2; level <= 4; ++level)
        s += breakSub(level);
    return s;
}

std::string demoQuilletAttackSubs()
{
    return kExAttackWOE;
}

std::string demoLateSkillSubs()
{
    return kLateSkillSubs;
}
