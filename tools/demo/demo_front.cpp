#include "demo/demo_front.h"

#include "writers/archive_writer.h"
#include "writers/glyphs.h"

#include <cmath>
#include <map>
#include <vector>
#include <string>

namespace demofront {

std::string recordInterrupt(int n)
{
    return "0: set $I3 $I2\n"
           "0: set $I2 $I1\n"
           "0: set $I1 $I0\n"
           "0: set $I0 " +
           std::to_string(n) + "\n";
}

} // namespace demofront

namespace {

using namespace demofront;

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Paints a shape given as coverage of (dx, dy) from the cell's centre.
template <typename Shape>
void paintCell(ImageArgb& img, int x0, int y0, int w, int h, uint32_t rgb, Shape shape)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = x + 0.5f - w * 0.5f, dy = y + 0.5f - h * 0.5f;
            const float c = shape(dx, dy);
            if (c <= 0.0f)
                continue;
            const int a = static_cast<int>(255 * (c > 1.0f ? 1.0f : c));
            img.at(x0 + x, y0 + y) = uint32_t(a) << 24 | (rgb & 0xFFFFFF);
        }
}

// A five-pointed star of outer radius r.
float star(float dx, float dy, float r)
{
    const float a = std::atan2(dy, dx), d = std::sqrt(dx * dx + dy * dy);
    const float k = std::cos(2.5f * a) * 0.5f + 0.5f; // 1 at the points
    const float edge = r * (0.5f + 0.5f * k);
    return edge - d + 0.5f;
}

// Text in the dot font: `scale` pixels per dot, with a dark outline.
void paintText(ImageArgb& img, int x0, int y0, const std::string& text, int scale, uint32_t rgb)
{
    const int advance = 6 * scale;
    const int w = advance * static_cast<int>(text.size()) + 2, h = 7 * scale + 2;
    GlyphCanvas body(w, h), outline(w, h);
    for (size_t i = 0; i < text.size(); ++i) {
        const float x = 1.0f + advance * static_cast<float>(i);
        body.draw(static_cast<uint8_t>(text[i]), x, 1.0f, float(scale), float(scale));
        outline.draw(static_cast<uint8_t>(text[i]), x, 1.0f, float(scale), float(scale));
    }
    outline.grow(1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t b = body.coverage(x, y), o = outline.coverage(x, y);
            if (o == 0)
                continue;
            // Body colour over a near-black rim.
            const uint32_t r = ((rgb >> 16 & 0xFF) * b) / 255, g = ((rgb >> 8 & 0xFF) * b) / 255,
                           bl = ((rgb & 0xFF) * b) / 255;
            img.at(x0 + x, y0 + y) = o << 24 | r << 16 | g << 8 | bl;
        }
}

struct TextCell {
    int sprite;
    const char* text;
    uint32_t rgb;
};
constexpr TextCell kTexts[] = {
    {kTextWin, "WIN", 0xFFD040},        {kTextPerfect, "PERFECT", 0x60F0FF},
    {kTextJudge, "JUDGE", 0xFF9040},    {kTextDraw, "DRAW", 0xFFFFFF},
    {kTextLose, "LOSE", 0x8090C0},      {kTextRound1, "ROUND 1", 0xFFFFFF},
    {kTextRound2, "ROUND 2", 0xFFFFFF}, {kTextRound3, "ROUND 3", 0xFFFFFF},
    {kTextRound4, "ROUND 4", 0xFFFFFF}, {kTextFinal, "FINAL", 0xFF6060},
    {kTextVs, "VS", 0xFF80C0},
};
constexpr int kTextW = 128, kTextH = 24, kTextTop = 16, kDialogueBoxTop = 176;

