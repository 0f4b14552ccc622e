// The online exchange's waits: the network task in a room of two on a
// scripted matchmaking peer, against a rival that answers every record over
// a modelled link (clean: 0-1 ms; lossy: 10 % dropped, 0-40 ms, reordered,
// 5 % twice). Real 1 ms polls. Prints, per delay level, the time the state
// node spends per frame (p50, p99) and the frames held back per 1,000.
//
// Then two whole games, this program and a second process of it, meet
// through the local stand-in service as players do on the title's pages
// (the room name typed, the delay and the characters confirmed; low delay).
// Prints, over 10 tries, the milliseconds from the second player's confirm
// of the room to both players in it and to the first frame of play on both
// (p50, lowest and highest), and the frames of play per second of an online
// game of two CPU sides beside a local game of two CPU sides with the same
// seeds, characters and rules (calculated, not drawn, as online play is).

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/pad.h"
#include "game/base/titlelink.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "lossy_link.h"
#include "online/online_support.h"
#include "online_match_support.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace onlinetest;

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Answer {
    std::array<int32_t, kNetFirstWords> words;
    int count;
};

LossyLink<Answer>* g_link = nullptr;

void deliverDue()
{
    if (!g_link || !g_scripted)
        return;
    for (const Answer& a : g_link->takeDue(nowMs()))
        g_scripted->deliver(a.words.data(), a.count, 2);
}

// The task in a room with player 2, without its sprite file.
NetworkInf* pairedTask(int level)
{
    NetworkInf* n = new NetworkInf();
    g_networkInf = n;
    g_networkLogicInf = makeScripted();
    n->commands.capacity = 10;
    n->receiveQueue.capacity = kNetQueueSize;
    ScriptedLogic& l = *g_scripted;
    l.regions({L"eu"});
    l.toLobby();
    l.getClient().opJoinOrCreateRoom(L"bench", Corvane::Matchmaking::RoomOptions(true, true, 2));
    l.toRoom(1, {1, 2});
    n->state = kNetJoinedRoom;
    n->resetExchange();
    n->delayLevel = level;
    return n;
}

struct Figures {
    double p50 = 0, p99 = 0;
    double heldPer1000 = 0;
};

Figures run(int level, bool lossy, int frames)
{
    LossyLink<Answer> link(
        {unsigned(7 + level), lossy ? 0.10 : 0.0, lossy ? 0.05 : 0.0, 0, lossy ? 40 : 1});
    g_link = &link;
    NetworkInf* n = pairedTask(level);
    // The rival answers each record at once, as the mirror of the tests
    // does; its answer travels the link.
    ScriptedLogic& l = *g_scripted;
    l.onSend = [&](const SentRecord& r) {
        const uint32_t step = uint32_t(r.words[0]) & (kNetStepMask | kNetFlagStepAnnounced);
        const uint32_t base = kNetFlagValid | kNetFlagSide | step;
        Answer a{};
        if (r.first()) {
            const int32_t w[kNetFirstWords] = {int32_t(base | kNetTypeFirst | kNetFlagReady),
                                               0,
                                               -1,
                                               0,
                                               0x1234,
                                               0x5678,
                                               r.words[6],
                                               2,
                                               0x54,
                                               9,
                                               9};
            std::copy(w, w + kNetFirstWords, a.words.begin());
            a.count = kNetFirstWords;
        } else {
            const int32_t w[kNetSendWords] = {int32_t(base | kNetFlagReady), r.words[1], r.words[2],
                                              r.words[1] & 0xff};
            std::copy(w, w + kNetSendWords, a.words.begin());
            a.count = kNetSendWords;
        }
        link.put(a, nowMs());
    };
    g_networkPollSleep = +[] {
        Sleep(1);
        deliverDue();
    };
    int32_t played = 0;
    n->gameFrame = &played;
    std::vector<double> waits;
    int held = 0;
    for (int f = 0; f < frames; ++f) {
        deliverDue();
        g_padState[2].current = uint32_t(f) & 0xff;
        const auto t0 = Clock::now();
        NetworkInf::updateState(n);
        const auto t1 = Clock::now();
        waits.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (NetworkInf::sendFrame(n) == kChainStop)
            ++held;
        else
            ++played;
        if (n->state != kNetJoinedRoom)
            break;
    }
    std::sort(waits.begin(), waits.end());
    Figures out;
    if (!waits.empty()) {
        out.p50 = waits[waits.size() / 2];
        out.p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
        out.heldPer1000 = 1000.0 * held / double(waits.size());
    }
    n->gameFrame = nullptr;
    n->exchangeSuspended = 1;
    g_networkPollSleep = +[] {};
    delete n;
    g_link = nullptr;
    return out;
}

} // namespace

