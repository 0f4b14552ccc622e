// The stage background on the device: the demo worlds drawn through the
// render pipeline at 640x480 and 1280x960 (screenshots), the cleared game
// area in the fog colour, instances that move with the camera, fog on far
// scenery, the overlay keys over layer 37, and a calc step that does not
// depend on drawing.
#include "stage/background_support.h"

#include "core/mother.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/status.h"

#include "demo/demo_stages.h"
#include "draw_device_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// The game area's camera as the stage starts it: view 3 at the fixture's
// size, looking along +z from (0, 0, -600).
CameraInf areaCamera(float scale)
{
    return stageCamera(0, 0, static_cast<int>(640 * scale), static_cast<int>(480 * scale),
                       g_mother.views[kViewGameArea].fov);
}

// A script that points the camera along +z from (0, 0, -600).
const char kLookAhead[] = "0: pos 0 0 -600\n0: facing 0 0 1\n";

class StageDraw : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        ASSERT_TRUE(loadScreenFile());
        g_gameData.gameFlags |= kGameFlagFollowOn; // the sprite files stay loaded
    }

    // The place of a world point `depth` ahead that the camera shows at
    // playfield pixel (x, y) of the 640x480 layout.
    StdVec3 at(float x, float y, float depth)
    {
        const float s = scale();
        const D3DXVECTOR3 p = pointAt(areaCamera(s), x * s, y * s, depth);
        return StdVec3{p.x, p.y, p.z};
    }

    // The world after `frames` frames, drawn, with the picture kept.
    void shoot(int world, int frames)
    {
        StagePtr bg = start(demoStageFile(world), world);
        ASSERT_TRUE(bg);
        StageTest::run(*bg, frames);
        // What enemy scripts put on the overlay layers: a glow above the
        // path ahead and a bank of mist over it.
        const D3DXVECTOR3& eye = bg->script.camera.position;
        const float ahead[3] = {eye.x - 300, eye.y + 400, eye.z + 2500};
        const float low[3] = {eye.x + 150, eye.y - 250, eye.z + 1400};
        SprtID glow, mist;
        SprtInf* s = nullptr;
        bg->sprtGroup->createSprt(&glow, kStageScriptGlow, ahead, 0, 37, 0, &s);
        bg->sprtGroup->createSprt(&mist, kStageScriptMist, low, 0, 38, 0, &s);
        StageTest::run(*bg, 1);
        const ImageArgb shot = drawFrame();
        char name[64];
        std::snprintf(name, sizeof name, "stage_world%02d_%d.png", world, width());
        saveShot(shot, name);
        // Scenery in both fields: many colours, not one clear colour.
        for (int side = 0; side < 2; ++side) {
            std::set<uint32_t> colours;
            const int x0 = (side ? 340 : 28) * width() / 640, y0 = 40 * height() / 480;
            for (int y = y0; y < height() - y0; y += 4)
                for (int x = x0; x < x0 + 270 * width() / 640; x += 4)
                    colours.insert(shot.at(x, y) & 0xF0F0F0);
            EXPECT_GT(colours.size(), 20u) << "world " << world << " side " << side;
        }
        EXPECT_GT(bg->quadsDrawn, 20);
        EXPECT_GT(bg->instancesCulled, 0);
        glow.deleteSprt();
        mist.deleteSprt();
    }

    // A white quad of w x w units (draw key `key`) at each place.
    StagePtr quads(const std::string& script, const std::vector<StdVec3>& places, int key = 0,
                   float w = 64)
    {
        StagePtr bg = start(quadStage(std::string(kLookAhead) + script, places, key, w));
        EXPECT_TRUE(bg);
        if (bg)
            StageTest::run(*bg, 2);
        return bg;
    }

    uint32_t pixel(const ImageArgb& img, float x, float y)
    {
        return img.at(static_cast<int>(x * scale()), static_cast<int>(y * scale()));
    }
};

class StageDrawLarge : public StageDraw {
protected:
    int width() const override { return 1280; }
    int height() const override { return 960; }
    float scale() const override { return 2.0f; }
};

TEST_F(StageDraw, DemoWorldsAtSixForty)
{
    for (int world : {1, 6, 11, 16})
        shoot(world, 400);
}

TEST_F(StageDrawLarge, DemoWorldsAtTwelveEighty)
{
    for (int world : {3, 8, 13})
        shoot(world, 1300);
}

// The cleared game area shows the fog colour where no scenery is, at both
// sizes.
void expectClearedToFog(const ImageArgb& img, float s)
{
    for (float x : {100.0f, 200.0f, 400.0f, 560.0f})
        EXPECT_PIXEL(img.at(static_cast<int>(x * s), static_cast<int>(240 * s)), 0xFF336699);
}

TEST_F(StageDraw, TheGameAreaIsClearedToTheFogColour)
{
    StagePtr bg = quads("0: fog 0xFF336699 100 200\n0: stop\n", {});
    ASSERT_TRUE(bg);
    expectClearedToFog(drawFrame(), 1.0f);
}

TEST_F(StageDrawLarge, TheGameAreaIsClearedToTheFogColour)
{
    StagePtr bg = quads("0: fog 0xFF336699 100 200\n0: stop\n", {});
    ASSERT_TRUE(bg);
    expectClearedToFog(drawFrame(), 2.0f);
}

