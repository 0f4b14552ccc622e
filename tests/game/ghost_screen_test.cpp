// The ghosts on the screen: a bullet attack and a ghost in flight between
// the fields, drawn through the whole draw chain with the demo data.
#include "screen_support.h"

#include "draw_device_support.h"
#include "ghost_support.h"

#include "core/funcchain.h"
#include "core/random.h"
#include "game/bullet.h"
#include "game/status.h"

#include <algorithm>

namespace {

class GhostScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        globals.keep(g_sideTaskTable);
        globals.keep(g_randGame);
        g_randGame = RandInf{0x2468, 0};
        ASSERT_TRUE(loadScreenFile());
        pool = BulletInf::create(0);
        ASSERT_TRUE(pool);
        ghosts = GhostCtrlInf::create();
        ASSERT_TRUE(ghosts);
        ghosts->enable();
    }
    void TearDown() override
    {
        delete ghosts;
        delete pool;
        ScreenTest::TearDown();
    }

    // One frame of play for the ghosts and the sprites they own.
    void frame(int n)
    {
        for (int i = 0; i < n; ++i) {
            GhostCtrlInf::calc(ghosts);
            SprtCtrlInf::updateGameLists(g_sprtCtrl);
            SprtCtrlInf::updateUiLists(g_sprtCtrl);
        }
    }

    BulletInf* pool = nullptr;
    GhostCtrlInf* ghosts = nullptr;
};

TEST_F(GhostScreen, ABulletAttackAndAGhostFlyBetweenTheFields)
{
    const Vec3Inf from{40.0f, 380.0f, 0}, to{-60.0f, 30.0f, 0};
    ghosts->spawnSpirit(0, &from, &to, 1, 2, 1.0f);
    GhostSpawnInf r{0, {-80.0f, 300.0f, 0}, {40.0f, 60.0f, 0}, 0, kGhostPure};
    ghosts->spawnBurst(&r);
    ASSERT_EQ(attacksOf(*ghosts).size(), 1u);
    ASSERT_EQ(ghostsOf(*ghosts).size(), 1u);
    frame(30);
    const BulletAttackInf& a = *attacksOf(*ghosts)[0];
    SprtInf* g = ghostsOf(*ghosts)[0]->sprite.get();
    ASSERT_TRUE(g);
    const ImageArgb img = drawFrame();
    saveShot(img, "ghost_flight.png");

    // The bullet attack: a bullet sprite at its point on the screen, well
    // on its way up from its own field.
    const int ax = static_cast<int>(a.current.x), ay = static_cast<int>(a.current.y);
    EXPECT_LT(a.current.y, 16.0f + from.y);
    int lit = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            lit += (img.at(ax + dx, ay + dy) & 0xFFFFFFu) != 0;
    EXPECT_GE(lit, 20) << "at " << ax << ", " << ay;

    // The ghost: the pure ghost's pale disc with its white rim (radius 9)
    // where its path has taken it, in the 640 x 480 layout.
    Vec3Inf p;
    g->getWorldPos(&p);
    const int gx = static_cast<int>(p.x), gy = static_cast<int>(p.y);
    EXPECT_NE(gx, 164 - 80) << "it has left its start";
    const uint32_t centre = img.at(gx, gy);
    EXPECT_GT(centre & 0xFF, 0x60u) << std::hex << centre;
    EXPECT_GE(centre & 0xFF, (centre >> 16) & 0xFF) << "bluish white";
    PixelBox rim;
    for (int y = gy - 20; y <= gy + 20; ++y)
        for (int x = gx - 20; x <= gx + 20; ++x)
            if (nearColour(img.at(x, y), 0xFFFFFF, 0x70)) {
                rim.x0 = std::min(rim.x0, x);
                rim.x1 = std::max(rim.x1, x);
                rim.y0 = std::min(rim.y0, y);
                rim.y1 = std::max(rim.y1, y);
            }
    ASSERT_FALSE(rim.empty());
    EXPECT_NEAR(rim.cx(), gx, 1.5f);
    EXPECT_NEAR(rim.cy(), gy, 1.5f);
    EXPECT_NEAR(rim.x1 - rim.x0, 18, 3);
    EXPECT_NEAR(rim.y1 - rim.y0, 18, 3);
}

} // namespace
