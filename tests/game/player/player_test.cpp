// The player task: movement under the button word, the clamp and the wrap
// dash, the states of a hit, a miss and a respawn, the contact tests, the
// graze and the barrier.
#include "field/bullet_support.h"

#include "core/pad.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/timer.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>

namespace {

// Fixed-point positions hold 128 steps to the unit, so this is 512 a frame straight and the
// diagonal speed below is 384 on each axis.
constexpr int32_t kSpeed = 4 * kPlayerFixedOne; // 4 units a frame
constexpr int32_t kDiagonal = 3 * kPlayerFixedOne;

class PlayerTest : public BulletTest {
protected:
    // The base fixture comes first because the body uses players. The pad and game speed globals
    // go through globals.keep before they are overwritten, and g_padStates then points into this
    // fixture, so those pointers must not be used once the test object is gone.
    void SetUp() override
    {
        BulletTest::SetUp();
        globals.keep(g_padStates);
        globals.keep(g_gameSpeed);
        pads[0] = pads[1] = PadStateInf{};
        g_padStates[0] = &pads[0];
        g_padStates[1] = &pads[1];
        for (auto& p : players) {
            // Both entries of each pair get the same speed, so the expected steps do not depend on
            // which of the two the player picks.
            p->speeds[0] = p->speeds[1] = kSpeed;
            p->speeds[2] = p->speeds[3] = kDiagonal;
            timerSet(p->stateTimer, 0);
            timerSet(p->invincibleTimer, 0);
            timerSet(p->dashTimer, 0);
            p->park(400.0f);
        }
    }

    PlayerInf& pl(int side = 0) { return *players[side]; }
    // Runs the side's player task for n frames with `held` down (and `pressed`
    // first pressed on each of them).
    void run(int n, uint32_t held = 0, uint32_t pressed = 0, int side = 0)
    {
        // The pad is written anew before each update, so a `pressed` button counts as newly
        // pressed on all n frames. To press once, tests call run(1, ...) after a longer run.
        for (int i = 0; i < n; ++i) {
            pads[side].altCurrent = held;
            pads[side].altPressed = pressed;
            PlayerInf::update(players[side].get());
        }
    }

