// The record exchange on a scripted peer: the hand-shake's flags, the
// cadence and the hold of each delay level, the queue's rules, sync steps
// and seeds, a rival that leaves, waits that fail, and damaged records.
#include "online_fixture.h"

#include "core/frameorder.h"
#include "game/base/status.h"
#include "loop_counts.h"

#include <functional>
#include <map>
#include <random>

using namespace onlinetest;

namespace {

int countRecords(const std::vector<SentRecord>& sent, bool first, size_t from = 0)
{
    int n = 0;
    for (size_t i = from; i < sent.size(); ++i)
        n += sent[i].first() == first;
    return n;
}

struct EdgeGame;

} // namespace

class Exchange : public OnlineTest {
protected:
    // In a room of two as player `nr`, with a mirroring rival attached.
    NetworkInf* paired(int nr = 1, int level = 1)
    {
        NetworkInf* n = create();
        joinRoom(n, nr);
        frame();
        EXPECT_EQ(n->state, kNetJoinedRoom);
        if (nr == 1)
            logic().rivalJoins(2);
        rival.nr = nr == 1 ? 2 : 1;
        rival.side = nr == 1 ? 1 : 0;
        rival.attach(&logic());
        n->delayLevel = level;
        return n;
    }
    void playBesideEdgeRival(int level,
                             const std::function<bool(const SentRecord&, EdgeGame&)>& link,
                             int* stepRecordsAfterPlay = nullptr);
    MirrorRival rival;
};

TEST_F(Exchange, HandshakeFlagsThenPerFrameRecordsAtEachLevelsCadence)
{
    struct Case {
        int level;
        int sendsIn30;
    } cases[] = {{0, 30}, {1, 30}, {2, 15}, {3, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        NetworkInf* n = paired(1, c.level);
        n->setSyncStep(2);
        frame();
        ASSERT_GE(logic().sent.size(), 1u);
        const SentRecord& first = logic().sent[0];
        ASSERT_TRUE(first.first());
        // Valid, side 0, step 2 announced, type 001, not yet ready.
        EXPECT_EQ(first.words[0], 0x1 | 0x4 | 0x20 | 0x80);
        EXPECT_EQ(first.words[1], 0);
        EXPECT_EQ(first.words[6], c.level);
        EXPECT_EQ(first.words[7], 1);
        EXPECT_TRUE(n->ready);
        EXPECT_TRUE(n->isBothReady());
        frames(5);
        // Once both are ready: per-frame records, ready, first sent, no type.
        const SentRecord& last = logic().sent.back();
        EXPECT_FALSE(last.first());
        EXPECT_EQ(last.words[0] & 0xf81, 0x401 | 0x800);
        const size_t from = logic().sent.size();
        frames(30);
        EXPECT_EQ(countRecords(logic().sent, false, from), c.sendsIn30);
        EXPECT_EQ(countRecords(logic().sent, true, from), 0);
        // Counters go up by one per record.
        for (size_t i = from + 1; i < logic().sent.size(); ++i)
            EXPECT_EQ(logic().sent[i].words[1], logic().sent[i - 1].words[1] + 1);
        // The rival's inputs arrive on the remote record.
        EXPECT_EQ(n->pads[1].current, uint32_t(rival.input(n->received.counter)));
        destroyNetwork();
    }
}

TEST_F(Exchange, TheGameIsHeldPastTheRivalsFramePlusTheAllowance)
{
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        NetworkInf* n = paired(1, level);
        frames(3);
        ASSERT_TRUE(n->isBothReady());
        logic().onSend = nullptr;
        int32_t own = 0;
        n->gameFrame = &own;
        const int allowance = g_networkLevels[level].allowance;
        for (const int ahead : {allowance, allowance + 1}) {
            n->received.frame = 100;
            own = 100 + ahead;
            int result = 0;
            // The hold is judged on a sending frame.
            for (int k = 0; k < 3; ++k) {
                n->sentThisFrame = 0;
                const size_t before = logic().sent.size();
                result = NetworkInf::sendFrame(n);
                if (logic().sent.size() > before)
                    break;
            }
            if (level == 0) // level 0 judges on the second call of the frame
                result = NetworkInf::sendFrame(n);
            EXPECT_EQ(result, ahead > allowance ? kChainStop : kChainNext) << ahead;
        }
        n->gameFrame = nullptr;
        destroyNetwork();
    }
}

