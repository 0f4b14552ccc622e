// The game's render pipeline on a real device: a device of a chosen size
// with a depth buffer, the supervisor's render phases and the sprite
// manager's layers in one draw chain, the screen file of the demo data, and
// frames drawn through the whole chain and read back.
#pragma once

#include "core/sprite/sprtctrl.h"
#include "writers/imagewriter.h"
#include "kept_globals.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <string>

// Opens the demo archive (written once per program) with the test's own
// sprite file "screen_test.anm" beside the demo members, and without the
// member `missing` when one is named.
void openDemoArchive(const std::string& missing = "");

// A device of one back-buffer size, made once per size for the program.
IDirect3DDevice9* screenDevice(int width, int height);

// The supervisor and window fields a test changes come back after it.
class ScreenTest : public GlobalsTest {
protected:
    // Back-buffer size and display scale of the fixture.
    virtual int width() const { return 640; }
    virtual int height() const { return 480; }
    virtual float scale() const { return 1.0f; }

    void SetUp() override;
    void TearDown() override;

    // Loads the demo screen file into slot 0 as the supervisor's and takes
    // its surfaces (initScreenFrame).
    SprtGroupInf* loadScreenFile();
    // Draws one frame through the draw chain and reads the back buffer
    // (unless `read` is false: reading back costs more than drawing).
    ImageArgb drawFrame(bool read = true);
    // An instance of a test sprite file (slot 21): script 0 shows a 16x16
    // white quad.
    SprtInf* make(int side, float x, float y, int layer, uint8_t renderType = 0);
    // What a fresh boot finds: scene words, run flags, log, no surfaces.
    static void resetForBoot();

    IDirect3DDevice9* dev = nullptr;
    SprtGroupInf* sprites = nullptr;
};

// The bounding box of the pixels a predicate picks; empty (x0 > x1) when none.
struct PixelBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x0 > x1; }
    float cx() const { return (x0 + x1) / 2.0f; }
    float cy() const { return (y0 + y1) / 2.0f; }
};
PixelBox boxOf(const ImageArgb& img, uint32_t rgb, int tolerance = 24);
// Whether a pixel lies within `tolerance` of a colour in red, green and blue.
bool nearColour(uint32_t pixel, uint32_t rgb, int tolerance);
