#include "demo/demo_ability.h"

#include "writers/abilitytextwriter.h"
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

// The menus' card sprites stand in a layout of twice the screen's size, where
// a card picture is drawn three times its texture's size.
const std::string kMenuCard = "-1: layer 29\n0: displayscale 2\n0: sprite 4\n0: scale 3 3\n";

std::string menuHeader()
{
    return "-1: layer 29\n0: displayscale 2\n0: sprite 4\n0: scale 6 2\n0: alpha 0\n0: stop\n"
           "0: label 7\n0: alphato 20 0 255\n0: stop\n" +
           kEnds;
}

// Interrupt `label`: glide from (fromX, alpha a0) to (toX, alpha a1).
std::string glide(int label, int fromX, int a0, int toX, int a1)
{
    const std::string f = std::to_string(fromX), t = std::to_string(toX);
    return "0: label " + std::to_string(label) + "\n0: pos " + f + " -64 0\n0: alpha " +
           std::to_string(a0) + "\n0: posto 8 4 " + t + " -64 0\n0: alphato 8 0 " +
           std::to_string(a1) + "\n0: stop\n";
}

// A carousel card: the cursor's card in the middle, its neighbours 100 to
// each side, the others out of sight; all above the compact card's label. 19-21 place a card at
// once (left, middle, right); a step to the right slides 15 (new cursor, from the right), 11 (the
// old one, to the left), 13 (out to the left) and 17 (in from the right); a step to the left 16,
// 12, 14 and 18 the other way.
std::string carouselCard()
{
    return kMenuCard + "0: alpha 0\n0: stop\n" + glide(19, -100, 160, -100, 160) +
           glide(20, 0, 255, 0, 255) + glide(21, 100, 160, 100, 160) + glide(15, 100, 160, 0, 255) +
           glide(16, -100, 160, 0, 255) + glide(11, 0, 255, -100, 160) +
           glide(12, 0, 255, 100, 160) + glide(13, -100, 160, -200, 0) +
           glide(14, 100, 160, 200, 0) + glide(17, 200, 0, 100, 160) +
           glide(18, -200, 0, -100, 160) + kEnds;
}

