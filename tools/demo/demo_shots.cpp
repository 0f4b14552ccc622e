#include "demo/demo_shots.h"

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

bool inRanges(int n, const DemoShotRanges* r, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (n >= r[i].first && n <= r[i].last)
            return true;
    return false;
}

template <size_t N> bool inRanges(int n, const DemoShotRanges (&r)[N])
{
    return inRanges(n, r, N);
}

bool inRange(int n, DemoShotRanges r)
{
    return n >= r.first && n <= r.last;
}

// Sixteen hues, the colour index of a bullet image.
uint32_t hue(int i)
{
    const float t = static_cast<float>(i % 16) / 16.0f * 6.2831853f;
    return argb(255, clampByte(150 + 105 * std::cos(t)),
                clampByte(150 + 105 * std::cos(t - 2.0943951f)),
                clampByte(150 + 105 * std::cos(t + 2.0943951f)));
}

uint32_t withAlpha(uint32_t c, int a)
{
    return (c & 0x00FFFFFFu) | uint32_t(a) << 24;
}

// A 16 x 16 cell of one of four shapes (disc, ring, diamond, bar) by the
// image's type, in its colour, white at the centre.
uint32_t shapePixel(int shape, uint32_t colour, int x, int y)
{
    const float cx = x - 7.5f, cy = y - 7.5f;
    const float r = std::sqrt(cx * cx + cy * cy);
    bool in;
    switch (shape) {
    case 0:
        in = r < 7.0f;
        break;
    case 1:
        in = r < 7.0f && r > 3.5f;
        break;
    case 2:
        in = std::fabs(cx) + std::fabs(cy) < 7.5f;
        break;
    default:
        in = std::fabs(cx) < 7.0f && std::fabs(cy) < 3.5f;
        break;
    }
    if (!in)
        return withAlpha(colour, 0);
    return r < 2.0f && shape != 1 ? argb(255, 255, 255, 255) : colour;
}

// The bullet file's one texture: 32 x 32 cells of 16 pixels, image n in cell n.
ImageArgb bulletPicture()
{
    return ImageArgb::generate(512, 512, [](int x, int y) {
        const int n = (y / 16) * 32 + x / 16;
        if (n >= kDemoBulletImages)
            return argb(0, 0, 0, 0);
        return shapePixel((n / 16) % 4, demoBulletImageColour(n), x % 16, y % 16);
    });
}

// Bullets wait in a stop until something interrupts them: 1 fades them out
// and ends them (the cancel), 2 and 3 flash (graze streaks), anything else
// is answered and ignored. Odd scripts grow into place before they say they
// are live. Bullets of types with colours show selection 0, which the
// bullet's colour turns into its image; the others name their own.
std::string bulletScript(int n)
{
    const bool ownImage = n == kDemoBulletExtra || inRanges(n, kDemoBulletOwnImage);
    const int image = ownImage ? (n * 7) % kDemoBulletImages : 0;
    std::string s = "-1: layer 14\n0: sprite " + std::to_string(image) + "\n";
    if (n % 2)
        s += "0: scale 2.5 2.5\n0: scaleto 8 0 1 1\n8: set $I0 1\n";
    else
        s += "0: set $I0 1\n";
    s += "0: stop\n"
         "0: label 1\n0: alphato 8 0 0\n8: delete\n"
         "0: label 2\n0: color2 255 128 128\n0: return\n"
         "0: label 3\n0: color2 255 255 255\n0: return\n"
         "0: label -1\n0: return\nend";
    return s;
}

// Cancel sprites swell, fade and end.
std::string cancelScript(int n)
{
    return "-1: layer 14\n-1: originmode 1\n0: sprite " +
           std::to_string((n * 5) % kDemoBulletImages) +
           "\n0: blend 1\n0: scaleto 20 0 2 2\n0: alphato 20 0 0\n20: delete\nend";
}

