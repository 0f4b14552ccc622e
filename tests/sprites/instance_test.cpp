// Sprite instances on their own: defaults, the family's world position,
// rotation, scale and slowdown, sprite choice and destruction.
#include "sprite_support.h"

#include "core/mother.h"
#include "core/sprite/sprtenv.h"
#include "core/window.h"

#include <cmath>

namespace {

// Instances without a manager, in a 640x480 picture at render scale 1.
class SprtInstance : public GlobalsTest {
protected:
    // Render scale 1 keeps display scaling out of the expected numbers. A test that needs the
    // scaling to show has to set its own picture first, before it asks for a position.
    void SetUp() override
    {
        globals.set(g_mainWindow.renderScale, 1.0f);
        globals.set(g_mainWindow.fullScreenWidth, 640);
        globals.set(g_mainWindow.fullScreenHeight, 480);
    }
};

TEST_F(SprtInstance, ConstructionAndDefaults)
{
    SprtInf s;
    EXPECT_EQ(s.drawable, 0);
    EXPECT_EQ(s.color, 0u);
    EXPECT_EQ(s.listNode.node, nullptr);
    // These fields get values unlike their defaults, so the checks after initDefaults() can tell a
    // field that was reset from one that was kept.
    s.pos = Vec3Inf{1, 2, 3};
    s.color2 = 0x11223344;
    s.flags = 0xffffffff;
    s.side = 1;
    s.owner = &s;
    s.tickFunc = 3;
    s.initDefaults();
    EXPECT_EQ(s.drawable, 1);
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.pauseMode, 1);
    EXPECT_EQ(s.color, 0xFFFFFFFFu);
    EXPECT_EQ(s.scale.x, 1.0f);
    EXPECT_EQ(s.scale2.y, 1.0f);
    EXPECT_EQ(s.texScale.x, 1.0f);
    EXPECT_EQ(s.vars.randRange, 1.0f);
    EXPECT_EQ(s.vars.randAngleRange, kPi);
    EXPECT_EQ(s.vars.randIntRange, 65536);
    EXPECT_EQ(s.scriptTime.previous, -999999);
    EXPECT_EQ(s.scriptTime.current, 0);
    EXPECT_EQ(s.ageTimer.previous, -999999);
    EXPECT_EQ(s.modelMatrix.m[0][0], 1.0f);
    EXPECT_EQ(s.modelMatrix.m[3][3], 1.0f);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.tickFunc, 0);
    // The list node points back at its own instance, which is how code walking a list gets from
    // node to sprite. Before initDefaults() it is null.
    EXPECT_EQ(s.listNode.node, &s);
    // Kept: position, second colour and the owner.
    EXPECT_EQ(s.pos.y, 2.0f);
    EXPECT_EQ(s.color2, 0x11223344u);
    EXPECT_EQ(s.owner, &s);
}

// Three generations whose placement skips the middle one: the grandchild's parent is the child,
// but its posParent is the root. Only the upward pointers are set, and they point into this
// object, so a Family has to be used where it was built and not copied.
struct Family {
    SprtInf root, child, grandchild;
    Family()
    {
        for (SprtInf* s : {&root, &child, &grandchild})
            s->initDefaults();
        child.parent = child.posParent = &root;
        grandchild.parent = &child;
        grandchild.posParent = &root; // every member is placed from the root
    }
};

