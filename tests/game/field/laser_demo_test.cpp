// The demo barrage's lasers: what their records cover, and that a run of
// them on both sides gives the same play, frame by frame, whether the
// frames are drawn or not.
#include "field/laser_support.h"

#include "core/random.h"
#include "core/screenmode.h"
#include "core/window.h"

#include "demo/demo_barrage.h"

#include <set>

namespace {

// Reads the records only and steps no frame. An entry kind missing from the barrage's data fails
// here, where otherwise the frame-by-frame comparison further down could pass without ever
// exercising it.
TEST(DemoLasers, CoverEveryReaderRowOfEachKind)
{
    std::set<uint32_t> rows[4];
    std::set<int> relaunchModes, pieces;
    for (const DemoLaser& l : demoBarrage().lasers) {
        // The kind indexes the four-element rows array below, so a value outside 0 to 3 has to
        // stop the test before the insert.
        ASSERT_GE(l.kind, 0);
        ASSERT_LE(l.kind, 3);
        for (const DemoExEntry& e : l.ex) {
            rows[l.kind].insert(e.kind);
            if (l.kind == 0 && e.kind == kExRelaunch)
                relaunchModes.insert(e.c);
            // Packs two facts into one number: the tens digit is 1 for an accelerate entry and 2
            // for a turn, and the ones digit is 1 when a is zero or more. A turn with a at -1 is
            // recorded as 20, one with a at 30 as 21.
            if (l.kind == 2 && (e.kind == kExAccelerate || e.kind == kExTurn))
                pieces.insert((e.kind == kExTurn ? 2 : 1) * 10 + (e.a >= 0 ? 1 : 0));
        }
    }
    for (uint32_t k : std::initializer_list<uint32_t>{
             kExBurst, kExAccelerate, kExTurn, kExRelaunch, kExBounce, kExImmunity, kExStayOutside,
             kExChangeLook, kExCancel, kExSound, kExWrap, kExFire, kExRelabel, kExJump, kExBlend,
             kExReachSpeed, kExWait})
        EXPECT_TRUE(rows[0].count(k)) << "straight " << k;
    EXPECT_EQ(relaunchModes, (std::set<int>{0, 1, 4}));
    for (uint32_t k : std::initializer_list<uint32_t>{kExImmunity, kExCancel, kExBlend})
        EXPECT_TRUE(rows[1].count(k)) << "fixed " << k;
    for (uint32_t k : std::initializer_list<uint32_t>{
             kExBurst, kExAccelerate, kExTurn, kExRelaunch, kExBounce, kExImmunity, kExStayOutside,
             kExChangeLook, kExCancel, kExSound, kExWrap, kExFire, kExRelabel, kExJump, kExBlend,
             kExFreezePoints, kExWait, kExHome})
        EXPECT_TRUE(rows[2].count(k)) << "curved " << k;
    EXPECT_EQ(pieces, (std::set<int>{10, 11, 20, 21})) << "both pieces with and without an end";
    std::set<int> kinds;
    for (const DemoLaser& l : demoBarrage().lasers)
        kinds.insert(l.kind);
    EXPECT_EQ(kinds.size(), 4u);
    // And bullets that make lasers of both forms.
    std::set<int> forms;
    for (const DemoShot& s : demoBarrage().shots)
        for (const DemoExEntry& e : s.ex)
            if (e.kind == kExLaser)
                forms.insert(e.a);
    EXPECT_EQ(forms, (std::set<int>{0, 1}));
}

class DemoLaserRun : public LaserTest {
protected:
    // The barrage's lasers and bullets on both sides; the hashes of both
    // managers per frame.
    std::vector<uint64_t> run(bool drawn)
    {
        std::vector<uint64_t> hashes;
        // Both runs must start from the same random state and player positions, or the hashes
        // could differ for reasons that have nothing to do with drawing.
        g_randGame = RandInf{0x4321, 0};
        for (int s = 0; s < 2; ++s)
            players[s]->pos = Vec3Inf{s ? -30.0f : 30.0f, 380, 0};
        for (int f = 0; f < DemoBarrage::kFrames; ++f) {
            for (int s = 0; s < 2; ++s) {
                demoLaserFrame<LaserLineParams, LaserInfiniteParams, LaserCurveParams,
                               LaserBeamParams, LaserInf, Vec3Inf>(f, *managers[s], s);
                demoBarrageFrame<BulletShooter, Vec3Inf>(f, *pools[s], s);
            }
            frame();
            if (drawn)
                renderFrame(0xFF000000, [&] {
                    for (LaserInf* m : managers)
                        LaserInf::draw(m);
                });
            for (LaserInf* m : managers) {
                EXPECT_LE(m->count, LaserInf::kMaxLasers);
                // Each frame appends two hashes, side 0 first. The comparison relies on that order
                // to turn an index back into a frame and a side: index 7 is frame 3, side 1.
                hashes.push_back(hashLasers(*m));
            }
        }
        return hashes;
    }
};

TEST_F(DemoLaserRun, SamePlayDrawnOrNot)
{
    globals.keep(g_mainWindow.layout);
    computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
    const std::vector<uint64_t> plain = run(false);
    // Emptying the list is not enough, because hashLasers also folds in lastId. Without setting it
    // back, the second run would differ from its first frame on.
    for (LaserInf* m : managers) {
        m->deleteAllLasers();
        m->lastId = LaserInf::kFirstId;
    }
    // Bullets left from the first run could still act on the second, and the barrage's shots
    // include entries that make lasers.
    for (BulletInf* p : pools)
        p->reset();
    const std::vector<uint64_t> drawn = run(true);
    ASSERT_EQ(plain.size(), drawn.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(plain[i], drawn[i]) << "frame " << i / 2 << " side " << i % 2;
}

} // namespace
