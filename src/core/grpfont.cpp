/*
 * Draws a line of text with GDI into one shared bitmap and copies the result into a Direct3D 9
 * texture. GDI leaves no usable alpha, so the alpha channel is rebuilt around the drawing:
 * inverted before it, inverted again after it, then extended by a halo and a colour bleed.
 * initFonts has to run first, since without a bitmap or a font drawTextToTexture only returns -1.
 * The fonts, the bitmap and its DC are globals reused by every draw, and each draw wipes what the
 * last one left.
 */
#include "core/grpfont.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

TextDibInf g_textDib;
HFONT g_textFonts[kTextFonts];
int32_t g_meiryoFound;

namespace {

constexpr int kDibWidth = 1024;
constexpr int kDibRows = 128;
// One row more than is used, as the bitmap was always made.
constexpr int kDibAllocRows = 129;

// Ties a Direct3D format number to the bit depth and channel masks that give a GDI bitmap the same
// pixel layout. An alpha mask of 0 marks a format without alpha, and the alpha passes leave those
// formats alone.
struct DibFormat {
    int32_t format;
    int bits;
    uint32_t a, r, g, b;
};

constexpr DibFormat kDibFormats[] = {
    {22, 32, 0, 0xFF0000, 0xFF00, 0xFF},   {21, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {24, 16, 0, 0x7C00, 0x3E0, 0x1F},      {23, 16, 0, 0xF800, 0x7E0, 0x1F},
    {25, 16, 0x8000, 0x7C00, 0x3E0, 0x1F}, {26, 16, 0xF000, 0xF00, 0xF0, 0xF},
};

// "メイリオ", "ＭＳ ゴシック", "ＭＳ 明朝"
const wchar_t kMeiryo[] = L"\x30e1\x30a4\x30ea\x30aa";
const wchar_t kMsGothic[] = L"\xff2d\xff33 \x30b4\x30b7\x30c3\x30af";
const wchar_t kMsMincho[] = L"\xff2d\xff33 \x660e\x671d";

enum Face : uint8_t { kFaceMeiryo, kFaceGothic, kFaceMincho };

struct FontSpec {
    Face face;
    int height;
    int weight;
};

// One font type in both variants. g_meiryoFound picks the same column for the whole table, so the
// two sets are never mixed.
struct FontRow {
    FontSpec meiryoSet;
    FontSpec fallbackSet;
};

// Indexed by font type. Where Meiryo stands in for Gothic it is half as tall again, such as 48 for
// 32, except in types 2 and 6, where 16 stands for 15; copyToTexture makes the same exception for
// its row offset.
constexpr FontRow kFontRows[kTextFonts] = {
    {{kFaceMeiryo, 48, 400}, {kFaceGothic, 32, 400}},
    {{kFaceMincho, 32, 600}, {kFaceMincho, 32, 600}},
    {{kFaceMeiryo, 16, 400}, {kFaceGothic, 15, 700}},
    {{kFaceMincho, 15, 700}, {kFaceMincho, 15, 700}},
    {{kFaceMeiryo, 60, 400}, {kFaceGothic, 40, 400}},
    {{kFaceMincho, 40, 600}, {kFaceMincho, 40, 600}},
    {{kFaceMeiryo, 16, 400}, {kFaceGothic, 15, 700}},
    {{kFaceMincho, 15, 700}, {kFaceMincho, 15, 700}},
    {{kFaceMeiryo, 42, 400}, {kFaceGothic, 28, 400}},
    {{kFaceMeiryo, 36, 400}, {kFaceGothic, 24, 400}},
    {{kFaceMeiryo, 90, 400}, {kFaceGothic, 60, 400}},
    {{kFaceMeiryo, 96, 400}, {kFaceGothic, 64, 400}},
    {{kFaceMincho, 64, 600}, {kFaceMincho, 64, 600}},
    {{kFaceMeiryo, 72, 400}, {kFaceGothic, 48, 400}},
};

const DibFormat* findFormat(int format)
{
    for (const DibFormat& f : kDibFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

int CALLBACK meiryoProc(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM)
{
    // The enumeration passes an ENUMLOGFONTEXW behind the LOGFONTW pointer, and only the larger
    // structure has the full name.
    const ENUMLOGFONTEXW* e = reinterpret_cast<const ENUMLOGFONTEXW*>(lf);
    if (std::wcscmp(e->elfFullName, kMeiryo) == 0) {
        g_meiryoFound = 1;
        // Zero ends the enumeration at the first match.
        return 0;
    }
    return 1;
}

void detectMeiryo()
{
    // Cleared first, because the callback can only set it and is not called at all when no font
    // matches.
    g_meiryoFound = 0;
    HDC screen = GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::wcscpy(lf.lfFaceName, kMeiryo);
    EnumFontFamiliesExW(screen, &lf, meiryoProc, 0, 0);
    ReleaseDC(nullptr, screen);
}

HFONT makeFont(const FontSpec& f)
{
    const wchar_t* name = f.face == kFaceMeiryo   ? kMeiryo
                          : f.face == kFaceGothic ? kMsGothic
                                                  : kMsMincho;
    // Fixed pitch; the two older faces also name the Roman family.
    const DWORD pitch = f.face == kFaceMeiryo ? FIXED_PITCH : (FIXED_PITCH | FF_ROMAN);
    return CreateFontW(f.height, 0, 0, 0, f.weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, pitch, name);
}

// For the 16-bit formats only. The stride counts bytes, so the offset is added before the cast.
uint16_t* row16(int y)
{
    return reinterpret_cast<uint16_t*>(g_textDib.bits + static_cast<size_t>(y) * g_textDib.stride);
}

uint32_t* row32(int y)
{
    return reinterpret_cast<uint32_t*>(g_textDib.bits + static_cast<size_t>(y) * g_textDib.stride);
}

// Swaps the channel order and drops alpha: a D3DCOLOR keeps red in bits 16-23, a COLORREF in the
// low byte, so 0xFFFF8000 becomes 0x000080FF.
COLORREF gdiColour(D3DCOLOR c)
{
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Shift-JIS to UTF-16, cut at 256 characters.
std::wstring toWide(const char* text)
{
    std::wstring out;
    if (!text)
        return out;
    const int n = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    // The length of -1 makes the count include the terminator, so 1 means empty text and 0 a
    // failed conversion.
    if (n <= 1)
        return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(932, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    if (out.size() > 256)
        out.resize(256);
    return out;
}

// The outline is the same text drawn several times at small offsets in the outline colour; the
// body goes on last so that it covers the middle. All passes use the font and background mode the
// caller has set on the DC.
void drawPasses(const std::wstring& text, int x, D3DCOLOR textColor, D3DCOLOR outlineColor,
                int spacing, bool outline)
{
    HDC dc = g_textDib.dc;
    const int len = static_cast<int>(text.size());
    if (spacing != 0) {
        for (int k = 0; k < len; ++k) {
            // The cell starts two pixels left of the character, leaving room for the outline. With
            // x 10 and spacing 20, the second character has c = 28: its body is at 30 and its
            // outline copies at 28 and 32.
            const int c = x - 2 + k * spacing;
            const wchar_t* ch = text.data() + k;
            if (outline) {
                SetTextColor(dc, gdiColour(outlineColor));
                static constexpr int kAt[4][2] = {{4, 4}, {0, 4}, {4, 0}, {0, 0}};
                for (const auto& at : kAt)
                    TextOutW(dc, c + at[0], at[1], ch, 1);
            }
            SetTextColor(dc, gdiColour(textColor));
            TextOutW(dc, c + 2, 2, ch, 1);
        }
        return;
    }
    const int c = x + 2;
    if (outline) {
        SetTextColor(dc, gdiColour(outlineColor));
        // Around the body at (c, 2) these are the four diagonal steps of one pixel and the four
        // straight steps of two.
        static constexpr int kAt[8][2] = {{1, 1}, {-1, 1}, {1, 3}, {-1, 3},
                                          {2, 2}, {-2, 2}, {0, 0}, {0, 4}};
        for (const auto& at : kAt)
            TextOutW(dc, c + at[0], at[1], text.data(), len);
    }
    SetTextColor(dc, gdiColour(textColor));
    TextOutW(dc, c, 2, text.data(), len);
}

// Copies without scaling: source and target rectangles have the same size, limited by the bitmap
// and not by the texture. Gives -1 for a missing texture or an empty rectangle, else the HRESULT.
int copyToTexture(const RECT& dst, int fontType, IDirect3DTexture9* texture)
{
    const int w = std::min<int>(dst.right - dst.left, kDibWidth);
    int h = dst.bottom - dst.top;
    if (!texture || w <= 0 || h <= 0)
        return -1;
    // Meiryo's taller line is cut six rows lower.
    const int top = g_meiryoFound && fontType != 2 && fontType != 6 ? 6 : 0;
    // With the offset of 6 at most 122 rows remain, which keeps the source inside the used rows.
    h = std::min(h, kDibRows - top);
    RECT src{0, top, w, top + h};
    RECT to{dst.left, dst.top, dst.left + w, dst.top + h};
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return hr;
    hr = D3DXLoadSurfaceFromMemory(
        surface, nullptr, &to, g_textDib.bits, static_cast<D3DFORMAT>(g_textDib.format),
        static_cast<UINT>(g_textDib.stride), nullptr, &src, D3DX_FILTER_NONE, 0);
    // GetSurfaceLevel added a reference, which is given back whether or not the copy worked.
    surface->Release();
    return hr;
}

} // namespace

TextDibInf::TextDibInf()
    : format(-1), width(0), rows(0), imageBytes(0), stride(0), dc(nullptr), oldBitmap(nullptr),
      bitmap(nullptr), bits(nullptr)
{
}

TextDibInf::~TextDibInf()
{
    // releaseTextDib works on the global and not on this object, so another instance going away
    // must not trigger it.
    if (this == &g_textDib)
        releaseTextDib();
}

// The old bitmap goes first, so after any failure, an unknown format included, there is none and
// g_textDib is in its empty state.
bool createTextDib(int format)
{
    releaseTextDib();
    const DibFormat* f = findFormat(format);
    if (!f)
        return false;
    // 2048 or 4096 bytes. Both are multiples of 4, so this equals GDI's own row size and no
    // padding has to be counted.
    const int stride = kDibWidth * f->bits / 8;
    BITMAPV4HEADER h{};
    h.bV4Size = sizeof h;
    h.bV4Width = kDibWidth;
    // A negative height makes the bitmap top-down, so row 0 is the top line and lies first in
    // memory, as the row helpers and the texture copy expect.
    h.bV4Height = -kDibAllocRows;
    h.bV4Planes = 1;
    h.bV4BitCount = static_cast<WORD>(f->bits);
    // Formats 22 and 24 are GDI's default layouts for their depths; the others need the masks
    // below to be read.
    h.bV4V4Compression = format == 22 || format == 24 ? BI_RGB : BI_BITFIELDS;
    h.bV4SizeImage = static_cast<DWORD>(stride * kDibRows);
    h.bV4RedMask = f->r;
    h.bV4GreenMask = f->g;
    h.bV4BlueMask = f->b;
    h.bV4AlphaMask = f->a;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    HDC dc = bmp ? CreateCompatibleDC(screen) : nullptr;
    ReleaseDC(nullptr, screen);
    if (!bmp || !dc || !bits) {
        if (dc)
            DeleteDC(dc);
        if (bmp)
            DeleteObject(bmp);
        return false;
    }
    std::memset(bits, 0, static_cast<size_t>(stride) * kDibAllocRows);
    TextDibInf& d = g_textDib;
    d.format = format;
    d.width = kDibWidth;
    d.rows = kDibRows;
    d.imageBytes = stride * kDibRows;
    d.stride = stride;
    d.dc = dc;
    // The DC's first bitmap is kept because it has to be selected back before ours can be deleted.
    d.oldBitmap = SelectObject(dc, bmp);
    d.bitmap = bmp;
    d.bits = static_cast<uint8_t*>(bits);
    return true;
}

bool releaseTextDib()
{
    TextDibInf& d = g_textDib;
    if (!d.bitmap)
        return false;
    if (d.dc) {
        // GDI does not delete a bitmap that is still selected into a DC, so it is swapped out
        // before the DC and the bitmap go.
        SelectObject(d.dc, d.oldBitmap);
        DeleteDC(d.dc);
    }
    DeleteObject(d.bitmap);
    d.format = -1;
    d.width = d.rows = d.imageBytes = d.stride = 0;
    d.dc = nullptr;
    d.oldBitmap = nullptr;
    d.bitmap = nullptr;
    d.bits = nullptr;
    return true;
}

// Detection comes first because its flag picks the font set. May be called again: the bitmap is
// remade and each old font is deleted before its slot is filled.
void initFonts()
{
    detectMeiryo();
    // Format 21 is the fallback. haloTextAlpha does nothing there, so such text gets no soft edge.
    if (!createTextDib(26))
        createTextDib(21);
    for (int i = 0; i < kTextFonts; ++i) {
        if (g_textFonts[i])
            DeleteObject(g_textFonts[i]);
        g_textFonts[i] =
            makeFont(g_meiryoFound ? kFontRows[i].meiryoSet : kFontRows[i].fallbackSet);
    }
}

void deleteFonts()
{
    releaseTextDib();
    for (HFONT& f : g_textFonts) {
        if (f)
            DeleteObject(f);
        f = nullptr;
    }
}

HFONT textFontOf(int fontType)
{
    if (fontType < 0)
        return nullptr;
    return g_textFonts[fontType >= kTextFonts ? 9 : fontType];
}

// The minimum makes a height of 15 count as 17, giving 50 rows; from a height of 56 on the limit
// of 128 applies.
int textWorkingRows(int lineHeight)
{
    return std::min(2 * std::max(lineHeight, 17) + 16, kDibRows);
}

// Run once before and once after the drawing, with the same row count: rows inverted only once
// would stay opaque where nothing was drawn. False means no bitmap or a format it doesn't handle.
bool invertTextAlpha(int rows)
{
    TextDibInf& d = g_textDib;
    if (!d.bits)
        return false;
    rows = std::clamp(rows, 0, kDibRows);
    switch (d.format) {
    case 21:
        for (int y = 0; y < rows; ++y) {
            uint32_t* p = row32(y);
            for (int x = 0; x < d.width; ++x)
                p[x] ^= 0xFF000000u;
        }
        return true;
    case 26:
        for (int y = 0; y < rows; ++y) {
            uint16_t* p = row16(y);
            for (int x = 0; x < d.width; ++x) {
                // Not a plain bit flip: 15 becomes 0 and every other value becomes 15, so a second
                // run leaves just 0 or 15.
                const uint16_t a = p[x] >> 12;
                p[x] = static_cast<uint16_t>((p[x] & 0x0FFF) | (a == 15 ? 0 : 0xF000));
            }
        }
        return true;
    case 25:
        for (int y = 0; y < rows; ++y) {
            uint16_t* p = row16(y);
            for (int x = 0; x < d.width; ++x)
                p[x] ^= 0x8000;
        }
        return true;
    default:
        return false;
    }
}

// Gives each fully transparent pixel next to the text an alpha from its eight neighbours, straight
// ones counting double. Needs the 0 or 15 alphas of the second inversion.
void haloTextAlpha(int rows)
{
    TextDibInf& d = g_textDib;
    if (!d.bits || d.format != 26)
        return;
    rows = std::clamp(rows, 0, kDibRows);
    // Neighbours are read from a copy, as otherwise new halo pixels would feed the next ones and
    // the edge would spread. Being static, the buffer is reused between calls.
    static std::vector<uint16_t> copy;
    copy.assign(reinterpret_cast<uint16_t*>(d.bits),
                reinterpret_cast<uint16_t*>(d.bits) + static_cast<size_t>(rows) * d.width);
    const int w = d.width;
    auto alpha = [&](int x, int y) -> int {
        // The last column has no right-hand neighbour.
        if (x < 0 || x >= w)
            return 0;
        return copy[static_cast<size_t>(y) * w + x] >> 12;
    };
    // The first and last rows are skipped because alpha() checks only x, and y - 1 or y + 1 would
    // leave the copy.
    for (int y = 1; y + 1 < rows; ++y) {
        uint16_t* p = row16(y);
        for (int x = 1; x < w; ++x) {
            if (p[x] >> 12)
                continue;
            const int sum =
                2 * (alpha(x, y - 1) + alpha(x, y + 1) + alpha(x - 1, y) + alpha(x + 1, y)) +
                alpha(x - 1, y - 1) + alpha(x + 1, y - 1) + alpha(x - 1, y + 1) +
                alpha(x + 1, y + 1);
            // One opaque straight neighbour gives 30 / 14 = 2, a lone diagonal one 1, and all
            // eight 180 / 14 = 12, so the halo stays below full alpha.
            p[x] = static_cast<uint16_t>((p[x] & 0x0FFF) | ((sum / 14) << 12));
        }
    }
}

// Gives fully transparent pixels the mean colour of their non-transparent straight neighbours and
// leaves their alpha at 0. It can work in place: a pixel it fills still has alpha 0 and so is
// never a source for the next one.
void bleedTextColour(int rows)
{
    TextDibInf& d = g_textDib;
    if (!d.bits || (d.format != 21 && d.format != 26))
        return;
    rows = std::clamp(rows, 0, kDibRows);
    const int w = d.width;
    static constexpr int kNear[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const bool wide = d.format == 21;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t self = wide ? row32(y)[x] : row16(y)[x];
            if (wide ? (self >> 24) : (self >> 12))
                continue;
            int sum[3] = {}, n = 0;
            for (const auto& o : kNear) {
                const int nx = x + o[0], ny = y + o[1];
                if (nx < 0 || nx >= w || ny < 0 || ny >= kDibRows)
                    continue;
                const uint32_t q = wide ? row32(ny)[nx] : row16(ny)[nx];
                if (wide ? !(q >> 24) : !(q >> 12))
                    continue;
                const int shift = wide ? 8 : 4, mask = wide ? 0xFF : 0xF;
                for (int c = 0; c < 3; ++c)
                    sum[c] += static_cast<int>((q >> (shift * c)) & mask);
                ++n;
            }
            if (n == 0)
                continue;
            if (wide) {
                row32(y)[x] =
                    static_cast<uint32_t>((sum[2] / n) << 16 | (sum[1] / n) << 8 | (sum[0] / n));
            } else {
                // The 4-bit format takes half the mean, so a single neighbour with a channel of 15
                // gives 7; the 32-bit branch keeps the full mean.
                row16(y)[x] = static_cast<uint16_t>((sum[2] / n / 2) << 8 | (sum[1] / n / 2) << 4 |
                                                    (sum[0] / n / 2));
            }
        }
    }
}

int drawTextToTexture(const RECT& dst, int x, int lineHeight, D3DCOLOR textColor,
                      D3DCOLOR outlineColor, const char* text, IDirect3DTexture9* texture,
                      int fontType, int spacing, bool outline)
{
    TextDibInf& d = g_textDib;
    HFONT font = textFontOf(fontType);
    if (!font || !d.bits)
        return -1;
    // Alpha has to start at 0 everywhere, or the first inversion would not make the working rows
    // opaque.
    std::memset(d.bits, 0, static_cast<size_t>(d.stride) * kDibAllocRows);
    const std::wstring wide = toWide(text);
    HGDIOBJ old = SelectObject(d.dc, font);
    const int rows = textWorkingRows(lineHeight);
    // Every pixel opaque before GDI draws; GDI clears the alpha of what it
    // touches, so a second inversion leaves only the drawn pixels opaque.
    invertTextAlpha(rows);
    SetBkMode(d.dc, TRANSPARENT);
    drawPasses(wide, x, textColor, outlineColor, spacing, outline);
    // The font is taken out of the DC again so that deleteFonts and initFonts can delete it.
    SelectObject(d.dc, old);
    // GDI may batch its calls; the passes below touch the bitmap memory directly and must not run
    // before the drawing has landed there.
    GdiFlush();
    invertTextAlpha(rows);
    // The halo comes before the bleed, so halo pixels already count as non-transparent when the
    // bleed looks for neighbours.
    haloTextAlpha(rows);
    bleedTextColour(rows);
    return copyToTexture(dst, fontType, texture);
}
