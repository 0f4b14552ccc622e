/*
 * Gives each side a bullet pool before a test and removes both after it, and offers the helpers
 * that fire into the pools and read them. Firing and listing both go by the head of the active
 * list, where a new bullet joins. The hash walks the same list, so the order of the bullets counts
 * as well as their values.
 */
#include "field/bullet_support.h"

#include <cstring>

void BulletTest::SetUp()
{
    GameTest::SetUp();
    // Has to come before the pools are made, since create returns null when the bullet file is
    // damaged.
    loadShotFiles();
    for (int s = 0; s < 2; ++s) {
        pools[s] = BulletInf::create(s);
        ASSERT_TRUE(pools[s]);
        pools[s]->enable();
        players[s]->pos = Vec3Inf{0, 2000, 0}; // out of reach unless a test moves it
    }
}

void BulletTest::TearDown()
{
    for (BulletInf*& p : pools) {
        delete p;
        p = nullptr;
    }
    GameTest::TearDown();
}

BulletShooter BulletTest::one(float x, float y, float angle, float speed)
{
    BulletShooter e;
    e.clear();
    e.x = x;
    e.y = y;
    e.angle1 = angle;
    e.speed1 = e.speed2 = speed;
    e.aimMode = 1;
    e.flags = 0x3;
    return e;
}

BulletDataInf* BulletTest::fireOne(const BulletShooter& e, int side)
{
    BulletInf* p = pools[side];
    // A changed head means something spawned. If the emitter fires several bullets, the one
    // returned is the last of them.
    ListLinkInf* before = p->activeList.head.next;
    p->shoot(&e);
    ListLinkInf* now = p->activeList.head.next;
    return now && now != before ? static_cast<BulletDataInf*>(now->node) : nullptr;
}

std::vector<BulletDataInf*> BulletTest::live(int side) const
{
    std::vector<BulletDataInf*> out;
    for (ListLinkInf* l = pools[side]->activeList.head.next; l; l = l->next)
        out.push_back(static_cast<BulletDataInf*>(l->node));
    return out;
}

uint64_t hashPool(const BulletInf& pool)
{
    StateHash f;
    f.add(pool.frameCounter);
    f.add(pool.rewardedCancels);
    f.add(pool.areaCancels);
    for (ListLinkInf* l = pool.activeList.head.next; l; l = l->next) {
        const BulletDataInf& b = *static_cast<const BulletDataInf*>(l->node);
        f.add(b.index);
        f.add(b.state);
        f.add(b.flags);
        f.add(b.pos);
        f.add(b.velocity);
        f.add(b.speed);
        f.add(b.angle);
        f.add(b.exIndex);
        f.add(b.exMask);
        f.add(b.type);
        f.add(b.colour);
        f.add(b.scale);
        f.add(b.age.current);
        f.add(b.sprt.offset);
    }
    return f.h;
}