namespace {

// A rival in play on a bad link: it has played every frame before `need` and
// plays on as the task's words come; each record of the task is answered
// with the rival's words from the frame the task waits for up to its own
// newest. Some first sendings of the task's words are lost, some of the
// rival's answers too, and now and then an old answer of the rival arrives
// late.
struct PlayRival {
    ScriptedLogic* logic = nullptr;
    int every = 1;
    // Both sides play the first frame with no buttons when there is a delay.
    int32_t silentFrame = -1;
    int32_t need = 0;
    int32_t counter = 1000;
    std::map<int32_t, int32_t> got;
    std::map<int32_t, int> seen; // sendings of each of the task's words
    std::vector<std::array<int32_t, kNetSendWords>> sentHere;
    std::mt19937 rng{7};
    static int32_t word(int32_t frame) { return (frame * 37) & 0x3ff; }
    int32_t wordAt(int32_t frame) const { return frame == silentFrame ? 0 : word(frame); }

    void answer(const SentRecord& r)
    {
        if (r.first())
            return;
        const int32_t f = r.words[2];
        if (seen[f]++ == 0 && f % 7 == 3)
            return; // lost on the way
        got[f] = r.words[3];
        while (got.count(need))
            need += every;
        const uint32_t step = uint32_t(r.words[0]) & (kNetStepMask | kNetFlagStepAnnounced);
        const int32_t flags = int32_t(kNetFlagValid | kNetFlagSide | kNetFlagReady | step);
        for (int32_t b = f; b <= need; b += every) {
            const std::array<int32_t, kNetSendWords> w = {flags, ++counter, b, wordAt(b)};
            sentHere.push_back(w);
            if (rng() % 6 == 0)
                continue; // lost on the way
            logic->deliver(w.data(), kNetSendWords, 2);
        }
        if (sentHere.size() > 20 && rng() % 5 == 0) {
            const auto& late = sentHere[sentHere.size() - 20];
            logic->deliver(late.data(), kNetSendWords, 2);
        }
    }
};

} // namespace

// In play, a word lost for a frame its sender has already moved past comes
// again: every wait sends again each own word the rival has not played, and
// late copies of old records do not hold the game back.
TEST_F(Exchange, InPlayALostWordIsSentAgainUntilTheRivalHasPlayedIt)
{
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        NetworkInf* n = paired(1, level);
        frames(8);
        ASSERT_TRUE(n->isBothReady());
        struct Game {
            NetworkInf* n;
            int32_t played;
            int wrong;
        } game{n, 10, 0};
        funcChainInf* node = newEnabledCalcNode(
            +[](void* p) {
                Game& g = *static_cast<Game*>(p);
                ++g.played;
                const int every = g_networkLevels[g.n->delayLevel].sendEvery;
                const int32_t block = g.played - (g.played - g.n->playFirstFrame) % every;
                const uint32_t want =
                    block == g.n->playFirstFrame && g.n->delayLevel ? 0 : PlayRival::word(block);
                g.wrong += g.n->pads[1].current != want;
                return int(kChainNext);
            },
            kCalcGame, &game);
        n->gameFrame = &game.played;
        n->startPlay();
        PlayRival player;
        player.logic = &logic();
        player.every = g_networkLevels[level].sendEvery;
        player.silentFrame = level ? n->playFirstFrame : -1;
        player.need = n->playFirstFrame + (level ? player.every : 0);
        logic().onSend = [&player](const SentRecord& r) { player.answer(r); };
        const int32_t end = game.played + 300;
        for (int k = 0; k < 2000 && game.played < end && n->state == kNetJoinedRoom; ++k)
            frame();
        EXPECT_EQ(n->state, kNetJoinedRoom);
        EXPECT_EQ(game.played, end);
        EXPECT_EQ(game.wrong, 0);
        removeChainNode(g_funcCtrl, node);
        n->gameFrame = nullptr;
        logic().onSend = nullptr;
        destroyNetwork();
    }
}

