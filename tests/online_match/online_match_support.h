// The two-process set-up of the online matches, shared by their test and
// the exchange benchmark: each process is the whole game on the demo data
// with a user folder of its own (the second is this program again, started
// by the first), the stand-in service as the matchmaking service, a player
// on the title's pages, the CPU words fed through the exchange, and the
// determinism check's per-kind digests after every calc pass of play.
#pragma once

#include "match_support.h"

#include "kind_digests.h"
#include "live_client.h"
#include "loop_counts.h"
#include "lossy_socket.h"
#include "nimbra/standin_client.h"
#include "nimbra/test_certificate.h"
#include "test_support.h"

#include "game_start.h"

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/input.h"
#include "core/log.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/window.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/front/title.h"
#include "game/match/game.h"
#include "game/net/netmsg.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "game/net/textentry.h"
#include "game/player/cpu.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace onlinematch {

using nimbratest::Standin;

using Clock = std::chrono::steady_clock;

inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// What a pair of processes plays: the room (empty: a random room), the delay
// level, a lossy stage in front of the puncher's socket, the games played in
// the room, how the second process ends, and whether the players go through
// the title's pages (the room name typed, the delay and the characters
// chosen with buttons) or the test sets what the pages would.
enum EndInf { kPlayOut = 0, kRivalLeaves = 1, kRivalKilled = 2 };
struct PlanInf {
    std::string room;
    int level = 1;
    bool lossy = false;
    int games = 1;
    int end = kPlayOut;
    bool pages = false;
    int frames = 0; // frames of play per game; 0: N
};

inline std::string planText(const PlanInf& p)
{
    return (p.room.empty() ? std::string("-") : p.room) + " " + std::to_string(p.level) + " " +
           std::to_string(p.lossy ? 1 : 0) + " " + std::to_string(p.games) + " " +
           std::to_string(p.end) + " " + std::to_string(p.pages ? 1 : 0) + " " +
           std::to_string(p.frames);
}

inline bool planFrom(const std::string& text, PlanInf* p)
{
    std::istringstream s(text);
    int lossy = 0;
    int pages = 0;
    if (!(s >> p->room >> p->level >> lossy >> p->games >> p->end >> pages >> p->frames))
        return false;
    if (p->room == "-")
        p->room.clear();
    p->lossy = lossy != 0;
    p->pages = pages != 0;
    return p->level >= 0 && p->level <= 3 && p->games >= 1 && p->frames >= 0;
}

inline const char* const kPlanVariable = "VEMO_MATCH_PLAN";
inline const char* const kDigestVariable = "VEMO_MATCH_DIGESTS";

// Read once: starting the second process changes the variables.
inline const std::string g_planSetting =
    std::getenv(kPlanVariable) ? std::getenv(kPlanVariable) : "";
inline const std::string g_digestSetting =
    std::getenv(kDigestVariable) ? std::getenv(kDigestVariable) : "";

// Frames of play per game: N, or to the match's end.
inline int playFrames()
{
    return loopCount(1800);
}
// The play frame at which the second process leaves or is killed.
constexpr int kEndFrame = 300;

inline int g_role = 0;

// Progress on standard error (the second process's goes to its log), so that
// a stalled run shows where it stands.
inline void note(const char* what, int a = 0, int b = 0)
{
    static const auto t0 = Clock::now();
    std::fprintf(stderr, "[%7.1f s] role %d: %s %d %d\n",
                 std::chrono::duration<double>(Clock::now() - t0).count(), g_role, what, a, b);
    std::fflush(stderr);
}

// Silent, unless VEMO_ONLINE_DEBUG is set.
class QuietOutput : public OutputListener {
public:
    void write(const Corvane::Common::JString&) override {}
    void writeLine(const Corvane::Common::JString& text) override
    {
        if (std::getenv("VEMO_ONLINE_DEBUG"))
            std::fprintf(stderr, "status: %ls\n", text.cstr());
    }
    void logOutput(int level, const Corvane::Common::JString& line) override
    {
        if (std::getenv("VEMO_ONLINE_DEBUG"))
            OutputListener::logOutput(level, line);
    }
};

inline QuietOutput g_quiet;
inline bool g_lossy = false;

