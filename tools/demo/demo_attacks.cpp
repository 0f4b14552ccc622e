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
