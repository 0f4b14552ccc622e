// The whole calc step of both fields at the caps, filled by scripts: 2 x 200
// enemies, each with sixteen sprite slots, fire rings from their emitters
// until each side's 2,000 bullets are live, and make straight, fixed, curved
// and beam lasers until each side holds 512; items, attack hit areas and
// effect rings at their caps as in the field-caps benchmark. Prints the
// median and p99 of 3,600 frames against the frame goal of 1.67 ms, each
// task's median and the enemies' share of the step.

#include "benchutil.h"
#include "capfill.h"
#include "core/funcchain.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/screenmode.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include "demo/demo_enemies.h"
#include "demo/demo_shots.h"
#include "writers/sptasm.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Packs a generated enemy script and the demo sprite files into an archive, builds two fields on
// top of it and runs their calc step frame after frame, keeping the time of the whole step and of
// each task in it. writeData has to come before Field::init, which asks for the script by its name
// in the archive. Each Field holds the task pointers that main copies into the array for
// benchCalcStep. Frames numbered below zero run the same step but leave no figures.
constexpr int kEnemiesPerSide = 200;
// Keep this a multiple of 60: the live counts are taken every 60th frame and averaged over kFrames
// / 60. With 3600 that is 60 samples, at frames 0, 60 and so on to 3540.
constexpr int kFrames = 3600;
constexpr int kFillFrames = 300;
constexpr double kFrameGoalUs = 1670.0;
constexpr int kAreasPerField = 128;

// The && chain stops at the first failure, so no sprite file is asked for unless the archive was
// written and opened. A script that does not assemble ends it earlier, with the assembler's
// message printed.
bool writeData()
{
    std::vector<uint8_t> ecl;
    std::string err;
    if (!assembleSptBytes(benchGunnerScript(), ecl, &err)) {
        std::printf("script: %s\n", err.c_str());
        return false;
    }
    ArchiveWriter w;
    w.add("enemy.anm", demoEnemyAnm().build());
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("effect.anm", demoEffectAnm().build());
    w.add("screenswitch.anm", demoScreenSwitchAnm().build());
    w.add("bench.ecl", ecl);
    return benchOpenArchive(w, "bench_field_caps_scripted.dat") && loadAnimNow(7, "bullet.anm") &&
           loadAnimNow(8, "effect.anm") && loadAnimNow(56, "screenswitch.anm");
}

struct Field {
    int side = 0;
    PlayerInf player;
    EnemyCtrlInf* enemies = nullptr;
    BulletInf* bullets = nullptr;
    LaserInf* lasers = nullptr;
    ItemInf* items = nullptr;
    HitCtrlInf* hits = nullptr;
    EffectInf* effects = nullptr;
    std::mt19937 rng;

    bool init(int s)
    {
        side = s;
        // Fixed seeds repeat the same sequence in every run, and adding the side gives the two
        // fields different ones.
        rng.seed(8642 + s);
        benchSideRow(s, player);
        bullets = BulletInf::create(s);
        lasers = LaserInf::create(s);
        items = ItemInf::create(s);
        hits = HitCtrlInf::create(s);
        effects = EffectInf::create(s);
        enemies = EnemyCtrlInf::create(s, "bench.ecl");
        // All pointers are checked together before the first of them is used below.
        if (!bullets || !lasers || !items || !hits || !effects || !enemies)
            return false;
        // The limit is set before the loop that creates this many enemies.
        enemies->maxEnemies = kEnemiesPerSide;
        setSprtSide(s);
        // A grid of 21 columns 13 apart and rows 24 apart: x runs from -130 to 130, and enemy 199
        // falls in row 9, column 10, at (0, 246). The three scripts take turns by i % 3, so they
        // get 67, 67 and 66 enemies.
        for (int i = 0; i < kEnemiesPerSide; ++i) {
            EnemyParamInf p;
            p.clear();
            p.pos = Vec3Inf{-130.0f + 13.0f * static_cast<float>(i % 21),
                            30.0f + 24.0f * static_cast<float>(i / 21), 0};
            p.life = 1000000;
            if (!enemies->createEnemy(kBenchGunners[i % 3], &p))
                return false;
        }
        benchAddAreas(hits, kAreasPerField, rng);
        benchFillRing(effects);
        return true;
    }

