// Two processes of this program play each other through the local stand-in
// service: the name server over secure WebSocket, a room of two and a
// punched path. At every delay level both sides play a run of frames with
// inputs of their own and must see the same pair of words for every
// exchange number and the same seeds; once more through a lossy stage in
// front of the puncher's socket. Then the second process leaves, and a
// third one is killed in the middle of play.
#include "online_fixture.h"

#include "core/frameorder.h"

#include "live_client.h"
#include "lossy_socket.h"
#include "test_support.h"
#include "loop_counts.h"
#include "nimbra/standin_client.h"
#include "nimbra/test_certificate.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace onlinetest;
using nimbratest::Standin;

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// The real client on the real peer; counts the first records sent.
class LiveLogic : public NetworkLogicInf {
public:
    explicit LiveLogic(bool lossy)
        : NetworkLogicInf(&ScriptedLogic::quiet(), nullptr, nullptr,
                          lossy ? &makeLossySocket : nullptr, nullptr)
    {
    }
    int sendRecord() override
    {
        // A first record counts while the rival is at this side's step: when
        // it has moved on to the next level's step, first records are due.
        const int* flags = sendDict.getValue(0);
        const NetworkInf* n = g_networkInf;
        if (flags && (*flags & int(kNetTypeMask)) == int(kNetTypeFirst) && n &&
            ((n->received.flags ^ n->outRecord.flags) & int(kNetStepMask)) == 0)
            ++firstRecords;
        return NetworkLogicInf::sendRecord();
    }
    int firstRecords = 0;
};

bool g_lossy = false;
NetworkLogicInf* makeLive()
{
    return new LiveLogic(g_lossy);
}

std::string envText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Per level: the pair (own word, rival's word) of every exchange number,
// and the seeds both applied.
struct SideLog {
    std::map<int, std::map<int, std::pair<uint32_t, uint32_t>>> pairs;
    std::map<int, std::pair<int, int>> seeds;
    int firstAfterReady = 0;
    bool consistent = true;
};

void writeLog(const SideLog& log, const std::string& path)
{
    std::ofstream out(path + ".tmp");
    for (const auto& [level, pairs] : log.pairs)
        for (const auto& [counter, p] : pairs)
            out << "P " << level << ' ' << counter << ' ' << p.first << ' ' << p.second << '\n';
    for (const auto& [level, s] : log.seeds)
        out << "S " << level << ' ' << s.first << ' ' << s.second << '\n';
    out << "F " << log.firstAfterReady << ' ' << (log.consistent ? 1 : 0) << '\n';
    out.close();
    MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool readLog(const std::string& path, SideLog& log)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        char kind = 0;
        s >> kind;
        if (kind == 'P') {
            int level, counter;
            uint32_t a, b;
            s >> level >> counter >> a >> b;
            log.pairs[level][counter] = {a, b};
        } else if (kind == 'S') {
            int level, g, x;
            s >> level >> g >> x;
            log.seeds[level] = {g, x};
        } else if (kind == 'F') {
            int ok = 0;
            s >> log.firstAfterReady >> ok;
            log.consistent = ok != 0;
            ended = true;
        }
    }
    return ended;
}