namespace {

// The other machine at the game's start and end, behind a link that loses
// records of this machine only: the game's last sync step, then play from
// `playFirst` to `lastFrame`, then out of play, then the next step. It
// sends its record of a step once it holds this machine's one before, and
// leaves the step on the one the exchange ends the step on; in play it
// answers as PlayRival does; its waits send again what it last sent.
struct EdgeRival {
    enum Phase { kStep, kPlay, kLeft };
    ScriptedLogic* logic = nullptr;
    int level = 0;
    int every = 1;
    int32_t stepFrame = 0;
    int32_t playFirst = 0;
    int32_t lastFrame = 0;
    Phase phase = kStep;
    bool gotFirst = false;
    // Its own step: the game's last; the next one follows this machine's.
    uint32_t stepBits = kNetFlagStepAnnounced | (4u << kNetStepShift);
    std::map<int32_t, bool> held;   // this machine's records of the step
    int32_t sent = 0;               // the newest own record of the step
    std::map<int32_t, int32_t> got; // this machine's words of play
    int32_t need = 0;
    int32_t counter = 1000;
    bool nextStep = false;
    bool copied = false;

    int32_t leaveOn() const
    {
        return level == 0 ? NetworkInf::kSyncFrames : NetworkInf::kSyncFrames - 1;
    }
    int32_t wordAt(int32_t f) const { return level && f == playFirst ? 0 : PlayRival::word(f); }
    int32_t flags(bool ready = true) const
    {
        return int32_t(kNetFlagValid | kNetFlagSide | (ready ? kNetFlagReady : 0u) | stepBits);
    }
    void put(int32_t c, int32_t frame, int32_t input)
    {
        const int32_t w[kNetSendWords] = {flags(gotFirst), c, frame, input};
        logic->deliver(w, kNetSendWords, 2);
    }
    void putFirst(const SentRecord& r)
    {
        const int32_t w[kNetFirstWords] = {flags() | int32_t(kNetTypeFirst),
                                           0,
                                           stepFrame,
                                           0,
                                           0x1234,
                                           0x5678,
                                           r.words[6],
                                           2,
                                           0x54,
                                           9,
                                           9};
        logic->deliver(w, kNetFirstWords, 2);
    }
    void playOn()
    {
        while (need <= lastFrame && got.count(need))
            need += every;
        if (need > lastFrame)
            phase = kLeft;
    }
    void take(const SentRecord& r)
    {
        if (phase == kLeft)
            stepBits = uint32_t(r.words[0]) & (kNetStepMask | kNetFlagStepAnnounced);
        const int32_t c = r.words[1], f = r.words[2];
        if (phase == kLeft) {
            // The next step: a plain mirror.
            if (r.first()) {
                nextStep = gotFirst = true;
                putFirst(r);
            } else if (nextStep) {
                put(c, f, 0);
            }
            return;
        }
        if (r.first()) {
            if (phase == kStep) {
                gotFirst = true;
                putFirst(r);
                if (sent == 0)
                    put(++sent, stepFrame, 0);
            }
            return;
        }
        if (f >= playFirst) {
            got[f] = r.words[3];
            if (phase == kPlay) {
                playOn();
                for (int32_t b = f; b <= need && b <= lastFrame; b += every)
                    put(++counter, b, wordAt(b));
            }
            return;
        }
        if (phase != kStep || c <= 0 || !gotFirst)
            return;
        held[c] = true;
        while (sent < NetworkInf::kSyncFrames && (sent == 0 || held.count(sent))) {
            ++sent;
            put(sent, stepFrame, 0);
        }
        if (held.count(leaveOn())) {
            phase = kPlay;
            need = playFirst + (level ? every : 0);
            playOn();
            for (int32_t b = playFirst; b <= need && b <= lastFrame; b += every)
                put(++counter, b, wordAt(b));
        }
    }
    // A resend tick of a wait.
    void tick()
    {
        if (phase == kStep && sent > 0) {
            if (sent > 1)
                put(sent - 1, stepFrame, 0);
            put(sent, stepFrame, 0);
        } else if (phase == kPlay) {
            put(++counter, need, wordAt(need));
            put(sent, stepFrame, 0); // a late copy of its step's last record
            copied = true;
        } else if (phase == kLeft && !nextStep) {
            put(0, -1, 0); // out of play, the exchange suspended
        }
    }
};

} // namespace

