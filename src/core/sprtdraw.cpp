// The renderer's side of the sprite manager. The batch is not drawn here
// yet: the flushes and the frame start keep their places in the main loop,
// and the state-cache rules are those the drawing code relies on.
#include "core/sprtctrl.h"

void SprtCtrlInf::flushBatch() {}

void SprtCtrlInf::createQuadVertexBuffer() {}

void SprtCtrlInf::releaseQuadVertexBuffer() {}

void SprtCtrlInf::invalidateAfterReset()
{
    textureKey = -1;
    blendMode = 11;
    vertexMode = 0xff;
}

void SprtCtrlInf::invalidateAfterDirectDraw()
{
    textureKey = -1;
    blendMode = 11;
    vertexMode = 0xff;
    lastSprite = nullptr;
}

void beginSprtFrame() {}
