// The text layout of the on-screen text: widths, alignments and where each
// glyph of a queued text goes. Included by ascii.h; the drawing and the
// tests share it.
#pragma once

#include "core/sprite/sprtgroup.h"
#include "game/base/asciikinds.h"

namespace asciilayout {

// How far the pen moves for character c, in screen pixels. Proportional
// kinds take it from the glyph's sprite (outline kinds from the sprite of the
// kind they outline); a glyph missing from the file moves like the kind's
// nominal advance.
inline float advance(const AsciiFontView& font, int kind, uint8_t c, float sx, int nominal,
                     float ds)
{
    if (ascii::proportional(kind)) {
        const int s = ascii::glyph(ascii::measureKind(kind), c);
        if (font.has(s))
            return font.sprites[s].width / (3.0f - ds) * sx;
    }
    return ascii::fixedAdvance(kind, c, nominal) * sx * ds;
}

} // namespace asciilayout

inline float asciiTextWidth(const AsciiEntryInf& e, const AsciiFontView& font, int nominal,
                            float ds)
{
    float w = 0;
    for (const char* p = e.text; *p; ++p)
        w += asciilayout::advance(font, e.kind, static_cast<uint8_t>(*p), e.scaleX, nominal, ds);
    return w;
}

template <typename F>
int asciiLayout(const AsciiEntryInf& e, const AsciiFontView& font, int nominal, float ds, F&& place)
{
    const int kind = e.kind;
    float left = 0;
    if (e.hAlign == 0)
        left = -asciiTextWidth(e, font, nominal, ds) * 0.5f;
    else if (e.hAlign == 2)
        left = -asciiTextWidth(e, font, nominal, ds);
    // H already holds scale y, and a line feed multiplies by it once more.
    const float h = ascii::lineHeight(kind) * e.scaleY;
    float line = 0;
    if (e.vAlign == 0)
        line = -h * 0.5f * ds;
    else if (e.vAlign == 2)
        line = -h * ds;
    const bool spaceIsGlyph = kind >= 6 && kind <= 9;
    // Until the first glyph the pen moves by the kind's nominal advance, then
    // by the advance of the glyph drawn last.
    float current = ascii::fixedAdvance(kind, ' ', nominal) * e.scaleX * ds;
    float pen = left;
    int drawn = 0;
    for (const char* p = e.text; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\n') {
            pen = left;
            line += h * e.scaleY * ds;
            continue;
        }
        const int sprite = ascii::glyph(kind, c);
        if ((c == ' ' && !spaceIsGlyph) || !font.has(sprite)) {
            pen += current;
            continue;
        }
        const float drop = ascii::dropsComma(kind, c) ? 3.0f * ds : 0.0f;
        place(AsciiGlyphPlace{sprite, pen, line + drop});
        ++drawn;
        current = asciilayout::advance(font, kind, c, e.scaleX, nominal, ds);
        pen += current;
    }
    return drawn;
}
