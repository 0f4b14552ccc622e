// The online exchange's waits: the network task in a room of two on a
// scripted matchmaking peer, against a rival that answers every record over
// a modelled link (clean: 0-1 ms; lossy: 10 % dropped, 0-40 ms, reordered,
// 5 % twice). Real 1 ms polls. Prints, per delay level, the time the state
// node spends per frame (p50, p99) and the frames held back per 1,000.

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/pad.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "lossy_link.h"
#include "online/online_support.h"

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

int main()
{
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
    return 0;
}
