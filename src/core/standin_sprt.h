// Stand-in for the sprite manager until the sprite engine exists: the few
// members the main loop, the views, the screen effects and the captures use.
// It draws nothing.
#pragma once

#include <cstdint>

struct SprtCtrlInf {
    // Render-state cache of the renderer (what direct drawing invalidates).
    int32_t textureKey = -1;
    uint8_t blendMode = 0;
    uint8_t vertexMode = 0;
    uint8_t stageMode = 0;
    uint8_t filter = 0;
    uint8_t fogCache = 0;
    const void* lastSprite = nullptr;

    // Offsets handed over by the views.
    float screenOffsetX = 0, screenOffsetY = 0;
    float originX = 0, originY = 0;
    float sideOffsetX = 0, sideOffsetY = 0;

    // Screen-capture requests: anm slot (negative = none), texture index,
    // destination x, y, w, h, source x, y, w, h.
    int32_t captures[4][10];

    SprtCtrlInf();
    void flushBatch() {}
    void createQuadVertexBuffer() {}
    void releaseQuadVertexBuffer() {}
    // What setting the default render states does to the cache.
    void invalidateAfterReset()
    {
        textureKey = -1;
        blendMode = 11;
        vertexMode = 0xff;
    }
    // What drawing an untextured rectangle does to the cache.
    void invalidateAfterDirectDraw()
    {
        textureKey = -1;
        blendMode = 11;
        vertexMode = 0xff;
        lastSprite = nullptr;
    }
    // The texture-streaming pump: 0 when nothing failed.
    int postloadAnim() { return 0; }
};

extern SprtCtrlInf* g_sprtCtrl;

void beginSprtFrame();
void releaseAnimRenderTargets();
void recreateAnimRenderTargets();
