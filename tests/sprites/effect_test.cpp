// The special effects on a real device: what each kind does frame by frame,
// what it gives back when it goes, and how the seven of them look.
#include "draw_device_support.h"

#include "core/log.h"
#include "core/mother.h"
#include "core/random.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprteffect.h"
#include "core/sprite/sprtfuncs.h"

#include <string>

namespace {

constexpr uint32_t kBackground = 0xFF202830;

// "effect.anm": script 0 is the effect instances' own (a white dot), scripts
// 143 and 144 the swarm's children (small squares that live on), the rest
// fillers. "screenswitch.anm": panels 3 to 6 stay 40 frames, 7 to 10 stay
// 200 frames, the mask (11) stays.
AnmBuilder effectFile()
{
    ImageArgb img(64, 64, 0xFFFFFFFF);
    img.fill(32, 0, 64, 32, 0xFFFF6020);
    img.fill(0, 32, 32, 64, 0xFF40C0FF);
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img).grid(32, 32, 4);
    for (int i = 0; i < 145; ++i) {
        if (i == 0)
            e.script("0: sprite 0\n9999: static\nend");
        else if (i == 143 || i == 144)
            e.script(std::string("0: sprite ") + (i == 143 ? "1" : "2") +
                     "\n0: scale 0.25 0.25\n9999: static\nend");
        else
            e.script("0: static\nend");
    }
    return b;
}

AnmBuilder screenSwitchFile()
{
    ImageArgb img(64, 64, 0xFF3050A0);
    img.fill(32, 0, 64, 32, 0xFFE0E0E0);
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(img).grid(32, 32, 4);
    for (int i = 0; i < 12; ++i) {
        if (i >= 3 && i <= 6)
            e.script("0: sprite 0\n0: scale 4.0 4.0\n40: delete\nend");
        else if (i >= 7 && i <= 10)
            e.script("0: sprite 1\n0: scale 3.0 3.0\n200: delete\nend");
        else if (i == 11)
            e.script("0: sprite 1\n9999: static\nend");
        else
            e.script("0: static\nend");
    }
    return b;
}

class EffectTest : public DeviceScene {
protected:
    SprtGroupInf* fx = nullptr;
    SprtGroupInf* sw = nullptr;
    int baseline = 0;
    void SetUp() override
    {
        DeviceScene::SetUp();
        ASSERT_TRUE(testDevice().dev);
        fx = load(7, "effect.anm", effectFile());
        sw = load(8, "screenswitch.anm", screenSwitchFile());
        ASSERT_TRUE(fx) << g_logBuffer.text;
        ASSERT_TRUE(sw) << g_logBuffer.text;
        globals.set(g_sprtEffectFiles, SprtEffectFilesInf{{fx, fx}, {sw, sw}});
        baseline = freeSlots();
    }
    // An effect instance of a kind in the game list of a side.
    SprtInf* spawn(int kind, int side, float x, float y, uint32_t colour = 0xFFFFFFFF)
    {
        SprtInf* s = nullptr;
        SprtID id;
        fx->createSprt(&id, 0, nullptr, 0.0f, -1, side ? uint32_t{kCreateRightSide} : 0u, &s);
        if (!s)
            return nullptr;
        const effectSpawnRecord rec{x, y, 0, colour};
        spawnSprtEffect(s, kind, &rec, side);
        return s;
    }
    void tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            SprtCtrlInf::updateUiLists(g_sprtCtrl);
            SprtCtrlInf::updateGameLists(g_sprtCtrl);
        }
    }
};

TEST_F(EffectTest, SwarmSpawnsFourAFrameUntilInterruptedAndTakesItsChildrenAlong)
{
    SprtInf* s = spawn(1, 0, 0, 0);
    ASSERT_TRUE(s);
    s->entityPos = Vec3Inf{0, 200, 0};
    s->vars.i[0] = 30;
    SprtID id = s->id;
    auto live = [&] {
        auto* b = static_cast<EffectSwarmBlock*>(s->extraData);
        int n = 0;
        for (SprtID& c : b->children)
            n += c.get() != nullptr;
        return n;
    };
    tick(10);
    EXPECT_EQ(live(), 40);
    tick(45);
    EXPECT_EQ(live(), 200);
    // A second swarm is stopped by interrupt 1 after its tenth frame.
    SprtInf* t = spawn(1, 1, 0, 0);
    tick(10);
    interruptSprt(t->id.value, 1);
    tick(10);
    auto* tb = static_cast<EffectSwarmBlock*>(t->extraData);
    int made = 0;
    for (SprtID& c : tb->children)
        made += c.get() != nullptr;
    EXPECT_EQ(made, 40);
    // The children fly Hermite curves away from where the swarm stands.
    auto* b = static_cast<EffectSwarmBlock*>(s->extraData);
    SprtInf* first = b->children[0].get();
    ASSERT_TRUE(first);
    EXPECT_EQ(b->states[0], 2);
    EXPECT_EQ(first->slowdown, s->getSlowdown());
    // Deleting the swarms gives every child's pool slot back at the next tick.
    SprtID tid = t->id;
    id.deleteSprt();
    tid.deleteSprt();
    tick(2);
    EXPECT_EQ(freeSlots(), baseline);
}