ImageArgb frontPicture()
{
    ImageArgb img(256, 256, 0);
    // Life icons: a red diamond, and its hollow slot.
    paintCell(img, 0, 0, 16, 16, 0xFF3050,
              [](float dx, float dy) { return 7.0f - (std::fabs(dx) + std::fabs(dy)) + 0.5f; });
    paintCell(img, 16, 0, 16, 16, 0xA0A0A0, [](float dx, float dy) {
        const float d = std::fabs(dx) + std::fabs(dy);
        return d < 7.5f && d > 5.0f ? 1.0f : 0.0f;
    });
    // Bomb icons: a green orb, an empty ring and a third of an orb.
    paintCell(img, 32, 0, 16, 16, 0x40FF70,
              [](float dx, float dy) { return 6.0f - std::sqrt(dx * dx + dy * dy) + 0.5f; });
    paintCell(img, 48, 0, 16, 16, 0x609070, [](float dx, float dy) {
        const float d = std::sqrt(dx * dx + dy * dy);
        return d < 6.5f && d > 4.5f ? 1.0f : 0.0f;
    });
    paintCell(img, 64, 0, 16, 16, 0x40FF70, [](float dx, float dy) {
        return dy > 1.5f ? 6.0f - std::sqrt(dx * dx + dy * dy) + 0.5f : 0.0f;
    });
    // A gold star for each round won.
    paintCell(img, 80, 0, 16, 16, 0xFFD040, [](float dx, float dy) { return star(dx, dy, 7.5f); });
    // The panel behind the versus time, and the enemy scripts' mark.
    img.fill(96, 0, 160, 16, argb(160, 16, 16, 48));
    img.fill(96, 15, 160, 16, argb(255, 120, 120, 200));
    paintCell(img, 160, 0, 16, 16, 0xFF60FF, [](float dx, float dy) {
        return std::fabs(dx) < 5 && std::fabs(dy) < 5 ? 1.0f : 0.0f;
    });
    for (const TextCell& t : kTexts) {
        const int i = t.sprite - kTextWin;
        paintText(img, (i % 2) * kTextW, kTextTop + (i / 2) * kTextH, t.text, 3, t.rgb);
    }
    // The dialogue box: a light panel with a darker rim (its tint colours it).
    img.fill(0, kDialogueBoxTop, 16, kDialogueBoxTop + 16, argb(255, 96, 96, 96));
    img.fill(1, kDialogueBoxTop + 1, 15, kDialogueBoxTop + 15, argb(232, 255, 255, 255));
    return img;
}

// What every HUD sprite does before its first interrupt: wait, unseen.
std::string header(int sprite, int scaleMode)
{
    return "-1: layer 29\n"
           "0: displayscale " +
           std::to_string(scaleMode) +
           "\n"
           "0: sprite " +
           std::to_string(sprite) + "\n";
}

std::string label(int n)
{
    return "0: label " + std::to_string(n) + "\n" + recordInterrupt(n);
}

std::string lifeIcon()
{
    return header(kLifeFull, 5) + "0: alpha 0\n0: stop\n" + label(4) +
           "0: scale 0 0\n0: scaleto 10 0 1 1\n0: alphato 10 0 255\n0: stop\n" + label(2) +
           "0: sprite 0\n0: color 255 255 255\n0: alpha 255\n0: stop\n" + label(3) +
           "0: sprite 1\n0: alpha 200\n0: stop\n" + label(7) +
           // The last life blinks.
           "blink:\n0: color 255 255 128\n8: color 255 96 96\n16: jump @blink @blink\n" +
           label(-1) + "0: stop\nend";
}

std::string bombIcon()
{
    return header(kBombFull, 5) + "0: alpha 0\n0: stop\n" + label(4) +
           "0: scale 0 0\n0: scaleto 10 0 1 1\n0: alphato 10 0 255\n0: stop\n" + label(20) +
           "0: color 255 255 255\n0: scale 1.5 1.5\n0: scaleto 8 0 1 1\n0: stop\n" + label(2) +
           "0: sprite 2\n0: color 255 255 255\n0: stop\n" + label(3) +
           "0: sprite 3\n0: color 255 255 255\n0: stop\n" + label(7) +
           // The bomb in use glows yellow.
           "0: sprite 2\ninuse:\n0: color 255 255 64\n6: color 255 160 32\n12: jump @inuse "
           "@inuse\n" +
           label(18) + "0: sprite 4\n0: color 160 160 160\n0: stop\n" + label(19) +
           "0: sprite 4\n0: color 255 255 255\n0: stop\n" + label(9) +
           "0: alphato 10 0 64\n0: stop\n" + label(8) + "0: alphato 10 0 255\n0: stop\n" +
           label(-1) + "0: stop\nend";
}

