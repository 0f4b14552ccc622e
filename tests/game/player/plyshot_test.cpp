// The player's shots: the fire cycle under the held button, the pool and its
// ids, release off the field, and the behaviours of the three tables against
// hand-computed results.
#include "game/player/plyshot.h"

#include "game_support.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "demo/demo_players.h"
#include "game/field/hit.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "writers/shtwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

// Builds small shot tables, fires them from side 0 and checks the shots frame by frame. Entries
// made with one go through useTable, which writes and parses the bytes and hands the shared table
// to the player's shots. Shots then come either from update, while hold keeps the button down, or
// from a direct call of fire with a pattern. The shots, the hit controllers, the pad state and the
// game's random generator are shared, so tests reset the shots between cases. A reset also starts
// the quiet time again, and the button does nothing until that has passed.
class ShotTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        globals.keep(g_padState);
        setLocalPadStates();
        loadShotFiles();
        putDataFiles({{"pl00.anm", demoPlayerAnm(0)}});
        ASSERT_TRUE(loadAnimNow(9, "pl00.anm"));
        // Both sides get a hit controller and sprites, since the test of the ids also uses the
        // shots of side 1.
        for (int s = 0; s < 2; ++s) {
            hits[s] = HitCtrlInf::create(s);
            ASSERT_TRUE(hits[s]);
            players[s]->shotSprites = g_sprtCtrl->group(9);
        }
        // Side 0's enemy manager with a script store: firing is allowed.
        enemyCtrls[0]->resource = new EclResourceInf(0, &g_sideTaskTable.rows[0]);
        player().pos = Vec3Inf{0, 400, 0};
    }
    void TearDown() override
    {
        // The shots go before the hit controllers, because releasing a shot gives back its hit
        // area there.
        for (auto& p : players)
            p->shots.reset();
        delete hits[0];
        delete hits[1];
        GameTest::TearDown();
    }

    PlayerInf& player() { return *players[0]; }
    ShotInf& shots() { return player().shots; }

    // Loads the table the builder holds into side 0's shots.
    void useTable(const ShtBuilder& b)
    {
        const std::vector<uint8_t> bytes = b.build();
        std::string reason;
        ASSERT_TRUE(parseShotTable(bytes.data(), bytes.size(), table, &reason)) << reason;
        // The shots work from a pointer to the fixture's table, so the table has to outlive them,
        // and loading another one changes it in place.
        shots().init(0, &table);
        // Skips the quiet time after init, so the button fires from the first update.
        timerSet(shots().aliveTimer, kShotQuietFrames);
    }
    // One entry in pattern 0 and the table loaded.
    ShotEntryInf& one(ShtBuilder& b, int pattern = 0)
    {
        // The entry goes into the pattern asked for. Loading is left to useTable, so changes to an
        // entry have to come before that call.
        ShotEntryInf& e = b.entry(pattern);
        e.script = kPlayerScriptShot;
        e.speed = 4;
        // y grows downward, so this angle is straight up: 4 units a frame take y from 400 to 396.
        e.angle = -kHalfPi;
        e.hitLength = 8;
        e.hitWidth = 4;
        e.power = 5;
        return e;
    }
    void hold(uint32_t buttons) { g_padState[0].altCurrent = buttons; }
    // Shots spawned on each of `n` frames.
    std::vector<int> spawnedPerFrame(int n)
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            // Counts by serial number and not by live shots, so a shot that ends within its first
            // frame is still counted. The mask drops the side, which sits above the low 16 bits.
            const uint32_t before = shots().nextId;
            shots().update();
            out.push_back(static_cast<int>((shots().nextId - before) & 0xFFFF));
        }
        return out;
    }
    ShotDataInf* only()
    {
        // A function that returns a value cannot use ASSERT, so a wrong count is reported and the
        // head of the list is returned anyway; it is null when nothing is live.
        EXPECT_EQ(shots().countLive(), 1);
        return shots().liveHead;
    }

    HitCtrlInf* hits[2] = {};
    ShotTableInf table;
};

