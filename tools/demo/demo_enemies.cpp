#include "demo/demo_enemies.h"

#include "writers/archive_writer.h"
#include "demo/demo_firing.h"
#include "demo/demo_life.h"
#include "demo/demo_waves.h"
#include "writers/sptasm.h"

#include <cmath>
#include <string>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

const uint32_t kClear = argb(0, 255, 255, 255);
const uint32_t kWhite = argb(255, 255, 255, 255);
const uint32_t kEye = argb(255, 40, 40, 48);

bool inEllipse(float x, float y, float cx, float cy, float rx, float ry)
{
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy < 1.0f;
}

// A small body in a 32 x 32 cell: a disc with two eyes and two wings, up,
// down, or both lifted to one side while it turns.
uint32_t bodyPixel(int cell, int px, int py)
{
    const float x = px + 0.5f, y = py + 0.5f;
    const float shift = cell == 2 ? -2.0f : cell == 3 ? 2.0f : 0.0f;
    const float cx = 16.0f + shift, cy = 16.0f;
    if (inEllipse(x, y, cx, cy, 8.0f, 8.0f)) {
        const bool eye = (std::fabs(x - (cx - 3.5f)) < 1.5f || std::fabs(x - (cx + 3.5f)) < 1.5f) &&
                         std::fabs(y - 13.5f) < 1.5f;
        return eye ? kEye : kWhite;
    }
    const float wingY[4][2] = {{10, 10}, {21, 21}, {9, 20}, {20, 9}};
    if (inEllipse(x, y, 6.5f + shift, wingY[cell][0], 6.0f, 3.5f) ||
        inEllipse(x, y, 25.5f + shift, wingY[cell][1], 6.0f, 3.5f))
        return argb(200, 255, 255, 255);
    return kClear;
}

// Cells 4 to 7: a soft glow ring, a five-pointed star, a thin ring and a
// diamond.
uint32_t markPixel(int cell, int px, int py)
{
    const float x = px + 0.5f - 16.0f, y = py + 0.5f - 16.0f;
    const float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
    switch (cell) {
    case 4: {
        const float v = std::exp(-std::pow((r - 11.0f) / 3.0f, 2.0f));
        return argb(static_cast<int>(255 * v), 255, 255, 255);
    }
    case 5: {
        const float edge = 5.0f + 9.0f * std::pow(0.5f + 0.5f * std::cos(5.0f * a), 2.0f);
        return r < edge ? kWhite : kClear;
    }
    case 6:
        return r > 10.0f && r < 13.0f ? kWhite : kClear;
    default:
        return std::fabs(x) / 6.0f + std::fabs(y) / 14.0f < 1.0f ? kWhite : kClear;
    }
}

// A boss body in a 64 x 64 cell: a big disc with eyes and a crown ring; and
// a wide halo ring beside it.
uint32_t bigPixel(int cell, int px, int py)
{
    const float x = px + 0.5f - 32.0f, y = py + 0.5f - 32.0f;
    const float r = std::sqrt(x * x + y * y);
    if (cell == 1)
        return r > 24.0f && r < 30.0f ? argb(160, 255, 255, 255) : kClear;
    if (r < 20.0f) {
        const bool eye = std::fabs(std::fabs(x) - 8.0f) < 2.5f && std::fabs(y + 6.0f) < 2.5f;
        return eye ? kEye : kWhite;
    }
    return r > 24.0f && r < 28.0f ? argb(180, 255, 255, 255) : kClear;
}

ImageArgb enemyPicture()
{
    return ImageArgb::generate(256, 96, [](int x, int y) {
        if (y < 32) {
            const int cell = x / 32;
            return cell < 4 ? bodyPixel(cell, x % 32, y) : markPixel(cell, x % 32, y);
        }
        if (x < 128)
            return bigPixel(x / 64, x % 64, y - 32);
        return kClear;
    });
}

struct Rgb {
    int r, g, b;
    std::string text() const
    {
        return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
    }
};

// The six scripts of one body colour.
std::vector<std::string> bodyScripts(const Rgb& c)
{
    const std::string colour = "0: color " + c.text() + "\n";
    const std::string flap = "loop:\n4: sprite 1\n8: sprite 0\n8: jump @loop 0\nend";
    return {
        "0: sprite 0\n" + colour + flap,
        "0: sprite 2\n" + colour + "0: stop\nend",
        "0: sprite 3\n" + colour + "0: stop\nend",
        "0: sprite 0\n0: color 255 255 255\n0: colorto 12 0 " + c.text() + "\n" + flap,
        "0: sprite 0\n0: color 255 255 255\n0: colorto 12 0 " + c.text() + "\n" + flap,
        "0: sprite 4\n" + colour + "0: blend 1\n0: alpha 170\n0: spin 0 0 0.08\n0: stop\nend",
    };
}

