#pragma once
// The demo barrage: a table of bullet emitters and cancel queries that, fired
// over 600 frames on a side, uses every aim mode, every bullet type with every
// colour of its set (and so every cancel mode the types carry), every
// scripted behaviour, every cancel reward and cancel-effect kind and the
// seven cancel queries.
//
// Each shot is an emitter as the enemy emitter instructions fill it: type and
// colour, the firing point, angles, speeds, count per layer and layers, the
// aim mode, the two sounds, the flags, the first behaviour and the behaviour
// entries by index. A shot fires at `frame` and again every `period` frames
// (0: once). Queries run at their frame. Nothing here depends on the game's
// headers: demoFillShooter copies a shot into any record with the emitter's
// field names.

#include <cstdint>
#include <vector>

// One behaviour entry of a shot's list (the emitter's BulletExInf).
struct DemoExEntry {
    int index; // 0..23
    int32_t async;
    uint32_t kind; // one bit; 0x40000000 plus the bit for the high word
    int32_t a = 0, b = 0, c = 0, d = 0;
    float r = 0, s = 0, t = 0, u = 0;
    const char* subName = nullptr; // the enemy kind's subroutine
};

struct DemoShot {
    const char* name;
    int frame;
    int period;
    int16_t type, colour;
    float x, y;
    float angle1, angle2;
    float speed1, speed2;
    int16_t count, layers;
    uint16_t aimMode;
    int32_t shotSound = 21, secondSound = 38;
    uint32_t flags = 0x23;
    int32_t firstEx = 0;
    std::vector<DemoExEntry> ex;
};

enum class DemoQuery : uint8_t {
    CancelAll,
    CancelInRect,     // centre, size (w = f0, h = f1), angle f2
    CancelInStar,     // centre, r1 f0, r2 f1, angle f2, points n
    CancelInEllipse,  // centre, rx f0, ry f1, angle f2
    CancelInPolygon,  // centre, radius f0, angle f1, sides n
    CancelInCircle,   // centre, radius f0
    CancelInCircleAll // centre, radius f0
};

struct DemoQueryStep {
    const char* name;
    int frame;
    DemoQuery query;
    float x, y;
    float f0, f1, f2;
    int n;
    int reward;
    int limit;      // the limited queries
    int effectKind; // the queries that take one
};

// One laser of the barrage, its spawn record's fields as the enemy laser
// instructions fill them. Straight: length = full length, start = start
// length, extra = stop distance. Fixed: length = reach, start = start length,
// extra = angular velocity, the four times. Curved: points. Beam: length.
struct DemoLaser {
    const char* name;
    int frame;
    int kind; // 0 straight, 1 fixed, 2 curved, 3 beam
    int16_t type, colour;
    float x, y, angle;
    float length = 0, start = 0, width = 8, speed = 0, extra = 0;
    int points = 0;
    int warn = 0, widen = 0, hold = 0, narrow = 0;
    uint32_t flags = 0;
    int32_t scriptId = 0;
    int32_t firstEx = 0;
    std::vector<DemoExEntry> ex;
};

struct DemoBarrage {
    static constexpr int kFrames = 600;
    std::vector<DemoShot> shots;
    std::vector<DemoQueryStep> queries;
    std::vector<DemoLaser> lasers;
};

// The whole barrage (built once).
const DemoBarrage& demoBarrage();
// The type-and-colour grid alone: one still bullet per type and colour of
// its set, in rows across a field.
std::vector<DemoShot> demoBulletGrid();
// Colours a type has (its colour set's size).
int demoTypeColours(int type);

// Copies a shot into an emitter record: type, colour, point (z 0), angles,
// speeds, counts, aim mode, sounds, flags, first entry and the entries.
template <typename Shooter> void demoFillShooter(const DemoShot& d, Shooter& s)
{
    s.clear();
    s.type = d.type;
    s.colour = d.colour;
    s.x = d.x;
    s.y = d.y;
    s.z = 0.0f;
    s.angle1 = d.angle1;
    s.angle2 = d.angle2;
    s.speed1 = d.speed1;
    s.speed2 = d.speed2;
    s.countPerLayer = d.count;
    s.layerCount = d.layers;
    s.aimMode = d.aimMode;
    s.shotSound = d.shotSound;
    s.secondSound = d.secondSound;
    s.flags = d.flags;
    s.firstEx = d.firstEx;
    for (const DemoExEntry& e : d.ex) {
        if (e.index < 0 || e.index >= 24)
            continue;
        auto& x = s.ex[e.index];
        x.r = e.r;
        x.s = e.s;
        x.t = e.t;
        x.u = e.u;
        x.a = e.a;
        x.b = e.b;
        x.c = e.c;
        x.d = e.d;
        x.kind = e.kind;
        x.async = e.async;
        x.subName = e.subName;
    }
}