// The real client; on a lossy plan its puncher socket goes through the stage.
class LiveLogic : public NetworkLogicInf {
public:
    LiveLogic()
        : NetworkLogicInf(&g_quiet, nullptr, nullptr, g_lossy ? &makeLossySocket : nullptr, nullptr)
    {
    }
    int sendRecord() override
    {
        ++sent;
        return NetworkLogicInf::sendRecord();
    }
    int sent = 0; // records sent, for the progress lines
};

inline int recordsSent()
{
    return g_networkLogicInf ? static_cast<LiveLogic*>(g_networkLogicInf)->sent : 0;
}

// The end of the game's log, where the exchange says why it gave up.
inline std::string logTail()
{
    const std::string& t = g_logBuffer.text;
    return t.size() > 600 ? t.substr(t.size() - 600) : t;
}

inline NetworkLogicInf* makeLive()
{
    return new LiveLogic;
}

// ---- the CPU words through the exchange ------------------------------------

inline uint32_t g_feedWord = 0;
// Buttons pressed on the machine's own input for one frame (the input task
// works out the record's presses before the seam runs).
inline uint32_t g_feedPressed = 0;
inline uint32_t g_heldWords[2] = {};
inline bool g_seamOn = false;

inline bool onlinePlay()
{
    return g_seamOn && g_gameInf && !isGameBuilding() && g_networkInf &&
           g_padStates[1] == &g_networkInf->pads[1];
}

// A button now and then that only this machine presses.
inline uint32_t extraButton(int frame)
{
    const uint32_t h = (uint32_t(frame) * 2654435761u) ^ (uint32_t(g_role + 1) * 0x9E3779B9u);
    return (h >> 13) % 23 == 0 ? uint32_t{kButtonSlow} : 0u;
}

// After the input task, before the exchange samples the machine's input.
inline int feedInput(void*)
{
    g_padState[2].current = g_feedWord;
    g_padState[2].pressed |= g_feedPressed;
    g_feedPressed = 0;
    return kChainNext;
}

// After the game task, before the CPU: the words the exchange applied.
inline int keepExchangeWords(void*)
{
    if (onlinePlay())
        for (int s = 0; s < 2; ++s)
            g_heldWords[s] = g_padStates[s]->current;
    return kChainNext;
}

// After the CPU: its word of the local side becomes the machine's input,
// and the records get back what the exchange put there.
inline int routeCpuWord(void*)
{
    if (!onlinePlay())
        return kChainNext;
    const int own = g_networkInf->side;
    const CPUInf* cpu = sideTaskRow(own)->cpu;
    const uint32_t word = cpu ? cpu->word : 0u;
    g_feedWord = (word | extraButton(g_gameInf->frameTimer.current)) & kNetInputMask;
    for (int s = 0; s < 2; ++s)
        g_padStates[s]->current = g_heldWords[s];
    return kChainNext;
}

// ---- digests ---------------------------------------------------------------

struct FrameRec {
    int game;
    int frame;
    FrameDigest digest;
};

// The generators' draw counters also count the draws of the title, which
// differ by how long each machine waited there: only their states count.
inline FrameDigest digestOfPlay()
{
    RandInf* gens[] = {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed};
    uint32_t calls[4];
    for (int i = 0; i < 4; ++i) {
        calls[i] = gens[i]->calls;
        gens[i]->calls = 0;
    }
    FrameDigest d = digestNow();
    for (int i = 0; i < 4; ++i)
        gens[i]->calls = calls[i];
    return d;
}

inline bool writeDigests(const std::vector<FrameRec>& frames, const std::string& path)
{
    std::ofstream out(path + ".tmp");
    for (const FrameRec& r : frames) {
        out << r.game << ' ' << r.frame;
        for (uint64_t v : r.digest)
            out << ' ' << std::hex << v << std::dec;
        out << '\n';
    }
    out.close();
    return out.good() &&
           MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

inline bool readDigests(const std::string& path, std::vector<FrameRec>* frames)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        FrameRec r{};
        if (!(s >> r.game >> r.frame))
            return false;
        uint64_t v;
        while (s >> std::hex >> v)
            r.digest.push_back(v);
        if (r.digest.size() != slots().size())
            return false;
        frames->push_back(std::move(r));
    }
    return true;
}

