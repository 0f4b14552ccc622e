// The forty card classes: the damage chain, what the one-shot and lasting
// cards write, and the equipment cards' options and shots.
#include "player/ability_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_players.h"
#include "game/field/hit.h"
#include "game/player/shtformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

namespace {

// One unit of the player's fixed-point positions and offsets.
constexpr int32_t kFix = kPlayerFixedOne;

TEST_F(AbilityTest, PowerUpRaisesDamageAgainstSpiritsByHalfPerCard)
{
    EnemyInf* plain = placeEnemy(0, 1);
    EnemyInf* spirit = placeEnemy(0, 2, 3u << kEnemySpiritShift);
    deal({0});
    EXPECT_EQ(hand->modifyDamage(spirit, 7), 10);
    EXPECT_EQ(hand->modifyDamage(plain, 7), 7);
    // The cards work in a chain, each on the result of the one before, and each rounds down: 7 + 3
    // = 10, then 10 + 5 = 15. Adding both halves to the first 7 would give 13.
    deal({0, 0});
    EXPECT_EQ(hand->modifyDamage(spirit, 7), 15) << "7 -> 10 -> 15";
    EXPECT_EQ(hand->modifyDamage(plain, 7), 7);
    deal({});
    EXPECT_EQ(hand->modifyDamage(spirit, 7), 7);
}

// Every card of the one-shot and lasting kinds, alone in the hand, through a
// game build and a round reset.
TEST_F(AbilityTest, EachCardWritesItsValueAfterTheReset)
{
    SideStatusInf& st = status();
    PlayerInf& p = player();
    struct Case {
        int id;
        std::function<int()> read; // the value, in hundredths for floats
        int before, after;
    } cases[] = {
        {2, [&] { return st.hitRadiusPercent; }, 100, 50},
        {9, [&] { return st.chargeRate; }, 100, 125},
        {10, [&] { return st.rateB; }, 100, 125},
        {11, [&] { return st.bombs; }, 1, 3},
        {12, [&] { return st.rateC; }, 100, 150},
        {4,
         [&] {
             // Packs five player fields into one number so that a single comparison covers them.
             // 5300701 reads as speed 5, collect radius 30, attract radius 70 and a second radius
             // equal to it. The card makes it 10301101: speed 10 and attract radius 110, the rest
             // unchanged.
             return static_cast<int>(p.itemAttractSpeed) * 1000000 +
                    static_cast<int>(p.itemCollectRadius) * 10000 +
                    static_cast<int>(p.itemAttractRadius) * 10 +
                    (p.itemSecondRadius == p.itemAttractRadius ? 1 : 0) +
                    (p.itemCollectLineY == 128.0f ? 0 : 100000000);
         },
         5 * 1000000 + 30 * 10000 + 700 + 1, 10 * 1000000 + 30 * 10000 + 1100 + 1},
        {16, [&] { return st.spiritContactGuard; }, 0, 1},
        {20, [&] { return st.barrierClearFlag; }, 0, 1},
        {21, [&] { return st.otterBoost; }, 0, 1},
        {22, [&] { return st.otterWeaken; }, 0, 1},
        {23, [&] { return st.wolfBoost; }, 0, 1},
        {24, [&] { return st.wolfWeaken; }, 0, 1},
        {25, [&] { return st.eagleBoost; }, 0, 1},
        {26, [&] { return st.eagleWeaken; }, 0, 1},
        {28, [&] { return st.nearDamageBonus; }, 0, 50},
        {30, [&] { return st.otterContactGuard; }, 0, 1},
        {32, [&] { return st.wolfContactGuard; }, 0, 1},
        {34, [&] { return st.eagleContactGuard; }, 0, 1},
        {36, [&] { return st.slowBulletFlag; }, 0, 1},
        {38, [&] { return st.bombPieceOnRelease; }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case starts from the same status, so what the card before wrote cannot pass for
        // this card's work. It is set before deal and resetState, since a lasting card has written
        // its value by the time the reset returns.
        SideStatusInf fresh{};
        fresh.hitRadiusPercent = fresh.chargeRate = fresh.rateB = fresh.rateC = 100;
        fresh.rateD = 100;
        fresh.bombs = 1;
        fresh.bombsCap = 7;
        st = fresh;
        deal({c.id});
        p.resetState();
        if (abilityCardKind(c.id) == AbilityCardKind::OneShot) {
            EXPECT_EQ(c.read(), c.before) << "one-shot cards wait for the game build";
            buildGame();
        }
        EXPECT_EQ(c.read(), c.after);
        // Applied once: neither the frame nor another reset repeats it.
        hand->cardsApplyOnce();
        p.resetState();
        EXPECT_EQ(c.read(), c.after);
    }
    // The empty card and card 0 write nothing.
    deal({39, 0});
    // The whole status is compared bytewise around the reset and the build, so a write to any
    // field fails.
    SideStatusInf before = st;
    p.resetState();
    buildGame();
    EXPECT_EQ(std::memcmp(&before, &st, sizeof st), 0);
}

TEST_F(AbilityTest, NearDamageBonusReachesTo48Units)
{
    HitCtrlInf* hits = HitCtrlInf::create(0);
    ASSERT_TRUE(hits);
    hits->enable();
    deal({28});
    player().resetState();
    player().pos = Vec3Inf{0, 300, 0};
    player().damageCap = 9999;
    // At 48 units the 50 percent bonus makes 9 into 13.5, cut to 13; at 49 units the plain 9 is
    // left.
    for (float d : {48.0f, 49.0f}) {
        int32_t id = 0;
        const Vec3Inf at{0, 300 - d, 0};
        hits->addCircleHit(&id, 4.0f, at, 0.0f, 1, 9);
        timerTick(player().playTimer);
        EXPECT_EQ(hits->hitTest(&at, nullptr, 2.0f, nullptr, nullptr, 0, 0), d == 48.0f ? 13 : 9)
            << d;
        frame();
    }
    delete hits;
}

TEST_F(AbilityTest, BombCardGivesTwoBombsAtEveryBuildUpToTheCap)
{
    deal({11});
    // The card adds 2 and the cap cuts the sum: 4 + 2 gives 5 under a cap of 5, and 6 + 2 gives 7
    // under a cap of 7.
    struct Build {
        int bombsBefore, cap, after;
    } builds[] = {{1, 7, 3}, {4, 5, 5}, {6, 7, 7}};
    for (const Build& b : builds) {
        status().bombs = b.bombsBefore;
        status().bombsCap = b.cap;
        buildGame();
        EXPECT_EQ(status().bombs, b.after) << b.bombsBefore;
        hand->cardsApplyOnce();
        EXPECT_EQ(status().bombs, b.after) << "once per build";
        // The end of a game sets the pending flag again. Without this call the next build would
        // give no bombs.
        hand->dropUnkeptCards(); // the end of the game
    }
}

// The equipment cards' options, where they stand and what they fire.
TEST_F(AbilityTest, EquipmentCardsPlaceTheirOptionsAndFireTheirPatterns)
{
    enum Setup { None, Anchor, Trail, Seek };
    // yOffset counts units from the player and grows downwards, so card 1 stands 48 below and card
    // 13 stands 640 above. script belongs to the card file, pattern to the player's shot table.
    const struct {
        int id, yOffset, script, pattern;
        Setup setup;
    } rows[] = {
        {1, 48, 2, 20, None},     {3, 16, 6, 21, None},    {5, -20, 12, 24, None},
        {6, 28, 12, 25, None},    {7, 28, 17, 26, Anchor}, {8, -40, 17, 27, Anchor},
        {13, -640, 7, 22, None},  {14, -640, 7, 23, None}, {15, 40, 21, 28, None},
        {17, -22, 23, 29, None},  {18, 22, 23, 30, None},  {19, 48, 26, 31, None},
        {27, -22, 30, 32, Trail}, {29, 22, 34, 33, None},  {31, 16, 37, 34, None},
        {33, -64, 40, 35, None},  {35, -64, 46, 36, Seek}, {37, 16, 50, 37, None},
    };
    PlayerInf& p = player();
    SprtGroupInf* cards = g_sprtCtrl->group(58);
    ASSERT_TRUE(cards);
    int equipment = 0;
    // Guards the table above: its 18 rows must match the number of equipment ids, so a new
    // equipment card without a row fails here.
    for (int id = 0; id < kAbilityCardIds; ++id)
        equipment += abilityCardKind(id) == AbilityCardKind::Equipment;
    EXPECT_EQ(equipment, static_cast<int>(std::size(rows)));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        deal({39, r.id}); // ordinal 2
        for (PlayerOptionInf& o : p.cardOptions)
            o.refresh = o.counters[1] = 0; // what another card's option left
        // Cards 7 and 8 are updated while focused, which puts 10 into refresh and counters[1]. The
        // loop above has cleared both, so the 10 cannot be left from an earlier row.
        p.focused = r.setup == Anchor;
        p.updateOptions();
        PlayerOptionInf& o = p.cardOptions[0];
        ASSERT_EQ(o.active, 2);
        EXPECT_EQ(o.offset[1], r.yOffset * kFix);
        EXPECT_EQ(o.focusedOffset[1], r.yOffset * kFix);
        EXPECT_EQ(o.offset[0], 0);
        EXPECT_EQ(o.current[1], 300 * kFix + r.yOffset * kFix);
        SprtInf* s = o.sprite.get();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->scriptNumber, r.script);
        EXPECT_EQ(s->scriptSlot, 58) << "a script of the card file";
        EXPECT_FLOAT_EQ(s->entityPos.y, -999.0f);
        EXPECT_EQ(o.index, r.setup == Trail || r.setup == Seek ? 5 : 2);
        // Indexed by Setup, so its order must follow the enum.
        const PlayerOptionInf::Behaviour want[] = {nullptr, &PlayerOptionInf::anchorWhileFocused,
                                                   &PlayerOptionInf::followTrail,
                                                   &PlayerOptionInf::seekEnemy};
        EXPECT_TRUE(o.behaviour == want[r.setup]);
        EXPECT_EQ(o.refresh, r.setup == Anchor ? 10 : 0);
        EXPECT_EQ(o.counters[1], r.setup == Anchor ? 10 : 0);
        p.focused = 0;
        // The demo pattern's one entry fires on one step in five (its phase is
        // the pattern's number mod 5), drawn from the card file.
        const int before = liveShots();
        // Pattern 22, for one, has phase 2, so it must stay silent on step 3 and fire on step 7,
        // which also shows that the cycle repeats after five.
        hand->cardsUpdate((r.pattern + 1) % 5, 7);
        ASSERT_EQ(liveShots(), before);
        hand->cardsUpdate(r.pattern % 5 + 5, 7);
        ASSERT_EQ(liveShots(), before + 1);
        ShotDataInf* shot = p.shots.liveTail;
        EXPECT_EQ(shot->entryId, r.pattern << 8);
        // Card shots take the card file's sprites, yet the player's shotSprites must be back on
        // its own file afterwards, or ordinary shots would be drawn from the wrong one.
        EXPECT_EQ(shot->sprites, cards);
        EXPECT_EQ(shot->option, &o);
        EXPECT_EQ(p.shotSprites, p.mainSprites) << "the player's own file again";
        p.shots.reset();
    }
}

