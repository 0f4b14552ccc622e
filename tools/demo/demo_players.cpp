#include "demo/demo_players.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/imagewriter.h"
#include "writers/shtwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr float kUp = -1.5707964f;

ShotEntryInf straight(float x, float y, int16_t power, float speed)
{
    ShotEntryInf e;
    e.interval = 5;
    e.power = power;
    e.offsetX = x;
    e.offsetY = y;
    e.hitLength = 16;
    e.hitWidth = 8;
    e.angle = kUp;
    e.speed = speed;
    e.script = kPlayerScriptShot;
    e.sound = kDemoShotSound;
    return e;
}

// The shots that bring in every behaviour, kind and source; spread over the
// patterns a character's controller fires.
std::vector<ShotEntryInf> specials()
{
    std::vector<ShotEntryInf> out;
    auto add = [&](int a, int b, int d) -> ShotEntryInf& {
        ShotEntryInf e = straight(0, -8, 6, 10);
        e.sound = -1;
        e.interval = 15;
        e.spawnFunc = a;
        e.frameFunc = b;
        e.hitFunc = d;
        out.push_back(e);
        return out.back();
    };
    // Beams: a held one, a timed one and a fixed one from the field origin.
    ShotEntryInf& beam = add(2, 2, 2);
    beam.kind = kShotKindSingle;
    beam.busySlot = 0;
    beam.script = kPlayerScriptBeam;
    beam.sparkScript = kPlayerScriptSpark;
    beam.hitWidth = 12;
    ShotEntryInf& timed = add(12, 2, 8);
    timed.kind = kShotKindSingle;
    timed.busySlot = 1;
    timed.beamLifetime = 60;
    timed.script = kPlayerScriptBeam;
    timed.source = 1;
    ShotEntryInf& fixed = add(18, 9, 2);
    fixed.kind = kShotKindSingle;
    fixed.busySlot = 29;
    fixed.script = kPlayerScriptBeam;
    fixed.sparkScript = kPlayerScriptSpark;
    fixed.source = kShotSourceOrigin;
    ShotEntryInf& homing = add(1, 1, 1);
    homing.source = 2;
    homing.angle = 995.0f;
    ShotEntryInf& option = add(3, 3, 3);
    option.source = 3;
    option.factor = 0.5f;
    add(4, 4, 4).factor = 1.0f;
    add(5, 5, 5).kind = kShotKindPlaced4;
    add(6, 6, 6).kind = kShotKindPlaced5;
    add(7, 7, 7).kind = kShotKindPlaced6;
    ShotEntryInf& lunge = add(8, 13, 9);
    lunge.kind = kShotKindStays;
    lunge.lungeFrame = 10;
    lunge.speed = 2;
    add(9, 10, 0).lifetime = 40;
    add(10, 12, 1).source = 4;
    ShotEntryInf& tail = add(11, 11, 7);
    tail.script = kPlayerScriptTailedShot;
    tail.speed = 2;
    ShotEntryInf& lunge2 = add(13, 14, 1);
    lunge2.longInterval = 60;
    lunge2.longPhase = 0;
    add(14, 8, 5).accel = 0.1f;
    add(15, 6, 6).turn = 0.01f;
    add(16, 3, 7);
    add(17, 3, 1);
    ShotEntryInf& spread = add(19, 6, 7);
    spread.angle = 1000.0f;
    spread.source = 11;
    ShotEntryInf& far = add(20, 3, 1);
    far.angle = 1003.0f; // from 1000 without an option: reduced by steps of 2 pi
    add(21, 0, 7).source = 12;
    add(22, 0, 7).source = 13;
    add(0, 0, 7).source = 14;
    add(0, 0, 7).source = 15;
    return out;
}

