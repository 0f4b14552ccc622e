// The CPU opponent: its snapshot of a side's field, its choice of move and
// target, its risk level and the button word it writes.
#include "field/laser_support.h"

#include "core/frameorder.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/statehash.h"
#include "game/player/cpu.h"
#include "kept_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kShot = kButtonShot, kCharge = kButtonCharge, kSlow = kButtonSlow;
constexpr uint32_t kUp = 0x10, kDown = 0x20, kLeft = 0x40, kRight = 0x80;

// Decisions on records placed by hand: the player of side 0 at a position of
// the test's choosing, with orthogonal steps of 4 (focused 2) and diagonal
// steps of 3 (focused 1).
class CpuTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        PlayerInf& p = *players[0];
        p.speeds[0] = 4 * 128;
        p.speeds[1] = 2 * 128;
        p.speeds[2] = 3 * 128;
        p.speeds[3] = 1 * 128;
        p.hitRadius[1] = 3.0f;
        cpu = std::make_unique<CPUHitVaneliInf>(0, sideTaskRow(0));
        at(0, 300);
    }
    void at(float x, float y) { cpu->playerPos = Vec3Inf{x, y, 0}; }
    void threatCircle(float x, float y, float radius, float heading = 0, float speed = 0)
    {
        LaserHitDataInf& t = cpu->threats[cpu->threatCount++];
        t = LaserHitDataInf{};
        t.centre = t.nearest = Vec3Inf{x, y, 0};
        t.radius = radius;
        t.heading = heading;
        t.speed = speed;
        t.flags = kHitCircle;
    }
    // A shootable enemy (a real one on side 0's list, so flags and the
    // ignore counter work) as a target record.
    EnemyInf* target(CPUHitInf& c, float x, float y, uint32_t flags = 0)
    {
        EnemyInf* e = placeEnemy(0, ++lastId, flags);
        e->motion.pos = Vec3Inf{x, y, 0};
        LaserHitDataInf& t = c.targets[c.targetCount];
        c.targetEnemies[c.targetCount++] = e;
        t = LaserHitDataInf{};
        t.centre = e->motion.pos;
        t.flags = kHitEnemy;
        return e;
    }
    EnemyInf* target(float x, float y, uint32_t flags = 0) { return target(*cpu, x, y, flags); }
    // Where move i ends from the player's place.
    Vec3Inf endOf(int move) const
    {
        static constexpr int kSteps[9][2] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                             {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const int d = move % 9, f = move / 9;
        const float step = static_cast<float>(players[0]->speeds[f + (d >= 5 ? 2 : 0)]) / 128.0f;
        return Vec3Inf{cpu->playerPos.x + kSteps[d][0] * step,
                       cpu->playerPos.y + kSteps[d][1] * step, 0};
    }

    std::unique_ptr<CPUHitInf> cpu;
    int32_t lastId = 100;
};

constexpr uint32_t kGhost = 1u << kEnemySpiritShift;

TEST_F(CpuTest, WordsOfTheEdgeCases)
{
    // No threats and nothing to shoot: the home band, no shot bit.
    EXPECT_EQ(cpu->scanMoves(30.0f), 0u);
    EXPECT_EQ(cpu->findSafeSpot(), kDown) << "above the band: down";
    at(-100, 300);
    EXPECT_EQ(cpu->findSafeSpot(), kDown | kRight);
    at(100, 380);
    EXPECT_EQ(cpu->findSafeSpot(), kLeft);

    // An enemy 200 above and 20 to the right: right, focused, shooting.
    at(0, 300);
    target(20, 100);
    EXPECT_EQ(cpu->findSafeSpot(), 0x89u);

    // 300 above: no target, but still something to shoot at.
    cpu->targetCount = 0;
    at(0, 360);
    target(0, 60);
    EXPECT_EQ(cpu->findSafeSpot(), kShot);

    // Boxed in: bomb and nothing else, whatever else holds.
    threatCircle(0, 360, 40);
    EXPECT_EQ(cpu->scanMoves(3.0f), kCpuNoSafeMove);
    EXPECT_EQ(cpu->findSafeSpot(), kButtonBomb);
}

TEST_F(CpuTest, ALiveGhostIsChasedWithChargeThatLastsTwentyFramesAfter)
{
    target(0, 200, kGhost);
    EXPECT_EQ(cpu->findSafeSpot(), kShot | kCharge | kSlow | kUp);
    EXPECT_EQ(cpu->ghostCharge, 1);
    cpu->targetCount = 0;
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(cpu->findSafeSpot(), kCharge | kDown) << f;
    EXPECT_EQ(cpu->findSafeSpot(), kDown);

    // A disabled ghost is no target on the first pass, but the only one.
    target(0, 200, kGhost | kEnemyPurified);
    EXPECT_EQ(cpu->findSafeSpot(), kShot | kSlow | kDown) << "chased as an ordinary enemy";
}

