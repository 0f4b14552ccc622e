// The player's options: pairs and overlays by power, the follow step, the
// end of options, and the four character behaviours against hand-computed
// targets.
#include "game/player/player.h"

#include "game_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_players.h"
#include "game/enemy/enemy.h"
#include "game/player/shtformat.h"
#include "game/player/ability.h"
#include "player/aura_support.h"
#include "game/player/aura.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the options of side 0's player in fixed point, where one field unit is kFix. The fixture
// fills a shot table whose pairs all differ, so a wrong pair shows up as a wrong coordinate. From
// there a test goes one of two ways: withPower stores power and character and has updateOptions
// build the row of options, or lone makes a single card option that updateOption then steps by
// itself. The player's position, focus, follow rate and side row are shared state that
// updateOption reads, so a test sets them before the step whose result it checks.
constexpr int32_t kFix = kPlayerFixedOne;

// Holds what the tests have in common: a shot table with known offsets, the option sprites, and
// short ways to the player, its side status and its table.
class PlayerOptionTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // On the heap: the player owns its table and deletes it when it goes.
        player().shotTable = new ShotTableInf();
        // The sprite file goes into slot 9, and group 9 is what the player gets below as its main
        // sprites. Without it the option and overlay scripts would have nothing to run from.
        putDataFiles({{"pl00.anm", demoPlayerAnm(0)}});
        ASSERT_TRUE(loadAnimNow(9, "pl00.anm"));
        // Pair p: unfocused (10p, -p), focused (5p, -2p) - each pair apart.
        for (int p = 0; p < kShtOptionPairs; ++p) {
            // The indexes are focus, pair and axis, in whole units. Pair 3 becomes (30, -3)
            // unfocused and (15, -6) focused; the options hold the same values times kFix.
            table().optionOffsets[0][p][0] = 10.0f * p;
            table().optionOffsets[0][p][1] = -1.0f * p;
            table().optionOffsets[1][p][0] = 5.0f * p;
            table().optionOffsets[1][p][1] = -2.0f * p;
        }
        table().optionScript = kPlayerScriptOption;
        table().overlayScript = kPlayerScriptOverlay;
        PlayerInf& p = player();
        p.mainSprites = g_sprtCtrl->group(9);
        p.fixedPos[0] = 0;
        p.fixedPos[1] = 300 * kFix;
        // With a step of 100 the number of options is the power divided by 100, rounded down: 250
        // gives two, 399 three, 400 four.
        status().powerStep = 100;
    }
    void TearDown() override
    {
        // Some tests hang an ability or an aura from their own stack on this row. Those objects
        // are gone by now, so the pointers are cleared before the base class tears down the rest.
        sideTaskRow(0)->ability = nullptr;
        sideTaskRow(0)->auraCtrl = nullptr;
        GameTest::TearDown();
    }
    PlayerInf& player() { return *players[0]; }
    SideStatusInf& status() { return *getSideStatus(0); }
    // Goes through updateOptions as the game would, which rebuilds the options only when their
    // count changes. A test that needs a rebuild at the same count first sets optionCount to
    // another value.
    void withPower(int power, int character = 0)
    {
        status().power = power;
        status().character = character;
        player().updateOptions();
    }
    // One option made for a behaviour, its target and current at `at`.
    PlayerOptionInf& lone(int index, PlayerOptionInf::Behaviour b)
    {
        // The option lives in the first card slot, so the power options stay as they are. Each
        // call hands out this same slot, so a reference from an earlier call then refers to the
        // new option.
        PlayerOptionInf& o = player().cardOptions[0];
        // Resetting the whole struct keeps flags, counters, refresh and target of one case from
        // leaking into the next.
        o = PlayerOptionInf{};
        // 2 is the state updateOptions gives an option in use; 0 marks a free one.
        o.active = 2;
        o.index = index;
        o.side = 0;
        o.row = sideTaskRow(0);
        o.behaviour = b;
        return o;
    }
    ShotTableInf& table() { return *player().shotTable; }
};

