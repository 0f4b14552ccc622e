/*
 * Sets up both sides for the enemy life tests and takes them down again, and gives the tests short
 * ways to make enemies and hit areas. SetUp fills both task rows with the fixture's cards and
 * abilities; load then builds both managers from one script text. It has to run before make, which
 * spawns on side 0. TearDown resets the managers while the hit, item and effect controllers still
 * exist, and deletes those afterwards.
 */
#include "enemy/enemy_life_support.h"

#include "game/match/front.h"

#include <gtest/gtest.h>

const char* const kLifeBodies = R"(
.anim tbody.anm
.sub Idle
0: 9999999: end
.sub Body
0: anmindex 2
slotsprite 0 0
9999999: end
)";

void EnemyLifeTest::SetUp()
{
    EnemyTest::SetUp();
    loadShotFiles();
    globals.set(g_ghostCtrl, &ghosts);
    globals.keep(g_scriptGlobals);
    g_frontInf = &front;
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        hits[s] = HitCtrlInf::create(s);
        hits[s]->enable();
        items[s] = ItemInf::create(s);
        fx[s] = EffectInf::create(s);
        cards[s].side = s;
        cards[s].row = row;
        row->card = &cards[s];
        abilities[s].row = row;
        row->ability = &abilities[s];
    }
}

void EnemyLifeTest::TearDown()
{
    ghosts.destroyAll();
    for (auto& m : enemyCtrls)
        m.reset();
    for (int s = 0; s < 2; ++s) {
        delete hits[s];
        delete items[s];
        delete fx[s];
    }
    EnemyTest::TearDown();
}

void EnemyLifeTest::load(const std::string& subs)
{
    // The shared bodies come first, so a test's own subs follow the .anim line and can use its
    // sprites.
    putScripts({{"d.ecl", kLifeBodies + subs}});
    ASSERT_TRUE(makeManager(0, "d.ecl"));
    ASSERT_TRUE(makeManager(1, "d.ecl"));
}

HitInf* EnemyLifeTest::area(float x, float y, float radius, int power, uint32_t kind, int side,
                            int lifetime)
{
    int32_t id = 0;
    hits[side]->addCircleHit(&id, radius, Vec3Inf{x, y, 0}, 0.0f, lifetime, power);
    // The area is looked up again by its id because the kind bits are added after creation; null
    // is passed on if it is not found.
    HitInf* a = hits[side]->findHit(id);
    if (a)
        a->kind |= kind;
    return a;
}

EnemyInf* EnemyLifeTest::make(const char* sub, Vec3Inf pos, int life)
{
    EnemyInf* e = spawn(0, sub, pos, life);
    frame(); // the pass after a creation skips the new enemy
    return e;
}

bool EnemyLifeTest::listed(const EnemyInf* e, int side)
{
    for (EnemyInf* o : enemiesOf(side))
        if (o == e && !(o->flags & kEnemyKilled))
            return true;
    return false;
}

int EnemyLifeTest::liveItems(int side) const
{
    int n = 0;
    for (const ListLinkInf* l = items[side]->active.head.next; l; l = l->next)
        ++n;
    return n;
}