namespace {

// The game at the start and the end of play beside an EdgeRival: the last
// sync step, play from the rival's first frame to its last (each frame's
// remote word checked), then the exchange suspended as at a game's end.
struct EdgeGame {
    NetworkInf* n = nullptr;
    EdgeRival* rival = nullptr;
    int32_t played = 10;
    int phase = 0; // in the step, in play, play left
    int32_t lastFrame = 0;
    int wrong = 0;
    std::map<int32_t, int32_t> own;

    static int calc(void* p)
    {
        EdgeGame& g = *static_cast<EdgeGame*>(p);
        if (g.phase == 0) {
            g.n->gameFrame = &g.played;
            if (waitNetworkSyncStep(4))
                return int(kChainNext);
            g.n->startPlay();
            g.phase = 1;
            return int(kChainNext);
        }
        if (g.phase == 2)
            return int(kChainNext);
        ++g.played;
        const int every = g.rival->every;
        const int32_t block = g.played - (g.played - g.rival->playFirst) % every;
        g.wrong += g.n->pads[1].current != uint32_t(g.rival->wordAt(block));
        g.own[block] = g.n->ownInputApplied;
        if (g.played == g.lastFrame) {
            // The game ends: the exchange stays suspended.
            g.n->exchangeSuspended = 1;
            g.n->gameFrame = nullptr;
            g.phase = 2;
        }
        return int(kChainNext);
    }
};

} // namespace

// The game's last sync step, play and the next step beside an EdgeRival at
// `level`; `link` sees each record this machine sends first and returns true
// when the record is lost. Both must play the same words to the last frame
// and meet in the next step.
void Exchange::playBesideEdgeRival(int level,
                                   const std::function<bool(const SentRecord&, EdgeGame&)>& link,
                                   int* stepRecordsAfterPlay)
{
    NetworkInf* n = paired(1, level);
    EdgeRival rival;
    rival.logic = &logic();
    rival.level = level;
    rival.every = g_networkLevels[level].sendEvery;
    EdgeGame game;
    game.n = n;
    game.rival = &rival;
    rival.stepFrame = game.played;
    rival.playFirst = game.played + 1;
    rival.lastFrame = game.lastFrame = rival.playFirst + 40 * rival.every;
    funcChainInf* node = newEnabledCalcNode(&EdgeGame::calc, kCalcGame, &game);
    int stepAfterPlay = 0;
    logic().onSend = [&](const SentRecord& r) {
        if (rival.copied && game.phase == 1 && !r.first() && r.words[2] >= 0 &&
            r.words[2] < rival.playFirst)
            ++stepAfterPlay;
        if (!link(r, game))
            rival.take(r);
    };
    const int period = g_networkLevels[level].resendPeriod;
    g_onPoll = [&] {
        if (g_polls % period == 0)
            rival.tick();
    };
    int leftFrames = 0;
    for (int k = 0; k < 3000 && n->state == kNetJoinedRoom && leftFrames < 20; ++k) {
        g_padState[2].current = uint32_t(k * 13) & 0x3ff;
        frame();
        rival.tick();
        leftFrames += rival.phase == EdgeRival::kLeft && game.phase == 2;
    }
    EXPECT_EQ(n->state, kNetJoinedRoom);
    EXPECT_EQ(game.phase, 2);
    EXPECT_EQ(game.wrong, 0);
    EXPECT_EQ(rival.phase, EdgeRival::kLeft) << "the rival waits for frame " << rival.need;
    for (int32_t b = rival.playFirst + (level ? rival.every : 0); b <= game.lastFrame;
         b += rival.every)
        EXPECT_EQ(rival.got[b], game.own[b]) << b;
    // The next step is met on both sides.
    removeChainNode(g_funcCtrl, node);
    n->gameFrame = nullptr;
    int count = 0;
    while (rival.phase == EdgeRival::kLeft && waitNetworkSyncStep(1) && count < 600 &&
           n->state == kNetJoinedRoom) {
        frame();
        rival.tick();
        ++count;
    }
    EXPECT_LT(count, 600);
    EXPECT_EQ(n->state, kNetJoinedRoom);
    g_onPoll = nullptr;
    logic().onSend = nullptr;
    destroyNetwork();
    if (stepRecordsAfterPlay)
        *stepRecordsAfterPlay = stepAfterPlay;
}

