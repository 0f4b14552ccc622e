// Bombs: when one may start, what a start takes and sets up, the duration,
// the card bookkeeping, and a character's bomb run frame by frame.
#include "game_support.h"

#include "game/player/bomb.h"
#include "game/chara/chara_ezmor.h"
#include "game/player/card.h"
#include "game/base/status.h"

namespace {

// Steps side 0's bomb by hand and checks what it does to the state around it. The tests write
// stock, cap, gauge and percent into the side status, start a bomb, call BombInf::update once per
// frame, then read the status, the player's timer and the enemy controller's counter back.
// Starting and asking are separate steps: startBomb does not wait for canBomb to agree. A running
// bomb shows as a non-null bomb pointer together with busy at 1.
class BombTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        for (int s = 0; s < 2; ++s) {
            bombs[s]->side = s;
            bombs[s]->row = sideTaskRow(s);
            SideStatusInf* st = getSideStatus(s);
            st->bombs = 3;
            st->bombsCap = 7;
            st->gaugeMax = 2500;
            st->gaugeLevel1 = 200;
            st->rateC = 100;
            st->character = 14; // Ezmor: 180 frames at any capacity
        }
        revive(0);
    }
    void TearDown() override
    {
        // The card test puts a local CardInf in this slot, and it is gone by the time the body
        // returns. Clearing the slot first keeps the base teardown and the next test from reaching
        // a dead object.
        sideTaskRow(0)->card = nullptr;
        GameTest::TearDown();
    }
    BombInf& bomb() { return *bombs[0]; }
    void run(int n)
    {
        for (int i = 0; i < n; ++i)
            BombInf::update(bombs[0].get());
    }
};

TEST_F(BombTest, DurationFollowsCapacityAndPercent)
{
    struct Case {
        int capacity, base, minimum, percent, duration;
    } const cases[] = {
        {2500, 120, 120, 100, 120}, {2500, 120, 120, 200, 240}, {1250, 300, 60, 100, 165},
        {0, 300, 60, 100, 60},      {2500, 300, 60, 50, 150},   {9999, 120, 120, 999, 240},
        {2500, 120, 120, 0, 0},
    };
    // A capacity of 0 gives the minimum and 2500 the base, but 1250 gives 165, not the midpoint
    // 180, so the points do not lie on one line. The percent applies after the minimum: at 0
    // percent a minimum of 120 still ends as 0. 999 percent gives the same 240 as 200.
    for (const Case& c : cases) {
        SideStatusInf* st = getSideStatus(0);
        st->gaugeMax = c.capacity;
        st->rateC = c.percent;
        BombBaseInf b;
        b.row = sideTaskRow(0);
        b.computeDuration(c.base, c.minimum);
        EXPECT_EQ(b.duration, c.duration) << c.capacity << " " << c.base << " " << c.percent;
    }
}

TEST_F(BombTest, ABombNeedsStockNoBombNoDialogueAndAnEnemy)
{
    // The conditions are met one at a time, so each refusal here comes from the one still missing.
    EXPECT_FALSE(bomb().canBomb()) << "no display";
    globals.set(g_frontInf, &front);
    EXPECT_FALSE(bomb().canBomb()) << "no enemy yet";
    placeEnemy(0, 99);
    EXPECT_TRUE(bomb().canBomb());
    getSideStatus(0)->bombs = 0;
    EXPECT_FALSE(bomb().canBomb());
    // The clamp is stored, not just applied to the answer: 40 reads back as 10.
    getSideStatus(0)->bombs = 40;
    EXPECT_TRUE(bomb().canBomb());
    EXPECT_EQ(getSideStatus(0)->bombs, 10) << "read within 0..10";
    bomb().busy = 1;
    EXPECT_FALSE(bomb().canBomb());
    bomb().busy = 0;
}