// A row of n options starts at pair n(n-1)/2, so no two rows share a pair: one option uses pair 0,
// two use 1 and 2, three use 3 to 5, four use 6 to 9. The cases run in order on one player, which
// is how the step from 400 back to 399 gets tested.
TEST_F(PlayerOptionTest, PairsAndOverlaysByPower)
{
    struct Case {
        int power;
        int focused;
        std::vector<int> pairs;
        bool overlays;
    } cases[] = {
        {0, 0, {}, false},
        {250, 0, {1, 2}, false},
        {250, 1, {1, 2}, false},
        {399, 0, {3, 4, 5}, false},
        {400, 0, {6, 7, 8, 9}, true},
        {400, 1, {6, 7, 8, 9}, true},
        // Back below full power: three options again, without overlays.
        {399, 0, {3, 4, 5}, false},
        {100, 0, {0}, false},
    };
    PlayerInf& p = player();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << " focused " << c.focused);
        p.focused = c.focused;
        // No power gives a count of -1, so even two cases in a row with the same count, such as
        // 250 unfocused and then focused, are placed afresh.
        p.optionCount = -1; // rebuilt whatever was out
        withPower(c.power);
        const int n = static_cast<int>(c.pairs.size());
        EXPECT_EQ(p.optionCount, n);
        // Runs over the unused slots too: after 400 the case at 399 must leave the fourth slot
        // inactive.
        for (int i = 0; i < kPlayerPowerOptions; ++i) {
            PlayerOptionInf& o = p.options[i];
            if (i >= n) {
                EXPECT_EQ(o.active, 0) << i;
                continue;
            }
            const int pair = c.pairs[i];
            EXPECT_EQ(o.active, 2) << i;
            EXPECT_EQ(o.index, i);
            // Both offsets are stored whatever the focus is, so a later change of focus needs no
            // rebuild. For pair 4 they are (40, -4) and (20, -8) units.
            EXPECT_EQ(o.offset[0], 10 * pair * kFix) << i;
            EXPECT_EQ(o.offset[1], -pair * kFix) << i;
            EXPECT_EQ(o.focusedOffset[0], 5 * pair * kFix) << i;
            EXPECT_EQ(o.focusedOffset[1], -2 * pair * kFix) << i;
            // Focus decides only where the option starts. With the player at (0, 300), pair 4
            // starts at (40, 296) unfocused and at (20, 292) focused.
            const int32_t* off = c.focused ? o.focusedOffset : o.offset;
            EXPECT_EQ(o.current[0], off[0]) << i;
            EXPECT_EQ(o.current[1], 300 * kFix + off[1]) << i;
            EXPECT_EQ(o.refresh, 1) << i << " snaps on its first step";
            ASSERT_TRUE(o.sprite.get()) << i;
            EXPECT_EQ(o.sprite.get()->entityPos.y, -999.0f) << i << " out of sight until placed";
            EXPECT_EQ(static_cast<bool>(o.overlay.get()), c.overlays) << i;
        }
        // The first step places both sprites on the option.
        for (int i = 0; i < n; ++i) {
            PlayerOptionInf& o = p.options[i];
            p.updateOption(&o);
            // Sprites are placed in field units as floats; 128 fixed-point steps make one unit.
            EXPECT_FLOAT_EQ(o.sprite.get()->entityPos.x, o.current[0] / 128.0f) << i;
            EXPECT_FLOAT_EQ(o.sprite.get()->entityPos.y, o.current[1] / 128.0f) << i;
            // Below full power the overlay handle is empty and must not be followed.
            if (c.overlays) {
                EXPECT_FLOAT_EQ(o.overlay.get()->entityPos.y, o.current[1] / 128.0f) << i;
            }
        }
    }
}

