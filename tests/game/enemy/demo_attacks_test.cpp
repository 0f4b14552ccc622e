// The demo enemy scripts' attack subs as they play: a gauge-break enemy
// clears the bullets around it and goes, never hit; the attacks a rival
// receives fire at it and leave again.
#include "enemy/ecl_shoot_support.h"
#include "enemy/enemy_life_support.h"

#include "demo/demo_attacks.h"

#include <algorithm>
#include <string>

namespace {

// Plays the demo enemies' attack subs by name and judges them by the bullets left flying and by
// whether the enemy is still listed. SetUp makes the tasks and stores the enemy files before it
// makes a manager for each side, and TearDown drops the managers before the tasks. A test places
// bullets with still() or spawns an enemy, steps with frame(), and ends every round with
// cancelAll() and 30 more frames, so that one round's bullets don't count in the next.
class DemoAttacks : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        ASSERT_TRUE(tasks.make());
        putDemoEnemyFiles();
        ASSERT_TRUE(makeManager(0, "pl00.ecl"));
        ASSERT_TRUE(makeManager(1, "pl01.ecl"));
        for (int s = 0; s < 2; ++s)
            players[s]->pos = Vec3Inf{0, 420, 0};
    }
    void TearDown() override
    {
        for (auto& m : enemyCtrls)
            m.reset();
        tasks.release();
        EnemyLifeTest::TearDown();
    }
    // A still bullet of side 0 at (x, y).
    BulletDataInf* still(float x, float y)
    {
        BulletShooter e;
        e.clear();
        e.x = x;
        e.y = y;
        e.aimMode = 1;
        e.countPerLayer = e.layerCount = 1;
        tasks.pools[0]->shoot(&e);
        // The shot is looked up by its exact position, which works because no frame has run since
        // it was fired.
        for (ListLinkInf* l = tasks.pools[0]->activeList.head.next; l; l = l->next) {
            auto* b = static_cast<BulletDataInf*>(l->node);
            if (b->pos.x == x && b->pos.y == y)
                return b;
        }
        ADD_FAILURE() << "no bullet at " << x << ", " << y;
        return nullptr;
    }
    static bool flying(const BulletDataInf* b)
    {
        // A bullet that was hit or is being cancelled can still be linked in the active list, so
        // being listed is not enough to count as flying.
        return b->state != kBulletFree && b->state != kBulletHit && b->state != kBulletCancelling;
    }
    int flyingCount(int side) const
    {
        int n = 0;
        for (ListLinkInf* l = tasks.pools[side]->activeList.head.next; l; l = l->next)
            n += flying(static_cast<const BulletDataInf*>(l->node));
        return n;
    }

    FiringTasks tasks;
};

TEST_F(DemoAttacks, ABreakEnemyClearsItsCircleAndGoes)
{
    for (int level = 2; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const float r = demoBreakRadius(level);
        // The enemy stands at (0, 200): this bullet is r - 6 away, just inside the circle, and the
        // other one r + 24, clearly outside.
        BulletDataInf* inside = still(0, 200 - (r - 6));
        BulletDataInf* outside = still(0, 200 + r + 24);
        ASSERT_TRUE(inside && outside);
        EnemyInf* e = spawn(0, ("Ecl_EtBreakLv" + std::to_string(level)).c_str(), {0, 200, 0});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->protectFlags & (kProtectUntested | kProtectNoContact),
                  uint32_t{kProtectUntested | kProtectNoContact})
            << "never hit nor touched";
        // One frame before its time is up the enemy must still be listed, with the clearing
        // already done; two frames later it must be gone.
        frame(kDemoBreakFrames - 1);
        EXPECT_TRUE(listed(e));
        EXPECT_FALSE(flying(inside));
        EXPECT_TRUE(flying(outside));
        frame(2);
        EXPECT_FALSE(listed(e));
        tasks.pools[0]->cancelAll(0);
        frame(30);
    }
}

TEST_F(DemoAttacks, TheRivalsAttacksFireAtItAndLeave)
{
    const struct {
        const char* sub;
        float y;
    } cases[] = {{"ExAttack", 40},
                 {"ExtraAttack", 40},
                 {"BossAttack", 40},
                 {"ExtraAttack00", 16},
                 {"ExtraAttack00", 448.0f}};
    for (const auto& c : cases) {
        const char* sub = c.sub;
        SCOPED_TRACE(std::string(sub) + " at " + std::to_string(c.y));
        EnemyInf* e = spawn(1, sub, {0, c.y, 0}, 200);
        ASSERT_TRUE(e);
        int most = 0;
        // Stops when the enemy leaves, or at the frame limit if it does not, which the check on
        // listed() then reports.
        for (int f = 0; f < kDemoAttackFrames && listed(e, 1); ++f) {
            frame();
            // Keeps the highest count of any frame, since bullets may already be gone when the
            // enemy leaves.
            most = std::max(most, flyingCount(1));
        }
        EXPECT_GE(most, 5);
        EXPECT_FALSE(listed(e, 1)) << "gone within " << kDemoAttackFrames << " frames";
        tasks.pools[1]->cancelAll(0);
        frame(30);
    }
}

} // namespace
