/*
 * Paints the title screen's pictures, writes the sprite scripts that show them, and adds both to
 * the archive as "title.anm" and "title_v.anm". Text and panel images are packed into one texture,
 * and the sprite number each packing step returns is written straight into the script strings.
 * Pictures therefore have to be packed before the scripts are put together. Scripts are numbered
 * by the order they are emitted in, and page scripts start their labels and icons as children by
 * those numbers. Once started, a script rests at a stop and changes only when an interrupt sends
 * it to the matching label.
 */
#include "demo/demo_title.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "writers/glyphs.h"

#include <string>
#include <vector>

namespace {

// Dot-font text, white on a dark rim (scripts colour it), `scale` pixels a dot.
ImageArgb textImage(const std::string& text, int scale)
{
    // A character takes six dots across, and the 4 extra pixels leave a margin of 2 on each side
    // for the rim to grow into. "VEMO" at scale 12 gives 72 * 4 + 4 = 292 by 7 * 12 + 4 = 88
    // pixels.
    const int advance = 6 * scale;
    const int w = advance * static_cast<int>(text.size()) + 4, h = 7 * scale + 4;
    GlyphCanvas body(w, h), rim(w, h);
    for (size_t i = 0; i < text.size(); ++i) {
        const float x = 2.0f + static_cast<float>(advance) * static_cast<float>(i);
        body.draw(static_cast<uint8_t>(text[i]), x, 2.0f, float(scale), float(scale));
        rim.draw(static_cast<uint8_t>(text[i]), x, 2.0f, float(scale), float(scale));
    }
    // Only the rim copy is widened, so its coverage reaches past the body on all sides.
    rim.grow(1.5f);
    ImageArgb img(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The rim's coverage becomes alpha and the body's becomes the grey level: white inside
            // the strokes, black where only the rim reaches. A script's colour thus tints the
            // strokes and leaves the rim dark.
            const uint32_t b = body.coverage(x, y), o = rim.coverage(x, y);
            if (o)
                img.at(x, y) = o << 24 | b << 16 | b << 8 | b;
        }
    return img;
}

// A filled square with a light border and a number: a character's icon or
// portrait, in the character's own colour.
ImageArgb panelImage(int w, int h, uint32_t rgb, const std::string& label, int scale)
{
    ImageArgb img(w, h, 0xFF000000u | rgb);
    img.fill(0, 0, w, 2, 0xFFFFFFFF);
    img.fill(0, h - 2, w, h, 0xFFFFFFFF);
    img.fill(0, 0, 2, h, 0xFFFFFFFF);
    img.fill(w - 2, 0, w, h, 0xFFFFFFFF);
    const ImageArgb t = textImage(label, scale);
    // Centres the label: "10" at scale 6 is 76 by 46, so in a 96 by 128 panel it starts at (10,
    // 41). A label larger than the panel gets negative offsets, and the bounds test below crops
    // it.
    const int x0 = (w - t.width) / 2, y0 = (h - t.height) / 2;
    // Text pixels are copied rather than blended: those with alpha above 128 replace the panel's
    // colour and are made opaque, the rest are skipped. The panel stays opaque throughout.
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            if (x0 + x >= 0 && x0 + x < w && y0 + y >= 0 && y0 + y < h && (t.at(x, y) >> 24) > 128)
                img.at(x0 + x, y0 + y) = t.at(x, y) | 0xFF000000u;
    return img;
}

// Images packed into one texture, row by row.
struct Atlas {
    ImageArgb img{1024, 1024, 0};
    int x = 0, y = 0, rowH = 0;
    std::vector<AnmSpriteDesc> sprites;

