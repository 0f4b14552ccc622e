// Attack hit areas: ids, the pool and its heap records, the calc pass, the
// shapes and every rule of the damage test.
#include "game_support.h"

#include "game/field/hit.h"

#include <algorithm>
#include <vector>

namespace {

// Drives the two sides' hit controllers through their adders, the calc pass and the damage test,
// and checks ids, timing, damage and list contents. Set-up makes and enables one controller per
// side and places four enemies. Most tests then add areas to side 0, adjust their fields, ask for
// the damage at a point, and call frame() so that delays, intervals and lifetimes advance. Areas
// with a lifetime of 1 vanish in that pass, which keeps table-driven cases apart. Records that
// tests still read after release come from the pool, because a heap record is deleted when it
// goes.
class HitTest : public GameTest {
protected:
    HitCtrlInf* hits[2] = {};
    EnemyInf* enemies[4] = {};
    void SetUp() override
    {
        GameTest::SetUp();
        for (int s = 0; s < 2; ++s) {
            hits[s] = HitCtrlInf::create(s);
            ASSERT_TRUE(hits[s]);
            hits[s]->enable();
        }
        // Enemies 100 and 102 stand on side 0, 101 and 103 on side 1, so a test picks the side of
        // its target by the id it passes.
        for (int i = 0; i < 4; ++i)
            enemies[i] = placeEnemy(i % 2, 100 + i);
        // The player stands 400 units from the origin, where most areas are placed, so the bonus
        // for damage near the player stays out of the other tests' numbers.
        players[0]->pos = Vec3Inf{0, 400, 0};
    }
    void TearDown() override
    {
        // The controllers were created after the base fixture's set-up, so they go before its
        // tear-down.
        delete hits[0];
        delete hits[1];
        GameTest::TearDown();
    }
    // The adder hands back only an id. Looking the record up at once lets a test set fields such
    // as interval, group or limit that the adder call does not pass.
    HitInf* circle(float x, float y, float r, int power, int lifetime = 60, int side = 0)
    {
        int32_t id = 0;
        hits[side]->addCircleHit(&id, r, Vec3Inf{x, y, 0}, 0.0f, lifetime, power);
        return hits[side]->findHit(id);
    }
    // Asks side 0 for the damage to a circular target of radius 4, since no box size is passed.
    // Enemy id 0 means no enemy is named, so the rule of one count per enemy per frame does not
    // apply and repeated calls can deal again.
    int test(float x, float y, int32_t enemy = 0, int* flag = nullptr, int noDamage = 0)
    {
        const Vec3Inf p{x, y, 0};
        return hits[0]->hitTest(&p, nullptr, 4.0f, flag, nullptr, noDamage, enemy);
    }
    static int count(const ListHeadInf& l)
    {
        int n = 0;
        for (ListLinkInf* k = l.head.next; k; k = k->next)
            ++n;
        return n;
    }
};

TEST_F(HitTest, IdsCarryTheSideAndSkipZeroWhenTheSerialWraps)
{
    HitCtrlInf* m = hits[1];
    EXPECT_EQ(m->allocHit()->id, 0x10001);
    EXPECT_EQ(m->allocHit()->id, 0x10002);
    // nextId is handed out as it stands, so the first call returns serial 0xFFFF. The low half
    // then wraps to 0, which is skipped, and the next id is 0x10001 with the side bit intact.
    m->nextId = 0x1FFFF;
    EXPECT_EQ(m->allocHit()->id, 0x1FFFF);
    EXPECT_EQ(m->allocHit()->id, 0x10001);
    EXPECT_EQ(hits[0]->allocHit()->id, 0x00001);
}

// The look-up by id answers what a walk of the active areas (newest first)
// answers, also when ids share the table's slots or repeat after the serial
// wrapped while an old area still lives.
TEST_F(HitTest, FindingAnAreaByIdAgreesWithTheWalk)
{
    HitCtrlInf* m = hits[0];
    // The reference answer: the first match from the front, which is the newest area when two live
    // ones share an id.
    auto walk = [&](int32_t id) -> HitInf* {
        for (ListLinkInf* l = m->active.head.next; l; l = l->next)
            if (static_cast<HitInf*>(l->node)->id == id)
                return static_cast<HitInf*>(l->node);
        return nullptr;
    };
    std::vector<HitInf*> live;
    std::vector<int32_t> asked;
    uint32_t r = 12345;
    auto next = [&] {
        // A fixed linear congruential generator repeats the same run each time. The shift drops
        // the low bits, which have short periods in such generators with a power-of-two modulus.
        r = r * 1103515245u + 12345u;
        return r >> 8;
    };
    for (int step = 0; step < 6000; ++step) {
        // Of the 16 outcomes, 0 to 6 allocate, 7 to 11 release and 12 to 15 only look up. The
        // surplus of 2 in 16 lets about 750 areas pile up over 6000 steps, far beyond the 128
        // pooled records, so heap records are looked up as well.
        const uint32_t k = next() % 16;
        if (k < 7 || live.empty()) {
            // Jumps of the serial by whole tables, and back to an old serial.
            if (k == 0)
                m->nextId = (m->nextId & ~0xFFFF) | ((m->nextId + HitCtrlInf::kIdSlots) & 0xFFFF);
            else if (k == 1 && !asked.empty())
                m->nextId = asked[next() % asked.size()] & 0xFFFF;
            // Either jump can land on serial 0, which allocHit would be given as it stands.
            // Setting the low bit keeps a zero serial from being handed out.
            if ((m->nextId & 0xFFFF) == 0)
                m->nextId |= 1;
            HitInf* a = m->allocHit();
            ASSERT_TRUE(a);
            live.push_back(a);
            asked.push_back(a->id);
        } else if (k < 12) {
            const size_t i = next() % live.size();
            // The pointer leaves the live list together with the release, but its id stays in the
            // asked list, so later look-ups also cover ids whose area is gone.
            live[i]->release();
            live.erase(live.begin() + static_cast<long>(i));
        }
        for (int q = 0; q < 4 && !asked.empty(); ++q) {
            const int32_t id = asked[next() % asked.size()];
            ASSERT_EQ(m->findHit(id), walk(id)) << "step " << step << " id " << std::hex << id;
        }
    }
    while (!live.empty()) {
        live.back()->release();
        live.pop_back();
    }
    // With no area left, an id that still finds something would mean a release left a stale entry
    // behind.
    for (int32_t id : asked)
        EXPECT_EQ(m->findHit(id), nullptr);
}

TEST_F(HitTest, The129thAreaIsMadeOnTheHeapAndDeletedWhenReleased)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 129; ++i) {
        int32_t id = 0;
        hits[0]->addCircleHit(&id, 8, Vec3Inf{0, 0, 0}, 0, 10, 1);
        ASSERT_NE(id, 0);
        ids.push_back(id);
    }
    EXPECT_EQ(count(hits[0]->free), 0);
    HitInf* heap = hits[0]->findHit(ids.back());
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->heapMark, kHitHeapMark);
    // The heap record takes the next serial, 129, with the heap mark set in the id as well, so the
    // id alone tells such a record from a pooled one.
    EXPECT_EQ(ids.back(), 129 | static_cast<int32_t>(kHitHeapMark));
    EXPECT_FALSE(heap >= hits[0]->records && heap < hits[0]->records + 128);
    heap->release();
    // The check goes through the saved id, because the released heap record is deleted and its
    // pointer must not be read again.
    EXPECT_EQ(hits[0]->findHit(ids.back()), nullptr);
    EXPECT_EQ(count(hits[0]->free), 0) << "a heap record does not join the pool";
    hits[0]->findHit(ids[0])->release();
    EXPECT_EQ(count(hits[0]->free), 1);
    EXPECT_EQ(hits[0]->findHit(ids[0]), nullptr);
    EXPECT_EQ(hits[0]->findHit(0), nullptr);
}

