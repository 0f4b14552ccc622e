#include "match_support.h"

#include "watchdog.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/timer.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/scene/loading.h"
#include "game/front/ending.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "game/scene/mother.h"
#include "game/base/render.h"
#include "game/net/network.h"
#include "game/front/title.h"
#include "game_start.h"
#include "game/base/status.h"

#include "field/bullet_support.h"
#include "demo/demo_data.h"
#include "demo/demo_sound.h"
#include "writers/soundsynth.h"
#include "writers/wavewriter.h"
#include "test_support.h"

#include "core/window.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

void MatchTest::SetUp()
{
    ScreenTest::SetUp();
    globals.keep(g_gameData);
    globals.keep(g_sideTaskTable);
    for (RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
        globals.keep(*r);
    globals.keep(g_gameSpeed);
    globals.keep(g_screenState);
    globals.keep(g_padState);
    globals.keep(g_padStates);
    globals.keep(g_mother.newRun);
    globals.keep(g_mother.transitionSprt);
    globals.keep(g_mother.config);
    globals.keep(g_mother.previousScene);
    g_gameData = GameDataInf{};
    if (withSound()) {
        static HWND window = makeHiddenWindow(64, 64);
        globals.set(g_mainWindow.hwnd, window);
        // Written once; an earlier boot of this program may hold the file
        // open, and then it already has these bytes.
        static const bool written = [] {
            const std::string path = shiftJis(folderOfThisProgram()) + "\\xqbgm.dat";
            std::vector<uint8_t> fmt, dat;
            if (!writeBgm(makeDemoMusic(), &fmt, &dat))
                return false;
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> had((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
            return had == dat || writeDemoMusicFile(path);
        }();
        ASSERT_TRUE(written);
    }
    newEnabledCalcNode(&MotherInf::update, kCalcSupervisor, &g_mother);
    ASSERT_TRUE(bootToTitle());
}

void MatchTest::TearDown()
{
    quitTeardown();
    destroyTitle();
    g_frontPreloadThread.stop();
    destroyNetwork();
    g_mother.runFlags = 0;
    // The boot starts the sound system whether the test listens or not. Left
    // running, its mixer thread is cut off mid-call when the program exits,
    // and the exit can then wait for ever on what that thread held.
    g_soundCtrl.shutdown();
    ScreenTest::TearDown();
}

bool MatchTest::bootToTitle()
{
    resetForBoot();
    quit = false;
    // The title comes within a few dozen frames; the loader runs on its own
    // thread, so a busy machine needs more of them.
    return runUntil([] { return g_mother.currentScene == kSceneTitle; }, 5000, true);
}

void MatchTest::prepareVersus(int a, int b)
{
    GameStatusInf& gs = *getGameStatus();
    prepareVersusGame();
    dealAllCardClasses();
    gs.sides[0].setCharacter(a);
    gs.sides[1].setCharacter(b);
}

void MatchTest::prepareStory(int stage)
{
    GameStatusInf& gs = *getGameStatus();
    prepareStoryGame();
    gs.stage = gs.startStage = stage;
}

bool MatchTest::startGame(int scene)
{
    g_mother.nextScene = scene;
    // The change happens in the supervisor's next frame.
    if (!frame())
        return false;
    return runUntil(
        [] { return g_gameInf && g_gameInf->frameTimer.current > 0 && g_screenState != 0; }, 3000);
}

bool MatchTest::frame(bool draw)
{
    if (quit)
        return false;
    ++frames;
    testProgress();
    if (runCalcChain(g_funcCtrl) == 0) {
        quit = true;
        return false;
    }
    if (afterCalc)
        afterCalc();
    if (draw)
        drawFrame(false);
    // The main loop rests out every frame; without that rest a loading job
    // waiting for the chains' or the sprites' lock would hardly ever get it.
    if (loaderAtWork())
        Sleep(1);
    return true;
}

bool MatchTest::loaderAtWork()
{
    return g_mother.sharedWorker.running || (g_loadingInf && g_loadingInf->loader.running) ||
           (g_endingInf && g_endingInf->msg && g_endingInf->msg->loading());
}

namespace {

// Longer than a busy machine takes for any load here: only a hung thread.
constexpr ULONGLONG kHangMs = 300000;

} // namespace

bool MatchTest::runUntil(const std::function<bool()>& done, int limit, bool draw)
{
    // The limit counts frames of play. How many frames a loader or worker
    // thread takes is the machine's load, so those frames are not counted;
    // the time bound only ends a thread that hangs.
    const ULONGLONG t0 = GetTickCount64();
    for (int counted = 0; counted < limit;) {
        if (done())
            return true;
        const bool waiting = loaderAtWork();
        if (!frame(draw))
            return done();
        if (!waiting) {
            ++counted;
        } else if (GetTickCount64() - t0 > kHangMs) {
            ADD_FAILURE() << "a loader or worker thread still works after " << kHangMs / 1000
                          << " s";
            return done();
        }
    }
    return done();
}

std::vector<MatchTest::NodeInf> MatchTest::nodesOf(const void* owner) const
{
    std::vector<NodeInf> out;
    for (bool calc : {true, false}) {
        const funcChainInf& head = calc ? g_funcCtrl->calcHead : g_funcCtrl->drawHead;
        for (ListLinkInf* l = head.link.next; l; l = l->next) {
            funcChainInf* n = static_cast<funcChainInf*>(l->node);
            if (n->owner == owner)
                out.push_back({n, calc});
        }
    }
    return out;
}

void placePlayer(int side, float x, float y)
{
    PlayerInf* p = sideTaskRow(side)->player;
    p->pos = Vec3Inf{x, y, 0};
    p->fixedPos[0] = static_cast<int32_t>(x * kPlayerFixedOne);
    p->fixedPos[1] = static_cast<int32_t>(y * kPlayerFixedOne);
}

void keepPlayersUnharmed()
{
    for (int s = 0; s < 2; ++s)
        if (PlayerInf* p = sideTaskRow(s)->player)
            timerSet(p->invincibleTimer, 10);
}

namespace {

// Records with padding are added field by field.
struct Digest : StateHash {
    using StateHash::add;
    void add(const RandInf& r)
    {
        add(r.state);
        add(r.calls);
    }
    void add(const Vec3Inf& v)
    {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    // The elements of a pooled list, in list order, by their link's node.
    template <typename T, typename F> void list(const ListHeadInf& head, F each)
    {
        int n = 0;
        for (const ListLinkInf* l = head.head.next; l; l = l->next, ++n)
            each(*static_cast<const T*>(l->node));
        add(n);
    }
};

} // namespace

uint64_t playDigest()
{
    Digest d;
    for (const RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
        d.add(*r);
    GameDataInf data = g_gameData;
    data.playClockStart = 0;
    d.add(data);
    if (!g_gameInf)
        return d.h;
    d.add(g_gameInf->frameTimer.current);
    d.add(g_gameInf->roundTimer.current);
    d.add(g_gameInf->playFlags);
    d.add(g_gameInf->rand);
    for (int s = 0; s < 2; ++s) {
        const SideTaskRow* row = sideTaskRow(s);
        if (const PlayerInf* p = row->player) {
            d.add(p->pos);
            d.add(p->fixedPos);
            d.add(p->state);
            d.add(p->flags);
            d.add(p->stateTimer.current);
            d.add(p->invincibleTimer.current);
            d.add(p->optionCount);
        }
        if (const EnemyCtrlInf* m = row->enemyCtrl)
            d.list<EnemyInf>(m->enemies, [&](const EnemyInf& e) { d.add(e.motion.pos); });
        if (const BulletInf* b = row->bullet) {
            d.add(b->liveCount);
            d.list<BulletDataInf>(b->activeList, [&](const BulletDataInf& x) {
                d.add(x.pos);
                d.add(x.flags);
            });
        }
        if (const LaserInf* l = row->laser)
            d.list<LaserDataInf>(l->list, [&](const LaserDataInf& x) {
                d.add(x.pos);
                d.add(x.flags);
            });
        if (const ItemInf* i = row->item) {
            d.add(i->liveCount);
            d.add(i->spawnCounter);
        }
    }
    return d.h;
}