// Empty when both agree on every frame both played; else the first
// difference: its frame and every kind that differs there.
inline std::string firstDifference(const std::vector<FrameRec>& a, const std::vector<FrameRec>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i].game != b[i].game || a[i].frame != b[i].frame)
            return "the frames run apart at entry " + std::to_string(i) + ": game " +
                   std::to_string(a[i].game) + " frame " + std::to_string(a[i].frame) +
                   " here, game " + std::to_string(b[i].game) + " frame " +
                   std::to_string(b[i].frame) + " there";
        std::string kinds;
        for (size_t k = 0; k < a[i].digest.size(); ++k)
            if (sharedByMachines(k) && a[i].digest[k] != b[i].digest[k])
                kinds += (kinds.empty() ? "" : ", ") + slotName(k);
        if (!kinds.empty())
            return "game " + std::to_string(a[i].game) + " differs first at frame " +
                   std::to_string(a[i].frame) + " in " + kinds;
    }
    return "";
}

// ---- a player on the title's pages -----------------------------------------

// The virtual key that types `c` without Shift.
inline uint8_t keyOf(char c)
{
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 'A');
    if (c == '-')
        return 0xBD;
    return uint8_t(c);
}

// The keys down in one frame go into the thread's keyboard state, which the
// input task reads with GetKeyboardState like a user's typing.
inline void holdKeys(const std::vector<uint8_t>& keys)
{
    BYTE state[256] = {};
    for (uint8_t k : keys)
        state[k] = 0x80;
    SetKeyboardState(state);
}

// What one player does on the pages: the room name typed into the online
// page's entry, the room of that name entered; the host moves the delay to
// the plan's level and confirms it once the rival is in; the host confirms
// the level; each confirms its own side's character.
class PagePlayer {
public:
    PagePlayer(std::string room, bool host, int level)
        : room(std::move(room)), host(host), level(level)
    {
    }

    // Before each frame: the keys of the frame and this machine's buttons.
    void drive()
    {
        if (g_gameInf)
            return; // in play the CPU's words go in
        awaitSnapshotRead();
        typeNextKeys();
        const uint32_t want = wanted();
        const int phase = tick++ % 8;
        g_feedWord = want && phase < 4 ? want : 0u;
        if (g_feedWord && phase == 0)
            g_feedPressed = g_feedWord;
    }
    bool typedName() const { return typed; }
    // When the page took the confirm of the room entry (steady clock, ms).
    int64_t confirmMs = 0;

private:
    uint32_t wanted()
    {
        const TitleInf* t = g_titleInf;
        NetworkInf* n = g_networkInf;
        if (!t)
            return 0;
        switch (t->state) {
        case kTitleOnline:
            return onOnlinePage(*t, n);
        case kTitleLevel:
            return host && t->subState == 2 ? uint32_t{kButtonShot} : 0u;
        case kTitleChara:
            return t->subState == 3 ? uint32_t{kButtonShot} : 0u;
        default:
            return 0;
        }
    }

    uint32_t onOnlinePage(const TitleInf& t, NetworkInf* n)
    {
        // The entry thread marks its cursor once it has cleared the keys:
        // keys typed before that would be read twice.
        if (t.subState == 3 && !typing && n)
            n->entryCursor.itemCount = 0;
        if (t.subState == 3 && typed && t.mainCursor.cursor == 0 && !confirmMs)
            confirmMs = nowMs();
        if (t.subState == 2) {
            if (typing) {
                typing = false;
                typed = true;
            }
            // The name entry first, then the room of that name once connected.
            const int entry = typed ? 0 : 3;
            if (t.mainCursor.cursor != entry)
                return t.mainCursor.cursor < entry ? kButtonDown : kButtonUp;
            return !typed || (n && n->state == kNetConnected) ? uint32_t{kButtonShot} : 0u;
        }
        if (t.subState == 4 && !typing && n && n->entryCursor.itemCount == kEntryMaxChars + 1)
            startTyping(std::strlen(n->editRoomName));
        if (t.subState != 6 || !host || !n || !isRivalInRoom())
            return 0;
        // The guest reads the host's buttons only after its own cool-down: a
        // margin after the host's.
        if (t.onlineCooldown > 0) {
            settled = 0;
            return 0;
        }
        if (++settled < 30)
            return 0;
        return n->delayLevel != level ? uint32_t{kButtonRight} : uint32_t{kButtonShot};
    }