TEST_F(HitTest, AdderDefaultsAndTheCalcPass)
{
    int32_t id = 0;
    // The call passes neither power nor lifetime, so the checks below show what the adder fills
    // in: power 10, a hit each frame, and a life of one frame.
    hits[0]->addEllipseHit(&id, 30, Vec3Inf{1, 2, 0}, 10, 0.5f);
    HitInf* e = hits[0]->findHit(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->shape(), kHitShapeEllipse);
    EXPECT_EQ(e->kind & kHitLive, kHitLive);
    EXPECT_EQ(e->power, 10);
    EXPECT_EQ(e->limit, kHitNoLimit);
    EXPECT_EQ(e->interval, 1);
    EXPECT_EQ(e->lifetime.current, 1);
    hits[0]->addStarHit(&id, 30, Vec3Inf{0, 0, 0}, 12, 0);
    EXPECT_EQ(hits[0]->findHit(id)->points, 5);
    // One pass applies each rate once: radius 10 + 2 = 12, y 100 + 3 = 103, lifetime 3 - 1 = 2.
    // The angle 0 + 4 passes pi and is wrapped to 4 - 2 pi, about -2.28.
    HitInf* c = circle(0, 100, 10, 5, 3);
    c->radiusChange = 2.0f;
    c->angularSpeed = 4.0f;
    c->motion.speed = 3.0f;
    c->motion.angle = kHalfPi;
    frame();
    EXPECT_EQ(hits[0]->findHit(id), nullptr) << "one-frame areas go after one pass";
    EXPECT_FLOAT_EQ(c->radius, 12.0f);
    EXPECT_NEAR(c->angle, 4.0f - kTwoPi, 1e-5f);
    EXPECT_NEAR(c->motion.pos.y, 103.0f, 0.011f);
    EXPECT_EQ(c->lifetime.current, 2);
    // The pass counts areas before it drops the expired ones, so the ellipse and the star are
    // still in the 3.
    EXPECT_EQ(hits[0]->activeCount, 3);
    // Two more passes take the lifetime from 2 to 0. The last one still counts the circle before
    // releasing it, hence a count of 1 beside an empty list.
    frame(2);
    EXPECT_EQ(hits[0]->activeCount, 1);
    EXPECT_EQ(count(hits[0]->active), 0);
}

