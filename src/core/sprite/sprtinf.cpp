/*
 * Sets up a sprite instance, manages its extra-data block and answers where it stands in the
 * world. A new instance is all zero bytes, and initDefaults then gives it usable scales, colours,
 * timers and empty list nodes. World queries start from the instance's own values and climb
 * posParent recursively until they reach an instance without a parent or one flagged
 * kSprtDetached. Sprite and script lookups go through g_sprtCtrl by slot number, so they can come
 * back null.
 */
#include "core/sprite/sprtinf.h"

#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool followsParent(const SprtInf* s)
{
    return s->posParent && !(s->flags & kSprtDetached);
}

} // namespace

void SprtMatrix::identity()
{
    std::memset(m, 0, sizeof m);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

SprtInf::SprtInf()
{
    zeroAll();
}

SprtInf::~SprtInf()
{
    freeExtra();
    id.value = 0;
    offset = -1;
}

// Forgets extraData without freeing it, so a block that is still held must go through freeExtra
// first.
void SprtInf::zeroAll()
{
    std::memset(static_cast<void*>(this), 0, sizeof(SprtInf));
}

// Overwrites the links without unlinking them; on an instance still in a list, the neighbours
// would keep pointing at it.
void SprtInf::resetNodes()
{
    for (ListLinkInf* n : {&listNode, &drawNode, &childNode, &childrenHead, &freeNode}) {
        *n = ListLinkInf{};
        n->node = this;
    }
}

void SprtInf::resetTimers(int previous, int current, float fraction)
{
    for (TimerInf* t : {&scriptTime, &ageTimer}) {
        timerSet(*t, current);
        // Written after timerSet, so the caller's previous and fraction stand whatever that call
        // stored.
        t->previous = previous;
        t->currentF = fraction;
    }
}

void SprtInf::initDefaults()
{
    scale = scale2 = texScale = Vec2Inf{1.0f, 1.0f};
    modelMatrix.identity();
    color = 0xFFFFFFFF;
    vars.randRange = 1.0f;
    vars.randAngleRange = kPi;
    vars.randIntRange = 65536;
    posParent = parent = nullptr;
    // Also clears flags, originMode and displayScaleMode, which lie inside the block; the nonzero
    // defaults must therefore be set after it.
    std::memset(&drawable, 0,
                offsetof(SprtTmplInf, interpsMayRun) + 1 - offsetof(SprtTmplInf, drawable));
    drawable = 1;
    visible = 1;
    pauseMode = 1;
    resetTimers(-999999, 0, 0.0f);
    tickFunc = drawFunc = destroyFunc = interruptFunc = selectFunc = 0;
    deleteState = 0;
    resetNodes();
}

void* SprtInf::allocExtra(int size)
{
    // The old block goes even when size is zero or the allocation fails. This also clears
    // vertexRoom, so a caller that wants it set does so after the call.
    freeExtra();
    if (size <= 0)
        return nullptr;
    extraData = std::calloc(1, static_cast<size_t>(size));
    extraSize = extraData ? size : 0;
    return extraData;
}

void SprtInf::freeExtra()
{
    std::free(extraData);
    extraData = nullptr;
    extraSize = 0;
    vertexRoom = 0;
}

void SprtInf::setInterrupt(int n)
{
    if (interruptFunc)
        callSprtInterruptFunc(this, n);
    // There is one pending slot: a second interrupt before the first is consumed replaces it. The
    // callback has already run, so a value it stores here is overwritten.
    pendingInterrupt = n;
}

int SprtInf::interruptAndTick(int n)
{
    setInterrupt(n);
    return update();
}

void SprtInf::startAlphaInterp(int duration, int mode, uint8_t from, uint8_t to)
{
    interpStartInt(alphaInterp, duration, mode, from, to);
    interpsMayRun = 1;
}

void SprtInf::startColor2Interp(int duration, int mode, const uint8_t from[3], const uint8_t to[3])
{
    // The byte arrays are handed over in reverse order: {10, 20, 30} becomes Color3Inf{30, 20,
    // 10}.
    interpStartColor(color2Interp, duration, mode, Color3Inf{from[2], from[1], from[0]},
                     Color3Inf{to[2], to[1], to[0]});
    interpsMayRun = 1;
    if (colorMode == 0)
        colorMode = 1;
}

SprtGroupInf* SprtInf::getScriptGroup()
{
    return g_sprtCtrl ? g_sprtCtrl->group(scriptSlot) : nullptr;
}

SprtDataInf* SprtInf::getSpriteData()
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->group(spriteSlot) : nullptr;
    if (!g || !g->sprites || spriteIndex < 0 || spriteIndex >= g->spriteCount)
        return nullptr;
    return &g->sprites[spriteIndex];
}

void SprtInf::setRotationZ(float angle)
{
    rotation.z = angle;
    rotationChanged = 1;
}

// Takes the value of the topmost instance reached; the slowdown of those below it is ignored, not
// multiplied in.
float SprtInf::getSlowdown()
{
    SprtInf* s = this;
    while (s->posParent && !(s->flags & kSprtDetached))
        s = s->posParent;
    return s->slowdown;
}

