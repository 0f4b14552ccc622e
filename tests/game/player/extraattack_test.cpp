// Extra attacks: the object limit, the combo pressures, the count slots, the
// standard attacks with their banner, and a character's point bank.
#include "game_support.h"

#include "core/playflags.h"
#include "game/base/ascii.h"
#include "game/chara/chara_shapes.h"
#include "game/player/extraattack.h"
#include "game/match/game.h"
#include "game/base/status.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests make an ExtraAttackInf for one side with make(), set its counters and frame timer by
// hand, step it with run() and compare its fields with numbers worked out beforehand. An attack
// shows in two places: the counts of the side record, and the controller's cut-in and banner,
// whose lines texts() reads back from the text queue. The timer is set straight to the frame of
// interest, so three minutes of play cost one step. Update tests its marks against the timer
// before counting it up, which fixes how many steps lie between a set value and its effect.
class ExtraAttackTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_gameData);
        globals.set(g_asciiInf, &text);
        GameStatusInf& gs = *getGameStatus();
        gs.difficulty = 1;
        gs.gameMode = 2;
        gs.stage = 0;
        for (int s = 0; s < 2; ++s) {
            getSideStatus(s)->character = 13; // Lintra: the default limits
            // The tests compare these counts with absolute numbers, so they must start from 0.
            getSideStatus(s)->exAttackCount = 0;
            getSideStatus(s)->bossAttackCount = 0;
        }
    }
    void TearDown() override
    {
        // The objects end while the base fixture's state is still up.
        for (auto& x : ex)
            x.reset();
        GameTest::TearDown();
    }
    ExtraAttackInf& make(int side = 0)
    {
        // A second make() for the same side destroys the former object, so a reference taken
        // earlier must not be used after it.
        ex[side].reset(ExtraAttackInf::create(side));
        return *ex[side];
    }
    void run(int n, int side = 0)
    {
        for (int i = 0; i < n; ++i)
            ExtraAttackInf::update(ex[side].get());
    }
    // The texts queued since the last clear.
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (int i = 0; i < text.count; ++i)
            out.emplace_back(text.entries[i].text);
        return out;
    }

    std::unique_ptr<ExtraAttackInf> ex[2];
    AsciiInf text;
};

TEST_F(ExtraAttackTest, TheObjectLimitFollowsDifficultyStageAndMatchLength)
{
    struct Case {
        // The rows in mode 2 give 20, 20, 24, 32 and 32 for difficulties 0 to 4. Mode 0 adds 2 a
        // stage on top: 32 + 2 * 5 = 42 and 20 + 2 * 2 = 24. Mode 1 at stage 5 stays at 32.
        int mode, difficulty, stage, limit;
    } const cases[] = {
        {2, 0, 0, 20}, {2, 1, 3, 20}, {2, 2, 0, 24}, {2, 3, 0, 32},
        {2, 4, 0, 32}, {0, 3, 5, 42}, {0, 0, 2, 24}, {1, 3, 5, 32},
    };
    for (const Case& c : cases) {
        GameStatusInf& gs = *getGameStatus();
        gs.gameMode = c.mode;
        gs.difficulty = c.difficulty;
        gs.stage = c.stage;
        EXPECT_EQ(make().objectLimit, c.limit) << c.mode << " " << c.difficulty << " " << c.stage;
        EXPECT_EQ(ex[0]->slotLife, 240);
    }
    // Versus: doubled at 3600 and 7200, 999 at 10800; a frame count that
    // jumps a mark still takes its step once.
    getGameStatus()->gameMode = 2;
    getGameStatus()->difficulty = 3;
    ExtraAttackInf& x = make();
    // The first step still sees 3599 and leaves 32; the second sees 3600 and doubles it. The third
    // sees 3601, which must not double it again.
    timerSet(x.frameTimer, 3599);
    run(1);
    EXPECT_EQ(x.objectLimit, 32);
    run(1);
    EXPECT_EQ(x.objectLimit, 64);
    run(1);
    EXPECT_EQ(x.objectLimit, 64);
    // 7201 skips the mark itself, so a test for equality with 7200 would miss this step.
    timerSet(x.frameTimer, 7201);
    run(1);
    EXPECT_EQ(x.objectLimit, 128);
    timerSet(x.frameTimer, 11000);
    run(1);
    EXPECT_EQ(x.objectLimit, 999);
}