TEST_F(HitTest, ShapesAgainstCirclesAndBoxes)
{
    struct Case {
        const char* name;
        uint32_t shape;
        float x, y;
        bool box;
        bool hit;
    } cases[] = {
        {"box in", kHitShapeBox, 38, 0, false, true},
        {"box out", kHitShapeBox, 45, 0, false, false},
        {"circle in", kHitShapeCircle, 0, 23, false, true},
        {"circle out", kHitShapeCircle, 0, 25, false, false},
        {"ellipse in", kHitShapeEllipse, 30, 0, false, true},
        {"ellipse out", kHitShapeEllipse, 0, 16, false, false},
        {"polygon in", kHitShapePolygon, 18, 0, false, true},
        {"polygon out", kHitShapePolygon, 26, 0, false, false},
        {"star in", kHitShapeStar, 0, -22, false, true},
        {"star out", kHitShapeStar, 12, -12, false, false},
        {"box/box", kHitShapeBox, 38, 0, true, true},
        {"box/box out", kHitShapeBox, 50, 10, true, false},
        {"circle/box", kHitShapeCircle, 0, 23, true, true},
        {"circle/box out", kHitShapeCircle, 0, 30, true, false},
        {"ellipse/box", kHitShapeEllipse, 36, 0, true, true},
        {"polygon/box", kHitShapePolygon, 23, 0, true, true},
        {"star/box", kHitShapeStar, 0, -23, true, true},
        {"star/box out", kHitShapeStar, 0, -28, true, false},
    };
    HitInf a{};
    a.radius = 20;
    a.radius2 = 8;
    // Box 70 x 20; ellipse of semi-axes 35 and 10; polygon of radius 20;
    // star of radii 20 and 8 pointing up.
    a.points = 6;
    const Vec3Inf size{8, 8, 0};
    for (const Case& c : cases) {
        a.kind = c.shape | kHitLive;
        const bool ellipse = c.shape == kHitShapeEllipse;
        // An ellipse stores semi-axes while a box stores full sides, so 35 and 70 reach equally
        // far along x.
        a.width = ellipse ? 35.0f : 70.0f;
        a.height = ellipse ? 10.0f : 20.0f;
        a.points = c.shape == kHitShapeStar ? 5 : 6;
        // A quarter turn back puts a star tip at (0, -20), as y grows downwards. The hexagon at
        // angle 0 has a corner at (20, 0), which its cases approach.
        a.angle = c.shape == kHitShapeStar ? -kHalfPi : 0.0f;
        const Vec3Inf p{c.x, c.y, 0};
        EXPECT_EQ(HitCtrlInf::testShape(&a, &p, c.box ? &size : nullptr, 4.0f), c.hit) << c.name;
    }
}