// Items show an image of their own shape and colour and end their script;
// the draw pass places them.
std::string itemScript(int n)
{
    const int m = n - kDemoItemScripts.first;
    const int image = 16 * m + m;
    return "-1: layer 12\n0: sprite " + std::to_string(image) +
           "\n0: scale 1.5 1.5\n0: static\nend";
}

// Arrows pulse: their script position runs from the draw pass's 8 to 24,
// which the draw pass turns into alpha.
std::string arrowScript(int n)
{
    const int image = 32 + n - kDemoArrowScripts.first; // diamonds in the items' colours
    return "-1: layer 12\n0: sprite " + std::to_string(image) +
           "\n0: scale 1.5 0.75\ntop:\n0: posto 20 0 0 24 0\n20: jump @top @top\nend";
}

// Laser parts run until interrupted like bullets, without the live flag.
std::string laserScript(int n)
{
    return "-1: layer 14\n0: sprite " + std::to_string((n * 3) % kDemoBulletImages) +
           "\n0: stop\n0: label 1\n0: alphato 8 0 0\n8: stophide\n0: label -1\n0: return\nend";
}

std::string bulletFileScript(int n)
{
    if (inRanges(n, kDemoBulletTypes) || n == kDemoBulletExtra)
        return bulletScript(n);
    if (inRanges(n, kDemoCancelScripts))
        return cancelScript(n);
    if (inRange(n, kDemoItemScripts))
        return itemScript(n);
    if (inRange(n, kDemoArrowScripts))
        return arrowScript(n);
    if (inRanges(n, kDemoLaserScripts))
        return laserScript(n);
    return "0: sprite " + std::to_string(n % kDemoBulletImages) + "\n0: static\nend";
}

// Effect images: 0 a white dot, 1 a soft glow, 2 a ring, 3 a spark, 4 a
// small square, 5 a cross.
ImageArgb effectPicture()
{
    return ImageArgb::generate(192, 32, [](int x, int y) {
        const int cell = x / 32;
        const float cx = (x % 32) - 15.5f, cy = y - 15.5f;
        const float r = std::sqrt(cx * cx + cy * cy);
        const uint32_t c = demoEffectImageColour(cell);
        bool in;
        switch (cell) {
        case 0:
            in = r < 6.0f;
            break;
        case 1:
            return withAlpha(c, clampByte(255.0f * (1.0f - r / 16.0f)));
        case 2:
            in = r < 15.0f && r > 11.0f;
            break;
        case 3:
            in = std::fabs(cx) * std::fabs(cy) < 6.0f && r < 15.0f;
            break;
        case 4:
            in = std::fabs(cx) < 5.0f && std::fabs(cy) < 5.0f;
            break;
        default:
            in = (std::fabs(cx) < 2.0f || std::fabs(cy) < 2.0f) && r < 14.0f;
            break;
        }
        return in ? c : withAlpha(c, 0);
    });
}

// A burst that swells and fades on the playfield, then ends.
std::string burst(int image, int frames, float scale)
{
    return "-1: layer 13\n0: sprite " + std::to_string(image) + "\n0: blend 1\n0: scaleto " +
           std::to_string(frames) + " 0 " + std::to_string(scale) + " " + std::to_string(scale) +
           "\n0: alphato " + std::to_string(frames) + " 0 0\n" + std::to_string(frames) +
           ": delete\nend";
}