TEST_F(ExtraAttackTest, ComboPressureSendsExtraAttacksWithAGrowingCooldown)
{
    ExtraAttackInf& x = make();
    x.comboPressure = 104;
    // Frame 0 counts as a multiple of 4, which takes the one point more that turns 0 into -1.
    timerSet(x.frameTimer, 0);
    run(1);
    EXPECT_EQ(getSideStatus(0)->exAttackCount, 1);
    EXPECT_EQ(x.comboPressure, -1) << "minus the cooldown (0), one less on a frame of 4";
    EXPECT_EQ(x.comboLockout, 59);
    // Sending adds 100 to the cooldown, and the same step already counts it down by one.
    EXPECT_EQ(x.pressureCooldown, 99);
    run(1);
    EXPECT_EQ(x.comboPressure, 0) << "counts up by one a frame";
    // Sent again before the cooldown ran down: minus what is left of it.
    x.comboPressure = 100;
    // Frame 5 is no multiple of 4, so nothing more comes off. The cooldown was 99 and fell to 98
    // in the second step; the pressure becomes 0 - 98, and the cooldown 98 + 100 - 1 = 197. The
    // lockout from the first attack does not hold this one back.
    timerSet(x.frameTimer, 5);
    run(1);
    EXPECT_EQ(getSideStatus(0)->exAttackCount, 2);
    EXPECT_EQ(x.comboPressure, -98);
    EXPECT_EQ(x.pressureCooldown, 197);
}

TEST_F(ExtraAttackTest, BossPressureSendsALevelAttackUnlessOneIsStillOnTheRivalsField)
{
    for (bool tracked : {false, true}) {
        SCOPED_TRACE(tracked);
        ExtraAttackInf& x = make();
        // Any id but 0 in this slot of the rival's controller means a level attack is still there;
        // the pressure is then spent on an extra attack instead.
        enemyCtrls[1]->linkedIds[3] = tracked ? 55 : 0;
        getSideStatus(0)->exAttackCount = 0;
        getSideStatus(0)->bossAttackCount = 0;
        x.bossPressure = 200;
        timerSet(x.frameTimer, 1);
        run(1);
        EXPECT_EQ(getSideStatus(0)->exAttackCount, tracked ? 1 : 0);
        EXPECT_EQ(getSideStatus(0)->bossAttackCount, tracked ? 0 : 1);
        EXPECT_EQ(x.bossPressure, 0);
        // Set to 240 and counted down once in the same step, whichever attack was sent.
        EXPECT_EQ(x.bossLockout, 239);
    }
    // The rival's controller outlives the loop, so the id is cleared before the next part.
    enemyCtrls[1]->linkedIds[3] = 0;
    // Below 200 it only falls, every fourth frame, and never below 0.
    ExtraAttackInf& x = make();
    x.bossPressure = 1;
    // The first step sees frame 3 and leaves the pressure alone; the second sees 4 and takes the
    // point.
    timerSet(x.frameTimer, 3);
    run(1);
    EXPECT_EQ(x.bossPressure, 1);
    run(1);
    EXPECT_EQ(x.bossPressure, 0);
}

TEST_F(ExtraAttackTest, EndedObjectsCountForTheirSlotLife)
{
    ExtraAttackInf& x = make();
    x.slotLife = 3;
    x.objectCount = 2;
    // Taking a slot does not lower the count yet. It starts the slot's life of 3 steps, and the
    // count drops when that runs out.
    x.takeCountSlot();
    run(2);
    EXPECT_EQ(x.objectCount, 2);
    run(1);
    EXPECT_EQ(x.objectCount, 1);
    // Every slot in use: an ended object stops counting at once, and the
    // count never goes below 0.
    for (int32_t& s : x.countSlots)
        s = 50;
    x.objectCount = 1;
    x.takeCountSlot();
    EXPECT_EQ(x.objectCount, 0);
    x.takeCountSlot();
    EXPECT_EQ(x.objectCount, 0);
    // The counts of the side record stop at 999.
    getSideStatus(0)->exAttackCount = 999;
    // A further send at 999 must leave the count there.
    x.sendExtraAttack();
    EXPECT_EQ(getSideStatus(0)->exAttackCount, 999);
}