TEST_F(HitTest, ABoxTestedAgainAfterTurningUsesItsNewAngle)
{
    // A 70 by 20 box tested from its long end, then turned a quarter, then
    // back: each test must see the angle the box has at that moment.
    HitInf a{};
    a.kind = kHitShapeBox | kHitLive;
    a.width = 70.0f;
    a.height = 20.0f;
    const Vec3Inf end{38, 0, 0};
    const Vec3Inf below{0, 38, 0};
    // At angle 0 the box reaches 35 along x and 10 along y, so (38, 0) is 3 away and (0, 38) is 28
    // away. A quarter turn either way swaps the two answers, and a half turn restores them. One
    // record serves all steps, so anything remembered from an earlier angle would show.
    const struct {
        float angle;
        bool endHit, belowHit;
    } steps[] = {{0.0f, true, false},
                 {kHalfPi, false, true},
                 {-kHalfPi, false, true},
                 {0.0f, true, false},
                 {kPi, true, false}};
    for (const auto& s : steps) {
        a.angle = s.angle;
        EXPECT_EQ(HitCtrlInf::testShape(&a, &end, nullptr, 4.0f), s.endHit) << s.angle;
        EXPECT_EQ(HitCtrlInf::testShape(&a, &below, nullptr, 4.0f), s.belowHit) << s.angle;
    }
}

TEST_F(HitTest, IntervalStartDelayAndOneCountPerEnemyPerFrame)
{
    HitInf* a = circle(0, 0, 20, 7, 20);
    a->interval = 4;
    std::vector<int> hitFrames;
    // The test runs before the pass, so f is the area's age. With interval 4 it hits at 0, 4, 8,
    // 12 and 16; at 20 its lifetime has run out, and the two spare frames show that nothing
    // follows.
    for (int f = 0; f < 22; ++f) {
        if (test(0, 0) > 0)
            hitFrames.push_back(f);
        frame();
    }
    EXPECT_EQ(hitFrames, (std::vector<int>{0, 4, 8, 12, 16}));

    // The first area has expired by now, so the numbers below come from this one alone.
    HitInf* b = circle(0, 0, 20, 7, 20);
    b->startDelay = 2;
    // A start delay of 2 needs two passes to run down; the third question, after both, is the
    // first to deal.
    EXPECT_EQ(test(0, 0, 101), 0);
    frame();
    EXPECT_EQ(test(0, 0, 101), 0);
    frame();
    EXPECT_EQ(test(0, 0, 101), 7);
    EXPECT_EQ(test(0, 0, 101), 0) << "the same enemy twice in a frame";
    EXPECT_EQ(test(0, 0, 102), 7) << "another enemy";
    // The area has already dealt to 101 and 102 in this frame, and a call without an id still
    // deals: the frame guard belongs to the enemy, not to the area.
    EXPECT_EQ(test(0, 0), 7) << "without an enemy id";
    frame();
    EXPECT_EQ(test(0, 0, 101), 7);
}

TEST_F(HitTest, NothingWhileThePlayersFrameStandsStill)
{
    circle(0, 0, 20, 7);
    // Equal previous and current values mean the player's timer did not advance this frame, and
    // the test then deals nothing.
    players[0]->playTimer.previous = players[0]->playTimer.current;
    EXPECT_EQ(test(0, 0), 0);
    g_sideTaskTable.rows[0].player = nullptr;
    EXPECT_EQ(test(0, 0), 0);
}

TEST_F(HitTest, GroupsDealOnlyTheirLargestPower)
{
    // Group 2 gives its larger power, 50, and group 3 adds its own 4, making 54. Both creation
    // orders are tried because the walk may meet the larger power first or last and must not add
    // both.
    for (bool largeFirst : {false, true}) {
        HitInf* a = circle(0, 0, 20, largeFirst ? 30 : 50, 1);
        HitInf* b = circle(0, 0, 20, largeFirst ? 50 : 30, 1);
        a->group = b->group = 2;
        HitInf* c = circle(0, 0, 20, 4, 1);
        c->group = 3;
        EXPECT_EQ(test(0, 0), 54) << largeFirst;
        frame();
    }
    // Values 7 and -1 name no group, so both areas count in full: 6 + 6 = 12.
    HitInf* d = circle(0, 0, 20, 6, 1);
    d->group = 7; // no such group: plain
    HitInf* e = circle(0, 0, 20, 6, 1);
    e->group = -1;
    EXPECT_EQ(test(0, 0), 12);
}