// Every script of the file by number; the gaps hold plain stars.
std::vector<std::string> anmScripts()
{
    std::vector<std::string> s(46, "0: sprite 5\n0: stop\nend");
    const std::pair<int, Rgb> bodies[] = {{kDemoBodyRed, {230, 70, 70}},
                                          {kDemoBodyBlue, {80, 110, 240}},
                                          {kDemoBodyGreen, {80, 220, 110}},
                                          {kDemoBodyGold, {240, 200, 60}}};
    for (const auto& [base, colour] : bodies) {
        const std::vector<std::string> b = bodyScripts(colour);
        for (size_t k = 0; k < b.size(); ++k)
            s[static_cast<size_t>(base) + k] = b[k];
    }
    // 0: a spell card's background: the field darkened while the card runs.
    {
        const uint32_t c = kDemoCardBackColour;
        s[kDemoCardBackScript] =
            "-1: layer 4\n0: shape16 296 448\n0: drawable 1\n0: color " +
            Rgb{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)}.text() +
            "\n0: pos 0 224 0\n0: alpha 0\n0: alphato 30 0 " + std::to_string(kDemoCardBackAlpha) +
            "\n0: stop\nend";
    }
    // 6: a spark that swells and fades where it was made.
    s[6] = "-1: layer 9\n0: sprite 5\n0: color 255 250 200\n0: blend 1\n"
           "0: scaleto 30 4 2.0 2.0\n0: alphato 30 0 0\n30: delete\nend";
    // 7: a ring that bursts outwards.
    s[7] = "-1: layer 9\n0: sprite 6\n0: color 255 220 160\n0: blend 1\n"
           "0: scaleto 40 4 4.0 4.0\n0: alphato 40 0 0\n40: delete\nend";
    // 14: a spinning diamond that decorates a body.
    s[14] = "0: sprite 7\n0: color 255 255 180\n0: spin 0 0 0.1\n0: stop\nend";
    // 15: a satellite that waits, and on interrupt 1 flashes and swells.
    s[15] = "0: sprite 6\n0: color 160 255 255\n0: stop\nlabel 1\n0: color 255 255 255\n"
            "0: scale 1.6 1.6\n0: scaleto 30 0 1.0 1.0\n0: colorto 30 0 160 255 255\n0: stop\nend";
    // 22 and 30: arrows that turn with the enemy's heading (user bytes 1 and 2).
    s[22] = "0: sprite 7\n0: userbyte 1\n0: scale 0.7 1.4\n0: color 255 160 255\n0: stop\nend";
    s[30] = "0: sprite 2\n0: userbyte 2\n0: color 255 180 80\n0: stop\nend";
    // 23: a halo that bobs up and down; sprites parented to it follow.
    s[23] = "0: sprite 9\n0: color 255 255 255\n0: blend 1\n0: alpha 120\n"
            "loop:\n0: posto 30 9 0 -8 0\n30: posto 30 9 0 8 0\n60: jump @loop 0\nend";
    // 31: a star that drifts up and goes.
    s[31] = "-1: layer 9\n0: sprite 5\n0: color 255 255 255\n0: posto 60 4 0 -60 0\n"
            "0: alphato 60 0 0\n60: delete\nend";
    s[kDemoBossRed] = "0: sprite 8\n0: color 224 64 64\n0: stop\nend";
    s[kDemoBossBlue] = "0: sprite 8\n0: color 64 96 224\n0: stop\nend";
    // 34: a star that travels a long way: made skipped ahead, it starts far out.
    s[34] = "-1: layer 9\n0: sprite 5\n0: color 200 255 200\n0: scale 0.6 0.6\n"
            "0: posto 90 0 120 0 0\n90: delete\nend";
    // 36 to 38: the looks of the three phases of the life demo's boss.
    for (int k = 0; k < 3; ++k) {
        const uint32_t c = kDemoLifeBossColours[k];
        s[static_cast<size_t>(kDemoLifeBossLooks[k])] =
            "0: sprite 8\n0: color " +
            Rgb{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)}.text() + "\n0: stop\nend";
    }
    // 35: the body of the little spark enemies.
    s[35] = "0: sprite 5\n0: color 255 240 120\n0: spin 0 0 0.2\n0: stop\nend";
    return s;
}

// The enemies both sides share. Each moves its own way; together they use
// every instruction of the control and movement groups.
const char* const kEnemies = R"(
# Comes down, sways left and right (its body turns with it) and leaves.
.sub FairyRed
0: anmindex 2
slotbody 0 40
deathsprite 2 6
dir 1.5707964 1.6
30: dirto 40 0 0.5 1.6
70: dirto 50 0 2.6 1.6
120: dirto 60 0 1.3 2.2
9999999: end

