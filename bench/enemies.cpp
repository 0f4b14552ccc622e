// Both sides' enemy managers at 400 enemies each, every enemy with three
// script threads and two sprite slots, a third of them circling, a third on
// ellipses and a third going back and forth by interpolated moves. Prints the
// managers' calc time per frame (median) against the frame goal for the whole
// calc step of both fields (1.67 ms), and enemy ticks per millisecond.

#include "benchutil.h"
#include "core/funcchain.h"
#include "core/playflags.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/enemy/enemy.h"
#include "game/base/status.h"

#include "demo/demo_enemies.h"
#include "writers/sptasm.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kEnemiesPerSide = 400;
constexpr int kFrames = 600;
constexpr double kFrameGoalUs = 1670.0;

// Each enemy: its body and a glow, two worker threads beside the main one,
// and one of three ways of moving that keep it on the field. The lighter
// kinds, measured beside it, leave out the workers and then the sprites.
const char* const kScript = R"(
.anim enemy.anm
.sub Worker
0: frame 8
loop:
0: push 3
push 4
add
pop $0
1: jmp @loop 0

.sub Full
0: frame 8
anmindex 2
slotbody 0 16
slotbodyextra 1
thread Worker
thread Worker
ret

.sub NoWorkers
0: frame 8
anmindex 2
slotbody 0 16
slotbodyextra 1
ret

.sub Bare
0: frame 8
ret
)";

// The three ways of moving, each after the parts of one kind.
std::string moves(const std::string& kind)
{
    return ".sub Circler" + kind + "\n0: frame 8\ncall " + kind +
           "\ncircle 0.0 0.05 24.0 0.0\n9999999: end\n"
           ".sub Oval" +
           kind + "\n0: frame 8\ncall " + kind +
           "\noval 0.0 0.04 30.0 0.0 0.6 0.5\n9999999: end\n"
           ".sub Shuttle" +
           kind + "\n0: frame 8\ncall " + kind +
           "\nloop:\n0: moveby 40 9 40.0 10.0\n40: moveby 40 9 -40.0 -10.0\n"
           "80: jmp @loop 0\n9999999: end\n";
}

bool writeData()
{
    std::vector<uint8_t> ecl;
    std::string err;
    const std::string text = kScript + moves("Full") + moves("NoWorkers") + moves("Bare");
    if (!assembleSptBytes(text, ecl, &err)) {
        std::printf("script: %s\n", err.c_str());
        return false;
    }
    ArchiveWriter w;
    w.add("enemy.anm", demoEnemyAnm().build());
    w.add("bench.ecl", ecl);
    return benchOpenArchive(w, "bench_enemies.dat");
}

} // namespace

int main()
{
    if (!benchSpriteSetup("enemies"))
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
    uint32_t playWord = 0;
    bindPlayFlags(&playWord);
    struct Kind {
        const char* name;
        const char* what;
    };
    const Kind kinds[] = {{"Full", "3 threads, 2 sprite slots"},
                          {"NoWorkers", "1 thread, 2 sprite slots"},
                          {"Bare", "1 thread, no sprites"}};
    std::printf("both sides at %d enemies each; medians of %d frames; calc against the %.2f ms "
                "goal for the whole calc step of both fields:\n",
                kEnemiesPerSide, kFrames, kFrameGoalUs / 1000.0);
    for (const Kind& k : kinds) {
        EnemyCtrlInf* managers[2] = {EnemyCtrlInf::create(0, "bench.ecl"),
                                     EnemyCtrlInf::create(1, "bench.ecl")};
        const std::string subs[3] = {std::string("Circler") + k.name, std::string("Oval") + k.name,
                                     std::string("Shuttle") + k.name};
        for (int s = 0; s < 2; ++s) {
            setSprtSide(s);
            for (int i = 0; i < kEnemiesPerSide; ++i) {
                EnemyParamInf p;
                p.clear();
                p.pos = Vec3Inf{-100.0f + 10.0f * static_cast<float>(i % 20),
                                40.0f + 18.0f * static_cast<float>(i / 20), 0};
                managers[s]->createEnemy(subs[i % 3].c_str(), &p);
            }
        }
        std::vector<double> calc, sprites;
        int ticks = 0, threads = 0, slots = 0;
        for (int f = 0; f < kFrames; ++f) {
            const double t0 = benchNow();
            for (EnemyCtrlInf* m : managers)
                EnemyCtrlInf::calc(m);
            const double t1 = benchNow();
            SprtCtrlInf::updateGameLists(g_sprtCtrl);
            sprites.push_back(benchNow() - t1);
            calc.push_back(t1 - t0);
            for (EnemyCtrlInf* m : managers)
                for (ListLinkInf* l = m->enemies.head.next; l; l = l->next) {
                    EnemyInf* e = static_cast<EnemyInf*>(l->node);
                    ++ticks;
                    threads += e->threadCount();
                    slots += (e->getSlotSprt(0) ? 1 : 0) + (e->getSlotSprt(1) ? 1 : 0);
                }
        }
        const double n = kFrames, us = benchMedianUs(calc);
        std::printf("%-26s %4.0f enemies (%.1f threads, %.1f sprites each): calc %7.1f us = "
                    "%3.0f%%, %5.0f enemy ticks per ms; their sprites tick in %6.1f us\n",
                    k.what, ticks / n, threads / static_cast<double>(ticks),
                    slots / static_cast<double>(ticks), us, 100.0 * us / kFrameGoalUs,
                    (ticks / n) / (us / 1000.0), benchMedianUs(sprites));
        for (int s = 0; s < 2; ++s)
            EnemyCtrlInf::destroySide(s);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    return 0;
}
