#include "demo/demo_aura.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

namespace {

// Sprites: 0 the charge bar and 1 the capacity bar (224 pixels, a full
// gauge at scale 1), 2 a marker, 3 the tip, 4 a panel.
ImageArgb auraPicture()
{
    return ImageArgb::generate(256, 32, [](int x, int y) -> uint32_t {
        if (x < 224 && y < 8)
            return 0xFFFFE040u;
        if (x < 224 && y < 16)
            return 0xFF6080C0u;
        if (x >= 224 && x < 240 && y < 16)
            return (x - 224 >= 6 && x - 224 < 10) ? 0xFFFFFFFFu : 0;
        if (x >= 240 && y < 16)
            return 0xFFFFFFFFu;
        if (x < 64 && y >= 16)
            return 0xC0402060u;
        return 0;
    });
}

const std::string kMarkerLabels = "0: label 2\n0: alpha 255\n0: return\n"
                                  "0: label 3\n0: alpha 160\n0: return\n"
                                  "0: label 5\n0: alpha 48\n0: return\nend";

} // namespace

std::string demoAuraScript(int n)
{
    switch (n) {
    case 0: { // the gauge: the panel, the bars from its left end, the markers over them
        // It shows nothing itself and keeps the scale 1: its children's
        // sizes are multiplied by it, and the gauge sets the bars' scales to
        // the length they mean.
        std::string s = "-1: layer 29\n0: childat 1 0 0\n0: childat 3 -112 0\n"
                        "0: childat 4 -112 0\n";
        for (int m = 5; m <= 12; ++m)
            s += "0: childat " + std::to_string(m) + " 0 " + (m % 2 ? "-6" : "6") + "\n";
        return s + "0: stop\n0: label 4\n0: return\nend";
    }
    case 1: // the panel under the bars, as long as a full gauge
        return "-1: layer 29\n0: sprite 4\n0: scale 3.5 0.75\n0: alpha 160\n0: stop\nend";
    case 3: // the capacity bar; 2 and 3 show and hide the barrier mark
        return "-1: layer 29\n0: sprite 1\n0: anchor 1\n0: scale 1 0.5\n0: stop\n"
               "0: label 2\n0: color 255 128 128\n0: return\n"
               "0: label 3\n0: color 255 255 255\n0: return\nend";
    case 4: // the charge bar
        return "-1: layer 29\n0: sprite 0\n0: anchor 1\n0: scale 0 0.5\n0: stop\nend";
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return "-1: layer 29\n0: sprite 2\n0: scale 1 0.5\n0: stop\n" + kMarkerLabels;
    case 13: // the tip of the charge
        return "-1: layer 29\n0: sprite 3\n0: scale 0.5 0.5\n0: blend 1\n0: stop\nend";
    case 15: // the bomb mark at the capacity's end
        return "-1: layer 29\n0: sprite 3\n0: scale 0.75 0.75\n0: color 255 96 96\n0: stop\nend";
    case 17: // cut-ins: extra and boss attack, side 0 then side 1
    case 18:
    case 19:
    case 20: {
        const bool right = n == 18 || n == 20;
        const std::string y = n <= 18 ? "200" : "240";
        return "-1: layer 29\n0: sprite 4\n0: scale 2 2\n0: pos " +
               std::string(right ? "476 " : "164 ") + y + " 0\n0: alphato 38 0 0\n38: delete\nend";
    }
    case 29: // the charge effect on the player; 8..11 flash at each level
        return "-1: layer 14\n0: sprite 3\n0: blend 1\n0: scale 3 3\n0: alpha 128\n"
               "0: spin 0 0 0.1\n0: stop\n"
               "0: label 8\n0: color 128 255 128\n0: return\n"
               "0: label 9\n0: color 128 208 255\n0: return\n"
               "0: label 10\n0: color 255 255 128\n0: return\n"
               "0: label 11\n0: color 255 128 128\n0: return\nend";
    default:
        return "0: sprite 3\n0: stop\nend";
    }
}

std::vector<uint8_t> demoAuraAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(auraPicture());
    e.sprite(0, 0, 224, 8)
        .sprite(0, 8, 224, 8)
        .sprite(224, 0, 16, 16)
        .sprite(240, 0, 16, 16)
        .sprite(0, 16, 64, 16);
    for (int n = 0; n < kDemoAuraScripts; ++n)
        e.script(demoAuraScript(n));
    return b.build();
}

void addDemoAuraMembers(ArchiveWriter& archive)
{
    archive.add("aura.anm", demoAuraAnm());
}