// The portraits stand at the foot
// of the field, in the dialogue boxes' layout of twice the screen's size,
// under the boxes (made later on the same layer). Interrupt 2 lights the
// speaker, 3 dims the others, 7 makes a hop, 1 fades out and ends; the
// expressions (17 and up) keep the picture.
constexpr int kLeftPortraitX = -220, kRightPortraitX = 156, kPortraitY = 380;
constexpr int kPortraitSprite = 4, kTitleSprite = 5;

std::string portrait(int x)
{
    const std::string at = std::to_string(x) + " " + std::to_string(kPortraitY) + " 0\n";
    return "-1: layer 20\n0: displayscale 2\n0: sprite " + std::to_string(kPortraitSprite) +
           "\n0: scale 4 8\n0: pos " + at +
           "0: color 128 128 128\n0: alpha 0\n0: alphato 8 0 255\n8: stop\n"
           "0: label 2\n0: color 255 255 255\n0: stop\n"
           "0: label 3\n0: color 128 128 128\n0: stop\n"
           "0: label 7\n0: pos " +
           std::to_string(x) + " " + std::to_string(kPortraitY - 16) + " 0\n0: posto 6 0 " + at +
           "6: return\n"
           "0: label 1\n0: alphato 8 0 0\n8: delete\n"
           "0: label -1\n0: return\nend";
}

// The rival's title: a banner over the right portrait.
std::string title()
{
    return "-1: layer 20\n0: displayscale 2\n0: sprite " + std::to_string(kTitleSprite) +
           "\n0: scale 3 4\n0: pos " + std::to_string(kRightPortraitX) + " " +
           std::to_string(kPortraitY - 200) +
           " 0\n0: stop\n0: label 1\n0: alphato 8 0 0\n8: delete\n0: label -1\n0: return\nend";
}

} // namespace

std::vector<int> demoFiredPatterns(int character)
{
    switch (character) {
    case 0:
    case 1:
        return {10};
    case 2:
    case 3:
    case 4:
    case 6:
        return {10, 11};
    case 5:
    case 7:
    case 8:
    case 9:
        return {10};
    case 10:
    case 12:
        return {}; // their releases and skills are bursts, not shots
    case 11:
    case 13:
    case 14:
    case 15:
    case 17:
        return {10, 11};
    default: // 16 and 18: their skills fire pattern 10 or nothing
        return {10};
    }
}

std::string demoShotTableName(int character)
{
    char name[16];
    std::snprintf(name, sizeof name, "pl%02d.sht", character % 100);
    return name;
}