// Fires what the barrage fires at `frame` into a side's pool (side 1 mirrored
// left to right) and runs the queries of that frame. Pool is the bullet pool
// (shoot and the cancel queries), Shooter its emitter record and Point the
// three-float point the queries take.
template <typename Shooter, typename Point, typename Pool>
void demoBarrageFrame(int frame, Pool& pool, int side)
{
    const DemoBarrage& b = demoBarrage();
    const float mirror = side ? -1.0f : 1.0f;
    for (const DemoShot& d : b.shots) {
        const bool now = frame == d.frame ||
                         (d.period > 0 && frame > d.frame && (frame - d.frame) % d.period == 0);
        if (!now)
            continue;
        Shooter s;
        demoFillShooter(d, s);
        s.x *= mirror;
        pool.shoot(&s);
    }
    for (const DemoQueryStep& q : b.queries) {
        if (q.frame != frame)
            continue;
        const Point c{q.x * mirror, q.y, 0.0f};
        switch (q.query) {
        case DemoQuery::CancelAll:
            pool.cancelAll(q.reward);
            break;
        case DemoQuery::CancelInRect:
            pool.cancelInRect(&c, q.f0, q.f1, q.f2, q.reward, q.effectKind);
            break;
        case DemoQuery::CancelInStar:
            pool.cancelInStar(&c, q.f0, q.f1, q.f2, q.n, q.reward, q.limit, q.effectKind);
            break;
        case DemoQuery::CancelInEllipse:
            pool.cancelInEllipse(&c, q.f0, q.f1, q.f2, q.reward, q.limit, q.effectKind);
            break;
        case DemoQuery::CancelInPolygon:
            pool.cancelInPolygon(&c, q.f0, q.f1, q.n, q.reward, q.limit, q.effectKind);
            break;
        case DemoQuery::CancelInCircle:
            pool.cancelInCircle(&c, q.f0, q.reward, q.limit, q.effectKind);
            break;
        case DemoQuery::CancelInCircleAll:
            pool.cancelInCircleAll(&c, q.f0, q.reward);
            break;
        }
    }
}

// Copies a demo laser into its kind's record (cleared by the caller's init
// function first): Line, Infinite, Curve and Beam are the four records.
template <typename Ex> void demoFillLaserEx(const DemoLaser& d, Ex* ex)
{
    for (const DemoExEntry& e : d.ex) {
        if (e.index < 0 || e.index >= 24)
            continue;
        auto& x = ex[e.index];
        x.r = e.r;
        x.s = e.s;
        x.t = e.t;
        x.u = e.u;
        x.a = e.a;
        x.b = e.b;
        x.c = e.c;
        x.d = e.d;
        x.kind = e.kind;
        x.async = e.async;
    }
}

// Spawns the barrage's lasers of `frame` on a side (side 1 mirrored) through
// the side's laser manager: each record is cleared, filled and handed to
// spawn(kind, record).
template <typename Line, typename Infinite, typename Curve, typename Beam, typename Manager,
          typename Point>
void demoLaserFrame(int frame, Manager& m, int side)
{
    const float mirror = side ? -1.0f : 1.0f;
    for (const DemoLaser& d : demoBarrage().lasers) {
        if (d.frame != frame)
            continue;
        const Point at{d.x * mirror, d.y, 0.0f};
        const float angle = side ? 3.14159274f - d.angle : d.angle;
        switch (d.kind) {
        case 0: {
            Line p{};
            p.pos = at;
            p.angle = angle;
            p.fullLength = d.length;
            p.startLength = d.start;
            p.stopDistance = d.extra;
            p.width = d.width;
            p.speed = d.speed;
            p.type = d.type;
            p.colour = d.colour;
            p.firstEx = d.firstEx;
            p.flags = d.flags;
            p.spawnSound = p.exSound = -1;
            p.side = side;
            demoFillLaserEx(d, p.ex);
            m.spawn(0, &p);
            break;
        }
        case 1: {
            Infinite p{};
            p.origin = at;
            p.angle = angle;
            p.angularVelocity = d.extra * mirror;
            p.reach = d.length;
            p.startLength = d.start;
            p.width = d.width;
            p.growthSpeed = d.speed;
            p.warnTime = d.warn;
            p.widenTime = d.widen;
            p.holdTime = d.hold;
            p.narrowTime = d.narrow;
            p.spawnSound = p.secondSound = -1;
            p.scriptId = d.scriptId;
            p.firstEx = d.firstEx;
            p.type = d.type;
            p.colour = d.colour;
            p.flags = d.flags;
            p.side = side;
            demoFillLaserEx(d, p.ex);
            m.spawn(1, &p);
            break;
        }
        case 2: {
            Curve p{};
            p.pos = at;
            p.angle = angle;
            p.width = d.width;
            p.speed = d.speed;
            p.type = d.type;
            p.colour = d.colour;
            p.points = d.points;
            p.flags = d.flags;
            p.spawnSound = p.exSound = -1;
            p.firstEx = d.firstEx;
            p.side = side;
            demoFillLaserEx(d, p.ex);
            m.spawn(2, &p);
            break;
        }
        default: {
            Beam p{};
            p.pos = at;
            p.angle = angle;
            p.length = d.length;
            p.scriptId = d.scriptId;
            p.colour = d.colour;
            p.flags = d.flags;
            p.side = side;
            m.spawn(3, &p);
            break;
        }
        }
    }
}
