// Two processes of this program, each the whole game on the demo data with a
// user folder of its own, meet through the local stand-in service (the name
// server over secure WebSocket, STUN, a punched path) and play online
// versus matches. Both sides are CPU sides on both machines, so both run the
// same tasks; the local side's CPU word goes into the machine's own input
// (what the exchange samples) with a seeded per-machine button now and then,
// and the side records keep what the exchange put there, so the rival's word
// can only come through the exchange. After every calc pass of play each
// process takes the determinism check's per-kind digests; the first process
// compares both files frame by frame and names the first differing frame
// and kind. One pair gets there as players do, through the title's pages:
// the room name typed into the online page, the delay set and confirmed with
// the host's buttons, the level and both characters confirmed; after its
// first game the title is back on the character selection in the room.
#include "online_match_support.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace onlinematch;

// ---- the first process -----------------------------------------------------

class OnlineMatchFirst : public FirstProcess {
protected:
    // Makes the room, starts the second process and meets it there.
    void meet(const PlanInf& plan, const char* name)
    {
        ASSERT_TRUE(enterRoom(plan));
        EXPECT_EQ(g_networkInf->side, 0);
        second = startSecond(plan, name);
        ASSERT_TRUE(second.started) << "the second process could not be started";
        ASSERT_TRUE(meetRival(plan, 180)) << logOf(second);
    }

    // The second process's digests against these, frame by frame.
    void compare(bool sameLength)
    {
        std::vector<FrameRec> theirs;
        ASSERT_TRUE(readDigests(second.folder + "\\digests.txt", &theirs))
            << "the second process's digests are unreadable\n"
            << logOf(second);
        EXPECT_EQ(firstDifference(frames, theirs), "");
        writeDigests(frames, second.folder + "\\digests_first.txt");
        if (sameLength) {
            EXPECT_EQ(frames.size(), theirs.size()) << "both end on the same frame";
        }
        std::printf("[  match   ] %zu frames here, %zu there\n", frames.size(), theirs.size());
        std::fflush(stdout);
    }

    // After the rival went: the page-3 row, then the way back to the title
    // from the 120th frame on with a confirm.
    void expectBackToTitleAfterConfirm(const char* row)
    {
        NetworkInf* n = g_networkInf;
        ASSERT_TRUE(g_gameInf);
        ASSERT_TRUE(frame(true));
        EXPECT_STREQ(n->rows[0], row);
        ASSERT_TRUE(pump([n] { return n->rivalGoneFrames >= 119; }, 120));
        EXPECT_EQ(g_mother.nextScene, kSceneGame) << "not without a confirm";
        ASSERT_TRUE(pump([n] { return n->rivalGoneFrames >= 121; }, 30));
        g_feedPressed = kButtonShot;
        ASSERT_TRUE(frame());
        EXPECT_TRUE(pump([] { return g_mother.currentScene == kSceneTitle && !g_gameInf; }, 60));
    }

    struct Case {
        const char* name;
        PlanInf plan;
    };

    // Each case: the room, the second process, its games, then both digest
    // files compared.
    void playCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            frames.clear();
            meet(c.plan, "second");
            if (HasFatalFailure())
                return;
            const auto start = Clock::now();
            for (int game = 1; game <= c.plan.games; ++game) {
                ASSERT_TRUE(playGame(game)) << logOf(second);
                ASSERT_TRUE(backToTitle());
                ASSERT_TRUE(meetAtTheEnd(second.folder, game)) << logOf(second);
                // Still in the room with the rival for the next game (after the
                // last one the rival leaves once both have played it out).
                EXPECT_EQ(g_networkInf->state, kNetJoinedRoom);
                if (game < c.plan.games) {
                    EXPECT_TRUE(isRivalInRoom());
                }
            }
            driver = nullptr;
            std::printf("[  match   ] %s: %d game(s) in %.1f s\n", c.name, c.plan.games,
                        std::chrono::duration<double>(Clock::now() - start).count());
            // The second process leaves once both have played the last game out.
            EXPECT_TRUE(pump([] { return !isRivalInRoom(); }, 120));
            EXPECT_EQ(endSecond(second, 60000), 0) << logOf(second);
            compare(true);
            destroyNetwork();
            if (HasFailure())
                return;
        }
    }
};

// Through the pages: the room name typed on both, the delay set to middle by
// the host's buttons, the characters confirmed, and after the first game the
// title back on the character selection in the room for the second.
TEST_F(OnlineMatchFirst, TwoGamesInARoomOfATypedNameAtMiddleDelayPlayTheSameFrames)
{
    playCases({{"typed room name, middle delay, two games",
                {roomName("typed"), 2, false, 2, kPlayOut, true}}});
}

// Each case in a test of its own, so that both processes start it from a
// fresh boot: a case played after another in the same first process met a
// second process fresh from its boot, and their game records differed from
// the first frame.
TEST_F(OnlineMatchFirst, ARandomRoomAtNoDelayPlaysTheSameFrames)
{
    playCases({{"random room, no delay", {"", 0, false, 1, kPlayOut}}});
}

TEST_F(OnlineMatchFirst, ARandomRoomAtHighDelayPlaysTheSameFrames)
{
    playCases({{"random room, high delay", {"", 3, false, 1, kPlayOut}}});
}

TEST_F(OnlineMatchFirst, ALossyLinkAtLowDelayPlaysTheSameFrames)
{
    playCases({{"lossy link, low delay", {roomName("lossy"), 1, true, 1, kPlayOut}}});
}

TEST_F(OnlineMatchFirst, ARivalWhoLeavesOrIsKilledMidGameSendsThisSideBackToTheTitle)
{
    for (const int end : {int(kRivalLeaves), int(kRivalKilled)}) {
        SCOPED_TRACE(end == kRivalLeaves ? "leaves" : "killed");
        frames.clear();
        const PlanInf plan{roomName("end"), 1, false, 1, end};
        meet(plan, "second");
        if (HasFatalFailure())
            return;
        NetworkInf* n = g_networkInf;
        n->statusPage = 3; // the online page shows page 3 during a match
        // Plays until the rival is gone (left, or the exchange gave up); a
        // killed one is killed once play has run a while.
        bool killed = false;
        const auto gone = [&] {
            if (end == kRivalKilled && !killed && last >= kEndFrame) {
                TerminateProcess(second.pi.hProcess, 9);
                killed = true;
            }
            return n->state != kNetJoinedRoom || !isRivalInRoom();
        };
        ASSERT_TRUE(playGame(1, gone)) << logOf(second);
        ASSERT_TRUE(gone()) << "the rival's end was not seen";
        const bool left = n->state == kNetJoinedRoom;
        std::printf("[  match   ] %s: %s\n", end == kRivalLeaves ? "leaves" : "killed",
                    left ? "the service said the rival left" : "the exchange gave up");
        if (end == kRivalLeaves) {
            EXPECT_TRUE(left);
        }
        expectBackToTitleAfterConfirm(left ? kMsgNetRivalLost : kMsgNetLost);
        g_seamOn = false;
        g_feedWord = 0;
        const int code = endSecond(second, 60000);
        if (end == kRivalLeaves) {
            EXPECT_EQ(code, 0) << logOf(second);
        } else {
            EXPECT_EQ(code, 9);
        }
        destroyNetwork();
        if (HasFailure())
            return;
    }
}

// ---- the second process ----------------------------------------------------

class OnlineMatchSecond : public SecondProcessPart {};

TEST_F(OnlineMatchSecond, PlaysAsTheFirstProcessSays)
{
    playAsSecond();
}

} // namespace
