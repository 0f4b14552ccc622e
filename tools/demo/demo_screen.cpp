#include "demo/demo_screen.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"

#include <cmath>
#include <string>

namespace {

uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The frame art at half the 640x480 layout: a dark panel with a lit border
// round the two playfield windows, which stay transparent.
ImageArgb frameArt()
{
    return ImageArgb::generate(320, 240, [](int x, int y) {
        const bool inLeft = x >= 8 && x < 156 && y >= 8 && y < 232;
        const bool inRight = x >= 164 && x < 312 && y >= 8 && y < 232;
        if (inLeft || inRight)
            return argb(0, 0, 0, 0);
        const bool nearLeft = x >= 7 && x < 157 && y >= 7 && y < 233;
        const bool nearRight = x >= 163 && x < 313 && y >= 7 && y < 233;
        if (nearLeft || nearRight)
            return argb(255, 200, 210, 255);
        const int stripe = ((x + y) / 6) % 2 ? 10 : 0;
        return argb(255, 24 + stripe, 20 + y / 8, 60 + y / 3 + stripe);
    });
}

// Shows sprite n at the middle of a w x h target, replacing what is there.
std::string copyScript(int sprite, int w, int h)
{
    return "0: sprite " + std::to_string(sprite) + "\n0: blend 3\n0: pos " + std::to_string(w / 2) +
           " " + std::to_string(h / 2) + " 0\n0: stop\nend";
}

// A dialogue line: its own sprite of the text texture for each of the four
// lines (the interrupts 7, 10 and 11 pick lines 1 to 3), each a row lower,
// placed in a layout of twice the screen's size; interrupt 2 shows it, 3
// hides it and 1 ends it. Readings sit half a row above their line.
std::string dialogueLine(int first, float above)
{
    constexpr float kRow = 44.0f, kTop = 66.0f;
    auto line = [&](int k) {
        return "0: sprite " + std::to_string(first + k) + "\n0: pivot 0 " +
               std::to_string(kTop + above - kRow * static_cast<float>(k)) + "\n";
    };
    return line(0) + "0: displayscale 2\n0: alpha 0\n0: stop\n0: label 7\n" + line(1) +
           "0: stop\n0: label 10\n" + line(2) + "0: stop\n0: label 11\n" + line(3) +
           "0: stop\n"
           "0: label 2\n0: alpha 255\n0: stop\n0: label 3\n0: alpha 0\n0: stop\n"
           "0: label 1\n0: alpha 0\n0: stop\nend";
}

// A spell card's name plate: right-aligned along the top of its side's
// field (its place is the field's top centre), in on a declaration; 3 fades
// it for the player, 2 brings it back and 1 ends it.
std::string cardNamePlate(int sprite)
{
    return "-1: layer 29\n0: sprite " + std::to_string(sprite) +
           "\n0: pos 20 16 0\n0: alpha 0\n0: alphato 10 0 255\n0: stop\n"
           "0: label 3\n0: alphato 10 0 48\n0: stop\n"
           "0: label 2\n0: alphato 10 0 255\n0: stop\n"
           "0: label 1\n0: alphato 20 0 0\n20: delete\nend";
}

// A text of the versus rules menu, placed in a layout of twice the screen's
// size and drawn at the screen's scale; 2 makes it pulse, 1 ends it.
std::string ruleText(int sprite)
{
    return "-1: layer 29\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
           "\n0: scale 2.0 2.0\n0: stop\nlabel 2\n0: stop\nlabel 1\n0: delete\nend";
}

// A line of the ending: its own sprite of the ending's text texture, one row
// under the line before, placed in a layout of twice the screen's size;
// interrupt 2 fades it in, 3 fades it out and 1 ends it.
std::string endingLine(int sprite, int line)
{
    return "-1: layer 30\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
           "\n0: pos 640 " + std::to_string(620 + 52 * line) +
           " 0\n0: alpha 0\n0: stop\n"
           "label 2\n0: alphato 12 0 255\n0: stop\n"
           "label 3\n0: alphato 12 0 0\n0: stop\n"
           "label 1\n0: delete\nend";
}

// A comment line of the music room, right of the list; interrupt 3 hides it
// until it is printed anew, when it fades in.
std::string commentLine(int sprite, int line)
{
    return "-1: layer 29\n0: displayscale 1\n0: sprite " + std::to_string(sprite) +
           "\n0: pos 420 " + std::to_string(200 + 26 * line) +
           " 0\n0: alpha 0\n0: alphato 12 0 255\n0: stop\n"
           "label 3\n0: alpha 0\n0: alphato 20 0 255\n0: stop\n"
           "label 1\n0: delete\nend";
}

// A compact card's label (drawn turned), placed by the game in a layout of
// twice the screen's size; the game shows, hides and deletes it.
std::string compactText(int sprite)
{
    return "-1: layer 29\n-1: rendertype 1\n0: displayscale 2\n0: sprite " +
           std::to_string(sprite) + "\n0: stop\nend";
}

// A text of the card box, placed like a compact card's label: its glyphs
// (64 pixels high) drawn at half the layout's scale, so that description
// lines 38 units apart stand clear of each other. The six lines (`raised`)
// sit 142 units above their given places: under the card's name, inside the
// field, where the pause viewer shows them.
std::string cardBoxText(int sprite, bool raised)
{
    return "-1: layer 29\n0: displayscale 2\n0: sprite " + std::to_string(sprite) +
           "\n0: scale 0.5 0.5\n" + (raised ? "0: pos 0 -142 0\n" : "") + "0: stop\nend";
}

// A frozen playfield of the pause menu over its side's field, until
// interrupt 1 ends it.
std::string frozenField(int sprite, int side)
{
    return "-1: layer 29\n0: displayscale 1\n0: sprite " + std::to_string(sprite) + "\n0: pos " +
           std::to_string(side ? 476 : 164) + " 240 0\n0: stop\nlabel 1\n0: delete\nend";
}

} // namespace

