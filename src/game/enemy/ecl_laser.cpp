// The enemy instruction set's laser group: the four laser kinds made from an
// enemy's emitters (the emitter's look, angle, speed and sounds, and its
// laser words for lengths and times), and the instructions that find a laser
// of the side by its script id to move, change, hold or end it.
#include "game/enemy/eclops.h"

#include "game/field/laser.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cstring>

namespace {

// The laser words: L4 in word 1 (a float's bits), T1..T5 in words 5..9.
constexpr int kWordL4 = 0;
constexpr int kWordT1 = 4;

float floatWord(int32_t w)
{
    float f = 0.0f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

int32_t wordOfFloat(float f)
{
    int32_t w = 0;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

LaserInf* lasersOf(EnemyInf& e)
{
    return e.row ? e.row->laser : nullptr;
}

// The side's laser with the script id of argument 0, or null.
LaserDataInf* laserArg(EnemyInf& e)
{
    LaserInf* m = lasersOf(e);
    return m ? m->findLaser(e.getIntArg(0)) : nullptr;
}

int opLaserFloats(EnemyInf& e, int)
{
    const int n = e.getIntArg(0);
    if (!eclValidEmitter(n))
        return kSptDone;
    BulletShooter& s = e.emitters[n];
    // L1 to L3 are the position fields, which firing overwrites.
    s.x = e.getFloatArg(1);
    s.y = e.getFloatArg(2);
    s.z = e.getFloatArg(3);
    s.laserWords[kWordL4] = wordOfFloat(e.getFloatArg(4));
    return kSptDone;
}

int opLaserTimes(EnemyInf& e, int)
{
    const int n = e.getIntArg(0);
    if (!eclValidEmitter(n))
        return kSptDone;
    for (int k = 0; k < 5; ++k)
        e.emitters[n].laserWords[kWordT1 + k] = e.getIntArg(1 + k);
    return kSptDone;
}

// What every kind takes from the emitter: its position, its ex list and the
// enemy's side.
struct LaserSource {
    const BulletShooter& s;
    Vec3Inf at;
    float angle;
    int32_t side;

    float l4() const { return floatWord(s.laserWords[kWordL4]); }
    int32_t t(int k) const { return s.laserWords[kWordT1 + k - 1]; }
    void copyEx(BulletExInf* ex) const { std::memcpy(ex, s.ex, sizeof s.ex); }
};

// What the straight, fixed and curved records take alike: the ex list,
// angle, look, width (L4), the unread distance and the side.
template <typename Params> void fillShared(Params& p, const LaserSource& src)
{
    src.copyEx(p.ex);
    p.angle = src.angle;
    p.type = src.s.type;
    p.colour = src.s.colour;
    p.width = src.l4();
    p.spare = src.s.distance;
    p.side = src.side;
}

void spawnLine(LaserInf& m, const LaserSource& src)
{
    LaserLineParams p;
    initLaserLineParams(&p);
    fillShared(p, src);
    p.pos = src.at;
    p.speed = src.s.speed1;
    p.startLength = src.s.x;
    p.fullLength = src.s.y;
    p.stopDistance = src.s.z;
    p.flags = static_cast<uint32_t>(src.t(5)) | 0x1u;
    p.spawnSound = src.s.shotSound;
    p.exSound = src.s.secondSound;
    m.spawn(kLaserLine, &p);
}

void spawnInfinite(LaserInf& m, const LaserSource& src, int32_t id)
{
    LaserInfiniteParams p;
    initLaserInfiniteParams(&p);
    fillShared(p, src);
    p.origin = src.at;
    p.growthSpeed = src.s.speed1;
    p.startLength = src.s.x;
    p.reach = src.s.y;
    p.warnTime = src.t(1);
    p.widenTime = src.t(2);
    p.holdTime = src.t(3);
    p.narrowTime = src.t(4);
    p.flags = static_cast<uint32_t>(src.t(5)) | 0x2u;
    p.spawnSound = src.s.shotSound;
    p.secondSound = src.s.secondSound;
    p.scriptId = id;
    m.spawn(kLaserInfinite, &p);
}

void spawnCurve(LaserInf& m, const LaserSource& src)
{
    LaserCurveParams p;
    initLaserCurveParams(&p);
    fillShared(p, src);
    p.pos = src.at;
    p.speed = src.s.speed1;
    p.points = src.t(1);
    p.spawnSound = src.s.shotSound;
    p.exSound = src.s.secondSound;
    p.flags |= 0x1u;
    m.spawn(kLaserCurve, &p);
}

// A beam takes no type and no sounds.
void spawnBeam(LaserInf& m, const LaserSource& src, int32_t id)
{
    LaserBeamParams p;
    initLaserBeamParams(&p);
    src.copyEx(p.ex);
    p.pos = src.at;
    p.angle = src.angle;
    p.colour = src.s.colour;
    p.length = src.s.z;
    p.size2 = src.l4();
    p.timing = src.t(1);
    p.emitterDistance = wordOfFloat(src.s.distance);
    p.scriptId = id;
    p.side = src.side;
    m.spawn(kLaserBeam, &p);
}

int opLaserSpawn(EnemyInf& e, int op)
{
    const int n = e.getIntArg(0);
    LaserInf* m = lasersOf(e);
    if (!eclValidEmitter(n) || !m)
        return kSptDone;
    const BulletShooter& s = e.emitters[n];
    const LaserSource src{s, eclFiringPoint(e, n), normalizeAngle(s.angle1), e.side};
    switch (op) {
    case kEclOpLaserLine:
        spawnLine(*m, src);
        break;
    case kEclOpLaserInfinite:
        spawnInfinite(*m, src, e.getIntArg(1));
        break;
    case kEclOpLaserCurve:
        spawnCurve(*m, src);
        break;
    default:
        spawnBeam(*m, src, e.getIntArg(1));
        break;
    }
    return kSptDone;
}

int opLaserChange(EnemyInf& e, int op)
{
    LaserDataInf* l = laserArg(e);
    if (!l)
        return kSptDone;
    switch (op) {
    case kEclOpLaserPos: {
        const Vec3Inf p{e.getFloatArg(1), e.getFloatArg(2), 0.0f};
        l->setPosition(&p);
        break;
    }
    case kEclOpLaserOffset: {
        // The three floats after the position in the record's copy: an
        // infinite laser's origin offset.
        float* f = l->recordFloats();
        f[3] = e.getFloatArg(1);
        f[4] = e.getFloatArg(2);
        f[5] = 0.0f;
        break;
    }
    case kEclOpLaserSpeed:
        l->speed = e.getFloatArg(1);
        break;
    case kEclOpLaserWidth:
        l->width = e.getFloatArg(1);
        break;
    case kEclOpLaserAngle:
        l->angle = e.getFloatArg(1);
        break;
    case kEclOpLaserTurn:
        // The eighth float of the record's copy: an infinite laser's turn.
        l->recordFloats()[7] = e.getFloatArg(1);
        break;
    case kEclOpLaserHold:
        l->setHold(e.getIntArg(1));
        break;
    default:
        break;
    }
    return kSptDone;
}

// Every laser of the side with the id lets go of it and ends; each is visited
// once, so an id that ended lasers also carry (0) ends nothing twice.
int opLaserEnd(EnemyInf& e, int)
{
    LaserInf* m = lasersOf(e);
    if (!m)
        return kSptDone;
    const int32_t id = e.getIntArg(0);
    for (LaserDataInf* l = m->iterFirst(); l; l = m->iterNext())
        if (l->scriptId == id) {
            l->cancel(0, 0);
            l->scriptId = 0;
        }
    m->iterEnd();
    return kSptDone;
}

int opEndLasers(EnemyInf& e, int)
{
    if (LaserInf* m = lasersOf(e))
        m->endAll();
    return kSptDone;
}

} // namespace

const EclHandlerRow kEclLaserHandlers[] = {
    {kEclOpEndLasers, opEndLasers},      {kEclOpLaserFloats, opLaserFloats},
    {kEclOpLaserTimes, opLaserTimes},    {kEclOpLaserLine, opLaserSpawn},
    {kEclOpLaserInfinite, opLaserSpawn}, {kEclOpLaserPos, opLaserChange},
    {kEclOpLaserOffset, opLaserChange},  {kEclOpLaserSpeed, opLaserChange},
    {kEclOpLaserWidth, opLaserChange},   {kEclOpLaserAngle, opLaserChange},
    {kEclOpLaserTurn, opLaserChange},    {kEclOpLaserEnd, opLaserEnd},
    {kEclOpLaserCurve, opLaserSpawn},    {kEclOpLaserBeam, opLaserSpawn},
    {kEclOpLaserHold, opLaserChange},
};
const size_t kEclLaserHandlerCount = sizeof(kEclLaserHandlers) / sizeof(kEclLaserHandlers[0]);