    PadStateInf pads[2];
};

TEST(PlayerDirection, FirstMatchWins)
{
    // The expected values fix the order of the tests: the up diagonals come before any single
    // direction, then down wins over up and left over right. Up, down and left together thus give
    // 5, and so does a word with every low bit set.
    struct Case {
        uint32_t held;
        int direction;
    } const cases[] = {
        {0, 0},
        {kButtonUp, 1},
        {kButtonDown, 2},
        {kButtonLeft, 3},
        {kButtonRight, 4},
        {kButtonUp | kButtonLeft, 5},
        {kButtonUp | kButtonRight, 6},
        {kButtonDown | kButtonLeft, 7},
        {kButtonDown | kButtonRight, 8},
        {kButtonUp | kButtonDown, 2},                // down beats up
        {kButtonLeft | kButtonRight, 3},             // left beats right
        {kButtonUp | kButtonDown | kButtonLeft, 5},  // up-left is tested first
        {kButtonUp | kButtonDown | kButtonRight, 6}, // then up-right
        {kButtonShot | kButtonSlow | kButtonBomb, 0},
        {0xFFFF, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerInf::directionOf(c.held), c.direction) << std::hex << c.held;
}

TEST_F(PlayerTest, MovesInFixedPointWithinTheField)
{
    struct Case {
        uint32_t held;
        int32_t dx, dy;
    } const cases[] = {
        {kButtonLeft, -kSpeed, 0},
        {kButtonUp | kButtonDown, 0, kSpeed},
        {kButtonDown | kButtonRight, kDiagonal, kDiagonal},
    };
    for (const Case& c : cases) {
        // park puts x back to 0, so fixedPos[0] after one frame is the step itself: left gives
        // -512, which is -4.0 in pos.
        pl().park(200.0f);
        run(1, c.held);
        EXPECT_EQ(pl().fixedPos[0], c.dx) << std::hex << c.held;
        EXPECT_EQ(pl().fixedPos[1], 200 * kPlayerFixedOne + c.dy) << std::hex << c.held;
        EXPECT_FLOAT_EQ(pl().pos.x, static_cast<float>(c.dx) / 128.0f);
    }
    // However long right is held, x stays at 140; up stops at 32.
    run(100, kButtonRight | kButtonUp);
    // The last case left the player at x 3, y 203. At 3 units a frame, x needs 46 frames to reach
    // 140 and y needs 57 to reach 32, so 100 frames hold both axes against their limits.
    EXPECT_EQ(pl().fixedPos[0], 140 * kPlayerFixedOne);
    EXPECT_EQ(pl().fixedPos[1], 32 * kPlayerFixedOne);
    EXPECT_FLOAT_EQ(pl().pos.x, 140.0f);
    // The trail moves on frames the player moves, newest first.
    EXPECT_EQ(pl().trail[0][0], pl().fixedPos[0]);
    const int32_t head = pl().trail[0][1];
    run(3);
    EXPECT_EQ(pl().trail[0][1], head) << "standing still keeps the trail";
}

TEST_F(PlayerTest, AWrapDashLeavesTheClampAndJumpsAcrossTheField)
{
    // The dash is started by hand from the left limit, -17920 in fixed point. From here on the
    // flag alone must make the player leave the clamp.
    pl().fixedPos[0] = -140 * kPlayerFixedOne;
    pl().flags |= kPlayerDashLeft;
    clearSounds();
    int32_t least = 0;
    for (int f = 1; f <= 16; ++f) {
        run(1, kButtonRight); // the buttons do not count during the dash
        least = std::min(least, pl().fixedPos[0]);
        if (f == 1) {
            EXPECT_EQ(soundPans(81).size(), 1u);
        }
    }
    // Seven steps of 2 units come before the jump, so the lowest x seen at the end of a frame is
    // -154 units, or -19712.
    EXPECT_EQ(least, -140 * kPlayerFixedOne - 7 * 256) << "outside -140 before the jump";
    // 14 steps of -256 and one jump of +296 units; the 16th frame is normal
    // play again, with the buttons read and the clamp back.
    EXPECT_EQ(pl().flags & kPlayerDashing, 0u);
    // In numbers: -17920 - 3584 + 37888 is 16384, or x 128, and the normal frame adds 512 to make
    // 132 units. That is still short of 140, so the min only matters if the speed is raised.
    EXPECT_EQ(pl().fixedPos[0],
              std::min(-140 * kPlayerFixedOne - 14 * 256 + 37888 + kSpeed, 140 * kPlayerFixedOne));
}

TEST_F(PlayerTest, GameSpeedHalvesStepsAndTimers)
{
    g_gameSpeed = 0.5f;
    pl().park(200.0f);
    run(4, kButtonLeft);
    // Each frame moves 256 instead of 512, so four frames give -1024, while the timer gains half a
    // frame each time and reads 2.
    EXPECT_EQ(pl().fixedPos[0], -4 * kSpeed / 2);
    EXPECT_EQ(pl().stateTimer.current, 2);
    EXPECT_FLOAT_EQ(pl().stateTimer.currentF, 2.0f);
}

TEST_F(PlayerTest, TheCounterBombWindowEndsAtFrameEight)
{
    // A bomb can start: one in stock, the display up, an enemy on the field.
    globals.set(g_frontInf, &front);
    placeEnemy(0, 77);
    // The two values lie on either side of the limit: the bomb is pressed on the eighth update
    // after the hit, then on the ninth.
    for (int frame : {7, 8}) {
        SCOPED_TRACE(frame);
        revive(0);
        delete bombs[0]->bomb;
        getSideStatus(0)->bombs = 2;
        getSideStatus(0)->bombsCap = 7;
        getSideStatus(0)->lives = 2;
        getSideStatus(0)->livesCap = 7;
        pl().hit();
        ASSERT_EQ(pl().state, kPlayerHit);
        EXPECT_EQ(pl().invincibleTimer.current, 6);
        // After either wait the player is still in the hit state, so the outcome is decided by the
        // next frame, in which the button is pressed.
        run(frame);
        ASSERT_EQ(pl().state, kPlayerHit);
        run(1, 0, kButtonBomb);
        // A save costs one bomb and no life. A late press costs the life and leaves the bomb in
        // stock, so exactly one of the two counts drops from 2 to 1.
        if (frame == 7) {
            EXPECT_EQ(pl().state, kPlayerNormal) << "saved";
            EXPECT_EQ(bombs[0]->busy, 1);
            EXPECT_EQ(getSideStatus(0)->bombs, 1);
            EXPECT_EQ(getSideStatus(0)->lives, 2);
        } else {
            EXPECT_EQ(pl().state, kPlayerMissed) << "too late";
            EXPECT_EQ(bombs[0]->busy, 0);
            EXPECT_EQ(getSideStatus(0)->bombs, 2);
            EXPECT_EQ(getSideStatus(0)->lives, 1);
        }
    }
}

TEST_F(PlayerTest, AMissRespawnsOrEndsTheRound)
{
    SideStatusInf* st = getSideStatus(0);
    // The level rises by one when a life is left, as in 2 to 3. It stays at 3 when the last life
    // goes, and at 5 even with a life to spare.
    struct Case {
        int lives;
        int exLevel, exAfter;
    } const cases[] = {{2, 2, 3}, {1, 3, 3}, {2, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lives);
        revive(0);
        // The case that ends the round leaves the loop body early without checking the speed, so
        // the 0.75 set below must not carry over into the next case.
        g_gameSpeed = 1.0f;
        st->lives = c.lives;
        st->livesCap = 7;
        st->exAttackLevel = c.exLevel;
        st->barrierA = 600;
        // The place is kept twice, in fixed point and as floats. It is written by hand here with
        // no update to bring the two into line, so both must say 50.
        pl().fixedPos[0] = 50 * kPlayerFixedOne;
        pl().pos.x = 50.0f;
        // The checks up to the first run see what miss() does at once, before any update: the
        // life, the level, the barrier and the 180 frames of invincibility.
        pl().miss();
        EXPECT_EQ(pl().state, kPlayerMissed);
        EXPECT_EQ(pl().invincibleTimer.current, 180);
        EXPECT_EQ(pl().barrier.state, 1) << "a full barrier again";
        EXPECT_EQ(st->exAttackLevel, c.exAfter);
        EXPECT_EQ(st->lives, c.lives - 1);
        run(30);
        // This is set only after the 30 frames. The state timer follows the game speed, so at 0.75
        // it would have reached just 22.5 by then and the change of state would come later.
        g_gameSpeed = 0.75f; // the respawn sets it back
        run(1);
        if (c.lives == 1) {
            EXPECT_EQ(pl().state, kPlayerMissed);
            EXPECT_FLOAT_EQ(pl().pos.y, 999.0f) << "parked off the field";
            EXPECT_FLOAT_EQ(pl().pos.x, 0.0f);
            continue;
        }
        EXPECT_EQ(pl().state, kPlayerEntering);
        EXPECT_FLOAT_EQ(pl().respawnPos.x, 50.0f);
        EXPECT_FLOAT_EQ(g_gameSpeed, 1.0f);
        EXPECT_EQ(pl().invincibleTimer.current, 279) << "280, counted down in the same frame";
        // The entrance takes 60 more updates after the one that began it, so the state is checked
        // after 59 and again after the last.
        run(59);
        EXPECT_EQ(pl().state, kPlayerEntering);
        run(1);
        EXPECT_EQ(pl().state, kPlayerNormal);
        EXPECT_EQ(pl().fixedPos[1], 400 * kPlayerFixedOne) << "the entrance ends at y 400";
    }
    st->barrierA = 0;
}

TEST_F(PlayerTest, TheEntranceClearsAroundThePointOfTheMissThenAroundThePlayer)
{
    // The entrance is entered directly instead of through a miss. The state timer is still 0 from
    // SetUp, so the run below covers its frames 0 to 29.
    pl().state = kPlayerEntering;
    pl().respawnPos = Vec3Inf{0, 400, 0};
    BulletDataInf* b = fireOne(one(0, 300, 0, 0));
    ASSERT_TRUE(b);
    run(30);
    EXPECT_EQ(b->state, kBulletFlying) << "bullets stay for the first 30 frames";
    // The entrance climbs from 61440, y 480, by 10240 over 60 frames. Multiplying before dividing
    // matters in integers: at frame 29 the climb is 4949, which gives y of about 441.3, where
    // dividing first would give 4930.
    EXPECT_FLOAT_EQ(pl().pos.y, (61440 - 29 * 10240 / 60) / 128.0f);
    run(1);
    EXPECT_NE(b->state, kBulletFlying) << "then everything within 640 goes";
}

TEST_F(PlayerTest, StorySide1IsAbsentUnlessTheGameFlagSaysOtherwise)
{
    // In mode 0 side 1 takes part only with the follow-on flag, while side 0 is present either
    // way. Mode 1 brings side 1 in without the flag.
    getGameStatus()->gameMode = 0;
    for (uint32_t flag : {0u, static_cast<uint32_t>(kGameFlagFollowOn)}) {
        g_gameData.gameFlags = flag;
        players[1]->resetState();
        EXPECT_EQ(players[1]->state, flag ? kPlayerNormal : kPlayerAbsent);
        players[0]->resetState();
        EXPECT_EQ(players[0]->state, kPlayerNormal);
    }
    g_gameData.gameFlags = 0;
    players[1]->resetState();
    run(3, kButtonLeft, 0, 1);
    EXPECT_FLOAT_EQ(players[1]->pos.y, 480.0f) << "absent players wait below the field";
    // The timer does not run on while the player is absent: three updates leave it at 1, where a
    // present player's would read 3 at full speed.
    EXPECT_EQ(players[1]->stateTimer.current, 1);
    getGameStatus()->gameMode = 1;
    players[1]->resetState();
    EXPECT_EQ(players[1]->state, kPlayerNormal);
}

TEST_F(PlayerTest, CircleTouchAndGrazeUseTheSumOfSquares)
{
    // With a hit radius of 3, a circle of radius 4 touches below the root of 9 + 16, which is 5,
    // not below the plain sum of 7. The graze limit is tighter than a plain sum as well: a radius
    // of 200 reaches to about 216.5, not 233.
    struct Case {
        float distance, radius;
        int result;
    } const cases[] = {
        {4.9f, 4.0f, 1},   {5.1f, 4.0f, 2},     {44.1f, 10.0f, 2},
        {44.2f, 10.0f, 0}, {216.4f, 200.0f, 2}, {216.6f, 200.0f, 0},
    };
    for (const Case& c : cases) {
        // A touch leaves the player in the hit state, so every case starts from a revived one.
        // Only pos is set afterwards, which is enough because no update runs before the contact
        // test.
        revive(0);
        pl().pos = Vec3Inf{0, 200, 0};
        const Vec3Inf at{c.distance, 200, 0};
        EXPECT_EQ(pl().collideCircle(&at, c.radius, 0), c.result) << c.distance;
        EXPECT_EQ(pl().state, c.result == 1 ? kPlayerHit : kPlayerNormal) << c.distance;
    }
    // grazeOnly turns a touch into a graze and leaves the player alone;
    // invincible, bullets are used up but lasers pass.
    revive(0);
    const Vec3Inf on{0, 200, 0};
    EXPECT_EQ(pl().collideCircle(&on, 4.0f, 1), 2);
    EXPECT_EQ(pl().state, kPlayerNormal);
    // No update runs below to count this down, so the invincibility lasts through all three
    // contact calls.
    timerSet(pl().invincibleTimer, 5);
    const Vec2Inf box{8, 8};
    EXPECT_EQ(pl().collideCircle(&on, 4.0f, 0), 1);
    EXPECT_EQ(pl().collideBox(&on, &box, 0), 1);
    EXPECT_EQ(pl().collideRect(&on, 20.0f, 8.0f, 0.3f, 0), 0);
    EXPECT_EQ(pl().state, kPlayerNormal);
    // Half the hit radius: a bullet of radius 4 at 4.5 no longer touches.
    getSideStatus(0)->hitRadiusPercent = 50;
    revive(0);
    const Vec3Inf near45{4.5f, 200, 0};
    // At 50 percent the hit radius is 1.5, and the root of 2.25 + 16 is about 4.27, so 4.5 is out
    // of touch but still grazes.
    EXPECT_EQ(pl().collideCircle(&near45, 4.0f, 0), 2);
    getSideStatus(0)->hitRadiusPercent = 150;
    const Vec3Inf near55{5.5f, 200, 0};
    // An uncapped 150 percent would give a radius of 4.5 and a limit of about 6.02, which makes
    // 5.5 a touch. Nothing but the contact call runs between setting 150 and reading 100, so that
    // call writes the cap back.
    EXPECT_EQ(pl().collideCircle(&near55, 4.0f, 0), 2) << "the share stops at 100";
    EXPECT_EQ(getSideStatus(0)->hitRadiusPercent, 100);
}

TEST_F(PlayerTest, BoxGrazeIgnoresTheObjectSize)
{
    pl().pos = Vec3Inf{0, 200, 0};
    // The graze limit is 25.5 for both sizes, while the touch limit grows with the box: 5.5 for
    // size 8 and 51.5 for size 100. The large box therefore goes from touch straight to nothing,
    // with no graze band between.
    struct Case {
        float dx;
        float size;
        int result;
    } const cases[] = {
        {5.0f, 8.0f, 1},    // 1.5 + 4 > 5
        {6.0f, 8.0f, 2},    // within 24 + 1.5
        {25.4f, 8.0f, 2},   //
        {25.6f, 8.0f, 0},   //
        {30.0f, 100.0f, 1}, // its own box reaches
        {51.6f, 100.0f, 0}, // a big box grazes no further than a small one
    };
    for (const Case& c : cases) {
        revive(0);
        const Vec3Inf at{c.dx, 200, 0};
        const Vec2Inf size{c.size, c.size};
        EXPECT_EQ(pl().collideBox(&at, &size, 0), c.result) << c.dx;
    }
}

TEST_F(PlayerTest, RectGrazeAndTouchFollowTheRotatedRectangle)
{
    // The place is set once for all cases, so they rely on revive leaving pos as it is.
    pl().pos = Vec3Inf{0, 200, 0};
    struct Case {
        Vec3Inf centre;
        float angle;
        int result;
    } const cases[] = {
        {{0, 200, 0}, 0.0f, 1},      {{0, 207.5f, 0}, 0.0f, 2}, // across: beyond 4 + 3
        {{0, 238, 0}, 0.0f, 0},                                 // beyond 4 + 33
        {{0, 230, 0}, kHalfPi, 1},                              // turned: the length lies along y
        {{80, 200, 0}, 0.0f, 2},                                // past the end by 30 of 33
        {{-70.0f, 224, 0}, 0.0f, 2}, // a corner 20 x 20 away is within 33
        {{-75.0f, 228, 0}, 0.0f, 0}, // 25 x 24: beyond 33
    };
    for (const Case& c : cases) {
        revive(0);
        // Half sizes are 50 by 4. Past a corner the straight distance counts, not each axis alone:
        // 20 by 20 is about 28.3, within 33, but 25 by 24 is about 34.7 and misses although both
        // parts are below 33.
        EXPECT_EQ(pl().collideRect(&c.centre, 100.0f, 8.0f, c.angle, 0), c.result)
            << c.centre.x << " " << c.centre.y;
    }
}

TEST_F(PlayerTest, TheBarrierAbsorbsAHitAndRechargesSlowerEachTime)
{
    SideStatusInf* st = getSideStatus(0);
    st->barrierA = 600;
    st->barrierB = 300;
    pl().barrier.init(0);
    ASSERT_EQ(pl().barrier.state, 1);
    pl().pos = Vec3Inf{0, 200, 0};
    // y grows downwards, so this strikes from above and the push goes down. The distance of 10 is
    // a touch, since 100 is less than 9 + 100, and the 0 returned comes from the barrier.
    const Vec3Inf above{0, 190, 0};
    clearSounds();
    EXPECT_EQ(pl().collideCircle(&above, 10.0f, 0), 0) << "absorbed";
    EXPECT_EQ(pl().state, kPlayerStagger);
    EXPECT_NEAR(pl().staggerAngle, kHalfPi, 1e-6) << "away from what struck";
    EXPECT_EQ(pl().invincibleTimer.current, 100);
    EXPECT_EQ(soundPans(27), std::vector<int>{-520});
    run(40);
    EXPECT_EQ(pl().state, kPlayerStagger);
    run(1);
    EXPECT_EQ(pl().state, kPlayerNormal) << "the stagger ends at frame 40";
    // A fresh init drops the longer recharge left by the hit above, so the loop starts again from
    // the first value, 600.
    pl().barrier.init(0);
    for (int recharge : {600, 900}) {
        SCOPED_TRACE(recharge);
        ASSERT_TRUE(pl().barrier.absorb());
        ASSERT_EQ(pl().barrier.state, 2);
        int frames = 0;
        // The frame limit keeps a barrier that never comes back from hanging the test; the count
        // check below then fails instead.
        while (pl().barrier.state == 2 && frames < 5000) {
            pl().barrier.update();
            ++frames;
        }
        EXPECT_EQ(frames, recharge + 1) << "up again once the timer reaches it";
    }
    // barrierA is the first recharge time and barrierB is added for each absorbed hit: 600, then
    // 900, and 1200 waiting after two.
    EXPECT_EQ(pl().barrier.rechargeTime, 1200);
    // None at all without the first value.
    st->barrierA = 0;
    pl().barrier.init(0);
    EXPECT_EQ(pl().barrier.state, 3);
    EXPECT_FALSE(pl().barrier.absorb());
}

TEST_F(PlayerTest, AGrazeCountsAndSoundsAtItsPlace)
{
    clearSounds();
    // Only the number of draws from the game's generator is compared, so the test does not depend
    // on which variant comes up.
    const uint32_t calls = g_randGame.calls;
    const Vec3Inf at{96, 100, 0};
    pl().graze(&at, 0x00123456);
    EXPECT_EQ(getSideStatus(0)->graze, 1);
    EXPECT_GT(g_randGame.calls, calls) << "the spark's variant is drawn";
    EXPECT_EQ(soundPans(42), std::vector<int>{500});
    // The counter starts at its upper limit, and one more graze must leave it there.
    getSideStatus(0)->graze = 99999999;
    pl().graze(&at, 0);
    EXPECT_EQ(getSideStatus(0)->graze, 99999999);
}

TEST_F(PlayerTest, AimAngleFromItsOwnPlaceIsStraightDown)
{
    pl().pos = Vec3Inf{10, 100, 0};
    const Vec3Inf same{10, 100, 0}, left{0, 100, 0}, below{10, 200, 0};
    // With no offset between the two points there is no direction to work out, and a plain
    // arctangent of two zeros would give 0, to the right. The expected answer is a quarter turn,
    // which points down because y grows downwards.
    EXPECT_FLOAT_EQ(pl().aimAngleFrom(&same), kHalfPi);
    EXPECT_FLOAT_EQ(pl().aimAngleFrom(&left), 0.0f);
    // Seen from a point below, the player lies upwards, hence the negative quarter turn.
    EXPECT_NEAR(pl().aimAngleFrom(&below), -kHalfPi, 1e-6);
}

} // namespace
