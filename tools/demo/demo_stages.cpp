/*
 * Generates a stage file and a matching sprite file for each world, with the world number as the
 * only input. paletteOf turns that number into colours, which stagePicture paints into the sprites
 * and stageScript writes as fog and background. demoStageWriter adds the objects, then their
 * instances, then the script. Several parts are tied together only by order: the picture's cells,
 * the sprite numbers in kStageScripts, the positions in that array, and the object enum with the
 * calls in addObjects. A change to one of these orders must be made in its partner too.
 */
#include "demo/demo_stages.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/stdwriter.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    // The casts come before the shifts because 255 << 24 does not fit a signed int. Nothing is
    // masked, so each argument must already be 0..255.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

int clampByte(float v)
{
    // The range is tested before the cast, since converting a float that int cannot hold is
    // undefined. Fractions are cut off, not rounded. The soft shapes rely on the lower bound: in a
    // corner of the sun cell r is about 44.5, which gives roughly -100 and so alpha 0.
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

struct Rgb {
    float r, g, b;
    Rgb scaled(float k) const { return Rgb{r * k, g * k, b * k}; }
    Rgb mix(const Rgb& o, float t) const
    {
        return Rgb{r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t};
    }
    // Only the colour channels are clamped; a goes through as it is and must be 0..255.
    uint32_t word(int a = 255) const { return argb(a, clampByte(r), clampByte(g), clampByte(b)); }
};

// A colour of hue h (0..1) at saturation s and value v (0..255).
Rgb hsv(float h, float s, float v)
{
    const float k[3] = {5.0f, 3.0f, 1.0f};
    float out[3];
    for (int i = 0; i < 3; ++i) {
        // The offsets 5, 3 and 1 place red, green and blue a third of the hue circle apart. For h
        // = 0, s = 1, v = 255, red has p = 5 and loses nothing, while green (p = 3) and blue (p =
        // 1) lose everything, giving pure red. fmod wraps a hue above 1, which paletteOf produces
        // by adding up to 0.6.
        const float p = std::fmod(k[i] + h * 6.0f, 6.0f);
        out[i] = v - v * s * std::fmax(0.0f, std::fmin(std::fmin(p, 4.0f - p), 1.0f));
    }
    return Rgb{out[0], out[1], out[2]};
}

// The colours of one world.
struct Palette {
    // fog, fog2 and sky go into the stage script; the others colour the picture.
    Rgb ground, ground2, wall, foliage, stone, fog, fog2, sky;
};

Palette paletteOf(int world)
{
    // Worlds count from 1, so h starts at 0 and stays below 1, spacing the worlds evenly round the
    // hue circle. The cast keeps this from being an integer division.
    const float h = static_cast<float>(world - 1) / kDemoWorlds;
    Palette p;
    p.ground = hsv(h, 0.55f, 150);
    p.ground2 = hsv(h + 0.04f, 0.45f, 110);
    p.wall = hsv(h + 0.5f, 0.25f, 170);
    p.foliage = hsv(h + 0.25f, 0.7f, 170);
    p.stone = hsv(h + 0.6f, 0.15f, 200);
    p.fog = hsv(h + 0.1f, 0.3f, 200);
    p.fog2 = hsv(h + 0.45f, 0.35f, 160);
    p.sky = hsv(h + 0.55f, 0.4f, 90);
    return p;
}

// Eight 64x64 cells: ground, wall, tree, pillar, sun, mist, leaves, white.
ImageArgb stagePicture(const Palette& p)
{
    return ImageArgb::generate(256, 128, [&p](int x, int y) {
        // Cells run left to right in two rows of four: x = 70, y = 64 gives 1 * 4 + 1 = 5, the
        // mist.
        const int cell = (y / 64) * 4 + x / 64;
        const int cx = x % 64, cy = y % 64;
        const float dx = cx - 31.5f, dy = cy - 31.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        switch (cell) {
        case 0: { // checkered ground with seams
            if (cx < 2 || cy < 2)
                return p.ground.scaled(0.6f).word();
            const bool odd = ((cx / 16) + (cy / 16)) % 2 != 0;
            const float grain = 0.9f + 0.1f * std::sin(static_cast<float>(cx * 7 + cy * 13));
            return (odd ? p.ground : p.ground2).scaled(grain).word();
        }
        case 1: { // bricks
            const int row = cy / 8;
            // Bricks are 16 wide and 8 high, and odd rows shift by 8 so that the upright joints
            // alternate.
            const bool mortar = cy % 8 == 0 || (cx + (row % 2) * 8) % 16 == 0;
            return mortar ? p.wall.scaled(0.5f).word() : p.wall.scaled(0.85f + 0.03f * row).word();
        }
        case 2: { // a tree: a round crown on a trunk
            // The crown is centred on row 24 with radius 22 and is tested before the trunk, so the
            // trunk shows only where the crown leaves off.
            const float crown = std::sqrt(dx * dx + (cy - 24.0f) * (cy - 24.0f));
            if (crown < 22.0f)
                return p.foliage.scaled(1.1f - crown / 60.0f).word();
            if (std::fabs(dx) < 4.0f && cy >= 40)
                return Rgb{110, 80, 50}.word();
            return argb(0, 0, 0, 0);
        }
        case 3: { // pillar stone: vertical flutes
            // 0.785 is about a quarter of pi, so a flute repeats every 8 pixels and the cell holds
            // eight of them. Brightness runs from 0.5 to 1.
            const float flute = 0.75f + 0.25f * std::cos(static_cast<float>(cx) * 0.785f);
            return p.stone.scaled(flute).word();
        }
        case 4: // the sun: a soft disc
            return argb(clampByte(255.0f * (1.0f - r / 32.0f)), 255, 240, 200);
        case 5: // mist: a soft bank
            // The divisors are 32 and 16 squared: alpha falls from 140 at the centre to 0 on an
            // ellipse 64 wide and 32 high.
            return argb(
                clampByte(140.0f * (1.0f - std::sqrt(dx * dx / 1024.0f + dy * dy / 256.0f))), 255,
                255, 255);
        case 6: { // leaves: scattered blobs
            // The product of sines leaves separate blobs above 0.2, and the radius limit keeps
            // them away from the cell's edges.
            const float a = std::sin(cx * 0.45f) * std::sin(cy * 0.4f);
            return a > 0.2f && r < 30.0f ? p.foliage.scaled(0.7f).word(220) : argb(0, 0, 0, 0);
        }
        default:
            return argb(255, 255, 255, 255);
        }
    });
}

// A script's position here is its number in the sprite file, so the order must follow the
// kStageScript constants. The last entry has no such constant and is reached through
// kMistPlaneScript.
const char* const kStageScripts[kStageScriptCount + 1] = {
    // kStageScriptGround
    "-1: rendertype 8\n0: sprite 0\n0: rotate 1.5707964 0 0\n0: static\nend",
    // kStageScriptWall
    "-1: rendertype 8\n0: sprite 1\n0: static\nend",
    // kStageScriptTree: waits; interrupt 8 lights it up for a moment
    "-1: rendertype 4\n0: sprite 2\n0: stop\n"
    "label 8\n0: color 255 255 128\n0: colorto 40 0 255 255 255\n0: stop\nend",
    // kStageScriptPillar: 600 high, 48 round; built once, then still
    "-1: band 16\n0: sprite 3\n0: originmode 1\n0: set $I0 16\n0: setf $F0 6.2831855\n"
    "0: setf $F1 600.0\n0: setf $F2 48.0\n1: static\nend",
    // kStageScriptSun: stays 9000 ahead of the camera
    "-1: rendertype 4\n0: sprite 4\n0: blend 1\n0: scale 20 20\n"
    "top:\n0: setf $F0 $VIEWZ\n0: addf $F0 9000.0\n0: pos 0.0 1500.0 $F0\n1: jump @top @top\nend",
    // kStageScriptGlow
    "-1: layer 37\n-1: rendertype 4\n0: sprite 4\n0: blend 1\n0: scale 12 12\n"
    "top:\n0: alphato 60 0 120\n60: alphato 60 0 255\n120: jump @top @top\nend",
    // kStageScriptMist
    "-1: layer 38\n-1: rendertype 4\n0: sprite 5\n0: scale 30 6\n0: alpha 180\n0: stop\nend",
    // kStageScriptLeaves
    "-1: rendertype 8\n0: sprite 6\n0: static\nend",
    // kStageScriptFlash: 4000 ahead of the camera, seen only after interrupt 8
    "-1: rendertype 4\n0: sprite 4\n0: blend 1\n0: scale 30 30\n0: alpha 0\n"
    "top:\n0: setf $F0 $VIEWZ\n0: addf $F0 4000.0\n0: pos 0.0 900.0 $F0\n1: jump @top @top\n"
    "label 8\n0: alpha 255\n0: alphato 45 0 0\n0: jump @top @top\nend",
    // kStageScriptWhite
    "-1: rendertype 8\n0: sprite 7\n0: static\nend",
    // 10: a mist plane lying flat
    "-1: rendertype 8\n0: sprite 5\n0: rotate 1.5707964 0 0\n0: static\nend",
};
constexpr int kMistPlaneScript = kStageScriptCount;

// The objects every world has.
enum : int { kGround, kWall, kTree, kPillar, kLeaves, kMistPlane };

// addInstances refers to objects by the enum above, so they must be created in that order. The
// first argument of object is not that index: the leaves pass 8 and the mist plane 10.
void addObjects(StdWriter& w)
{
    w.quad(w.object(0, {0, 0, 0}, {512, 16, 512}), kStageScriptGround, {0, 0, 0}, 512, 512);
    w.quad(w.object(1, {0, 160, 0}, {512, 320, 16}), kStageScriptWall, {0, 160, 0}, 512, 320);
    const int tree = w.object(2, {0, 180, 0}, {240, 360, 240});
    w.quad(tree, kStageScriptTree, {0, 180, 0}, 240, 360);
    // A quad of another type takes a sprite but is never drawn.
    StdQuadDesc& other = w.quad(tree, kStageScriptTree, {0, 0, 0});
    other.type = 1;
    other.extra = {0, 0, 0, 0};
    // No quad size is given because the pillar's script sets 600 and 48 itself; the object's 96 x
    // 600 x 96 box has to be kept in step with them.
    w.quad(w.object(3, {0, 300, 0}, {96, 600, 96}), kStageScriptPillar, {0, 300, 0});
    w.quad(w.object(8, {0, 260, 0}, {300, 300, 16}), kStageScriptLeaves, {0, 260, 0}, 300, 300);
    w.quad(w.object(10, {0, 40, 0}, {1024, 16, 1024}), kMistPlaneScript, {0, 40, 0}, 1024, 1024);
}

// The scenery repeats every period along z; the camera stays within one
// period of the origin, so rows from -1.5 periods to 2.5 periods cover what
// it sees up to the draw distance.
void addInstances(StdWriter& w, int style)
{
    // Rows lie 512 apart, from z = -1536 to 4608. The layout depends on the row only through row %
    // 2, so it repeats every 1024, and a camera step of kDemoStagePeriod stays hidden only if it
    // is a multiple of that.
    for (int row = 0; row < 13; ++row) {
        const float z = -1536.0f + 512.0f * static_cast<float>(row);
        // Six tiles spaced by their own width of 512, centred from x = -1280 to 1280, leave no
        // gaps in the ground.
        for (int col = 0; col < 6; ++col)
            w.instance(kGround, -1280.0f + 512.0f * static_cast<float>(col), 0, z);
        const float side = row % 2 ? 520.0f : 680.0f;
        for (float s : {-1.0f, 1.0f}) {
            switch (style) {
            case 0:
                w.instance(kTree, s * side, 0, z);
                w.instance(kTree, s * (side + 500.0f), 0, z + 256.0f);
                break;
            case 1:
                w.instance(kPillar, s * 420.0f, 0, z);
                if (row % 2 == 0)
                    w.instance(kWall, s * 1000.0f, 0, z);
                break;
            case 2:
                w.instance(kWall, s * 620.0f, 0, z);
                w.instance(kWall, s * 1140.0f, 0, z + 256.0f);
                if (row % 2)
                    w.instance(kTree, s * 220.0f, 0, z);
                break;
            default:
                w.instance(row % 2 ? kTree : kPillar, s * side, 0, z);
                break;
            }
            if (row % 2 == 0 && (style == 0 || style == 3))
                w.instance(kLeaves, s * 380.0f, 0, z);
        }
        // This stands outside the left and right loop, so a row gets one plane. Planes are 1024
        // deep and come every second row, so they meet end to end.
        if (row % 2 == 0 && (style == 1 || style == 2))
            w.instance(kMistPlane, 0, 0, z);
    }
}

// The stage script: set-up, a forward jump, fog, up and field-of-view moves,
// an interrupt, curves, the velocity and acceleration modes, then cruising
// segments that change the camera sway, and finally rest (opcode 0) while
// the sway goes on. z follows the camera; whenever it passes half a period
// the camera steps back by a period, which the repeating scenery hides.
constexpr int kCruiseSegments = 14;

// Collects the script's lines and tracks where the camera will be. z is not worked out from the
// lines: whoever writes a move must also add its distance to z, or later targets and wraps will be
// wrong.
class ScriptText {
public:
    std::ostringstream out;
    float z = 0.0f;

    void wrap(int t, float y)
    {
        // Steps back one period at most, and does nothing at or below half a period. Call it
        // before writing a move whose target is built from z, and pass the height the camera has
        // at that moment, or the step shows as a jump.
        if (z > kDemoStagePeriod * 0.5f) {
            z -= kDemoStagePeriod;
            line(t, "pos 0 " + num(y) + " " + num(z));
        }
    }
    void line(int t, const std::string& s) { out << t << ": " << s << "\n"; }
    static std::string num(float v)
    {
        char b[32];
        // Fixed notation keeps exponents out of the script text; 2560 becomes "2560.0000".
        std::snprintf(b, sizeof b, "%.4f", static_cast<double>(v));
        return b;
    }
    static std::string colour(uint32_t c)
    {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(c));
        return b;
    }
};