TEST_F(BombTest, AStartTakesABombAndRunsTheCharactersBomb)
{
    struct Case {
        int bombs, cap, after;
    } const cases[] = {{3, 7, 2}, {0, 7, 0}, {6, 3, 3}, {1, -4, 0}};
    // A start with no stock still runs a bomb and leaves 0. The cap applies after the bomb is
    // taken: 6 becomes 5, then 3. A negative cap counts as 0. No bomb is deleted between cases, so
    // from the second on a start also replaces a running one.
    for (const Case& c : cases) {
        SideStatusInf* st = getSideStatus(0);
        st->bombs = c.bombs;
        st->bombsCap = c.cap;
        const int counter = enemyCtrls[0]->bombCount;
        bomb().startBomb();
        ASSERT_TRUE(bomb().bomb);
        EXPECT_EQ(bomb().busy, 1);
        EXPECT_EQ(st->bombs, c.after) << c.bombs << " " << c.cap;
        EXPECT_EQ(enemyCtrls[0]->bombCount, counter + 1);
        EXPECT_FLOAT_EQ(bomb().bomb->motion.pos.y, players[0]->pos.y);
    }
}

TEST_F(BombTest, ABombDrainsTheGaugeProtectsThePlayerAndEnds)
{
    for (int percent : {100, 200}) {
        SCOPED_TRACE(percent);
        SideStatusInf* st = getSideStatus(0);
        st->gaugeMax = 2500;
        st->rateC = percent;
        bomb().startBomb();
        const int d = bomb().bomb->duration;
        EXPECT_EQ(d, 180 * percent / 100);
        // Both durations, 180 and 360, are even, so the two half runs add up to exactly d frames.
        run(d / 2);
        EXPECT_NEAR(st->gaugeMax, 1250, 30);
        EXPECT_EQ(players[0]->invincibleTimer.current, 40);
        // The cast holds because SetUp picked character 14 for this side.
        auto* octagon = static_cast<BombEzmorInf*>(bomb().bomb);
        EXPECT_GT(octagon->length, 200.0f);
        EXPECT_LE(octagon->length, 368.0f + 0.01f);
        clearSounds();
        run(d / 2);
        EXPECT_EQ(st->gaugeMax, 0);
        run(9);
        ASSERT_TRUE(bomb().bomb) << "ends 10 frames after its duration";
        EXPECT_EQ(bomb().busy, 1);
        EXPECT_EQ(soundPans(44).size(), 1u);
        run(1);
        EXPECT_FALSE(bomb().bomb);
        EXPECT_EQ(bomb().busy, 0);
        EXPECT_EQ(st->gaugeMax, 200) << "back at the base level";
    }
}

TEST_F(BombTest, ABombLateInACardTakesItsBonus)
{
    CardInf card;
    sideTaskRow(0)->card = &card;
    struct Case {
        int cardFrame;
        bool busyBefore;
        int bonus;
        uint32_t flags;
    } const cases[] = {
        {59, false, 5000, kCardRunning | kCardBonusOpen},
        // A start lets go of the running bomb first, so the card never sees
        // the earlier one busy.
        {59, true, 5000, kCardRunning | kCardBonusOpen},
        {60, false, 0, kCardRunning},
        {60, true, 0, kCardRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cardFrame);
        card.cardFlags = kCardRunning | kCardBonusOpen;
        card.bonus = 5000;
        timerSet(card.cardTimer, c.cardFrame);
        if (c.busyBefore)
            bomb().startBomb();
        // Rearms the flags, so they show what the second start does. The bonus is not rearmed: at
        // frame 60 the first start has already made it 0.
        card.cardFlags = kCardRunning | kCardBonusOpen;
        bomb().startBomb();
        EXPECT_EQ(card.bonus, c.bonus);
        EXPECT_EQ(card.cardFlags, c.flags);
        // Deleting the bomb object puts busy back to 0 by itself, with no update, so the next case
        // starts clear.
        delete bomb().bomb;
        EXPECT_EQ(bomb().busy, 0);
    }
}

} // namespace
