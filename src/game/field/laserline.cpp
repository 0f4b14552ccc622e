// Straight lasers: a bar that grows from its tail to its full length, then
// travels, bounces off the playfield's edges, and is cut into pieces by
// cancels.
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/laserpriv.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cstring>

using namespace laserimpl;

namespace {

constexpr float kCutMinimum = 24.0f; // a piece this long or shorter goes
constexpr float kHitMinLength = 16.0f;
constexpr float kHitMinWidth = 3.0f;

// The edge lines a bounce reflects on: top, bottom, left, right.
struct Edge {
    int32_t bit;
    Vec3Inf a, b;
    bool side; // left or right
};
// The order must match the crossed array in stepBounce, which is read with the same index.
constexpr Edge kEdges[] = {
    {1, {-256, 0, 0}, {256, 0, 0}, false},
    {2, {-256, 448, 0}, {256, 448, 0}, false},
    {4, {-148, -192, 0}, {-148, 640, 0}, true},
    {8, {148, -192, 0}, {148, 640, 0}, true},
};
// With this bit set, crossing a chosen edge still counts as a bounce, but no reflected laser is
// spawned.
constexpr int32_t kBounceCountOnly = 0x10;

} // namespace

LaserLineInf::LaserLineInf() : params{}
{
    body.zeroAll();
    source.zeroAll();
    head.zeroAll();
}

LaserLineInf::~LaserLineInf()
{
    body.freeExtra();
    source.freeExtra();
    head.freeExtra();
}

int LaserLineInf::init(const void* record)
{
    params = *static_cast<const LaserLineParams*>(record);
    type = params.type;
    colour = params.colour;
    side = params.side != 0 ? 1 : 0;
    row = sideTaskRow(side);
    state = kLaserActive;
    kind = kLaserLine;
    initGraze();

    setupBody(&body, kSelectLaserType);
    finishBody(&body);

    setupSource(&source);

    const bool small = type <= 17 || type == 38;
    setupGlow(&head, colour + (small ? kScriptHeadSmall : kScriptHead));
    if (small)
        head.blendMode = 1;
    head.update();
    head.originMode = 1;

    // While grace runs, runEx skips the test for leaving the field. Both timers tick down
    // together, so the default 3 runs out inside the 30, while a stayOutside of 100 set at the
    // start would outlast grace by about 70.
    timerSet(grace, 30);
    timerSet(stayOutside, 3);
    playExSound(params.spawnSound);
    timerSet(grazeTime, 0);
    timerSet(kindTime, 0);

    pos = params.pos;
    length = params.startLength;
    width = params.width;
    speed = params.speed;
    angle = params.angle;
    // The source sprite is updated and drawn only while distance is exactly zero, so this tiny
    // value hides it without moving the laser noticeably.
    distance = params.startLength > params.fullLength ? 0.01f : 0.0f;
    // Travel uses this vector while growth uses speed, so code that changes angle or speed must
    // rebuild velocity too.
    velocity = polar(angle, speed);
    exIndex = params.firstEx;
    factorA = factorB = 1.0f;
    allocHit(1);
    return 0;
}

void LaserLineInf::readEx()
{
    readExList(params.ex, &body, false, [this](const BulletExInf& e, int i) {
        switch (e.kind) {
        case kExAccelerate:
        case kExReachSpeed: {
            const bool reach = e.kind == kExReachSpeed;
            BulletExSlotInf& s = slots[reach ? kSlotReachSpeed : kSlotAccelerate];
            setExActive(e.kind, true);
            // A reach in no frames is reached in one.
            const int frames = reach && e.a <= 0 ? 1 : e.a;
            // Reaching a speed is turned into a constant change per frame: from 2 to 8 in 60
            // frames gives 0.1. The minimum of one frame above keeps the divisor from being zero.
            s.rate = reach ? (e.r - speed) / static_cast<float>(frames) : e.r;
            s.direction = resolveAngle(e.s, e.t);
            s.vec = polar(s.direction, s.rate);
            timerSet(s.timer, 0);
            s.duration = frames;
            // The entry at index 0 starts silently; init already plays the spawn sound.
            if (i != 0)
                playExSound(params.exSound);
            break;
        }
        case kExTurn: {
            BulletExSlotInf& s = slots[kSlotTurn];
            setExActive(kExTurn, true);
            s.rate = e.r;
            s.direction = e.s;
            timerSet(s.timer, 0);
            s.duration = e.a;
            if (i != 0)
                playExSound(params.exSound);
            break;
        }
        case kExStayOutside:
            timerSet(stayOutside, e.a);
            break;
        case kExJump:
            // Targets outside the list end it.
            exIndex = exJumpTarget(e, i, jumpCounter);
            break;
        default:
            break;
        }
    });
}