std::string winMarker()
{
    // Placed in a layout of twice the screen's size: halved, then lowered by
    // half of 16 to sit on the icons' line.
    return header(kWinMarker, 2) + "0: pos 0 16 0\n0: scale 3 3\n0: scaleto 20 4 1 1\n" +
           "0: alpha 0\n0: alphato 20 0 255\n20: stop\n" + label(-1) + "0: stop\nend";
}

std::string framePanel()
{
    return header(kFramePanel, 1) + "0: pos 320 8 0\n0: stop\n" + label(1) +
           "0: alphato 10 0 0\n10: delete\n" + label(-1) + "0: stop\nend";
}

std::string slotMark()
{
    return header(kSlotMark, 1) + "0: stop\n" + label(1) + "0: alphato 10 0 0\n10: delete\n" +
           label(-1) + "0: color 255 255 64\n0: stop\nend";
}

// Hidden until interrupt 7 or 8 puts it on side 0's or side 1's field; a
// backdrop fades by itself, a result stays until interrupt 1.
std::string onField(int sprite, bool fades)
{
    std::string s = header(sprite, 1) + "0: alpha 0\n0: stop\n" + label(7) +
                    "0: pos 164 200 0\n0: jump @show 0\n" + label(8) + "0: pos 476 200 0\n" +
                    "show:\n0: alphato 15 0 255\n0: scale 2 2\n0: scaleto 15 4 1 1\n";
    s += fades ? "105: alphato 15 0 0\n120: delete\n" : "15: stop\n";
    return s + label(1) + "0: alphato 15 0 0\n15: delete\n" + label(-1) + "0: stop\nend";
}

// The dialogue's sprites: a mark that stays until interrupt 1 (the HUD's
// dialogue slot, the pending sprite, the extra sprite).
std::string dialogueMark(float x, float y)
{
    return header(kSlotMark, 1) + "0: pos " + std::to_string(x) + " " + std::to_string(y) +
           " 0\n0: stop\n" + label(1) + "0: alphato 10 0 0\n10: delete\n" + label(-1) +
           "0: stop\nend";
}

// Text boxes 226 + k (k = style + 3 x variant, + 24 after the first line),
// placed in a layout of twice the screen's size: each makes its part
// 122 + k, the panel the lines are written on, tinted by its style. The game
// sizes the part by the bytes of the widest line; the demo font draws wider
// than that, so the panel is stretched by a second scale.
std::string textBox(int k)
{
    return "-1: layer 20\n0: displayscale 2\n0: child " + std::to_string(kBoxPartScript + k) +
           "\n0: stop\n" + label(1) + "0: delete\n" + label(-1) + "0: stop\nend";
}
std::string boxPart(int k)
{
    static const char* const kTints[3] = {"216 228 255", "255 224 228", "236 236 236"};
    return "-1: layer 20\n0: displayscale 2\n0: sprite " + std::to_string(kDialogueBox) +
           "\n0: scale 5 12\n0: scale2 1.6 1\n0: color " + kTints[k % 3] + "\n0: alpha " +
           std::to_string(k < 24 ? 240 : 224) + "\n0: stop\n" + label(-1) + "0: stop\nend";
}

// Scripts 334..367: the round results and backdrops by their numbers.
std::map<int, std::string> fieldScripts()
{
    std::map<int, std::string> m;
    const std::pair<int, int> results[] = {{334, kTextWin},  {337, kTextPerfect}, {340, kTextJudge},
                                           {346, kTextDraw}, {343, kTextLose},    {344, kTextLose},
                                           {345, kTextLose}};
    for (auto [n, sprite] : results)
        m[n] = onField(sprite, false);
    const std::pair<int, int> backdrops[] = {{347, kTextVs},     {351, kTextRound1},
                                             {355, kTextRound2}, {359, kTextRound3},
                                             {363, kTextRound4}, {367, kTextFinal}};
    for (auto [n, sprite] : backdrops)
        m[n] = onField(sprite, true);
    return m;
}

