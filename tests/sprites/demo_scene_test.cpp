// The demo data's sprite-script scene: its family forms, its sprites move,
// turn, change colour and scale over frames, interrupt 1 bursts, the burst
// frees itself and the timed burst still comes; drawn through its layer, it
// puts its sprites on the screen.
#include "sprite_support.h"

#include "core/device.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/sprite/sprtvertex.h"
#include "core/view.h"

#include "demo/demo_sprtscene.h"

#include <cmath>
#include <cstring>

namespace {

class DemoScene : public SprtTest {
protected:
    SprtGroupInf* g = nullptr;
    SprtInf* root = nullptr;

    void SetUp() override
    {
        SprtTest::SetUp();
        ASSERT_TRUE(testDevice().dev);
        std::vector<uint8_t> file = demoSceneAnm();
        ASSERT_FALSE(file.empty());
        g = load(20, "sprtdemo.anm", file);
        ASSERT_TRUE(g);
        SprtID id;
        g->createSprt(&id, kDemoSceneRoot, nullptr, 0.0f, -1, 0, &root);
        ASSERT_TRUE(id);
    }
    static void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            LockGuard lock(kLockSprites);
            g_sprtCtrl->lists[0].tickGame();
        }
    }
    static std::vector<SprtInf*> children(SprtInf* s)
    {
        std::vector<SprtInf*> out;
        for (ListLinkInf* l = s->childrenHead.next; l; l = l->next)
            out.push_back(static_cast<SprtInf*>(l->node));
        return out;
    }
    SprtInf* child(int script) { return root->findDescendant(script, 0); }
};

TEST_F(DemoScene, AnimatesItsFamilyAndBurstsOnInterrupt)
{
    EXPECT_EQ(children(root).size(), 4u);
    SprtInf* star = child(2);
    SprtInf* disc = child(3);
    SprtInf* ring = child(4);
    SprtInf* square = child(5);
    ASSERT_TRUE(star && disc && ring && square);
    Vec3Inf discAt;
    disc->getWorldPos(&discAt);

    frames(30);
    EXPECT_NE(star->color, 0xffffffffu); // on its way to red
    EXPECT_GT(star->scale.x, 1.2f);
    EXPECT_NE(star->rotation.z, 0.0f);
    Vec3Inf discNow;
    disc->getWorldPos(&discNow);
    // It moves along its curve and orbits with the root's turn.
    EXPECT_GT(std::hypot(discNow.x - discAt.x, discNow.y - discAt.y), 10.0f);
    auto* v = static_cast<const sprtVERTEXC*>(ring->extraData);
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ(v[0].x, 320.0f + 105.0f); // outer radius: scale y + half of scale x
    EXPECT_EQ(square->drawable, 0);

    interruptSprt(root->id.value, kDemoSceneBurst);
    frames(1);
    EXPECT_EQ(children(root).size(), 4u + 8u);
    EXPECT_EQ(square->drawable, 1);
    EXPECT_GT(star->scale.x, 2.5f);
    frames(60);
    EXPECT_EQ(children(root).size(), 4u); // the sparks ended and were freed
    EXPECT_EQ(square->drawable, 0);
    // The interrupt returned to the root's wait: its own burst comes at
    // frame 240 all the same.
    frames(140);
    EXPECT_EQ(children(root).size(), 4u);
    frames(10);
    EXPECT_EQ(children(root).size(), 4u + 8u);
}

// Reads the back buffer as 0xRRGGBB pixels.
std::vector<uint32_t> readBack(IDirect3DDevice9* dev)
{
    std::vector<uint32_t> px;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* sys = nullptr;
    if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return px;
    if (SUCCEEDED(dev->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &sys, nullptr))) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(dev->GetRenderTargetData(back, sys)) &&
            SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            px.resize(640 * 480);
            for (int y = 0; y < 480; ++y)
                std::memcpy(&px[y * 640], static_cast<const char*>(lr.pBits) + y * lr.Pitch,
                            640 * 4);
            for (uint32_t& p : px)
                p &= 0xffffff;
            sys->UnlockRect();
        }
        sys->Release();
    }
    back->Release();
    return px;
}

TEST_F(DemoScene, DrawsItsSpritesAndRing)
{
    IDirect3DDevice9* dev = testDevice().dev;
    initViews(640, 480, 1.0f);
    setDefaultRenderStates();
    dev->SetRenderState(D3DRS_ZENABLE, FALSE); // the test device has no depth buffer
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    g_mother.fogCache = 0;
    frames(20);
    ASSERT_TRUE(SUCCEEDED(dev->BeginScene()));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    g_sprtCtrl->drawLayer(31);
    g_sprtCtrl->flushBatch();
    dev->EndScene();
    std::vector<uint32_t> px = readBack(dev);
    ASSERT_EQ(px.size(), 640u * 480u);
    auto at = [&](int x, int y) { return px[y * 640 + x]; };
    EXPECT_NE(at(320, 240), 0u); // the star at the root
    // The ring of radius 95 to 105 around the root, wherever it has turned.
    int ringLit = 0;
    for (int k = 0; k < 36; ++k) {
        float a = k * kTwoPi / 36;
        ringLit += at(320 + static_cast<int>(100 * std::cos(a)),
                      240 + static_cast<int>(100 * std::sin(a))) != 0;
    }
    EXPECT_GE(ringLit, 30);
    EXPECT_EQ(at(5, 5), 0u);     // nothing in the corners
    EXPECT_EQ(at(634, 474), 0u); // the square waits hidden, the disc stays inside
}

} // namespace