std::string stageScript(int world, const Palette& p)
{
    const int i = world - 1;
    // The three effect numbers lie four apart modulo 12, so they always differ within a world:
    // world 10 gets 9, 1 and 5.
    const int e1 = i % 12, e2 = (i + 4) % 12, e3 = (i + 8) % 12;
    // Runs from 1 to 6 over the worlds; the field-of-view moves further down add 9 and so use 10
    // to 15.
    const int ease = 1 + i % 6;
    ScriptText s;
    // Set-up.
    s.line(0, "fog " + ScriptText::colour(p.fog.word()) + " 900 3000");
    s.line(0, "clearcolor " + ScriptText::colour(p.sky.word()));
    s.line(0, "pos 0 400 0");
    s.line(0, "facing 0 -200 600");
    s.line(0, "up 0 1 0");
    s.line(0, "fov 0.95");
    s.line(0, "distance 3100");
    s.line(0, "sprite 0 4 0");
    s.line(0, "sprite 1 8 1");
    s.line(0, "effect " + std::to_string(e1));
    s.line(0, "nop 1 2.5");
    s.line(0, std::to_string(22 + i % 3) + " 7 8");
    s.line(0, "label 1");
    s.line(0, "posto 600 " + std::to_string(ease) + " 0 400 1536");
    s.line(0, "facingto 300 " + std::to_string(ease) + " 0 -260 600");
    s.z = 1536.0f;
    s.line(100, "jump @skip 160");
    s.line(130, "fov 0.2"); // jumped over
    // A jump label carries no time, so it is written straight to the stream instead of through
    // line.
    s.out << "skip:\n";
    s.line(160, "fogto 240 9 " + ScriptText::colour(p.fog2.word()) + " 700 2600");
    s.line(200, "upto 100 4 0.25 1 0");
    s.line(300, "upto 100 4 0 1 0");
    s.line(300, "interrupt 1");
    s.line(400, "fovto 150 5 0.8");
    // Curves.
    s.line(600, "label 2");
    s.line(600, "mesh " + std::to_string(1 + i % 2));
    s.wrap(600, 400);
    // The target comes from the z that wrap has just adjusted; s.z is moved on by the same 1536
    // below.
    s.line(600, "poscurve 600 0 0 0 3000 0 320 " + ScriptText::num(s.z + 1536) + " 0 0 2000");
    s.line(600, "facingcurve 600 0 300 0 0 0 -250 600 -300 0 0");
    s.z += 1536;
    s.line(900, "sprite 1 -2 1");
    // Velocity: 299 steps of 4.
    s.wrap(1200, 320);
    s.line(1200, "mesh 0");
    s.line(1200, "effect " + std::to_string(e2));
    s.line(1200, "posto 300 7 0 0 4");
    // 299 steps of 4 make 1196.
    s.z += 4.0f * 299;
    s.line(1200, "sprite 1 8 1");
    // Acceleration: 299 steps of 0.02 k for k = 0..298.
    s.wrap(1500, 320);
    s.line(1500, "posto 300 17 0 0 0.02");
    // The sum of 0..298 is 298 * 299 / 2 = 44551, and times 0.02 that is about 891.
    s.z += 0.02f * 298.0f * 299.0f / 2.0f;
    s.line(1500, "fogto 300 0 " + ScriptText::colour(p.fog.word()) + " 900 3000");
    // Cruising.
    int t = 1800;
    // Each segment moves 1024 forward in 600 frames, so the last one ends at 1800 + 14 * 600 =
    // 10200.
    for (int k = 0; k < kCruiseSegments; ++k, t += 600) {
        s.wrap(t, 320);
        s.line(t, "posto 600 0 0 320 " + ScriptText::num(s.z + 1024));
        s.z += 1024;
        // Segments 1 and 9 switch to e3, segments 5 and 13 to e1.
        if (k % 4 == 1)
            s.line(t, "effect " + std::to_string(k % 8 == 1 ? e3 : e1));
        if (k == 6)
            s.line(t, "fovto 200 " + std::to_string(ease + 9) + " 1.05");
        if (k == 9)
            s.line(t, "fovto 200 " + std::to_string(ease + 9) + " 0.95");
        if (k == 12)
            s.line(t, "sprite 1 -1 1");
    }
    // t is now the end of the last segment, the value demoStageRestTime returns.
    s.line(t, "effect " + std::to_string(e3));
    s.line(t, "label 3");
    s.line(t, "stop");
    return s.out.str();
}

} // namespace

