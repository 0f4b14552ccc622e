/*
 * Runs each screen effect as a calc step that advances a timer and works out an alpha or a shake
 * offset, plus, for all but shakes, a draw callback that fills the screen with the colour. A step
 * that returns kChainDestroy ends the effect, and the destroy callback deletes the object. The
 * fill bypasses the sprite batch, so it has to flush queued sprites first and tell the sprite
 * controller afterwards.
 */
#include "core/screen.h"

#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/window.h"

#include <d3d9.h>

int g_screenEffectsStop = 0;

namespace {

int fadeOutStep(ScreenInf& s)
{
    if (g_screenEffectsStop)
        return kChainDestroy;
    if (s.param1 != 0) {
        // The colour thins out from opaque: with a duration of 60, timer 15 gives 255 - 63.75,
        // truncated to 191.
        const int a = static_cast<int>(255.0f - s.timer.currentF * 255.0f / s.param1);
        s.alpha = a > 0 ? a : 0;
    }
    if (s.timer.current >= s.param1)
        return kChainDestroy;
    timerTick(s.timer);
    return kChainNext;
}

int fadeInStep(ScreenInf& s)
{
    if (g_screenEffectsStop)
        return kChainDestroy;
    if (s.param1 != 0) {
        if (s.timer.current < s.param1) {
            const int a = static_cast<int>(s.timer.currentF * 255.0f / s.param1);
            s.alpha = a > 0 ? a : 0;
        } else {
            s.alpha = 255;
        }
    }
    // The full colour stays up until the timer is two past the duration, so the effect does not
    // vanish as it reaches 255.
    if (s.timer.current >= s.param1 + 2)
        return kChainDestroy;
    // While play holds fades the timer stands still, and the alpha already set goes on being
    // drawn.
    if (anyPlayFlag(kPlayHoldsFades))
        return kChainNext;
    timerTick(s.timer);
    return kChainNext;
}

int holdStep(ScreenInf& s)
{
    // This effect does not look at g_screenEffectsStop; only its own timer ends it.
    s.alpha = 255;
    if (s.timer.current >= s.param1)
        return kChainDestroy;
    timerTick(s.timer);
    return kChainNext;
}

float shakeOffset(float amplitude)
{
    switch (rand32(g_randAux) % 3) {
    case 1:
        return amplitude;
    case 2:
        return -amplitude;
    default:
        return 0.0f;
    }
}

int shakeStep(ScreenInf& s)
{
    if (g_screenEffectsStop)
        return kChainDestroy;
    timerTick(s.timer);
    // This test also keeps a duration of 0 from reaching the division below.
    if (s.timer.current >= s.param1)
        return kChainDestroy;
    // The amplitude runs in a straight line from param2 to param3: from 4 to 0 over 20, timer 5
    // gives 3.
    const float a =
        static_cast<float>(s.param3 - s.param2) * s.timer.currentF / static_cast<float>(s.param1) +
        static_cast<float>(s.param2);
    // Each axis separately draws minus a, 0 or plus a, so some frames do not move at all. The
    // draws come from g_randAux and leave the play generator's sequence alone.
    const float x = shakeOffset(a);
    const float y = shakeOffset(a);
    ViewInf* views = g_mother.views;
    views[kViewGameArea].origins[kOriginWhole][0] = x;
    views[kViewGameArea].origins[kOriginWhole][1] = y;
    // A slot outside 0 to 2 falls back to the whole-screen pair, which keeps the array index in
    // range.
    const int slot = (s.viewSlot >= 0 && s.viewSlot <= 2) ? s.viewSlot : kOriginWhole;
    const float scale = g_mainWindow.renderScale;
    for (int v = 0; v < 3; ++v) {
        views[v].origins[slot][0] = x * scale;
        views[v].origins[slot][1] = y * scale;
    }
    return kChainNext;
}

} // namespace

