/*
 * Builds a laser manager for each side on top of the bullet fixture, fills spawn records with
 * quiet defaults, and reduces a manager's state to one number. A test takes a record from a
 * builder, changes the fields it cares about and passes it to spawn, which hands back the new
 * laser for direct inspection. Spawning, listing and hashing all walk the same linked list from
 * its head, where new lasers are put. The managers are created after the base fixture is set up
 * and deleted before it is torn down.
 */
#include "field/laser_support.h"

#include <cstring>

void LaserTest::SetUp()
{
    BulletTest::SetUp();
    for (int s = 0; s < 2; ++s) {
        managers[s] = LaserInf::create(s);
        ASSERT_TRUE(managers[s]);
        managers[s]->enable();
    }
}

void LaserTest::TearDown()
{
    // Taken by reference so that the null below lands in the fixture's array. The row's pointer is
    // cleared before the delete, so it never points at a freed manager, and the check covers a
    // setup that stopped before both managers existed.
    for (LaserInf*& m : managers) {
        if (m)
            sideTaskRow(m->side)->laser = nullptr;
        delete m;
        m = nullptr;
    }
    BulletTest::TearDown();
}

LaserLineParams LaserTest::line(float x, float y, float angle, float length, float width,
                                float speed, int side)
{
    LaserLineParams p;
    initLaserLineParams(&p);
    p.pos = Vec3Inf{x, y, 0};
    p.angle = angle;
    p.fullLength = p.startLength = length;
    p.width = width;
    p.speed = speed;
    p.spawnSound = p.exSound = -1;
    p.side = side;
    return p;
}

LaserInfiniteParams LaserTest::infinite(float x, float y, float angle, float reach, float width,
                                        int warn, int widen, int hold, int narrow, int side)
{
    LaserInfiniteParams p;
    initLaserInfiniteParams(&p);
    p.origin = Vec3Inf{x, y, 0};
    p.angle = angle;
    p.reach = p.startLength = reach;
    p.width = width;
    p.warnTime = warn;
    p.widenTime = widen;
    p.holdTime = hold;
    p.narrowTime = narrow;
    p.spawnSound = p.secondSound = -1;
    p.side = side;
    return p;
}

LaserCurveParams LaserTest::curve(float x, float y, float angle, float speed, int n, int side)
{
    LaserCurveParams p;
    initLaserCurveParams(&p);
    p.pos = Vec3Inf{x, y, 0};
    p.angle = angle;
    p.speed = speed;
    p.width = 12;
    p.type = 3;
    // The count is passed on unchecked, so that tests can offer counts the manager must refuse,
    // such as 0 or 513.
    p.points = n;
    p.spawnSound = p.exSound = -1;
    p.side = side;
    return p;
}

LaserBeamParams LaserTest::beam(float x, float y, int32_t scriptId, int side)
{
    LaserBeamParams p;
    initLaserBeamParams(&p);
    p.pos = Vec3Inf{x, y, 0};
    p.length = 100;
    p.scriptId = scriptId;
    p.side = side;
    return p;
}

LaserDataInf* LaserTest::spawn(int kind, const void* record, int side)
{
    // The head link is compared before and after because a refused spawn leaves the list as it
    // was. Without the comparison, a refusal would return the previous newest laser as if it were
    // new.
    LaserInf* m = managers[side];
    ListLinkInf* before = m->list.head.next;
    m->spawn(kind, record);
    ListLinkInf* now = m->list.head.next;
    return now && now != before ? static_cast<LaserDataInf*>(now->node) : nullptr;
}

std::vector<LaserDataInf*> LaserTest::lasers(int side) const
{
    std::vector<LaserDataInf*> out;
    for (ListLinkInf* l = managers[side]->list.head.next; l; l = l->next)
        out.push_back(static_cast<LaserDataInf*>(l->node));
    return out;
}

uint64_t hashLasers(const LaserInf& m)
{
    StateHash f;
    f.add(m.count);
    f.add(m.lastId);
    for (ListLinkInf* l = m.list.head.next; l; l = l->next) {
        const LaserDataInf& d = *static_cast<const LaserDataInf*>(l->node);
        f.add(d.kind);
        f.add(d.state);
        f.add(d.flags);
        f.add(d.pos);
        f.add(d.angle);
        f.add(d.length);
        f.add(d.width);
        f.add(d.speed);
        f.add(d.life.current);
        f.add(d.kindTime.currentF);
        // Only curved lasers have points, so the cast depends on this check. The record's point
        // count bounds the loop.
        if (d.kind == kLaserCurve) {
            const auto& c = static_cast<const LaserCurveInf&>(d);
            for (int j = 0; j < c.params.points; ++j)
                f.add(c.points[j].pos);
        }
    }
    return f.h;
}
