#include "demo/demo_text.h"

#include "writers/anmwriter.h"
#include "writers/archive_writer.h"
#include "game/base/asciikinds.h"
#include "demo/demo_front.h"
#include "writers/glyphs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One picture of the atlas: its logical size, how many texture pixels a
// logical pixel takes in this file, the drawing scale of its sprites and how
// it is painted (into a canvas of its pixel size, in pixels).
struct Cell {
    float w, h;
    float res;
    float drawScale;
    int alpha;
    std::function<void(GlyphCanvas&)> paint;
    int px = 0, py = 0; // where it lies in the atlas
    int pixelW() const { return static_cast<int>(std::ceil(w * res)); }
    int pixelH() const { return static_cast<int>(std::ceil(h * res)); }
};

// The glyph box of a fixed-width kind: columns and rows in logical pixels.
struct Box {
    float x, y, col, row;
};

class FontFile {
public:
    explicit FontFile(float ds)
        : fixed_(ds), prop_(ascii::proportionalResolution(ds)), propScale_(2.0f / prop_)
    {
    }

    std::vector<uint8_t> build();

private:
    int add(Cell c)
    {
        cells_.push_back(std::move(c));
        return static_cast<int>(cells_.size()) - 1;
    }
    // The first claim of a sprite number wins: kinds share numbers.
    void claim(int sprite, int cell)
    {
        if (sprite >= 0 && sprite < ascii::kFontSprites)
            owner_.emplace(sprite, cell);
    }

    // A character of a fixed-width kind in a w x h cell; narrow cells centre
    // the columns the character uses.
    int fixedGlyph(uint8_t c, float w, float h, Box b, float grow = 0, int alpha = 255);
    // A character of a proportional kind of line height h, dots of p.
    int propGlyph(uint8_t c, float h, float p, float rowP, float grow);
    void fixedKinds();
    void proportionalKinds();
    void extras();
    ImageArgb paintAtlas(int& atlasW, int& atlasH);

    float fixed_, prop_, propScale_;
    std::vector<Cell> cells_;
    std::map<int, int> owner_;
};

int FontFile::fixedGlyph(uint8_t c, float w, float h, Box b, float grow, int alpha)
{
    const GlyphColumns cols = glyphColumns(c);
    const bool narrow = w < 5 * b.col + b.x;
    const float x = narrow ? (w - cols.count() * b.col) * 0.5f : b.x;
    const int first = narrow ? cols.first : 0;
    const float res = fixed_;
    return add(Cell{w, h, res, 1.0f, alpha, [=](GlyphCanvas& cv) {
                        cv.draw(c, x * res, b.y * res, b.col * res, b.row * res, first);
                        if (grow > 0)
                            cv.grow(grow * res);
                    }});
}

int FontFile::propGlyph(uint8_t c, float h, float p, float rowP, float grow)
{
    const GlyphColumns cols = glyphColumns(c);
    const float w = cols.count() ? (cols.count() + 1) * p : 3 * p;
    const float y = (h - 7 * rowP) * 0.5f;
    const float res = prop_;
    return add(Cell{w, h, res, propScale_, 255, [=](GlyphCanvas& cv) {
                        cv.draw(c, p * 0.5f * res, y * res, p * res, rowP * res, cols.first);
                        if (grow > 0)
                            cv.grow(grow * res);
                    }});
}

void FontFile::fixedKinds()
{
    for (int c = 32; c <= 126; ++c) {
        const uint8_t ch = static_cast<uint8_t>(c);
        claim(ascii::glyph(0, ch), fixedGlyph(ch, 9, 14, {1, 1.75f, 1.4f, 1.5f}));
        claim(ascii::glyph(1, ch), fixedGlyph(ch, 6, 9, {0.5f, 1, 1, 1}));
    }
    // Table A: its own characters only (the rest fall on other kinds).
    const std::string tableA = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/:-*%.+$";
    for (char c : tableA) {
        const uint8_t ch = static_cast<uint8_t>(c);
        claim(ascii::tableA(ch), fixedGlyph(ch, ch == '.' ? 4 : 7, 10, {1, 1.15f, 1, 1.1f}));
    }
    // Table B: plain (kinds 4, 5), outlined body (10) and its outline (11).
    const std::string tableB = "0123456789/.s*,";
    for (char c : tableB) {
        const uint8_t ch = static_cast<uint8_t>(c);
        const float w = ch == ',' ? 4 : 12;
        const Box b{1, 1, 2, 2};
        claim(ascii::tableB(ascii::kTableBPlain, ch), fixedGlyph(ch, w, 16, b));
        claim(ascii::tableB(ascii::kTableBOutlined, ch), fixedGlyph(ch, w, 16, b));
        claim(ascii::tableB(ascii::kTableBOutline, ch), fixedGlyph(ch, w, 16, b, 1.0f));
    }
}

