// Items: the pools, spawning rules, the drop accumulator, movement,
// attraction and collection, frame by frame through the calc chain.
#include "game_support.h"

#include "core/random.h"
#include "game/field/item.h"

#include <cmath>

namespace {

// Runs side 0's item controller through spawning, the drop accumulator, movement, attraction and
// collection. Tests place items with a helper, change the player, bomb, dialogue or play flags,
// and call frame() to let the calc chain move the items one step. An item sits on the active list
// until it is collected or leaves the field, then its record returns to the pool it came from. The
// records belong to the controller, so tests go on reading an item's state after its release.
// Tests that loop over cases reset the controller first, because its counters and accumulator
// carry over.
class ItemTest : public GameTest {
protected:
    ItemInf* items = nullptr;
    void SetUp() override
    {
        GameTest::SetUp();
        loadShotFiles();
        items = ItemInf::create(0);
        ASSERT_TRUE(items);
        items->enable();
        // Far from everything unless a test moves it.
        players[0]->pos = Vec3Inf{-140, 440, 0};
    }
    void TearDown() override
    {
        delete items;
        GameTest::TearDown();
    }
    // By default the item points upwards with speed 0, so it simply starts to fall. A null result
    // means the request made nothing.
    ItemDataInf* spawn(int kind, float x, float y, float angle = -kHalfPi, float speed = 0.0f,
                       int delay = 0)
    {
        const Vec3Inf p{x, y, 0};
        return items->spawnItem(kind, &p, 0xFFFFFFFF, angle, speed, delay, 0, -1);
    }
    // Counts the active list, with a negative kind matching everything. Unlike the controller's
    // liveCount, this includes items still waiting to appear.
    int live(int kind = -1) const
    {
        int n = 0;
        for (ListLinkInf* l = items->active.head.next; l; l = l->next)
            if (kind < 0 || static_cast<ItemDataInf*>(l->node)->kind == kind)
                ++n;
        return n;
    }
};

TEST_F(ItemTest, GeneralPoolHoldsSixteenAndCancelPoolThreeHundred)
{
    // Kinds 1 to 8 draw on the general pool and 9 to 14 on the cancel pool, so filling one leaves
    // the other usable.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(spawn(1 + i % 8, 0, 100)) << i;
    EXPECT_EQ(spawn(3, 0, 100), nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(spawn(9 + i % 6, 0, 100)) << i;
    EXPECT_EQ(spawn(12, 0, 100), nullptr);
    EXPECT_EQ(live(), 316);
    // 16 + 1 + 300 + 1 requests: the two refused for want of a free record still advance the
    // counter.
    EXPECT_EQ(items->spawnCounter, 318) << "refused requests are counted too";
}

TEST_F(ItemTest, KindsOutsideTheTableMakeNothingAndOddKindsMapAsDocumented)
{
    for (int kind : {-1, -100, 21, 1000})
        EXPECT_EQ(spawn(kind, 0, 100), nullptr) << kind;
    // A kind outside the table is turned away before the counter moves, unlike a request refused
    // by a full pool.
    EXPECT_EQ(items->spawnCounter, 0);
    ItemDataInf* k15 = spawn(15, 0, 100);
    ASSERT_TRUE(k15);
    EXPECT_EQ(k15->kind, 6);
    EXPECT_TRUE(k15->sprt.drawable);
    // These kinds take a record and keep their number, but have neither a sprite nor an arrow to
    // draw.
    for (int kind : {0, 16, 19}) {
        ItemDataInf* it = spawn(kind, 0, 100);
        ASSERT_TRUE(it) << kind;
        EXPECT_EQ(it->kind, kind);
        EXPECT_FALSE(it->sprt.drawable) << kind;
        EXPECT_FALSE(it->arrowSprt.drawable) << kind;
    }
}

TEST_F(ItemTest, DropAccumulatorSpawnsAWaitingCancelItemPerHundred)
{
    struct Case {
        // Each full hundred becomes one item and the rest is kept: 5 calls at 50 make 250, so 2
        // items and 50 left. A negative rate runs up a debt, here -60, and spawns nothing.
        int rate, calls, items, left;
    } cases[] = {{100, 5, 5, 0}, {50, 5, 2, 50}, {250, 1, 2, 50}, {0, 5, 0, 0}, {-30, 2, 0, -60}};
    for (const Case& c : cases) {
        // Without the reset, the 50 left by the second case would turn the third case's 250 into
        // 300 and give 3 items instead of 2.
        items->reset();
        items->dropRate = c.rate;
        const RandInf before = g_randGame;
        const Vec3Inf p{10, 200, 0};
        for (int i = 0; i < c.calls; ++i)
            items->accumulateDrop(&p);
        EXPECT_EQ(live(9), c.items) << c.rate;
        EXPECT_EQ(items->dropAccumulator, c.left) << c.rate;
        // The generator counts two calls for a 32-bit draw, so 5 items cost 10 calls. Extra draws
        // would shift the later random numbers of the game.
        EXPECT_EQ(g_randGame.calls - before.calls, 2u * static_cast<uint32_t>(c.items))
            << "one 32-bit draw per item";
        for (ListLinkInf* l = items->active.head.next; l; l = l->next) {
            const ItemDataInf* it = static_cast<ItemDataInf*>(l->node);
            EXPECT_EQ(it->state, kItemWaiting);
            EXPECT_NEAR(it->launchSpeed, 2.0f, 1e-6f);
            // The launch angle may stray from straight up by 0.1745 radians, which is 10 degrees,
            // to either side.
            EXPECT_LE(std::fabs(it->angle + kHalfPi), 0.17453294f + 1e-6f) << "upwards";
        }
    }
}

TEST_F(ItemTest, DropRateAtTheIntLimitDoesNotOverflow)
{
    items->dropRate = INT32_MAX;
    // The sum of 99 and INT32_MAX does not fit an int. The spawns stop at the 300 records of the
    // cancel pool, yet the remainder must still end between 0 and 99.
    items->dropAccumulator = 99;
    const Vec3Inf p{0, 100, 0};
    items->accumulateDrop(&p);
    EXPECT_EQ(live(9), 300);
    EXPECT_GE(items->dropAccumulator, 0);
    EXPECT_LT(items->dropAccumulator, 100);
}

TEST_F(ItemTest, KindTwentyBecomesKindTwoEveryTenthRequestOnDifficultyZero)
{
    struct Case {
        int difficulty;
        std::vector<int> hits;
    } cases[] = {{0, {10, 20}}, {1, {5, 10, 15, 20}}, {9, {1, 2, 3}}};
    for (const Case& c : cases) {
        items->reset();
        getGameStatus()->difficulty = c.difficulty;
        std::vector<int> hits;
        for (int i = 1; i <= 20; ++i) {
            ItemDataInf* it = spawn(20, 0, 100);
            if (it) {
                EXPECT_EQ(it->kind, 2);
                hits.push_back(i);
                // The record is handed back by hand, unlinked first and then pushed onto its home
                // list. Difficulty 9 grants all 20 requests, which would otherwise exhaust the 16
                // general records.
                it->state = kItemFree;
                listUnlink(&it->link);
                listPushFront(*it->home, &it->link);
            }
        }
        // Only the first three grants are compared here. A shorter list would be padded with zeros
        // and still fail.
        if (c.difficulty == 9)
            hits.resize(3);
        EXPECT_EQ(hits, c.hits) << c.difficulty;
    }
}

TEST_F(ItemTest, CancelItemDelaysFollowTheSpawnCounterModFour)
{
    std::vector<int> delays;
    for (int i = 0; i < 9; ++i)
        delays.push_back(spawn(9 + i % 6, 0, 100)->spawnDelay);
    // The counter rises before it is used, so the first delay is 1 mod 4 = 1 and the fourth is 0.
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
    spawn(1, 0, 100); // general items count too
    // Nine cancel items and one general item came before, so this is request 11, and 11 mod 4 = 3.
    EXPECT_EQ(spawn(9, 0, 100)->spawnDelay, 3);
}

TEST_F(ItemTest, WaitingCancelItemRisesAfterItsDelayThenFalls)
{
    ItemDataInf* it = spawn(10, 0, 200, -kHalfPi, 1.0f); // delay 1
    ASSERT_EQ(it->spawnDelay, 1);
    // With a delay of 1 the first pass only counts down. The second starts the rise and shows the
    // sprite, but does not move the item yet.
    frame();
    EXPECT_EQ(it->state, kItemWaiting);
    EXPECT_EQ(items->liveCount, 0) << "a waiting item is not counted";
    frame();
    EXPECT_EQ(it->state, kItemRising);
    EXPECT_TRUE(it->sprt.drawable);
    EXPECT_FLOAT_EQ(it->pos.y, 200.0f);
    int frames = 0;
    while (it->state == kItemRising && frames < 100) {
        frame();
        ++frames;
    }
    EXPECT_EQ(it->state, kItemFalling);
    EXPECT_LT(it->pos.y, 200.0f);
    EXPECT_NEAR(frames, 34, 1) << "rising ends once gravity undid the launch";
}

TEST_F(ItemTest, FallingItemsAccelerateToTwoUnitsAFrameAtMost)
{
    ItemDataInf* it = spawn(1, -20, 0, -kHalfPi, 3.0f);
    it->velocity.x = 1.0f;
    float maxStep = 0.0f, last = it->pos.y;
    for (int i = 0; i < 600 && it->state == kItemFalling; ++i) {
        frame();
        // The item may have been released in this very pass, so its position no longer measures a
        // falling step.
        if (it->state != kItemFalling)
            break;
        const float step = it->pos.y - last;
        last = it->pos.y;
        maxStep = std::max(maxStep, step);
        // Sideways drift lasts only while the item still moves up; from the turning point on it
        // falls straight down.
        if (it->velocity.y >= 0.0f) {
            EXPECT_EQ(it->velocity.x, 0.0f);
        }
    }
    EXPECT_FLOAT_EQ(maxStep, 2.0f);
    EXPECT_EQ(it->state, kItemFree) << "released below the field";
}

// Spawning only limits x to 192, which is beyond the field edge at 156, so the clamped items go in
// the first pass while the one at 155 stays.
TEST_F(ItemTest, SpawnClampsXTo192AndTheFieldEdgeReleasesAt156)
{
    ItemDataInf* a = spawn(2, 200, 100);
    ItemDataInf* b = spawn(2, -500, 100);
    ItemDataInf* c = spawn(2, 155, 100);
    EXPECT_FLOAT_EQ(a->pos.x, 192.0f);
    EXPECT_FLOAT_EQ(b->pos.x, -192.0f);
    frame();
    EXPECT_EQ(a->state, kItemFree);
    EXPECT_EQ(b->state, kItemFree);
    EXPECT_EQ(c->state, kItemFalling);
    EXPECT_EQ(live(), 1);
}

TEST_F(ItemTest, AttractionByLineBombAndDialogue)
{
    struct Case {
        const char* name;
        float playerY;
        int busy, bombFrame;
        bool dialogue;
        bool attracted;
    } cases[] = {
        {"none", 300, 0, 0, false, false},        {"line", 127, 0, 0, false, true},
        {"on the line", 128, 0, 0, false, false}, {"bomb", 300, 1, 59, false, true},
        {"late bomb", 300, 1, 60, false, false},  {"bomb over", 300, 0, 10, false, false},
        {"dialogue", 300, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        items->reset();
        players[0]->pos = Vec3Inf{100, c.playerY, 0};
        bombs[0]->busy = c.busy;
        timerSet(bombs[0]->bombTimer, c.bombFrame);
        MsgInf msg;
        front.msgPlayer = c.dialogue ? &msg : nullptr;
        g_frontInf = &front;
        ItemDataInf* it = spawn(1, -100, 50);
        frame();
        EXPECT_EQ(it->state == kItemAttracted, c.attracted) << c.name;
        if (c.attracted) {
            EXPECT_GT(it->pos.x, -100.0f) << c.name;
            EXPECT_NEAR(it->attractSpeed, 5.2f, 1e-5f) << c.name;
        }
        // The message object ends with this round of the loop, so the pointer to it is cleared
        // first.
        front.msgPlayer = nullptr;
    }
}

TEST_F(ItemTest, PlayerStatesTwoAndFourHoldItemsBack)
{
    // At y = 100 the player is above the collection line, so attraction would act on both items if
    // state 2 did not hold it back.
    players[0]->pos = Vec3Inf{0, 100, 0};
    players[0]->state = 2;
    ItemDataInf* touching = spawn(3, 0, 100);
    ItemDataInf* distant = spawn(3, -100, 50);
    frame();
    EXPECT_EQ(touching->state, kItemFalling) << "no collection in state 2";
    EXPECT_EQ(distant->state, kItemFalling) << "no attraction in state 2";
    players[0]->state = 1;
    frame();
    EXPECT_EQ(touching->state, kItemFree);
    EXPECT_EQ(distant->state, kItemAttracted);
    // State 4 ends an attraction under way: the item drops back to falling with no speed left over
    // from the pull.
    players[0]->state = 4;
    frame();
    EXPECT_EQ(distant->state, kItemFalling);
    EXPECT_EQ(distant->velocity.x, 0.0f);
    EXPECT_EQ(distant->velocity.y, 0.0f);
}

TEST_F(ItemTest, CollectionPlaysSound37AtTheItemAndRaisesTheGauge)
{
    SideStatusInf* st = getSideStatus(0);
    // Cancel items add 15 scaled by the rate: 15 * 40 / 100 = 6. The rate is first clamped to 0 to
    // 100 and stored back, so 150 counts as 100 and -5 adds nothing. The gauge stops at 2500 where
    // 2495 + 15 would give 2510. Kind 3 leaves it alone.
    struct Case {
        int kind, rate, gauge, expectGauge, expectRate;
    } cases[] = {{9, 100, 100, 115, 100},
                 {14, 40, 0, 6, 40},
                 {11, 150, 2495, 2500, 100},
                 {12, -5, 10, 10, 0},
                 {3, 100, 100, 100, 100}};
    for (const Case& c : cases) {
        items->reset();
        clearSounds();
        st->rateD = c.rate;
        st->gaugeMax = c.gauge;
        players[0]->pos = Vec3Inf{-60, 300, 0};
        ItemDataInf* it = spawn(c.kind, -50, 300);
        // Put straight into the falling state, a cancel item skips its waiting and rising phases
        // and can be collected in the next pass.
        it->state = kItemFalling;
        it->spawnDelay = 0;
        frame();
        EXPECT_EQ(it->state, kItemFree) << c.kind;
        EXPECT_EQ(st->gaugeMax, c.expectGauge) << c.kind;
        EXPECT_EQ(st->rateD, c.expectRate) << c.kind;
        // The factor maps x = 192 to a pan of 1000; an item at -50 gives -260 after the fraction
        // is cut off.
        EXPECT_EQ(soundPans(37), std::vector<int>{static_cast<int>(it->pos.x * 5.2083335f)});
    }
}

TEST_F(ItemTest, ItemsNearThePlayerAreDrawnInSlowlyThenCollected)
{
    players[0]->pos = Vec3Inf{0, 300, 0};
    // The player is far below the line, so the 60 units between them are what starts the slow
    // pull, at a third of 5 units a frame.
    ItemDataInf* it = spawn(5, 60, 300);
    frame();
    EXPECT_EQ(it->state, kItemAttractedSlowly);
    EXPECT_NEAR(it->attractSpeed, 5.0f / 3.0f, 1e-6f);
    float x = it->pos.x;
    int frames = 0;
    while (it->state != kItemFree && frames < 100) {
        frame();
        ++frames;
        if (it->state != kItemFree) {
            EXPECT_LT(it->pos.x, x);
            x = it->pos.x;
        }
    }
    EXPECT_EQ(it->state, kItemFree);
    EXPECT_LT(frames, 30);
}

TEST_F(ItemTest, FindNearestItemLooksWithin120Units)
{
    spawn(1, -100, 100);
    ItemDataInf* closest = spawn(2, 50, 100);
    spawn(3, 100, 100);
    // From here the three items are 130, 20 and 70 units away, so the nearest is neither the first
    // nor the last spawned.
    const Vec3Inf p{30, 100, 0};
    EXPECT_EQ(items->findNearestItem(&p), closest);
    const Vec3Inf q{0, 300, 0};
    EXPECT_EQ(items->findNearestItem(&q), nullptr);
    const Vec3Inf edge{50, 100 + 119.9f, 0};
    EXPECT_EQ(items->findNearestItem(&edge), closest);
    // The range is exclusive: 119.9 units still finds the item, exactly 120 does not.
    const Vec3Inf out{50, 100 + 120.0f, 0};
    EXPECT_EQ(items->findNearestItem(&out), nullptr);
}

TEST_F(ItemTest, PlayFlagsSuspendTheCalcPass)
{
    ItemDataInf* it = spawn(1, 0, 100, kHalfPi, 1.0f);
    for (uint32_t flag : {0x1u, 0x4u, 0x800u}) {
        playWord = flag;
        const float y = it->pos.y;
        frame();
        EXPECT_EQ(it->pos.y, y) << flag;
    }
    // Clearing the flags and seeing the item move proves that the flags held it, not a lack of
    // speed.
    playWord = 0;
    frame();
    EXPECT_GT(it->pos.y, 100.0f);
}

} // namespace
