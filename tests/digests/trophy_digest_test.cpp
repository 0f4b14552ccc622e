// An achievement earned in the middle of a match changes nothing of play:
// the same seeded versus game of two CPU sides, played once as it is and once
// with two achievements unlocked at its 300th frame (their pop-ups showing
// over the rest of it), gives the same digests frame by frame and leaves the
// four generators in the same state.
#include "kind_digests.h"
#include "match_support.h"

#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/base/trophytext.h"
#include "game/enemy/enemy.h"
#include "game/front/trophy.h"
#include "game/match/game.h"
#include "game/scene/mother.h"
#include "game/base/scenes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int kFrames = 600;
// The digest of frame 300 is taken before the unlock, so frames 301 to 600 are the ones that could
// show an effect.
constexpr int kUnlockFrame = 300;
constexpr int kUnlocked[] = {19, 21};

// What one run leaves for the comparison: frames[0] is the first counted frame of play, and the
// generators are as they stood after the last one.
struct Played {
    std::vector<FrameDigest> frames;
    RandInf generators[4];
    bool popupShown = false;
};

class TrophyMidMatch : public MatchTest {
protected:
    void SetUp() override
    {
        globals.keep(g_nextEnemyId);
        globals.keep(g_lastEnemyId);
        globals.keep(g_scriptGlobals);
        globals.keep(g_waveValues);
        MatchTest::SetUp();
    }
    void TearDown() override
    {
        deleteTrophyPopups();
        MatchTest::TearDown();
    }

    // Both runs happen in one process, so each starts by resetting the generators, enemy ids,
    // script and wave values, game data and pads; anything left over from the first run could pass
    // for an effect of the unlock.
    Played play(bool unlock)
    {
        g_randGame = RandInf{0x1314, 0};
        g_randAux = RandInf{0x4131, 0};
        g_randGameSeed = RandInf{0x2468, 0};
        g_randAuxSeed = RandInf{0x8642, 0};
        g_nextEnemyId = 1;
        g_lastEnemyId = 0;
        std::fill(std::begin(g_scriptGlobals), std::end(g_scriptGlobals), 0);
        std::fill(std::begin(g_waveValues), std::end(g_waveValues), 0);
        g_gameData = GameDataInf{};
        for (PadStateInf& p : g_padState)
            p = PadStateInf{};
        prepareVersus(13, 14);
        GameStatusInf& gs = *getGameStatus();
        for (SideStatusInf& s : gs.sides)
            s.controlType = 1;
        gs.vsRules &= ~0xFu;

        Played out;
        // Passes before play has begun add no digest, so frame numbers count play and not loading.
        // The callback holds a reference to the local result and must not outlive this call.
        afterCalc = [&] {
            if (!g_gameInf || isGameBuilding() || g_gameInf->frameTimer.current < 1 ||
                static_cast<int>(out.frames.size()) >= kFrames)
                return;
            out.frames.push_back(digestNow());
            if (unlock && out.frames.size() == kUnlockFrame) {
                for (int id : kUnlocked)
                    EXPECT_NE(unlockTrophy(id), nullptr) << id;
            }
            // Sticky, and read after the unlock in the same pass: a pop-up that has gone by the
            // last frame still counts as shown.
            out.popupShown |= g_trophyInf && g_trophyInf->state == TrophyInf::kShowing;
        };
        g_mother.nextScene = kSceneGame;
        for (int idle = 0; !quit && static_cast<int>(out.frames.size()) < kFrames;) {
            const size_t before = out.frames.size();
            frame(false);
            // Idle frames are summed over the whole run, not in a row; the 20,001st frame without
            // a new digest fails the test instead of looping for ever.
            if (out.frames.size() == before && ++idle > 20000) {
                ADD_FAILURE() << "no play after " << idle << " frames";
                break;
            }
        }
        afterCalc = nullptr;
        // Copied before the change to the title, so that random numbers drawn there cannot enter
        // the comparison.
        out.generators[0] = g_randGame;
        out.generators[1] = g_randAux;
        out.generators[2] = g_randGameSeed;
        out.generators[3] = g_randAuxSeed;
        g_mother.nextScene = kSceneTitle;
        frame();
        return out;
    }
};

TEST_F(TrophyMidMatch, ChangesNoDigestAndNoGenerator)
{
    ASSERT_TRUE(g_scoreInf);
    // The user folder may hold them from earlier runs.
    ProgressChunkInf& progress = g_scoreInf->live.progress;
    std::memset(progress.trophies, 0, sizeof progress.trophies);
    // The plain run goes first because it unlocks nothing, so clearing the trophies once serves
    // both runs.
    const Played plain = play(false);
    ASSERT_FALSE(quit);
    const Played earned = play(true);
    ASSERT_FALSE(quit);
    EXPECT_FALSE(plain.popupShown);
    // Without a pop-up in this run and none in the other, equal digests would prove nothing about
    // pop-ups.
    EXPECT_TRUE(earned.popupShown) << "the pop-up showed during the match";
    for (int id : kUnlocked)
        EXPECT_EQ(isTrophyUnlocked(id), 1) << id;
    ASSERT_EQ(plain.frames.size(), static_cast<size_t>(kFrames));
    // The loops below index both runs alike, so the lengths must match first.
    ASSERT_EQ(earned.frames.size(), plain.frames.size());
    // Stops at the first difference, which names the earliest frame and slot: index 300 is
    // reported as frame 301.
    for (size_t f = 0; f < plain.frames.size(); ++f)
        for (size_t k = 0; k < plain.frames[f].size(); ++k)
            ASSERT_EQ(earned.frames[f][k], plain.frames[f][k])
                << "frame " << f + 1 << ", " << slotName(k);
    // The call count is compared too, since equal states alone do not prove that equally many
    // numbers were drawn.
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(earned.generators[g].state, plain.generators[g].state) << g;
        EXPECT_EQ(earned.generators[g].calls, plain.generators[g].calls) << g;
    }
}

} // namespace
