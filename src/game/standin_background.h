// Stand-in for the stage background until it exists: the sprite file that
// enemy scripts reach as their last anm index, and the fog fades they ask
// for (recorded).
#pragma once

#include "core/funcchain.h"
#include "core/view.h"

struct SprtGroupInf;

class BackGroundInf : public TaskInf {
public:
    // Fades the fog to `target` over `frames` frames in interpolation mode
    // `mode`.
    void startFogFade(int frames, int mode, const BackGroundFogInf& target);

    SprtGroupInf* sprtGroup = nullptr;
    int32_t fogFrames = 0, fogMode = 0, fogFades = 0;
    BackGroundFogInf fogTarget{};
};

// A fog of the distances and the four channel values (blue, green, red,
// alpha), packed as the channels truncated into bytes.
BackGroundFogInf makeFogParam(float start, float end, float c0, float c1, float c2, float c3);

// The stage background while one exists.
extern BackGroundInf* g_backGroundInf;
