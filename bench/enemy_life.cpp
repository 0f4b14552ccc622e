// Enemies that take damage: both sides at 400 enemies each, every enemy with
// a body, a hitbox and eight life phases with time limits, and 128 attack
// hit areas per side laid over half of them, so that half the enemies lose
// life every frame and pass phases now and then. Prints the calc time per
// frame (hit areas and both managers, median) against the frame goal for the
// whole calc step of both fields (1.67 ms); and engine-variable reads per
// second, called directly and read by scripts.

#include "benchutil.h"
#include "core/funcchain.h"
#include "core/playflags.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include "demo/demo_enemies.h"
#include "writers/sptasm.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kEnemiesPerSide = 400;
constexpr int kAreasPerSide = 128;
constexpr int kFrames = 600;
constexpr int kReads = 2000000;
constexpr double kFrameGoalUs = 1670.0;

// Eight phases 1000 life apart, each with a time limit, every one restarting
// the same sub; and an enemy that reads every engine variable each frame.
std::string script()
{
    std::string s = ".anim enemy.anm\n.sub Phased\n0: anmindex 2\nslotsprite 0 0\n"
                    "hitbox 16.0 16.0\n";
    // Thresholds fall from 99000 to 92000 while time limits rise from 3000 to 6500. An enemy that
    // starts with 100000 life is 1000 above the first threshold.
    for (int k = 0; k < 8; ++k)
        s += "phase " + std::to_string(k) + " " + std::to_string(99000 - 1000 * k) + " " +
             std::to_string(3000 + 500 * k) + " \"Next\"\n";
    // Next gives the enemy its body again and, like Phased, has its end at time 9999999, far
    // beyond the frames of a run.
    s += "9999999: end\n.sub Next\n0: anmindex 2\nslotsprite 0 0\n9999999: end\n"
         ".sub Reader\n0: frame 8\nloop:\n";
    // Each push has its pop, so the stack is level again at the jump. The jump sits at time 1 and
    // returns to time 0, which makes one pass over the table per tick.
    for (const EclVarInfo& v : kEclVars)
        s += std::string("push %") + v.name + "\npop $0\n";
    return s + "1: jmp @loop 0\n";
}

bool writeData()
{
    std::vector<uint8_t> ecl;
    std::string err;
    if (!assembleSptBytes(script(), ecl, &err)) {
        std::printf("script: %s\n", err.c_str());
        return false;
    }
    ArchiveWriter w;
    w.add("enemy.anm", demoEnemyAnm().build());
    w.add("bench.ecl", ecl);
    return benchOpenArchive(w, "bench_enemy_life.dat");
}

Vec3Inf gridPos(int i)
{
    // Twenty columns 12 apart and rows 18 apart: i = 27 is column 7 of row 1, at (-30, 58); the
    // 400th enemy stands at (114, 382).
    return Vec3Inf{-114.0f + 12.0f * static_cast<float>(i % 20),
                   40.0f + 18.0f * static_cast<float>(i / 20), 0};
}

// The areas over the left half of the grid (columns 0 to 9), 8 by 16; or
// below the field, where they meet no enemy.
void layAreas(HitCtrlInf* h, bool over)
{
    // Reads the head anew each time, because release has to take the area off this list for the
    // loop to end.
    while (ListLinkInf* l = h->active.head.next)
        static_cast<HitInf*>(l->node)->release();
    for (int i = 0; i < kAreasPerSide; ++i) {
        int32_t id = 0;
        // x runs from -114 to -18 and y from 40 to 382, the height of the enemy grid. With over
        // false y starts at 600, well below the last row.
        const Vec3Inf p{-114.0f + 96.0f * static_cast<float>(i % 8) / 7.0f,
                        (over ? 40.0f : 600.0f) + 342.0f * static_cast<float>(i / 8) / 15.0f, 0};
        h->addCircleHit(&id, 10.0f, p, 0.0f, kHitNoLimit, 1);
    }
}

void phasedFrames(EnemyCtrlInf* const (&managers)[2], HitCtrlInf* const (&hits)[2],
                  PlayerInf (&players)[2], const char* what)
{
    std::vector<double> calc;
    long struck = 0, phases = 0;
    for (int f = 0; f < kFrames; ++f) {
        // The play timers advance outside the timed span, as do the sprite lists below, so neither
        // counts as calc time.
        for (PlayerInf& p : players)
            timerTick(p.playTimer);
        const double t0 = benchNow();
        for (HitCtrlInf* h : hits)
            HitCtrlInf::calc(h);
        for (EnemyCtrlInf* m : managers)
            EnemyCtrlInf::calc(m);
        calc.push_back(benchNow() - t0);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        for (EnemyCtrlInf* m : managers)
            for (ListLinkInf* l = m->enemies.head.next; l; l = l->next) {
                const EnemyInf* e = static_cast<const EnemyInf*>(l->node);
                struck += (e->flags & kEnemyDamaged) ? 1 : 0;
                // A negative threshold counts as a passed phase. The sum is taken on the last
                // frame alone, since adding it up each frame would count the same phase again;
                // enemies no longer in the list are left out.
                if (f == kFrames - 1)
                    for (const EnemyPhaseInf& ph : e->phases)
                        phases += ph.threshold < 0 ? 1 : 0;
            }
    }
    const double us = benchMedianUs(calc);
    std::printf("%-36s %4.0f struck a frame, %3ld phases passed; calc (hit areas and both "
                "managers) %7.1f us per frame = %3.0f%% of %.2f ms\n",
                what, struck / static_cast<double>(kFrames), phases, us, 100.0 * us / kFrameGoalUs,
                kFrameGoalUs / 1000.0);
}

