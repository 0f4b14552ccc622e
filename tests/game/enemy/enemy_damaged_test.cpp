// Damaged enemy script files with include sections, loaded by both sides'
// managers from a buffer that ends at an inaccessible page: every truncation
// and thousands of seeded mutations are refused or loaded, and whatever
// loads runs for a few frames, without a crash.
#include "enemy/enemy_support.h"

#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "guarded_buffer.h"

#include "writers/sptwriter.h"

#include <memory>
#include <random>

namespace {

constexpr uint32_t kMutations = 5000;
constexpr int kFramesPerLoad = 4;

const char* const kGood = R"(
.anim tbody.anm tbody2.anm
.ecli inc.ecl
.sub Main
0: anmindex 2
slotbody 0 0
slotsprite 1 6
slotoffset 1 8.0 0.0
child Kid 16.0 0.0 10 0 0
childmirror Kid -16.0 0.0 10 0 0
1: circle 0.0 0.1 20.0 0.0
moveto 10 4 30.0 60.0
fxsprite 3 1
slotcolorto 1 10 0 255 0 0
2: wander 20 0 1.0
9999999: end
.sub Kid
0: anmindex 3
slotsprite 0 2
dir 1.5 2.0
2: dirto 10 0 -1.5 1.0
oval 0.0 0.1 10.0 0.0 0.5 0.5
9999999: end
)";

class EnemyDamaged : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        putScripts({{"inc.ecl", ".anim tbody.anm\n.sub Inc\n0: pos 5.0 5.0\n9999999: end\n"}});
        putDataFiles({{"tbody2.anm", bodyAnm()}});
        good = assembled(kGood);
        SprtGroupInf* first = loadAnimNow(60, "tbody.anm");
        ASSERT_TRUE(first);
        globals.keep(g_logBuffer.error);
        anchor = std::make_unique<EnemyCtrlInf>();
    }
    void TearDown() override
    {
        anchor.reset();
        EnemyTest::TearDown();
    }

    // Both sides take the file as their main script file and run every sub
    // it defines; the managers go again afterwards.
    void loadAndRun(const std::vector<uint8_t>& bytes)
    {
        GuardedBuffer image(bytes);
        EnemyCtrlInf* m[2] = {};
        for (int s = 0; s < 2; ++s) {
            m[s] = new EnemyCtrlInf;
            m[s]->side = s;
            m[s]->row = &g_sideTaskTable.rows[s];
            g_sideTaskTable.rows[s].enemyCtrl = m[s];
            m[s]->resource = new EclResourceInf(s, m[s]->row);
            if (m[s]->resource->addFile(image.data(), image.size(), "damaged.ecl") >= 0)
                ++loaded[s];
            EnemyCtrlInf& c = *m[s];
            EnemyParamInf p;
            p.clear();
            p.pos = Vec3Inf{0, 100, 0};
            setSprtSide(s);
            for (int i = 0; i < c.resource->subCount && i < 8; ++i)
                c.createEnemy(c.resource->subTable[static_cast<size_t>(i)].name, &p);
        }
        for (int f = 0; f < kFramesPerLoad; ++f) {
            for (EnemyCtrlInf* c : m)
                EnemyCtrlInf::calc(c);
            SprtCtrlInf::updateGameLists(g_sprtCtrl);
        }
        for (int s = 0; s < 2; ++s) {
            delete m[s];
            g_sideTaskTable.rows[s].enemyCtrl = nullptr;
        }
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        clearLogText();
    }

    std::vector<uint8_t> good;
    int loaded[2] = {};
    // Keeps the file images and sprite files loaded across the loads.
    std::unique_ptr<EnemyCtrlInf> anchor;
};

TEST_F(EnemyDamaged, EveryTruncation)
{
    loadAndRun(good);
    ASSERT_EQ(loaded[0], 1);
    ASSERT_EQ(loaded[1], 1);
    for (size_t n = 0; n < good.size(); ++n)
        loadAndRun(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    // Only cuts between two instructions of the last sub leave a sound file.
    EXPECT_LT(loaded[0], 12);
    EXPECT_EQ(loaded[0], loaded[1]);
}

// Mutations of the script fields the store checks, and of the include
// section's counts and names, which only the enemy store reads.
TEST_F(EnemyDamaged, SeededMutations)
{
    const std::vector<SptField> fields = sptFileFields(good);
    const size_t includeEnd = 36 + (good[6] | good[7] << 8);
    for (uint32_t seed = 0; seed < kMutations; ++seed) {
        std::vector<uint8_t> bad;
        std::mt19937 rng(seed);
        if (seed % 2 == 0) {
            bad = sptMutate(good, fields, seed);
        } else {
            bad = good;
            for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
                const size_t at = 36 + rng() % (includeEnd - 36);
                const uint32_t values[] = {0, 0xff, 0x7f, 0x80, rng() & 0xff};
                bad[at] = static_cast<uint8_t>(values[rng() % 5]);
            }
        }
        loadAndRun(bad);
    }
    // Both outcomes occur: the mutations reach the checks and get past them.
    EXPECT_GT(loaded[0], 100);
    EXPECT_LT(loaded[0], static_cast<int>(kMutations));
    EXPECT_EQ(loaded[0], loaded[1]);
}

} // namespace
