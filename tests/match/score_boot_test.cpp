// The boot's loader reads the score files and the achievement texts on its
// own thread: whether they are there or not, the game's generators after the
// boot are the same.
#include "match_support.h"

#include "core/mother.h"
#include "core/random.h"
#include "core/window.h"
#include "game/base/score.h"
#include "game/base/trophytext.h"
#include "test_support.h"
#include "writers/scorewriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

class ScoreBoot : public MatchTest {
protected:
    // Quits the running game and boots it again from a user folder (Shift-JIS,
    // ending in "\") and the demo archive without `leftOut`; the four
    // generators as the title starts.
    std::array<RandInf, 4> bootFrom(const std::string& folder, const std::string& leftOut)
    {
        g_mother.runFlags |= kRunQuit;
        EXPECT_FALSE(frame());
        std::snprintf(g_mainWindow.appDataPath, sizeof g_mainWindow.appDataPath, "%s",
                      folder.c_str());
        openDemoArchive(leftOut);
        g_randGame = RandInf{0x1234, 0};
        g_randAux = RandInf{0x5678, 0};
        g_randGameSeed = RandInf{0x9ABC, 0};
        g_randAuxSeed = RandInf{0xDEF0, 0};
        EXPECT_TRUE(bootToTitle());
        return {g_randGame, g_randAux, g_randGameSeed, g_randAuxSeed};
    }
};

TEST_F(ScoreBoot, GeneratorsAreTheSameWithAndWithoutScoreFilesAndAchievementTexts)
{
    const std::string before = g_mainWindow.appDataPath;
    const std::wstring full = newTempFolder(L"vemo_boot_full_");
    const std::wstring empty = newTempFolder(L"vemo_boot_empty_");
    const std::string fullPath = shiftJis(full) + "\\", emptyPath = shiftJis(empty) + "\\";
    const auto body = scorewriter::joinChunks(scorewriter::fullBody(11, true));
    ASSERT_TRUE(scorewriter::writeFile(fullPath + "scorevemo.dat", scorewriter::scoreFile(body)));
    ASSERT_TRUE(
        scorewriter::writeFile(fullPath + "scorevemobak.dat", scorewriter::scoreFile(body)));

    const auto with = bootFrom(fullPath, "");
    ASSERT_TRUE(g_scoreInf);
    EXPECT_EQ(isAllStoryCleared(), 1) << "the files were read";
    EXPECT_NE(getTrophyName(0), nullptr) << "the texts were read";
    const auto without = bootFrom(emptyPath, "trophy.txt");
    ASSERT_TRUE(g_scoreInf);
    EXPECT_EQ(isAllStoryCleared(), 0);
    EXPECT_EQ(getTrophyName(0), nullptr);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(with[k].state, without[k].state) << k;
        EXPECT_EQ(with[k].calls, without[k].calls) << k;
    }
    // Back on the user folder the other tests play from, before the folders
    // the game saved into go.
    bootFrom(before, "");
    removeTree(full);
    removeTree(empty);
}

} // namespace
