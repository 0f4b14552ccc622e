// Bullets on the real device: frames written to "shots" beside the program
// for a person to look at, with pixel checks that pin a bullet's colour at
// its place and keep each side's bullets inside its own view.
#include "field/bullet_support.h"

#include "core/mother.h"

#include "demo/demo_barrage.h"
#include "demo/demo_shots.h"

#include <cmath>

namespace {

constexpr uint32_t kBackground = 0xFF101820;

class BulletDrawTest : public BulletTest {
protected:
    void SetUp() override
    {
        BulletTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
    }
    ImageArgb draw(bool layers = false)
    {
        return renderFrame(kBackground, [&] {
            if (layers)
                drawAllLayers();
            for (BulletInf* p : pools)
                BulletInf::draw(p);
        });
    }
    // The image a bullet of that type and colour shows (selection 0).
    static int imageOf(int type, int colour)
    {
        return bulletTypeRecord(type)->colours[colour].sprites[0];
    }
};

TEST_F(BulletDrawTest, EveryTypeAndColourInAGridOnBothFields)
{
    for (int s = 0; s < 2; ++s)
        for (const DemoShot& d : demoBulletGrid()) {
            BulletShooter e;
            demoFillShooter(d, e);
            pools[s]->shoot(&e);
        }
    // A bullet just outside side 0's field, where no view of a side reaches.
    BulletShooter off = one(160, 420, 0, 0);
    off.ex[0].kind = kExStayOutside;
    off.ex[0].a = 100;
    BulletDataInf* outside = fireOne(off);
    frame(9); // the odd scripts grow into place over eight frames
    ASSERT_EQ(outside->state, kBulletFlying);
    const ImageArgb img = draw();
    saveShot(img, "bullets_grid.png");
    ASSERT_EQ(img.width, 640);
    // Pin a few: the disc, diamond and ring images are white in the middle
    // and their colour four pixels right of it.
    for (const auto& [side, type, colour] :
         {std::tuple{0, 4, 6}, std::tuple{1, 4, 6}, std::tuple{0, 9, 13}, std::tuple{1, 18, 3}}) {
        for (const BulletDataInf* b : live(side)) {
            if (b->type != type || b->colour != colour)
                continue;
            const int x = screenX(side, b->pos.x) + 4, y = screenY(b->pos.y);
            EXPECT_PIXEL(img.at(x, y), demoBulletImageColour(imageOf(type, colour)))
                << side << " " << type << " " << colour;
        }
    }
    // Between the fields, and left of side 0's, only the background.
    for (int y = 16; y < 464; y += 4) {
        EXPECT_PIXEL(img.at(320, y), kBackground) << y;
        EXPECT_PIXEL(img.at(8, y), kBackground) << y;
    }
}

TEST_F(BulletDrawTest, ARingAndItsCancels)
{
    BulletShooter e = one(0, 200, 0, 2);
    e.type = 2;
    e.colour = 9;
    e.aimMode = 3;
    e.countPerLayer = 36;
    pools[1]->shoot(&e);
    e.type = 19;
    e.colour = 5;
    pools[0]->shoot(&e);
    frame(30);
    ImageArgb img = draw();
    saveShot(img, "bullets_ring.png");
    // Bullet 0 of each ring went along +x, sixty units in thirty frames.
    for (int s = 0; s < 2; ++s) {
        const int type = s ? 2 : 19, colour = s ? 9 : 5;
        EXPECT_PIXEL(img.at(screenX(s, 60) + 4, screenY(200)),
                     demoBulletImageColour(imageOf(type, colour)))
            << s;
        EXPECT_PIXEL(img.at(screenX(s, 0), screenY(200)), kBackground) << s;
    }
    // Cancel the right half of side 0's ring: cancel sprites where they were.
    const Vec3Inf c{60, 200, 0};
    pools[0]->cancelInCircle(&c, 45, 0, 99999, 0);
    frame(2);
    img = draw(true);
    saveShot(img, "bullets_cancel.png");
    int cancelling = 0;
    for (const BulletDataInf* b : live(0))
        cancelling += b->state == kBulletCancelling;
    EXPECT_GT(cancelling, 5);
    EXPECT_LT(cancelling, 36);
    // The left half still shows its bullets: the one going along -x.
    const BulletDataInf* left = live(0).front();
    for (const BulletDataInf* b : live(0))
        if (b->pos.x < left->pos.x)
            left = b;
    EXPECT_EQ(left->state, kBulletFlying);
    EXPECT_PIXEL(img.at(screenX(0, left->pos.x) + 4, screenY(left->pos.y)),
                 demoBulletImageColour(imageOf(19, 5)));
}

} // namespace