class OnlineLive : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        static std::wstring nameServer;
        nameServer = livetest::standinAddress("name-wss").cstr();
        globals.set(g_networkNameServer, nameServer.c_str());
        globals.set(g_makeNetworkLogic, &makeLive);
        globals.set(
            g_networkPollSleep, +[] { Sleep(1); });
        globals.keep(g_lossOn);
        livetest::useStandinStun(false);
    }

    // Frames until `done`, with this side's input for each frame; false
    // once `seconds` and as many frames as a quiet machine plays in them (60
    // a second) have passed, so a loaded machine's slower frames do not count
    // against the rival.
    bool runUntil(const std::function<bool()>& done, int seconds)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        const long long frameBound = 60LL * seconds;
        for (long long frames = 0; !done(); ++frames) {
            if ((Clock::now() > end && frames >= frameBound) || !g_networkInf)
                return false;
            g_padState[2].current = inputFor(frameNo++);
            // The task's time-outs count frames: outside play a frame lasts
            // as long as the game's; in play the exchange's waits pace it.
            const bool playing = g_networkInf->state == kNetJoinedRoom;
            frame();
            Sleep(playing ? 0 : 16);
        }
        return true;
    }
    uint32_t inputFor(int f) const { return uint32_t((f * 2654435761u) >> (8 + role * 3)) & 0xff; }

    // Connected and in the named room with a rival, hand-shake done.
    bool enter(const std::string& room)
    {
        NetworkInf* n = createNetwork();
        if (!n)
            return false;
        std::snprintf(n->roomName, sizeof n->roomName, "%s", room.c_str());
        std::snprintf(n->playerName, sizeof n->playerName, "%s", role ? "two" : "one");
        if (!runUntil([n] { return n->state == kNetConnected; }, 60))
            return false;
        requestCreateRoom();
        return runUntil([n] { return n->state == kNetJoinedRoom; }, 60);
    }
    bool matched(int seconds)
    {
        NetworkInf* n = g_networkInf;
        return runUntil([n] { return isRivalInRoom() && n->matched && n->isBothReady(); }, seconds);
    }

    // Every level: the sync step, then `count` frames of play.
    bool play(SideLog& log, int count)
    {
        NetworkInf* n = g_networkInf;
        LiveLogic& live = static_cast<LiveLogic&>(*g_networkLogicInf);
        for (int level = 0; level <= 3; ++level) {
            n->delayLevel = level;
            if (!runUntil([level] { return waitNetworkSyncStep(level + 1) == 0; }, 120))
                return false;
            // The game's frame: counts only the frames that were not held.
            int32_t played = 0;
            funcChainInf* game = newEnabledCalcNode(
                +[](void* p) {
                    ++*static_cast<int32_t*>(p);
                    return int(kChainNext);
                },
                kCalcGame, &played);
            n->gameFrame = &played;
            const int firsts = live.firstRecords;
            auto& pairs = log.pairs[level];
            int last = 0;
            bool recording = true;
            const bool ok = runUntil(
                [&] {
                    const int c = n->received.counter;
                    if (recording && c > 0 && n->isBothReady()) {
                        // A restarted count (the other side moved on) ends
                        // the run of this level.
                        if (c < last)
                            recording = false;
                        else {
                            const auto p =
                                std::make_pair(uint32_t(n->ownInputApplied), n->pads[1].current);
                            const auto [at, fresh] = pairs.emplace(c, p);
                            if (!fresh && at->second != p)
                                log.consistent = false;
                            last = c;
                        }
                    }
                    return played >= count;
                },
                600);
            removeChainNodeLocked(g_funcCtrl, game);
            n->gameFrame = nullptr;
            log.firstAfterReady += live.firstRecords - firsts;
            applyNetworkSeeds();
            log.seeds[level] = {g_randGame.state, g_randAux.state};
            if (!ok)
                return false;
        }
        return true;
    }

    int role = 0;
    int frameNo = 0;
};

// Frames per level: the lossy run waits out every lost record, so it runs a
// third of the clean run's frames at the default loop setting.
int framesPerLevel(bool lossy)
{
    return loopCount(lossy ? 1000 : 3000);
}

std::string selfPath()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

// Starts this program as side `role` of the room; the process handle.
HANDLE startSide(const std::string& room, const std::string& mode, const std::string& log)
{
    SetEnvironmentVariableA("VEMO_ONLINE_ROOM", room.c_str());
    SetEnvironmentVariableA("VEMO_ONLINE_MODE", mode.c_str());
    SetEnvironmentVariableA("VEMO_ONLINE_LOG", log.c_str());
    std::string cmd = "\"" + selfPath() + "\" --gtest_filter=OnlineLive.SecondSide";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("VEMO_ONLINE_MODE", nullptr);
    if (!ok)
        return nullptr;
    endWithThisProgram(pi.hProcess);
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string roomName(const char* base)
{
    return std::string(base) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(nowMs());
}

} // namespace

// The second process: plays as told by the first and writes its log.
TEST_F(OnlineLive, SecondSide)
{
    const std::string mode = envText("VEMO_ONLINE_MODE");
    if (mode.empty())
        GTEST_SKIP() << "started by OnlineLive.TwoProcesses only";
    REQUIRE_STANDIN();
    role = 1;
    g_lossy = mode == "lossy";
    g_lossSeed = 2;
    ASSERT_TRUE(enter(envText("VEMO_ONLINE_ROOM")));
    ASSERT_TRUE(matched(60));
    if (mode == "kill") {
        // Plays until the first process ends it.
        runUntil([] { return false; }, 120);
        return;
    }
    g_lossOn = g_lossy;
    SideLog log;
    const bool played = play(log, framesPerLevel(g_lossy));
    writeLog(log, envText("VEMO_ONLINE_LOG"));
    ASSERT_TRUE(played);
    // Leaves; the first process sees its rival go.
    requestLeaveRoom();
    runUntil([] { return g_networkInf->state == kNetConnected; }, 30);
}