// A held card in the viewer's row (placed by the menu): 17 and 18 light the
// cursor's card, 11-16 and 19-22 dim the others by their distance.
std::string heldCard(bool shownByInterrupt)
{
    std::string s = kMenuCard + (shownByInterrupt ? "0: alpha 0\n0: stop\n0: label 37\n" : "") +
                    "0: alpha 160\n0: stop\n";
    for (int l : {17, 18})
        s += "0: label " + std::to_string(l) + "\n0: alpha 255\n0: scaleto 6 4 4 4\n0: stop\n";
    for (int l : {11, 12, 13, 14, 15, 16, 19, 20, 21, 22}) {
        const int d = l < 17 ? 17 - l : l - 18;
        s += "0: label " + std::to_string(l) + "\n0: alpha " + std::to_string(200 - 20 * d) +
             "\n0: scaleto 6 4 3 3\n0: stop\n";
    }
    return s + kEnds;
}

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
    for (int n = 0; n < kDemoCardScripts; ++n) {
        switch (n) {
        case 0: // an icon: the back of a card
            e.script("-1: layer 29\n0: sprite 4\n0: stop\nend");
            break;
        case 6: // an in-play card: an unseen holder of the picture, which it
                // makes before it is listed itself (so the picture is drawn first);
                // the hand places it in the menus' layout, near the bottom of the
                // screen
            e.script("-1: layer 29\n0: displayscale 2\n0: sprite 3\n0: alpha 0\n"
                     "0: pos 0 880 0\n0: childat 7 0 0\n0: stop\n"
                     "0: label 5\n0: return\n0: label 4\n0: return\nend");
            break;
        case 7: // the card's picture, set by the hand (18 pixels on the 640 x 480
                // screen: one card stays inside its field); 5 fades it while the
                // player is near, 4 brings it back
            e.script("-1: layer 29\n0: displayscale 2\n0: sprite 4\n0: scale 1.5 1.5\n0: stop\n"
                     "0: label 5\n0: alpha 48\n0: return\n"
                     "0: label 4\n0: alpha 255\n0: return\nend");
            break;
        case 4: // the card viewer's header: 7 brings it in, 1 ends it
            e.script(menuHeader());
            break;
        case 13: // the viewer's title over the held cards; 1 ends it
            e.script("-1: layer 29\n0: displayscale 2\n0: sprite 4\n0: pos 0 150 0\n"
                     "0: scale 2 2\n0: stop\n" +
                     kEnds);
            break;
        case 16: // a held card in the viewer's row
        case 17: // the same beside a menu of its own (37 shows it)
            e.script(heldCard(n == 17));
            break;
        case 25: // a card of the versus page's carousel
            e.script(carouselCard());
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

const char* const kDemoAbilityCardNames[kDemoAbilityTextCards] = {
    "POWERUP", "VANELI1",  "VANELI2",  "KORRIN1",  "KORRIN2",  "TEMBRA1", "TEMBRA2", "OSKEL1",
    "OSKEL2",  "PIRWE1",   "PIRWE2",   "DULVAR1",  "DULVAR2",  "MOQUET1", "MOQUET2", "HALVIK1",
    "HALVIK2", "BRENZO1",  "BRENZO2",  "QUILLET1", "QUILLET2", "FARNOK1", "FARNOK2", "VESPRY1",
    "VESPRY2", "GORVASH1", "GORVASH2", "LINTRA1",  "LINTRA2",  "EZMOR1",  "EZMOR2",  "TARVIL1",
    "TARVIL2", "WENDRA1",  "WENDRA2",  "OSTREL1",  "OSTREL2",  "KAVREL1", "KAVREL2",
};

namespace {

// Shift-JIS texts; the readable text stands beside each.
const char* const kWords[13] = {
    "\x97\xcd", "\x97\x83", "\x89\x8a", "\x95X",    "\x97\x8b", "\x95\x97", "\x90\xaf",
    "\x8c\x8e", "\x89\x65", "\x8c\xf5", "\x90\x85", "\x93y",    "\x89\xd4",
}; // 力 翼 炎 氷 雷 風 星 月 影 光 水 土 花
constexpr char kOfCard[] = "\x82\xcc\x83J\x81[\x83h";                   // のカード
constexpr char kOfTag[] = "\x82\xcc\x8e\x44";                           // の札
constexpr char kReceive[] = "\x82\xf0\x8e\xf3\x82\xaf\x8e\xe6\x82\xe9"; // を受け取る
const char* const kEffects[6] = {
    "\x83V\x83\x87\x83\x62\x83g\x82\xaa\x8f\xad\x82\xb5\x8b\xad\x82\xad\x82\xc8\x82"
    "\xe9", // ショットが少し強くなる
    "\x83{\x83\x80\x82\xaa\x88\xea\x82\xc2\x91\x9d\x82\xa6\x82\xe9", // ボムが一つ増える
    "\x83Q\x81[\x83W\x82\xaa\x82\xbd\x82\xdc\x82\xe8\x82\xe2\x82\xb7\x82\xad\x82\xc8"
    "\x82\xe9", // ゲージがたまりやすくなる
    "\x8e\x63\x8b@\x82\xaa\x88\xea\x82\xc2\x91\x9d\x82\xa6\x82\xe9", // 残機が一つ増える
    "\x93G\x82\xcc\x92\x65\x82\xaa\x8f\xad\x82\xb5\x92x\x82\xad\x82\xc8\x82\xe9", // 敵の弾が少し遅くなる
    "\x83\x41\x83\x43\x83\x65\x83\x80\x82\xf0\x88\xf8\x82\xab\x8a\xf1\x82\xb9\x82"
    "\xe9", // アイテムを引き寄せる
};
// とても長い名前のアビリティカード: a name long enough for the smaller font.
constexpr char kLongName[] = "\x82\xc6\x82\xc4\x82\xe0\x92\xb7\x82\xa2\x96\xbc\x91O\x82"
                             "\xcc\x83\x41\x83r\x83\x8a\x83\x65\x83\x42\x83J\x81[\x83h";

std::string number(int n)
{
    return std::to_string(n / 10) + std::to_string(n % 10);
}

} // namespace

std::string demoAbilityCardLabel(int id)
{
    return std::string(kWords[id % 13]) + kOfTag + " " + number(id);
}

std::string demoAbilityText()
{
    std::vector<AbilityTextSection> sections;
    for (int id = 0; id < kDemoAbilityTextCards; ++id) {
        AbilityTextSection s{kDemoAbilityCardNames[id], {}};
        const std::string word = kWords[id % 13];
        s.lines.push_back(id == kDemoAbilityTextCards - 1 ? std::string(kLongName)
                                                          : word + kOfCard + " " + number(id));
        s.lines.push_back(demoAbilityCardLabel(id));
        s.lines.push_back("# the summary is the first description line as well");
        for (int k = 0; k < 6; ++k)
            s.lines.push_back(k == 0 ? word + kReceive : kEffects[(id + k) % 6]);
        if (id == 0)
            s.lines.push_back("a ninth line, which no card keeps");
        sections.push_back(s);
        if (id == 20)
            sections.push_back({"NOSUCHCARD", {"a section no card owns", "skipped whole"}});
    }
    // The end mark ends the file; what follows it is never read.
    return "# texts of the ability cards (Shift-JIS)\r\nlines outside a section are skipped\r\n" +
           writeAbilityText(sections) + "@POWERUP\r\nnot read\r\n";
}

void addDemoAbilityMembers(ArchiveWriter& archive)
{
    archive.add("ability.txt", demoAbilityText());
    archive.add("ability.anm", demoAbilityAnm());
    archive.add("abcard.anm", demoAbilityCardAnm());
    archive.add("abmenu.anm", demoAbilityMenuAnm());
}
