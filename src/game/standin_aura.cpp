/*
 * Tests points and rectangles for contact with a side's round aura. AuraCtrlInf is the gate: it
 * passes a test on to its aura object only while activeFrames is positive or the aura reports
 * itself active, and answers 0 otherwise. create links the task into the side's row, and the
 * destructor takes it out.
 */
#include "game/standin_aura.h"

#include "core/frameorder.h"
#include "core/geometry.h"
#include "game/status.h"

#include <new>

int AuraInf::hitTestPoint(const Vec3Inf* pos, float r)
{
    const float dx = pos->x - motion.pos.x, dy = pos->y - motion.pos.y;
    const float reach = radius + r;
    // Comparing squares saves the root, and merely touching is no contact: radius 30 and r 10
    // reach 40, so an offset of (24, 32) gives 1600 >= 1600 and returns 0.
    if (dx * dx + dy * dy >= reach * reach)
        return 0;
    // Purifying wins when both flags are set.
    return purifying ? -2 : destroying ? -1 : 1;
}

int AuraCtrlInf::hitTestPoint(const Vec3Inf* pos, float r)
{
    // activeFrames can be positive with no aura object, hence the second null test.
    if (activeFrames > 0 || (aura && aura->isActive()))
        return aura ? aura->hitTestPoint(pos, r) : 0;
    return 0;
}

int AuraInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return hitCircleRect(*centre, length, width, angle, motion.pos, radius) ? 1 : 0;
}

int AuraCtrlInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    if (activeFrames > 0 || (aura && aura->isActive()))
        return aura ? aura->hitTestRect(centre, angle, length, width) : 0;
    return 0;
}

namespace {
int auraIdle(void*)
{
    return kChainNext;
}
} // namespace

AuraCtrlInf* AuraCtrlInf::create(int s)
{
    AuraCtrlInf* a = new (std::nothrow) AuraCtrlInf();
    if (!a)
        return nullptr;
    a->side = s != 0 ? 1 : 0;
    a->row = sideTaskRow(a->side);
    a->calcNode = newCalcNode(&auraIdle, kCalcAura, a);
    a->drawNode = newDrawNode(&auraIdle, kDrawAura, a);
    a->row->auraCtrl = a;
    return a;
}

AuraCtrlInf::~AuraCtrlInf()
{
    if (row && row->auraCtrl == this)
        row->auraCtrl = nullptr;
}
