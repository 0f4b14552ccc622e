#include "demo/demo_sprtscene.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <cmath>
#include <string>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

int clampByte(float v)
{
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

// Four 32x32 cells: a five-pointed star, a soft disc, a band of colours
// down the cell (the ring's texture: v runs round the ring) and a framed
// square. Shapes are
// white so that the scripts colour them.
ImageArgb scenePicture()
{
    return ImageArgb::generate(128, 32, [](int x, int y) {
        const int cell = x / 32;
        // A clear border round every cell but the ring's, so that filtering
        // at a sprite's edge does not pick up its neighbour.
        if (cell != 2 && (x % 32 == 0 || x % 32 == 31 || y == 0 || y == 31))
            return argb(0, 255, 255, 255);
        const float cx = (x % 32) - 15.5f, cy = y - 15.5f;
        const float r = std::sqrt(cx * cx + cy * cy), a = std::atan2(cy, cx);
        switch (cell) {
        case 0: {
            float edge = 6.0f + 8.5f * std::pow(0.5f + 0.5f * std::cos(5.0f * a), 2.0f);
            return r < edge ? argb(255, 255, 255, 255) : argb(0, 255, 255, 255);
        }
        case 1:
            return argb(clampByte(255.0f * (1.0f - r / 16.0f)), 255, 255, 255);
        case 2: {
            // Hues that come round again at the bottom, so the texture
            // repeats without a seam down v.
            const float t = y / 32.0f * 6.2831853f;
            return argb(255, clampByte(128 + 127 * std::cos(t)),
                        clampByte(128 + 127 * std::cos(t - 2.0943951f)),
                        clampByte(128 + 127 * std::cos(t + 2.0943951f)));
        }
        default: {
            bool frame = x % 32 < 4 || x % 32 > 27 || y < 4 || y > 27;
            return frame ? argb(255, 255, 255, 255) : argb(96, 255, 255, 255);
        }
        }
    });
}

// Sprites: 0 star, 1 disc, 2 colour band, 3 square. Every script draws in
// layer 31 (the full-screen view), positioned relative to the root.
const char* const kScripts[] = {
    // 0: the root, an invisible anchor that turns slowly; its children turn
    // with it. Every 240 frames it sends out eight sparks; interrupt 1 sends
    // them at once and goes back to waiting where it was.
    "-1: layer 31\n"
    "0: pos 320 240 0\n"
    "0: spin 0 0 0.01\n"
    "0: child 2\n"
    "0: child 3\n"
    "0: child 4\n"
    "0: child 5\n"
    "wait:\n"
    "240: set $I0 8\n"
    "burst:\n"
    "240: child 6\n"
    "240: loop $I0 @burst @burst\n"
    "240: jump @wait 0\n"
    "label 1\n"
    "0: set $I0 8\n"
    "spark:\n"
    "0: child 6\n"
    "0: loop $I0 @spark @spark\n"
    "0: return\n"
    "end",
    // 1: unused, so that the root's script number differs from the burst
    "0: static\nend",
    // 2: the star: spins, breathes and cycles its colour; flashes on 1
    "-1: layer 31\n"
    "0: sprite 0\n"
    "0: spin 0 0 0.05\n"
    "top:\n"
    "0: scaleto 45 9 1.8 1.8\n"
    "0: colorto 45 0 255 90 60\n"
    "45: scaleto 45 9 0.9 0.9\n"
    "45: colorto 45 0 70 160 255\n"
    "90: jump @top @top\n"
    "label 1\n"
    "0: color 255 255 255\n"
    "0: scale 2.6 2.6\n"
    "0: jump @top @top\n"
    "end",
    // 3: the disc: orbits with the root's turn and moves in and out along a
    // curve
    "-1: layer 31\n"
    "0: sprite 1\n"
    "0: turnwithparent 1\n"
    "0: blend 1\n"
    "0: color 255 200 80\n"
    "0: pos 140 0 0\n"
    "top:\n"
    "0: poscurve 80 0 -120 0 60 0 0 0 120 0\n"
    "80: posto 80 9 140 0 0\n"
    "160: jump @top @top\n"
    "end",
    // 4: the ring: a band of 48 segments, its colours scrolling round, its
    // alpha pulsing
    "-1: layer 31\n"
    "-1: ring 48\n"
    "0: sprite 2\n"
    "0: set $I0 48\n"
    "0: set $I1 1\n"
    "0: scale 10 100\n"
    "0: vscroll 0.004\n"
    "top:\n"
    "0: alphato 60 0 80\n"
    "60: alphato 60 0 255\n"
    "120: jump @top @top\n"
    "end",
    // 5: the square: waits hidden below the star; on 1 it swells and fades
    "-1: layer 31\n"
    "0: sprite 3\n"
    "0: turnwithparent 1\n"
    "0: pos 0 -150 0\n"
    "0: stophide\n"
    "label 1\n"
    "0: alpha 255\n"
    "0: scale 1 1\n"
    "0: scaleto 40 4 3 3\n"
    "0: alphato 40 0 0\n"
    "40: stophide\n"
    "end",
    // 6: a spark of the burst: flies to a random point, shrinks and fades,
    // then is freed
    "-1: layer 31\n"
    "0: sprite 1\n"
    "0: blend 1\n"
    "0: color 160 220 255\n"
    "0: randpoint $F0 $F1 120 200\n"
    "0: posto 50 4 $F0 $F1 0\n"
    "0: alphato 50 0 0\n"
    "0: scaleto 50 0 0.2 0.2\n"
    "50: delete\n"
    "end",
};

} // namespace

std::vector<uint8_t> demoSceneAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(scenePicture()).grid(32, 32, 4);
    for (const char* s : kScripts)
        e.script(s);
    return b.error().empty() ? b.build() : std::vector<uint8_t>{};
}

void addDemoSceneMembers(ArchiveWriter& archive)
{
    archive.add("sprtdemo.anm", demoSceneAnm());
}
