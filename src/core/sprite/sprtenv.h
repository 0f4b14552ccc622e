// What the sprite engine reads of the window, the device and the supervisor,
// in one place: the sprite engine reaches them only through here.
#pragma once

#include <d3d9.h>

#include <cstdint>

struct ViewInf;

float sprtRenderScale();
// The game picture's size in pixels: 640x480 times the render scale.
int sprtScreenWidth();
int sprtScreenHeight();
IDirect3DDevice9* sprtDevice();
// Quit requested (run flags 0x20 or 0x40): loader waits give up.
bool sprtQuitRequested();

// The supervisor's current view (null before the views exist).
const ViewInf* sprtCurrentView();
// Makes one of the supervisor's four views current.
void sprtSelectView(int view);
// Makes a view record current with the camera and viewport of one side.
const ViewInf& sprtUseSideView(int record, int side);
// Where the game picture lies in the current render target: the borderless
// modes draw it centred in a larger back buffer.
void sprtPictureCorner(float* x, float* y);
// The supervisor's cached fog and depth-write switches, and one render state
// set after flushing the batch.
void sprtSetFog(bool on);
void sprtSetZWrite(bool on);
void sprtSetRenderState(D3DRENDERSTATETYPE state, DWORD value);

// A whole file from the data archive (or from disk) in a block freed with
// std::free; null when it cannot be read.
uint8_t* sprtLoadFile(const char* name, uint32_t* size, bool fromDisk);