namespace twoprocess {

using namespace onlinematch;

constexpr int kTries = 10;
constexpr int kTryFrames = 60;
constexpr int kRateFrames = 1200;

std::vector<double> g_toBothIn;
std::vector<double> g_toFirstFrame;
double g_onlineRate = 0;
double g_localRate = 0;
int g_onlineFrames = 0;
int g_localFrames = 0;

void printSpread(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-44s no try completed\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-44s %8.0f ms p50 (%zu tries, %.0f-%.0f ms)\n", what, v[v.size() / 2], v.size(),
                v.front(), v.back());
}

void printRates()
{
    std::printf("frames of play per second: online %.1f (%d frames), local CPU game %.1f (%d "
                "frames), ratio %.2f\n",
                g_onlineRate, g_onlineFrames, g_localRate, g_localFrames,
                g_localRate > 0 ? g_onlineRate / g_localRate : 0.0);
    std::fflush(stdout);
}

void printFigures()
{
    std::printf("two processes through the stand-in, low delay\n");
    printSpread("room confirm -> both in the room", g_toBothIn);
    printSpread("room confirm -> first frame of play on both", g_toFirstFrame);
    printRates();
}

// The host: makes the room of a typed name on the pages, starts the second
// process, which types the same name and joins it; both choose and play.
class BenchFirst : public FirstProcess {
protected:
    void SetUp() override
    {
        // A game played from the pages leaves the title to open on the
        // character selection: each try's boot starts as a fresh program.
        globals.keep(g_titleEntryMode);
        FirstProcess::SetUp();
    }

    // One online game of `count` frames; the milliseconds from the later
    // confirm of the room (the second player's) to both in the room and to
    // both past their first frame of play, and this side's frames of play
    // per second.
    void playOnline(int count, double* toBothIn, double* toFirstFrame, double* rate)
    {
        const PlanInf plan{roomName("bench"), 1, false, 1, kPlayOut, true, count};
        ASSERT_TRUE(enterRoom(plan));
        second = startSecond(plan, "second", "BenchSecond.*");
        ASSERT_TRUE(second.started) << "the second process could not be started";
        ASSERT_TRUE(meetRival(plan, 180)) << logOf(second);
        ASSERT_TRUE(playGame(1)) << logOf(second);
        const int64_t played = onlinematch::nowMs();
        *rate = played > firstPlayMs ? 1000.0 * (last - 1) / double(played - firstPlayMs) : 0;
        ASSERT_TRUE(backToTitle());
        ASSERT_TRUE(meetAtTheEnd(second.folder, 1)) << logOf(second);
        driver = nullptr;
        EXPECT_TRUE(pump([] { return !isRivalInRoom(); }, 120));
        ASSERT_EQ(endSecond(second, 60000), 0) << logOf(second);
        std::ifstream in(second.folder + "\\times.txt");
        int64_t confirm = 0, met = 0, first = 0;
        ASSERT_TRUE(in >> confirm >> met >> first) << "no times from the second process";
        ASSERT_GT(confirm, 0);
        *toBothIn = double(std::max(met, rivalMetMs) - confirm);
        *toFirstFrame = double(std::max(first, firstPlayMs) - confirm);
    }
};

class BenchRates : public BenchFirst, public ::testing::WithParamInterface<int> {};
class BenchTries : public BenchFirst, public ::testing::WithParamInterface<int> {};