    // Copies p to the next free place and returns its index in `sprites`. Images must be no wider
    // than the texture, since only rows past the bottom edge are dropped.
    int add(const ImageArgb& p)
    {
        // Starts a new row below the tallest image of the current one. With the title's pictures,
        // "EASY" leaves x at 918; "NORMAL" is 148 wide and would end at 1066, so it goes to x 0, y
        // 88 + 2 = 90.
        if (x + p.width > img.width) {
            x = 0;
            y += rowH + 2;
            rowH = 0;
        }
        for (int j = 0; j < p.height && y + j < img.height; ++j)
            for (int i = 0; i < p.width; ++i)
                img.at(x + i, y + j) = p.at(i, j);
        AnmSpriteDesc d;
        d.x = float(x);
        d.y = float(y);
        d.width = float(p.width);
        d.height = float(p.height);
        sprites.push_back(d);
        // The two spare pixels keep neighbouring sprites apart, as the 2 added to y does between
        // rows.
        x += p.width + 2;
        rowH = p.height > rowH ? p.height : rowH;
        return static_cast<int>(sprites.size()) - 1;
    }
};

std::string n(int v)
{
    return std::to_string(v);
}
std::string f(float v)
{
    return std::to_string(v);
}

const std::string kHead = "-1: layer 29\n0: displayscale 1\n";
// Goes last in a script, just before "end". The code ahead of it has to finish with a stop, or it
// would run on into the fade and delete itself.
const std::string kRelease = "label 1\n0: alphato 8 0 0\n8: delete\n";

// The music room's and the achievement list's scripts: backdrops (202, 204),
// the list's entries (206-232; 2 the chosen one, 3 the others) and the
// achievement's name and lines (233-236; 4 shows, 5 fades). Their text areas
// are sprites from `pageText` on. Any other script stays as it is.
std::string demoTitlePageScript(int s, int pageText, const std::string& otherwise)
{
    // These scripts start at alpha 0 and fade only to 170, so what lies behind stays partly
    // visible.
    if (s == 202 || s == 204)
        return kHead + "0: shape16 " + (s == 202 ? "600 440" : "440 300") +
               "\n0: color 8 8 32\n0: pos 320 " + (s == 202 ? "240" : "250") +
               " 0\n0: alpha 0\n0: alphato 16 0 170\n0: stop\n" + kRelease + "end";
    // Maps 206..232 to text areas 0..26. No position is set here, unlike for the lines below.
    if (s >= 206 && s <= 232)
        return kHead + "0: sprite " + std::to_string(pageText + s - 206) +
               "\n0: color 150 150 170\n0: stop\nlabel 2\n0: color 255 255 120\n0: stop\n"
               "label 3\n0: color 150 150 170\n0: stop\n" +
               kRelease + "end";
    // Maps 233..236 to text areas 27..30, at heights 300, 328, 356 and 384. Label 4 sets alpha
    // back to 0 first, so each showing fades in from nothing.
    if (s >= 233 && s <= 236)
        return kHead + "0: sprite " + std::to_string(pageText + 27 + s - 233) + "\n0: pos 320 " +
               std::to_string(s == 233 ? 300 : 300 + 28 * (s - 233)) +
               " 0\n0: alpha 0\n0: stop\nlabel 4\n0: alpha 0\n0: alphato 8 0 255\n0: stop\n"
               "label 5\n0: alphato 4 0 0\n0: stop\n" +
               kRelease + "end";
    // Reached by 203 and 205, which keep the script the caller built.
    return otherwise;
}

// A menu label: dim until one of its interrupts lights it; 2 marks the
// chosen one, 3 dims every label again.
std::string menuLabel(int sprite, const std::vector<int>& lit)
{
    std::string s = kHead + "0: sprite " + n(sprite) + "\n0: color 110 110 130\n0: stop\n" +
                    "label 3\n0: color 110 110 130\n0: stop\n";
    // The numbers in `lit` must differ from 1, 2 and 3, which have labels of their own here.
    for (int l : lit)
        s += "label " + n(l) + "\n0: color 255 255 96\n0: stop\n";
    s += "label 2\n0: color 255 96 64\n0: stop\n" + kRelease + "end";
    return s;
}

// A page of labels: its children stacked from (x, y) downwards.
std::string labelPage(float x, float y, float step, int firstScript, int count)
{
    // The children are consecutive scripts, offset only in y. labelPage(320, 200, 40, 7, 4) starts
    // scripts 7 to 10 at offsets 0, 40, 80 and 120.
    std::string s = kHead + "0: pos " + f(x) + " " + f(y) + " 0\n";
    for (int i = 0; i < count; ++i)
        s += "0: childat " + n(firstScript + i) + " 0 " + f(step * float(i)) + "\n";
    s += "0: stop\nlabel 6\n0: stop\n" + kRelease + "end";
    return s;
}

// Where character k's icon sits: rows of two, then three, as the cursor
// moves between them.
void iconPlace(int k, float* x, float* y)
{
    // Cells hold character numbers; -1 in the third column marks a row of two.
    static const int rows[7][3] = {{0, 1, -1},   {2, 3, 4},    {5, 6, 7},   {8, 9, 10},
                                   {11, 12, 13}, {14, 15, 16}, {17, 18, -1}};
    // Searches the table for k and leaves *x and *y untouched if it isn't there, so the caller
    // sets them beforehand. Character 9 is in row 3, column 1, giving (320, 264).
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 3; ++c)
            if (rows[r][c] == k) {
                // Rows of two sit at x 302 and 338, rows of three at 284, 320 and 356, so both are
                // centred on 320.
                const bool two = rows[r][2] < 0;
                *x = 320.0f + (two ? (c == 0 ? -18.0f : 18.0f) : -36.0f + 36.0f * float(c));
                *y = 150.0f + 38.0f * float(r);
            }
}