// A cycle is 15 frames long, and an entry fires on frame phase, then at each further interval
// while the cycle lasts. Interval 7 with phase 3 gives 3 and 10, as 17 lies past the end.
TEST_F(ShotTest, IntervalPhaseAndTapGiveTheCycleFrames)
{
    ShtBuilder b;
    one(b).interval = 5; // cycle frames 0, 5, 10
    ShotEntryInf& every = one(b);
    every.interval = 0;
    every.kind = kShotKindStays;
    ShotEntryInf& odd = one(b);
    odd.interval = 7;
    odd.phase = 3; // frame 3 and 10
    useTable(b);
    hold(kButtonShot);
    std::vector<int> got = spawnedPerFrame(30);
    // Sums of the three entries: frame 0 has the first two, frame 3 the last two, frame 10 all
    // three. While the button is held the next cycle follows without a gap.
    const std::vector<int> want = {2, 1, 1, 2, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1,
                                   2, 1, 1, 2, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1};
    EXPECT_EQ(got, want);
    // A tap fires the whole cycle; a release mid-cycle lets it end.
    shots().reset();
    // The reset began the quiet time again, which would swallow the tap.
    timerSet(shots().aliveTimer, kShotQuietFrames);
    hold(kButtonShot);
    got = spawnedPerFrame(1);
    hold(0);
    const std::vector<int> rest = spawnedPerFrame(20);
    got.insert(got.end(), rest.begin(), rest.end());
    const std::vector<int> tap = {2, 1, 1, 2, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, tap);
    // The finished cycle leaves the timer at -1, the idle value.
    EXPECT_EQ(shots().fireTimer.current, -1);
}

// Under focus pattern 0 becomes 5, while pattern 10 stays as it is. Pattern 3 finds no entry under
// focus, and neither do 39 and -1, so they fire nothing and read nothing outside the table.
TEST_F(ShotTest, FocusMovesLowPatternsOnByFive)
{
    ShtBuilder b;
    for (int p : {0, 5, 10})
        one(b, p).interval = 0;
    useTable(b);
    struct Case {
        int pattern, focused, fired;
    } cases[] = {{0, 0, 0},   {0, 1, 5},  {5, 0, 5},   {10, 0, 10},
                 {10, 1, 10}, {3, 1, -1}, {39, 0, -1}, {-1, 0, -1}};
    for (const Case& c : cases) {
        shots().reset();
        player().focused = c.focused;
        shots().fire(0, 0, c.pattern);
        const ShotDataInf* s = shots().liveHead;
        // An entry id holds the pattern above its low byte, so the shift recovers it; -1 stands
        // for no shot.
        EXPECT_EQ(s ? s->entryId >> 8 : -1, c.fired) << c.pattern << " " << c.focused;
        if (s) {
            // The flag follows the focus even where the pattern does not change, as for 10.
            EXPECT_EQ((s->flags & kShotFocused) != 0, c.focused != 0);
        }
    }
}

TEST_F(ShotTest, ASingleInstanceEntryWaitsForItsBusySlot)
{
    ShtBuilder b;
    ShotEntryInf& e = one(b);
    // Interval 0 makes the entry due at each call, so only the busy slot can hold it back.
    e.interval = 0;
    e.kind = kShotKindSingle;
    e.busySlot = 29;
    useTable(b);
    shots().fire(0, 0, 0);
    shots().fire(1, 1, 0);
    EXPECT_EQ(shots().countLive(), 1);
    EXPECT_EQ(shots().busy[29], 1);
    // Clearing the slot by hand leaves the first shot alive, which is why two are live after the
    // next call.
    shots().busy[29] = 0;
    shots().fire(2, 2, 0);
    EXPECT_EQ(shots().countLive(), 2);
}

// Off the field from the start: kept for 15 frames, then released; kinds 2
// and 8 stay.
TEST_F(ShotTest, LeavingTheFieldReleasesAfterFifteenFrames)
{
    for (uint8_t kind : {uint8_t{0}, uint8_t{kShotKindSingle}, uint8_t{kShotKindStays}}) {
        ShtBuilder b;
        ShotEntryInf& e = one(b);
        e.kind = kind;
        // The player is at y 400, so the shot starts at about -100, and with speed 0 it never
        // comes into the field.
        e.offsetY = -500; // far above the field
        e.speed = 0;
        useTable(b);
        shots().fire(0, 0, 0);
        for (int f = 0; f < 15; ++f)
            shots().update();
        EXPECT_EQ(shots().countLive(), 1) << int(kind);
        // The sixteenth step is the first that may release the shot, and it does so only for kind
        // 0.
        shots().update();
        EXPECT_EQ(shots().countLive(), kind == 0 ? 0 : 1) << int(kind);
        shots().reset();
    }
}