TEST_F(AbilityTest, TheThirteenthEquipmentCardFindsNoOption)
{
    deal({1, 3, 5, 6, 7, 8, 13, 14, 15, 17, 18, 19, 27});
    player().updateOptions();
    int n = 0;
    // The cast holds because deal gave equipment cards only. Twelve options exist, so the
    // thirteenth card, 27, keeps a null pointer.
    for (AbilityCardInf* c = hand->firstCard(); c; c = c->next, ++n) {
        auto* e = static_cast<AbilityCardEquipmentInf*>(c);
        EXPECT_EQ(e->option != nullptr, n < 12) << n;
    }
    for (const PlayerOptionInf& o : player().cardOptions)
        EXPECT_EQ(o.active, 2);
    const int before = liveShots();
    // Five steps in a row meet each phase of a five-step cycle once, so a shot from this card
    // could not be missed.
    for (int f = 0; f < 5; ++f)
        hand->tail->update(f, 0);
    EXPECT_EQ(liveShots(), before) << "no option, no shots";
    for (int f = 0; f < 5; ++f)
        hand->cardsUpdate(f, 0);
    EXPECT_EQ(liveShots(), before + 12) << "each of the others once in five steps";
}

TEST_F(AbilityTest, Card13FiresFrom640UnitsAboveThePlayer)
{
    deal({13});
    player().updateOptions();
    const PlayerOptionInf& o = player().cardOptions[0];
    EXPECT_EQ(o.current[1], (300 - 640) * kFix);
    // Card 13 uses pattern 22, so its entry fires on step 22 % 5 = 2.
    hand->cardsUpdate(22 % 5, 0);
    ASSERT_EQ(liveShots(), 1);
    // A new shot is set one step back, at y -339 here; the first update of 9 units then brings it
    // to -348, exactly the entry's offset from the option.
    const ShotDataInf* shot = player().shots.liveTail;
    // The entry's offset (0, -8) less one step of speed 9 upwards.
    EXPECT_FLOAT_EQ(shot->motion.pos.y, 300.0f - 640.0f - 8.0f + 9.0f);
    EXPECT_NEAR(shot->motion.pos.x, 0.0f, 1e-4f);
}

