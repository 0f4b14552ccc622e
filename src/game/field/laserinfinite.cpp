// Fixed lasers: anchored at an origin or at the boss, they warn with a thin
// line, widen, hold and narrow; a cut shortens them (they grow back) and
// sends the part beyond it off as straight lasers.
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/enemy/enemy.h"
#include "game/field/laserpriv.h"
#include "game/base/status.h"

using namespace laserimpl;

namespace {

// The width stays at this value through the whole warning, because runEx only changes it once
// widening starts.
constexpr float kWarningWidth = 2.0f;
constexpr float kCutSpeed = 8.0f;
// Cancel effects appear only this near the playfield.
constexpr float kEffectHalfWidth = 164.0f;
constexpr float kEffectTop = -16.0f;
constexpr float kEffectBottom = 464.0f;

} // namespace

LaserInfiniteInf::LaserInfiniteInf() : params{}
{
    body.zeroAll();
    source.zeroAll();
}

LaserInfiniteInf::~LaserInfiniteInf()
{
    body.freeExtra();
    source.freeExtra();
}

// Copies the record into params, which the laser later edits itself (setPosition moves the
// origin), so the caller's record is left alone. It starts harmless, and runEx alone moves it on
// to widening.
int LaserInfiniteInf::init(const void* record)
{
    params = *static_cast<const LaserInfiniteParams*>(record);
    side = params.side != 0 ? 1 : 0;
    row = sideTaskRow(side);
    type = params.type;
    colour = params.colour;
    state = kLaserHarmless;
    kind = kLaserInfinite;
    initGraze();

    setupBody(&body, kSelectLaserType);
    finishBody(&body);

    setupSource(&source);

    playExSound(params.spawnSound);
    pos = params.origin;
    length = params.startLength;
    speed = params.growthSpeed;
    angle = params.angle;
    exIndex = params.firstEx;
    width = kWarningWidth;
    scriptId = params.scriptId;
    timerSet(grazeTime, 0);
    allocHit(1);
    return 0;
}

// Both copies must change: runEx reloads pos from params.origin every frame, so a new pos alone
// would last only until the next frame.
void LaserInfiniteInf::setPosition(const Vec3Inf* p)
{
    pos = *p;
    params.origin = *p;
}

void LaserInfiniteInf::readEx()
{
    while (exIndex >= 0 && exIndex < kExCount) {
        const BulletExInf& e = params.ex[exIndex];
        // The index is not advanced here, so the walk stays parked on the end entry.
        if (e.kind == 0)
            return;
        // An entry that is not async waits while any bit is set in either mask; the same entry is
        // tried again on the next call.
        if (e.async == 0 && (exMask[0] != 0 || exMask[1] != 0))
            return;
        ++exIndex;
        switch (e.kind) {
        case kExImmunity:
            immunity = e.a;
            break;
        case kExCancel:
            state = kLaserHarmless;
            break;
        case kExBlend:
            body.blendMode = e.a != 0 ? 1 : 0;
            break;
        default:
            break;
        }
    }
}

int LaserInfiniteInf::runEx()
{
    if (!beginFrame())
        return 0;
    // No behaviour of this kind ever runs, so the immunity never counts down.
    readEx();
    // The same branch grows a new laser and one shortened by cutByMask. With reach 500, length 498
    // and a step of 8, the sum 506 is held to 500.
    if (length < params.reach) {
        length += speed * g_gameSpeed;
        if (length > params.reach)
            length = params.reach;
    }
    angle = wrapAngle(angle + params.angularVelocity * g_gameSpeed, kAngleSteps);
    pos = params.origin;
    // Bit 0 ties the laser to the boss. Without a row, an enemy controller or a linked enemy, pos
    // keeps the fixed origin set above.
    if (params.flags & 1) {
        EnemyCtrlInf* ec = row ? row->enemyCtrl : nullptr;
        if (EnemyInf* boss = ec ? ec->getLinkedEnemy(0) : nullptr)
            pos = *boss->getPos();
    }
    pos = vec3Add(pos, vec3Scale(params.originOffset, g_gameSpeed));
    if (!finite3(pos) || !std::isfinite(length))
        return 1;

    const float full = params.width;
    // Each phase restarts life at zero, so the times in params are separate durations. The
    // fallthroughs let a phase of zero frames pass at once instead of costing a frame.
    switch (state) {
    case kLaserHarmless:
        if (life.current >= params.warnTime) {
            timerSet(life, 0);
            state = kLaserExpanding;
        }
        return 0;
    case kLaserExpanding:
        if (life.current < params.widenTime) {
            // Linear from zero: a full width of 32 over 8 frames gives 8 at frame 2. A widenTime
            // of zero fails the test above, so it never becomes the divisor.
            width = life.currentF * full / static_cast<float>(params.widenTime);
            return 0;
        }
        timerSet(life, 0);
        width = full;
        state = kLaserActive;
        [[fallthrough]];
    case kLaserActive:
        if (life.current < params.holdTime)
            return 0;
        timerSet(life, 0);
        state = kLaserShrinking;
        [[fallthrough]];
    case kLaserShrinking:
        // This test comes before the division, so a narrowTime of zero ends the laser rather than
        // dividing by it.
        if (life.current >= params.narrowTime)
            return 1;
        width = full - life.currentF * full / static_cast<float>(params.narrowTime);
        return 0;
    default:
        return 0;
    }
}

