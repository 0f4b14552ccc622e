// The whole calc chain of a versus game at the caps: the real game is built
// from the demo data (two CPU sides, players at full power with all their
// options), and each side then holds 400 scripted enemies that fire rings and
// make lasers of the four kinds and take the player's shots, 2,000 bullets
// (topped up from the demo barrage), 512 lasers, its items and effect ring
// full and 128 attack hit areas. The players never lose a life, so the round
// lasts. Prints the median, p99 and worst of 3,600 calc frames against the
// frame goal of 1.67 ms, and the share of each task kind in calc priority
// order (timed by marker nodes placed in the chain at each priority; the CPU
// task brings bullets, lasers and enemies up to date before their own tasks
// run, so part of their work shows under it), and the calc thread's processor
// time a frame, which a busy machine disturbs far less than wall time.
//
// `bench_whole_chain.exe <frames>` plays fewer or more frames.

#include "benchutil.h"
#include "capfill.h"
#include "core/device.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/render.h"
#include "game/base/scenes.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/match/game.h"
#include "game/player/player.h"
#include "game/scene/loading.h"
#include "game/scene/mother.h"
#include "game_start.h"

#include "demo/demo_barrage.h"
#include "demo/demo_data.h"
#include "demo/demo_shots.h"
#include "writers/sptasm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultFrames = 3600;
constexpr int kEnemiesPerSide = 400;
constexpr int kBulletsPerSide = 2000;
constexpr int kAreasPerField = 128;
constexpr double kFrameGoalUs = 1670.0;
// Frames the scripted enemies get to fill the pools before timing starts.
constexpr int kFillFrames = 300;

// The calc priorities by name, for the shares.
const std::map<int, const char*> kCalcNames = {
    {kCalcSupervisor, "supervisor"},
    {kCalcInput, "input"},
    {kCalcNetworkState, "network state"},
    {kCalcNetworkSend, "network send"},
    {kCalcAscii, "on-screen text"},
    {kCalcSprtUiLists, "sprite UI lists"},
    {kCalcPause, "pause"},
    {kCalcGame, "game task"},
    {kCalcCpu, "CPU"},
    {kCalcReplay, "replay"},
    {kCalcBackground, "background"},
    {kCalcScreenEffect, "screen effects"},
    {kCalcSmallScore, "score pop-ups"},
    {kCalcAbility, "ability cards"},
    {kCalcHitArea, "hit areas"},
    {kCalcPlayer, "players and shots"},
    {kCalcExtraAttack, "extra attacks"},
    {kCalcAura, "aura"},
    {kCalcBomb, "bombs"},
    {kCalcGhost, "ghosts"},
    {kCalcEnemy, "enemies"},
    {kCalcLaser, "lasers"},
    {kCalcBullet, "bullets"},
    {kCalcItem, "items"},
    {kCalcCard, "spell cards"},
    {kCalcEffect, "effects"},
    {kCalcFront, "head-up display"},
    {kCalcSprtGameLists, "sprite game lists"},
    {kCalcStageClear, "stage clear"},
};

// The time each marker node was reached in the current frame.
struct Marker {
    int priority;
    double at;
};
std::vector<Marker> g_markers;

int markTime(void* owner)
{
    g_markers[static_cast<size_t>(reinterpret_cast<intptr_t>(owner))].at = benchNow();
    return kChainNext;
}

// A marker before the first node of each priority of the chain (a new node
// goes before older ones of its priority), and one after the last.
void placeMarkers()
{
    std::vector<int> priorities;
    for (ListLinkInf* l = g_funcCtrl->calcHead.link.next; l; l = l->next) {
        const int p = static_cast<funcChainInf*>(l->node)->priority;
        if (priorities.empty() || priorities.back() != p)
            priorities.push_back(p);
    }
    priorities.push_back(1000);
    for (int p : priorities) {
        g_markers.push_back({p, 0});
        newEnabledCalcNode(&markTime, p,
                           reinterpret_cast<void*>(static_cast<intptr_t>(g_markers.size() - 1)));
    }
}

void drawFrame()
{
    IDirect3DDevice9* dev = g_mother.device;
    dev->BeginScene();
    beginSprtFrame();
    g_sprtCtrl->flushBatch();
    g_mother.selectView(kViewFull);
    runDrawChain(g_funcCtrl);
    g_sprtCtrl->flushBatch();
    dev->EndScene();
}