// 310 and 399 both mean three options, so the second call has to leave them alone. The position
// 1234 is a marker that a rebuild would overwrite.
TEST_F(PlayerOptionTest, PowerChangesWithinOneCountKeepTheOptions)
{
    PlayerInf& p = player();
    withPower(310);
    ASSERT_EQ(p.optionCount, 3);
    const uint32_t first = p.options[0].sprite.value;
    p.options[0].current[0] = 1234;
    withPower(399);
    EXPECT_EQ(p.options[0].sprite.value, first) << "not rebuilt";
    EXPECT_EQ(p.options[0].current[0], 1234);
}

// On each axis the step is distance * rate / 100, truncated: 7 * 30 / 100 is 2. If both steps come
// to 0 the option is put on its target, since it would otherwise stop 3 units short for good. If
// only one is 0, that axis waits while the other moves.
TEST_F(PlayerOptionTest, FollowClosesThirtyPercentAndSnapsTheLastUnits)
{
    struct Case {
        const char* what;
        // A refresh above 0 makes the step a snap and counts down by one, so 2 leaves 1. A rate
        // below 30 holds the option still and also skips the final jump onto the target.
        int rate, refresh;
        int32_t distance[2];
        int32_t step[2];
        int refreshAfter;
    } cases[] = {
        {"30 % of the distance", 30, 0, {1000, -1000}, {300, -300}, 0},
        {"truncated toward zero", 30, 0, {7, -7}, {2, -2}, 0},
        {"one axis still moves", 30, 0, {3, 10}, {0, 3}, 0},
        {"3 units: both steps 0, onto the target", 30, 0, {3, -3}, {3, -3}, 0},
        {"a faster rate", 50, 0, {1000, 0}, {500, 0}, 0},
        {"below 30 it stays", 29, 0, {1000, 1000}, {0, 0}, 0},
        {"a snap", 30, 2, {1000, 1000}, {1000, 1000}, 1},
        {"a far target does not wrap", 100, 0, {2000000000, 0}, {2000000000, 0}, 0},
    };
    PlayerInf& p = player();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerOptionInf& o = lone(0, nullptr);
        o.flags = kOptionOwnTarget; // the target stays where the test puts it
        // Starting away from 0 on both axes tells a step relative to the option from one that is
        // written as an absolute position.
        o.current[0] = -100;
        o.current[1] = 200;
        // In the last case the target, 1,999,999,900, still fits in 32 bits, but the distance
        // times 100 does not, so the step has to be worked out in a wider type.
        o.target[0] = o.current[0] + c.distance[0];
        o.target[1] = o.current[1] + c.distance[1];
        o.refresh = c.refresh;
        p.optionFollowRate = c.rate;
        p.updateOption(&o);
        EXPECT_EQ(o.current[0], -100 + c.step[0]);
        EXPECT_EQ(o.current[1], 200 + c.step[1]);
        EXPECT_EQ(o.refresh, c.refreshAfter);
    }
}