TEST_F(CpuTest, TheFieldEdgeForcesAMoveHeldFourFrames)
{
    at(150, 300);
    EXPECT_EQ(cpu->findSafeSpot(), kLeft);
    EXPECT_EQ(cpu->holdCounter, 4);
    at(0, 300); // the home rule would go down now
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(cpu->findSafeSpot(), kLeft) << f;
    EXPECT_EQ(cpu->findSafeSpot(), kDown);

    // Low on the field: every move turns upwards.
    at(0, 410);
    EXPECT_EQ(cpu->findSafeSpot(), kUp);
}

TEST_F(CpuTest, EveryRowOfTheAlternativeMoves)
{
    // A scan radius this small only touches the end point a threat sits on.
    players[0]->hitRadius[1] = 0.001f;
    for (int move = 0; move < kCpuMoves; ++move) {
        const int8_t* row = kCpuAlternatives[move % 9];
        for (int blocked = 0; blocked <= 16; ++blocked) {
            if (move % 9 == 0 && blocked == 16)
                continue; // every end point: the bomb case
            cpu->threatCount = 0;
            // Standing still ends at one point, focused or not.
            bool stillBlocked = move % 9 == 0;
            const Vec3Inf end = endOf(move);
            threatCircle(end.x, end.y, 0.01f);
            for (int k = 0; k < blocked; ++k) {
                const Vec3Inf e = endOf(row[k]);
                threatCircle(e.x, e.y, 0.01f);
                stillBlocked = stillBlocked || row[k] % 9 == 0;
            }
            int want = move;
            for (int k = blocked; k < 16; ++k) {
                if (!(stillBlocked && row[k] % 9 == 0)) {
                    want = row[k];
                    break;
                }
            }
            cpu->heldMove = move;
            cpu->holdCounter = 1;
            cpu->findSafeSpot();
            EXPECT_EQ(cpu->heldMove, want) << "move " << move << ", " << blocked << " blocked";
            EXPECT_EQ(cpu->holdCounter, want != move ? 8 : 0);
        }
    }
}

TEST_F(CpuTest, ThreatsAreDodgedAcrossTheirCourseOrFled)
{
    players[0]->hitRadius[1] = 0.5f;
    struct Case {
        float x, y, heading, radius;
        uint32_t word;
    } const cases[] = {
        // Close (within 32): flee straight away from it.
        {20, 300, kPi, 1, kLeft},
        {0, 280, kHalfPi, 1, kDown},
        // Further off and coming straight on: a sidestep across the course.
        {0, 220, kHalfPi, 4, kLeft},
        {0, 220, kHalfPi - 0.2f, 4, kLeft},
        {0, 220, kHalfPi + 0.2f, 4, kRight},
        // Further off and 25 degrees off its course to the player: stand still.
        {0, 200, kHalfPi + 0.436f, 30, 0},
        // Too far off its course to count: the home rule.
        {60, 220, kHalfPi, 4, kDown},
    };
    for (const Case& c : cases) {
        cpu->threatCount = 0;
        at(0, 300);
        threatCircle(c.x, c.y, c.radius, c.heading, 1.0f);
        EXPECT_EQ(cpu->findSafeSpot(), c.word) << c.x << ", " << c.y;
    }
}