// The link loses, in one direction, the last records of the game's sync
// step until this machine has gone on to play, or its word for the last
// frame of play until it has left play. The rival still waits for them,
// and gets them: this machine answers the records of the phase it left.
TEST_F(Exchange, ARivalStillWaitingInThePhaseThisMachineLeftGetsItsLastRecords)
{
    enum Lost { kStepEnd, kPlayEnd };
    for (const Lost lost : {kStepEnd, kPlayEnd})
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(testing::Message()
                         << (lost == kStepEnd ? "step end" : "play end") << ", level " << level);
            const int32_t leaveOn =
                level == 0 ? NetworkInf::kSyncFrames : NetworkInf::kSyncFrames - 1;
            int droppedLast = 0, stepAfterPlay = 0;
            playBesideEdgeRival(
                level,
                [&](const SentRecord& r, EdgeGame& game) {
                    const bool stepRecord = !r.first() && r.words[2] < game.rival->playFirst;
                    if (lost == kStepEnd && game.phase == 0 && stepRecord && r.words[1] >= leaveOn)
                        return true;
                    if (lost == kPlayEnd && game.phase == 1 && !r.first() &&
                        r.words[2] >= game.lastFrame) {
                        ++droppedLast;
                        return true;
                    }
                    return false;
                },
                &stepAfterPlay);
            // Late copies of the rival's step records are not answered once it plays.
            EXPECT_EQ(stepAfterPlay, 0);
            if (lost == kPlayEnd) {
                EXPECT_GT(droppedLast, 0);
            }
        }
}

// A first record of the rival's hand-shake comes again, late or doubled on
// the way, once both count the step's exchanges: early in the count and
// at its end, ready or not when it was sent. It must not restart the count
// on this machine alone: the rival counts on and waits for the next record,
// and both would stop at the step.
TEST_F(Exchange, ALateCopyOfTheRivalsFirstRecordDoesNotRestartTheCount)
{
    for (const bool ready : {true, false})
        for (const int32_t at : {3, NetworkInf::kSyncFrames - 2})
            for (int level = 0; level <= 3; ++level) {
                SCOPED_TRACE(testing::Message() << (ready ? "ready" : "not ready") << ", at " << at
                                                << ", level " << level);
                int copies = 0;
                playBesideEdgeRival(level, [&](const SentRecord& r, EdgeGame& game) {
                    if (game.phase == 0 && !r.first() && r.words[1] == at && copies == 0) {
                        const EdgeRival& rival = *game.rival;
                        const int32_t w[kNetFirstWords] = {rival.flags(ready) |
                                                               int32_t(kNetTypeFirst),
                                                           0,
                                                           rival.stepFrame,
                                                           0,
                                                           0x1234,
                                                           0x5678,
                                                           level,
                                                           2,
                                                           0x54,
                                                           9,
                                                           9};
                        logic().deliver(w, kNetFirstWords, 2);
                        ++copies;
                    }
                    return false;
                });
                EXPECT_EQ(copies, 1);
            }
}