void FontFile::proportionalKinds()
{
    // Kind, its outline kind, line height, dot width and height, outline.
    struct Family {
        int kind, outline;
        float h, p, row, grow;
    };
    const Family families[] = {
        {6, 8, 16, 2, 2, 1}, {7, 9, 23.5f, 3, 3, 1.25f}, {12, 13, 11.5f, 1.5f, 1.4f, 0.75f}};
    for (const Family& f : families)
        for (int c = 32; c <= 126; ++c) {
            const uint8_t ch = static_cast<uint8_t>(c);
            claim(ascii::glyph(f.kind, ch), propGlyph(ch, f.h, f.p, f.row, 0));
            claim(ascii::glyph(f.outline, ch), propGlyph(ch, f.h, f.p, f.row, f.grow));
        }
    // Control codes of kinds 12 and 13: a diamond, and its outline.
    for (int c = 0; c < 32; ++c)
        for (int kind : {12, 13}) {
            const float grow = kind == 13 ? 0.75f : 0;
            const float res = prop_;
            claim(
                ascii::glyph(kind, static_cast<uint8_t>(c)),
                add(Cell{7, 11.5f, res, propScale_, 255, [=](GlyphCanvas& cv) {
                             for (int k = 0; k < 4; ++k)
                                 cv.dot((3.5f - k) * res, (2 + k) * res, 2.0f * k * res + res, res);
                             for (int k = 0; k < 3; ++k)
                                 cv.dot((1.5f + k) * res, (6 + k) * res, (5.0f - 2 * k) * res, res);
                             if (grow > 0)
                                 cv.grow(grow * res);
                         }}));
        }
}

void FontFile::extras()
{
    // The bonus numbers: ten digits and a minus, then two fainter steps.
    const char digits[] = "0123456789-";
    const int bases[3] = {ascii::kPopUpDigits, ascii::kPopUpDigits + 11, ascii::kPopUpDigits + 21};
    for (int step = 0; step < 3; ++step)
        for (int d = 0; d < (step == 0 ? 11 : 10); ++d)
            claim(bases[step] + d, fixedGlyph(static_cast<uint8_t>(digits[d]), 8, 10,
                                              {1, 0.8f, 1.2f, 1.2f}, 0, 255 - 90 * step));
    // The loading mark, drawn at half size of twice the logical resolution.
    const char* mark = "NOW LOADING";
    claim(ascii::kLoadingMarkSprite, add(Cell{160, 24, 2, 1.0f, 255, [=](GlyphCanvas& cv) {
                                                  float x = 14 * 2;
                                                  for (const char* p = mark; *p; ++p, x += 24)
                                                      cv.draw(static_cast<uint8_t>(*p), x, 7.2f, 4,
                                                              4.8f);
                                                  cv.dot(28, 42, 264, 2);
                                              }}));
    // Everything else: an empty picture.
    const int blank = add(Cell{4, 4, fixed_, 1.0f, 0, [](GlyphCanvas&) {}});
    for (int n = 0; n < ascii::kFontSprites; ++n)
        claim(n, blank);
}

// Shelves of cells, tallest first, two pixels apart so that filtering never
// reaches a neighbour.
ImageArgb FontFile::paintAtlas(int& atlasW, int& atlasH)
{
    std::vector<int> order(cells_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return cells_[a].pixelH() > cells_[b].pixelH(); });
    atlasW = 1024;
    int x = 2, y = 2, shelf = 0;
    for (int i : order) {
        Cell& c = cells_[i];
        if (x + c.pixelW() + 2 > atlasW) {
            x = 2;
            y += shelf + 2;
            shelf = 0;
        }
        c.px = x;
        c.py = y;
        x += c.pixelW() + 2;
        shelf = std::max(shelf, c.pixelH());
    }
    atlasH = 1;
    while (atlasH < y + shelf + 2)
        atlasH *= 2;
    ImageArgb img(atlasW, atlasH, 0x00FFFFFF);
    for (Cell& c : cells_) {
        GlyphCanvas cv(c.pixelW(), c.pixelH());
        c.paint(cv);
        for (int py = 0; py < cv.height; ++py)
            for (int px = 0; px < cv.width; ++px) {
                const uint32_t a = cv.coverage(px, py) * static_cast<uint32_t>(c.alpha) / 255;
                img.at(c.px + px, c.py + py) = a << 24 | 0x00FFFFFF;
            }
    }
    return img;
}

