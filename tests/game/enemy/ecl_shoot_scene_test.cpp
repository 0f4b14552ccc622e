// The demo's firing bosses on the real device: each side's boss fires the
// barrage's patterns and lasers through the enemy instructions for 1,800
// frames; frames are written to "shots" for a person to look at, pixel
// checks pin bullets and lasers where they are, and every emitter and laser
// instruction of the bosses has run.
#include "enemy/ecl_shoot_support.h"
#include "enemy/enemy_support.h"

#include "core/screenmode.h"
#include "core/window.h"
#include "game/field/effect.h"
#include "game/enemy/eclops.h"
#include "game/field/laser.h"
#include "script/sptoptable.h"

#include "demo/demo_firing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

extern uint32_t g_eclOpCounts[742];

namespace {

constexpr uint32_t kBackground = 0xFF101820;
constexpr int kFrames = 1800;

bool lit(uint32_t c)
{
    return !samePixel(c, kBackground, 24);
}

bool insideField(float x, float y)
{
    return std::fabs(x) < 140.0f && y > 10.0f && y < 440.0f;
}

class FiringScene : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        globals.keep(g_mainWindow.layout);
        computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
        loadShotFiles();
        putDemoEnemyFiles();
        ASSERT_TRUE(tasks.make());
        for (int s = 0; s < 2; ++s) {
            fx[s] = EffectInf::create(s);
            players[s]->pos = Vec3Inf{s ? -30.0f : 30.0f, 380, 0};
        }
    }
    void TearDown() override
    {
        for (EnemyCtrlInf* m : {enemyCtrls[0].get(), enemyCtrls[1].get()})
            if (m)
                m->clearAll();
        tasks.release();
        for (EffectInf* e : fx)
            delete e;
        EnemyTest::TearDown();
    }
    ImageArgb draw()
    {
        return renderFrame(kBackground, [&] {
            drawAllLayers();
            for (LaserInf* m : lasers)
                LaserInf::draw(m);
            for (BulletInf* p : pools)
                BulletInf::draw(p);
        });
    }
    // Flying bullets inside the field drawn where they are, of those there.
    void countDrawnBullets(const ImageArgb& img, int side, int* drawn, int* flying)
    {
        for (ListLinkInf* l = pools[side]->activeList.head.next; l; l = l->next) {
            const BulletDataInf* b = static_cast<const BulletDataInf*>(l->node);
            if (b->state != kBulletFlying || !insideField(b->pos.x, b->pos.y))
                continue;
            ++*flying;
            int seen = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    seen += lit(img.at(screenX(side, b->pos.x) + dx, screenY(b->pos.y) + dy));
            *drawn += seen > 0 ? 1 : 0;
        }
    }
    // A point on a laser lights the picture: a straight or fixed laser's
    // middle, a curved laser's middle point. Per kind, of the lasers tried,
    // how many were seen.
    void checkLasers(const ImageArgb& img, int side, int tried[4], int seen[4])
    {
        for (ListLinkInf* l = lasers[side]->list.head.next; l; l = l->next) {
            LaserDataInf* z = static_cast<LaserDataInf*>(l->node);
            if (z->state != kLaserActive)
                continue;
            Vec3Inf at{};
            if (z->kind == kLaserCurve) {
                const auto* c = static_cast<const LaserCurveInf*>(z);
                if (c->pointCount() < 8 || !c->points)
                    continue;
                at = c->points[c->pointCount() / 2].pos;
            } else if (z->kind == kLaserLine || z->kind == kLaserInfinite) {
                if (z->width < 6.0f || z->length < 16.0f)
                    continue;
                z->pointAt(z->length / 2, &at);
            } else {
                continue; // a beam record draws nothing
            }
            if (!insideField(at.x, at.y))
                continue;
            int lights = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    lights += lit(img.at(screenX(side, at.x) + dx, screenY(at.y) + dy));
            ++tried[z->kind];
            seen[z->kind] += lights > 0 ? 1 : 0;
        }
    }

    EffectInf* fx[2] = {};
    FiringTasks tasks;
    BulletInf* const (&pools)[2] = tasks.pools;
    LaserInf* const (&lasers)[2] = tasks.lasers;
};