TEST_F(SprtInstance, WorldPositionThroughTheFamily)
{
    g_mainWindow.renderScale = 1.5f;
    g_mainWindow.fullScreenWidth = 960;
    g_mainWindow.fullScreenHeight = 720;
    Family f;
    f.root.pos = Vec3Inf{100, 50, 0};
    // The unequal scale shows the order of the steps. Turning first gives (10, 0) -> (0, 10) ->
    // (0, 30), and adding the root's position gives (100, 80). Scaling first would end at y 70.
    f.root.rotation.z = kHalfPi;
    f.root.scale = Vec2Inf{2, 3};
    f.child.flags = kSprtTurnWithParent | kSprtScaleWithParent;
    Vec3Inf v{10, 0, 0};
    f.child.toWorldPos(v);
    EXPECT_FLOAT_EQ(v.x, 100.0f); // turned to (0, 10), then scaled to (0, 30)
    EXPECT_FLOAT_EQ(v.y, 80.0f);
    EXPECT_EQ(v.z, 0.0f);

    // Detached: the parent is ignored and the origin is added instead.
    f.child.flags |= kSprtDetached;
    // The root's (100, 50) is gone from these results. Half the width is 480 for both origins. The
    // heights differ because 136 is (720 - 448) / 2, while 24 is (720 - 448 * 1.5) / 2; at render
    // scale 1 both would be 16.
    struct Case {
        uint8_t origin;
        float x, y;
    } origins[] = {{0, 10, 0}, {1, 10 + 480, 0 + 136}, {2, 10 + 480, 0 + 24}};
    for (const Case& c : origins) {
        f.child.originMode = c.origin;
        Vec3Inf w{10, 0, 0};
        f.child.toWorldPos(w);
        EXPECT_EQ(w.x, c.x) << int(c.origin);
        EXPECT_EQ(w.y, c.y) << int(c.origin);
    }

    // Display scale: modes 1 and 3 by the render scale, 2 and 4 by half of it.
    struct Scale {
        uint8_t mode;
        float factor;
    } scales[] = {{0, 1}, {1, 1.5f}, {3, 1.5f}, {2, 0.75f}, {4, 0.75f}, {5, 1}};
    // A fresh instance without a parent leaves the display scale as the only influence. It acts on
    // z too: mode 2 turns (8, 4, 2) into (6, 3, 1.5). Mode 5 scales nothing.
    for (const Scale& c : scales) {
        SprtInf s;
        s.initDefaults();
        s.displayScaleMode = c.mode;
        Vec3Inf w{8, 4, 2};
        s.toWorldPos(w);
        EXPECT_EQ(w.x, 8 * c.factor) << int(c.mode);
        EXPECT_EQ(w.z, 2 * c.factor) << int(c.mode);
    }
}

TEST_F(SprtInstance, WorldPositionSumsAndRawPosition)
{
    Family f;
    f.root.pos = Vec3Inf{100, 50, 0};
    f.root.entityPos = Vec3Inf{10, 0, 0};
    f.root.displayScaleMode = 1;
    f.root.originMode = 1;
    // The instance's own share is pos + entityPos + posOffset, here (5, 3, 3), to which the root's
    // (110, 50) is added. The raw position stops there, without the origin's (320, 16).
    f.grandchild.pos = Vec3Inf{1, 2, 3};
    f.grandchild.entityPos = Vec3Inf{4, 0, 0};
    f.grandchild.posOffset = Vec3Inf{0, 1, 0};
    Vec3Inf w, raw;
    f.grandchild.getWorldPos(&w);
    EXPECT_EQ(w.x, 5 + 110 + 320); // the root's own origin
    EXPECT_EQ(w.y, 3 + 50 + 16);
    EXPECT_EQ(w.z, 3);
    f.grandchild.getRawWorldPos(&raw);
    EXPECT_EQ(raw.x, 5 + 110);
    EXPECT_EQ(raw.y, 3 + 50);
}

TEST_F(SprtInstance, WorldRotationScaleAndSlowdown)
{
    Family f;
    f.child.rotation.z = 7.0f;
    // The call has a side effect: with a parent, the instance's own angle is brought back by a
    // full turn, 7.0 to about 0.717, while the returned sum still holds 7.0.
    Vec3Inf* r = f.child.getWorldRotation();
    EXPECT_EQ(r->z, 7.0f);
    EXPECT_FLOAT_EQ(f.child.rotation.z, 7.0f - kTwoPi);
    f.root.rotation.z = 1.0f;
    f.grandchild.rotation.z = 0.5f;
    // 1.0 from the root plus its own 0.5; the child's angle in between is not counted.
    EXPECT_FLOAT_EQ(f.grandchild.getWorldRotation()->z, 1.5f);
    SprtInf alone;
    alone.initDefaults();
    alone.rotation.z = 7.0f;
    EXPECT_EQ(alone.getWorldRotation()->z, 7.0f);
    EXPECT_EQ(alone.rotation.z, 7.0f); // no parent: left as it is

    // World scale multiplies the root's with the instance's own, even though the grandchild has no
    // kSprtScaleWithParent flag. Height is 4 * (3 * 2) = 24. Width is 10 * (2 * 0.5) = 10, so
    // scale2 has no part in it.
    f.root.scale = Vec2Inf{2, 3};
    f.root.scale2 = Vec2Inf{5, 1};
    f.grandchild.scale = Vec2Inf{0.5f, 2};
    f.grandchild.width = 10;
    f.grandchild.height = 4;
    EXPECT_EQ(f.grandchild.getWorldScaleX(), 1.0f);
    EXPECT_EQ(f.grandchild.getWorldScaleY(), 6.0f);
    EXPECT_EQ(f.grandchild.getWorldScale2X(), 5.0f);
    EXPECT_EQ(f.grandchild.getWorldWidth(), 10.0f);
    EXPECT_EQ(f.grandchild.getWorldHeight(), 24.0f);
    // The flag stays set for the slowdown checks below, where it makes the grandchild use its own
    // value while the child still takes the root's.
    f.grandchild.flags |= kSprtDetached;
    EXPECT_EQ(f.grandchild.getWorldScaleY(), 2.0f);

    f.root.slowdown = 0.5f;
    f.grandchild.slowdown = 0.25f;
    EXPECT_EQ(f.child.getSlowdown(), 0.5f);
    EXPECT_EQ(f.grandchild.getSlowdown(), 0.25f); // detached: its own
}