# Glides to a point, circles round it while moving on, and curves away.
.sub FairyBlue
0: anmindex 2
slotbody 0 8
moveto 60 4 -999999.0 110.0
60: relcircle 0.0 0.1 0.0 0.5
100: relcircleto 40 0 0.08 26.0 0.0
150: moveby 40 9 80.0 40.0
190: movehermite 80 0.0 200.0 -999999.0 500.0 200.0 0.0
9999999: end

# Circles, changes its circle, swings into ellipses, then lets go.
.sub Orbiter
0: anmindex 2
slotbody 0 16
slotbodyextra 1
moveto 40 5 -999999.0 150.0
40: circle 0.0 0.06 30.0 0.0
90: circleto 40 0 0.09 50.0 0.0
140: centre -999999.0 170.0
141: oval 1.0 0.06 -999999.0 0.0 0.6 0.5
190: ovalto 40 0 0.05 60.0 0.0 -0.6 0.4
250: mergemotion
251: angle 0.3
speedto 60 1 2.5
9999999: end

# Wanders inside a box for a while, then drops out of it.
.sub Drifter
0: anmindex 2
slotbody 0 24
bounds 0.0 150.0 240.0 120.0
wander 40 4 2.0
40: wander 40 4 2.0
80: wander 40 4 2.0
120: relwander 30 0 1.0
150: wander 40 4 2.0
190: nobounds
dir 1.5707964 2.5
9999999: end

# A little star that flies off the way it was sent.
.sub Spark
0: anmindex 2
slotsprite 0 35
deathsprite 2 7
speed 2.0
angle 1.2
9999999: end

.sub SparkSpin
0: anmindex 2
slotsprite 0 35
reldir 2.0 1.5
relcircle 0.0 0.2 6.0 0.3
9999999: end

# The boss's decorations and its followers, called by each side's boss
# after it has put on its body; it stays where it was made.
.sub BossParts
0: anmindex 2
slotsprite 1 45
slotblend 1 1
slotalpha 1 150
slotcolor 1 255 200 120
slotcolorto 1 120 0 255 80 80
slotalphato 1 120 0 230
slotscale 1 1.6 1.6
slotscaleto 1 90 4 2.4 2.4
slotalpha2 1 128
slotalpha2to 1 60 0 255
slotscale2 1 1.0 1.0
slotlayer 1 8
slotsprite 2 23
slotoffset 2 0.0 -40.0
slotsprite 3 14
slotparent 3 2
slotoffset 3 0.0 -40.0
slotsprite 4 22
slotoffset 4 -44.0 0.0
slotsprite 5 30
slotoffset 5 44.0 0.0
slotrotate 4 0.5
slotsprite 6 15
slotoffset 6 0.0 36.0
slotposto 6 60 0 0.0 -10.0
slotsprite 14 14
relcircle 0.0 0.04 3.0 0.0
loop:
60: slotinterrupt 6 1
child FairyRed 0.0 20.0 10 0 0
childmirror FairyRed 0.0 20.0 10 0 0
120: childsolo Spark -30.0 0.0 1 0 0
childsolomirror Spark 30.0 0.0 1 0 0
fxsprite 2 7
140: jmp @loop 0
9999999: end
)";

// A tour of the remaining instructions, one after another, with a body
// that shows where it is.
const char* const kTour = R"(
.sub Tour
0: frame 16
anmindex 2
slotbody 0 16
slotbodyextran 1 0
slotbodyextran 2 -1
slotsprite 2 -1
slotsprite 3 14
slotinterrupt 3 1
bodystill
slotbody 0 16
enemypos $0 $4 0
childabs SparkSpin $0 $4 1 0 0
childabsmirror SparkSpin $0 $4 1 0 0
childnear Spark 0.0 10.0 1 0 0
childsoloabs SparkSpin -100.0 200.0 1 0 0
childsoloabsmirror SparkSpin 100.0 200.0 1 0 0
fxspritefree 2 31
fxspriteex 2 6
fxspriteturn 2 7 0.7
fxspriteat 2 6 12.0 0.0 0.0
fxspriteskip 2 34 45
fxeffect 1
killenemy 0
pos -999999.0 60.0
relpos 0.0 0.0
posadd 0.0 0.0 0.0
relposadd 0.0 0.0 0.0
poslinked
relposlinked
posenemy 0
relposenemy 0
dirraw 0.0 1.0
reldirraw 1.5707964 0.0
20: dirrawto 30 0 0.8 1.5
reldirrawto 30 0 -999999.0 0.0
reldirto 30 0 -999999.0 0.0
relangle 0.0
relspeed 0.0
relturnto 10 0 0.0
relspeedto 10 0 0.0
50: turnto 30 0 2.4
80: relmoveto 30 4 20.0 0.0
relmoveto2 30 4 0 -999999.0 10.0
110: moveto2 40 9 0 0.0 200.0
150: relmoveby 30 0 -20.0 -10.0
relmoveby2 30 0 0 0.0 0.0
moveby2 40 4 0 60.0 40.0
190: relmovehermite 40 0.0 30.0 0.0 0.0 0.0 -30.0
230: reloval 0.0 0.1 10.0 0.0 0.0 0.5
270: relovalto 30 0 0.1 20.0 0.0 0.8 0.5
300: relcentre 0.0 0.0
301: mirror 1
dir 0.0 1.2
330: mirrorset 0
bounds 0.0 200.0 200.0 240.0
360: nobounds
mergemotion
speed 1.6
angle -1.2
9999999: end
)";