void variableReads(EnemyInf* e)
{
    const double t0 = benchNow();
    // Printed as a checksum, so that the reads cannot be optimised away.
    int64_t sum = 0;
    for (int n = 0; n < kReads; ++n) {
        // Cycles through the table, float on even n and int on odd. With an odd table size each
        // entry is read both ways: in a table of three, entry 0 is float at n = 0 and int at n =
        // 3. With an even size its index decides.
        const int id = kEclVars[n % kEclVarCount].id;
        sum += (n & 1) ? e->getIntVar(id) : static_cast<int64_t>(e->getFloatVar(id));
    }
    const double s = benchNow() - t0;
    std::printf("engine variables, called directly: %.1f M reads/s (%d ids, int and float, "
                "checksum %lld)\n",
                kReads / s / 1e6, kEclVarCount, static_cast<long long>(sum & 0xff));
}

void scriptReads(EnemyCtrlInf* m)
{
    constexpr int kReaders = 50, kReaderFrames = 200;
    for (int i = 0; i < kReaders; ++i) {
        EnemyParamInf p;
        p.clear();
        p.pos = gridPos(i);
        m->createEnemy("Reader", &p);
    }
    const double t0 = benchNow();
    for (int f = 0; f < kReaderFrames; ++f)
        EnemyCtrlInf::calc(m);
    const double s = benchNow() - t0;
    // 50 readers over 200 frames make 10000 passes over the table. The time also covers the rest
    // of the enemies' calc, not the reads alone.
    const double reads = static_cast<double>(kReaders) * kReaderFrames * kEclVarCount;
    std::printf("engine variables, read by scripts (push and pop each): %.1f M reads/s\n",
                reads / s / 1e6);
}

} // namespace

int main()
{
    if (!benchSpriteSetup("enemy_life"))
        return 0;
    g_funcCtrl = new FuncCtrlInf;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    initViews(640, 480, 1.0f);
    if (!writeData()) {
        std::printf("cannot write the benchmark's data\n");
        return 0;
    }
    // Bound by address, so it has to live as long as the enemies run.
    uint32_t playWord = 0;
    bindPlayFlags(&playWord);
    PlayerInf players[2];
    HitCtrlInf* hits[2] = {};
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        row->status = getSideStatus(s);
        players[s].side = s;
        players[s].row = row;
        // Far below the grid, whose last row is at 382, so the players stay clear of the enemies.
        players[s].pos = Vec3Inf{0, 2000, 0};
        timerSet(players[s].playTimer, 0);
        row->player = &players[s];
        hits[s] = HitCtrlInf::create(s);
    }
    std::printf("both sides at %d enemies each with a body, a hitbox and eight phases; %d hit "
                "areas per side; medians of %d frames:\n",
                kEnemiesPerSide, kAreasPerSide, kFrames);
    // The first run less the second gives the cost of hits that land; the second less the third
    // gives the cost of having areas at all.
    struct Run {
        const char* what;
        bool areas, over;
    } runs[] = {{"over half of them (the figure)", true, true},
                {"baseline: areas that meet no enemy", true, false},
                {"baseline: no areas", false, false}};
    for (const Run& r : runs) {
        for (HitCtrlInf* h : hits) {
            // Clears the areas of the run before in every case, so no run inherits them; a run
            // without areas then releases the new ones.
            layAreas(h, r.over);
            if (!r.areas)
                while (ListLinkInf* l = h->active.head.next)
                    static_cast<HitInf*>(l->node)->release();
        }
        EnemyCtrlInf* managers[2] = {EnemyCtrlInf::create(0, "bench.ecl"),
                                     EnemyCtrlInf::create(1, "bench.ecl")};
        for (int s = 0; s < 2; ++s) {
            setSprtSide(s);
            for (int i = 0; i < kEnemiesPerSide; ++i) {
                EnemyParamInf p;
                p.clear();
                p.pos = gridPos(i);
                p.life = 100000;
                managers[s]->createEnemy("Phased", &p);
            }
        }
        phasedFrames(managers, hits, players, r.what);
        // Picks the first run by address, which works because r is a reference into runs. The
        // reads need a live enemy and so come before the managers are destroyed.
        if (&r == &runs[0])
            variableReads(static_cast<EnemyInf*>(managers[0]->enemies.head.next->node));
        for (int s = 0; s < 2; ++s)
            EnemyCtrlInf::destroySide(s);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    // A manager of its own holds the readers alone, so no Phased enemies add to the time.
    EnemyCtrlInf* readers = EnemyCtrlInf::create(0, "bench.ecl");
    scriptReads(readers);
    EnemyCtrlInf::destroySide(0);
    for (HitCtrlInf* h : hits)
        delete h;
    return 0;
}