std::vector<uint8_t> demoShotTable(int character)
{
    ShtBuilder b;
    ShotTableInf& t = b.table;
    const float tint = 0.05f * static_cast<float>(character);
    t.speeds[0] = 4.0f + tint;
    t.speeds[1] = 2.0f;
    t.speeds[2] = 2.828427f;
    t.speeds[3] = 1.4142135f;
    t.optionCount = 4;
    t.powerPerOption = 100;
    t.damageCap = 120;
    t.gaugeLevel1 = 40;
    t.skillThreshold = 100;
    t.exThreshold = 170;
    t.bossThreshold = 250;
    t.optionScript = kPlayerScriptOption;
    t.overlayScript = kPlayerScriptOverlay;
    // Pairs base(n) + i for n options: 0 | 1 2 | 3 4 5 | 6 7 8 9.
    const float xs[10] = {0, -16, 16, -24, 0, 24, -32, -12, 12, 32};
    const float ys[10] = {24, 16, 16, 16, 24, 16, 8, 20, 20, 8};
    for (int i = 0; i < 10; ++i) {
        t.optionOffsets[0][i][0] = xs[i];
        t.optionOffsets[0][i][1] = ys[i];
        t.optionOffsets[1][i][0] = xs[i] * 0.5f;
        t.optionOffsets[1][i][1] = -ys[i];
    }
    for (int n = 0; n < 5; ++n)
        for (int focused = 0; focused < 2; ++focused) {
            const int p = n + 5 * focused;
            b.entry(p) = straight(-6, -8, 10, 12);
            b.entry(p) = straight(6, -8, 10, 12);
            for (int i = 0; i < n; ++i) {
                ShotEntryInf& e = b.entry(p);
                e = straight(0, -4, 6, 10);
                e.source = static_cast<int8_t>(1 + i);
                e.phase = 2;
                e.sound = -1;
                if (focused) {
                    e.spawnFunc = 1;
                    e.frameFunc = 1;
                    e.hitFunc = 1;
                    e.angle = 995.0f;
                }
            }
        }
    // The specials go into the patterns the character's controller fires.
    const std::vector<int> fired = demoFiredPatterns(character);
    const std::vector<ShotEntryInf> extra = specials();
    for (size_t i = 0; i < extra.size() && !fired.empty(); ++i)
        b.entry(fired[i % fired.size()]) = extra[i];
    // From Brenzo on: a pattern their controllers leave unfired tells 10
    // (a narrow pair) from 11 (a fan of five).
    if (character >= 8)
        for (int p : {10, 11}) {
            if (std::find(fired.begin(), fired.end(), p) != fired.end())
                continue;
            const int n = p == 10 ? 2 : 5;
            for (int i = 0; i < n; ++i) {
                ShotEntryInf& e = b.entry(p);
                e = straight(p == 10 ? 8.0f * static_cast<float>(2 * i - 1) : 0.0f, -8, 8, 10);
                e.angle = kUp + (p == 10 ? 0.0f : 0.2f * static_cast<float>(i - 2));
                e.sound = -1;
            }
        }
    if (character == 2 || character == 3) {
        // The skill's pattern starts at option record 4: where the skill began.
        ShotEntryInf& e = b.entry(11);
        e = straight(0, -8, 8, 10);
        e.source = 5;
        e.sound = -1;
    }
    for (int p = 20; p < kDemoShotPatterns; ++p) {
        ShotEntryInf& e = b.entry(p);
        e = straight(0, -8, 8, 9);
        // One step in five, the patterns on steps of their own: a versus
        // hand of twelve card options must not flood the field.
        e.phase = static_cast<int8_t>(p % 5);
        e.source = static_cast<int8_t>(kShotSourceCardOption + (p % 5));
        e.angle = 995.0f;
    }
    return b.build();
}