std::string demoStageName(int world)
{
    char b[16];
    std::snprintf(b, sizeof b, "world%02d.std", world);
    return b;
}

// Both the stage file's reference to its sprites and the archive member take their name from here,
// so the two cannot drift apart.
std::string demoStageSpriteName(int world)
{
    char b[16];
    std::snprintf(b, sizeof b, "world%02d.anm", world);
    return b;
}

StdWriter demoStageWriter(int world)
{
    const Palette p = paletteOf(world);
    StdWriter w;
    w.spriteFile = demoStageSpriteName(world);
    addObjects(w);
    // Four scenery styles take turns, so worlds 1, 5 and 9 share one and differ in colours and
    // script.
    addInstances(w, (world - 1) % 4);
    w.script(stageScript(world, p));
    return w;
}

std::vector<uint8_t> demoStageFile(int world)
{
    return demoStageWriter(world).build();
}

std::vector<uint8_t> demoStageSprites(int world)
{
    AnmBuilder b;
    // The cells are added in index order, which gives them the sprite numbers 0 to 7 that the
    // scripts use. Cell 6, for example, starts at x = 130, y = 66.
    AnmEntryDesc& e = b.embedded(stagePicture(paletteOf(world)));
    // Two texels short of each cell's edge, so that filtering never reaches
    // the neighbouring picture.
    for (int cell = 0; cell < 8; ++cell)
        e.sprite(static_cast<float>(cell % 4 * 64 + 2), static_cast<float>(cell / 4 * 64 + 2), 60,
                 60);
    for (const char* script : kStageScripts)
        e.script(script);
    return b.build();
}

int demoStageRestTime()
{
    // Repeats the timing built into stageScript: cruising starts at 1800 with segments of 600. If
    // either number changes there, it must change here too.
    return 1800 + 600 * kCruiseSegments;
}

void addDemoStageMembers(ArchiveWriter& archive)
{
    for (int w = 1; w <= kDemoWorlds; ++w) {
        archive.add(demoStageName(w), demoStageFile(w));
        archive.add(demoStageSpriteName(w), demoStageSprites(w));
    }
}
