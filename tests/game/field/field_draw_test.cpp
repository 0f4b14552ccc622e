// Items, effects and meshes on the real device: frames written to "shots"
// beside the program for a person to look at, with pixel checks that pin
// where things land.
#include "game_support.h"

#include "core/mother.h"
#include "game/field/effect.h"
#include "game/field/item.h"

#include "demo/demo_shots.h"

#include <cmath>

namespace {

constexpr uint32_t kBackground = 0xFF101820;

class FieldDrawTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        loadShotFiles();
        for (auto& p : players)
            p->pos = Vec3Inf{0, 2000, 0}; // out of reach of every item
    }
    void TearDown() override
    {
        g_mother.textAnm = nullptr;
        GameTest::TearDown();
    }
};

TEST_F(FieldDrawTest, EveryItemKindOnBothFieldsWithArrowsAboveThem)
{
    ItemInf* items[2] = {ItemInf::create(0), ItemInf::create(1)};
    for (ItemInf* t : items)
        t->enable();
    // Side 0 shows every kind on the field; side 1 the cancel kinds on the
    // field and kinds 1..8 above it, each with its arrow on the top edge.
    for (int s = 0; s < 2; ++s)
        for (int kind = 1; kind <= 19; ++kind) {
            const int k = kind - 1;
            const bool above = s == 1 && kind <= 8;
            if (s == 1 && kind >= 15)
                continue;
            const Vec3Inf p{above ? -130.0f + 36.0f * static_cast<float>(k)
                                  : -120.0f + 40.0f * static_cast<float>(k % 7),
                            above ? -60.0f : 60.0f + 50.0f * static_cast<float>(k / 7), 0};
            ASSERT_TRUE(items[s]->spawnItem(kind, &p, 0xFFFFFFFF, kHalfPi, 0.0f, 0, 0, -1))
                << s << " " << kind;
        }
    frame(25); // every cancel item past its delay; the arrows faded in
    for (ItemInf* t : items)
        for (ListLinkInf* l = t->active.head.next; l; l = l->next) {
            ItemDataInf* it = static_cast<ItemDataInf*>(l->node);
            it->velocity = Vec3Inf{0, 0, 0}; // hold them where they are for the picture
        }
    const ImageArgb img = renderFrame(kBackground, [&] {
        for (ItemInf* t : items) {
            ItemInf::drawPrepare(t);
            ItemInf::draw(t);
        }
    });
    saveShot(img, "items_both_fields.png");
    ASSERT_EQ(img.width, 640);

    int arrows = 0;
    for (ListLinkInf* l = items[1]->active.head.next; l; l = l->next)
        arrows += static_cast<ItemDataInf*>(l->node)->kind <= 8 &&
                  static_cast<ItemDataInf*>(l->node)->arrowWord == 1;
    EXPECT_EQ(arrows, 8);
    // Kind 3 on side 0 (image 34, a diamond) and kind 9 on side 1 (image
    // 136, a disc): their colour a few pixels right of the centre; nothing
    // left of the leftmost column of items.
    for (const auto& [side, kind, dx] : {std::tuple{0, 3, 8}, std::tuple{1, 9, 4}}) {
        const int k = kind - 1;
        for (ListLinkInf* l = items[side]->active.head.next; l; l = l->next) {
            const ItemDataInf* it = static_cast<ItemDataInf*>(l->node);
            if (it->kind != kind || it->pos.y < 0)
                continue;
            const int x = screenX(side, it->pos.x) + dx, y = screenY(it->pos.y);
            EXPECT_PIXEL(img.at(x, y), demoBulletImageColour(17 * k)) << side << " " << kind;
        }
    }
    EXPECT_PIXEL(img.at(screenX(0, -145), screenY(160)), kBackground);
    // An arrow sits on the top edge of side 1, below the item's own place.
    const int ax = screenX(1, -130.0f + 36.0f * 2);
    bool arrowSeen = false;
    for (int y = screenY(0); y < screenY(20); ++y)
        arrowSeen |= samePixel(img.at(ax + 3, y), demoBulletImageColour(32 + 2));
    EXPECT_TRUE(arrowSeen);
    for (ItemInf* t : items)
        delete t;
}