TEST_F(ShotTest, ThePoolGivesWayToTheHeapAndIdsWrap)
{
    ShtBuilder b;
    one(b);
    useTable(b);
    std::set<uint32_t> ids;
    for (int i = 0; i < kShotPoolSize + 1; ++i) {
        ShotDataInf* s = shots().allocShot();
        ASSERT_NE(s, nullptr);
        ids.insert(s->id);
        // Only the shot after the last pool slot comes from the heap.
        EXPECT_EQ(s->heapMark != 0, i == kShotPoolSize);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kShotPoolSize + 1));
    ShotDataInf* heap = shots().liveTail;
    // A heap shot carries the mark in its id beside the serial, and findShot has to find it by
    // that whole value.
    EXPECT_EQ(heap->id, kShotHeapMark | 257u);
    EXPECT_EQ(shots().findShot(heap->id), heap);
    heap->release();
    EXPECT_EQ(shots().countLive(), kShotPoolSize);
    shots().reset();
    EXPECT_EQ(shots().countLive(), 0);
    // Serials skip 0 and keep the side above them.
    ShotInf& other = players[1]->shots;
    other.init(1, &table);
    // Side 1 with its last serial, 0x1FFFF. A plain increment would carry into the side bits and
    // give 0x20000; the next value has to be 0x10001.
    other.nextId = 1u << 16 | 0xFFFF;
    other.allocShot();
    EXPECT_EQ(other.nextId, 1u << 16 | 1u);
    other.reset();
}

TEST_F(ShotTest, AfterAResetTheButtonFiresNothingForTwentyFrames)
{
    ShtBuilder b;
    one(b).interval = 0;
    useTable(b);
    // useTable had skipped the quiet time, and this brings it back. Updates 0 to 19 fire nothing
    // and update 20 is the first that does.
    shots().reset();
    hold(kButtonShot);
    const std::vector<int> got = spawnedPerFrame(22);
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(got[f], 0) << f;
    EXPECT_EQ(got[20], 1);
    // Neither while the player's shots are blocked.
    player().flags |= kPlayerDashLeft;
    EXPECT_EQ(spawnedPerFrame(3), (std::vector<int>{0, 0, 0}));
}

TEST_F(ShotTest, ASpawnPlacesTheShotSoItsFirstMoveReachesTheOffset)
{
    ShtBuilder b;
    ShotEntryInf& e = one(b);
    e.offsetX = 10;
    e.offsetY = -20;
    e.speed = 6;
    ShotEntryInf& placed = one(b, 1);
    placed.kind = kShotKindPlaced5;
    placed.offsetX = 10;
    useTable(b);
    player().pos = Vec3Inf{30, 300, 0};
    shots().fire(0, 0, 0);
    ShotDataInf* s = only();
    // The shot should be at 300 - 20 = 280 after its first move, so it starts one move of 6 units
    // back, at 286. The update then brings it to 280.
    EXPECT_FLOAT_EQ(s->motion.pos.y, 286.0f);
    shots().update();
    EXPECT_FLOAT_EQ(s->motion.pos.x, 40.0f);
    EXPECT_FLOAT_EQ(s->motion.pos.y, 280.0f);
    HitInf* a = hits[0]->findHit(s->hitAreaId);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shotId, static_cast<int32_t>(s->id));
    EXPECT_FLOAT_EQ(a->motion.pos.y, 280.0f);
    EXPECT_EQ(a->power, 5);
    // Kept aside because the reset gives up both the shot and its area, and their fields must not
    // be read afterwards.
    const int32_t areaId = a->id;
    shots().reset();
    EXPECT_EQ(hits[0]->findHit(areaId), nullptr) << "released with the shot";
    shots().fire(0, 0, 1);
    EXPECT_FLOAT_EQ(shots().liveHead->motion.pos.x, 40.0f);
}

