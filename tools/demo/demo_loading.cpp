#include "demo/demo_loading.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <cmath>
#include <string>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A soft ring on a dark-blue gradient, fading out at the edges.
ImageArgb loadingPicture()
{
    return ImageArgb::generate(256, 128, [](int x, int y) {
        float dx = (x - 128) / 128.0f, dy = (y - 64) / 64.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        int ring = static_cast<int>(255 * std::exp(-std::pow((d - 0.6f) * 8.0f, 2.0f)));
        int a = d < 1.0f ? 255 : 0;
        return argb(a, ring, 64 + ring / 2, 96 + y);
    });
}

} // namespace

void addDemoLoadingMembers(ArchiveWriter& archive)
{
    // The picture fades in over the screen (drawn after the back buffer is
    // cleared), at the display scale.
    AnmBuilder sig;
    sig.embedded(loadingPicture())
        .sprite(0, 0, 256, 128)
        .script("-1: layer 29\n"
                "0: displayscale 1\n"
                "0: sprite 0\n"
                "0: pos 320 200 0\n"
                "0: alpha 0\n"
                "0: alphato 30 0 255\n"
                "30: stop\n"
                "end");
    archive.add("sig.anm", sig.build());
}