bool threadAtWork()
{
    return g_mother.sharedWorker.running || (g_loadingInf && g_loadingInf->loader.running);
}

// Frames (drawn) until `done`, at most `limit` of them; false when the chain
// quits or the limit passes.
template <typename Done> bool runUntil(Done done, int limit)
{
    for (int i = 0; i < limit; ++i) {
        if (done())
            return true;
        if (runCalcChain(g_funcCtrl) == 0)
            return false;
        drawFrame();
        if (threadAtWork())
            Sleep(1);
    }
    return done();
}

bool boot()
{
    g_lockTable.init();
    g_mother.device = benchDevice();
    if (!g_mother.device)
        return false;
    g_mother.presentParams.BackBufferWidth = 640;
    g_mother.presentParams.BackBufferHeight = 480;
    g_mainWindow.renderScale = 1.0f;
    g_displayScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    g_funcCtrl = new FuncCtrlInf;
    g_sprtCtrl = new SprtCtrlInf;
    for (int p : kRenderPhasePriorities)
        newEnabledDrawNode(&renderPhase, p, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    createFrameSprites();
    updateViewports();
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    ArchiveWriter w;
    addDemoMembers(w);
    std::vector<uint8_t> ecl;
    std::string err;
    if (!assembleSptBytes(benchGunnerScript(), ecl, &err)) {
        std::printf("script: %s\n", err.c_str());
        return false;
    }
    w.add("bench.ecl", ecl);
    if (!benchOpenArchive(w, "bench_whole_chain.dat"))
        return false;
    g_mother.currentScene = -2;
    g_mother.nextScene = kSceneBoot;
    newEnabledCalcNode(&MotherInf::update, kCalcSupervisor, &g_mother);
    return runUntil([] { return g_mother.currentScene == kSceneTitle; }, 20000);
}

bool startGame()
{
    g_randGame = RandInf{0x4321, 0};
    g_randAux = RandInf{0x8765, 0};
    prepareVersusGame();
    dealAllCardClasses();
    GameStatusInf& gs = *getGameStatus();
    gs.sides[0].setCharacter(13);
    gs.sides[1].setCharacter(16);
    for (SideStatusInf& s : gs.sides)
        s.controlType = 1; // the CPU
    gs.vsRules &= ~0xFu;   // no time limit
    g_mother.nextScene = kSceneGame;
    return runUntil(
        [] { return g_gameInf && g_gameInf->frameTimer.current > 0 && !isGameBuilding(); }, 20000);
}

struct Side {
    int side = 0;
    std::vector<BulletShooter> patterns;
    int next = 0;
    std::mt19937 rng;

    bool init(int s)
    {
        side = s;
        rng.seed(97531 + s);
        SideTaskRow* row = sideTaskRow(s);
        EnemyCtrlInf* m = row->enemyCtrl;
        if (!m || !row->bullet || !row->item || !row->hitCtrl || !row->laser)
            return false;
        m->resource->loadFile("bench.ecl");
        for (int i = 0; i < kEnemiesPerSide; ++i) {
            EnemyParamInf p;
            p.clear();
            p.pos = Vec3Inf{-130.0f + 13.0f * static_cast<float>(i % 21),
                            20.0f + 12.0f * static_cast<float>(i / 21), 0};
            p.life = 1000000;
            if (!m->createEnemy(kBenchGunners[i % 3], &p))
                return false;
        }
        for (const DemoShot& d : demoBarrage().shots) {
            if (d.period == 0)
                continue;
            BulletShooter e;
            demoFillShooter(d, e);
            e.x = s ? -d.x : d.x;
            e.y = 220;
            e.speed1 *= 0.3f;
            e.speed2 *= 0.3f;
            e.flags &= ~kShooterPlaysSound;
            patterns.push_back(e);
        }
        benchAddAreas(row->hitCtrl, kAreasPerField, rng);
        if (row->effect)
            benchFillRing(row->effect);
        return true;
    }

    // What the frame keeps at the caps: full power, no harm, the pools full.
    void topUp()
    {
        SideTaskRow* row = sideTaskRow(side);
        row->status->power = 400;
        if (PlayerInf* p = row->player)
            timerSet(p->invincibleTimer, 10);
        BulletInf* b = row->bullet;
        for (int guard = 0; b->freeList.head.next && guard < kBulletsPerSide / 10; ++guard) {
            b->shoot(&patterns[static_cast<size_t>(next)]);
            next = (next + 1) % static_cast<int>(patterns.size());
        }
        if (row->player)
            benchTopUpItems(row->item, row->player->pos, rng);
    }

    int count(const ListLinkInf& head) const
    {
        int n = 0;
        for (ListLinkInf* l = head.next; l; l = l->next)
            ++n;
        return n;
    }
};

// The calc thread's own processor time in seconds: on a machine shared with
// other work it varies far less than the wall time of a frame.
double threadSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto s = [](const FILETIME& f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) *
               1e-7;
    };
    return s(kernel) + s(user);
}

