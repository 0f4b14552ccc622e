// Drawing on the real device: a frame rendered through the sprite renderer,
// read back as an image, written out for a person to look at, and compared
// pixel by pixel.
#pragma once

#include "sprite_support.h"

#include "writers/imagewriter.h"

#include <functional>
#include <string>

class DeviceScene : public SprtTest {
protected:
    void SetUp() override;
    // Begins a scene cleared to `clear` with the default render states and
    // the full-screen view, runs `draw`, flushes and reads the back buffer.
    ImageArgb renderFrame(uint32_t clear, const std::function<void()>& draw);
};

// Draws every layer in the order of the manager's draw nodes.
void drawAllLayers();

// Reads the back buffer (or any render target) into an image.
ImageArgb readSurface(IDirect3DSurface9* surface);
// Writes the image to "shots\<name>" beside the test program.
void saveShot(const ImageArgb& img, const std::string& name);
// Whether two colours agree within `tolerance` in red, green and blue.
::testing::AssertionResult samePixel(uint32_t actual, uint32_t expected, int tolerance = 10);
#define EXPECT_PIXEL(actual, expected) EXPECT_TRUE(samePixel((actual), (expected)))