TEST_F(Exchange, TheQueueKeepsOnePerCounterAndOnlyFiveAhead)
{
    NetworkInf* n = paired();
    frames(2);
    logic().onSend = nullptr;
    n->clearReceiveQueue();
    auto rec = [](int counter) {
        return std::array<int32_t, 4>{int32_t(0x401 | 0x2), counter, 10, 0x11};
    };
    for (int c : {3, 3, 8, 9, 2})
        logic().deliver(rec(c).data(), 4, 2);
    EXPECT_EQ(n->receiveQueue.count, 4);  // the second 3 was a duplicate
    logic().deliver(rec(4).data(), 4, 7); // not the rival
    EXPECT_EQ(n->receiveQueue.count, 4);
    EXPECT_EQ(n->refused[kNetFaultSender], 1);
    NetExchangeWords w{};
    w.counter = 3;
    EXPECT_TRUE(netTakeQueued(n->receiveQueue, w));
    EXPECT_EQ(w.newest[1], 3);
    // 2 was stale, 9 six ahead: dropped; 8, five ahead, waits.
    ASSERT_EQ(n->receiveQueue.count, 1);
    EXPECT_EQ(n->receiveQueue.items[0].words[1], 8);
}

// A hand-shake taken from the queue restarts the count at 0. A frame record
// kept for the old count (8, two ahead of 6) lies out of the new count's
// reach and goes; left queued, the next poll, where a count of 0 takes any
// record, would take it as the newest.
TEST(ExchangeQueue, AHandShakeDropsWhatTheNewCountCannotReach)
{
    NetRecordQueue queue;
    NetQueuedRecord frameRecord{{0x401 | 0x2, 8, 10, 0x11}, 4};
    NetQueuedRecord inReach{{0x401 | 0x2, 3, 10, 0x11}, 4};
    NetQueuedRecord first{
        {0x401 | int32_t(kNetTypeFirst), 0, 0, 0, 0x1234, 0x5678, 1, 2, 0x54, 9, 9},
        kNetFirstWords};
    ASSERT_TRUE(queue.push(frameRecord));
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(inReach));
    NetExchangeWords w{};
    w.counter = 6;
    // The hand-shake is of a step other than this machine's: no late copy of one taken.
    w.ownFlags = 1 << kNetStepShift;
    EXPECT_TRUE(netTakeQueued(queue, w));
    EXPECT_EQ(w.counter, 0);
    ASSERT_EQ(queue.count, 1);
    EXPECT_EQ(queue.items[0].words[1], 3);

    // Behind the next step's hand-shake, a late copy of this machine's own
    // step's stays late though the count was just reset.
    NetQueuedRecord lateCopy = first;
    lateCopy.words[0] = 0x401 | int32_t(kNetTypeFirst) | (1 << kNetStepShift);
    lateCopy.words[4] = 0x4321;
    queue.clear();
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(lateCopy));
    w.counter = 6;
    EXPECT_TRUE(netTakeQueued(queue, w));
    EXPECT_EQ(w.counter, 0);
    EXPECT_EQ(w.first[4], 0x1234);
    EXPECT_EQ(queue.count, 0);
}

TEST_F(Exchange, SyncStepsAndTheHostsSeedsOnBothSides)
{
    {
        NetworkInf* n = create();
        joinRoom(n, 1);
        frame();
        EXPECT_EQ(waitNetworkSyncStep(1), 0); // alone in the room
        destroyNetwork();
    }
    for (const int nr : {1, 2}) {
        SCOPED_TRACE(nr);
        g_randGameSeed.state = 0x0abc;
        g_randAuxSeed.state = 0x0def;
        paired(nr);
        EXPECT_EQ(waitNetworkSyncStep(1), 1);
        int frames60 = 0;
        while (waitNetworkSyncStep(1) && frames60 < 200) {
            frame();
            ++frames60;
        }
        EXPECT_GE(frames60, NetworkInf::kSyncFrames - 2);
        EXPECT_LT(frames60, 200);
        g_randGame.state = g_randAux.state = 0;
        applyNetworkSeeds();
        const int32_t game = nr == 1 ? 0x0abc : rival.gameSeed;
        const int32_t aux = nr == 1 ? 0x0def : rival.auxSeed;
        EXPECT_EQ(g_randGame.state, game);
        EXPECT_EQ(g_randGameSeed.state, game);
        EXPECT_EQ(g_randAux.state, aux);
        EXPECT_EQ(g_randAuxSeed.state, aux);
        destroyNetwork();
    }
}