// A laser record is the threat to dodge once the player comes within 32 of
// its box, widened by width squared times speed; its nearest point is then
// on its axis. Walked across that edge in small steps from every side, the
// pick matches the plain test of each place.
TEST_F(CpuTest, ALaserIsPickedExactlyWhereItsBoxComesWithinReach)
{
    struct Case {
        float angle, length, width, speed;
    } const cases[] = {
        {0.0f, 100.0f, 8.0f, 0.0f},  {0.7f, 40.0f, 12.0f, 1.5f}, {-2.1f, 300.0f, 30.0f, 4.0f},
        {kHalfPi, 0.0f, 0.0f, 0.0f}, {1.0f, 60.0f, 6.0f, 2.0f},  {2.5f, 20.0f, 40.0f, -1.0f},
    };
    const auto plain = [](const LaserHitDataInf& t, Vec3Inf p) {
        const float dx = p.x - t.centre.x, dy = p.y - t.centre.y;
        const float c = std::cos(t.angle), s = std::sin(t.angle);
        const float along = dx * c + dy * s, across = -dx * s + dy * c;
        const float half = t.length / 2.0f;
        const float clamped = std::clamp(along, -half, half);
        return across * across + (clamped - along) * (clamped - along) -
                   t.width * t.width * t.speed <=
               1024.0f;
    };
    int taken = 0, passed = 0;
    for (const Case& c : cases) {
        for (int dir = 0; dir < 16; ++dir) {
            const float a = static_cast<float>(dir) * kPi / 8.0f + 0.05f;
            for (float r = 0.0f; r < 400.0f; r += 0.37f) {
                cpu->threatCount = 0;
                LaserHitDataInf& t = cpu->threats[cpu->threatCount++];
                t = LaserHitDataInf{};
                t.centre = Vec3Inf{10.0f, 200.0f, 0};
                t.angle = t.heading = c.angle;
                t.length = c.length;
                t.width = c.width;
                t.speed = c.speed;
                t.flags = kHitLaser;
                at(t.centre.x + r * std::cos(a), t.centre.y + r * std::sin(a));
                const bool expect = plain(t, cpu->playerPos);
                EXPECT_EQ(cpu->pickThreat(), expect ? 0 : -1) << c.length << " at " << r;
                ++(expect ? taken : passed);
            }
        }
    }
    EXPECT_GT(taken, 1000);
    EXPECT_GT(passed, 1000);
}

TEST_F(CpuTest, AnAbandonedTargetIsPassedOverForTenFrames)
{
    players[0]->hitRadius[1] = 0.5f;
    EnemyInf* right = target(30, 120);
    EnemyInf* left = target(-60, 110);
    // A close threat on the right makes the CPU flee left, away from the
    // nearer target it was going for.
    threatCircle(20, 300, 1, kPi, 1.0f);
    EXPECT_EQ(cpu->findSafeSpot() & (kLeft | kRight), kLeft);
    EXPECT_EQ(right->cpuIgnoreCounter, 10);
    EXPECT_EQ(left->cpuIgnoreCounter, 0);
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(cpu->targetEnemies[cpu->pickTarget()], left) << f;
    EXPECT_EQ(cpu->targetEnemies[cpu->pickTarget()], right);
    // Alone, it is taken even while passed over.
    right->cpuIgnoreCounter = 10;
    cpu->targetCount = 1;
    EXPECT_EQ(cpu->pickTarget(), 0);
}

TEST_F(CpuTest, KorrinCountsNearbyGhostsAsThreeTimesNearer)
{
    CPUHitKorrinInf korrin(0, sideTaskRow(0));
    struct Case {
        float ghostX, ghostY;
        bool korrinTakesGhost;
    } const cases[] = {
        {30, 240, true},  // 4500 / 3 beats 2500
        {70, 280, false}, // beyond 64 sideways: not weighted
    };
    for (const Case& c : cases) {
        for (CPUHitInf* h :
             {static_cast<CPUHitInf*>(cpu.get()), static_cast<CPUHitInf*>(&korrin)}) {
            h->playerPos = Vec3Inf{0, 300, 0};
            h->targetCount = 0;
            target(*h, 0, 250);
            EnemyInf* ghost = target(*h, c.ghostX, c.ghostY, kGhost);
            const bool tookGhost = h->targetEnemies[h->pickTarget()] == ghost;
            EXPECT_EQ(tookGhost, h == &korrin && c.korrinTakesGhost) << c.ghostX;
        }
    }
    // Korrin chases a ghost from 80..256 below within 8 sideways.
    korrin.targetCount = 0;
    target(korrin, 10, 120, kGhost);
    korrin.holdCounter = 0;
    EXPECT_EQ(korrin.findSafeSpot() & (kUp | kDown | kLeft | kRight), kRight);
    cpu->targetCount = 0;
    target(10, 120, kGhost);
    EXPECT_EQ(cpu->findSafeSpot() & (kUp | kDown | kLeft | kRight), kUp);
}