// The pieces of the characters that have their own: drawn so that the
// scales the pieces set give the sizes they test (a disc: x scale the
// radius; a ring band: x scale the radius, y scale the thickness; a column:
// x scale the half-width, from the top of the field to its bottom). Each
// stays until interrupt 1, then fades and ends.
namespace {

// The shaped characters' pieces (Brenzo on): bars, discs, hexagons,
// octagons, octagonal rings, stars and ellipses whose sizes the pieces set
// through the scales (a bar: 4 x scale long and scale wide; a disc or
// polygon: x scale the radius, a polygon with a corner along its rotation;
// an octagonal ring: radius 128 at x scale 1, y scale the band's width; a
// star: x scale the outer radius, second x scale the inner one, a point
// along its rotation; an ellipse: x scale the length radius, second x scale
// the across one), followers, bursts that grow and end by themselves, and
// Wendra's skill sprite, which crosses the screen and ends by itself.
std::string shapedPieceScript(int character, int n)
{
    enum Kind {
        kBar,
        kDisc,
        kRing,
        kHex,
        kEllipse,
        kFollower,
        kBurst,
        kHexBurst,
        kTitle,
        kOctagon,
        kOctRing,
        kStar,
        kCrosser,
    };
    struct Piece {
        int character, script;
        Kind kind;
        const char* colour = nullptr;
        float from = 0, to = 0; // a burst's radius
        int frames = 0;
    };
    static const Piece kPieces[] = {
        {8, 8, kBar, "255 255 96"},
        {8, 9, kBar, "255 230 120"},
        {8, 12, kRing, "255 255 180"},
        {8, 13, kFollower, "255 255 200"},
        {8, kDemoMovedTitleScript, kTitle},
        {9, 9, kBurst, "255 96 255", 1, 40, 8},
        {9, 10, kDisc, "255 96 255"},
        {9, 11, kDisc, "255 160 255"},
        {9, 14, kFollower, "255 200 255"},
        {10, 8, kHexBurst, "96 255 255", 1, 48, 10},
        {10, 10, kHexBurst, "160 255 255", 1, 128, 60},
        {10, 13, kHex, "96 255 255"},
        {10, 14, kHex, "160 255 255"},
        {10, 17, kFollower, "200 255 255"},
        {10, kDemoMovedTitleScript, kTitle},
        {11, 14, kEllipse, "255 144 64"},
        {11, 15, kEllipse, "255 190 120"},
        {11, 18, kFollower, "255 220 180"},
        {12, 9, kBurst, "160 96 255", 1, 64, 10},
        {12, 10, kBurst, "200 140 255", 64, 104, 10},
        {12, 15, kDisc, "160 96 255"},
        {12, 16, kDisc, "200 140 255"},
        {12, 19, kFollower, "220 200 255"},
        {13, 11, kDisc, "255 120 200"},
        {13, 12, kDisc, "255 170 220"},
        {13, 15, kFollower, "255 210 240"},
        {14, 10, kOctRing, "140 255 120"},
        {14, 11, kOctagon, "180 255 160"},
        {14, 14, kFollower, "210 255 200"},
        {15, 11, kDisc, "255 200 80"},
        {15, 12, kDisc, "255 225 140"},
        {15, 15, kFollower, "255 240 200"},
        {16, 9, kCrosser, "120 200 255"},
        {16, 10, kDisc, "120 160 255"},
        {16, 11, kDisc, "170 200 255"},
        {16, 14, kFollower, "210 225 255"},
        {17, 12, kDisc, "255 110 110"},
        {17, 13, kDisc, "255 160 150"},
        {17, 16, kFollower, "255 210 200"},
        {18, 10, kDisc, "230 255 255"},
        {18, 11, kStar, "255 255 120"},
        {18, 12, kStar, "255 255 190"},
        {18, 15, kFollower, "255 255 220"},
    };
    const std::string fade = "0: stop\n0: label 1\n0: alphato 10 0 0\n10: delete\nend";
    for (const Piece& p : kPieces) {
        if (p.character != character || p.script != n)
            continue;
        const std::string colour = std::string("0: color ") + (p.colour ? p.colour : "") + "\n";
        auto burst = [&](const char* shape) {
            const std::string f = std::to_string(p.frames);
            return "-1: layer 14\n0: sprite 3\n" + std::string(shape) + "0: blend 1\n" + colour +
                   "0: alpha 160\n0: scale " + std::to_string(p.from) + " " +
                   std::to_string(p.from) + "\n0: scaleto " + f + " 4 " + std::to_string(p.to) +
                   " " + std::to_string(p.to) + "\n" + f + ": alphato 10 0 0\n" +
                   std::to_string(p.frames + 10) + ": delete\nend";
        };
        switch (p.kind) {
        case kBar:
            return "-1: layer 14\n0: sprite 3\n0: shape37 4 1 0.5 16\n0: blend 1\n" + colour +
                   "0: alpha 128\n" + fade;
        case kDisc:
            return "-1: layer 14\n0: sprite 3\n0: shape17 1 48\n0: blend 1\n" + colour +
                   "0: alpha 96\n" + fade;
        case kRing:
            return "-1: layer 14\n0: sprite 3\n0: shape18 1 64\n0: blend 1\n" + colour +
                   "0: alpha 192\n" + fade;
        case kHex:
            return "-1: layer 14\n0: sprite 3\n0: shape17 1 6\n0: blend 1\n" + colour +
                   "0: alpha 96\n" + fade;
        case kEllipse:
            return "-1: layer 14\n0: sprite 3\n0: shape31 1 48\n0: blend 1\n" + colour +
                   "0: alpha 96\n" + fade;
        case kFollower:
            return "-1: layer 14\n0: sprite 3\n0: blend 1\n0: scale 3 3\n" + colour +
                   "0: spin 0 0 0.1\n" + fade;
        case kBurst:
            return burst("0: shape17 1 48\n");
        case kHexBurst:
            return burst("0: shape17 1 6\n");
        case kTitle:
            return title();
        case kOctagon:
            return "-1: layer 14\n0: sprite 3\n0: shape17 1 8\n0: blend 1\n" + colour +
                   "0: alpha 96\n" + fade;
        case kOctRing:
            return "-1: layer 14\n0: sprite 3\n0: shape19 128 1 8\n0: blend 1\n" + colour +
                   "0: alpha 192\n" + fade;
        case kStar:
            return "-1: layer 14\n0: sprite 3\n0: shape42 1 10\n0: blend 1\n" + colour +
                   "0: alpha 112\n" + fade;
        case kCrosser:
            // On the full-screen view in screen points, placed by the code.
            return "-1: layer 31\n-1: originmode 0\n0: sprite 3\n0: blend 1\n0: scale 3 3\n" +
                   colour + "0: spin 0 0 0.2\n60: alphato 10 0 0\n70: delete\nend";
        }
    }
    return {};
}

} // namespace