TEST_F(AbilityTest, WithoutTheCardFileEquipmentPlacesAndFiresNothing)
{
    deal({1, 3});
    hand->loaded = 0;
    player().updateOptions();
    for (const PlayerOptionInf& o : player().cardOptions)
        EXPECT_EQ(o.active, 0);
    for (int f = 0; f < 5; ++f)
        hand->cardsUpdate(f, 0);
    EXPECT_EQ(liveShots(), 0);
    hand->loaded = 1;
}

// Card shots ask the long cycle first: an entry with both an interval of 0
// and a long cycle fires by the long cycle only.
TEST_F(AbilityTest, CardShotsAskTheLongCycleFirst)
{
    // Card 1 fires pattern 20, so changing this entry in place changes what the card shoots.
    std::vector<ShotEntryInf>& list = player().shotTable->patterns[20];
    ASSERT_EQ(list.size(), 1u);
    ShotEntryInf& e = list[0];
    deal({1});
    player().updateOptions();
    // With a long interval set, only longFrame % longInterval == longPhase decides: 13 % 10 = 3
    // fires though 8 % 5 misses phase 2, and 12 % 10 = 2 stays silent though 7 % 5 matches.
    // Without one the short cycle decides, and an interval of 0 lets step 7 fire.
    struct Case {
        int interval, phase, longInterval, longPhase;
        int cycle, longFrame;
        bool fires;
    } cases[] = {
        {0, 0, 60, 5, 3, 5, true},   {0, 0, 60, 5, 3, 6, false}, {0, 0, 0, 0, 7, 9, true},
        {5, 2, 0, 0, 7, 9, true},    {5, 2, 0, 0, 8, 9, false},  {5, 2, 10, 3, 8, 13, true},
        {5, 2, 10, 3, 7, 12, false},
    };
    for (const Case& c : cases) {
        e.interval = static_cast<int8_t>(c.interval);
        e.phase = static_cast<int8_t>(c.phase);
        e.longInterval = static_cast<int8_t>(c.longInterval);
        e.longPhase = static_cast<int8_t>(c.longPhase);
        player().shots.reset();
        hand->cardsUpdate(c.cycle, c.longFrame);
        EXPECT_EQ(liveShots(), c.fires ? 1 : 0)
            << c.interval << " " << c.longInterval << " " << c.cycle << " " << c.longFrame;
    }
}

TEST_F(AbilityTest, RemovedOptionsAreForgottenAndTheirSpritesGoWithTheCard)
{
    deal({1});
    player().updateOptions();
    auto* card = static_cast<AbilityCardEquipmentInf*>(hand->firstCard());
    ASSERT_TRUE(card->option);
    const SprtID sprite = card->optionSprite;
    SprtID alive = sprite;
    EXPECT_TRUE(alive.get());
    // By the end of buildGame the card has let go of its option. A pointer kept longer would let
    // it go on shooting from an option it no longer holds.
    buildGame();
    EXPECT_EQ(card->option, nullptr);
    // Five steps cover the phase of pattern 20, so silence comes from the missing option, not from
    // the timing.
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(hand->cardsUpdate(f, 0), 0);
    EXPECT_EQ(liveShots(), 0);
}

} // namespace
