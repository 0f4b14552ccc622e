// The enemy instruction set's emitter group: the sixteen emitters an enemy
// fills and fires into its side's bullet pool, the cancels around the enemy,
// the pool settings a script may change, the dialogue start that clears the
// field, and the frame routine that turns bullets passing by the enemy.
#include "game/enemy/eclops.h"

#include "game/base/matchlink.h"
#include "game/field/laser.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cstring>

namespace {

BulletInf* bulletsOf(EnemyInf& e)
{
    return e.row ? e.row->bullet : nullptr;
}

LaserInf* lasersOf(EnemyInf& e)
{
    return e.row ? e.row->laser : nullptr;
}

// The emitter that argument 0 names, or null when it names none of the
// sixteen.
BulletShooter* emitterArg(EnemyInf& e, int* n)
{
    *n = e.getIntArg(0);
    return eclValidEmitter(*n) ? &e.emitters[*n] : nullptr;
}

// --- Filling an emitter -------------------------------------------------------------

int opEmitReset(EnemyInf& e, int)
{
    int n = 0;
    BulletShooter* s = emitterArg(e, &n);
    if (!s)
        return kSptDone;
    s->clear();
    e.emitterOffsets[n].x = 0.0f;
    e.emitterOffsets[n].y = 0.0f;
    e.emitterAbsPos[n] = Vec3Inf{};
    e.emitterExNext[n] = 0;
    return kSptDone;
}

int opEmitFire(EnemyInf& e, int)
{
    int n = 0;
    BulletShooter* s = emitterArg(e, &n);
    if (!s)
        return kSptDone;
    const Vec3Inf at = eclFiringPoint(e, n);
    s->x = at.x;
    s->y = at.y;
    s->z = at.z;
    BulletInf* pool = bulletsOf(e);
    if (!pool)
        return kSptDone;
    // The exclusion radius holds for this enemy's shot only.
    pool->exclusionRadiusSq = e.exclusionRadiusSq;
    pool->shoot(s);
    pool->exclusionRadiusSq = 0.0f;
    return kSptDone;
}

int opEmitField(EnemyInf& e, int op)
{
    int n = 0;
    BulletShooter* s = emitterArg(e, &n);
    if (!s)
        return kSptDone;
    switch (op) {
    case kEclOpEmitLook:
        s->type = static_cast<int16_t>(e.getIntArg(1));
        s->colour = static_cast<int16_t>(e.getIntArg(2));
        break;
    case kEclOpEmitOffset:
        e.emitterOffsets[n].x = e.getFloatArg(1);
        e.emitterOffsets[n].y = e.getFloatArg(2);
        break;
    case kEclOpEmitOffsetPolar: {
        const Vec2Inf v = vec2FromPolar(e.getFloatArg(1), e.getFloatArg(2));
        e.emitterOffsets[n].x = v.x;
        e.emitterOffsets[n].y = v.y;
        break;
    }
    case kEclOpEmitAbsPos: {
        // An x below -990 switches the point off.
        const float x = e.getFloatArg(1), y = e.getFloatArg(2);
        e.emitterAbsPos[n] = Vec3Inf{x, y, x < -990.0f ? 0.0f : 1.0f};
        break;
    }
    case kEclOpEmitAngle:
        s->angle1 = normalizeAngle(e.getFloatArg(1));
        s->angle2 = normalizeAngle(e.getFloatArg(2));
        break;
    case kEclOpEmitSpeed:
        s->speed1 = e.getFloatArg(1);
        s->speed2 = e.getFloatArg(2);
        break;
    case kEclOpEmitCount:
        s->countPerLayer = static_cast<int16_t>(e.getIntArg(1));
        s->layerCount = static_cast<int16_t>(e.getIntArg(2));
        break;
    case kEclOpEmitAim:
        s->aimMode = static_cast<uint16_t>(e.getIntArg(1));
        break;
    case kEclOpEmitSound:
        s->shotSound = e.getIntArg(1);
        s->secondSound = e.getIntArg(2);
        break;
    case kEclOpEmitDistance:
        s->distance = e.getFloatArg(1);
        break;
    default:
        break;
    }
    return kSptDone;
}

// --- Behaviour entries -------------------------------------------------------------

// Entry k of an emitter from the arguments from `arg` on: async, kind, a, b,
// (c, d,) r, s (, t, u). The fields a form does not name keep their values.
void fillEntry(EnemyInf& e, BulletExInf& x, int arg, bool longForm)
{
    x.async = e.getIntArg(arg);
    x.kind = static_cast<uint32_t>(e.getIntArg(arg + 1));
    x.a = e.getIntArg(arg + 2);
    x.b = e.getIntArg(arg + 3);
    int f = arg + 4;
    if (longForm) {
        x.c = e.getIntArg(f);
        x.d = e.getIntArg(f + 1);
        f += 2;
    }
    x.r = e.getFloatArg(f);
    x.s = e.getFloatArg(f + 1);
    if (longForm) {
        x.t = e.getFloatArg(f + 2);
        x.u = e.getFloatArg(f + 3);
    }
}

// 609 and 610 name the entry, 611 and 612 take the emitter's next one; all
// four leave the next one after the entry written. An emitter or entry
// outside the arrays writes nothing.
int opEmitEx(EnemyInf& e, int op)
{
    int n = 0;
    BulletShooter* s = emitterArg(e, &n);
    if (!s)
        return kSptDone;
    const bool named = op == kEclOpEmitEx || op == kEclOpEmitExLong;
    const bool longForm = op == kEclOpEmitExLong || op == kEclOpEmitExNextLong;
    const int k = named ? e.getIntArg(1) : e.emitterExNext[n];
    if (k < 0 || k >= BulletShooter::kExCount)
        return kSptDone;
    fillEntry(e, s->ex[k], named ? 2 : 1, longForm);
    e.emitterExNext[n] = k + 1;
    return kSptDone;
}

// The enemy kind of behaviour creates enemies by this name; the text stays
// in the loaded script file for as long as the side's scripts do.
int opEmitExName(EnemyInf& e, int)
{
    int n = 0;
    BulletShooter* s = emitterArg(e, &n);
    const int k = e.getIntArg(1);
    if (s && k >= 0 && k < BulletShooter::kExCount)
        s->ex[k].subName = e.current->getStringArg(2, nullptr);
    return kSptDone;
}

int opEmitExBack(EnemyInf& e, int)
{
    int n = 0;
    if (emitterArg(e, &n) && e.emitterExNext[n] > 0)
        --e.emitterExNext[n];
    return kSptDone;
}

int opEmitCopy(EnemyInf& e, int)
{
    const int dst = e.getIntArg(0), src = e.getIntArg(1);
    if (!eclValidEmitter(dst) || !eclValidEmitter(src) || dst == src)
        return kSptDone;
    e.emitters[dst] = e.emitters[src];
    e.emitterOffsets[dst] = e.emitterOffsets[src];
    e.emitterAbsPos[dst] = e.emitterAbsPos[src];
    return kSptDone;
}

// --- Cancels and pool settings ------------------------------------------------------

int opCancel(EnemyInf& e, int op)
{
    BulletInf* pool = bulletsOf(e);
    LaserInf* lasers = lasersOf(e);
    const Vec3Inf at = e.motion.pos;
    switch (op) {
    case kEclOpCancelShots:
        if (pool)
            pool->cancelAll(0);
        if (lasers)
            lasers->cancelAll(1);
        break;
    case kEclOpCancelCircle:
    case kEclOpCancelCircle2:
    case kEclOpCancelCircleLimited:
    case kEclOpCancelCircleLimited2: {
        const float r = e.getFloatArg(0);
        const bool limited = op == kEclOpCancelCircleLimited || op == kEclOpCancelCircleLimited2;
        if (pool && limited)
            pool->cancelInCircle(&at, r, 0, 99999, 0);
        else if (pool)
            pool->cancelInCircleAll(&at, r, 0);
        if (lasers)
            lasers->cancelInCircle(&at, r, 1);
        break;
    }
    case kEclOpCancelRect: {
        // The box turns with the enemy's main sprite.
        const float w = e.getFloatArg(0), h = e.getFloatArg(1);
        const SprtInf* body = e.getSlotSprt(0);
        const float angle = body ? body->rotation.z : 0.0f;
        if (pool)
            pool->cancelInRect(&at, w, h, angle, 1, 0);
        break;
    }
    default:
        break;
    }
    return kSptDone;
}

int opExclusion(EnemyInf& e, int)
{
    const float r = e.getFloatArg(0);
    e.exclusionRadiusSq = r * r;
    return kSptDone;
}

int opBounceWalls(EnemyInf& e, int)
{
    const float a = e.getFloatArg(0), b = e.getFloatArg(1);
    if (BulletInf* pool = bulletsOf(e))
        pool->setAuxFloats(a, b);
    return kSptDone;
}

// A dialogue starts on a clear field: the side's bullets, lasers and enemies
// go.
int opMsgStart(EnemyInf& e, int)
{
    const int entry = e.getIntArg(0);
    startDialogue(e.side, entry);
    if (BulletInf* pool = bulletsOf(e))
        pool->cancelAll(0);
    if (LaserInf* lasers = lasersOf(e))
        lasers->cancelAll(0);
    if (EnemyCtrlInf* m = e.ctrl())
        m->killAllEnemies();
    return kSptDone;
}

// The bullet types the transform routine turns into others, with colour.
struct TypeChange {
    int16_t from, to;
    bool keepColour;
};
constexpr TypeChange kTypeChanges[] = {
    {0, 4, true},   {1, 4, true},   {4, 18, false},  {5, 18, false},
    {8, 20, false}, {9, 31, false}, {18, 33, false},
};
constexpr float kTransformRadiusSq = 1024.0f;
constexpr int kTransformAge = 20;

} // namespace