std::string demoCharaPieceScript(int character, int n)
{
    enum Kind {
        kNone,
        kDisc,
        kBand,
        kColumn,
        kGlow,
        kOrb,
        kCross,     // two bars 7 x 1 and 1 x 7 (the second a child): scale the thickness
        kCrossArm,  // the cross's upright bar
        kEllipse,   // x scale the semi-axis across, second x scale the one along the turn
        kEllipseUp, // the same turned upright by the script (the code sets no turn)
        kBox,       // 2 x 1: scale the height
        kSkillDisc, // grows to radius 100, holds, then ends by itself
    };
    struct Piece {
        int character, script;
        Kind kind;
        const char* colour;
    };
    static const Piece kPieces[] = {
        {0, 15, kDisc, "255 96 96"},       {0, 16, kBand, "255 160 160"},
        {0, 19, kGlow, "255 200 200"},     {0, 20, kOrb, "255 255 255"},
        {1, 15, kColumn, "96 255 96"},     {1, 18, kColumn, "180 255 180"},
        {1, 23, kGlow, "200 255 200"},     {2, 16, kBand, "96 128 255"},
        {2, 17, kBand, "160 190 255"},     {2, 20, kGlow, "200 210 255"},
        {3, 11, kCross, "255 255 96"},     {3, 13, kCross, "255 255 160"},
        {3, 16, kGlow, "255 255 200"},     {3, 22, kCrossArm, "255 255 128"},
        {4, 11, kEllipseUp, "255 96 255"}, {4, 12, kEllipse, "255 160 255"},
        {4, 15, kGlow, "255 200 255"},     {5, 9, kSkillDisc, "96 255 255"},
        {5, 10, kDisc, "96 224 255"},      {5, 11, kBand, "160 255 255"},
        {5, 14, kGlow, "200 255 255"},     {6, 11, kDisc, "255 144 64"},
        {6, 12, kBand, "255 190 128"},     {6, 15, kGlow, "255 220 180"},
        {7, 12, kDisc, "200 160 255"},     {7, 13, kBox, "144 64 255"},
        {7, 14, kBox, "190 140 255"},      {7, 17, kGlow, "220 200 255"},
    };
    if (character >= 8)
        return shapedPieceScript(character, n);
    const std::string fade = "0: stop\n0: label 1\n0: alphato 10 0 0\n10: delete\nend";
    for (const Piece& p : kPieces) {
        if (p.character != character || p.script != n)
            continue;
        const std::string colour = std::string("0: color ") + p.colour + "\n";
        switch (p.kind) {
        case kDisc:
            return "-1: layer 14\n0: sprite 3\n0: shape17 1 48\n0: blend 1\n" + colour +
                   "0: alpha 96\n" + fade;
        case kBand:
            return "-1: layer 14\n0: sprite 3\n0: shape19 1 1 64\n0: blend 1\n" + colour +
                   "0: alpha 160\n" + fade;
        case kColumn:
            return "-1: layer 14\n0: sprite 3\n0: shape16 2 448\n0: anchor 65536\n0: blend 1\n" +
                   colour + "0: alpha 128\n" + fade;
        case kGlow:
            return "-1: layer 14\n0: sprite 3\n0: blend 1\n0: scale 3 3\n" + colour +
                   "0: spin 0 0 0.1\n" + fade;
        case kOrb:
            return "-1: layer 14\n0: sprite 1\n0: blend 1\n0: scale 1.5 1.5\n" + colour +
                   "0: spin 0 0 0.2\n" + fade;
        case kCross:
            return "-1: layer 14\n0: sprite 3\n0: shape16 7 1\n0: blend 1\n" + colour +
                   "0: alpha 128\n0: child 22\n" + fade;
        case kCrossArm:
            return "-1: layer 14\n0: sprite 3\n0: shape16 1 7\n0: blend 1\n" + colour +
                   "0: alpha 128\n" + fade;
        case kEllipse:
            return "-1: layer 14\n0: sprite 3\n0: shape31 1 64\n0: blend 1\n" + colour +
                   "0: alpha 112\n" + fade;
        case kEllipseUp:
            return "-1: layer 14\n0: sprite 3\n0: shape31 1 64\n0: rotate 0 0 -1.5707964\n"
                   "0: blend 1\n" +
                   colour + "0: alpha 112\n" + fade;
        case kBox:
            return "-1: layer 14\n0: sprite 3\n0: shape16 2 1\n0: blend 1\n" + colour +
                   "0: alpha 128\n" + fade;
        case kSkillDisc:
            return "-1: layer 14\n0: sprite 3\n0: shape17 1 48\n0: blend 1\n" + colour +
                   "0: alpha 96\n0: scaleto 30 4 100 1\n400: alphato 20 0 0\n420: delete\n"
                   "0: label 1\n0: alphato 10 0 0\n10: delete\nend";
        case kNone:
            break;
        }
    }
    return {};
}

