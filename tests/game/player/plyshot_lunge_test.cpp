// A lunging shot clears the side's bullets and lasers in its reach once its
// lunge has carried it forward, and not before.
#include "field/laser_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_players.h"
#include "game/field/hit.h"
#include "game/player/plyshot.h"
#include "writers/shtwriter.h"

#include <gtest/gtest.h>

namespace {

class LungeTest : public LaserTest {
protected:
    void SetUp() override
    {
        LaserTest::SetUp();
        putDataFiles({{"pl00.anm", demoPlayerAnm(0)}});
        ASSERT_TRUE(loadAnimNow(9, "pl00.anm"));
        hits = HitCtrlInf::create(0);
        ASSERT_TRUE(hits);
        players[0]->shotSprites = g_sprtCtrl->group(9);
        players[0]->pos = Vec3Inf{0, 400, 0};
    }
    void TearDown() override
    {
        players[0]->shots.reset();
        delete hits;
        LaserTest::TearDown();
    }

    HitCtrlInf* hits = nullptr;
    ShotTableInf table;
};

TEST_F(LungeTest, TheLungeCancelsBulletsAndLasersFromItsTenthFrame)
{
    constexpr int kLungeAt = 6;
    ShtBuilder b;
    ShotEntryInf& e = b.entry(0);
    e.script = kPlayerScriptShot;
    e.speed = 4;
    e.angle = -kHalfPi;
    e.hitLength = 8;
    e.hitWidth = 4;
    e.power = 5;
    e.frameFunc = 13;
    e.lungeFrame = kLungeAt;
    const std::vector<uint8_t> bytes = b.build();
    ASSERT_TRUE(parseShotTable(bytes.data(), bytes.size(), table, nullptr));
    ShotInf& shots = players[0]->shots;
    shots.init(0, &table);
    shots.fire(0, 0, 0);
    ASSERT_EQ(shots.countLive(), 1);
    ShotDataInf* shot = shots.liveHead;
    // Two frames before the lunge ends: the shot stopped at its lunge frame
    // and has since moved 4 units a frame along its angle.
    while (shot->timer.current < kLungeAt + 9)
        shots.update();
    const Vec3Inf at = shot->motion.pos;
    const Vec3Inf end{at.x, at.y - 8.0f, 0};
    // A still bullet and a still laser of two stretches where the lunge ends; the laser
    // steps once so that it can be cancelled.
    BulletDataInf* bullet = fireOne(one(end.x, end.y, 0, 0));
    ASSERT_TRUE(bullet);
    LaserLineParams l = line(end.x - 16, end.y, 0, 32, 4, 0);
    LaserDataInf* laser = spawn(kLaserLine, &l);
    ASSERT_TRUE(laser);
    frame();
    ASSERT_EQ(laser->countdown(), 0);
    shots.update(); // the lunge's ninth frame: nothing cancelled yet
    EXPECT_EQ(shot->timer.current, kLungeAt + 10);
    EXPECT_NE(bullet->state, static_cast<uint32_t>(kBulletCancelling));
    EXPECT_EQ(laser->countdown(), 0);
    shots.update();
    EXPECT_FLOAT_EQ(shot->motion.pos.y, end.y);
    EXPECT_EQ(bullet->state, static_cast<uint32_t>(kBulletCancelling));
    EXPECT_NE(laser->countdown(), 0) << "the whole laser lies in the lunge's reach";
    frame(2);
    EXPECT_TRUE(lasers().empty());
}

} // namespace