TEST_F(OnlineLive, TwoProcessesPlayTheSameFrames)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(installStandinCertificate(Standin::get().dir));
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const bool lossy : {false, true}) {
        SCOPED_TRACE(lossy ? "lossy" : "clean");
        g_lossy = lossy;
        g_lossSeed = 1;
        g_lossOn = false;
        const std::string room = roomName(lossy ? "lossy" : "clean");
        const std::string logPath = std::string(temp) + room + ".log";
        ASSERT_TRUE(enter(room));
        NetworkInf* n = g_networkInf;
        EXPECT_EQ(n->side, 0);
        HANDLE other = startSide(room, lossy ? "lossy" : "clean", logPath);
        ASSERT_TRUE(other);
        ASSERT_TRUE(matched(120));
        g_lossOn = lossy;
        SideLog mine;
        const auto start = Clock::now();
        const bool played = play(mine, framesPerLevel(lossy));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("[          ] %s: 4 levels of %d frames in %.1f s\n", lossy ? "lossy" : "clean",
                    framesPerLevel(lossy), seconds);
        EXPECT_TRUE(played);
        // The other leaves: this side is the first player again, level 1.
        EXPECT_TRUE(runUntil([] { return !isRivalInRoom(); }, 60));
        frame();
        EXPECT_EQ(n->side, 0);
        EXPECT_EQ(n->delayLevel, 1);
        EXPECT_EQ(n->state, kNetJoinedRoom);
        WaitForSingleObject(other, 60000);
        DWORD code = 1;
        GetExitCodeProcess(other, &code);
        CloseHandle(other);
        EXPECT_EQ(code, 0u);
        SideLog theirs;
        ASSERT_TRUE(readLog(logPath, theirs));
        DeleteFileA(logPath.c_str());
        EXPECT_TRUE(mine.consistent);
        EXPECT_TRUE(theirs.consistent);
        EXPECT_EQ(mine.firstAfterReady, 0);
        EXPECT_EQ(theirs.firstAfterReady, 0);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE(level);
            int same = 0, differ = 0;
            for (const auto& [counter, p] : mine.pairs[level]) {
                const auto it = theirs.pairs[level].find(counter);
                if (it == theirs.pairs[level].end())
                    continue;
                (p.first == it->second.second && p.second == it->second.first ? same : differ)++;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_GE(same, framesPerLevel(lossy) / (level + 1) / 2);
            EXPECT_EQ(mine.seeds[level], theirs.seeds[level]);
        }
        destroyNetwork();
        g_lossOn = false;
    }
}

TEST_F(OnlineLive, AKilledRivalIsLeftAfterTheFailedWaits)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(installStandinCertificate(Standin::get().dir));
    g_lossy = false;
    const std::string room = roomName("killed");
    ASSERT_TRUE(enter(room));
    HANDLE other = startSide(room, "kill", "");
    ASSERT_TRUE(other);
    ASSERT_TRUE(matched(120));
    NetworkInf* n = g_networkInf;
    ASSERT_TRUE(runUntil([n] { return n->received.counter > 30; }, 60));
    TerminateProcess(other, 9);
    WaitForSingleObject(other, 10000);
    CloseHandle(other);
    // Either the waits fail and this side leaves, or the service says the
    // rival is gone first: either way the records are the local ones again.
    const auto killed = Clock::now();
    EXPECT_TRUE(runUntil([n] { return n->state != kNetJoinedRoom || !isRivalInRoom(); }, 120));
    std::printf("[          ] %s after %.1f s (result code %d)\n",
                n->state == kNetJoinedRoom ? "the service said the rival left"
                                           : "left the room after the failed waits",
                std::chrono::duration<double>(Clock::now() - killed).count(), n->resultCode);
    frame();
    EXPECT_EQ(g_padStates[0], &g_padState[0]);
    EXPECT_EQ(g_padStates[1], &g_padState[1]);
}