TEST_F(HitTest, NearThePlayerDamageRisesByHalf)
{
    SideStatusInf* st = getSideStatus(0);
    // A positive bonus within 48 units, limit included, gives 99 + 99 / 2 = 148 in whole numbers.
    // The size of the bonus does not matter, as 1 and 100 deal the same. The last number is the
    // bonus after the call, which is clamped to 0 to 100: 400 is stored as 100 and -3 as 0.
    struct Case {
        int bonus;
        float dy;
        int damage, stored;
    } cases[] = {{100, 48, 148, 100}, {1, 0, 148, 1},     {100, 48.5f, 99, 100},
                 {0, 0, 99, 0},       {400, 0, 148, 100}, {-3, 0, 99, 0}};
    for (const Case& c : cases) {
        st->nearDamageBonus = c.bonus;
        circle(0, 400 - c.dy, 10, 99, 1);
        EXPECT_EQ(test(0, 400 - c.dy), c.damage) << c.bonus << " " << c.dy;
        EXPECT_EQ(st->nearDamageBonus, c.stored);
        frame();
    }
}

TEST_F(HitTest, DamageCapLimitAndScore)
{
    g_gameData.status.sides[0].score = 0;
    HitInf* a = circle(0, 0, 20, 990, 30);
    EXPECT_EQ(test(0, 0), 990);
    // The score is kept in tens of points, so 109 points are stored as 10 and the remainder is
    // dropped.
    EXPECT_EQ(g_gameData.status.sides[0].score, 109u / 10u) << "990 / 10 + 10 points";
    EXPECT_EQ(test(0, 0, 0, nullptr, 1), 990) << "test only";
    EXPECT_EQ(a->dealt, 990) << "test only leaves the tally";
    EXPECT_EQ(g_gameData.status.sides[0].score, 10u);
    // The cap bounds what the call returns: power 990 comes back as 15.
    players[0]->damageCap = 15;
    EXPECT_EQ(test(0, 0), 15);
    a->release();

    HitInf* b = circle(0, 0, 20, 10, 30);
    // The limit is checked after the damage is dealt, so the tally runs 10, 20, 30 and the third
    // hit still counts in full before the area goes.
    b->limit = 25;
    players[0]->damageCap = 9999999;
    EXPECT_EQ(test(0, 0), 10);
    EXPECT_EQ(test(0, 0), 10);
    EXPECT_EQ(test(0, 0), 10);
    EXPECT_EQ(b->id, 0) << "released once 30 reached the limit 25";
    EXPECT_EQ(test(0, 0), 0);
}

// Every near area deals, whatever lies between them in the list: far areas,
// dozens of other near ones, or a near area leaving at its limit mid-walk.
TEST_F(HitTest, EveryNearAreaDealsWhateverLiesBetweenThem)
{
    struct Case {
        const char* name;
        int apart, close; // areas far from the target and near it
        bool firstLeaves; // the first area walked reaches its limit
    } cases[] = {
        {"near areas among far ones", 40, 5, false},
        {"dozens of near areas", 10, 70, false},
        {"the first near area leaves at its limit", 40, 5, true},
    };
    for (const Case& c : cases) {
        std::vector<HitInf*> nearAreas;
        // Near and far areas alternate until the shorter kind runs out. The far ones lie about 141
        // units from the target, well out of reach of radius 4 + 4.
        for (int i = 0; i < std::max(c.apart, c.close); ++i) {
            if (i < c.apart)
                circle(100, 100, 4, 1);
            if (i < c.close)
                nearAreas.push_back(circle(0, 0, 20, 3));
        }
        // New areas go first: the newest is walked first.
        if (c.firstLeaves)
            nearAreas.back()->limit = 3;
        EXPECT_EQ(test(0, 0), 3 * c.close) << c.name;
        // At most 80 areas exist here, so all are pooled records. That is why the tally of the one
        // that left can still be read.
        for (HitInf* a : nearAreas)
            EXPECT_EQ(a->dealt, 3) << c.name;
        EXPECT_EQ(nearAreas.back()->id == 0, c.firstLeaves) << c.name;
        EXPECT_EQ(count(hits[0]->active), c.apart + c.close - (c.firstLeaves ? 1 : 0)) << c.name;
        // Releasing an area unlinks it, so the loop takes the head again each time instead of
        // stepping on from a released link.
        while (ListLinkInf* l = hits[0]->active.head.next)
            static_cast<HitInf*>(l->node)->release();
    }
}