int liveShots(int side)
{
    PlayerInf* p = sideTaskRow(side)->player;
    int n = 0;
    for (ShotDataInf* s = p ? p->shots.liveHead : nullptr; s; s = s->next)
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : kDefaultFrames;
    if (!boot()) {
        std::printf("whole_chain: the demo data does not boot to the title\n");
        return 0;
    }
    if (!startGame()) {
        std::printf("whole_chain: the versus game does not start\n");
        return 0;
    }
    static Side sides[2];
    for (int s = 0; s < 2; ++s)
        if (!sides[s].init(s)) {
            std::printf("whole_chain: a side lacks its tasks\n");
            return 0;
        }
    placeMarkers();
    std::vector<double> whole;
    std::vector<std::vector<double>> spans(g_markers.size());
    double bullets = 0, lasers = 0, enemies = 0, shots = 0, samples = 0;
    bool ended = false;
    double cpuStart = 0;
    for (int frame = -kFillFrames; frame < frames && !ended; ++frame) {
        if (frame == 0)
            cpuStart = threadSeconds();
        for (Side& s : sides)
            s.topUp();
        const double t0 = benchNow();
        ended = runCalcChain(g_funcCtrl) == 0 || !g_gameInf;
        const double t1 = benchNow();
        if (frame < 0)
            continue;
        whole.push_back(t1 - t0);
        for (size_t i = 0; i + 1 < g_markers.size(); ++i)
            spans[i].push_back(g_markers[i + 1].at - g_markers[i].at);
        if (frame % 60 == 0) {
            ++samples;
            for (Side& s : sides) {
                SideTaskRow* row = sideTaskRow(s.side);
                bullets += s.count(row->bullet->activeList.head);
                lasers += row->laser->count;
                enemies += row->enemyCtrl->enemyCount;
                shots += liveShots(s.side);
            }
        }
    }
    const double cpuPerFrame = (threadSeconds() - cpuStart) / static_cast<double>(whole.size());
    if (whole.empty()) {
        std::printf("whole_chain: the game ended before timing began\n");
        return 0;
    }
    std::printf("whole calc chain of a versus game at the caps, per side: %.0f bullets, %.0f "
                "lasers, %.0f enemies, %.0f player shots live; %zu frames%s\n",
                bullets / samples / 2, lasers / samples / 2, enemies / samples / 2,
                shots / samples / 2, whole.size(), ended ? " (the game ended early)" : "");
    const double median = benchPercentileUs(whole, 50);
    const double p99 = benchPercentileUs(whole, 99);
    std::printf("whole calc step: median %8.1f us (%.0f %% of the %.0f us goal), p99 %.1f us "
                "(%.0f %%), worst %.1f us\n",
                median, 100.0 * median / kFrameGoalUs, kFrameGoalUs, p99,
                100.0 * p99 / kFrameGoalUs, *std::max_element(whole.begin(), whole.end()) * 1e6);
    std::printf("calc thread's processor time: %.1f us a frame on average (top-up included)\n",
                cpuPerFrame * 1e6);
    double all = 0;
    for (double t : whole)
        all += t;
    std::printf("  %-20s %12s %10s\n", "task kind (priority)", "median us", "share");
    for (size_t i = 0; i + 1 < g_markers.size(); ++i) {
        double sum = 0;
        for (double t : spans[i])
            sum += t;
        const auto name = kCalcNames.find(g_markers[i].priority);
        char label[64];
        std::snprintf(label, sizeof label, "%s (%d)",
                      name != kCalcNames.end() ? name->second : "other", g_markers[i].priority);
        std::printf("  %-20s %12.1f %9.1f %%\n", label, benchPercentileUs(spans[i], 50),
                    100.0 * sum / all);
    }
    return 0;
}
