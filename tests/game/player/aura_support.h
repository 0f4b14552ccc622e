// A round aura answering by distance, and a gauge task that lends it out
// instead of owning it, for tests of what meets an aura.
#pragma once

#include "core/geometry.h"
#include "game/player/aura.h"

struct RoundTestAura : AuraInf {
    int hitTestPoint(const Vec3Inf* pos, float r) override
    {
        const float dx = pos->x - motion.pos.x, dy = pos->y - motion.pos.y;
        const float reach = radius + r;
        if (dx * dx + dy * dy >= reach * reach)
            return 0;
        return purifying ? -2 : destroying ? -1 : 1;
    }
    int hitTestRect(const Vec3Inf* centre, float angle, float length, float width) override
    {
        return hitCircleRect(*centre, length, width, angle, motion.pos, radius) ? 1 : 0;
    }
    bool isActive() override { return active; }

    float radius = 0.0f;
    bool purifying = false;
    bool destroying = false;
    bool active = false;
};

struct LendingAuraCtrl : AuraCtrlInf {
    ~LendingAuraCtrl() override { aura = nullptr; }
};