TEST_F(CpuTest, TheChargeGoalStartsChargingAndDrawsTheNextGoal)
{
    SideStatusInf& st = *getSideStatus(0);
    st.skillThreshold = 1000;
    st.exThreshold = 1700;
    st.bossThreshold = 2500;
    struct Case {
        int capacity, goal;
        bool charges;
    } const cases[] = {
        {900, 2, false}, {1000, 2, true},  {1000, 3, false},
        {1700, 3, true}, {1700, 4, false}, {2500, 4, true}, // the boss level at any goal
    };
    for (const Case& c : cases) {
        st.gaugeMax = c.capacity;
        cpu->chargeGoal = c.goal;
        const RandInf before = g_randGame;
        const uint32_t w = cpu->findSafeSpot();
        EXPECT_EQ((w & kCharge) != 0, c.charges) << c.capacity << " goal " << c.goal;
        if (c.charges) {
            RandInf r = before;
            EXPECT_EQ(cpu->chargeGoal, static_cast<int>(rand32(r) % 3) + 2);
            EXPECT_EQ(g_randGame.calls, r.calls);
        } else {
            EXPECT_EQ(g_randGame.calls, before.calls) << "no draw";
        }
    }
}

// The task: its risk level in versus, the word it writes and its digest.
class CpuTaskTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_padState);
        globals.keep(g_padStates);
        g_padStates[0] = &g_padState[0];
        g_padStates[1] = &g_padState[1];
        g_padState[0] = PadStateInf{};
        g_padState[1] = PadStateInf{};
    }
    KeptGlobals globals;
};