// Returns 1 when the laser is over. In any one frame it either grows, with the tail fixed, or
// travels; length reaching fullLength is what switches it over.
int LaserLineInf::runEx()
{
    if (!beginFrame())
        return 0;
    runExLoop();
    const float f = g_gameSpeed * factorA * factorB;
    if (length < params.fullLength) {
        length += speed * f;
        if (length > params.fullLength)
            length = params.fullLength;
    } else {
        distance += speed * f;
        pos.x += velocity.x * f;
        pos.y += velocity.y * f;
        pos.z += velocity.z * f;
        if (params.stopDistance > 0.0f && distance + length > params.stopDistance) {
            // Only the tip is held at the stop while the tail keeps coming: stop 384, distance 300
            // and length 96 leave a length of 84. fullLength must shrink as well, or the next
            // frame would take the growing branch.
            length = params.stopDistance - distance;
            params.fullLength = length;
            if (length <= 0.0f)
                return 1;
        }
    }
    // A position or length that is not a number never leaves the field.
    if (!finite3(pos) || !std::isfinite(length))
        return 1;
    if (grace.current > 0) {
        timerTickDown(grace);
        if (stayOutside.current > 0)
            timerTickDown(stayOutside);
        return 0;
    }
    if (stayOutside.current > 0) {
        timerTickDown(stayOutside);
        return 0;
    }
    const Vec3Inf tip = vec3Add(pos, polar(angle, length));
    // Both ends must be outside, so a laser still entering or only partly gone is kept.
    return outsideWithMargin(pos, width) && outsideWithMargin(tip, width) ? 1 : 0;
}

int LaserLineInf::step()
{
    if (runEx())
        return 1;
    collidePlayer(0);
    scaleBody(&body);
    if (distance == 0.0f)
        source.update();
    head.update();
    timerTick(kindTime);
    flags &= ~kLaserExRan;
    return 0;
}

void LaserLineInf::draw()
{
    drawLaserSprite(&body, pos, true);
    Vec3Inf tip = vec3Add(pos, polar(angle, length));
    // Only the local copy is flattened; the laser's own depth in pos stays as it was.
    tip.z = 0.0f;
    drawLaserSprite(&head, tip, false);
    if (distance == 0.0f)
        drawLaserSprite(&source, pos, false);
}

int LaserLineInf::makeHitData(LaserHitDataInf* out)
{
    flags |= kLaserHitBuilt;
    if (!hit)
        return 0;
    hit->flags &= ~kHitValid;
    if ((state != kLaserActive && state != kLaserExpanding) || !(length > kHitMinLength) ||
        !(width > kHitMinWidth))
        return 0;
    hit->width = width < 32.0f ? width / 2 : width / 2 - 8.0f;
    // Bit 1 of the flags makes the whole length count; otherwise a length of 100 gives a box of
    // 80.
    hit->length = (params.flags & 2) ? length : length * 0.8f;
    return finishBarHit(out, speed);
}

int LaserLineInf::collidePlayer(int mode)
{
    collideOneBox(&body, true, mode);
    return 0;
}

int LaserLineInf::cancelShape(const LaserCancelShape& q, int immune)
{
    if (immuneTo(immune))
        return 0;
    uint8_t marks[kMaxSamples];
    const int n = sampleCount(true);
    const int marked = markSamples(marks, n, q);
    if (marked == 0)
        return 0;
    // A fully marked laser has no part to keep, so it counts down as a whole. cutByMask is thus
    // left with masks that hold both marked and unmarked samples.
    if (marked == n)
        startCountdown();
    else
        cutByMask(marks, n);
    return marked;
}

LASER_SHAPE_CANCELS(LaserLineInf)

int LaserLineInf::cancel(int, int immune)
{
    if (immuneTo(immune))
        return 0;
    const int n = sampleCount(false);
    const Vec2Inf direction = sampleDirection();
    for (int k = 0; k < n; ++k)
        sampleEffect(samplePoint(k, direction), false);
    // makeHitData refuses this state, so no further hit box is built.
    state = kLaserFinished;
    return n;
}

