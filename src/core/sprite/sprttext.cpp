// Pictures made while the game runs: text printed into a sprite's own
// rectangle of its texture and parts of a surface copied into a texture.
#include "core/sprite/sprtdraw.h"

#include "core/grpfont.h"

#include <d3dx9.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Line heights by font type.
constexpr float kLineHeights[kTextFonts] = {16.5f, 16.5f, 16.5f, 16.5f, 20.5f, 20.5f, 20.5f,
                                            20.5f, 14.0f, 12.0f, 30.0f, 32.0f, 32.0f, 24.0f};

// Shared end of the three print methods: turns the sprite's texture rectangle and alignment into a
// drawing call and marks the sprite drawable. A sprite without sprite data is left untouched.
void printInto(SprtCtrlInf& c, SprtInf* s, uint32_t textColor, uint32_t outlineColor, int fontType,
               int x, int spacing, SprtTextAlign align, const char* text)
{
    // The line-height table has one row per font type; others are refused.
    if (fontType < 0 || fontType >= kTextFonts)
        return;
    const SprtDataInf* d = s->getSpriteData();
    if (!d)
        return;
    const RECT r{static_cast<LONG>(d->left), static_cast<LONG>(d->top), static_cast<LONG>(d->right),
                 static_cast<LONG>(d->bottom)};
    int height = static_cast<int>(kLineHeights[fontType]);
    if (height <= 0)
        height = 17;
    if (height <= 8) {
        s->drawable = 1;
        return;
    }
    // Counts bytes, not characters, so a two-byte character takes two places in the alignment sum.
    const int n = static_cast<int>(std::strlen(text));
    const int start = sprtTextStartX(align, d->width, fontType, n, x);
    const bool outline = !(s->flags & kSprtNoTextShadow);
    // Quads already queued must draw with the old pixels.
    c.flushBatch();
    // The key in the sprite data selects the texture, and the rectangle limits the text to this
    // sprite's part of it. Spacing is doubled here just as sprtTextStartX doubles x.
    drawTextToTexture(r, start, height, textColor, outline ? outlineColor : 0, text,
                      c.getTexture(d->key), fontType, 2 * spacing, outline);
    s->drawable = 1;
}

// Makes a rectangle of the surface, or all of it when rect is null, fully opaque by setting the
// alpha bits and leaving the colour alone. Formats other than the three listed are not changed.
void forceAlpha(IDirect3DSurface9* surface, const RECT* rect)
{
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return;
    int bytes;
    uint32_t mask;
    switch (desc.Format) {
    case D3DFMT_A8R8G8B8:
        bytes = 4;
        mask = 0xFF000000u;
        break;
    case D3DFMT_A4R4G4B4:
        bytes = 2;
        mask = 0xF000;
        break;
    case D3DFMT_A1R5G5B5:
        bytes = 2;
        mask = 0x8000;
        break;
    default:
        return;
    }
    RECT whole{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const RECT& r = rect ? *rect : whole;
    D3DLOCKED_RECT lr;
    if (FAILED(surface->LockRect(&lr, &r, 0)))
        return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    for (int y = 0; y < h; ++y) {
        // The locked pointer already stands at the rectangle's top left corner, so rows and
        // columns count from 0 and r.left and r.top must not be added again. Rows are Pitch bytes
        // apart.
        uint8_t* row = static_cast<uint8_t*>(lr.pBits) + static_cast<ptrdiff_t>(y) * lr.Pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + x * bytes, bytes);
            v |= mask;
            std::memcpy(row + x * bytes, &v, bytes);
        }
    }
    surface->UnlockRect();
}

// Looks up a texture by separate slot and entry numbers. Unlike the masked entry of a key, this
// one can be negative, so both ends of the range are checked. The reference stays with the group.
IDirect3DTexture9* entryTexture(SprtCtrlInf& c, int slot, int entry)
{
    SprtGroupInf* g = c.group(slot);
    if (!g || !g->textures || entry < 0 || entry >= g->entryCount)
        return nullptr;
    return g->textures[entry].texture;
}

} // namespace

// Finds the left edge of a text of length bytes within width. Font type 0 has height 16.5, so each
// byte takes 16 units: ten bytes in a width of 256 start at 256 - 160 = 96 for Right and at 128 -
// 80 = 48 for Centre. Text wider than the field gives a negative start. Other alignments ignore
// the width and double x, so 20 becomes 40.
int sprtTextStartX(SprtTextAlign align, float width, int fontType, int length, int x)
{
    if (fontType < 0 || fontType >= kTextFonts)
        return 0;
    const float h = kLineHeights[fontType];
    const float n = static_cast<float>(length);
    switch (align) {
    case SprtTextAlign::Centre:
        return static_cast<int>(width * 0.5f - (h * 0.5f - 0.25f) * n);
    case SprtTextAlign::Right:
        return static_cast<int>(width - (h - 0.5f) * n);
    default:
        return 2 * x;
    }
}

// Formats like printf and centres the result in the sprite. Text beyond 1279 bytes is cut off.
void SprtCtrlInf::printTextCentered(SprtInf* s, uint32_t textColor, uint32_t outlineColor,
                                    int fontType, int spacing, const char* format, ...)
{
    char text[1280];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printInto(*this, s, textColor, outlineColor, fontType, 0, spacing, SprtTextAlign::Centre, text);
}

// As printTextCentered, but the text ends at the sprite's right edge.
void SprtCtrlInf::printTextRight(SprtInf* s, uint32_t textColor, uint32_t outlineColor,
                                 int fontType, int spacing, const char* format, ...)
{
    char text[1280];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printInto(*this, s, textColor, outlineColor, fontType, 0, spacing, SprtTextAlign::Right, text);
}

// Starts the text at twice x from the sprite's left edge. The buffer is smaller than in the
// aligned versions: only 127 bytes are kept.
void SprtCtrlInf::printTextAt(SprtInf* s, uint32_t textColor, uint32_t outlineColor, int fontType,
                              int x, int spacing, const char* format, ...)
{
    char text[128];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printInto(*this, s, textColor, outlineColor, fontType, x, spacing, SprtTextAlign::At, text);
}

// Copies src of the surface into dst of an entry's texture; a null rectangle means the whole
// surface on that side. A missing texture or source does nothing.
void SprtCtrlInf::copySurfaceToTexture(int slot, int entry, IDirect3DSurface9* source,
                                       const RECT* dst, const RECT* src)
{
    IDirect3DTexture9* tex = entryTexture(*this, slot, entry);
    if (!tex || !source)
        return;
    // Quads waiting in the batch may use this texture, so they are drawn before its pixels change.
    flushBatch();
    IDirect3DSurface9* level = nullptr;
    if (FAILED(tex->GetSurfaceLevel(0, &level)))
        return;
    // Rectangles of different size are stretched by nearest texel, without blending. The alpha
    // that came with the source is then overwritten in dst alone, so the rest of the texture keeps
    // its transparency.
    if (SUCCEEDED(D3DXLoadSurfaceFromSurface(level, nullptr, dst, source, nullptr, src,
                                             D3DX_FILTER_POINT, 0)))
        forceAlpha(level, dst);
    level->Release();
}
