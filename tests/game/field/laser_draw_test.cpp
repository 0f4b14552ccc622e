// Lasers on the real device: the four kinds on both fields written to
// "shots" beside the program for a person to look at, with pixel checks on a
// straight laser's body and a curved laser's strip.
#include "field/laser_support.h"

#include "core/screenmode.h"
#include "core/window.h"

namespace {

constexpr uint32_t kBackground = 0xFF101820;

class LaserDrawTest : public LaserTest {
protected:
    void SetUp() override
    {
        LaserTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        globals.keep(g_mainWindow.layout);
        computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
    }
    ImageArgb draw()
    {
        return renderFrame(kBackground, [&] {
            for (LaserInf* m : managers)
                LaserInf::draw(m);
        });
    }
    static bool lit(uint32_t c) { return (c & 0xFFFFFF) != (kBackground & 0xFFFFFF); }
};

TEST_F(LaserDrawTest, TheFourKindsOnBothFields)
{
    for (int s = 0; s < 2; ++s) {
        // A straight laser still growing (its source glows at the tail) and
        // one travelling, a fixed laser warning and one at full width, and a
        // curved laser bending at the field's origin.
        LaserLineParams grow = line(-100, 60, 0, 200, 16, 2, s);
        grow.startLength = 0;
        grow.colour = 2;
        managers[s]->spawn(kLaserLine, &grow);
        LaserLineParams bar = line(-120, 120, 0, 160, 24, 1, s);
        bar.colour = 6;
        managers[s]->spawn(kLaserLine, &bar);
        LaserInfiniteParams warn = infinite(-60, 200, kHalfPi, 240, 30, 1000, 10, 100, 10, s);
        warn.colour = 4;
        managers[s]->spawn(kLaserInfinite, &warn);
        LaserInfiniteParams wide = infinite(60, 200, kHalfPi, 240, 30, 0, 10, 1000, 10, s);
        wide.colour = 9;
        managers[s]->spawn(kLaserInfinite, &wide);
        LaserCurveParams c = curve(0, 0, kHalfPi, 3, 48, s);
        c.width = 16;
        c.colour = 11;
        c.ex[0].kind = kExTurn;
        c.ex[0].b = 20;
        c.ex[0].a = 30;
        c.ex[0].s = 0.04f;
        managers[s]->spawn(kLaserCurve, &c);
        LaserBeamParams b = beam(0, 300, 9, s);
        managers[s]->spawn(kLaserBeam, &b);
    }
    frame(40);
    const ImageArgb img = draw();
    saveShot(img, "lasers_kinds.png");
    for (int s = 0; s < 2; ++s) {
        // The travelling bar's body from its tail at x -80 to its head.
        EXPECT_TRUE(lit(img.at(screenX(s, 0), screenY(120)))) << s;
        EXPECT_FALSE(lit(img.at(screenX(s, 0), screenY(140)))) << s;
        // The wide fixed laser down the field at x 60, the warning line thin.
        EXPECT_TRUE(lit(img.at(screenX(s, 60), screenY(330)))) << s;
        EXPECT_TRUE(lit(img.at(screenX(s, 66), screenY(330)))) << s;
        EXPECT_FALSE(lit(img.at(screenX(s, -50), screenY(330)))) << s;
        // The curved strip: straight down from the origin before its bend.
        const auto* curved = static_cast<const LaserCurveInf*>(lasers(s)[1]);
        ASSERT_EQ(curved->kind, kLaserCurve);
        const Vec3Inf& p = curved->points[30].pos;
        int across = 0;
        for (int dx = -6; dx <= 6; ++dx)
            across += lit(img.at(screenX(s, p.x) + dx, screenY(p.y)));
        EXPECT_GE(across, 3) << s << ": the strip's texture has gaps, not its whole width";
        EXPECT_FALSE(lit(img.at(screenX(s, p.x + 20), screenY(p.y)))) << s;
    }
    // Between the fields only the background.
    for (int y = 16; y < 464; y += 4)
        EXPECT_PIXEL(img.at(320, y), kBackground) << y;
}

} // namespace