// Trims the marked samples at the tail, keeps the first unmarked run as this laser, and spawns the
// later runs. With samples 0, 1 and 5 of 9 marked, this laser keeps samples 2 to 4 and a new one
// covers 6 to 8.
int LaserLineInf::cutByMask(const uint8_t* marks, int n)
{
    // Sample numbers count from the tail as it was before the cut, so the later pieces need this
    // copy once pos has moved.
    const Vec3Inf tail = pos;
    int i = 0;
    while (i < n && marks[i])
        ++i;
    if (i > 0) {
        length -= kSampleLength * static_cast<float>(i);
        // Returning here is enough only because the remainder, whatever its marks, is too short to
        // yield a piece worth keeping.
        if (length <= kCutMinimum) {
            startCountdown();
            return 1;
        }
        params.fullLength = length;
        distance = kSampleLength * static_cast<float>(i);
        // The kept part stays where it was: the tail moves up to it.
        pos = vec3Add(tail, polar(angle, distance));
    }
    int r = 0;
    while (i + r < n && !marks[i + r])
        ++r;
    // No marks follow the kept run, so the length stays exact instead of being rounded to whole
    // samples.
    if (i + r >= n)
        return 0;
    const float kept = kSampleLength * static_cast<float>(r);
    // Takes off only what was cut, so a laser still growing keeps the growth it had left: full
    // 200, length 100 and kept 40 give a new full length of 140.
    params.fullLength -= length - kept;
    length = kept;
    // There is no return here: even when the kept part is too short and counts down, the later
    // runs must still be spawned.
    if (kept < kCutMinimum)
        startCountdown();
    // The later runs fly on as lasers of their own.
    forEachRun(marks, i + r, n, [&](int k, int f) {
        if (kSampleLength * static_cast<float>(f) <= kCutMinimum)
            return;
        // Copying params hands on the behaviour list, starting again at firstEx. The angle and
        // speed are then replaced by the current ones, since behaviours may have changed them
        // since init.
        LaserLineParams p = params;
        p.fullLength = p.startLength = kSampleLength * static_cast<float>(f);
        p.pos = vec3Add(tail, polar(angle, kSampleLength * static_cast<float>(k)));
        p.angle = angle;
        p.speed = speed;
        spawnOnSide(row, kLaserLine, &p);
    });
    return 0;
}

int LaserLineInf::containsPoint(const Vec3Inf* p, float r)
{
    return containsBar(p, r);
}

int LaserLineInf::stepAccelerate()
{
    return stepAcceleration(kSlotAccelerate, kExAccelerate);
}

int LaserLineInf::stepReachSpeed()
{
    return stepAcceleration(kSlotReachSpeed, kExReachSpeed);
}

int LaserLineInf::stepRelaunch()
{
    return stepRelaunchMode0(params.exSound);
}

// Only the tip is tested, so the laser bounces as soon as its front crosses a chosen edge. The
// reflection is a new laser built from params; the return value is 1 if any chosen edge was
// crossed, otherwise 0.
int LaserLineInf::stepBounce()
{
    const Vec3Inf tip = vec3Add(pos, polar(angle, length));
    if (tip.x > -kFieldHalfWidth && tip.x < kFieldHalfWidth && tip.y > 0.0f && tip.y < kFieldHeight)
        return 0;
    const BulletExSlotInf& s = slots[kSlotBounce];
    const int32_t edges = static_cast<int32_t>(s.mode);
    const bool crossed[] = {tip.y<0.0f, tip.y> kFieldHeight,
                            tip.x<-kFieldHalfWidth, tip.x> kFieldHalfWidth};
    bool matched = false;
    for (int k = 0; k < 4; ++k) {
        const Edge& e = kEdges[k];
        if (!(edges & e.bit) || !crossed[k])
            continue;
        matched = true;
        if (edges & kBounceCountOnly)
            continue;
        Vec3Inf at;
        // The segment runs from tip to tail, so the new laser starts where this one crosses the
        // edge. If they do not meet, params.pos keeps its earlier value.
        if (intersectSegments(&at, tip, pos, e.a, e.b)) {
            params.pos = at;
            params.pos.z = 0.0f;
        }
        // A side edge flips the horizontal direction and the top or bottom flips the vertical one:
        // a quarter of pi becomes three quarters of pi at a side, and minus a quarter of pi at the
        // top or bottom.
        params.angle = e.side ? wrapAngle(-params.angle - kPi, kAngleSteps) : -params.angle;
        params.speed = s.rate;
        params.spare = 0.0f;
        spawnOnSide(row, kLaserLine, &params);
    }
    if (!matched)
        return 0;
    playExSound(params.exSound);
    return 1;
}