TEST_F(PlayerOptionTest, OptionsEndThirtyFramesAfterEndOptions)
{
    PlayerInf& p = player();
    withPower(200);
    ASSERT_EQ(p.optionCount, 2);
    // The first step uses up the snap that a new option starts with. The loop includes the unused
    // slots, so updateOption has to accept inactive options as well.
    for (PlayerOptionInf& o : p.options)
        p.updateOption(&o);
    p.endOptions();
    EXPECT_TRUE(p.flags & kPlayerOptionsEnding);
    EXPECT_EQ(p.optionsEndedFrames, 0);
    // The steps in this loop see counts 0 to 29 and keep the options; the step after it sees 30
    // and ends them.
    for (int f = 0; f < 30; ++f) {
        // What the player's move does each frame.
        for (PlayerOptionInf& o : p.options)
            p.updateOption(&o);
        EXPECT_EQ(p.options[1].active, 2) << f;
        // The target is the bare position of the player. Before endOptions this option, pair 2,
        // belonged 20 units to the right and 2 above.
        EXPECT_EQ(p.options[1].target[0], p.fixedPos[0]) << "collapsing onto the player";
        EXPECT_EQ(p.options[1].target[1], p.fixedPos[1]);
        // updateOption only reads the count; advancing it once a frame is left to the caller,
        // after the options have been stepped.
        ++p.optionsEndedFrames;
    }
    const int32_t before = p.options[0].current[0];
    for (PlayerOptionInf& o : p.options)
        p.updateOption(&o);
    EXPECT_EQ(p.options[0].active, 0);
    EXPECT_EQ(p.options[1].active, 0);
    EXPECT_EQ(p.options[0].current[0], before) << "nothing else on the last frame";

    p.restoreOptions();
    EXPECT_FALSE(p.flags & kPlayerOptionsEnding);
    EXPECT_EQ(p.optionsEndedFrames, 0);
    // Both options have ended by now, so this also shows that the mark reaches inactive slots.
    p.markOptionsDirty();
    for (const PlayerOptionInf& o : p.options)
        EXPECT_EQ(o.refresh, 1);
    // Both marks are cleared first, so a 1 afterwards can only come from the call. It must reach
    // the card options and leave the power options at 0.
    p.cardOptions[3].refresh = 0;
    p.options[0].refresh = 0;
    p.markCardOptionsDirty();
    EXPECT_EQ(p.cardOptions[3].refresh, 1);
    EXPECT_EQ(p.options[0].refresh, 0);
}

