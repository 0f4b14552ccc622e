#include "demo/demo_players.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/imagewriter.h"
#include "writers/shtwriter.h"

#include <cstdio>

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
// stand-in controller's patterns 10..19.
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
        return {10, 11};
    default:
        return {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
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
    for (size_t i = 0; i < extra.size(); ++i)
        b.entry(fired[i % fired.size()]) = extra[i];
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
std::string demoCharaPieceScript(int character, int n)
{
    enum Kind { kNone, kDisc, kBand, kColumn, kGlow, kOrb };
    struct Piece {
        int character, script;
        Kind kind;
        const char* colour;
    };
    static const Piece kPieces[] = {
        {0, 15, kDisc, "255 96 96"},   {0, 16, kBand, "255 160 160"},
        {0, 19, kGlow, "255 200 200"}, {0, 20, kOrb, "255 255 255"},
        {1, 15, kColumn, "96 255 96"}, {1, 18, kColumn, "180 255 180"},
        {1, 23, kGlow, "200 255 200"}, {2, 16, kBand, "96 128 255"},
        {2, 17, kBand, "160 190 255"}, {2, 20, kGlow, "200 210 255"},
    };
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
    e.script("0: sprite 1\n0: stop\n" + ends); // option
    e.script(portrait(kLeftPortraitX));
    e.script(portrait(kRightPortraitX));
    e.script(title());
    e.script("0: sprite 2\n0: stop\n" + ends); // tail
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: scale 2 2\n0: stop\n" + ends);
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: child 9\n0: stop\n" + ends);
    // overlay: made without a layer, so it names the field's own
    e.script("-1: layer 14\n0: sprite 1\n0: blend 1\n0: scale 1.5 1.5\n0: stop\n" + ends);
    e.script("-1: layer 14\n0: sprite 2\n0: userbyte 4\n0: stop\n" + ends); // shot
    e.script("-1: layer 14\n0: sprite 3\n0: blend 1\n0: alphato 12 0 0\n12: delete\nend");
    // The character pieces, 15..23: the stand-in's (15 and 16 the bomb
    // ring, 17 the aura, 21 the extra-attack flight, their sizes set by the
    // pieces themselves), or a character's own pieces.
    static_assert(kPlayerScriptSpark + 1 == 15);
    for (int n = 15; n <= 23; ++n) {
        const std::string own = demoCharaPieceScript(character, n);
        if (!own.empty())
            e.script(own);
        else if (n == 15 || n == 16 || n == 17)
            e.script("-1: layer 14\n0: sprite 3\n0: blend 1\n0: alpha " +
                     std::string(n == 16 ? "96" : "160") +
                     "\n0: stop\n0: label 1\n0: alphato 10 0 0\n10: delete\nend");
        else if (n == 21)
            e.script("0: sprite 3\n0: blend 1\n0: scale 2 2\n0: spin 0 0 0.2\n0: stop\n" + ends);
        else
            e.script("0: sprite 0\n0: stop\n" + ends);
    }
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

void addDemoPlayerMembers(ArchiveWriter& archive)
{
    for (int c = 0; c < kDemoCharacters; ++c) {
        archive.add(demoShotTableName(c), demoShotTable(c));
        archive.add(demoPlayerAnmName(c), demoPlayerAnm(c));
        archive.add(demoCutInAnmName(c), demoCutInAnm(c));
    }
}