TEST_F(FieldDrawTest, EffectKindsOneToSixThroughTheEffectTask)
{
    EffectInf* fx[2] = {EffectInf::create(0), EffectInf::create(1)};
    ASSERT_TRUE(fx[0] && fx[1]);
    const uint32_t colours[] = {0xFFFF8040, 0xFF40C0FF, 0xFFFFFFFF,
                                0xFFFF60FF, 0xFF80FF80, 0xFFFFE080};
    for (int s = 0; s < 2; ++s)
        for (int kind = 1; kind <= 6; ++kind) {
            const effectSpawnRecord rec{-100.0f + 40.0f * static_cast<float>(kind - 1),
                                        80.0f + 50.0f * static_cast<float>(kind - 1), 0,
                                        colours[kind - 1]};
            SprtID id;
            fx[s]->spawnEffect(&id, kind, &rec, nullptr);
            ASSERT_TRUE(id) << kind;
            if (kind == 1) {
                SprtInf* sw = id.get();
                // Its pieces fly up the field and come back.
                sw->entityPos = Vec3Inf{0, 380, 0};
                sw->rotation.z = -kHalfPi;
                sw->vars.f2[2] = 0.5f;
                sw->vars.i[0] = 30;
            }
        }
    frame(12); // sparks last 20 frames
    const ImageArgb img = renderFrame(kBackground, [] { drawAllLayers(); });
    saveShot(img, "effects_1_to_6.png");
    int lit = 0;
    for (uint32_t p : img.pixels)
        lit += !samePixel(p, kBackground, 4);
    EXPECT_GT(lit, 2000) << "the effects drew something";
    delete fx[0];
    delete fx[1];
}

TEST_F(FieldDrawTest, SeventeenBySeventeenMesh)
{
    // The strip file: a texture whose top-left quarter is red, the rest
    // blue, with white lines every 8 texels that show how the grid bends.
    AnmBuilder b;
    ImageArgb tex(64, 64, 0xFF2040C0);
    tex.fill(0, 0, 32, 32, 0xFFE03020);
    for (int k = 2; k < 64; k += 8) {
        tex.fill(k, 0, k + 1, 64, 0xFFFFFFFF);
        tex.fill(0, k, 64, k + 1, 0xFFFFFFFF);
    }
    AnmEntryDesc& e = b.embedded(tex).sprite(0, 0, 64, 64);
    for (int i = 0; i <= 105; ++i) // the strips run script 105
        e.script("0: sprite 0\n0: stop\nend");
    g_mother.textAnm = load(0, "meshfile.anm", b);
    ASSERT_TRUE(g_mother.textAnm);
    MeshInf mesh;
    ASSERT_EQ(mesh.init(17, 17, 0, 0), 0);
    // Over most of side 0's field: the game area from (44, 56) to (284, 416).
    mesh.layoutFieldRect(-120, 40, 240, 360);
    // Bend the inside like a ripple; the border stays put.
    for (int i = 1; i < 16; ++i)
        for (int j = 1; j < 16; ++j) {
            sprtVERTEXC* v = mesh.vertexAt(i, j);
            v->x += 8.0f * std::sin(0.7f * static_cast<float>(j));
            v->y += 8.0f * std::cos(0.7f * static_cast<float>(i));
        }
    const ImageArgb img = renderFrame(kBackground, [] { g_sprtCtrl->drawLayer(39); });
    saveShot(img, "mesh_17x17.png");
    // The corners keep their texels: red where the texture is red (u and v
    // below 0.5), blue below.
    EXPECT_PIXEL(img.at(46, 58), 0xFFE03020);
    EXPECT_PIXEL(img.at(41, 53), kBackground);
    EXPECT_PIXEL(img.at(281, 58), 0xFFE03020);
    EXPECT_PIXEL(img.at(281, 413), 0xFF2040C0);
    EXPECT_PIXEL(img.at(46, 413), 0xFF2040C0);
    EXPECT_PIXEL(img.at(287, 419), kBackground);
}

} // namespace