TEST_F(FiringScene, BothBossesFireTheBarrageAndEveryLaserKind)
{
    std::memset(g_eclOpCounts, 0, sizeof g_eclOpCounts);
    ASSERT_TRUE(makeManager(0, "pl00.ecl"));
    ASSERT_TRUE(makeManager(1, "pl01.ecl"));
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(spawn(s, demoFiringBossSub(s), {kDemoFiringBossX, kDemoFiringBossY, 0}, 30000));

    // Frames of the barrage (after the boss's wait) worth a look: fans and
    // rings, growing lasers, fixed lasers at full width, curved lasers.
    std::set<int> shotFrames = {kFrames};
    for (int f : {12, 48, 130, 160, 262, 700})
        shotFrames.insert(kDemoFiringDelay + f);
    int most[2] = {}, drawn[2] = {}, flying[2] = {};
    std::set<int> kinds[2];
    int tried[2][4] = {}, seen[2][4] = {};
    for (int f = 1; f <= kFrames; ++f) {
        frame();
        for (int s = 0; s < 2; ++s) {
            most[s] = std::max(most[s], pools[s]->liveCount);
            for (ListLinkInf* l = lasers[s]->list.head.next; l; l = l->next)
                kinds[s].insert(static_cast<LaserDataInf*>(l->node)->kind);
            EXPECT_LE(lasers[s]->count, LaserInf::kMaxLasers);
        }
        if (!shotFrames.count(f))
            continue;
        const ImageArgb img = draw();
        saveShot(img, "firing_" + std::to_string(f) + ".png");
        ASSERT_EQ(img.width, 640);
        for (int s = 0; s < 2; ++s) {
            countDrawnBullets(img, s, &drawn[s], &flying[s]);
            checkLasers(img, s, tried[s], seen[s]);
        }
        // The boss's body where it stands, and nothing between the fields.
        for (int s = 0; s < 2; ++s)
            EXPECT_TRUE(lit(img.at(screenX(s, kDemoFiringBossX), screenY(kDemoFiringBossY))))
                << f << " side " << s;
        for (int y = 16; y < 464; y += 8)
            EXPECT_PIXEL(img.at(320, y), kBackground) << f << " " << y;
    }
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_GT(most[s], 300) << "rings and fans fill the field";
        EXPECT_GT(flying[s], 200);
        EXPECT_GE(drawn[s] * 100, flying[s] * 95) << drawn[s] << " of " << flying[s];
        EXPECT_EQ(kinds[s], (std::set<int>{kLaserLine, kLaserInfinite, kLaserCurve, kLaserBeam}));
        // Every drawn kind was seen where it is, most lasers of each.
        for (int k : {kLaserLine, kLaserInfinite, kLaserCurve}) {
            EXPECT_GT(tried[s][k], 0) << k;
            EXPECT_GE(seen[s][k] * 10, tried[s][k] * 7)
                << k << ": " << seen[s][k] << " of " << tried[s][k];
        }
    }
    // Every emitter and laser instruction ran, but the dialogue start that
    // clears the side (the enemy scene's coverage sub runs it).
    for (const EclHandlerRow* rows : {kEclShootHandlers, kEclLaserHandlers}) {
        const size_t n = rows == kEclShootHandlers ? kEclShootHandlerCount : kEclLaserHandlerCount;
        for (size_t i = 0; i < n; ++i)
            if (rows[i].op != kEclOpMsgStart) {
                EXPECT_GT(g_eclOpCounts[rows[i].op - 300], 0u) << rows[i].op;
            }
    }
}

} // namespace
