// Free text (menus, names, dialogue) is drawn with GDI fonts into one
// off-screen bitmap and copied into the texture area of a sprite. This owns
// the fourteen fonts, the bitmap, the soft outline made from GDI's output and
// the copy into a Direct3D texture. Main thread only: the bitmap, its DC and
// the fonts are single shared resources.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

struct TextDibInf {
    int32_t format; // Direct3D pixel format; -1 when there is no bitmap
    int32_t width;  // 1024
    int32_t rows;   // 128 rows used of the 129 made
    int32_t imageBytes;
    int32_t stride; // bytes per row
    HDC dc;
    HGDIOBJ oldBitmap;
    HBITMAP bitmap;
    uint8_t* bits;

    TextDibInf();
    ~TextDibInf();
};

extern TextDibInf g_textDib;
constexpr int kTextFonts = 14;
extern HFONT g_textFonts[kTextFonts];
extern int32_t g_meiryoFound;

// Detects the Meiryo face, makes the text bitmap (A4R4G4B4, else A8R8G8B8)
// and the fourteen fonts.
void initFonts();
void deleteFonts();
bool createTextDib(int format);
bool releaseTextDib();

// The font of a font type: types above 13 use type 9's, negative types have
// none (null).
HFONT textFontOf(int fontType);

// Renders one line of Shift-JIS text at x (with `spacing` pixels from one
// character to the next when non-zero, else as one string), optionally with
// an outline, and copies it into `dst` of the texture's top level. The result
// is the copy's; negative when nothing could be drawn.
int drawTextToTexture(const RECT& dst, int x, int lineHeight, D3DCOLOR textColor,
                      D3DCOLOR outlineColor, const char* text, IDirect3DTexture9* texture,
                      int fontType, int spacing, bool outline);

// The rows the text passes work on for a line height: twice the height (at
// least 17) plus 16, never more than the bitmap has.
int textWorkingRows(int lineHeight);

// The bitmap passes, exposed for tests. Each works on the first `rows` rows.
bool invertTextAlpha(int rows);
void haloTextAlpha(int rows);
void bleedTextColour(int rows);
