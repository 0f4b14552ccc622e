// The fourteen font kinds of the on-screen text: which sprite of the font
// file draws a character, how far the pen moves and how tall a line is.
// Shared by the text overlay and the font files' writer, so the files hold a
// glyph at every number the kinds can ask for. Plain C++.
#pragma once

#include <cstdint>

namespace ascii {

constexpr int kKinds = 14;

// Base sprite of the number-font table of kinds 4/5, 11 and 10.
constexpr int kTableBPlain = 239;
constexpr int kTableBOutline = 254;
constexpr int kTableBOutlined = 269;

// Capitals, digits and signs (kinds 2 and 3); lower case draws as capitals.
constexpr int tableA(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return 213 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 213 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 196 + (c - '0');
    switch (c) {
    case '/':
        return 206;
    case ':':
        return 207;
    case '-':
        return 208;
    case '*':
        return 209;
    case '%':
        return 210;
    case '.':
        return 211;
    case '+':
        return 212;
    case '$':
        return 287;
    default:
        return c + 148;
    }
}

// The number font (kinds 4, 5, 10, 11) from its base sprite.
constexpr int tableB(int base, uint8_t c)
{
    if (c >= '0' && c <= '9')
        return base + (c - '0');
    switch (c) {
    case '/':
        return base + 10;
    case '.':
        return base + 11;
    case 's':
        return base + 12;
    case '*':
        return base + 13;
    case ',':
        return base + 14;
    default:
        return base + c - 48;
    }
}

// The sprite that draws character c in a kind; kinds outside 0..13 draw as
// kind 0. The result may lie outside a short font file: callers check.
constexpr int glyph(int kind, uint8_t c)
{
    switch (kind) {
    case 1:
        return c + 66;
    case 2:
    case 3:
        return tableA(c);
    case 4:
    case 5:
        return tableB(kTableBPlain, c);
    case 6:
        return c + 288;
    case 7:
        return c + 484;
    case 8:
        return c + 386;
    case 9:
        return c + 582;
    case 10:
        return tableB(kTableBOutlined, c);
    case 11:
        return tableB(kTableBOutline, c);
    case 12:
        return c < 32 ? 841 - c : c + 680;
    case 13:
        return c < 32 ? 941 - c : c + 780;
    default:
        return c - 32;
    }
}

// Kinds whose advance comes from the glyph's own sprite.
constexpr bool proportional(int kind)
{
    return (kind >= 6 && kind <= 9) || kind == 12 || kind == 13;
}

// The kind whose sprites give a proportional kind its widths (an outline
// kind measures with the kind it outlines).
constexpr int measureKind(int kind)
{
    return kind == 8 ? 6 : kind == 9 ? 7 : kind == 13 ? 12 : kind;
}

// The kind printed first, in the outline colour, under an outlined kind; -1
// for kinds without an outline.
constexpr int outlineKind(int kind)
{
    switch (kind) {
    case 6:
        return 8;
    case 7:
        return 9;
    case 10:
        return 11;
    case 12:
        return 13;
    default:
        return -1;
    }
}

// Line height in logical pixels.
constexpr float lineHeight(int kind)
{
    constexpr float h[kKinds] = {14, 9, 10, 10, 16, 16, 16, 23.5f, 16, 23.5f, 16, 16, 11.5f, 11.5f};
    return kind >= 0 && kind < kKinds ? h[kind] : h[0];
}

// The logical advance of a fixed-width kind for character c; `nominal` is
// the style's advance of kind 0. For proportional kinds, their nominal one.
constexpr float fixedAdvance(int kind, uint8_t c, int nominal)
{
    switch (kind) {
    case 1:
        return 6;
    case 2:
    case 3:
        return c == '.' ? 4 : 7;
    case 4:
    case 5:
    case 10:
    case 11:
        return c == ',' ? 4 : 12;
    case 6:
    case 8:
        return 12;
    case 7:
    case 9:
        return 17.5f;
    case 12:
    case 13:
        return 7;
    default:
        return static_cast<float>(nominal);
    }
}

// Whether the number font's ',' of this kind sits lower than the line.
constexpr bool dropsComma(int kind, uint8_t c)
{
    return c == ',' && (kind == 4 || kind == 5 || kind == 10 || kind == 11);
}

// Texture sampling of a kind's glyphs.
enum class Sampling : uint8_t { Linear, Point, PointWhenScaled };
constexpr Sampling sampling(int kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 4:
    case 10:
    case 11:
        return Sampling::Linear;
    case 3:
    case 5:
        return Sampling::Point;
    default:
        return Sampling::PointWhenScaled;
    }
}

// Proportional glyph sprites are drawn at half their size times the display
// scale and advance by their width / (3 - display scale): a font file for
// display scale s stores them at (3 - s) x s times the logical size with a
// drawing scale of 2 / ((3 - s) x s), so both come out at the logical size
// times s.
constexpr float proportionalResolution(float displayScale)
{
    return (3.0f - displayScale) * displayScale;
}

// The loading mark's sprite and script in every font file; the pop-up
// digits of the bonus numbers (three fading steps of ten digits and a minus).
constexpr int kLoadingMarkSprite = 1036;
constexpr int kLoadingMarkScript = 17;
constexpr int kPopUpDigits = 289;
constexpr int kPopUpScript = 289;
constexpr int kFontSprites = 1037;

} // namespace ascii