    // Walks the active list, so the cost grows with the bullets; call it outside the timed step.
    // The list's head is not a bullet, hence the start at head.next, and an empty list gives 0.
    int liveBullets() const
    {
        int n = 0;
        for (ListLinkInf* l = bullets->activeList.head.next; l; l = l->next)
            ++n;
        return n;
    }
};

// Sprites a laser of each kind embeds.
constexpr int kLaserSprites[4] = {3, 2, 2, 1};

// Adds up the table above over the live lasers: one of each kind gives 3 + 2 + 2 + 1 = 8. A kind
// outside 0 to 3 counts as no sprites instead of reading past the table.
int laserSprites(LaserInf* m)
{
    int n = 0;
    for (ListLinkInf* l = m->list.head.next; l; l = l->next) {
        const int kind = static_cast<LaserDataInf*>(l->node)->kind;
        n += kind >= 0 && kind < 4 ? kLaserSprites[kind] : 0;
    }
    return n;
}

// Sprites in use, found as the pool's size less the length of its free list.
int poolSprites()
{
    int free = 0;
    for (ListLinkInf* l = g_sprtCtrl->freeList.head.next; l; l = l->next)
        ++free;
    return SprtCtrlInf::kPoolSize - free;
}

} // namespace

int main()
{
    if (!benchSpriteSetup("field_caps_scripted"))
        return 0;
    g_funcCtrl = new FuncCtrlInf;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
    initViews(640, 480, 1.0f);
    if (!writeData()) {
        std::printf("cannot write or load the benchmark's data\n");
        return 0;
    }
    // Lives until main returns, since bindPlayFlags is handed its address.
    uint32_t playWord = 0;
    bindPlayFlags(&playWord);
    g_randGame = RandInf{0x1357, 0};
    static Field fields[2];
    for (int s = 0; s < 2; ++s)
        if (!fields[s].init(s)) {
            std::printf("cannot make the tasks\n");
            return 0;
        }

    BenchFieldTasks tasks[2];
    for (int s = 0; s < 2; ++s)
        tasks[s] = {fields[s].enemies, fields[s].hits,  fields[s].lasers,
                    fields[s].bullets, fields[s].items, fields[s].effects};
    // Filled side by side: whole[i] and task[k][i] belong to the same frame, which the sum of
    // shares at the end relies on.
    std::vector<double> whole, task[kBenchTasks];
    double bullets = 0, lasers = 0, sprites = 0;
    for (int frame = -kFillFrames; frame < kFrames; ++frame) {
        // Items are topped up before benchCalcStep is called, so refilling is not part of the
        // measured step.
        for (Field& f : fields)
            benchTopUpItems(f.items, f.player.pos, f.rng);
        double t[kBenchTasks];
        const double step = benchCalcStep(tasks, 2, t);
        if (frame < 0)
            continue; // the pools fill
        whole.push_back(step);
        for (int i = 0; i < kBenchTasks; ++i)
            task[i].push_back(t[i]);
        // Counting walks whole lists, so it is done after the step has been timed and only once in
        // 60 frames.
        if (frame % 60 == 0) {
            sprites += poolSprites();
            for (Field& f : fields) {
                bullets += f.liveBullets();
                lasers += f.lasers->count;
                // Bullets and lasers carry their sprites inside them, so these are added to the
                // pool's count.
                sprites += f.liveBullets() + laserSprites(f.lasers);
            }
        }
    }
    const double samples = kFrames / 60;
    // Bullets and lasers are summed over both fields, hence the extra / 2: 60 samples of 2 x 2,000
    // bullets make 240,000, printed as 2,000. Sprites stay a total for both fields.
    std::printf("both fields filled by %d scripted enemies each (%.0f bullets and %.0f lasers "
                "live per field, %.0f sprites in all: pooled, and the bullets' and lasers' own), "
                "%d frames:\n",
                kEnemiesPerSide, bullets / samples / 2, lasers / samples / 2, sprites / samples,
                kFrames);
    benchPrintSteps(whole, task, kFrameGoalUs);
    double enemies = 0, all = 0;
    // The share comes from sums over all measured frames, not from the medians, so slow frames
    // weigh in with their full time.
    for (size_t i = 0; i < whole.size(); ++i) {
        enemies += task[kBenchEnemies][i];
        all += whole[i];
    }
    std::printf("the enemies' share of the calc step: %.1f %%\n", 100.0 * enemies / all);
    return 0;
}
