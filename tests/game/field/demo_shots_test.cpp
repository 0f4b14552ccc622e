// The demo shot files: every script the game asks for is there and behaves
// as its users expect (bullets wait for interrupts and say when they are
// live, cancel sprites end, items end their script and stay drawn).
#include "game_support.h"

#include "demo/demo_shots.h"

namespace {

class DemoShotsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        loadShotFiles();
        bullet = g_sprtCtrl->group(7);
        effect = g_sprtCtrl->group(8);
        screenSwitch = g_sprtCtrl->group(56);
        ASSERT_TRUE(bullet && effect && screenSwitch);
    }
    // Ticks an embedded instance of a script; the frame it finished, or -1.
    int runUntilFinished(SprtInf& s, int frames)
    {
        for (int f = 0; f < frames; ++f)
            if (s.update() != 0)
                return f;
        return -1;
    }
    SprtGroupInf* bullet = nullptr;
    SprtGroupInf* effect = nullptr;
    SprtGroupInf* screenSwitch = nullptr;
};

TEST_F(DemoShotsTest, EveryNamedScriptAndImageIsThere)
{
    EXPECT_GE(bullet->spriteCount, kDemoBulletImages);
    EXPECT_EQ(bullet->scriptCount, kDemoBulletScripts);
    for (int n = 0; n < kDemoBulletScripts; ++n)
        EXPECT_TRUE(bullet->hasScript(n)) << n;
    for (int n : {0, 1, 19, 21, 22, 33, 37, 41, 45, 49, 50, 51, 94, 142, 143, 144})
        EXPECT_TRUE(effect->hasScript(n)) << n;
    for (int n = 0; n <= 11; ++n)
        EXPECT_TRUE(screenSwitch->hasScript(n)) << n;
}

TEST_F(DemoShotsTest, BulletsWaitForInterruptsAndSayWhenTheyAreLive)
{
    std::vector<int> scripts{kDemoBulletExtra};
    for (const DemoShotRanges& r : kDemoBulletTypes)
        for (int n = r.first; n <= r.last; ++n)
            scripts.push_back(n);
    for (int n : scripts) {
        SprtInf s;
        bullet->startSprt(&s, n);
        EXPECT_EQ(runUntilFinished(s, 60), -1) << n;
        EXPECT_NE(s.vars.i[0], 0) << n << " sets variable 10000";
        for (int k : {2, 3, 7, 12}) {
            s.setInterrupt(k);
            EXPECT_EQ(runUntilFinished(s, 20), -1) << n << " interrupt " << k;
        }
        EXPECT_TRUE(s.drawable);
        s.setInterrupt(1);
        runUntilFinished(s, 20);
        EXPECT_FALSE(s.drawable) << n << " fades out on 1";
    }
}

TEST_F(DemoShotsTest, CancelSpritesEndAndItemsStayDrawn)
{
    for (const DemoShotRanges& r : kDemoCancelScripts)
        for (int n = r.first; n <= r.last; ++n) {
            SprtInf s;
            bullet->startSprt(&s, n);
            EXPECT_NE(runUntilFinished(s, 60), -1) << n;
        }
    for (int n = kDemoItemScripts.first; n <= kDemoItemScripts.last; ++n) {
        SprtInf s;
        bullet->startSprt(&s, n);
        runUntilFinished(s, 10);
        EXPECT_LT(s.offset, 0) << n << " ended";
        EXPECT_TRUE(s.drawable) << n;
        EXPECT_EQ(s.layer, 12);
    }
}

} // namespace