TEST_F(CpuTaskTest, RiskRisesWithVersusTimeByDifficulty)
{
    getGameStatus()->gameMode = 2;
    struct Case {
        int difficulty, start, at1919, at1920, at2160;
    } const cases[] = {{0, 40, 40, 41, 42}, {1, 10, 11, 11, 11}, {3, 0, 0, 0, 0}, {6, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        getGameStatus()->difficulty = c.difficulty;
        CPUInf cpu;
        ASSERT_EQ(cpu.init(0), 0);
        EXPECT_EQ(cpu.riskLevel, c.start) << c.difficulty;
        for (int f = 1; f <= 2160; ++f) {
            CPUInf::update(&cpu);
            if (f == 1919) {
                EXPECT_EQ(cpu.riskLevel, c.at1919) << c.difficulty;
            }
            if (f == 1920) {
                EXPECT_EQ(cpu.riskLevel, c.at1920) << c.difficulty;
            }
        }
        EXPECT_EQ(cpu.riskLevel, c.at2160) << c.difficulty;
    }
    getGameStatus()->difficulty = 1;
    CPUInf cpu;
    ASSERT_EQ(cpu.init(0), 0);
    cpu.versusFrames = 1799;
    cpu.riskLevel = 99;
    for (int f = 0; f < 1200; ++f)
        CPUInf::update(&cpu);
    EXPECT_EQ(cpu.riskLevel, 100) << "stops at 100";

    // Outside versus there is no risk at all.
    getGameStatus()->gameMode = 1;
    getGameStatus()->difficulty = 0;
    CPUInf other;
    ASSERT_EQ(other.init(1), 0);
    EXPECT_EQ(other.riskLevel, 0);
}

TEST_F(CpuTaskTest, AMissLowersTheRiskButNotBelowZero)
{
    CPUInf cpu;
    ASSERT_EQ(cpu.init(0), 0);
    for (const auto& [before, after] : {std::pair{50, 30}, std::pair{15, 0}}) {
        cpu.riskLevel = before;
        players[0]->miss();
        EXPECT_EQ(cpu.riskLevel, after);
    }
}

TEST_F(CpuTaskTest, TheWordReplacesTheGameButtonsAndKeepsTheSystemOnes)
{
    getSideStatus(1)->character = 1;
    CPUInf cpu;
    ASSERT_EQ(cpu.init(1), 0);
    EXPECT_EQ(sideTaskRow(1)->cpu, &cpu);
    EXPECT_TRUE(dynamic_cast<CPUHitKorrinInf*>(cpu.cpuHit));
    EXPECT_EQ(g_padState[1].systemOnly, 1);
    EXPECT_EQ(g_padState[0].systemOnly, 0);
    EXPECT_FALSE(cpu.calcNode->flags & kNodeEnabled);
    EXPECT_EQ(cpu.calcNode->priority, kCalcCpu);
    EXPECT_EQ(cpu.drawNode->priority, kDrawCpu);
    players[1]->pos = Vec3Inf{0, 300, 0};
    g_padState[1].current = kButtonPause | kButtonShot | kButtonBomb | kButtonEnter;
    CPUInf::update(&cpu);
    EXPECT_EQ(g_padState[1].current, kButtonPause | kButtonEnter | kDown);
    EXPECT_EQ(cpu.word, kDown);

    // The digest follows the held move.
    StateHash a, b;
    cpu.hashState(a);
    ++cpu.cpuHit->heldMove;
    cpu.hashState(b);
    EXPECT_NE(a.h, b.h);
}

// The snapshot on real bullets, lasers and enemies.
class CpuSnapshotTest : public LaserTest {};

TEST_F(CpuSnapshotTest, RecordsOfBulletsLasersAndEnemiesEachUpdatedOnce)
{
    players[0]->pos = Vec3Inf{0, 400, 0};
    BulletDataInf* b = fireOne(one(10, 100, kHalfPi, 2.0f));
    ASSERT_TRUE(b);
    LaserLineParams lp = line(-50, 50, 0, 60, 16, 0);
    ASSERT_TRUE(spawn(kLaserLine, &lp));
    frame(); // the laser takes its length, the bullet its first step
    EnemyInf* body = placeEnemy(0, 7);
    body->motion.pos = Vec3Inf{30, 80, 0};
    body->prevMotion.pos = Vec3Inf{27, 76, 0};
    body->contactSize = Vec2Inf{20, 20};
    body->hitboxSize = Vec2Inf{16, 16};
    body->life = 55;
    body->flags |= kEnemyUpdated; // moved already this frame
    EnemyInf* untouchable = placeEnemy(0, 8);
    untouchable->protectFlags = kProtectUntested;
    untouchable->flags |= kEnemyUpdated;

    CPUHitVaneliInf cpu(0, sideTaskRow(0));
    const float bulletY = b->pos.y;
    cpu.snapshot();
    EXPECT_FLOAT_EQ(cpu.playerPos.y, 400.0f);
    const float movedY = b->pos.y;
    EXPECT_GT(movedY, bulletY) << "brought up to date";
    ASSERT_EQ(cpu.threatCount, 3);
    const LaserHitDataInf& shot = cpu.threats[0];
    EXPECT_FLOAT_EQ(shot.centre.y, b->pos.y);
    EXPECT_NEAR(cpu.headingOf(0), kHalfPi, 1e-6f);
    EXPECT_FLOAT_EQ(shot.speed, 2.0f);
    EXPECT_EQ(shot.flags & (kHitCircle | kHitEnemy | kHitLaser),
              (b->flags & kBulletRound) ? kHitCircle : 0u);
    const LaserHitDataInf& laser = cpu.threats[1];
    EXPECT_TRUE(laser.flags & kHitLaser);
    const LaserHitDataInf& enemy = cpu.threats[2];
    EXPECT_EQ(enemy.flags, kHitEnemy | kHitCircle);
    EXPECT_FLOAT_EQ(enemy.radius, 10.0f);
    EXPECT_FLOAT_EQ(enemy.speed, 5.0f);
    EXPECT_FLOAT_EQ(cpu.headingOf(2), std::atan2(4.0f, 3.0f)) << "its course since last frame";
    ASSERT_EQ(cpu.targetCount, 1);
    EXPECT_EQ(cpu.targetEnemies[0], body);
    EXPECT_EQ(cpu.targets[0].life, 55);
    EXPECT_FLOAT_EQ(cpu.targets[0].radius, 8.0f);

    // The pools' own pass this frame leaves what was brought up to date.
    BulletInf::calc(pools[0]);
    EXPECT_FLOAT_EQ(b->pos.y, movedY);
    BulletInf::calc(pools[0]);
    EXPECT_GT(b->pos.y, movedY);

    // Bullets held: nothing moves early, the records stay.
    const float heldY = b->pos.y;
    playWord = kPlayBulletsHeld;
    cpu.snapshot();
    EXPECT_FLOAT_EQ(b->pos.y, heldY);
    EXPECT_EQ(cpu.threatCount, 3);
}

TEST_F(CpuSnapshotTest, TheThreatArrayNeverGoesPastItsRecords)
{
    players[0]->pos = Vec3Inf{0, 400, 0};
    LaserCurveParams cp = curve(-100, 100, 0, 2, 64);
    ASSERT_TRUE(spawn(kLaserCurve, &cp));
    frame(40);
    CPUHitVaneliInf cpu(0, sideTaskRow(0));
    cpu.snapshot();
    const int all = cpu.threatCount;
    ASSERT_GT(all, 4);
    LaserDataInf* l = lasers()[0];
    for (const int room : {0, 1, all - 1, all, all + 5}) {
        std::vector<LaserHitDataInf> out(static_cast<size_t>(room) + 1);
        out.back().flags = 0xDEAD;
        EXPECT_EQ(l->copyHitData(out.data(), room), std::min(room, all)) << room;
        EXPECT_EQ(out.back().flags, 0xDEADu) << room;
    }
}

} // namespace
