// Both sides run the demo data's enemy scripts for 1200 frames on the real
// device: frames are written to "shots" for a person to look at, a few
// pixels pin where the bosses stand, children come and go on both fields,
// and every enemy instruction of the demo scripts' table rows has run.
#include "enemy/enemy_support.h"

#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "game/match/stageclear.h"
#include "game/field/effect.h"
#include "script/sptoptable.h"

#include "demo/demo_enemies.h"
#include "demo/demo_shots.h"

#include <cmath>
#include <cstring>
#include <string>

// Executions per enemy opcode from 300: this test program's copy of the
// instruction set counts them.
extern uint32_t g_eclOpCounts[742];

namespace {

constexpr uint32_t kBackground = 0xFF101820;
constexpr int kFrames = 1200;

// Where a playfield point of a side lands in the 640 x 480 picture.
int screenX(int side, float x)
{
    return static_cast<int>((side ? 476.0f : 164.0f) + x + 0.5f);
}
int screenY(float y)
{
    return static_cast<int>(16.0f + y + 0.5f);
}

class EnemyScene : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        loadShotFiles();
        putDemoEnemyFiles();
        for (int s = 0; s < 2; ++s)
            fx[s] = EffectInf::create(s);
    }
    void TearDown() override
    {
        for (EnemyCtrlInf* m : {enemyCtrls[0].get(), enemyCtrls[1].get()})
            if (m)
                m->clearAll();
        delete fx[0];
        delete fx[1];
        EnemyTest::TearDown();
    }
    EffectInf* fx[2] = {};
};

TEST_F(EnemyScene, BothFieldsRunTheDemoScripts)
{
    std::memset(g_eclOpCounts, 0, sizeof g_eclOpCounts);
    ASSERT_TRUE(makeManager(0, "pl00.ecl"));
    ASSERT_TRUE(makeManager(1, "pl01.ecl"));
    // The instructions a watched field leaves out, first: their dialogue
    // start clears only what stands on the field so far.
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(spawn(s, "FiringCoverage", {0, 0, 0}));
    EnemyInf* mains[2] = {spawn(0, "main", {0, 0, 0}), spawn(1, "main", {0, 0, 0})};
    ASSERT_TRUE(mains[0] && mains[1]);
    const int32_t mainIds[2] = {mains[0]->id, mains[1]->id};
    EXPECT_EQ(enemyCtrls[0]->getAnmGroup(2), enemyCtrls[1]->getAnmGroup(2))
        << "both sides draw from one enemy sprite file";

    int most[2] = {}, children[2] = {}, pinned[2] = {}, waveFrames[2] = {};
    for (int f = 1; f <= kFrames; ++f) {
        frame();
        for (int s = 0; s < 2; ++s) {
            const std::vector<EnemyInf*> list = enemiesOf(s);
            most[s] = std::max(most[s], static_cast<int>(list.size()));
            for (EnemyInf* e : list) {
                children[s] += e->parentId != 0 && e->parentId != mainIds[s] ? 1 : 0;
                // The first wave of the list is a spirit that comes onto the field.
                waveFrames[s] += (e->flags & kEnemySpiritKind) && (e->flags & kEnemyOnField);
            }
        }
        if (f != 120 && f != 400 && f != 800 && f != kFrames)
            continue;
        const ImageArgb img = renderFrame(kBackground, drawAllLayers);
        saveShot(img, "enemies_" + std::to_string(f) + ".png");
        ASSERT_EQ(img.width, 640);
        // The bosses stand at (0, 96) on their field, drawn in their colours
        // where no other enemy passes in front of them.
        const uint32_t bossColours[2] = {kDemoBossRedColour, kDemoBossBlueColour};
        for (int s = 0; s < 2; ++s) {
            bool covered = false;
            for (EnemyInf* e : enemiesOf(s))
                covered |= e->mainWidth < 64.0f && std::fabs(e->motion.pos.x) < 24.0f &&
                           std::fabs(e->motion.pos.y - 96.0f) < 24.0f;
            if (!covered) {
                EXPECT_PIXEL(img.at(screenX(s, 0), screenY(96)), bossColours[s]) << f;
                ++pinned[s];
            }
        }
        // Nothing is drawn between the two fields.
        EXPECT_PIXEL(img.at(320, 300), kBackground) << f;
        // Every enemy with a body has it drawn where it is.
        for (int s = 0; s < 2; ++s) {
            int drawn = 0, bodies = 0;
            for (EnemyInf* e : enemiesOf(s)) {
                const Vec3Inf& p = e->motion.pos;
                if (!(e->flags & kEnemyMoveAnim) || p.x < -140 || p.x > 140 || p.y < 8 || p.y > 440)
                    continue;
                ++bodies;
                drawn += !samePixel(img.at(screenX(s, p.x), screenY(p.y)), kBackground, 8);
            }
            EXPECT_GT(bodies, 0) << f << " side " << s;
            EXPECT_EQ(drawn, bodies) << f << " side " << s;
        }
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_GE(pinned[s], 2) << s;
        EXPECT_GT(most[s], 8) << s;
        EXPECT_GT(children[s], 100) << "the boss's followers, frame after frame";
        EXPECT_GE(enemyCtrls[s]->waveCounts[1], 10) << "a wave every 70 frames";
        EXPECT_GT(waveFrames[s], 600) << "waves cross the field";
    }
    // The side's defeat, the end of the stage and the continue menu: once
    // here, never in the loop a user watches.
    globals.keep(g_mother.nextScene);
    const int misses = g_gameData.status.sides[1].misses;
    ASSERT_TRUE(spawn(0, "DemoEnds", {0, 0, 0}));
    // Lives set to 0, then the hit takes one more.
    EXPECT_EQ(g_gameData.status.sides[1].lives, -1);
    EXPECT_EQ(g_gameData.status.sides[1].misses, misses + 1);
    EXPECT_TRUE(g_stageClearInf) << "the end of the stage opens the stage-clear screen";
    deleteStageClear();
    for (const SptOpInfo& r : kSptOps) {
        if (r.kind == SptOpKind::Owner) {
            EXPECT_GT(g_eclOpCounts[r.op - 300], 0u) << r.op << " " << r.name;
        }
    }
}

} // namespace