TEST_F(PlayerOptionTest, CharactersGiveTheirBehaviours)
{
    struct Case {
        int character;
        PlayerOptionInf::Behaviour behaviour;
        // The orbit angle of the second option: two options stand half a turn apart.
        float orbit1;
    } cases[] = {
        {0, nullptr, 0.0f},
        {3, &PlayerOptionInf::anchorWhileFocused, 0.0f},
        {6, &PlayerOptionInf::orbitPlayer, kPi},
        {13, &PlayerOptionInf::followTrail, 0.0f},
        {17, &PlayerOptionInf::seekEnemy, 0.0f},
        {18, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        // Power stays at 200 through the cases, so without a different count the options of the
        // previous character would be kept.
        player().optionCount = 0;
        withPower(200, c.character);
        EXPECT_TRUE(player().options[0].behaviour == c.behaviour);
        EXPECT_TRUE(player().options[1].behaviour == c.behaviour);
        if (c.character == 6) {
            EXPECT_FLOAT_EQ(player().options[0].orbitAngle, 0.0f);
            // kPi and -kPi are the same direction, so only the size of the angle is compared.
            EXPECT_FLOAT_EQ(std::fabs(player().options[1].orbitAngle), c.orbit1);
        }
        if (c.character == 3) {
            EXPECT_EQ(player().options[0].counters[1], 10);
        }
    }
}

TEST_F(PlayerOptionTest, OrbitWrapsAcrossTheFieldAndSnaps)
{
    PlayerInf& p = player();
    PlayerOptionInf& o = lone(0, &PlayerOptionInf::orbitPlayer);
    p.fixedPos[0] = -150 * kFix;
    p.fixedPos[1] = 100 * kFix;
    // Straight left of the player: 190 units left of centre, 30 past the edge.
    o.orbitAngle = kPi;
    // A start far from the expected target makes a snap distinguishable from an ordinary follow
    // step.
    o.current[0] = o.current[1] = 0;
    p.updateOption(&o);
    // Unfocused the radius is 40, so -150 - 40 gives -190. That lies past the edge at -160, and
    // adding the field's width of 320 brings the option in at 130 on the other side.
    EXPECT_EQ(o.target[0], -190 * kFix + 320 * kFix);
    EXPECT_EQ(o.current[0], o.target[0]) << "snapped, not flown across";
    EXPECT_TRUE(o.flags & kOptionWrapped);
    // The target is taken from the angle before it advances, which is why the x above is exact for
    // kPi. Only then come the 3 degrees, which pass kPi and so lose a full turn.
    EXPECT_NEAR(o.orbitAngle, -kPi + 0.05235988f, 1e-5f) << "3 degrees on, brought into range";
    // Moved inside: one more snap, and the flag goes.
    p.fixedPos[0] = 0;
    p.updateOption(&o);
    EXPECT_FALSE(o.flags & kOptionWrapped);
    EXPECT_EQ(o.current[0], o.target[0]);
    EXPECT_EQ(o.refresh, 0);
    // Focused the radius is 24.
    p.focused = 1;
    // At angle 0 the target is straight to the right, so x shows the radius alone and y stays that
    // of the player.
    o.orbitAngle = 0.0f;
    p.updateOption(&o);
    EXPECT_EQ(o.target[0], 24 * kFix);
    EXPECT_EQ(o.target[1], 100 * kFix);
    EXPECT_NE(o.current[0], o.target[0]) << "no snap inside the field";
}

// The formation hangs on an anchor that goes with the player while unfocused and stays put under
// focus. The unfocused step has to come first, because it sets the anchor at 20 that the focused
// step then holds.
TEST_F(PlayerOptionTest, AnchoredFormationFreezesWhileFocused)
{
    PlayerInf& p = player();
    PlayerOptionInf& o = lone(0, &PlayerOptionInf::anchorWhileFocused);
    o.offset[0] = 10 * kFix;
    o.focusedOffset[0] = 5 * kFix;
    p.fixedPos[0] = 20 * kFix;
    p.updateOption(&o);
    // The behaviour claims the target, so updateOption does not replace it with the player's
    // position plus offset.
    EXPECT_TRUE(o.flags & kOptionOwnTarget);
    EXPECT_EQ(o.target[0], 30 * kFix);
    p.focused = 1;
    p.fixedPos[0] = 80 * kFix;
    p.updateOption(&o);
    EXPECT_EQ(p.anchor[0], 20 * kFix) << "held where focus began";
    // The focused offset applies to the held anchor, 20 + 5, although the player is already at 80.
    // On release the anchor catches up and the target is 80 + 10.
    EXPECT_EQ(o.target[0], 25 * kFix);
    p.focused = 0;
    p.updateOption(&o);
    EXPECT_EQ(o.target[0], 90 * kFix);
}

TEST_F(PlayerOptionTest, TrailPointsByIndex)
{
    PlayerInf& p = player();
    for (int i = 0; i < kPlayerTrailLength; ++i) {
        // Each point has its own coordinates, so the target names the point it came from: x 1032
        // means point 32.
        p.trail[i][0] = 1000 + i;
        p.trail[i][1] = 2000 + i;
    }
    p.fixedPos[0] = 0;
    // With the player at (0, 2000) the stored offset, point minus player, is 1000 + point in x and
    // just the point in y.
    p.fixedPos[1] = 2000;
    struct Case {
        int index;
        // Negative indexes end at point 0 and very large ones at 32, so no index reads outside the
        // trail.
        int point;
    } cases[] = {
        {0, 16}, {1, 32}, {2, 32}, {3, 32}, {5, 24}, {-1, 0}, {-7, 0}, {1 << 30, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PlayerOptionInf& o = lone(c.index, &PlayerOptionInf::followTrail);
        o.refresh = 1;
        p.updateOption(&o);
        EXPECT_EQ(o.target[0], 1000 + c.point);
        EXPECT_EQ(o.target[1], 2000 + c.point);
        EXPECT_EQ(o.offset[0], 1000 + c.point);
        EXPECT_EQ(o.offset[1], c.point);
        EXPECT_EQ(o.spread, 0);
    }
    // While the aura charges the offset holds and spreads by half again.
    LendingAuraCtrl aura;
    // A gauge above 0 counts as charging. The aura is found through the option's side row, so it
    // has to be hung there before the step.
    timerSet(aura.gauge, 1);
    aura.row = sideTaskRow(0);
    aura.row->auraCtrl = &aura;
    PlayerOptionInf& o = lone(0, &PlayerOptionInf::followTrail);
    o.offset[0] = 100;
    o.offset[1] = -33;
    p.updateOption(&o);
    EXPECT_EQ(o.target[0], 150);
    // -33 * 3 / 2 is -49.5 and truncates to -49. The stored offset itself stays as it was, since
    // widening it would spread the option further on each frame.
    EXPECT_EQ(o.target[1], 2000 - 49);
    EXPECT_EQ(o.offset[0], 100);
    EXPECT_EQ(o.spread, 1);
}

// The distance to the enemy picks the move: 5 units from 128 up, 2 units from 64 up, none from 48
// up, and below 48 the step leaves the target untouched. The cases sit on and between these
// limits.
TEST_F(PlayerOptionTest, SeekBandsAndTheFormationWithoutATarget)
{
    PlayerInf& p = player();
    p.fixedPos[0] = 0;
    p.fixedPos[1] = 300 * kFix;
    struct Case {
        const char* what;
        float enemyDy;    // enemy straight below the option by this much
        int32_t targetDy; // the target below the option's current position
        bool targetKept;  // the step ended before touching the target
    } cases[] = {
        {"far: 5 units a frame", 200.0f, 5 * kFix, false},
        {"at 128: 5 units", 128.0f, 5 * kFix, false},
        {"near: 2 units", 100.0f, 2 * kFix, false},
        {"at 64: 2 units", 64.0f, 2 * kFix, false},
        {"between 48 and 64: held", 56.0f, 0, false},
        {"at 48: held", 48.0f, 0, false},
        {"closer: the target stays", 40.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnemyInf* e = placeEnemy(0, 0x10001);
        PlayerOptionInf& o = lone(0, &PlayerOptionInf::seekEnemy);
        // The option shares the enemy's x, so the way to it is straight down and the move appears
        // in y alone.
        o.current[0] = 10 * kFix;
        o.current[1] = 50 * kFix;
        // Chosen earlier (the search reaches 128 only); the behaviour keeps
        // its own target.
        o.enemyTarget = 0x10001;
        o.flags = kOptionOwnTarget;
        // 777 tells the two ways of standing still apart: a held option gets its current position
        // as target, a very close one keeps the 777.
        o.target[0] = o.target[1] = 777;
        e->motion.pos = Vec3Inf{10.0f, 50.0f + c.enemyDy, 0.0f};
        o.refresh = 1;
        p.updateOption(&o);
        EXPECT_EQ(o.enemyTarget, 0x10001);
        if (c.targetKept) {
            EXPECT_EQ(o.target[0], 777);
        } else {
            EXPECT_EQ(o.target[0], 10 * kFix);
            EXPECT_EQ(o.target[1], 50 * kFix + c.targetDy);
            EXPECT_EQ(o.offset[1], o.target[1]);
            EXPECT_EQ(o.focusedOffset[1], o.target[1]);
        }
        // Down, the enemy is dropped.
        e->flags |= kEnemyKilled;
        p.updateOption(&o);
        EXPECT_EQ(o.enemyTarget, 0);
        enemyCtrls[0]->clearAll();
    }
    // The search from the option's current position reaches 128 units.
    for (const float dy : {100.0f, 140.0f}) {
        SCOPED_TRACE(dy);
        EnemyInf* e = placeEnemy(0, 0x10002);
        e->motion.pos = Vec3Inf{0.0f, 50.0f + dy, 0.0f};
        PlayerOptionInf& o = lone(0, &PlayerOptionInf::seekEnemy);
        o.current[1] = 50 * kFix;
        p.updateOption(&o);
        EXPECT_EQ(o.enemyTarget, dy < 128.0f ? 0x10002 : 0);
        enemyCtrls[0]->clearAll();
    }
    // Without a target: pair 3 + index of the unfocused offsets; index 5
    // above the player; a card's index past the table takes the last pair.
    const struct {
        // The pair is 3 + index, held between 0 and 9: index 2 takes pair 5, (50, -5), index 40
        // pair 9, and index -9 pair 0, right on the player. Index 5 is the exception, 32 units
        // above the player.
        int index;
        int32_t x, y;
    } formation[] = {
        {0, 30 * kFix, 300 * kFix - 3 * kFix},
        {2, 50 * kFix, 300 * kFix - 5 * kFix},
        {5, 0, 268 * kFix},
        {6, 90 * kFix, 300 * kFix - 9 * kFix},
        {40, 90 * kFix, 300 * kFix - 9 * kFix},
        {-9, 0, 300 * kFix},
    };
    for (const auto& f : formation) {
        SCOPED_TRACE(f.index);
        PlayerOptionInf& o = lone(f.index, &PlayerOptionInf::seekEnemy);
        p.updateOption(&o);
        EXPECT_EQ(o.enemyTarget, 0);
        EXPECT_EQ(o.target[0], f.x);
        EXPECT_EQ(o.target[1], f.y);
        EXPECT_EQ(o.offset[0], f.x);
    }
}

TEST_F(PlayerOptionTest, CardsPlaceTheirOptionsAgain)
{
    // Counts how often a rebuild asks a card to equip itself, and places no option of its own.
    struct CountingCard : AbilityCardInf {
        int equip() override
        {
            ++equips;
            return 0;
        }
        int equips = 0;
    } a, b;
    AbilityInf ability;
    ability.appendCard(&a);
    ability.appendCard(&b);
    ability.row = sideTaskRow(0);
    ability.row->ability = &ability;
    PlayerInf& p = player();
    // Leftovers in a card slot: the rebuild has to wipe them before it calls the cards, which then
    // place their options anew.
    p.cardOptions[4].active = 2;
    p.cardOptions[4].flags = kOptionOwnTarget;
    p.cardOptions[4].counters[0] = 9;
    withPower(100);
    EXPECT_EQ(p.cardOptions[4].active, 0);
    EXPECT_EQ(p.cardOptions[4].flags, 0u);
    EXPECT_EQ(p.cardOptions[4].counters[0], 0);
    EXPECT_EQ(a.equips, 1);
    EXPECT_EQ(b.equips, 1);
    // The cards are locals and the list only links them, so they are taken off before they and the
    // list go out of scope.
    a.unlink();
    b.unlink();
}

TEST_F(PlayerOptionTest, FullPowerOptionsDrawAroundThePlayer)
{
    PlayerInf& p = player();
    p.fixedPos[0] = 0;
    p.fixedPos[1] = 300 * kFix;
    withPower(400);
    ASSERT_EQ(p.optionCount, 4);
    // Until its first step a sprite waits out of sight at y -999, so without this loop the frame
    // would show no options.
    for (PlayerOptionInf& o : p.options)
        p.updateOption(&o);
    const ImageArgb img = renderFrame(0xFF101820, drawAllLayers);
    saveShot(img, "player_options_full_power.png");
    ASSERT_EQ(img.width, 640);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PlayerOptionInf& o = p.options[i];
        // Pairs 6..9: (60, -6) .. (90, -9) from the player; the option body is white.
        EXPECT_EQ(o.current[0], (60 + 10 * i) * kFix);
        EXPECT_PIXEL(img.at(screenX(0, o.current[0] / 128.0f), screenY(o.current[1] / 128.0f)),
                     0xFFFFFFFFu);
    }
    // The overlay, half as large again, shows beside the first option's body.
    EXPECT_PIXEL(img.at(screenX(0, 60.0f) - 8, screenY(294.0f)), 0xFFFFFFFFu);
    // Nothing where no option is.
    EXPECT_PIXEL(img.at(screenX(0, -60.0f), screenY(294.0f)), 0xFF101820u);
}

} // namespace