// A nonzero runEx result returns before the collision, so a laser that has just ended cannot hit
// in that frame.
int LaserInfiniteInf::step()
{
    if (runEx())
        return 1;
    collidePlayer(0);
    scaleBody(&body);
    if (distance == 0.0f)
        source.update();
    flags &= ~kLaserExRan;
    return 0;
}

void LaserInfiniteInf::draw()
{
    drawLaserSprite(&body, pos, true);
    if (distance == 0.0f)
        drawLaserSprite(&source, pos, false);
}

int LaserInfiniteInf::makeHitData(LaserHitDataInf* out)
{
    flags |= kLaserHitBuilt;
    if (!hit)
        return 0;
    // The old box is invalidated first, so an early return below cannot leave the previous frame's
    // box in force.
    hit->flags &= ~kHitValid;
    if ((state != kLaserActive && state != kLaserExpanding) || !(length > 16.0f))
        return 0;
    // The two formulas meet at 32, where both give 16. Above that the box grows faster than half
    // the width: 48 gives about 26.7.
    hit->width = width < 32.0f ? width / 2 : width * 2.0f / 3.0f - 16.0f / 3.0f;
    hit->length = length * 0.95f;
    return finishBarHit(out, 0.0f);
}

int LaserInfiniteInf::collidePlayer(int mode)
{
    collideOneBox(&body, false, mode);
    return 0;
}

int LaserInfiniteInf::cancelShape(const LaserCancelShape& q, int immune)
{
    if (immuneTo(immune))
        return 0;
    uint8_t marks[kMaxSamples];
    const int n = sampleCount(q.shape == LaserCancelShape::kRect);
    const int marked = markSamples(marks, n, q);
    if (marked > 0)
        cutByMask(marks, n);
    return marked;
}

LASER_SHAPE_CANCELS(LaserInfiniteInf)

int LaserInfiniteInf::cancel(int, int immune)
{
    if (immuneTo(immune))
        return 0;
    const int n = sampleCount(false);
    const Vec2Inf direction = sampleDirection();
    for (int k = 0; k < n; ++k) {
        const Vec3Inf p = samplePoint(k, direction);
        // Only the effect depends on this test; the returned n counts the samples outside these
        // bounds as well.
        if (p.x > -kEffectHalfWidth && p.x < kEffectHalfWidth && p.y > kEffectTop &&
            p.y < kEffectBottom)
            sampleEffect(p, false);
    }
    state = kLaserFinished;
    return n;
}

// Expects at least one mark, which cancelShape checks. With samples 2 and 3 of 7 marked, the laser
// keeps two sample lengths and one piece three samples long starts at sample 4. If sample 0 is
// marked, the length drops to zero and regrows from the anchor.
int LaserInfiniteInf::cutByMask(const uint8_t* marks, int n)
{
    int r = 0;
    while (r < n && !marks[r])
        ++r;
    length = kSampleLength * static_cast<float>(r);
    forEachRun(marks, r, n, [&](int k, int f) {
        LaserLineParams p;
        initLaserLineParams(&p);
        const float at = kSampleLength * static_cast<float>(k);
        p.pos = vec3Add(pos, polar(angle, at));
        p.angle = angle;
        // Equal lengths mean the piece skips the growing stage and travels from its first frame.
        p.fullLength = p.startLength = kSampleLength * static_cast<float>(f);
        // Measured from the piece's own start, so it is trimmed where this laser's reach ends:
        // with a reach of 512, a piece starting at 128 gets 384.
        p.stopDistance = params.reach - at;
        p.width = width;
        p.speed = kCutSpeed;
        p.type = type;
        p.colour = colour;
        // Only bit 1 is handed on, moved down to bit 0. The piece therefore never has bit 1 set,
        // and its hit box uses the shortened length.
        p.flags = (params.flags >> 1) & 1;
        p.spawnSound = p.exSound = -1;
        p.side = side;
        spawnOnSide(row, kLaserLine, &p);
    });
    return 0;
}

int LaserInfiniteInf::containsPoint(const Vec3Inf* p, float r)
{
    return containsBar(p, r);
}