void addDemoScreenMembers(ArchiveWriter& archive)
{
    // Sprites: 0-2 surface A and 3-5 surface B at 640x480, 960x720 and
    // 1280x960; 6 the frame art; 7-10 the dialogue lines, 11-14 their ruby.
    AnmBuilder text;
    for (const char* name : {"@R surface A", "@R surface B"})
        text.renderTarget(name)
            .sprite(0, 0, 640, 480)
            .sprite(0, 0, 960, 720)
            .sprite(0, 0, 1280, 960);
    text.embedded(frameArt()).sprite(0, 0, 320, 240);
    AnmEntryDesc& dialogue = text.empty(512, 256, "@text");
    for (int k = 0; k < 4; ++k)
        dialogue.sprite(0, 32.0f * k, 512, 32);
    for (int k = 0; k < 4; ++k)
        dialogue.sprite(0, 128.0f + 16.0f * k, 512, 16);
    // 15 and 16: the spell-card name plates of side 0 and side 1, printed into
    // while the game runs.
    AnmEntryDesc& cardNames = text.empty(256, 64, "@card");
    cardNames.sprite(0, 0, 256, 32).sprite(0, 32, 256, 32);
    // 17 to 33: the versus rules menu's texts, printed into at run time.
    AnmEntryDesc& rules = text.empty(512, 1024, "@rules");
    for (int k = 0; k < 17; ++k)
        rules.sprite(0, 32.0f * k, 512, 32);
    // The ending's five lines, printed into at run time; their sprite
    // numbers follow every sprite before them.
    int endingSprites = 0;
    for (const AnmEntryDesc& e : text.entries)
        endingSprites += static_cast<int>(e.sprites.size());
    AnmEntryDesc& endingLines = text.empty(1024, 256, "@ending");
    for (int k = 0; k < 5; ++k)
        endingLines.sprite(0, 32.0f * k, 1024, 32);
    // The card box's ten texts (frame and title, six description lines, the
    // summary, the two compact cards), printed into at run time with fonts
    // 10 to 12; they follow the ending's lines. The box's eight are as tall
    // as the text passes work (80 rows for these fonts) and wide enough for
    // a line of 16 characters.
    const int cardBoxSprites = endingSprites + 5;
    AnmEntryDesc& cardBox = text.empty(1024, 1024, "@cardbox");
    for (int k = 0; k < 8; ++k)
        cardBox.sprite(0, 80.0f * k, 1024, 80);
    for (int k = 0; k < 2; ++k)
        cardBox.sprite(0, 640.0f + 40.0f * k, 640, 40);
    // 30 to 37: the music room's comment lines, printed into at run time.
    int commentSprites = 0;
    for (const AnmEntryDesc& e : text.entries)
        commentSprites += static_cast<int>(e.sprites.size());
    AnmEntryDesc& comments = text.empty(512, 256, "@comments");
    for (int k = 0; k < 8; ++k)
        comments.sprite(0, 32.0f * k, 512, 32);
    // Entries 9 and 10: the two playfields as they stood when the pause menu
    // opened, copied in at run time (296 x 448 at the 640x480 layout).
    int fieldSprites = 0;
    for (const AnmEntryDesc& e : text.entries)
        fieldSprites += static_cast<int>(e.sprites.size());
    for (const char* name : {"@field0", "@field1"})
        text.empty(512, 512, name).sprite(0, 0, 296, 448);
    // Adding entries moves them: the scripts go in once all are there.
    AnmEntryDesc& art = text.entries[2];

    const std::string hidden = "0: stophide\nend";
    const std::string filler = "0: delete\nend";
    const std::string frame = "0: sprite 6\n"
                              "0: displayscale 1\n"
                              "0: filter 1\n"
                              "0: scale 2.0 2.0\n"
                              "0: pos 320 240 0\n"
                              "0: stop\n"
                              "end";
    // The scene transition: black over the whole picture, fading in; it
    // fades out and ends on interrupt 1.
    const std::string transition = "-1: layer 29\n"
                                   "0: displayscale 1\n"
                                   "0: shape16 640 480\n"
                                   "0: color 0 0 0\n"
                                   "0: pos 320 240 0\n"
                                   "0: alpha 0\n"
                                   "0: alphato 20 0 255\n"
                                   "20: stop\n"
                                   "label 1\n"
                                   "0: alphato 20 0 0\n"
                                   "20: delete\n"
                                   "end";
    for (int n = 0; n <= 141; ++n) {
        std::string script = filler;
        if (n == 0 || n == 1)
            script = n == 0 ? dialogueLine(7, 0.0f) : dialogueLine(11, 10.0f);
        else if (n == 2 || n == 3)
            script = cardNamePlate(13 + n);
        else if (n == 105)
            script = copyScript(0, 640, 480);
        else if (n == 115)
            script = copyScript(1, 960, 720);
        else if (n == 116)
            script = copyScript(2, 1280, 960);
        else if (n == 127 || n == 120)
            script = copyScript(3, 640, 480);
        else if (n == 129 || n == 121)
            script = copyScript(4, 960, 720);
        else if (n == 131 || n == 122)
            script = copyScript(5, 1280, 960);
        else if (n >= 108 && n <= 110)
            script = frame;
        else if ((n >= 111 && n <= 113) || (n >= 123 && n <= 125) || (n >= 132 && n <= 137))
            script = hidden;
        else if (n == 141)
            script = transition;
        else if (n >= 57 && n <= 73)
            script = ruleText(17 + (n - 57));
        else if (n >= 4 && n <= 11)
            script = cardBoxText(cardBoxSprites + n - 4, n >= 5 && n <= 10);
        else if (n == 12 || n == 13)
            script = compactText(cardBoxSprites + n - 4);
        else if (n >= 86 && n <= 90)
            script = endingLine(endingSprites + n - 86, n - 86);
        else if (n == 92 || n == 93)
            script = frozenField(fieldSprites + n - 92, n - 92);
        else if (n >= 30 && n <= 37)
            script = commentLine(commentSprites + n - 30, n - 30);
        art.script(script);
    }
    archive.add("text.anm", text.build());
}
