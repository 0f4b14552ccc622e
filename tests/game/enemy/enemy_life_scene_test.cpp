// The life demo on the real device: both sides run the demo data's scripts
// while real attack hit areas strike each side's boss, which flashes red,
// changes its look with each phase, declares its spell card and dies with
// its death sprite and items. Frames go to "shots" for a person to look at;
// pixels pin the flash, the looks and what the death leaves, and every
// property instruction and engine variable of the demo has run.
#include "enemy/enemy_life_support.h"

#include "core/sprite/sprtctrl.h"
#include "game/enemy/eclops.h"
#include "game/match/front.h"
#include "script/sptoptable.h"

#include "demo/demo_life.h"

#include <cmath>
#include <cstring>
#include <string>

extern uint32_t g_eclOpCounts[742];
extern uint32_t g_eclVarCounts[kEclVarSlots];

namespace {

constexpr uint32_t kBackground = 0xFF101820;
constexpr int kFrames = 1200;
constexpr int kAreaPower = 40;

int screenX(int side, float x)
{
    return static_cast<int>(std::lround((side ? 476.0f : 164.0f) + x));
}
int screenY(float y)
{
    return static_cast<int>(std::lround(16.0f + y));
}

// The demo scripts' opcodes of the property, life, card, item, death, side
// and value instructions (the dialogue start that clears the side is the
// enemy scene's to count).
bool isLifeOp(int op)
{
    return (op >= 500 && op <= 571 && op != 504 && op != 505 && op != 518 && op != 552) ||
           op == 617 || op == 623;
}

class LifeScene : public EnemyLifeTest {
protected:
    void SetUp() override
    {
        EnemyLifeTest::SetUp();
        putDemoEnemyFiles();
        for (int s = 0; s < 2; ++s) {
            items[s]->enable();
            players[s]->pos = Vec3Inf{0, 2000, 0}; // out of reach of every item
        }
    }
    ImageArgb shoot(const std::string& name)
    {
        const ImageArgb img = renderFrame(kBackground, [&] {
            drawAllLayers();
            for (ItemInf* t : items) {
                ItemInf::drawPrepare(t);
                ItemInf::draw(t);
            }
        });
        saveShot(img, name);
        return img;
    }
    // Pixels that are not the background in a box around a field point.
    static int drawnAround(const ImageArgb& img, int side, Vec3Inf p, int half)
    {
        int n = 0;
        for (int y = screenY(p.y) - half; y <= screenY(p.y) + half; ++y)
            for (int x = screenX(side, p.x) - half; x <= screenX(side, p.x) + half; ++x)
                n += !samePixel(img.at(x, y), kBackground, 8);
        return n;
    }
};

TEST_F(LifeScene, TheBossIsStruckByHitAreasChangesPhaseAndDies)
{
    std::memset(g_eclOpCounts, 0, sizeof g_eclOpCounts);
    std::memset(g_eclVarCounts, 0, sizeof g_eclVarCounts);
    ASSERT_TRUE(makeManager(0, "pl00.ecl"));
    ASSERT_TRUE(makeManager(1, "pl01.ecl"));
    ASSERT_TRUE(spawn(0, "main", {0, 0, 0}) && spawn(1, "main", {0, 0, 0}));

    bool flashShot = false, deathShot = false;
    int lookShots = 0, deathFrame = -1, lastLook = -1;
    bool declared = false;
    Vec3Inf lastPos{};
    for (int f = 1; f <= kFrames; ++f) {
        for (int s = 0; s < 2; ++s)
            if (EnemyInf* boss = enemyCtrls[s]->getLinkedEnemy(kDemoLifeBossSlot))
                area(boss->motion.pos.x, boss->motion.pos.y, 30, kAreaPower, 0, s, 2);
        frame();
        EnemyInf* boss = enemyCtrls[0]->getLinkedEnemy(kDemoLifeBossSlot);
        if (boss) {
            lastPos = boss->motion.pos;
            SprtInf* body = boss->getSlotSprt(0);
            ASSERT_TRUE(body) << f;
            const int look = body->scriptNumber;
            if (!flashShot && body->colorMode == 1 && body->color2 == 0xFFFF0000u) {
                const ImageArgb img = shoot("life_flash.png");
                EXPECT_PIXEL(img.at(screenX(0, lastPos.x), screenY(lastPos.y)), 0xFFFF0000u) << f;
                flashShot = true;
            }
            if (look != lastLook && body->colorMode == 0) {
                // Each look once, drawn in its colour while no flash shows.
                int k = 0;
                while (k < 3 && kDemoLifeBossLooks[k] != look)
                    ++k;
                ASSERT_LT(k, 3) << look;
                const ImageArgb img = shoot("life_phase" + std::to_string(k + 1) + ".png");
                EXPECT_PIXEL(img.at(screenX(0, lastPos.x), screenY(lastPos.y)),
                             kDemoLifeBossColours[k])
                    << f;
                lastLook = look;
                ++lookShots;
            }
            declared = declared || (cards[0].cardFlags & kCardRunning);
        } else if (lastLook >= 0 && deathFrame < 0) {
            deathFrame = f;
        }
        if (deathFrame > 0 && !deathShot && f == deathFrame + 6) {
            const ImageArgb img = shoot("life_death.png");
            EXPECT_GT(drawnAround(img, 0, lastPos, 40), 100) << "the death sprite's ring";
            int drawnItems = 0, liveItemsNow = 0;
            for (ListLinkInf* l = items[0]->active.head.next; l; l = l->next) {
                const ItemDataInf* it = static_cast<const ItemDataInf*>(l->node);
                ++liveItemsNow;
                drawnItems += drawnAround(img, 0, it->pos, 2) > 0 ? 1 : 0;
            }
            EXPECT_GE(liveItemsNow, 1 + 4 + 2) << "the main item and the drop";
            EXPECT_EQ(drawnItems, liveItemsNow);
            deathShot = true;
        }
    }
    EXPECT_TRUE(flashShot);
    EXPECT_EQ(lookShots, 3) << "three phases";
    EXPECT_TRUE(deathShot);
    EXPECT_TRUE(declared) << "the second phase declared its card";
    EXPECT_FALSE(enemyCtrls[1]->getLinkedEnemy(kDemoLifeBossSlot)) << "side 1's boss fell too";

    for (const SptOpInfo& r : kSptOps)
        if (r.kind == SptOpKind::Owner && isLifeOp(r.op)) {
            EXPECT_GT(g_eclOpCounts[r.op - 300], 0u) << r.op << " " << r.name;
        }
    for (const EclVarInfo& v : kEclVars)
        EXPECT_GT(g_eclVarCounts[v.id + 10000], 0u) << v.id << " " << v.name;
}

} // namespace