// Side 0: red fairies and a red boss, with drifters and orbiters; the boss
// of the life demo and its tour.
const char* const kStage00 = R"(
.ecli enemy.ecl
.ecli life.ecl
.ecli waves.ecl
.ecli firing.ecl
.sub main
0: childabs Boss 0.0 96.0 1000 0 0
1: childabs FiringBoss0 0.0 160.0 30000 0 0
2: childabs Tour -60.0 40.0 10 0 0
4: childabs LifeBoss 0.0 280.0 3000 0 3
5: childabs LifeTour -100.0 330.0 10 0 0
6: childabs WaveDirector 0.0 -64.0 10 0 0
7: childabs Conductor 110.0 410.0 10 0 0
loop:
10: childabs FairyRed -110.0 -20.0 10 0 0
childabsmirror FairyRed 110.0 -20.0 10 0 0
50: childabs FairyBlue -70.0 -20.0 10 0 0
childabs FairyBlue 70.0 -20.0 10 0 0
90: childabs Orbiter -40.0 -20.0 10 0 0
130: childabs Drifter 80.0 -20.0 10 0 0
170: jmp @loop 0
9999999: end

.sub Boss
0: anmindex 2
slotsprite 0 32
protect 0x400
deathsprite 2 7
call BossParts
9999999: end
)";

// Side 1: the same cast in another order, a blue boss, mirrored fairies.
const char* const kStage01 = R"(
.ecli enemy.ecl
.ecli life.ecl
.ecli waves.ecl
.ecli firing.ecl
.sub main
0: childabs Boss 0.0 96.0 1000 0 0
1: childabs FiringBoss1 0.0 160.0 30000 0 0
2: childabsmirror Tour 20.0 40.0 10 0 0
4: childabs LifeBoss 0.0 280.0 3000 0 3
5: childabs LifeTour 100.0 330.0 10 0 0
6: childabs WaveDirector 0.0 -64.0 10 0 0
7: childabs Conductor -110.0 410.0 10 0 0
loop:
10: childabs Orbiter 40.0 -20.0 10 0 0
40: childabsmirror FairyRed -110.0 -20.0 10 0 0
childabs FairyRed 110.0 -20.0 10 0 0
80: childabs Drifter -80.0 -20.0 10 0 0
120: childabsmirror FairyBlue 70.0 -20.0 10 0 0
childabs FairyBlue -70.0 -20.0 10 0 0
170: jmp @loop 0
9999999: end

.sub Boss
0: anmindex 2
slotsprite 0 33
protect 0x400
deathsprite 2 7
call BossParts
9999999: end
)";

std::vector<uint8_t> build(const std::string& text)
{
    std::vector<uint8_t> out;
    return assembleSptBytes(text, out, nullptr) ? out : std::vector<uint8_t>{};
}

} // namespace

AnmBuilder demoEnemyAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(enemyPicture());
    for (int i = 0; i < 8; ++i)
        e.sprite(static_cast<float>(32 * i), 0, 32, 32);
    e.sprite(0, 32, 64, 64).sprite(64, 32, 64, 64);
    for (const std::string& s : anmScripts())
        e.script(s);
    return b;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> demoEnemyScriptFiles()
{
    return {{"enemy.ecl", build(std::string(kEnemies) + kTour)},
            {"stage00.ecl", build(kStage00)},
            {"stage01.ecl", build(kStage01)},
            demoLifeScriptFile(),
            demoWaveScriptFile(),
            demoFiringScriptFile()};
}

void addDemoEnemyMembers(ArchiveWriter& archive)
{
    archive.add("enemy.anm", demoEnemyAnm().build());
    for (const auto& [name, bytes] : demoEnemyScriptFiles())
        archive.add(name, bytes);
}
