// The Direct3D device: creation and reset over the resolution table, the
// default render states, the clock, presentation with its recovery, screen
// captures and screenshots.
#pragma once

#include <d3d9.h>

// Seconds since start-up (the performance counter when there is one); any
// thread may call it.
double getClockSeconds();

// Fills the presentation parameters and makes the device; 0 or 1.
int createDevice();
// The device loop over the resolution table; 0 or -1.
int createOrResetDevice(bool reset);
void setDefaultRenderStates();
// Present, and on failure release, reset and rebuild what a reset needs.
void presentWithRecovery();
// Before a device reset and before the device goes: the query that marks
// the frame presented last (made again at the next present).
void releaseFrameQuery();
// Copies requested back-buffer areas into sprite textures and saves a
// screenshot when the screenshot button was pressed.
void serviceCaptures();
// The resolution rows tried for a device, in order.
struct ResolutionRow {
    int width, height;
};
extern const ResolutionRow kResolutionTable[16];