uint32_t charaColour(int k)
{
    // One colour per character; k must be 0 to 18, as the index isn't checked.
    static const uint32_t kColours[19] = {0xC04040, 0x4060C0, 0x40A060, 0xA08030, 0x8040A0,
                                          0x30A0A0, 0xC06090, 0x708030, 0x5050D0, 0xB05020,
                                          0x309050, 0x905070, 0x607090, 0xA0A040, 0x4080B0,
                                          0xB04060, 0x60A080, 0x806040, 0x7050B0};
    return kColours[k];
}

} // namespace

void addDemoTitleMembers(ArchiveWriter& archive)
{
    // The order of the add calls fixes the sprite numbers: the logo is 0, the icons are 22 to 40,
    // the portraits 41 to 59 and the empty frame 60.
    Atlas a;
    const int logoText = a.add(textImage("VEMO", 12));
    const int subText = a.add(textImage("VERSUS SHOOTING", 3));
    const int manual = a.add(textImage("MANUAL", 4));
    const int clear = a.add(textImage("CLEAR", 3));
    const char* levels[4] = {"EASY", "NORMAL", "HARD", "EXPERT"};
    int levelSprite[4];
    for (int i = 0; i < 4; ++i)
        levelSprite[i] = a.add(textImage(levels[i], 4));
    const char* vs[5] = {"1P VS 2P", "1P VS CPU", "CPU VS CPU", "VS RULES", "KEY CONFIG"};
    int vsSprite[5];
    for (int i = 0; i < 5; ++i)
        vsSprite[i] = a.add(textImage(vs[i], 3));
    const char* online[5] = {"CREATE / JOIN", "RANDOM MATCH", "VS RULES", "ROOM NAME",
                             "PLAYER NAME"};
    int onlineSprite[5];
    for (int i = 0; i < 5; ++i)
        onlineSprite[i] = a.add(textImage(online[i], 3));
    const char* sides[4] = {"1P", "2P", "CPU", "CPU"};
    int sideSprite[4];
    for (int i = 0; i < 4; ++i)
        sideSprite[i] = a.add(textImage(sides[i], 2));
    int icon[19], portrait[19];
    for (int k = 0; k < 19; ++k)
        icon[k] = a.add(panelImage(28, 28, charaColour(k), n(k), 2));
    for (int k = 0; k < 19; ++k)
        portrait[k] = a.add(panelImage(96, 128, charaColour(k), n(k), 6));
    const int emptyFrame = a.add(panelImage(96, 128, 0x202030, "?", 6));

    AnmBuilder title;
    AnmEntryDesc& e = title.embedded(a.img);
    // Registered in packing order, so the indices kept above are valid as sprite numbers in the
    // scripts.
    for (const AnmSpriteDesc& d : a.sprites)
        e.sprite(d);
    // The pages' text areas (printed into at run time) follow the atlas's
    // sprites in a texture of their own.
    const int pageText = static_cast<int>(a.sprites.size());
    // Every pass has to emit exactly one script, or all later numbers would shift. Numbers without
    // a branch get a script that deletes itself at once.
    for (int s = 0; s <= 236; ++s) {
        std::string script = "0: delete\nend";
        if (s == 0) {
            // The logo fades in on the first entry, hides (3) and shows (2).
            script = kHead + "0: sprite " + n(logoText) +
                     "\n0: pos 320 100 0\n0: alpha 0\n0: alphato 60 0 255\n0: stop\n"
                     "label 2\n0: alphato 20 0 255\n0: stop\n"
                     "label 3\n0: alphato 20 0 0\n0: stop\n" +
                     kRelease + "end";
        } else if (s == 1) {
            script = kHead +
                     "0: pos 320 150 0\n0: childat 2 0 0\n0: stop\nlabel 2\n0: stop\n"
                     "label 3\n0: stop\n" +
                     kRelease + "end";
        } else if (s == 2) {
            script = kHead + "0: sprite " + n(subText) +
                     "\n0: alpha 0\n0: alphato 60 0 255\n0: stop\n"
                     "label 2\n0: alphato 20 0 255\n0: stop\n"
                     "label 3\n0: alphato 20 0 0\n0: stop\n" +
                     kRelease + "end";
        } else if (s == 4) {
            // The menu's panel behind the texts.
            script = kHead +
                     "0: shape16 200 220\n0: color 0 0 24\n0: pos 120 345 0\n"
                     "0: alpha 0\n0: alphato 20 0 140\n0: stop\n"
                     "label 2\n0: alphato 20 0 140\n0: stop\n" +
                     kRelease + "end";
        } else if (s >= 7 && s <= 10) {
            // Level labels light on two interrupts: script 7 on 7 and 13, script 10 on 10 and 16.
            script = menuLabel(levelSprite[s - 7], {s, s + 6});
        } else if (s == 19) {
            script = labelPage(320, 200, 40, 7, 4);
        } else if (s >= 21 && s <= 24) {
            script = kHead + "0: sprite " + n(sideSprite[s - 21]) + "\n0: color " +
                     (s == 21   ? "255 96 96"
                      : s == 22 ? "96 160 255"
                                : "96 255 96") +
                     "\n0: stop\n" + kRelease + "end";
        } else if (s >= 26 && s <= 44) {
            // Character k lights on interrupt k + 7 (7 to 25) and returns to grey on k + 37 (37 to
            // 55). The ranges don't overlap each other or labels 1 and 2.
            const int k = s - 26;
            float x = 0, y = 0;
            iconPlace(k, &x, &y);
            script = kHead + "0: sprite " + n(icon[k]) + "\n0: pos " + f(x) + " " + f(y) +
                     " 0\n0: color 170 170 170\n0: stop\n"
                     "label 2\n0: color 50 50 50\n0: stop\n"
                     "label " +
                     n(k + 7) +
                     "\n0: color 255 255 255\n0: stop\n"
                     "label " +
                     n(k + 37) + "\n0: color 170 170 170\n0: stop\n" + kRelease + "end";
        } else if (s == 75) {
            // The parent stays at the origin because each icon carries its full screen position.
            script = kHead + "0: pos 0 0 0\n";
            for (int k = 0; k < 19; ++k)
                script += "0: child " + n(26 + k) + "\n";
            script += "0: stop\n" + kRelease + "end";
        } else if (s >= 76 && s <= 78) {
            // A side's frame shows the portrait of the character under its cursor.
            const float x = s == 77 ? 520.0f : 120.0f;
            script = kHead + "0: sprite " + n(emptyFrame) + "\n0: pos " + f(x) +
                     " 260 0\n0: stop\n" + "label 3\n0: sprite " + n(emptyFrame) +
                     "\n0: color 255 255 255\n0: stop\n";
            // Uses the same k + 7 numbers that light the icons, so one number means the same
            // character in both. Label 3 brings back the empty frame.
            for (int k = 0; k < 19; ++k)
                script += "label " + n(k + 7) + "\n0: sprite " + n(portrait[k]) +
                          "\n0: color 255 255 255\n0: stop\n";
            script += "label 6\n0: color 255 255 120\n0: stop\n" + kRelease + "end";
        } else if (s == 79) {
            script = kHead + "0: sprite " + n(clear) +
                     "\n0: pos 120 345 0\n0: color 255 220 64\n"
                     "0: stop\n" +
                     kRelease + "end";
        } else if (s >= 187 && s <= 191) {
            // Scripts 187 to 191 light on interrupts 7 to 11.
            script = menuLabel(vsSprite[s - 187], {s - 180});
        } else if (s == 186) {
            script = labelPage(320, 190, 36, 187, 5);
        } else if (s >= 192 && s <= 196) {
            // The online page's labels.
            script = menuLabel(onlineSprite[s - 192], {s - 185});
        } else if (s == 199) {
            script = labelPage(320, 190, 36, 192, 5);
        } else if (s == 203) {
            script = kHead + "0: sprite " + n(manual) + "\n0: pos 320 240 0\n0: stop\n" + kRelease +
                     "end";
        } else if (s == 205) {
            script = kHead +
                     "0: shape16 640 480\n0: color 0 0 16\n0: pos 320 240 0\n"
                     "0: alpha 96\n0: stop\n" +
                     kRelease + "end";
        }
        // Runs after the branches so that it can replace the default of 202, 204 and 206 to 236,
        // while 203 and 205 pass through.
        if (s >= 202)
            script = demoTitlePageScript(s, pageText, script);
        e.script(script);
    }
    // Wide enough for an achievement's name and lines across the page.
    AnmEntryDesc& texts = title.empty(512, 1024, "@pages");
    // 27 list entries plus 4 achievement lines, 32 pixels each: 992 of the texture's 1024 rows. A
    // change to the count has to match the ranges in demoTitlePageScript.
    for (int k = 0; k < 31; ++k)
        texts.sprite(0, 32.0f * k, 512, 32);
    archive.add("title.anm", title.build());

    // A separate file with its own numbering, so its script uses sprite 0. The sprite covers the
    // whole 88 by 18 picture, and its size is measured from the same text and scale.
    AnmBuilder version;
    version.embedded(textImage("VER 0.1", 2))
        .sprite(0, 0, float(textImage("VER 0.1", 2).width), float(textImage("VER 0.1", 2).height))
        .script(kHead + "0: sprite 0\n0: pos 590 465 0\n0: stop\n" + kRelease + "end");
    archive.add("title_v.anm", version.build());
}