TEST_F(ShotTest, VanishingSlowsTheShotAndPiercingShotsFlyOn)
{
    ShtBuilder b;
    one(b).hitFunc = 7;
    one(b, 1).spawnFunc = 11;
    // Gives the entry of pattern 1 the same hit function as pattern 0, so its spawn function is
    // the only difference between the two.
    b.table.patterns[1][0].hitFunc = 7;
    useTable(b);
    shots().fire(0, 0, 0);
    ShotDataInf* s = only();
    // The target is the shot's own position, and the result is the damage, the entry's power of 5.
    EXPECT_EQ(s->hit(s, &s->motion.pos, nullptr, 4, 0), 5);
    EXPECT_EQ(s->state, 2);
    EXPECT_FLOAT_EQ(s->motion.speed, 0.5f);
    // A vanishing shot gives up its hit area, so it cannot hit again while it fades. The piercing
    // shot below keeps its area and stays in state 1.
    EXPECT_EQ(s->hitAreaId, 0);
    shots().reset();
    shots().fire(0, 0, 1);
    s = only();
    EXPECT_EQ(s->hit(s, &s->motion.pos, nullptr, 4, 0), 5);
    EXPECT_EQ(s->state, 1);
    EXPECT_NE(s->hitAreaId, 0);
}

// Spawn behaviours that draw: each against the same draws from a copy of
// the generator.
TEST_F(ShotTest, SpawnBehavioursMatchTheirDraws)
{
    struct Case {
        int index;
        // Gives the expected angle and moves the generator passed to it on by the same draws.
        float (*angle)(RandInf& r);
    } cases[] = {
        {6, [](RandInf& r) { return randAngleFromUnit(r) * 0.5f - kHalfPi; }},
        {14, [](RandInf& r) { return randAngleFromUnit(r) * 0.2f - kHalfPi; }},
        {16, [](RandInf& r) { return randSignedUnit(r) * kPi / 18 - kHalfPi; }},
        {20, [](RandInf& r) { return normalizeAngle(-kHalfPi + randSignedUnit(r) * kPi / 18); }},
        {22, [](RandInf& r) { return randAngleFromUnit(r) * 0.25f - kHalfPi; }},
        {5, [](RandInf&) { return -kHalfPi; }}, // no enemy near
    };
    for (const Case& c : cases) {
        ShtBuilder b;
        one(b).spawnFunc = c.index;
        useTable(b);
        // The copy has to be taken before the shot is fired, so that both generators start from
        // the same state.
        RandInf copy = g_randGame;
        shots().fire(0, 0, 0);
        EXPECT_FLOAT_EQ(only()->motion.angle, c.angle(copy)) << c.index;
        // The line above has advanced the copy. Comparing the number of calls also catches a draw
        // too many or too few, which would put later random results out of step.
        EXPECT_EQ(g_randGame.calls, copy.calls) << c.index << " draws";
        shots().reset();
    }
}

TEST_F(ShotTest, MirrorBeyond192AndBeamGrowth)
{
    ShtBuilder b;
    ShotEntryInf& e = one(b);
    e.frameFunc = 5;
    e.angle = -kPi / 4;
    // At x 193 the shot is at the side of the field, so it gets a kind that is not released there.
    e.kind = kShotKindStays;
    e.speed = 0;
    ShotEntryInf& beam = one(b, 1);
    beam.spawnFunc = 2;
    beam.frameFunc = 2;
    beam.hitFunc = 2;
    beam.kind = kShotKindSingle;
    beam.busySlot = 4;
    beam.beamLifetime = 100;
    useTable(b);
    player().pos = Vec3Inf{193, 300, 0};
    shots().fire(0, 0, 0);
    shots().update();
    // Mirrored left to right: -kPi - (-kPi / 4) is -3 * kPi / 4, from up and right to up and left.
    EXPECT_FLOAT_EQ(only()->motion.angle, -3 * kPi / 4);
    shots().reset();
    player().pos = Vec3Inf{0, 300, 0};
    shots().fire(0, 0, 1);
    ShotDataInf* s = only();
    std::vector<float> lengths;
    for (int f = 0; f < 31; ++f) {
        shots().update();
        lengths.push_back(s->hitLength);
    }
    EXPECT_FLOAT_EQ(lengths[0], 18.0f);
    // The beam grows 18 units a frame: after the 29th update it is 29 * 18 = 522 long, and two
    // updates later it is no longer.
    EXPECT_FLOAT_EQ(lengths[28], 522.0f);
    EXPECT_FLOAT_EQ(lengths[30], 522.0f);
    HitInf* a = hits[0]->findHit(s->hitAreaId);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->width, 522.0f);
    // The area is centred on the middle of the beam, half of 522 above the player: 300 - 261 = 39.
    EXPECT_NEAR(a->motion.pos.y, 300.0f - 261.0f, 0.01f);
}

