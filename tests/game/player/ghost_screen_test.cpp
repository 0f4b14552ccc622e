// The ghosts on the screen: a bullet attack and a ghost in flight between
// the fields, drawn through the whole draw chain with the demo data.
#include "screen_support.h"

#include "draw_device_support.h"
#include "player/ghost_support.h"

#include "core/funcchain.h"
#include "core/random.h"
#include "game/field/bullet.h"
#include "game/base/status.h"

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

    // The scene both display scales draw: a bullet attack on its way up from
    // the left field and a pure ghost crossing into the right one, 30 frames
    // in.
    struct Flight {
        ImageArgb img;
        Vec3Inf attack{};
        Vec3Inf ghost{}; // where the sprite engine places the ghost's sprite
        Vec3Inf path{};  // the ghost's own path point, in 640 x 480 units
    };
    Flight fly(const char* shot)
    {
        const Vec3Inf from{40.0f, 380.0f, 0}, to{-60.0f, 30.0f, 0};
        ghosts->spawnSpirit(0, &from, &to, 1, 2, 1.0f);
        GhostSpawnInf r{0, {-80.0f, 300.0f, 0}, {40.0f, 60.0f, 0}, 0, kGhostPure};
        ghosts->spawnBurst(&r);
        Flight f;
        EXPECT_EQ(attacksOf(*ghosts).size(), 1u);
        EXPECT_EQ(ghostsOf(*ghosts).size(), 1u);
        if (attacksOf(*ghosts).size() != 1u || ghostsOf(*ghosts).size() != 1u)
            return f;
        frame(30);
        f.attack = attacksOf(*ghosts)[0]->current;
        EXPECT_LT(f.attack.y, 16.0f + from.y) << "well on its way up from its own field";
        SprtInf* g = ghostsOf(*ghosts)[0]->sprite.get();
        EXPECT_TRUE(g);
        if (g) {
            g->getWorldPos(&f.ghost);
            f.path = g->pos;
        }
        f.img = drawFrame();
        saveShot(f.img, shot);
        return f;
    }

    // Lit pixels in the 7x7 square around a point of the back buffer.
    static int litAround(const ImageArgb& img, int x, int y)
    {
        int lit = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                lit += (img.at(x + dx, y + dy) & 0xFFFFFFu) != 0;
        return lit;
    }

    // The white rim around a point of the back buffer.
    static PixelBox rimAround(const ImageArgb& img, int x, int y, int reach)
    {
        PixelBox rim;
        for (int py = y - reach; py <= y + reach; ++py)
            for (int px = x - reach; px <= x + reach; ++px)
                if (nearColour(img.at(px, py), 0xFFFFFF, 0x70)) {
                    rim.x0 = std::min(rim.x0, px);
                    rim.x1 = std::max(rim.x1, px);
                    rim.y0 = std::min(rim.y0, py);
                    rim.y1 = std::max(rim.y1, py);
                }
        return rim;
    }

    BulletInf* pool = nullptr;
    GhostCtrlInf* ghosts = nullptr;
};

TEST_F(GhostScreen, ABulletAttackAndAGhostFlyBetweenTheFields)
{
    const Flight f = fly("ghost_flight.png");
    ASSERT_FALSE(f.img.pixels.empty());

    // The bullet attack: a bullet sprite at its point on the screen.
    const int ax = static_cast<int>(f.attack.x), ay = static_cast<int>(f.attack.y);
    EXPECT_GE(litAround(f.img, ax, ay), 20) << "at " << ax << ", " << ay;

    // The ghost: the pure ghost's pale disc with its white rim (radius 9)
    // where its path has taken it, in the 640 x 480 layout.
    const int gx = static_cast<int>(f.ghost.x), gy = static_cast<int>(f.ghost.y);
    EXPECT_NE(gx, 164 - 80) << "it has left its start";
    const uint32_t centre = f.img.at(gx, gy);
    EXPECT_GT(centre & 0xFF, 0x60u) << std::hex << centre;
    EXPECT_GE(centre & 0xFF, (centre >> 16) & 0xFF) << "bluish white";
    const PixelBox rim = rimAround(f.img, gx, gy, 20);
    ASSERT_FALSE(rim.empty());
    EXPECT_NEAR(rim.cx(), gx, 1.5f);
    EXPECT_NEAR(rim.cy(), gy, 1.5f);
    EXPECT_NEAR(rim.x1 - rim.x0, 18, 3);
    EXPECT_NEAR(rim.y1 - rim.y0, 18, 3);
}

class GhostScreenX2 : public GhostScreen {
protected:
    int width() const override { return 1280; }
    int height() const override { return 960; }
    float scale() const override { return 2.0f; }
};

TEST_F(GhostScreenX2, TheSceneAtDisplayScaleTwo)
{
    const Flight f = fly("ghost_flight_x2.png");
    ASSERT_EQ(f.img.width, 1280);
    ASSERT_EQ(f.img.height, 960);

    // The bullet attack: its play position stays in 640 x 480 units and only
    // its sprite's place is scaled, so the bullet shows at twice that point
    // and the point itself is empty field.
    const int ax = static_cast<int>(f.attack.x * 2), ay = static_cast<int>(f.attack.y * 2);
    EXPECT_GE(litAround(f.img, ax, ay), 40) << "at " << ax << ", " << ay;
    EXPECT_EQ(litAround(f.img, static_cast<int>(f.attack.x), static_cast<int>(f.attack.y)), 0);

    // The ghost: its path keeps screen points of the 640 x 480 layout that
    // the display scale does not touch; the sprite engine draws the ghost at
    // twice its path point, at twice its size, and nothing at the point
    // itself.
    EXPECT_NEAR(f.ghost.x, 2 * f.path.x, 0.5f);
    EXPECT_NEAR(f.ghost.y, 2 * f.path.y, 0.5f);
    const int gx = static_cast<int>(f.path.x * 2), gy = static_cast<int>(f.path.y * 2);
    const uint32_t centre = f.img.at(gx, gy);
    EXPECT_GT(centre & 0xFF, 0x60u) << std::hex << centre;
    EXPECT_GE(centre & 0xFF, (centre >> 16) & 0xFF) << "bluish white";
    const PixelBox rim = rimAround(f.img, gx, gy, 40);
    ASSERT_FALSE(rim.empty());
    EXPECT_NEAR(rim.cx(), gx, 2.0f);
    EXPECT_NEAR(rim.cy(), gy, 2.0f);
    EXPECT_NEAR(rim.x1 - rim.x0, 36, 4);
    EXPECT_NEAR(rim.y1 - rim.y0, 36, 4);
    EXPECT_EQ(litAround(f.img, static_cast<int>(f.path.x), static_cast<int>(f.path.y)), 0);
}

} // namespace