std::string demoPlayerAnmName(int character)
{
    char name[16];
    std::snprintf(name, sizeof name, "pl%02d.anm", character % 100);
    return name;
}

uint32_t demoPlayerColour(int character)
{
    // Hues spread around the wheel, bright enough to find on a dark field.
    static const uint32_t kColours[] = {0xFFFF4040, 0xFF40FF40, 0xFF4080FF, 0xFFFFFF40,
                                        0xFFFF40FF, 0xFF40FFFF, 0xFFFF9040, 0xFF9040FF};
    return kColours[static_cast<unsigned>(character) % 8];
}

std::vector<uint8_t> demoPlayerAnm(int character)
{
    // Cells of 32 x 32: the body, an option, a shot, a spark; under the
    // body the dialogue's portrait (a small figure the script enlarges),
    // beside it the title banner in stripes of the character's colour.
    const uint32_t body = demoPlayerColour(character);
    const uint32_t dark = (body & 0xFF000000u) | ((body >> 1) & 0x007F7F7Fu);
    const ImageArgb img = ImageArgb::generate(128, 64, [&](int x, int y) -> uint32_t {
        const int cell = x / 32, cx = x % 32;
        if (y >= 32) {
            const int py = y - 32;
            if (cell == 0) {
                if (cx < 1 || cx >= 31 || py < 1 || py >= 31)
                    return 0xFFFFFFFFu;
                const int hx = cx - 16, hy = py - 10;
                if (hx * hx + hy * hy < 5 * 5)
                    return body;
                return py >= 17 && cx >= 6 && cx < 26 ? body : dark;
            }
            return py < 8 && x < 96 ? (py % 4 < 2 ? body : 0xFFFFFFFFu) : 0;
        }
        switch (cell) {
        case 0:
            return (cx >= 8 && cx < 24 && y >= 4 && y < 28) ? body : 0;
        case 1:
            return (cx >= 10 && cx < 22 && y >= 10 && y < 22) ? 0xFFFFFFFFu : 0;
        case 2:
            return (cx >= 12 && cx < 20) ? (body | 0xFF808080u) : 0;
        default:
            return (cx >= 12 && cx < 20 && y >= 12 && y < 20) ? 0xFFFFFFFFu : 0;
        }
    });
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img);
    e.sprite(0, 0, 32, 32)
        .sprite(32, 0, 32, 32)
        .sprite(64 + 12, 0, 8, 32)
        .sprite(96 + 8, 8, 16, 16)
        .sprite(0, 32, 32, 32)
        .sprite(32, 32, 64, 8);
    const std::string ends = "0: label 1\n0: alphato 4 0 0\n4: delete\n"
                             "0: label 2\n0: return\n0: label 3\n0: return\n"
                             "0: label -1\n0: return\nend";
    // body: idle, turning left and back, right and back; the player draws it
    // itself, and the field's layer puts it on the field
    for (int i = 0; i < 5; ++i)
        e.script("-1: layer 12\n0: sprite 0\n0: stop\n" + ends);
    e.script("0: sprite 0\n0: stop\n" + ends); // 5: not named
    e.script(portrait(kLeftPortraitX));
    e.script(portrait(kRightPortraitX));
    // The characters whose piece takes 8 keep their title elsewhere.
    const std::string piece8 = demoCharaPieceScript(character, kPlayerScriptTitle);
    e.script(piece8.empty() ? title() : piece8);
    // The character pieces, 9..23: the character's own.
    for (int n = kPlayerScriptFirstPiece; n <= kPlayerScriptLastPiece; ++n) {
        const std::string own = demoCharaPieceScript(character, n);
        e.script(own.empty() ? "0: sprite 0\n0: stop\n" + ends : own);
    }
    // The shot table's own scripts.
    static_assert(kPlayerScriptLastPiece + 1 == kPlayerScriptOption);
    e.script("0: sprite 1\n0: stop\n" + ends);                                            // option
    e.script("0: sprite 2\n0: stop\n" + ends);                                            // tail
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: scale 2 2\n0: stop\n" + ends); // beam
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: child " +
             std::to_string(kPlayerScriptTail) + "\n0: stop\n" + ends);
    // overlay: made without a layer, so it names the field's own
    e.script("-1: layer 14\n0: sprite 1\n0: blend 1\n0: scale 1.5 1.5\n0: stop\n" + ends);
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: stop\n" + ends); // shot
    e.script("-1: layer 14\n0: sprite 3\n0: blend 1\n0: alphato 12 0 0\n12: delete\nend");
    static_assert(kPlayerScriptSpark == kPlayerScriptOption + 6);
    return b.build();
}