    // The old name rubbed out, the new one typed and Enter: each key down for
    // two frames and up for two.
    void startTyping(size_t oldLength)
    {
        typing = true;
        g_mainWindow.appActive = 1;
        keyFrames.assign(2, {});
        auto press = [this](uint8_t vk) {
            keyFrames.insert(keyFrames.end(), 2, {vk});
            keyFrames.insert(keyFrames.end(), 2, {});
        };
        for (size_t i = 0; i < oldLength; ++i)
            press(VK_BACK);
        for (char c : room)
            press(keyOf(c));
        press(VK_RETURN);
    }

    // A busy machine may leave the entry thread unscheduled for a frame: the
    // next keys wait until it has read the last snapshot.
    void awaitSnapshotRead() const
    {
        const NetworkInf* n = g_networkInf;
        for (int i = 0; i < 2000 && typing && n && n->keyboardSnapshotReady && isNameEntryRunning();
             ++i)
            Sleep(1);
    }

    void typeNextKeys()
    {
        if (keyFrames.empty())
            return;
        holdKeys(keyFrames.front());
        keyFrames.erase(keyFrames.begin());
    }

    std::string room;
    bool host;
    int level;
    std::vector<std::vector<uint8_t>> keyFrames;
    bool typing = false;
    bool typed = false;
    int settled = 0;
    unsigned tick = 0;
};

// The settings both machines share, as equal saved files would give them:
// every character selectable, the characters stored from the last game, and
// the rules of a named room (the host's configuration): no time limit, the
// most lives.
inline void shareSettings()
{
    if (g_scoreInf)
        for (int c = 0; c < 19; ++c)
            g_scoreInf->unlockVsChara(c);
    GameStatusInf& gs = *getGameStatus();
    gs.vsMode = 3;
    for (SideStatusInf& s : gs.sides)
        s.controlType = 1;
    gs.vsRules &= ~0xFu;
    for (uint32_t& r : gs.sideRules)
        r = (r & ~0x7u) | 4u;
    g_mother.config.vsRules = gs.vsRules;
    g_mother.config.sideRules[0] = gs.sideRules[0];
    g_mother.config.sideRules[1] = gs.sideRules[1];
}

// ---- the second process ----------------------------------------------------

struct SecondProcess {
    PROCESS_INFORMATION pi{};
    std::string folder;
    bool started = false;
};

// What each process says it has played: "<game> <last frame>" in a file of
// the second process's folder, one per role and game.
inline std::string reachedPath(const std::string& folder, int role, int game)
{
    return folder + "\\reached-" + std::to_string(role) + "-" + std::to_string(game) + ".txt";
}

// This program again, copied into a folder of its own (it writes its demo
// archive beside itself) with a user folder of its own there; it runs the
// tests `filter` names.
inline SecondProcess startSecond(const PlanInf& plan, const std::string& name,
                                 const char* filter = "OnlineMatchSecond.*")
{
    SecondProcess r;
    r.folder = shiftJis(folderOfThisProgram()) + "\\" + name;
    CreateDirectoryA(r.folder.c_str(), nullptr);
    CreateDirectoryA((r.folder + "\\appdata").c_str(), nullptr);
    DeleteFileA((r.folder + "\\digests.txt").c_str());
    DeleteFileA((r.folder + "\\times.txt").c_str());
    for (int role = 0; role < 2; ++role)
        for (int game = 1; game <= plan.games; ++game)
            DeleteFileA(reachedPath(r.folder, role, game).c_str());
    SetEnvironmentVariableA(kPlanVariable, planText(plan).c_str());
    SetEnvironmentVariableA(kDigestVariable, (r.folder + "\\digests.txt").c_str());
    SetEnvironmentVariableA("APPDATA", (r.folder + "\\appdata").c_str());
    r.started = startCopyOfThisProgram(r.folder, std::string("--gtest_filter=") + filter, &r.pi);
    SetEnvironmentVariableA(kPlanVariable, nullptr);
    SetEnvironmentVariableA(kDigestVariable, nullptr);
    return r;
}

