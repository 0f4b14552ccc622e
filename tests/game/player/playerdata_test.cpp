// The player's demo sprite files: every character's cut-in file loads and its
// two cut-ins end by themselves within the game's cut-in time; the effect
// file's player scripts stay or end as the player expects.
#include "game_support.h"

#include "core/sprite/sprtctrl.h"
#include "demo/demo_players.h"

#include <gtest/gtest.h>

namespace {

constexpr int kCutInSlot = 11;
constexpr int kGameCutInFrames = 40;

class PlayerDataTest : public GameTest {
protected:
    // Ticks an embedded instance; the frame it finished on, or -1.
    static int runUntilFinished(SprtInf& s, int frames)
    {
        for (int f = 0; f < frames; ++f)
            if (s.update() != 0)
                return f;
        return -1;
    }
};

TEST_F(PlayerDataTest, EveryCharactersCutInsLoadAndEndInTime)
{
    for (int c = 0; c < kDemoCharacters; ++c) {
        SCOPED_TRACE(c);
        const std::string name = demoCutInAnmName(c);
        putDataFiles({{name, demoCutInAnm(c)}});
        SprtGroupInf* f = loadAnimNow(kCutInSlot, name.c_str());
        ASSERT_TRUE(f);
        EXPECT_GE(f->spriteCount, 1);
        for (int script : {0, 1}) {
            ASSERT_TRUE(f->hasScript(script)) << script;
            SprtInf s;
            f->startSprt(&s, script);
            EXPECT_EQ(runUntilFinished(s, 20), -1) << script << " shows for a while";
            EXPECT_TRUE(s.drawable) << script;
            const int end = runUntilFinished(s, kGameCutInFrames);
            EXPECT_GE(end, 0) << script << " ends by itself";
            EXPECT_LT(20 + end, kGameCutInFrames) << script;
        }
        g_sprtCtrl->unloadAnim(kCutInSlot);
    }
    EXPECT_EQ(demoCutInAnmName(7), "pl07f.anm");
}

TEST_F(PlayerDataTest, EffectScriptsOfThePlayer)
{
    loadShotFiles();
    SprtGroupInf* effect = g_sprtCtrl->group(8);
    ASSERT_TRUE(effect);
    // The barrier and the focus marker stay until interrupt 1 ends them.
    for (int n : {1, 19}) {
        SprtInf s;
        effect->startSprt(&s, n);
        EXPECT_EQ(runUntilFinished(s, 120), -1) << n;
        EXPECT_TRUE(s.drawable) << n;
        s.setInterrupt(1);
        EXPECT_GE(runUntilFinished(s, 30), 0) << n << " ends on 1";
    }
    // The miss burst, the hit flash and a shot's spark end by themselves.
    for (int n : {21, 22, 142}) {
        SprtInf s;
        effect->startSprt(&s, n);
        EXPECT_GE(runUntilFinished(s, 60), 0) << n;
    }
}

} // namespace
