// The on-screen text: every screen queues short texts here in the current
// style; the task draws each queued text once per frame glyph by glyph from
// the font file and forgets it when its life runs out.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/sprite/sprtinf.h"
#include "core/vecmath.h"

#include <cstdarg>
#include <cstdint>

struct SprtGroupInf;
struct SprtDataInf;

// One queued text: the text, where (screen pixels) and a snapshot of the
// style at queueing time.
struct AsciiEntryInf {
    char text[256];
    float x, y, z;
    uint32_t color;
    float scaleX, scaleY;
    float angle;
    int32_t kind;
    int32_t shadow;
    int32_t pass;
    int32_t life;
    int32_t hAlign;
    int32_t vAlign;
};

// Where one glyph of a text goes, relative to the text's anchor before the
// text's rotation: the pen position and the line offset (the number font's
// ',' sits lower).
struct AsciiGlyphPlace {
    int sprite;
    float penX, lineY;
};

// The font file's sprite records as the layout reads them.
struct AsciiFontView {
    const SprtDataInf* sprites = nullptr;
    int count = 0;
    bool has(int n) const { return sprites && n >= 0 && n < count; }
};

// The width of a text in screen pixels (every byte counts, line feeds
// included) and the placement of its glyphs, for display scale `ds`.
float asciiTextWidth(const AsciiEntryInf& e, const AsciiFontView& font, int nominal, float ds);
// Calls place(glyph) for every glyph drawn; returns the glyph count.
template <typename F>
int asciiLayout(const AsciiEntryInf& e, const AsciiFontView& font, int nominal, float ds,
                F&& place);

class AsciiInf : public TaskInf {
public:
    static constexpr int kEntries = 320;
    static constexpr int kPasses = 5;

    SprtInf glyph;
    SprtInf glyph2; // bound to sprite 98, not drawn
    AsciiEntryInf entries[kEntries];
    int32_t count = 0;
    // The style: what the next queued text takes.
    uint32_t color = 0xFFFFFFFF;
    uint32_t outlineColor = 0xFF000000;
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t shadow = 0;
    int32_t kind = 0;
    int32_t pass = 0;
    int32_t life = 0;
    int32_t hAlign = 1; // 0 centred on x, 2 ending at x, else starting at x
    int32_t vAlign = 1; // 0 centred on y, 2 ending at y, else starting at y
    float angle = 0.0f;
    int32_t nominalAdvance = 9;
    SprtGroupInf* fontFile = nullptr;
    SprtID loadingMark;
    funcChainInf* passNodes[kPasses] = {}; // pass 0 is the task's draw node

    AsciiInf();
    ~AsciiInf() override;
    // Allocates, sets the default style, publishes g_asciiInf and runs init;
    // null (and nothing published) when init fails.
    static AsciiInf* create();
    // Loads the font file of the display scale and registers the nodes,
    // disabled: 0, or -1 when the font file cannot be loaded.
    int init();
    void enable() override;

    [[gnu::format(gnu_printf, 3, 4)]] void print(const Vec3Inf& pos, const char* format, ...);
    [[gnu::format(gnu_printf, 3, 4)]] void printSmall(const Vec3Inf& pos, const char* format, ...);
    // print (small false: an outlined kind queues its outline first) or
    // printSmall (small true) of formatted arguments.
    void printArgs(const Vec3Inf& pos, bool small, const char* format, va_list args);
    void queueText(const Vec3Inf& pos, const char* text);
    void resetStyle();
    void showLoadingMark(SprtInf* parent);
    void hideLoadingMark();
    SprtGroupInf* getFontGroup() const { return fontFile; }

    static int expire(void* owner);
    void drawPass(int pass);
    void drawEntry(const AsciiEntryInf& e);
};

extern AsciiInf* g_asciiInf;

// The font file of a display scale.
const char* asciiFontFileName(float displayScale);
// Colours the current style for row `row` of a menu: disabled, plain or the
// cursor (blinking with `timer`); the cursor row is nudged by half of entry
// `nudge` of the nudge table when nudge > 0.
void setMenuItemColor(Vec3Inf* pos, int row, const MenuSelectInf& select, int timer, int nudge);

#include "game/base/ascii_layout.h"