TEST_F(ExtraAttackTest, StandardAttacksShowTheCutInAndABannerOf61Frames)
{
    struct Case {
        // The level is shown one higher than it is stored: 2 reads "Level 3" and 4 reads "Level
        // 5". In mode 0 side 1 gets "!!" in place of a level.
        int mode, side;
        bool boss;
        const char* second;
    } const cases[] = {
        {2, 0, false, "Extra Attack Level 3"}, {2, 1, true, "Boss Attack Level 5"},
        {0, 0, true, "Boss Attack Level 5"},   {0, 1, true, "Boss Attack !!"},
        {0, 1, false, "Extra Attack !!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        getGameStatus()->gameMode = c.mode;
        getSideStatus(c.side)->exAttackLevel = 2;
        getSideStatus(c.side)->bossAttackLevel = 4;
        // Cleared so that the cut-in flag found below comes from this attack.
        playWord = 0;
        ExtraAttackInf& x = make(c.side);
        if (c.boss)
            x.sendLevelAttack();
        else
            x.sendExtraAttack();
        ExtraAttackCharaBaseInf& k = *x.controller;
        EXPECT_TRUE(playWord & kPlayCutIn);
        EXPECT_EQ(k.cutInShown, 1);
        EXPECT_EQ(k.bannerKind, c.boss ? kBannerBossAttack : kBannerExtraAttack);
        int shown = 0;
        // 70 draws run past the 61 of the banner, so the count also proves that it ends.
        for (int f = 0; f < 70; ++f) {
            // Emptying the queue makes the texts found below those of this one draw.
            text.count = 0;
            k.drawBanner();
            if (text.count == 0)
                continue;
            ++shown;
            const std::vector<std::string> t = texts();
            EXPECT_NE(std::find(t.begin(), t.end(), "Warning !!"), t.end());
            EXPECT_NE(std::find(t.begin(), t.end(), c.second), t.end());
            EXPECT_FLOAT_EQ(text.entries[0].x, c.side == 0 ? 476.0f : 164.0f) << "the rival's half";
        }
        EXPECT_EQ(shown, 61);
        EXPECT_EQ(text.kind, 0) << "style put back";
    }
    // Nothing is sent while the round is over.
    playWord = kPlayRoundOver;
    ExtraAttackInf& x = make();
    x.sendExtraAttack();
    EXPECT_EQ(x.controller->cutInShown, 0);
    EXPECT_EQ(x.controller->bannerTimer, -1);
}

TEST_F(ExtraAttackTest, TheBankBuysFlightsThatBecomeRivalEnemies)
{
    struct Case {
        // The prices follow from the rows: 100 at difficulty 0, 90 at 1 and 80 at 3 and 4. A bank
        // of 239 buys two flights at 80 and keeps 79, one point short of a third.
        int difficulty, bank, flights, left;
    } const cases[] = {{0, 250, 2, 50}, {1, 180, 2, 0}, {3, 239, 2, 79}, {4, 80, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difficulty);
        getGameStatus()->difficulty = c.difficulty;
        ExtraAttackInf& x = make();
        x.pointBank = c.bank;
        x.pointOrigin = Vec3Inf{20.0f, 300.0f, 0.0f};
        run(1);
        EXPECT_EQ(x.objectCount, c.flights);
        EXPECT_EQ(x.pointBank, c.left);
    }
    // At the limit the points go all the same and nothing more flies.
    getGameStatus()->difficulty = 0;
    ExtraAttackInf& x = make();
    // With room for one object the first 100 points buy a flight and the next 100 go without one.
    // The last 100 are still in the bank after this step.
    x.objectLimit = 1;
    x.pointBank = 300;
    run(1);
    EXPECT_EQ(x.objectCount, 1);
    EXPECT_EQ(x.pointBank, 100);
    // The flight ends in the rival's top band as an "ExAttack" enemy and its
    // count slot is taken.
    const int before = enemyCtrls[1]->enemyCount;
    // The limit of 1 leaves a single flight, so the head of the list is the one just bought.
    auto* flight = static_cast<chara::ShapeFlightInf*>(x.controller->objects.head.next->node);
    EXPECT_GE(flight->flightDuration, 70);
    EXPECT_LE(flight->flightDuration, 129);
    EXPECT_LE(flight->endPoint().y, 32.0f + 16.0f) << "the rival's top band";
    // It moved once in the frame it was bought.
    run(flight->flightDuration - 1);
    EXPECT_NE(x.controller->objects.head.next, nullptr);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before);
    run(1);
    EXPECT_EQ(x.controller->objects.head.next, nullptr);
    EXPECT_EQ(enemyCtrls[1]->enemyCount, before + 1);
    EXPECT_EQ(x.countSlots[0], 240 - 1) << "taken, then counted down in the same frame";
}

} // namespace
