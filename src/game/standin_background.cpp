/*
 * Records fog fade requests and packs four fog channels into one 32-bit colour.
 */
#include "game/standin_background.h"

BackGroundInf* g_backGroundInf = nullptr;

namespace {

uint32_t channelByte(float c)
{
    // The negated test also turns NaN into 0, which c <= 0 would let through to the cast.
    if (!(c > 0.0f))
        return 0;
    return c >= 255.0f ? 255u : static_cast<uint32_t>(c);
}

} // namespace

void BackGroundInf::startFogFade(int frames, int mode, const BackGroundFogInf& target)
{
    fogFrames = frames;
    fogMode = mode;
    fogTarget = target;
    ++fogFades;
}

BackGroundFogInf makeFogParam(float start, float end, float c0, float c1, float c2, float c3)
{
    BackGroundFogInf f{start, end, {c0, c1, c2, c3}, 0};
    // c0 takes the lowest byte: 255, 128, 0, 255 packs to 0xFF0080FF.
    f.color =
        channelByte(c0) | channelByte(c1) << 8 | channelByte(c2) << 16 | channelByte(c3) << 24;
    return f;
}
