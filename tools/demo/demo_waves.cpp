#include "demo/demo_waves.h"

#include "writers/sptasm.h"

#include <cstdio>
#include <string>

namespace {

// The director: values and tables first, then a wave every interval of the
// game's difficulty; a wave's value comes to it in global word 0.
const char* const kDirector = R"(
.sub WaveDirector
0: frame 16
protect 0x400
bgjump 1
wavecountsclear
valuesclear
pushvalues 1 2
)";

// Every wave once more in the list, so that the game's order table picks
// among all of them.
std::string waveValues()
{
    std::string s;
    for (int k = 2; k <= 40; ++k)
        s += "pushvalues " + std::to_string(k) + " 1\n";
    return s;
}

const char* const kDirectorRest = R"(wavevalue 1 11
wavevalue 4 44
wavevalue 7 77
wavevalue 12 120
inttable 0 70 60 50 40 40 40 40 40
floattable 0 1.2 1.5 1.8 2.2 2.2 2.2 2.2 2.2
push 60
pop $0
readint $0 0
gamelevel
rivalexlevel
rivalbosslevel
level 1
setscriptword 7
countdown 1800
droprate 120
droprateblend 80
wave 1
wavetally
waitplayer
bgm 0
loop:
spawnwave
wait $0
jmp @loop 0
9999999: end
)";

// The conductor and its two helpers: every 90 frames it restarts both
// helpers' swing, one through the linked slots, one by its id.
const char* const kConductor = R"(
.sub Conductor
0: frame 16
anmindex 2
slotsprite 0 14
protect 0x400
linkslot 1
grid 48.0 0xFF60A0FF
damageroutine 0
contactroutine 0
frameroutine 1
runframeroutine 1
child HelperA -30.0 0.0 10 0 0
child HelperB 30.0 0.0 10 0 0
push %lastid
pop $0
ghostfloat 32.0
ghosta 30
ghostb 10
comboframes 20
keepa 1
keepb 2
survivesdeath 0
scriptmark 1
markc 0
rivalattack 1.5 0.5
loop:
1: interruptlinked 0
restartenemy $0 "HelperSwing"
enemyposof $4 $8 $0
payscore 100
90: jmp @loop 0
9999999: end

.sub HelperA
0: anmindex 2
slotsprite 0 15
protect 0x400
linkslot 2
phase 0 0 0 "HelperSwing"
9999999: end

.sub HelperB
0: anmindex 2
slotsprite 0 15
protect 0x400
phase 0 0 0 "HelperSwing"
9999999: end

.sub HelperSwing
0: slotinterrupt 0 1
relcircle 0.0 0.07 0.0 0.5
40: relcircleto 40 0 -0.07 20.0 0.0
9999999: end

# What a test runs once: the rival loses, the stage ends and the continue
# menu opens.
.sub DemoEnds
0: defeatrival
endstage
continuemenu
9999999: end
)";

// Waves: wave n comes in from the top at its own x with the speed of the
// game's difficulty and steers down; "f" waves come from the other side.
// The odd waves that are not "f" are spirits.
std::string waveSubs()
{
    std::string s;
    const int bodies[4] = {0, 8, 16, 24};
    for (int n = 1; n <= 20; ++n)
        for (int f = 0; f < 2; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "Wave%.2d%s", n, f ? "f" : "");
            const int x = (f ? 1 : -1) * (130 - 6 * n);
            const float angle = f ? 2.0f : 1.1f;
            char text[512];
            std::snprintf(text, sizeof text,
                          ".sub %s\n0: frame 8\nanmindex 2\nslotbody 0 %d\npushf 1.5\npopf $0\n"
                          "readfloat $0 0\npos %d.0 -16.0\ndir %.2f $0\n1: frameroutineb 3\n%s"
                          "9999999: end\n",
                          name, bodies[(n + f) % 4], x, angle,
                          !f && n % 2 == 1 ? "spirit 1\nspiritpure 1\n" : "");
            s += text;
        }
    return s;
}

} // namespace

std::pair<std::string, std::vector<uint8_t>> demoWaveScriptFile()
{
    std::vector<uint8_t> out;
    const std::string text =
        std::string(kDirector) + waveValues() + kDirectorRest + kConductor + waveSubs();
    if (!assembleSptBytes(text, out, nullptr))
        out.clear();
    return {"waves.ecl", out};
}