TEST_F(ShotTest, ContinuousHitsEveryFrameAndBeamHitsEveryFourth)
{
    ShtBuilder b;
    ShotEntryInf& cont = one(b);
    cont.hitFunc = 8;
    cont.kind = kShotKindStays;
    cont.speed = 0;
    ShotEntryInf& beam = one(b, 1);
    beam.spawnFunc = 2;
    beam.frameFunc = 2;
    beam.hitFunc = 2;
    beam.kind = kShotKindSingle;
    beam.beamLifetime = 100;
    useTable(b);
    for (int pattern : {0, 1}) {
        shots().fire(0, 0, pattern);
        ShotDataInf* s = only();
        const Vec3Inf target{0, 200, 0};
        std::vector<int> damage;
        for (int f = 0; f < 8; ++f) {
            shots().update();
            // hit is called directly, without the controller looking for an overlap, so only its
            // rhythm counts. The beam gives its 5 on the fourth and eighth update and 0 in
            // between.
            damage.push_back(s->hit(s, &target, nullptr, 16.0f, 0));
        }
        if (pattern == 0)
            EXPECT_EQ(damage, std::vector<int>(8, 5));
        else
            EXPECT_EQ(damage, (std::vector<int>{0, 0, 0, 5, 0, 0, 0, 5}));
        shots().reset();
    }
}

} // namespace

namespace {

// Damaged tables are refused or fire cleanly: the held button's patterns and
// the character patterns of an accepted table, with and without focus.
TEST_F(ShotTest, MutatedTablesAreRefusedOrFireCleanly)
{
    const std::vector<uint8_t> good = demoShotTable(4);
    // A fixed seed gives the same damage on each run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 rng(5);
    int accepted = 0;
    const int rounds = loopCount(5000);
    for (int i = 0; i < rounds; ++i) {
        std::vector<uint8_t> b = good;
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < changes; ++k)
            b[rng() % b.size()] = static_cast<uint8_t>(rng());
        GuardedBuffer g(b);
        if (!parseShotTable(g.data(), g.size(), table, nullptr))
            continue;
        ++accepted;
        // Every tenth accepted table flies 300 frames, the others 60.
        const int frames = accepted % 10 == 1 ? 300 : 60;
        shots().init(0, &table);
        timerSet(shots().aliveTimer, kShotQuietFrames);
        hold(kButtonShot);
        for (int f = 0; f < frames; ++f) {
            // Changes every 50 frames, so even a flight of 60 frames sees both states.
            player().focused = (f / 50) % 2;
            // Runs through patterns 10 to 39 every 30 frames, on top of what the held button fires
            // in update.
            shots().fire(f % 15, f % 120, 10 + f % 30);
            shots().update();
            SprtCtrlInf::updateGameLists(g_sprtCtrl); // frees what was deleted
            // A damaged interval may fire very often, so the number of live shots is bounded to
            // catch a table that piles them up.
            ASSERT_LE(shots().countLive(), 4 * kShotPoolSize) << i << " " << f;
        }
        shots().reset();
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        ASSERT_EQ(shots().countLive(), 0);
    }
    // Were all tables refused, the loop would pass without having fired anything.
    EXPECT_GT(accepted, 0);
}

} // namespace