// Both machines leave a sync step on the same exchange number, not after as
// many frames of their own: at the middle level an exchange comes every
// second frame, and the step still lasts 60 exchanges.
TEST_F(Exchange, ASyncStepEndsOnTheSixtiethExchangeOnBothMachines)
{
    NetworkInf* n = paired(1, 2);
    frames(8);
    ASSERT_TRUE(n->isBothReady());
    int count = 0;
    while (waitNetworkSyncStep(1) && count < 400) {
        frame();
        ++count;
    }
    EXPECT_EQ(n->exchangeCounter, NetworkInf::kSyncFrames);
    EXPECT_GE(count, 2 * NetworkInf::kSyncFrames - 4);
    EXPECT_LT(count, 400);
}

// The character page's step 2 is followed by the game's 4. A rival that has
// left step 2 and gone on to 4 a frame early must not hold this machine on
// the page it has itself left, or it would never reach step 4 and both would
// wait for good.
TEST_F(Exchange, ALeftStepHoldsNoMoreWhenTheRivalGoesOnPastTheNext)
{
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        NetworkInf* n = paired(1, level);
        frames(8);
        int count = 0;
        while (waitNetworkSyncStep(2) && count < 400) {
            frame();
            ++count;
        }
        ASSERT_LT(count, 400);
        rival.goneOnToStep = 4;
        frames(8);
        ASSERT_EQ((uint32_t(n->received.flags) & kNetStepMask) >> kNetStepShift, 4u);
        EXPECT_EQ(waitNetworkSyncStep(2), 0);
        // The next step is announced anew and waited for.
        rival.goneOnToStep = -1;
        EXPECT_EQ(waitNetworkSyncStep(4), 1);
        destroyNetwork();
        rival = MirrorRival();
    }
}

TEST_F(Exchange, ARivalWhoLeavesResetsSideAndLevel)
{
    NetworkInf* n = paired(2, 3);
    frames(6);
    EXPECT_EQ(n->side, 1);
    EXPECT_EQ(g_padStates[1], &n->pads[1]);
    logic().rivalLeaves(1);
    frame();
    EXPECT_EQ(n->side, 0);
    EXPECT_EQ(n->delayLevel, 1);
    EXPECT_EQ(n->ready, 0);
    EXPECT_EQ(g_padStates[1], &g_padState[1]);
}

TEST_F(Exchange, FailedWaitsAndEndlessMismatchesLeaveTheRoom)
{
    // A silent rival: 35 waits of 201 polls in one frame, each after a first
    // record and with six resends, then the room is left.
    NetworkInf* n = paired();
    rival.silent = true;
    frame();
    EXPECT_EQ(n->state, kNetLeavingRoom);
    EXPECT_EQ(n->resultCode, kNetResultFailed);
    EXPECT_EQ(g_polls, NetworkInf::kMaxFailedWaits * (NetworkInf::kWaitPolls + 1));
    EXPECT_EQ(countRecords(logic().sent, true), NetworkInf::kMaxFailedWaits);
    EXPECT_EQ(countRecords(logic().sent, false), NetworkInf::kMaxFailedWaits * 6);
    destroyNetwork();

    // A rival that answers but never gets ready.
    rival = MirrorRival();
    n = paired();
    rival.answerFirstsOnly = true;
    logic().onSend = [this](const SentRecord& r) {
        if (!r.first())
            return;
        int32_t w[kNetFirstWords] = {0x1 | 0x2 | 0x80, 0, -1, 0, 1, 2, 1, 2, 0, 0, 0};
        logic().deliver(w, kNetFirstWords, 2);
    };
    frame();
    EXPECT_EQ(n->state, kNetLeavingRoom);
    EXPECT_EQ(n->mismatches, NetworkInf::kMaxMismatches);
    EXPECT_EQ(n->resultCode, kNetResultFailed);
}