TEST_P(BenchRates, OnlinePlayBesideALocalGameOfTheSameSeeds)
{
    double toBothIn = 0, toFirstFrame = 0;
    playOnline(kRateFrames, &toBothIn, &toFirstFrame, &g_onlineRate);
    if (HasFatalFailure())
        return;
    g_onlineFrames = last;
    // The host's seeds, characters and rules of that game.
    const uint16_t gameSeed = uint16_t(g_networkInf->outFirst.gameSeed);
    const uint16_t auxSeed = uint16_t(g_networkInf->outFirst.auxSeed);
    const GameStatusInf played = *getGameStatus();
    destroyNetwork();
    prepareVersus(4, 9);
    GameStatusInf& gs = *getGameStatus();
    gs.vsMode = 2;
    for (int s = 0; s < 2; ++s) {
        gs.sides[s].controlType = 1;
        gs.sideRules[s] = played.sideRules[s];
    }
    gs.vsRules = played.vsRules;
    g_randGameSeed.state = g_randGame.state = gameSeed;
    g_randAuxSeed.state = g_randAux.state = auxSeed;
    ASSERT_TRUE(startGame(kSceneGame));
    const int from = g_gameInf->frameTimer.current;
    const auto t0 = onlinematch::Clock::now();
    while (g_gameInf && g_gameInf->frameTimer.current < kRateFrames && !isRoundOver())
        ASSERT_TRUE(frame());
    const double s = std::chrono::duration<double>(onlinematch::Clock::now() - t0).count();
    g_localFrames = g_gameInf ? g_gameInf->frameTimer.current : 0;
    g_localRate = s > 0 ? (g_localFrames - from) / s : 0;
    printRates();
}

TEST_P(BenchTries, RoomConfirmToBothInItAndToTheFirstFrameOfPlay)
{
    double toBothIn = 0, toFirstFrame = 0, rate = 0;
    playOnline(kTryFrames, &toBothIn, &toFirstFrame, &rate);
    if (HasFatalFailure())
        return;
    g_toBothIn.push_back(toBothIn);
    g_toFirstFrame.push_back(toFirstFrame);
    std::printf("[ figures  ] try %zu: room confirm -> both in the room %.0f ms, -> first frame of "
                "play on both %.0f ms\n",
                g_toBothIn.size(), toBothIn, toFirstFrame);
    std::fflush(stdout);
    destroyNetwork();
}

// The game of the rates first: each try prints as it ends, so that a run
// cut short still shows what it measured.
INSTANTIATE_TEST_SUITE_P(Once, BenchRates, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Tries, BenchTries, ::testing::Range(0, kTries));

class BenchSecond : public SecondProcessPart {};

TEST_F(BenchSecond, PlaysAsTheFirstProcessSays)
{
    playAsSecond();
}

} // namespace twoprocess

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The second process runs only the test its command line names.
    if (!onlinematch::g_planSetting.empty())
        return RUN_ALL_TESTS();
    timeBeginPeriod(1);
    setLocalPadStates();
    g_makeNetworkLogic = &makeScripted;
    const int frames = 1200;
    std::printf("online exchange, %d frames per run, modelled rival\n", frames);
    std::printf("%-6s %-5s %10s %10s %14s\n", "link", "level", "wait p50", "wait p99", "held/1000");
    for (const bool lossy : {false, true})
        for (int level = 0; level <= 3; ++level) {
            const Figures f = run(level, lossy, frames);
            std::printf("%-6s %-5d %8.2f ms %8.2f ms %14.1f\n", lossy ? "lossy" : "clean", level,
                        f.p50, f.p99, f.heldPer1000);
        }
    timeEndPeriod(1);
    std::fflush(stdout);
    ::testing::GTEST_FLAG(filter) = "Once/BenchRates.*:Tries/BenchTries.*";
    const int rc = RUN_ALL_TESTS();
    twoprocess::printFigures();
    return rc == 0 ? 0 : 1;
}
