// Inside the sprite renderer: what its files share, and the few entry points
// that the script machine and tests reach.
#pragma once

#include "core/sprite/sprtctrl.h"

#include <cstddef>
#include <cstdint>

// pushQuad flags.
enum : int {
    kPushSnap = 0x1,        // round the corners to pixel centres
    kPushKeepColours = 0x2, // the caller coloured the vertices
};

// Vertex formats.
constexpr unsigned long kFvfScreenTex = 0x144; // XYZRHW | DIFFUSE | TEX1
constexpr unsigned long kFvfScreen = 0x44;     // XYZRHW | DIFFUSE
constexpr unsigned long kFvfQuad = 0x102;      // XYZ | TEX1
constexpr unsigned long kFvf3D = 0x142;        // XYZ | DIFFUSE | TEX1

// The factor the display-scale mode gives sizes: the render scale for modes
// 1 and 5, half of it for 2 and 6, else 1. Positions follow their own rule
// (modes 1 and 3, 2 and 4; SprtInf::toWorldPos), so modes 3 and 4 scale only
// where an instance is and 5 and 6 only how large it is.
float sprtSizeScale(const SprtInf* s);

// Vertices of an instance's own strip: twice its integer variable 0, never
// more than its vertex room holds (none when the block is something else).
int sprtVertexCount(const SprtInf* s, size_t vertexSize);

// The four screen corners as the drawing computes them (before the view's
// offsets); false without a manager.
bool sprtScreenCorners(SprtInf* s, Vec2Inf corners[4]);

// Render type 10, the wobbling disc: its set-up (run when an instruction sets
// the type), its tick and its draw.
void initRenderType10(SprtInf* s);
int tickRenderType10(SprtInf* s);
int drawRenderType10(SprtInf* s);

// Where printed text starts in a sprite of `width` image pixels: centred,
// right-aligned, or at 2 x `x`; `length` is the text's length in bytes.
enum class SprtTextAlign { Centre, Right, At };
int sprtTextStartX(SprtTextAlign align, float width, int fontType, int length, int x);

// One of the draw chain's layer passes: the layer it draws and whether it
// forgets the current view first, so that its layer sets its own up.
struct SprtLayerPassInf {
    int layer;
    bool resetView;
};
// Pass 0..SprtCtrlInf::kLayerPasses-1 in chain order.
const SprtLayerPassInf& sprtLayerPass(int pass);
