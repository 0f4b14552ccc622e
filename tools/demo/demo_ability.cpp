#include "demo/demo_ability.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "demo/demo_players.h"
#include "writers/imagewriter.h"

#include <algorithm>
#include <cstdlib>

namespace {

const std::string kEnds = "0: label 1\n0: alphato 4 0 0\n4: delete\n"
                          "0: label 2\n0: return\n0: label 3\n0: return\n"
                          "0: label -1\n0: return\nend";

constexpr int kCell = 24, kCellsPerRow = 10;

} // namespace

uint32_t demoCardColour(int n)
{
    const uint32_t r = 64 + static_cast<uint32_t>(n * 53) % 192;
    const uint32_t g = 64 + static_cast<uint32_t>(n * 97) % 192;
    const uint32_t b = 64 + static_cast<uint32_t>(n * 151) % 192;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

std::vector<uint8_t> demoAbilityAnm()
{
    // A small diamond for the options (it keeps clear of the player's body
    // at the cards' offsets of 16 units and more), a bar for the shots.
    const ImageArgb img = ImageArgb::generate(32, 16, [](int x, int y) -> uint32_t {
        if (x < 16) {
            const int d = std::abs(x - 8) + std::abs(y - 8);
            return d < 5 ? (d < 2 ? 0xFFFFFFFFu : 0xFF40E0E0u) : 0;
        }
        return x >= 22 && x < 26 ? 0xFFA0FFA0u : 0;
    });
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img);
    e.sprite(0, 0, 16, 16).sprite(16, 0, 16, 16);
    for (int n = 0; n < kDemoAbilityScripts; ++n) {
        const bool option =
            std::find(std::begin(kDemoAbilityOptionScripts), std::end(kDemoAbilityOptionScripts),
                      n) != std::end(kDemoAbilityOptionScripts);
        if (option)
            e.script("-1: layer 14\n0: sprite 0\n0: spin 0 0 0.1\n0: stop\n" + kEnds);
        else if (n == kPlayerScriptShot)
            e.script("-1: layer 14\n0: sprite 1\n0: userbyte 4\n0: stop\n" + kEnds);
        else
            e.script("0: sprite 0\n0: stop\nend");
    }
    return b.build();
}

std::vector<uint8_t> demoAbilityCardAnm()
{
    const ImageArgb img = ImageArgb::generate(256, 256, [](int x, int y) -> uint32_t {
        const int n = y / kCell * kCellsPerRow + x / kCell;
        const int cx = x % kCell, cy = y % kCell;
        if (x >= kCell * kCellsPerRow || n >= kDemoCardPictures)
            return 0;
        if (cx < 2 || cx >= kCell - 2 || cy < 1 || cy >= kCell - 1)
            return 0xFFFFFFFFu;
        return demoCardColour(n);
    });
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img);
    for (int n = 0; n < kDemoCardPictures; ++n)
        e.sprite(static_cast<float>(n % kCellsPerRow * kCell),
                 static_cast<float>(n / kCellsPerRow * kCell), kCell, kCell);
    for (int n = 0; n < 8; ++n) {
        switch (n) {
        case 0: // an icon: the back of a card
            e.script("-1: layer 29\n0: sprite 4\n0: stop\nend");
            break;
        case 6: // an in-play card: an unseen holder of the picture, which it
                // makes before it is listed itself (so the picture is drawn first)
            e.script("-1: layer 29\n0: sprite 3\n0: alpha 0\n0: pos 0 440 0\n"
                     "0: childat 7 0 0\n0: stop\n"
                     "0: label 5\n0: return\n0: label 4\n0: return\nend");
            break;
        case 7: // the card's picture, set by the hand; 5 fades it while the
                // player is near, 4 brings it back
            e.script("-1: layer 29\n0: sprite 4\n0: stop\n"
                     "0: label 5\n0: alpha 48\n0: return\n"
                     "0: label 4\n0: alpha 255\n0: return\nend");
            break;
        default:
            e.script("0: sprite 3\n0: stop\nend");
            break;
        }
    }
    return b.build();
}

std::vector<uint8_t> demoAbilityMenuAnm()
{
    const ImageArgb img = ImageArgb::generate(16, 16, [](int, int) { return 0xFF8080FFu; });
    AnmBuilder b;
    b.embedded(img).sprite(0, 0, 16, 16).script("0: sprite 0\n0: stop\nend");
    return b.build();
}

void addDemoAbilityMembers(ArchiveWriter& archive)
{
    archive.add("ability.anm", demoAbilityAnm());
    archive.add("abcard.anm", demoAbilityCardAnm());
    archive.add("abmenu.anm", demoAbilityMenuAnm());
}