TEST_F(HitTest, SpiritFilterOverEnemyFlags)
{
    const uint32_t spirit = 0x200000, purified = kEnemyPurified, boss = kEnemyBoss;
    struct Case {
        uint32_t filter, flags;
        bool acts;
    } cases[] = {
        {0, 0, true},
        {0, spirit, true},
        {kHitSpiritOnly, 0, false},
        {kHitSpiritOnly, spirit, true},
        {kHitSpiritOnly, 0x700000, true},
        {kHitNonSpirit, 0, true},
        {kHitNonSpirit, spirit, false},
        {kHitNonSpirit, spirit | boss, true},
        {kHitNonSpirit, boss, true},
        {kHitPurifiedSpirit, spirit, false},
        {kHitPurifiedSpirit, purified, false},
        {kHitPurifiedSpirit, spirit | purified, true},
        {0x100, spirit, true},
        {0x1C0, 0, true},
    };
    for (const Case& c : cases) {
        // Enemy 101 is on side 1 while the area is on side 0, so the filter must find enemies of
        // either side to see these flags.
        enemies[1]->flags = c.flags;
        HitInf* a = circle(0, 0, 20, 9, 1);
        a->kind |= c.filter;
        EXPECT_EQ(test(0, 0, 101), c.acts ? 9 : 0) << std::hex << c.filter << " " << c.flags;
        // Id 999 belongs to no enemy, so there are no flags to filter on and the area acts. The
        // differing id also keeps the one-count-per-frame rule from blocking this second question.
        EXPECT_EQ(test(0, 0, 999), 9) << "an enemy that is not found does not stop the area";
        frame();
    }
}

TEST_F(HitTest, ReportMarkAndDeathRequestBits)
{
    // Starting at -1 tells a 0 written by the test from a flag it never touched.
    int flag = -1;
    circle(0, 0, 20, 5, 1);
    EXPECT_EQ(test(0, 0, 100, &flag), 5);
    EXPECT_EQ(flag, 0);
    frame();
    HitInf* a = circle(0, 0, 20, 5, 1);
    a->kind |= kHitReportsHit | kHitMarksEnemy;
    Vec3Inf where{};
    const Vec3Inf p{1, 1, 0};
    EXPECT_EQ(hits[0]->hitTest(&p, nullptr, 2, &flag, &where, 0, 100), 5);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(enemies[0]->flags & kEnemyStruck, kEnemyStruck);
    EXPECT_FLOAT_EQ(where.x, 0.0f);
    frame();
    // The struck flag goes only to enemies of the area's own side.
    a = circle(0, 0, 20, 5, 1);
    a->kind |= kHitMarksEnemy;
    EXPECT_EQ(test(0, 0, 101), 5);
    EXPECT_EQ(enemies[1]->flags & kEnemyStruck, 0u);
    frame();
    // With a filter, 0x200 asks the enemy to die and deals nothing.
    a = circle(0, 0, 20, 5, 1);
    a->kind |= kHitNonSpirit | kHitRequestsDeath | kHitReportsHit;
    EXPECT_EQ(test(0, 0, 100, &flag), 0);
    // The flag still held 1 from the earlier report, so 0 here shows that the call clears it and
    // that a death request is not reported as a hit.
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(enemies[0]->lifeFlags & kEnemyLifeDie, kEnemyLifeDie);
    frame();
    a = circle(0, 0, 20, 5, 1);
    a->kind |= kHitRequestsDeath; // no filter: an ordinary area
    EXPECT_EQ(test(0, 0, 102), 5);
    EXPECT_EQ(enemies[2]->lifeFlags, 0u);
}