// Damaged records from the rival: every truncation of a good one and seeded
// mutations of words, keys and types are refused or queued only when every
// word is in range; the queue stays bounded and nothing the game reads moves.
TEST_F(Exchange, DamagedRecordsAreRefusedAndTheQueueStaysBounded)
{
    NetworkInf* n = paired();
    frames(2);
    logic().onSend = nullptr;
    n->clearReceiveQueue();
    GameStatusInf& gs = *getGameStatus();
    const uint32_t rules = gs.vsRules;
    const RandInf game = g_randGame, aux = g_randAux;
    const PadStateInf remote = n->pads[1];
    const int32_t good[kNetFirstWords] = {
        0x1 | 0x2 | 0x80 | 0x400, 0, 5, 0x13, 0x1234, 0x5678, 2, 2, 0x54, 9, 9};
    const int32_t frameRecord[kNetSendWords] = {0x1 | 0x2 | 0x400, 4, 5, 0x13};
    for (int cut = 0; cut < kNetFirstWords; ++cut)
        logic().deliver(good, cut, 2);
    for (int cut = 0; cut < kNetSendWords; ++cut)
        logic().deliver(frameRecord, cut, 2);
    EXPECT_EQ(n->receiveQueue.count, 0);
    EXPECT_EQ(n->refused[kNetFaultMissingKey], kNetFirstWords + kNetSendWords);
    // Not an integer dictionary at all.
    g_networkLogicInf->onDirectMessage(Common::ValueObject<int>(5), 2, false);
    Common::Dictionary<int, JString> texts;
    texts.put(0, L"x");
    g_networkLogicInf->onDirectMessage(Common::ValueObject<Common::Dictionary<int, JString>>(texts),
                                       2, true);
    EXPECT_EQ(n->receiveQueue.count, 0);

    std::mt19937 rng(59);
    const int rounds = loopCount(100000);
    for (int i = 0; i < rounds; ++i) {
        const bool first = rng() & 1;
        int32_t w[kNetFirstWords];
        std::memcpy(w, good, sizeof w);
        if (!first)
            std::memcpy(w, frameRecord, sizeof frameRecord);
        const int count = first ? kNetFirstWords : kNetSendWords;
        const int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k) {
            const int at = int(rng() % unsigned(count));
            switch (rng() % 4) {
            case 0:
                w[at] = int32_t(rng());
                break;
            case 1:
                w[at] ^= int32_t(1u << (rng() % 32));
                break;
            case 2:
                w[at] = int32_t(rng() % 8) - 2;
                break;
            default:
                w[at] += 1;
                break;
            }
        }
        if (!first)
            w[1] = int32_t(rng() % 2048) - 8; // many counters: fills the queue
        logic().deliver(w, count, rng() % 16 ? 2 : int(rng() % 4));
        ASSERT_LE(n->receiveQueue.count, kNetQueueSize);
    }
    EXPECT_GT(n->receiveQueue.count, 0);
    for (int i = 0; i < n->receiveQueue.count; ++i) {
        const NetQueuedRecord& r = n->receiveQueue.items[i];
        EXPECT_EQ(uint32_t(r.words[0]) & ~0xfffu, 0u);
        EXPECT_GE(r.words[1], 0);
        EXPECT_GE(r.words[2], -1);
        EXPECT_EQ(uint32_t(r.words[3]) & ~kNetInputMask, 0u);
        if (r.isFirst()) {
            EXPECT_TRUE(r.words[4] >= 0 && r.words[4] <= 0xffff);
            EXPECT_TRUE(r.words[6] >= 0 && r.words[6] <= 3);
            EXPECT_EQ(r.words[7], 2);
            EXPECT_TRUE(netRulesValid(&r.words[8]));
        }
    }
    EXPECT_EQ(gs.vsRules, rules);
    EXPECT_EQ(g_randGame.state, game.state);
    EXPECT_EQ(g_randAux.state, aux.state);
    EXPECT_EQ(std::memcmp(&n->pads[1], &remote, sizeof remote), 0);
    // One pass of the exchange over what was queued ends in a bounded time.
    frame();
    EXPECT_LE(n->receiveQueue.count, kNetQueueSize);
}