Vec3Inf eclFiringPoint(const EnemyInf& e, int n)
{
    if (!eclValidEmitter(n))
        return e.motion.pos;
    const Vec3Inf& abs = e.emitterAbsPos[n];
    if (abs.z > 0.9f) {
        Vec3Inf at = vec3Add(abs, e.emitterOffsets[n]);
        at.z = 0.0f;
        return at;
    }
    return vec3Add(e.motion.pos, e.emitterOffsets[n]);
}

int eclBulletTransform(EnemyInf* e)
{
    BulletInf* pool = e ? bulletsOf(*e) : nullptr;
    if (!pool)
        return 0;
    for (BulletDataInf* b = pool->iterFirst(); b; b = pool->iterNext()) {
        const float dx = b->pos.x - e->motion.pos.x, dy = b->pos.y - e->motion.pos.y;
        if (dx * dx + dy * dy >= kTransformRadiusSq || b->lastEnemyId == e->id ||
            b->age.current <= kTransformAge)
            continue;
        b->lastEnemyId = e->id;
        for (const TypeChange& c : kTypeChanges)
            if (b->type == c.from) {
                b->setType(c.to, c.keepColour ? b->colour : 1);
                break;
            }
    }
    pool->iterEnd();
    return 0;
}

const EclHandlerRow kEclShootHandlers[] = {
    {kEclOpMsgStart, opMsgStart},
    {kEclOpExclusion, opExclusion},
    {kEclOpBounceWalls, opBounceWalls},
    {kEclOpEmitReset, opEmitReset},
    {kEclOpEmitFire, opEmitFire},
    {kEclOpEmitLook, opEmitField},
    {kEclOpEmitOffset, opEmitField},
    {kEclOpEmitAngle, opEmitField},
    {kEclOpEmitSpeed, opEmitField},
    {kEclOpEmitCount, opEmitField},
    {kEclOpEmitAim, opEmitField},
    {kEclOpEmitSound, opEmitField},
    {kEclOpEmitEx, opEmitEx},
    {kEclOpEmitExLong, opEmitEx},
    {kEclOpEmitExNext, opEmitEx},
    {kEclOpEmitExNextLong, opEmitEx},
    {kEclOpCancelShots, opCancel},
    {kEclOpEmitCopy, opEmitCopy},
    {kEclOpCancelCircle, opCancel},
    {kEclOpCancelCircle2, opCancel},
    {kEclOpEmitOffsetPolar, opEmitField},
    {kEclOpEmitDistance, opEmitField},
    {kEclOpEmitAbsPos, opEmitField},
    {kEclOpCancelCircleLimited, opCancel},
    {kEclOpCancelCircleLimited2, opCancel},
    {kEclOpEmitExName, opEmitExName},
    {kEclOpEmitExBack, opEmitExBack},
    {kEclOpCancelRect, opCancel},
};

const size_t kEclShootHandlerCount = sizeof(kEclShootHandlers) / sizeof(kEclShootHandlers[0]);