TEST_F(HitTest, DamageCallbacksAskTheOwningShot)
{
    ShotInf& shots = players[0]->shots;
    shots.init(0, nullptr);
    ShotDataInf& beam = *shots.allocShot();
    ShotDataInf& plain = *shots.allocShot();
    ShotDataInf& counted = *shots.allocShot();
    beam.id = 0x11;
    beam.power = 3;
    // Adding the point's x to the radius makes the answer, 10 + 4 = 14, depend on both arguments
    // arriving.
    beam.hit = [](ShotDataInf*, const Vec3Inf* p, const Vec3Inf*, float r, float) {
        return static_cast<int>(p->x + r);
    };
    plain.id = 0x12;
    plain.power = 8;
    counted.id = 0x13;
    // Shot 0x11 answers through its own function, and 0x12, which has none, gives its own power of
    // 8. Shot 0x13 is asked twice with callback 2 and answers 0, then 1, so its state outlives the
    // area. A missing shot or a callback other than 1 and 2 falls back to the area's power of 25.
    struct Case {
        int32_t shot;
        int callback;
        int damage;
    } cases[] = {{0x11, 1, 14}, {0x12, 1, 8},  {0x13, 2, 0},   {0x13, 2, 1}, {0x77, 1, 25},
                 {0x77, 2, 25}, {0x11, 3, 25}, {0x11, -1, 25}, {0x11, 0, 25}};
    for (const Case& c : cases) {
        HitInf* a = circle(10, 0, 20, 25, 1);
        a->shotId = c.shot;
        a->callback = c.callback;
        EXPECT_EQ(test(10, 0, 100), c.damage) << c.shot << " " << c.callback;
        if (c.callback >= 1 && c.callback <= 2) {
            EXPECT_EQ(a->callbackEnemy, 100);
        }
        EXPECT_EQ(a->dealt, 25) << "the tally counts the power";
        frame();
    }
    EXPECT_EQ(plain.state, 2) << "a shot without a hit behaviour vanishes";
    shots.reset();
}

TEST_F(HitTest, AShotMayReleaseTheAreaBeingTested)
{
    // Filling the 128 pool records forces the next area onto the heap, where a release means
    // deletion.
    for (int i = 0; i < 128; ++i)
        circle(100, 100, 4, 1, 60);
    players[0]->shots.init(0, nullptr);
    ShotDataInf& shot = *players[0]->shots.allocShot();
    shot.id = 0x21;
    shot.power = 17;
    HitInf* heap = circle(0, 0, 20, 25, 60);
    ASSERT_EQ(heap->heapMark, kHitHeapMark);
    heap->shotId = 0x21;
    heap->callback = 1;
    // The shot has no hit behaviour, so it vanishes when hit and releases this very area while the
    // walk stands on it. The record waits on the doomed list until the test is over; deleting it
    // at once would leave the walk reading freed memory.
    shot.hitAreaId = heap->id;
    EXPECT_EQ(test(0, 0, 100), 17);
    EXPECT_EQ(shot.hitAreaId, 0);
    EXPECT_EQ(count(hits[0]->active), 128);
    EXPECT_EQ(hits[0]->doomed.head.next, nullptr) << "deleted once the test was over";
    players[0]->shots.reset();
}

TEST_F(HitTest, TheBombHearsOfEveryTestWhileItRuns)
{
    struct ListeningBomb : BombBaseInf {
        int onHitArea(const Vec3Inf* point, const Vec3Inf*) override
        {
            ++notified;
            lastPoint = *point;
            return 0;
        }
        int notified = 0;
        Vec3Inf lastPoint{};
    } bomb;
    circle(0, 0, 20, 5);
    // No bomb is attached yet, so this call must not be counted; the one after it gives exactly 1.
    test(3, 4);
    bombs[0]->bomb = &bomb;
    test(3, 4);
    EXPECT_EQ(bomb.notified, 1);
    EXPECT_FLOAT_EQ(bomb.lastPoint.y, 4.0f);
    // The bomb is a local object, so it is detached before it goes out of scope and before
    // tear-down runs.
    bombs[0]->bomb = nullptr;
}

TEST_F(HitTest, RowsWithoutSiblingsAreTolerated)
{
    g_sideTaskTable.rows[0].bomb = nullptr;
    g_sideTaskTable.rows[0].enemyCtrl = nullptr;
    g_sideTaskTable.rows[1].enemyCtrl = nullptr;
    g_sideTaskTable.rows[0].status = nullptr;
    HitInf* a = circle(0, 0, 20, 5, 1);
    a->kind |= kHitMarksEnemy | kHitSpiritOnly;
    // Without enemy controllers, enemy 100 cannot be found, so the spirit filter does not apply
    // and the full 5 is dealt.
    EXPECT_EQ(test(0, 0, 100), 5);
    EXPECT_EQ(hits[0]->hitTest(nullptr, nullptr, 1, nullptr, nullptr, 0, 0), 0);
}

} // namespace
