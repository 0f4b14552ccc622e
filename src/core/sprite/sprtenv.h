// What the sprite engine reads of the window, the device and the supervisor,
// in one place.
#pragma once

#include <d3d9.h>

#include <cstdint>

float sprtRenderScale();
// The game picture's size in pixels: 640x480 times the render scale.
int sprtScreenWidth();
int sprtScreenHeight();
IDirect3DDevice9* sprtDevice();
// Quit requested (run flags 0x20 or 0x40): loader waits give up.
bool sprtQuitRequested();

// A whole file from the data archive (or from disk) in a block freed with
// std::free; null when it cannot be read.
uint8_t* sprtLoadFile(const char* name, uint32_t* size, bool fromDisk);