std::string effectFileScript(int n)
{
    switch (n) {
    case 0: // the effect instances' own sprite: the effect draws the rest
        return "0: sprite 0\n0: stop\nend";
    case 94: // an item's announcement
        return burst(2, 24, 3.0f);
    case 33:
    case 37:
    case 41:
    case 45:
        return burst(1, 30, 4.0f);
    case 49:
    case 50:
    case 51:
        return burst(2, 40, 6.0f);
    case 21: // the miss burst, the hit flash and a shot's spark end by themselves
    case 22:
    case 142:
        return burst(3, 16, 2.0f);
    case 1: // the barrier stays on the player until it breaks
        return "-1: layer 13\n0: sprite 3\n0: blend 1\n0: scale 1.5 1.5\n0: alpha 160\n"
               "0: spin 0 0 -0.03\n0: stop\n"
               "0: label 1\n0: scaleto 10 0 3 3\n0: alphato 10 0 0\n10: delete\nend";
    case 19: // the focus mark stays until interrupted
        return "-1: layer 13\n0: sprite 5\n0: spin 0 0 0.05\n0: stop\n"
               "0: label 1\n0: alphato 10 0 0\n10: delete\nend";
    case 6: // a spell card's circle: a turning ring and the two that time the card
        return "-1: layer 13\n0: sprite 2\n0: blend 1\n0: color 255 255 255\n0: scale 1.5 1.5\n"
               "0: spin 0 0 0.02\n0: child 4\n0: child 5\n0: stop\nend";
    case 4: // shrinks over the card's limit (I0 frames)
        return "-1: layer 13\n0: sprite 2\n0: blend 1\n0: color 255 160 220\n0: scale 2 2\n"
               "1: scaleto $I0 0 0.6 0.6\n1: stop\nend";
    case 5: // fades over the card's limit
        return "-1: layer 13\n0: sprite 2\n0: blend 1\n0: scale 1.1 1.1\n0: spin 0 0 -0.05\n"
               "1: alphato $I0 0 0\n1: stop\nend";
    case 13: // the flash of a declaration, at the top of the field
        return burst(2, 20, 4.0f);
    case 143: // the swarm's pieces live on
    case 144:
        return "-1: layer 15\n0: sprite " + std::string(n == 143 ? "4" : "3") +
               "\n0: scale 0.5 0.5\n0: stop\n0: label 1\n0: delete\nend";
    default:
        return "0: sprite 0\n0: static\nend";
    }
}

} // namespace

uint32_t demoBulletImageColour(int n)
{
    return hue(n);
}

uint32_t demoEffectImageColour(int n)
{
    static const uint32_t kColours[] = {0xFFFFFFFF, 0xFFFFE080, 0xFF80C0FF,
                                        0xFFFF8040, 0xFF80FF80, 0xFFFF60FF};
    return kColours[static_cast<unsigned>(n) % 6];
}

AnmBuilder demoBulletAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(bulletPicture()).grid(16, 16, kDemoBulletImages);
    for (int n = 0; n < kDemoBulletScripts; ++n)
        e.script(bulletFileScript(n));
    return b;
}

AnmBuilder demoEffectAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(effectPicture()).grid(32, 32, 6);
    for (int n = 0; n <= 144; ++n)
        e.script(effectFileScript(n));
    return b;
}

// Panels 3..6 come in for 40 frames, 7..10 go out over 200; 11 is the mask.
AnmBuilder demoScreenSwitchAnm()
{
    ImageArgb img(64, 64, 0xFF3050A0);
    img.fill(32, 0, 64, 32, 0xFFE0E0E0);
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img).grid(32, 32, 4);
    for (int n = 0; n < 12; ++n) {
        if (n >= 3 && n <= 6)
            e.script("0: sprite 0\n0: scale 4.0 4.0\n40: delete\nend");
        else if (n >= 7 && n <= 10)
            e.script("0: sprite 1\n0: scale 3.0 3.0\n200: delete\nend");
        else if (n == 11)
            e.script("0: sprite 1\n0: stop\nend");
        else
            e.script("0: sprite 0\n0: stop\nend");
    }
    return b;
}

void addDemoShotMembers(ArchiveWriter& archive)
{
    archive.add("bullet.anm", demoBulletAnm().build());
    archive.add("effect.anm", demoEffectAnm().build());
    archive.add("screenswitch.anm", demoScreenSwitchAnm().build());
}