// A boss-timer digit at x offset `x` from the tens digit's place, below the
// life icons: 2 a card runs (red), 3 plain, 4 back in place, 5 aside (down to
// the field's foot), 7 the seconds rose, 8 below five seconds, 9 below two.
std::string timerDigitScript(float x)
{
    const std::string at = std::to_string(x);
    const std::string place = at + " 20 0", aside = at + " 420 0";
    auto label = [](int n) {
        return "0: label " + std::to_string(n) + "\n" + demofront::recordInterrupt(n);
    };
    return "-1: layer 29\n0: displayscale 3\n0: sprite 239\n0: pos " + place + "\n0: stop\n" +
           label(2) + "0: color 255 128 128\n0: stop\n" + label(3) +
           "0: color 255 255 255\n0: stop\n" + label(4) + "0: posto 10 0 " + place + "\n0: stop\n" +
           label(5) + "0: posto 10 0 " + aside + "\n0: stop\n" + label(7) +
           "0: scale 1.4 1.4\n0: scaleto 10 0 1 1\n0: stop\n" + label(8) +
           "0: color 255 255 64\n0: stop\n" + label(9) +
           "0: color 255 64 64\n0: scale 1.3 1.3\n0: scaleto 20 0 1 1\n0: stop\n" + label(-1) +
           "0: stop\nend";
}

std::vector<uint8_t> FontFile::build()
{
    fixedKinds();
    proportionalKinds();
    extras();
    int w = 0, h = 0;
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(paintAtlas(w, h));
    for (int n = 0; n < ascii::kFontSprites; ++n) {
        const Cell& c = cells_[owner_.at(n)];
        AnmSpriteDesc s;
        s.x = static_cast<float>(c.px);
        s.y = static_cast<float>(c.py);
        s.width = c.w * c.res;
        s.height = c.h * c.res;
        s.drawScaleX = s.drawScaleY = c.drawScale;
        e.sprite(s);
    }
    const std::string filler = "0: delete\nend";
    // The boss-timer digits of the head-up display (shown by their owner):
    // tens and units side by side, answering each interrupt the display
    // sends and keeping the last four in I0..I3.
    const std::string tens = timerDigitScript(-2.0f), units = timerDigitScript(7.0f);
    // The loading mark: fades in, pulses, and fades out on interrupt 1.
    const std::string loadingMark = "-1: layer 30\n"
                                    "0: displayscale 2\n"
                                    "0: sprite 1036\n"
                                    "0: alpha 0\n"
                                    "0: alphato 20 0 255\n"
                                    "pulse:\n"
                                    "40: alphato 30 0 96\n"
                                    "70: alphato 30 0 255\n"
                                    "100: jump @pulse @pulse\n"
                                    "label 1\n"
                                    "0: alphato 15 0 0\n"
                                    "15: delete\n"
                                    "end";
    const std::string popUp = "0: sprite 289\n0: stop\nend";
    // The backdrop of a spell card's name: a dark band along the top of the
    // field, answering the interrupts its plate answers.
    const std::string cardBackdrop = "-1: layer 29\n"
                                     "0: shape16 296 32\n"
                                     "0: drawable 1\n"
                                     "0: color 40 16 72\n"
                                     "0: pos 0 16 0\n"
                                     "0: alpha 0\n"
                                     "0: alphato 10 0 176\n"
                                     "0: stop\n"
                                     "0: label 3\n"
                                     "0: alphato 10 0 32\n"
                                     "0: stop\n"
                                     "0: label 2\n"
                                     "0: alphato 10 0 176\n"
                                     "0: stop\n"
                                     "0: label 1\n"
                                     "0: alphato 20 0 0\n"
                                     "20: delete\n"
                                     "end";
    for (int n = 0; n <= ascii::kPopUpScript; ++n) {
        if (n == 0)
            e.script(cardBackdrop);
        else if (n == 2 || n == 3)
            e.script(n == 2 ? tens : units);
        else if (n == ascii::kLoadingMarkScript)
            e.script(loadingMark);
        else if (n == ascii::kPopUpScript)
            e.script(popUp);
        else
            e.script(filler);
    }
    return b.build();
}

} // namespace

void addDemoTextMembers(ArchiveWriter& archive)
{
    const struct {
        const char* name;
        float scale;
    } files[] = {{"ascii.anm", 1.0f}, {"ascii_960.anm", 1.5f}, {"ascii1280.anm", 2.0f}};
    // Test programs build the data set many times over: the pictures are
    // drawn once per program.
    static const std::vector<std::vector<uint8_t>> built = [&] {
        std::vector<std::vector<uint8_t>> b;
        for (const auto& f : files)
            b.push_back(FontFile(f.scale).build());
        return b;
    }();
    for (size_t i = 0; i < built.size(); ++i)
        archive.add(files[i].name, built[i]);
}