std::string demoCutInAnmName(int character)
{
    char name[16];
    std::snprintf(name, sizeof name, "pl%02df.anm", character % 100);
    return name;
}

std::vector<uint8_t> demoCutInAnm(int character)
{
    // A 64 x 128 panel in the character's colour with a head and shoulders.
    const uint32_t body = demoPlayerColour(character);
    const uint32_t dark = (body & 0xFF000000u) | ((body >> 1) & 0x007F7F7Fu);
    const ImageArgb img = ImageArgb::generate(64, 128, [&](int x, int y) -> uint32_t {
        if (x < 2 || x >= 62 || y < 2 || y >= 126)
            return 0xFFFFFFFFu;
        const int hx = x - 32, hy = y - 40;
        if (hx * hx + hy * hy < 15 * 15)
            return body;
        if (y >= 60 && y < 120 && x >= 12 && x < 52)
            return y < 64 ? 0xFFFFFFFFu : body;
        return dark;
    });
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img);
    e.sprite(0, 0, 64, 128);
    // On the head-up display's layer: slides in over its side's field, holds,
    // then slides on and fades before the game's cut-in time runs out.
    auto cutIn = [](int from, int to, int away) {
        const std::string y = " 240 0\n";
        return "-1: layer 29\n0: displayscale 5\n0: sprite 0\n0: scale 2 2\n0: alpha 0\n"
               "0: pos " +
               std::to_string(from) + y + "0: posto 10 4 " + std::to_string(to) + y +
               "0: alphato 10 0 230\n28: posto 10 1 " + std::to_string(away) + y +
               "28: alphato 10 0 0\n" + std::to_string(kDemoCutInFrames) + ": delete\nend";
    };
    e.script(cutIn(-64, 100, 240)); // side 0
    e.script(cutIn(704, 540, 400)); // side 1
    return b.build();
}

