/*
 * Keeps a ring of small numbers for one side of the field, lifts and ages them each calc and draws
 * them as digit quads. addNumber splits a value into digits and starts its timer; update moves the
 * number and retires it; draw reads the same timer to choose each digit's sprite and spacing, and
 * uses the player's distance for the alpha. One glyph sprite serves for each digit in turn, so it
 * is set up afresh before each push. The instance is reached through its side's row, which create
 * fills and the destructor clears.
 */
#include "game/field/smallscore.h"

#include "core/config.h"
#include "core/frameorder.h"
#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "core/view.h"
#include "game/base/ascii.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cstring>
#include <new>

namespace {

// The font sprites of a digit: plain, then three fading steps.
constexpr int kFadeBases[3] = {289, 300, 310};

const Vec3Inf* playerPos(const SideTaskRow* row)
{
    return row && row->player ? &row->player->pos : nullptr;
}

} // namespace

SmallScoreInf::SmallScoreInf()
{
    std::memset(numbers, 0, sizeof numbers);
    glyph.initDefaults();
}

SmallScoreInf* SmallScoreInf::create(int s)
{
    SmallScoreInf* t = new (std::nothrow) SmallScoreInf();
    if (!t)
        return nullptr;
    t->fontFile = g_asciiInf ? g_asciiInf->getFontGroup() : nullptr;
    t->calcNode = newCalcNode(&SmallScoreInf::update, kCalcSmallScore, t);
    t->drawNode = newDrawNode(&SmallScoreInf::draw, kDrawSmallScore, t);
    if (t->fontFile)
        t->fontFile->setupSprt(&t->glyph, kGlyphScript);
    t->side = s != 0 ? 1 : 0;
    t->row = sideTaskRow(t->side);
    t->row->smallScore = t;
    return t;
}

SmallScoreInf::~SmallScoreInf()
{
    glyph.freeExtra();
    if (row && row->smallScore == this)
        row->smallScore = nullptr;
}

void deleteSmallScore(int side)
{
    SideTaskRow* row = sideTaskRow(side);
    delete row->smallScore;
    row->smallScore = nullptr;
}

void SmallScoreInf::addNumber(const Vec3Inf* pos, int value, int)
{
    // The index wraps at the next call, so an eleventh number takes the entry of the first even if
    // that one is still showing.
    if (next >= kRing)
        next = 0;
    SmallScoreNumberInf& n = numbers[next];
    n.active = 1;
    // Any negative value is shown as the lone minus glyph, without its amount.
    if (value < 0) {
        n.digits[0] = kMinusGlyph;
        n.digitCount = 1;
    } else {
        int count = 0;
        // The loop runs once even for 0, which gives one digit; 120 is stored as 0, 2, 1 with a
        // count of 3.
        do {
            n.digits[count++] = static_cast<uint8_t>(value % 10);
            value /= 10;
        } while (value > 0 && count < 12);
        n.digitCount = static_cast<uint8_t>(count);
    }
    n.colour = 0xFFFFFFFF;
    timerSet(n.timer, 0);
    n.pos = pos ? *pos : Vec3Inf{};
    n.speed = 1.0f;
    ++next;
}

int SmallScoreInf::update(void* owner)
{
    SmallScoreInf* t = static_cast<SmallScoreInf*>(owner);
    setSprtSide(t->side);
    for (SmallScoreNumberInf& n : t->numbers) {
        if (!n.active)
            continue;
        n.pos.y -= n.speed * g_gameSpeed;
        // The speed decays geometrically, so at game speed 1 a number rises just under 20 pixels
        // in its life: 1 / (1 - 0.95).
        n.speed *= 0.95f;
        timerTick(n.timer);
        if (n.timer.current > kLife)
            n.active = 0;
    }
    return kChainNext;
}

uint8_t SmallScoreInf::alphaAt(int64_t d)
{
    if (d > 16384)
        return 255;
    // Between 64 and 128 pixels the alpha climbs linearly with the squared distance: d = 10240
    // gives 128 + 64 = 192.
    if (d > 4096) {
        // 128 at 64 pixels up to 255 at 128: a byte, so the top stays 255.
        const int64_t a = 128 + ((d - 4096) * 128) / 12288;
        return static_cast<uint8_t>(a > 255 ? 255 : a);
    }
    return 128;
}

int SmallScoreInf::glyphSprite(int digit, int k, int n, int t)
{
    if (digit == kMinusGlyph)
        return kGlyphScript + kMinusGlyph;
    // Each digit starts to fade two frames after the one on its left. With n = 3 the leftmost has
    // f = 46: plain below 46, first fade below 50, second below 54, then gone. The rightmost ends
    // at 58, within kLife.
    const int f = 52 - 2 * n + 2 * k;
    for (int step = 0; step < 3; ++step)
        if (t < f + 4 * step)
            return kFadeBases[step] + digit;
    return -1;
}

float SmallScoreInf::digitStep(int t, float fraction)
{
    // A fraction of zero or less is caught here, before it would become the divisor.
    return t >= 8 || fraction <= 0.0f ? 8.0f : 8.0f / fraction;
}

int SmallScoreInf::draw(void* owner)
{
    SmallScoreInf* t = static_cast<SmallScoreInf*>(owner);
    if (!g_sprtCtrl || !t->fontFile)
        return kChainNext;
    MotherInf& m = g_mother;
    selectViewSide(0, t->side);
    // The numbers are flat quads in playfield coordinates: the batch's origin
    // becomes the top centre of the side's field. Another task that draws
    // on this view sets it up anew.
    const D3DVIEWPORT9& vp = m.views[0].sideViewports[t->side];
    g_sprtCtrl->originX = static_cast<float>(vp.X) + static_cast<float>(vp.Width) * 0.5f;
    g_sprtCtrl->originY = static_cast<float>(vp.Y);
    g_sprtCtrl->viewKey = -1;
    m.disableZWrite();
    m.setRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    if (!(m.config.flags & ConfigInf::kFlagNoFog))
        m.disableFog();
    const Vec3Inf* player = playerPos(t->row);
    SprtInf& g = t->glyph;
    for (SmallScoreNumberInf& n : t->numbers) {
        const int frame = n.timer.current;
        // Added later in the frame than this side's calc: shown from the next.
        if (!n.active || frame == 0)
            continue;
        const int count = n.digitCount;
        const float w = digitStep(frame, n.timer.currentF);
        // Without a player d stays 0, which gives alpha 128.
        int64_t d = 0;
        if (player) {
            const int64_t dx = static_cast<int64_t>(n.pos.x - player->x);
            const int64_t dy = static_cast<int64_t>(n.pos.y - player->y);
            d = dx * dx + dy * dy;
        }
        const uint32_t alpha = alphaAt(d);
        float x = n.pos.x - count * w * 0.5f;
        for (int k = 0; k < count; ++k) {
            const int digit = n.digits[count - 1 - k];
            const int sprite = glyphSprite(digit, k, count, frame);
            if (sprite >= 0) {
                t->fontFile->setSprite(&g, sprite);
                g.pos = Vec3Inf{x, n.pos.y, n.pos.z};
                g.color = (n.colour & 0x00FFFFFF) | (alpha << 24);
                g.calcQuad();
                g_sprtCtrl->pushQuad(&g, 0);
            }
            // The step is taken for a vanished digit too, so the remaining ones keep their places.
            x += w;
        }
    }
    return kChainNext;
}