inline std::string logOf(const SecondProcess& r)
{
    std::ifstream in(r.folder + "\\log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
}

// Waits for the second process; its exit code, or -1 when it had to be
// ended.
inline int endSecond(SecondProcess& r, DWORD waitMs)
{
    if (!r.started)
        return -1;
    const DWORD waited = WaitForSingleObject(r.pi.hProcess, waitMs);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(r.pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(r.pi.hProcess, &code);
    CloseHandle(r.pi.hThread);
    CloseHandle(r.pi.hProcess);
    r.started = false;
    return waited == WAIT_OBJECT_0 ? int(code) : -1;
}

inline std::string roomName(const char* base)
{
    // Short enough to type: the entry keeps 32 characters.
    return std::string(base) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(nowMs() % 1000000000);
}

// Every game plays from the scores a first start has: each process's user
// folder holds saved scores of its own, which the game shows.
inline void playFromFreshScores()
{
    if (!g_scoreInf)
        return;
    auto fresh = std::make_unique<ScoreInf>();
    fresh->defaults = g_scoreInf->defaults;
    std::snprintf(fresh->folder, sizeof fresh->folder, "%s", "C:\\vemo-no-saved-scores\\");
    fresh->load();
    g_scoreInf->live = fresh->live;
}

class OnlineMatch : public MatchTest {
protected:
    void SetUp() override
    {
        globals.keep(g_networkNameServer);
        globals.keep(g_makeNetworkLogic);
        globals.keep(g_networkPollSleep);
        globals.keep(g_lossOn);
        globals.keep(g_seamOn);
        globals.keep(g_feedWord);
        globals.keep(g_feedPressed);
        globals.keep(g_mainWindow.appActive);
        MatchTest::SetUp();
        static std::wstring nameServer;
        nameServer = livetest::standinAddress("name-wss").cstr();
        g_networkNameServer = nameServer.c_str();
        g_makeNetworkLogic = &makeLive;
        g_networkPollSleep = +[] { Sleep(1); };
        livetest::useStandinStun(false);
        // The side-to-record assignment lives in the input task; the whole
        // game has one, this world only its records.
        if (!g_inputTask)
            sideRecords = std::make_unique<InputInf>();
        seam[0] = newEnabledCalcNode(&feedInput, kCalcNetworkState, nullptr);
        seam[1] = newEnabledCalcNode(&keepExchangeWords, kCalcGame, nullptr);
        seam[2] = newEnabledCalcNode(&routeCpuWord, kCalcCpu, nullptr);
    }
    void TearDown() override
    {
        afterCalc = nullptr;
        driver = nullptr;
        holdKeys({});
        g_seamOn = false;
        g_feedWord = 0;
        for (funcChainInf*& n : seam)
            if (n) {
                removeChainNode(g_funcCtrl, n);
                n = nullptr;
            }
        sideRecords.reset();
        MatchTest::TearDown();
    }

    // Frames until `done`, false once `seconds` and as many frames as a
    // quiet machine plays in them (60 a second) have passed: on a loaded
    // machine every step here and the rival's takes longer. Outside play a
    // frame lasts about as long as the game's (the task's time-outs count
    // frames); in play the exchange's waits pace it.
    bool pump(const std::function<bool()>& done, int seconds)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        const long long frameBound = 60LL * seconds;
        long long frames = 0;
        auto report = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (!rivalMetMs && g_networkInf && isRivalInRoom())
                rivalMetMs = nowMs();
            if (Clock::now() > report) {
                report = Clock::now() + std::chrono::seconds(10);
                describe();
            }
            if ((Clock::now() > end && frames >= frameBound) || quit)
                return false;
            const bool playing = g_gameInf != nullptr;
            if (driver)
                driver();
            // The title's loader waits for drawn frames: on the pages the
            // title is drawn.
            ++frames;
            if (!frame(pages && !playing))
                return done();
            if (!playing)
                Sleep(16);
        }
        return true;
    }

    // Where the task and the game stand, on standard error.
    static void describe()
    {
        const NetworkInf* n = g_networkInf;
        if (!n)
            return;
        std::fprintf(stderr,
                     "  state %d scene %d game %d building %d frame %d suspended %d out %x "
                     "in %x ready %d matched %d counter %d syncwait %d level %d rival %d rframe %d "
                     "netframe %d mismatches %d sent %d\n",
                     n->state, g_mother.currentScene, g_gameInf ? 1 : 0, isGameBuilding() ? 1 : 0,
                     g_gameInf ? g_gameInf->frameTimer.current : -1, n->exchangeSuspended,
                     unsigned(n->outRecord.flags), unsigned(n->received.flags), n->ready,
                     n->matched, n->exchangeCounter, n->syncWaitFrames, n->delayLevel,
                     isRivalInRoom() ? 1 : 0, n->received.frame,
                     g_gameInf ? g_gameInf->netFrame : -1, n->mismatches, recordsSent());
        std::fflush(stderr);
    }

    // Connected and in the plan's room.
    ::testing::AssertionResult enterRoom(const PlanInf& plan)
    {
        g_lossy = plan.lossy;
        gameFrames = plan.frames > 0 ? plan.frames : playFrames();
        rivalMetMs = firstPlayMs = 0;
        g_lossSeed = unsigned(g_role + 1);
        g_lossOn = false;
        if (plan.pages)
            return enterRoomOnPages(plan);
        NetworkInf* n = createNetwork();
        if (!n)
            return ::testing::AssertionFailure() << "no network task";
        std::snprintf(n->playerName, sizeof n->playerName, "%s", g_role ? "guest" : "host");
        note("connecting");
        if (!pump([n] { return n->state == kNetConnected; }, 90))
            return ::testing::AssertionFailure()
                   << "not connected; state " << n->state << " result " << n->resultCode;
        if (plan.room.empty()) {
            requestRandomRoom();
        } else {
            std::snprintf(n->roomName, sizeof n->roomName, "%s", plan.room.c_str());
            requestCreateRoom();
        }
        note("joining");
        if (!pump([n] { return n->state == kNetJoinedRoom; }, 90))
            return ::testing::AssertionFailure()
                   << "not in the room; state " << n->state << " result " << n->resultCode;
        return ::testing::AssertionSuccess();
    }

    // From the title's main menu to the online page ("Online VS Mode"),
    // the room name typed and its room entered.
    ::testing::AssertionResult enterRoomOnPages(const PlanInf& plan)
    {
        pages = true;
        prepareVersus(4, 9);
        shareSettings();
        player = std::make_unique<PagePlayer>(plan.room, g_role == 0, plan.level);
        driver = [this] { player->drive(); };
        // The main menu takes buttons once its files are in and its logo has
        // come.
        if (!pump(
                [] {
                    return g_titleInf && g_titleInf->state == kTitleMainMenu &&
                           g_titleInf->subState == 2;
                },
                120))
            return ::testing::AssertionFailure() << "no main menu";
        TitleInf* t = g_titleInf;
        getGameStatus()->gameMode = 2;
        t->mainCursor.push();
        t->setState(kTitleOnline);
        note("typing the room name");
        if (!pump([] { return g_networkInf && g_networkInf->state == kNetJoinedRoom; }, 180))
            return ::testing::AssertionFailure()
                   << "not in the room; title state " << t->state << "." << t->subState
                   << ", network state " << (g_networkInf ? g_networkInf->state : -1)
                   << ", name typed " << player->typedName();
        if (plan.room != g_networkInf->roomName)
            return ::testing::AssertionFailure() << "the room is \"" << g_networkInf->roomName
                                                 << "\", typed \"" << plan.room << "\"";
        return ::testing::AssertionSuccess();
    }

    // The host has set the delay and confirmed: both on the level menu.
    ::testing::AssertionResult meetRivalOnPages(const PlanInf& plan, int seconds)
    {
        NetworkInf* n = g_networkInf;
        note("meeting on the pages");
        if (!pump([] { return g_titleInf && g_titleInf->state == kTitleLevel; }, seconds))
            return ::testing::AssertionFailure()
                   << "no level menu; title state "
                   << (g_titleInf ? g_titleInf->state * 100 + g_titleInf->subState : -1)
                   << ", network state " << n->state << ", rival "
                   << (isRivalInRoom() ? "in" : "gone");
        if (n->side != g_role)
            return ::testing::AssertionFailure() << "side " << n->side << " for role " << g_role;
        if (n->delayLevel != plan.level)
            return ::testing::AssertionFailure() << "delay level " << n->delayLevel;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult meetRival(const PlanInf& plan, int seconds)
    {
        // On the pages the rival boots, types and draws its pages first.
        if (plan.pages)
            return meetRivalOnPages(plan, std::max(seconds, 300));
        NetworkInf* n = g_networkInf;
        note("meeting");
        if (!pump([n] { return isRivalInRoom() && n->matched && n->isBothReady(); }, seconds))
            return ::testing::AssertionFailure() << "no rival met; state " << n->state;
        if (n->side != g_role)
            return ::testing::AssertionFailure() << "side " << n->side << " for role " << g_role;
        n->delayLevel = plan.level;
        g_lossOn = plan.lossy;
        return ::testing::AssertionSuccess();
    }

    // The level menu's and the character selection's sync steps, the host's
    // rule words on the guest, then a game of two CPU sides until N frames
    // of play or the match's end, or until `stop` holds.
    // On the pages the title does all this and starts the game itself.
    ::testing::AssertionResult playGame(int game, const std::function<bool()>& stop = {})
    {
        NetworkInf* n = g_networkInf;
        GameStatusInf& gs = *getGameStatus();
        if (!pages) {
            prepareVersus(4, 9);
            shareSettings();
        }
        for (int step = 1; step <= 2 && !pages; ++step) {
            note("sync step", game, step);
            if (!pump([step] { return waitNetworkSyncStep(step) == 0; }, 120))
                return ::testing::AssertionFailure()
                       << "game " << game << ": sync step " << step << " not passed; state "
                       << n->state << ", suspended " << n->exchangeSuspended;
            n->syncCountdown = NetworkInf::kSyncFrames;
            applyNetworkSeeds();
        }
        if (n->side != 0 && !pages) {
            gs.vsRules = uint32_t(n->receivedFirst.rules[0]);
            gs.sideRules[0] = uint32_t(n->receivedFirst.rules[1]);
            gs.sideRules[1] = uint32_t(n->receivedFirst.rules[2]);
        }
        playFromFreshScores();
        g_feedWord = 0;
        g_seamOn = true;
        last = 0;
        bool over = false;
        afterCalc = [&] {
            if (!g_gameInf || isGameBuilding() || over)
                return;
            const int f = g_gameInf->frameTimer.current;
            if (f < 1 || f == last)
                return;
            last = f;
            if (f == 1) {
                firstPlayMs = nowMs();
                note("first play frame at exchange number", n->exchangeCounter, n->syncWaitFrames);
                note("records sent, mismatches", recordsSent(), n->mismatches);
            }
            if (f % 100 == 0) {
                note("play frame", game, f);
                describe();
            }
            frames.push_back({game, f, digestOfPlay()});
            over = isRoundOver();
        };
        note("game start; records sent", game, recordsSent());
        if (!pages)
            g_mother.nextScene = kSceneGame;
        // Without a stop of its own a game ends early when the room is left
        // or the rival is gone: the report names it instead of waiting out
        // the bound.
        const bool played = pump(
            [&] {
                return over || (stop ? stop()
                                     : last >= gameFrames || n->state != kNetJoinedRoom ||
                                           !isRivalInRoom());
            },
            900);
        afterCalc = nullptr;
        if (!played || (!stop && !over && last < gameFrames))
            return ::testing::AssertionFailure()
                   << "game " << game << " stopped at frame " << last << "; network state "
                   << n->state << ", rival " << (isRivalInRoom() ? "in" : "gone") << ", "
                   << recordsSent() << " records sent, mismatches " << n->mismatches << "; log:\n"
                   << logTail();
        return ::testing::AssertionSuccess();
    }

    // Back to the title, still in the room with the rival; on the pages the
    // title opens on the character selection.
    ::testing::AssertionResult backToTitle()
    {
        g_seamOn = false;
        g_feedWord = 0;
        g_mother.nextScene = kSceneTitle;
        if (!pump([] { return g_mother.currentScene == kSceneTitle && !g_gameInf; }, 120))
            return ::testing::AssertionFailure() << "no title after the game";
        // The title opens its page once its files are in.
        if (pages && !pump([] { return g_titleInf && g_titleInf->state != kTitleEntry; }, 120))
            return ::testing::AssertionFailure() << "the title's files never came";
        if (pages && !(g_titleInf && g_titleInf->state == kTitleChara))
            return ::testing::AssertionFailure()
                   << "the title opened in state " << (g_titleInf ? g_titleInf->state : -1)
                   << ", not on the character selection";
        return ::testing::AssertionSuccess();
    }

    // A process that has played a game to its end says so, then stays in
    // the room until the rival has said so too. Out of play, the exchange
    // still answers the rival's records of play with the words it asks for;
    // leaving the room at once could take away a last word the rival lost
    // and still waits for, and it would see its rival gone.
    ::testing::AssertionResult meetAtTheEnd(const std::string& folder, int game, int seconds = 120)
    {
        const std::string mine = reachedPath(folder, g_role, game);
        {
            std::ofstream out(mine + ".tmp");
            out << game << ' ' << last << '\n';
        }
        if (!MoveFileExA((mine + ".tmp").c_str(), mine.c_str(), MOVEFILE_REPLACE_EXISTING))
            return ::testing::AssertionFailure() << "could not write " << mine;
        const std::string theirs = reachedPath(folder, 1 - g_role, game);
        note("game played to its end; waiting for the rival's", game, last);
        if (!pump(
                [&theirs] { return GetFileAttributesA(theirs.c_str()) != INVALID_FILE_ATTRIBUTES; },
                seconds)) {
            NetworkInf* n = g_networkInf;
            return ::testing::AssertionFailure()
                   << "game " << game << ": played to frame " << last
                   << " here, but the rival did not say within " << seconds
                   << " s that it played its game to the end; network state " << (n ? n->state : -1)
                   << ", rival " << (isRivalInRoom() ? "in" : "gone");
        }
        return ::testing::AssertionSuccess();
    }

    // The second process: the first process's plan, played as it says; the
    // times of its room confirm, of meeting the rival and of the first frame
    // of play go to "times.txt" beside its digests.
    void playAsSecond()
    {
        PlanInf plan;
        ASSERT_TRUE(planFrom(g_planSetting, &plan)) << g_planSetting;
        ASSERT_TRUE(enterRoom(plan));
        ASSERT_TRUE(meetRival(plan, 120));
        NetworkInf* n = g_networkInf;
        if (plan.end != kPlayOut) {
            ASSERT_TRUE(playGame(1, [this] { return last >= kEndFrame; }));
            if (plan.end == kRivalKilled) {
                // Plays on until the first process ends it.
                pump([] { return false; }, 300);
                return;
            }
            requestLeaveRoom();
            EXPECT_TRUE(pump([n] { return n->state == kNetConnected; }, 60));
            return;
        }
        const std::string folder = g_digestSetting.substr(0, g_digestSetting.find_last_of('\\'));
        bool ok = true;
        for (int game = 1; game <= plan.games && ok; ++game) {
            const auto played = playGame(game);
            EXPECT_TRUE(played);
            // Written after each game, so that a failed one leaves the played.
            EXPECT_TRUE(writeDigests(frames, g_digestSetting));
            if (game == 1) {
                std::ofstream out(folder + "\\times.txt");
                out << (player ? player->confirmMs : 0) << ' ' << rivalMetMs << ' ' << firstPlayMs
                    << '\n';
            }
            ok = played && backToTitle();
            if (ok) {
                const auto met = meetAtTheEnd(folder, game);
                EXPECT_TRUE(met);
                ok = met;
            }
        }
        driver = nullptr;
        ASSERT_TRUE(ok);
        requestLeaveRoom();
        EXPECT_TRUE(pump([n] { return n->state == kNetConnected; }, 60));
    }

    funcChainInf* seam[3] = {};
    std::unique_ptr<InputInf> sideRecords;
    bool pages = false;
    std::unique_ptr<PagePlayer> player;
    // Before each frame: the player on the pages.
    std::function<void()> driver;
    std::vector<FrameRec> frames;
    int last = 0;       // the last frame of play recorded
    int gameFrames = 0; // frames of play per game
    // When this process first saw its rival in the room and played its
    // first frame of play (steady clock, ms).
    int64_t rivalMetMs = 0;
    int64_t firstPlayMs = 0;
};

// The process a run starts: it needs the stand-in, and ends the second
// process it started when a test stops early.
class FirstProcess : public OnlineMatch {
protected:
    void SetUp() override
    {
        if (!g_planSetting.empty())
            GTEST_SKIP() << "the first process's part";
        if (!Standin::get().configured)
            GTEST_SKIP() << "VEMO_STANDIN is not set: ctest and scripts/bench start the stand-in";
        ASSERT_TRUE(installStandinCertificate(Standin::get().dir));
        g_role = 0;
        OnlineMatch::SetUp();
    }
    void TearDown() override
    {
        if (second.started)
            endSecond(second, 1000);
        if (!g_planSetting.empty() || !Standin::get().configured)
            return;
        OnlineMatch::TearDown();
    }

    SecondProcess second;
};

// The process the first one starts, with the plan in its environment.
class SecondProcessPart : public OnlineMatch {
protected:
    void SetUp() override
    {
        if (g_planSetting.empty())
            GTEST_SKIP() << "started by the first process only";
        g_role = 1;
        OnlineMatch::SetUp();
    }
    void TearDown() override
    {
        if (!g_planSetting.empty())
            OnlineMatch::TearDown();
    }
};

} // namespace onlinematch