// The pause and continue menus: labels in the dot font, one row each.
struct MenuLabel {
    const char* text;
    uint32_t rgb;
};
constexpr MenuLabel kMenuLabels[] = {
    {"PAUSE", 0xFFE080},
    {"GAME OVER", 0xFF8080},
    {"RESUME", 0xFFFFFF},
    {"CONTINUE", 0xFFFFFF},
    {"RETURN TO TITLE", 0xFFFFFF},
    {"ABILITY CARDS", 0xFFFFFF},
    {"MANUAL", 0xFFFFFF},
    {"OPTIONS", 0xFFFFFF},
    {"REALLY QUIT?", 0xFFC060},
    {"YES", 0xFFFFFF},
    {"NO", 0xFFFFFF},
    {"NO CONTINUE USED", 0x80FF80},
};
enum MenuLabelRow : int {
    kLabelPause,
    kLabelGameOver,
    kLabelResume,
    kLabelContinue,
    kLabelToTitle,
    kLabelCards,
    kLabelManual,
    kLabelOptions,
    kLabelReallyQuit,
    kLabelYes,
    kLabelNo,
    kLabelNoContinue,
    kLabelPanel, // a plain dark panel behind the menu
};
constexpr int kMenuRowH = 20;

ImageArgb menuPicture()
{
    ImageArgb img(256, 256, 0);
    int row = 0;
    for (const MenuLabel& l : kMenuLabels)
        paintText(img, 0, kMenuRowH * row++, l.text, 2, l.rgb);
    img.fill(0, kMenuRowH * kLabelPanel, 16, kMenuRowH * kLabelPanel + 16, argb(200, 8, 8, 40));
    return img;
}

// An item of a menu at row `row` (the menu's interrupts cursor + 7 light it
// and dim the others): 5 greys it for good, 6 marks it chosen, 1 ends it.
// The first row starts lit, as the menu's cursor does.
std::string menuItem(int sprite, int row, int y)
{
    std::string s = "-1: layer 30\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
                    "\n0: pos 200 " + std::to_string(y) + " 0\n0: scale 2 2\n0: alpha " +
                    (row == 0 ? "255" : "110") + "\n0: stop\n";
    for (int k = 0; k < 5; ++k)
        s += label(7 + k) + "0: alpha " + (k == row ? "255" : "110") + "\n0: stop\n";
    return s + label(5) + "0: color 90 90 90\n0: stop\n" + label(6) +
           "0: color 255 220 64\n0: stop\n" + label(1) + "0: alphato 10 0 0\n10: delete\n" +
           label(-1) + "0: stop\nend";
}

// A still text of a menu (its title, the continue note): 5 greys it.
std::string menuText(int sprite, int y)
{
    return "-1: layer 30\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
           "\n0: pos 200 " + std::to_string(y) + " 0\n0: scale 2 2\n0: stop\n" + label(5) +
           "0: color 90 90 90\n0: stop\n" + label(1) + "0: alphato 10 0 0\n10: delete\n" +
           label(-1) + "0: stop\nend";
}

// The quit box's parts: hidden until 14 opens the box, 15 and 16 light yes
// or no (`lit` names which lights this part; -1 a part that is never lit),
// 6 marks the choice, the main menu's interrupts hide the box again.
std::string quitPart(int sprite, int y, int lit)
{
    std::string s = "-1: layer 30\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
                    "\n0: pos 200 " + std::to_string(y) +
                    " 0\n0: scale 2 2\n0: alpha 0\n0: stop\n" + label(14) +
                    "0: color 255 255 255\n0: alpha " + (lit < 0 ? "255" : "110") + "\n0: stop\n";
    for (int k = 15; k <= 16; ++k)
        s += label(k) + "0: alpha " + (lit < 0 || lit == k ? "255" : "110") + "\n0: stop\n";
    for (int k = 7; k <= 11; ++k)
        s += label(k) + "0: alpha 0\n0: stop\n";
    return s + label(6) + "0: color 255 220 64\n0: stop\n" + label(1) + "0: delete\n" + label(-1) +
           "0: stop\nend";
}

// The panel behind a menu, stretched over its rows from `top` down.
std::string menuPanel(int sprite, int top, int height)
{
    return "-1: layer 30\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
           "\n0: pos 200 " + std::to_string(top + height / 2) + " 0\n0: scale 30 " +
           std::to_string(height / 16) + "\n0: stop\n" + label(1) +
           "0: alphato 10 0 0\n10: delete\n" + label(-1) + "0: stop\nend";
}

// A menu's root, placed by the game on the side's field: its children in
// the UI list (they run while play is frozen); 1 ends the whole menu.
std::string menuRoot(const std::vector<int>& children)
{
    std::string s = "-1: layer 30\n0: displayscale 2\n";
    for (int c : children)
        s += "0: childui " + std::to_string(c) + "\n";
    return s + "0: stop\n" + label(1) + "12: delete\n" + label(-1) + "0: stop\nend";
}

