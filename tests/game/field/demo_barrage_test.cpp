// The demo barrage: what its table covers, and that a run of it on both
// sides gives the same play, frame by frame, whether the frames are drawn or
// not.
#include "field/bullet_support.h"

#include "core/random.h"
#include "game/field/bulletpriv.h"
#include "game/field/effect.h"
#include "game/field/item.h"

#include "demo/demo_barrage.h"

#include <set>

namespace {

TEST(DemoBarrage, CoversAimModesTypesColoursBehavioursRewardsAndQueries)
{
    const DemoBarrage& b = demoBarrage();
    std::set<int> modes, cancelModes;
    std::set<std::pair<int, int>> looks;
    std::set<uint32_t> kinds;
    for (const DemoShot& s : b.shots) {
        modes.insert(s.aimMode);
        looks.insert({s.type, s.colour});
        ASSERT_TRUE(isBulletLook(s.type, s.colour)) << s.name;
        cancelModes.insert(bulletTypeRecord(s.type)->cancelMode);
        for (const DemoExEntry& e : s.ex)
            if (e.kind)
                kinds.insert(e.kind);
    }
    for (int m = 0; m <= 12; ++m)
        EXPECT_TRUE(modes.count(m)) << "aim mode " << m;
    int combinations = 0;
    for (int type = 0; type < BulletTypeTable::kTypes; ++type)
        for (int c = 0; c < demoTypeColours(type); ++c, ++combinations)
            EXPECT_TRUE(looks.count({type, c})) << type << " " << c;
    EXPECT_EQ(combinations, 487);
    // The colour sets' sizes agree with the table: the next colour is empty.
    for (int type = 0; type < BulletTypeTable::kTypes; ++type) {
        const int n = demoTypeColours(type);
        if (n < BulletTypeTable::kColours) {
            EXPECT_EQ(bulletTypeRecord(type)->colours[n].cancelScript, 0) << type;
        }
    }
    // The types carry cancel modes 0 and 6 to 10; 1 to 5 are no type's.
    EXPECT_EQ(cancelModes, (std::set<int>{0, 6, 7, 8, 9, 10}));
    for (uint32_t bit : {0,  1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13,
                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29})
        EXPECT_TRUE(kinds.count(1u << bit)) << "kind bit " << bit;
    EXPECT_TRUE(kinds.count(kExWait));
    EXPECT_TRUE(kinds.count(kExHome));
    std::set<int> rewards, effects;
    std::set<DemoQuery> queries;
    for (const DemoQueryStep& q : b.queries) {
        rewards.insert(q.reward);
        effects.insert(q.effectKind);
        queries.insert(q.query);
    }
    EXPECT_EQ(rewards, (std::set<int>{0, 1, 4}));
    EXPECT_EQ(effects, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(queries.size(), 7u);
}

class DemoBarrageRun : public BulletTest {
protected:
    // Runs the barrage on both sides; one hash of both pools and the play
    // generator per frame.
    std::vector<uint64_t> run(bool draw)
    {
        g_randGame = RandInf{0x4321, 0};
        g_randAux = RandInf{0x1111, 0};
        for (int s = 0; s < 2; ++s) {
            items[s]->reset();
            fx[s]->clearAll();
            pools[s]->reset();
            pools[s]->frameCounter = 0;
            pools[s]->areaCancels = 0; // the round reset clears it
            players[s]->pos = Vec3Inf{s ? -30.0f : 30.0f, 400, 0};
            getSideStatus(s)->graze = 0;
            revive(s); // a hit of the last run leaves the player in its hit state
        }
        std::vector<uint64_t> hashes;
        for (int f = 0; f < DemoBarrage::kFrames; ++f) {
            for (int s = 0; s < 2; ++s)
                demoBarrageFrame<BulletShooter, Vec3Inf>(f, *pools[s], s);
            // The players wander, so that they graze and get hit.
            for (int s = 0; s < 2; ++s)
                players[s]->pos.x = static_cast<float>((f * (3 + s)) % 200 - 100);
            frame();
            if (draw)
                drawPools();
            uint64_t h = hashPool(*pools[0]) * 31 + hashPool(*pools[1]);
            h = h * 31 + g_randGame.state;
            h = h * 31 + g_randGame.calls;
            hashes.push_back(h);
            peak = std::max(peak, pools[0]->liveCount);
        }
        grazes = static_cast<size_t>(grazeCount(0) + grazeCount(1));
        return hashes;
    }
    // Both pools drawn as a frame draws them (no read-back).
    void drawPools()
    {
        IDirect3DDevice9* d = testDevice().dev;
        d->BeginScene();
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        for (BulletInf* p : pools)
            BulletInf::draw(p);
        g_sprtCtrl->flushBatch();
        d->EndScene();
    }
    // Made once: the effect task unloads files that only a loader thread
    // could load again.
    void SetUp() override
    {
        BulletTest::SetUp();
        for (int s = 0; s < 2; ++s) {
            items[s] = ItemInf::create(s);
            items[s]->enable();
            fx[s] = EffectInf::create(s);
        }
    }
    void TearDown() override
    {
        for (int s = 0; s < 2; ++s) {
            delete items[s];
            delete fx[s];
        }
        BulletTest::TearDown();
    }
    ItemInf* items[2] = {};
    EffectInf* fx[2] = {};
    int peak = 0;
    size_t grazes = 0;
};

TEST_F(DemoBarrageRun, PlayIsTheSameDrawnOrNot)
{
    const std::vector<uint64_t> drawn = run(true);
    const size_t grazedDrawn = grazes;
    const std::vector<uint64_t> plain = run(false);
    ASSERT_EQ(drawn.size(), plain.size());
    for (size_t f = 0; f < drawn.size(); ++f)
        ASSERT_EQ(drawn[f], plain[f]) << "frame " << f;
    EXPECT_EQ(grazes, grazedDrawn);
    EXPECT_GT(peak, 600) << "a real barrage";
    EXPECT_GT(grazes, 0u);
    EXPECT_GT(g_randGame.calls, 100u) << "the play generator is drawn from";
}

} // namespace