TEST_F(StageDraw, AnInstanceMovesOnScreenAsTheCameraMoves)
{
    StagePtr bg = quads("30: pos 40 0 -600\n31: stop\n", {at(164, 240, 600)});
    ASSERT_TRUE(bg);
    const PixelBox before = boxOf(drawFrame(), 0xFFFFFF);
    ASSERT_FALSE(before.empty());
    EXPECT_NEAR(before.cx(), 164, 2);
    EXPECT_NEAR(before.cy(), 240, 2);
    StageTest::run(*bg, 30);
    const PixelBox after = boxOf(drawFrame(), 0xFFFFFF);
    ASSERT_FALSE(after.empty());
    // 40 units to the right at 600 ahead: the picture's focal length is
    // 240 / tan(15 degrees) pixels.
    const float shift = 40.0f * (240.0f / std::tan(0.2617994f)) / 600.0f;
    EXPECT_NEAR(after.cx(), before.cx() - shift, 2);
    EXPECT_NEAR(after.cy(), before.cy(), 1);
}

TEST_F(StageDrawLarge, AnInstanceLandsWhereTheCameraPutsIt)
{
    // At twice the size the right field is still drawn: the viewport's
    // rectangle, not a fixed 640 x 480, decides what is culled.
    StagePtr bg = quads("0: stop\n", {at(476, 400, 800)});
    ASSERT_TRUE(bg);
    const PixelBox box = boxOf(drawFrame(), 0xFFFFFF);
    ASSERT_FALSE(box.empty());
    EXPECT_NEAR(box.cx(), 952, 3);
    EXPECT_NEAR(box.cy(), 800, 3);
    EXPECT_EQ(bg->instancesCulled, 0);
}

TEST_F(StageDraw, FogTurnsFarSceneryTowardsTheFogColour)
{
    // Blue fog from 1000 to 5000: the far quad stands halfway into it.
    StagePtr bg = quads("0: fog 0xFF0000FF 1000 5000\n0: stop\n",
                        {at(100, 150, 600), at(220, 330, 3000)}, 0, 128);
    ASSERT_TRUE(bg);
    const ImageArgb img = drawFrame();
    saveShot(img, "stage_fog.png");
    EXPECT_PIXEL(pixel(img, 100, 150), 0xFFFFFFFF);
    const uint32_t distant = pixel(img, 220, 330);
    EXPECT_NEAR(static_cast<int>((distant >> 16) & 0xFF), 128, 20);
    EXPECT_NEAR(static_cast<int>(distant & 0xFF), 255, 8);
}

TEST_F(StageDraw, OverlayKeysDrawOverLayerThirtySevenAndSceneryUnderIt)
{
    StdWriter w;
    w.spriteFile = demoStageSpriteName(1);
    const int under = w.object(0, {}, {64, 64, 1});
    const int over = w.object(8, {}, {64, 64, 1});
    w.quad(under, kStageScriptWhite, {}, 64, 64);
    w.quad(over, kStageScriptWhite, {}, 64, 64);
    const StdVec3 a = at(100, 200, 600), b = at(220, 300, 600);
    w.instance(under, a.x, a.y, a.z);
    w.instance(over, b.x, b.y, b.z);
    w.script(std::string(kLookAhead) + "0: stop\n");
    StagePtr bg = start(w.build());
    ASSERT_TRUE(bg);
    StageTest::run(*bg, 2);
    // Red quads of layer 37 over both places.
    for (const Vec2Inf& p : {Vec2Inf{100, 200}, Vec2Inf{220, 300}}) {
        SprtInf* s = make(0, p.x, p.y, 37);
        ASSERT_TRUE(s);
        s->scale = Vec2Inf{2, 2};
        s->color = 0xFFFF0000;
    }
    const ImageArgb img = drawFrame();
    saveShot(img, "stage_overlay.png");
    EXPECT_PIXEL(pixel(img, 100, 200), 0xFFFF0000);
    EXPECT_PIXEL(pixel(img, 220, 300), 0xFFFFFFFF);
}

// What the calc step leaves for the next frame.
struct StageState {
    TimerInf stageTimer, effectA, effectB;
    int32_t scriptOffset;
    D3DXVECTOR3 position, facing, up, eyeOffset, facingOffset;
    float fov;
    BackGroundFogInf fog;
    Vec3Inf positionValue, facingValue, upValue;
    int positionTime;
};

StageState stateOf(const BackGroundInf& bg)
{
    const StageScriptInf& s = bg.script;
    const CameraInf& c = s.camera;
    return StageState{s.stageTimer,
                      s.effectTimerA,
                      s.effectTimerB,
                      s.scriptOffset,
                      c.position,
                      c.facing,
                      c.up,
                      c.eyeOffset,
                      c.facingOffset,
                      c.fov,
                      c.fog(),
                      s.positionInterp.currentValue,
                      s.facingInterp.currentValue,
                      s.upInterp.currentValue,
                      s.positionInterp.timer.current};
}

// Without the screen file the frame draws straight into the back buffer, at
// a fraction of the cost; the stage draws all the same.
class StagePlain : public StageTest {};

TEST_F(StagePlain, TheCalcStepDoesNotDependOnDrawing)
{
    g_gameData.gameFlags |= kGameFlagFollowOn;
    std::vector<uint8_t> results[2];
    for (int every : {1, 3}) {
        StagePtr bg = start(demoStageFile(4), 4);
        ASSERT_TRUE(bg);
        for (int f = 0; f < 1200; ++f) {
            StageTest::run(*bg, 1);
            if (f % every == 0)
                drawFrame(false);
        }
        EXPECT_GT(bg->quadsDrawn, 0);
        const StageState s = stateOf(*bg);
        std::vector<uint8_t>& out = results[every == 1 ? 0 : 1];
        out.resize(sizeof s);
        std::memcpy(out.data(), &s, sizeof s);
    }
    EXPECT_EQ(results[0], results[1]);
}

} // namespace