TEST_F(EffectTest, TrailFadesItsPointsAndEndsAtItsSixtyFourthTick)
{
    SprtInf* s = spawn(3, 0, 10, 20);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->layer, 19);
    EXPECT_EQ(s->originMode, 1);
    auto* b = static_cast<EffectTrailBlock*>(s->extraData);
    EXPECT_EQ(b->colours[0], 0xFF5050FFu); // blue byte 255 - 32 x 0
    EXPECT_EQ(b->colours[40] >> 24, 255u - 16 * 8);
    SprtID id = s->id;
    int ticks = 0;
    while (id.get() && ticks < 100) {
        tick();
        ++ticks;
        if (ticks == 30) {
            // The newest point is opaque, each older one 16 less.
            EXPECT_EQ(b->colours[30] >> 24, 255u);
            EXPECT_EQ(b->colours[29] >> 24, 255u - 16);
            EXPECT_EQ(b->colours[27] >> 24, 255u - 48);
            EXPECT_EQ(b->colours[1] >> 24, 0u);
        }
    }
    EXPECT_EQ(ticks, 64);
}

TEST_F(EffectTest, ScreenSwitchEndsSixtyTicksAfterInterruptOneAndFreesWhatItsPanelsMade)
{
    SprtInf* s = spawn(0, 0, 0, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->layer, 50);
    EXPECT_EQ(s->displayScaleMode, 1);
    SprtID id = s->id;
    tick(5);
    interruptSprt(id.value, 1);
    int ticks = 0;
    while (id.get() && ticks < 300) {
        tick();
        ++ticks;
    }
    // The panels of scripts 7 to 10 run 200 frames; the switch ends first.
    EXPECT_EQ(ticks, 60);
    // Without interrupt 1 it ends when its four panels end together.
    SprtInf* t = spawn(0, 0, 0, 0);
    SprtID tid = t->id;
    ticks = 0;
    while (tid.get() && ticks < 300) {
        tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 40);
    EXPECT_EQ(freeSlots(), baseline);
    // Interrupts 7 to 10 choose its state, layer and origin.
    SprtInf* u = spawn(0, 0, 0, 0);
    effectScreenSwitchInterrupt(u, 8);
    EXPECT_EQ(u->layer, 23);
    EXPECT_EQ(u->originMode, 2);
    u->flags |= kSprtDisplayScaleSet;
    u->displayScaleMode = 0;
    effectScreenSwitchInterrupt(u, 10);
    EXPECT_EQ(u->layer, 35);
    EXPECT_EQ(u->displayScaleMode, 0);
}

TEST_F(EffectTest, RibbonHasNoInterruptCallbackAndOutOfTableIndicesCallNothing)
{
    SprtInf* s = spawn(6, 0, 0, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->interruptFunc, 6);
    s->setInterrupt(5);
    EXPECT_EQ(s->pendingInterrupt, 5);
    EXPECT_EQ(spawnSprtEffect(s, 7, nullptr, 0), -1);
    EXPECT_EQ(spawnSprtEffect(s, -1, nullptr, 0), -1);
}

TEST_F(EffectTest, SevenEffectsOnScreen)
{
    // Kinds 1 to 6 across the left field, the screen switch on its own.
    SprtInf* swarm = spawn(1, 0, 0, 0);
    swarm->entityPos = Vec3Inf{-80, 60, 0};
    swarm->rotation.z = 1.2f;
    swarm->vars.i[0] = 40;
    swarm->color = 0xFFFFFFFF;
    swarm->layer = 12;
    swarm->originMode = 1;
    spawn(2, 0, -100, 100);
    spawn(3, 0, -60, 300);
    spawn(4, 0, -100, 330, 0xFFFFE040);
    // The 3D strips stand in world space in front of the camera.
    SprtInf* pillar = spawn(5, 0, 150, 300);
    SprtInf* ribbon = spawn(6, 0, 250, 150);
    for (SprtInf* s : {pillar, ribbon})
        fx->setSprite(s, 1);
    g_mother.views[kViewScreen].fogStart = 5000;
    g_mother.views[kViewScreen].fogEnd = 9000;
    tick(15); // the spark lives 20 ticks
    ImageArgb shot = renderFrame(kBackground, [] { drawAllLayers(); });
    saveShot(shot, "effects.png");
    // Lines and strips reached the left half of the screen; nothing else
    // but the background is on the far right.
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            lit += !samePixel(shot.at(x, y), kBackground, 4);
    EXPECT_GT(lit, 500);
    EXPECT_PIXEL(shot.at(630, 470), kBackground);
    // The spark's points carry the colour of its spawn record.
    int sparkColoured = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Yellow, blended over the background by the points' fading alpha.
            const uint32_t p = shot.at(x, y);
            const int r = (p >> 16) & 0xFF, gr = (p >> 8) & 0xFF, b = p & 0xFF;
            sparkColoured += r > 100 && gr > 90 && b < r - 40;
        }
    EXPECT_GT(sparkColoured, 3);

    // The screen switch draws its panels and its mask.
    g_sprtCtrl->deleteSprtsOfGroup(fx);
    tick();
    SprtInf* sw0 = spawn(0, 0, 0, 0);
    // Its draw callback runs whether or not the instance itself is drawn.
    sw0->drawable = 0;
    tick(3);
    ImageArgb swShot = renderFrame(kBackground, [] { drawAllLayers(); });
    saveShot(swShot, "screenswitch.png");
    EXPECT_PIXEL(swShot.at(320, 240), 0xFF3050A0); // the four panels
    EXPECT_PIXEL(swShot.at(4, 4), 0xFFE0E0E0);     // the mask, centred on (0, 0)
    EXPECT_PIXEL(swShot.at(320, 100), kBackground);
}

} // namespace
