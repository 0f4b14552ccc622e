// What the laser files share among themselves: slots of the behaviours,
// constants, and the sampling of straight and fixed lasers.
#pragma once

#include "core/geometry.h"
#include "game/field/bulletpriv.h"
#include "game/field/laser.h"

#include <cmath>

namespace laserimpl {

inline constexpr int kAngleSteps = 33;
inline constexpr float kSpecial = -999990.0f;
inline constexpr float kSpecialSmall = -999.0f;
inline constexpr uint32_t kDefaultGrazeColour = 0xffd08080;
inline constexpr int kSelectLaserType = 2;
inline constexpr int kSelectLaserColour = 3;
inline constexpr float kSelfCancelSize = 32.0f;
// Sprite scripts of the laser file by colour.
inline constexpr int kScriptSource = 58;
inline constexpr int kScriptHeadSmall = 93;
inline constexpr int kScriptHead = 85;

inline Vec3Inf polar(float angle, float length)
{
    return Vec3Inf{std::cos(angle) * length, std::sin(angle) * length, 0.0f};
}

inline bool finite3(const Vec3Inf& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Outside the playfield with a margin on every side.
inline bool outsideWithMargin(const Vec3Inf& p, float m)
{
    return outsideField(p.x, p.y, m, m, 0.0f);
}

// The five shape cancels of a kind, each handing its query to the kind's
// cancelShape.
#define LASER_SHAPE_CANCELS(Kind)                                                                  \
    int Kind::cancelInRect(const Vec3Inf* c, const Vec3Inf* size, float a, int, int immune)        \
    {                                                                                              \
        return cancelShape(rectShape(c, size, a), immune);                                         \
    }                                                                                              \
    int Kind::cancelInCircle(const Vec3Inf* c, float r, int, int immune)                           \
    {                                                                                              \
        return cancelShape({LaserCancelShape::kCircle, *c, r, 0, 0, 0, 0}, immune);                \
    }                                                                                              \
    int Kind::cancelInPolygon(const Vec3Inf* c, float r, float a, int sides, int, int immune)      \
    {                                                                                              \
        return cancelShape({LaserCancelShape::kPolygon, *c, r, 0, 0, a, sides}, immune);           \
    }                                                                                              \
    int Kind::cancelInEllipse(const Vec3Inf* c, float rx, float ry, float a, int, int immune)      \
    {                                                                                              \
        return cancelShape({LaserCancelShape::kEllipse, *c, rx, ry, 0, a, 0}, immune);             \
    }                                                                                              \
    int Kind::cancelInStar(const Vec3Inf* c, float r1, float r2, float a, int points, int,         \
                           int immune)                                                             \
    {                                                                                              \
        return cancelShape({LaserCancelShape::kStar, *c, r1, r2, 0, a, points}, immune);           \
    }

// A laser that a cut or a bounce makes: the side's manager numbers and links
// it like a spawn; 0 when refused.
int32_t spawnOnSide(const SideTaskRow* row, int kind, const void* record);

// Calls f(start, count) for each run of unmarked entries from index `from`.
template <typename F> void forEachRun(const uint8_t* marks, int from, int n, F f)
{
    for (int k = from; k < n;) {
        if (marks[k]) {
            ++k;
            continue;
        }
        int count = 0;
        while (k + count < n && !marks[k + count])
            ++count;
        f(k, count);
        k += count;
    }
}

} // namespace laserimpl

template <typename Own>
void LaserDataInf::readExList(BulletExInf* list, SprtInf* main, bool stopOnOwnBit, Own own)
{
    while (exIndex >= 0 && exIndex < kExCount && exBudget > 0) {
        const int i = exIndex;
        BulletExInf& e = list[i];
        if (e.kind == 0)
            return;
        if (e.async == 0 && (exMask[0] != 0 || exMask[1] != 0))
            return;
        if (stopOnOwnBit && exActive(e.kind))
            return;
        // Jumps cost the frame's allowance too: a loop of entries that act
        // at once waits for the next frame.
        --exBudget;
        int advance = 1;
        if (readSharedEx(e, i, main, &advance)) {
            exIndex = i + advance;
            continue;
        }
        exIndex = i + 1;
        if (!readTimedEx(e))
            own(e, i);
    }
}