// Turns an offset into a screen position in place. With the turn and scale flags set, (10, 0)
// under a parent turned a quarter becomes (0, 10), a parent scale of (2, 3) makes it (0, 30), and
// a parent at (100, 50) gives (100, 80). Scaling after the turn works along the unturned axes.
void SprtInf::toWorldPos(Vec3Inf& v)
{
    float scaleBy = 1.0f;
    if (displayScaleMode == 1 || displayScaleMode == 3)
        scaleBy = sprtRenderScale();
    else if (displayScaleMode == 2 || displayScaleMode == 4)
        scaleBy = sprtRenderScale() * 0.5f;
    if (scaleBy != 1.0f)
        v = Vec3Inf{v.x * scaleBy, v.y * scaleBy, v.z * scaleBy};
    if (followsParent(this)) {
        if (flags & kSprtTurnWithParent) {
            float r = posParent->rotation.z;
            float c = std::cos(r), s = std::sin(r);
            float x = v.x * c - v.y * s;
            float y = v.x * s + v.y * c;
            v.x = x;
            v.y = y;
        }
        if (flags & kSprtScaleWithParent) {
            v.x *= posParent->scale.x;
            v.y *= posParent->scale.y;
        }
        Vec3Inf p;
        posParent->getWorldPos(&p);
        v = Vec3Inf{v.x + p.x, v.y + p.y, v.z + p.z};
        // The origin shift below already came in through the topmost ancestor's position; adding
        // it here would count it twice.
        return;
    }
    if (originMode == 0)
        return;
    // On a 1280 by 960 screen, mode 1 adds (640, 256). Other nonzero modes add the render scale
    // times 16 cut to a whole number, so 24 at a scale of 1.5.
    int w = sprtScreenWidth(), h = sprtScreenHeight();
    v.x += static_cast<float>(w / 2);
    if (originMode == 1)
        v.y += static_cast<float>((h - 448) / 2);
    else
        v.y += static_cast<float>(static_cast<int>(sprtRenderScale() * 16.0f));
}

void SprtInf::getWorldPos(Vec3Inf* out)
{
    Vec3Inf v{pos.x + entityPos.x + posOffset.x, pos.y + entityPos.y + posOffset.y,
              pos.z + entityPos.z + posOffset.z};
    toWorldPos(v);
    *out = v;
}

// Follows the same parent chain as getWorldPos but leaves out display scale, parent scale and
// screen origin.
void SprtInf::getRawWorldPos(Vec3Inf* out)
{
    Vec3Inf v{pos.x + entityPos.x + posOffset.x, pos.y + entityPos.y + posOffset.y,
              pos.z + entityPos.z + posOffset.z};
    if (followsParent(this)) {
        if (flags & kSprtTurnWithParent) {
            float r = posParent->rotation.z;
            float c = std::cos(r), s = std::sin(r);
            float x = v.x * c - v.y * s;
            float y = v.x * s + v.y * c;
            v.x = x;
            v.y = y;
        }
        Vec3Inf p;
        posParent->getRawWorldPos(&p);
        v = Vec3Inf{v.x + p.x, v.y + p.y, v.z + p.z};
    }
    *out = v;
}

// The result points at this instance's own worldRotation, which the next call overwrites.
Vec3Inf* SprtInf::getWorldRotation()
{
    worldRotation = rotation;
    if (followsParent(this)) {
        Vec3Inf* p = posParent->getWorldRotation();
        worldRotation.x += p->x;
        worldRotation.y += p->y;
        worldRotation.z += p->z;
        // Folded only after being added above, so this call's sum uses the angles as they were.
        rotation.x = normalizeAngle(rotation.x);
        rotation.y = normalizeAngle(rotation.y);
        rotation.z = normalizeAngle(rotation.z);
    }
    return &worldRotation;
}

// Parent scale counts here even without kSprtScaleWithParent, which governs only the position
// offset in toWorldPos.
float SprtInf::getWorldScaleX()
{
    return scale.x * (followsParent(this) ? posParent->getWorldScaleX() : 1.0f);
}

float SprtInf::getWorldScaleY()
{
    return scale.y * (followsParent(this) ? posParent->getWorldScaleY() : 1.0f);
}

float SprtInf::getWorldScale2X()
{
    return scale2.x * (followsParent(this) ? posParent->getWorldScale2X() : 1.0f);
}

float SprtInf::getWorldWidth()
{
    return (followsParent(this) ? posParent->getWorldScaleX() : 1.0f) * scale.x * width;
}

float SprtInf::getWorldHeight()
{
    return (followsParent(this) ? posParent->getWorldScaleY() : 1.0f) * scale.y * height;
}

void SprtInf::setLayer(int l)
{
    layer = l;
    if (l >= 3 && l <= 19)
        originMode = 1;
    else if (l >= 20 && l <= 23)
        originMode = 2;
    else
        originMode = 0;
    bool scaled = (l >= 20 && l <= 36) || (l >= 43 && l <= 51);
    // A display scale flagged as set explicitly survives a layer change. Layers outside the scaled
    // ranges leave the mode as it was.
    if (scaled && !(flags & kSprtDisplayScaleSet))
        displayScaleMode = 1;
}

void SprtInf::setSprite(int n)
{
    if (SprtGroupInf* g = getScriptGroup())
        g->setSprite(this, n);
}

void SprtInf::setSpriteFrom(SprtGroupInf* g, int n)
{
    if (!g)
        return;
    g->setSprite(this, n);
    // Makes getSpriteData look in this group instead of the script's own, so the two slots may
    // differ afterwards.
    spriteSlot = g->slot;
}