ScreenInf* ScreenInf::create(int type, int p1, int p2, int p3, int, int drawPriority, int viewSlot)
{
    ScreenInf* s = new ScreenInf();
    s->flags = 2;
    s->viewSlot = viewSlot;
    s->calcNode = newEnabledCalcNode(&ScreenInf::calc, kCalcScreenEffect, s);
    s->calcNode->onDestroy = &ScreenInf::destroy;
    if (type != kScreenShake)
        s->drawNode = newEnabledDrawNode(&ScreenInf::drawFill, drawPriority, s);
    s->timer.current = 0;
    s->timer.previous = -1;
    s->timer.currentF = 0.0f;
    // Type 3 starts opaque, so a draw that comes before its first step already covers the view;
    // the other types start transparent.
    s->alpha = type == kScreenFadeOutHere ? 255 : 0;
    s->type = type;
    s->param1 = p1;
    s->param2 = p2;
    s->param3 = p3;
    return s;
}

ScreenInf::~ScreenInf() = default;

int ScreenInf::step()
{
    switch (type) {
    case kScreenFadeOut:
    case kScreenFadeOutHere:
        return fadeOutStep(*this);
    case kScreenFadeIn:
    case kScreenFadeInFull:
        return fadeInStep(*this);
    case kScreenHold:
        return holdStep(*this);
    case kScreenShake:
        return shakeStep(*this);
    default:
        return kChainDestroy;
    }
}

int ScreenInf::calc(void* owner)
{
    return static_cast<ScreenInf*>(owner)->step();
}

int ScreenInf::destroy(void* owner)
{
    delete static_cast<ScreenInf*>(owner);
    return 0;
}

int ScreenInf::drawFill(void* owner)
{
    ScreenInf* s = static_cast<ScreenInf*>(owner);
    // Sprites already queued belong to the view now selected, so they are flushed before the
    // switch.
    if (s->type == kScreenFadeOut || s->type == kScreenFadeInFull) {
        if (g_sprtCtrl)
            g_sprtCtrl->flushBatch();
        g_mother.selectView(kViewFull);
    }
    const RECT r{0, 0, g_mainWindow.fullScreenWidth, g_mainWindow.fullScreenHeight};
    // Alpha fills the top byte and param2 gives only the lower 24 bits: alpha 128 with 0xFF0000
    // makes 0x80FF0000.
    fillScreenRect(r, (static_cast<D3DCOLOR>(s->alpha) << 24) |
                          (static_cast<D3DCOLOR>(s->param2) & 0xFFFFFF));
    return kChainNext;
}

void fillScreenRect(const RECT& rect, D3DCOLOR color)
{
    IDirect3DDevice9* d = g_mother.device;
    if (!d)
        return;
    if (g_sprtCtrl)
        g_sprtCtrl->flushBatch();
    // Pre-transformed vertices skip the view transform, so the sprite controller's screen offset
    // has to be added by hand.
    const float ox = g_sprtCtrl ? g_sprtCtrl->screenOffsetX : 0.0f;
    const float oy = g_sprtCtrl ? g_sprtCtrl->screenOffsetY : 0.0f;
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    static_assert(sizeof(Vertex) == 20);
    const float l = static_cast<float>(rect.left) + ox, t = static_cast<float>(rect.top) + oy;
    const float r = static_cast<float>(rect.right) + ox, b = static_cast<float>(rect.bottom) + oy;
    const Vertex v[4] = {
        {l, t, 0.0f, 1.0f, color},
        {r, t, 0.0f, 1.0f, color},
        {l, b, 0.0f, 1.0f, color},
        {r, b, 0.0f, 1.0f, color},
    };
    // Both colour and alpha come from the vertex alone, so a texture that is still bound has no
    // effect.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
    // DrawPrimitiveUP unsets vertex stream 0 and the vertex format has changed, so the controller
    // must not rely on its earlier device state.
    if (g_sprtCtrl)
        g_sprtCtrl->invalidateAfterDirectDraw();
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}