TEST_F(SprtInstance, LayerSetsOriginAndDisplayScale)
{
    // The rows sit on both sides of each change: origin 1 begins at layer 3, origin 2 at 20, and
    // origin 0 returns at 24.
    struct Case {
        int layer;
        uint8_t origin, display;
    } cases[] = {{2, 0, 0},  {3, 1, 0},  {19, 1, 0}, {20, 2, 1}, {23, 2, 1}, {24, 0, 1},
                 {36, 0, 1}, {37, 0, 0}, {43, 0, 1}, {51, 0, 1}, {52, 0, 0}};
    for (const Case& c : cases) {
        SprtInf s;
        s.initDefaults();
        s.setLayer(c.layer);
        EXPECT_EQ(s.layer, c.layer);
        EXPECT_EQ(s.originMode, c.origin) << c.layer;
        EXPECT_EQ(s.displayScaleMode, c.display) << c.layer;
        // With this flag set, a layer change leaves the display scale mode alone. Layer 30 lies
        // between 24 and 36, which both give mode 1 without the flag.
        s.flags |= kSprtDisplayScaleSet;
        s.displayScaleMode = 4;
        s.setLayer(30);
        EXPECT_EQ(s.displayScaleMode, 4) << c.layer;
    }
}

class SprtSprites : public SprtTest {};

TEST_F(SprtSprites, SettingTheSpriteFromTheFile)
{
    ASSERT_TRUE(testDevice().dev);
    AnmBuilder b;
    // The rectangle starts at (32, 16) and is 64x32 in a 128x64 image, so u runs from 32/128 =
    // 0.25 to 96/128 = 0.75 and v ends at 48/64 = 0.75.
    b.embedded(ImageArgb(128, 64, 0xffffffff)).sprite(32, 16, 64, 32).script("0: end");
    b.empty(64, 64).script("0: end"); // no sprites of its own
    SprtGroupInf* g = load(20, "sprites.anm", b);
    ASSERT_TRUE(g);
    SprtInf s;
    s.initDefaults();
    EXPECT_EQ(g->setSprite(&s, 0), 0);
    EXPECT_EQ(s.spriteIndex, 0);
    EXPECT_EQ(s.width, 64.0f);
    EXPECT_EQ(s.height, 32.0f);
    EXPECT_EQ(s.uv[0].x, 0.25f);
    EXPECT_EQ(s.uv[1].x, 0.75f);
    EXPECT_EQ(s.uv[2].y, 0.75f);
    EXPECT_EQ(s.uv[3].y, 0.75f);
    // The model matrix holds the sprite's size over 256 (64/256 and 32/256), the texture matrix
    // its share of the image (64/128).
    EXPECT_EQ(s.modelMatrix.m[0][0], 0.25f);
    EXPECT_EQ(s.modelMatrix.m[1][1], 0.125f);
    EXPECT_EQ(s.texMatrix.m[0][0], 0.5f);
    EXPECT_EQ(s.modelMatrixWork.m[1][1], 0.125f);
    // Numbers from a script are checked: out of range changes nothing.
    for (int bad : {1, -1, 1000}) {
        EXPECT_EQ(g->setSprite(&s, bad), -1);
        EXPECT_EQ(s.spriteIndex, 0);
    }
    // Unlike a bare index, this also records the slot the file was loaded into, 20, and the sprite
    // data found afterwards carries that slot in its key.
    s.setSpriteFrom(g, 0);
    EXPECT_EQ(s.spriteSlot, 20);
    SprtDataInf* d = s.getSpriteData();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->key, 20 * 256);
}

} // namespace