// Scripts 59..93 of the pause (86) and continue (89) menus: the item and
// text children by the numbers the menu interrupts.
std::map<int, std::string> menuScripts(int first)
{
    auto sprite = [first](int row) { return first + row; };
    // The title stays clear of the frame's top edge, and the quit box's rows
    // sit below the continue note rather than over it.
    auto itemAt = [](int row) { return 128 + 44 * row; };
    std::map<int, std::string> m;
    m[90] = menuPanel(sprite(kLabelPanel), 48, 464);
    m[64] = menuText(sprite(kLabelPause), 72);
    m[71] = menuText(sprite(kLabelGameOver), 72);
    m[63] = menuItem(sprite(kLabelResume), 0, itemAt(0));
    m[70] = menuItem(sprite(kLabelContinue), 0, itemAt(0));
    m[59] = menuItem(sprite(kLabelToTitle), 1, itemAt(1));
    m[60] = menuItem(sprite(kLabelCards), 2, itemAt(2));
    m[61] = menuItem(sprite(kLabelManual), 3, itemAt(3));
    m[62] = menuItem(sprite(kLabelOptions), 4, itemAt(4));
    m[66] = menuText(sprite(kLabelNoContinue), itemAt(5));
    m[79] = menuText(sprite(kLabelNoContinue), itemAt(2));
    m[83] = quitPart(sprite(kLabelReallyQuit), itemAt(6), -1);
    m[84] = quitPart(sprite(kLabelYes), itemAt(7), 15);
    m[85] = quitPart(sprite(kLabelNo), itemAt(8), 16);
    m[86] = menuRoot({90, 64, 63, 59, 60, 61, 62, 66, 83, 84, 85});
    m[89] = menuRoot({90, 71, 70, 59, 79});
    return m;
}

} // namespace

AnmBuilder demoFrontAnm()
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(frontPicture());
    e.grid(16, 16, kFramePanel);
    e.sprite(96, 0, 64, 16);
    e.sprite(160, 0, 16, 16);
    for (const TextCell& t : kTexts) {
        const int i = t.sprite - kTextWin;
        e.sprite(float((i % 2) * kTextW), float(kTextTop + (i / 2) * kTextH), float(kTextW),
                 float(kTextH));
    }
    e.sprite(0, kDialogueBoxTop, 16, 16);
    // The menus' labels follow every sprite of the first picture.
    const int firstLabel = static_cast<int>(b.entries[0].sprites.size());
    AnmEntryDesc& menus = b.embedded(menuPicture());
    for (int row = 0; row <= kLabelPanel; ++row)
        menus.sprite(0, float(kMenuRowH * row), row == kLabelPanel ? 16.0f : 200.0f,
                     row == kLabelPanel ? 16.0f : 18.0f);
    // Adding an entry moves the first: its scripts go in now.
    AnmEntryDesc& first = b.entries[0];
    const std::map<int, std::string> field = fieldScripts();
    const std::map<int, std::string> menu = menuScripts(firstLabel);
    for (int n = 0; n < kScripts; ++n) {
        if (n == 3)
            first.script(framePanel());
        else if (n == 0)
            first.script(dialogueMark(320, 40));
        else if (n == 15)
            first.script(dialogueMark(300, 40));
        else if (n == 41)
            first.script(dialogueMark(340, 40));
        else if (n >= kBoxPartScript && n < kBoxPartScript + kBoxes)
            first.script(boxPart(n - kBoxPartScript));
        else if (n >= kBoxScript && n < kBoxScript + kBoxes)
            first.script(textBox(n - kBoxScript));
        else if (n == 16)
            first.script(lifeIcon());
        else if (n == 17)
            first.script(bombIcon());
        else if (n == 18)
            first.script(winMarker());
        else if (n == 22)
            first.script(slotMark());
        else if (auto it = field.find(n); it != field.end())
            first.script(it->second);
        else if (auto mt = menu.find(n); mt != menu.end())
            first.script(mt->second);
        else
            first.script("0: delete\nend");
    }
    return b;
}

void addDemoFrontMembers(ArchiveWriter& archive)
{
    archive.add("front.anm", demoFrontAnm().build());
}