std::vector<uint8_t> demoFlightAnm()
{
    // A soft disc and a band bright along its middle (the curved lasers
    // stretch it along their path).
    const ImageArgb img = ImageArgb::generate(64, 32, [](int x, int y) -> uint32_t {
        if (x < 32) {
            const int dx = x - 16, dy = y - 16, d2 = dx * dx + dy * dy;
            if (d2 >= 15 * 15)
                return 0;
            const int a = 255 - d2 * 255 / (15 * 15);
            return (static_cast<uint32_t>(a) << 24) | 0xFFFFFFu;
        }
        if (y < 8 || y >= 24)
            return 0;
        const int a = 255 - std::abs(2 * y - 31) * 255 / 17;
        return (static_cast<uint32_t>(a) << 24) | 0xFFFFFFu;
    });
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img);
    e.sprite(0, 0, 32, 32).sprite(32, 8, 32, 16);
    struct Look {
        int script;
        const char* colour;
        bool sizedByCode; // the flight sets its own scale each frame
    };
    static const Look kLooks[] = {
        {11, "255 224 96", false}, {12, "255 128 64", false}, {13, "96 255 160", false},
        {14, "255 255 96", true},  {15, "255 144 64", false}, {16, "128 192 255", false},
        {17, "255 96 255", true},  {18, "96 255 255", false}, {21, "255 96 96", false},
        {31, "160 96 255", false},
    };
    for (int n = 0; n <= 31; ++n) {
        const Look* look = nullptr;
        for (const Look& l : kLooks)
            if (l.script == n)
                look = &l;
        if (!look) {
            e.script("0: sprite 0\n0: stop\nend");
            continue;
        }
        // On the full-screen view in screen points; the code puts them at
        // their place times the display's scale.
        std::string s = "-1: layer 31\n-1: originmode 0\n";
        if (!look->sizedByCode)
            s += "0: displayscale 5\n";
        s += std::string("0: sprite ") + (n == 11 ? "1" : "0") +
             "\n0: blend 1\n0: scale 1.5 1.5\n0: color " + look->colour +
             "\n0: spin 0 0 0.15\n0: stop\n0: label 1\n0: alphato 8 0 0\n8: delete\n"
             "0: label -1\n0: return\nend";
        e.script(s);
    }
    return b.build();
}

void addDemoPlayerMembers(ArchiveWriter& archive)
{
    for (int c = 0; c < kDemoCharacters; ++c) {
        archive.add(demoShotTableName(c), demoShotTable(c));
        archive.add(demoPlayerAnmName(c), demoPlayerAnm(c));
        archive.add(demoCutInAnmName(c), demoCutInAnm(c));
    }
    archive.add(kDemoFlightAnmName, demoFlightAnm());
}
