/*
 * Draws two small pictures pixel by pixel, wraps each in an AnmBuilder with sprites and scripts,
 * and adds the built files to the archive as sig.anm and text.anm.
 */
#include "demo_sprites.h"

#include "anmwriter.h"
#include "archive_writer.h"

#include <cmath>
#include <string>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    // Nothing is clamped: a channel outside 0 to 255 would spill into its neighbours.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A soft ring on a dark-blue gradient, fading out at the edges.
ImageArgb loadingPicture()
{
    return ImageArgb::generate(256, 128, [](int x, int y) {
        float dx = (x - 128) / 128.0f, dy = (y - 64) / 64.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        // Brightest, 255, at distance 0.6 and nearly 0 at the centre; green then peaks at 64 + 127
        // = 191, within its byte.
        int ring = static_cast<int>(255 * std::exp(-std::pow((d - 0.6f) * 8.0f, 2.0f)));
        int a = d < 1.0f ? 255 : 0;
        return argb(a, ring, 64 + ring / 2, 96 + y);
    });
}

// Frame pieces: a bordered panel and a bar, side by side.
ImageArgb framePicture()
{
    return ImageArgb::generate(128, 128, [](int x, int y) {
        bool border = x % 64 < 2 || x % 64 > 61 || y < 2 || y > 125;
        if (x < 64)
            return border ? argb(255, 200, 200, 220) : argb(160, 16, 16, 40);
        return argb(255, 40 + y, 40, 120);
    });
}

} // namespace

void addDemoSpriteMembers(ArchiveWriter& archive)
{
    AnmBuilder sig;
    sig.embedded(loadingPicture()).sprite(0, 0, 256, 128).script("0: sprite 0\n0: stop\nend");
    archive.add("sig.anm", sig.build());

    AnmBuilder text;
    AnmEntryDesc& frame =
        text.embedded(framePicture()).sprite(0, 0, 64, 128).sprite(64, 0, 64, 128);
    // Even scripts show the panel, odd ones the bar.
    for (int s = 0; s < 138; ++s)
        frame.script("0: sprite " + std::to_string(s % 2) + "\n0: stop\nend");
    text.renderTarget("@R surface A");
    text.renderTarget("@R surface B");
    archive.add("text.anm", text.build());
}
