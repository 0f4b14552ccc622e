// Items, attack hit areas and effects of both fields at their caps: 316 items
// per field (300 cancel items pulled in, 16 falling), 128 pooled and 128 heap
// hit areas per field asked 200 times a frame, and full 1,024-slot effect
// rings. Prints microseconds per calc step of each task, of the item draw and
// of the hit tests, and their sum against the frame goal for the whole calc
// step of both fields (1.67 ms).

#include "benchutil.h"
#include "capfill.h"
#include "core/random.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/field/effect.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/enemy/enemy.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include "demo/demo_shots.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds two fields with full item, hit-area and effect tasks, then times each task's calc step, a
// batch of hit tests and the item draw in every frame. loadShotFiles runs before Field::init, and
// thirty unmeasured steps follow before the clock is used. Each Figure adds up both fields' times
// within a frame, and endFrame turns the sum into one sample for the median. Counting and
// refilling come after the timed parts of the frame, so the next one starts topped up.
constexpr int kFrames = 600;
constexpr int kHitTestsPerField = 200;
constexpr double kFrameGoalUs = 1670.0;

// Writes the archive beside the program, then opens it and loads from it; the first failure
// returns false and skips the rest.
bool loadShotFiles()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("effect.anm", demoEffectAnm().build());
    w.add("screenswitch.anm", demoScreenSwitchAnm().build());
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    if (!w.write(dir + "bench_items_hits.dat") || !g_arcMngr.open("bench_items_hits.dat"))
        return false;
    return loadAnimNow(7, "bullet.anm") && loadAnimNow(8, "effect.anm") &&
           loadAnimNow(56, "screenswitch.anm");
}

// The side's row keeps the address of player once init has run, so a Field must stay where it is
// from then on; main holds both in a static array.
struct Field {
    int side = 0;
    PlayerInf player;
    EnemyCtrlInf* enemies = nullptr; // lives until the program ends
    ItemInf* items = nullptr;
    HitCtrlInf* hits = nullptr;
    EffectInf* effects = nullptr;
    std::mt19937 rng;

    void topUpItems() { benchTopUpItems(items, player.pos, rng); }
    void init(int s)
    {
        side = s;
        rng.seed(1234 + s);
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        row.status->rateD = 100;
        player.side = s;
        player.row = &row;
        player.pos = Vec3Inf{40, 380, 0};
        player.itemCollectRadius = 0.0f; // pulled in, never collected
        timerSet(player.playTimer, 0);
        row.player = &player;
        enemies = new EnemyCtrlInf;
        enemies->side = s;
        enemies->row = &row;
        row.enemyCtrl = enemies;
        // Ids are 1 to 16 on side 0 and 17 to 32 on side 1. The hit tests in main ask with the
        // same formula, so change both together.
        for (int i = 0; i < 16; ++i)
            enemies->createEnemy("", nullptr)->id = 1 + i + 16 * s;
        items = ItemInf::create(s);
        hits = HitCtrlInf::create(s);
        effects = EffectInf::create(s);
        benchAddAreas(hits, 2 * HitCtrlInf::kPoolSize, rng);
        benchFillRing(effects);
    }
};

// Per-frame samples of one figure; the median keeps other programs on a
// shared machine out of it.
struct Figure {
    // One sample a frame, in seconds, appended by endFrame.
    std::vector<double> frames;
    double current = 0;
    // Called once for each field in a frame, so a sample covers both; the item draw, timed for
    // both at once, calls it a single time.
    void add(double s) { current += s; }
    void endFrame()
    {
        frames.push_back(current);
        current = 0;
    }
    // Works on a copy because nth_element reorders its input. It takes the element at size / 2,
    // which for 600 samples is the 301st smallest, not the mean of the middle two. At least one
    // frame must have ended.
    double medianUs()
    {
        std::vector<double> v = frames;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2] * 1e6;
    }
};

// The figure all spans a field's calc steps together with its hit tests, but not the item draw.
struct Totals {
    Figure itemCalc, hitCalc, effectCalc, hitTests, itemDraw, all;
};

} // namespace

int main()
{
    if (!benchSpriteSetup("items_hits"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    initViews(640, 480, 1.0f);
    if (!loadShotFiles()) {
        std::printf("cannot load the shot files\n");
        return 0;
    }
    static Field fields[2];
    for (int s = 0; s < 2; ++s)
        fields[s].init(s);
    // Missing effect files are only reported; the run goes on with that side as it is.
    for (Field& f : fields) {
        f.topUpItems();
        if (!f.effects->isLoaded())
            std::printf("side %d: effect files missing\n", f.side);
    }
    // Let the cancel items come out and get pulled in before measuring.
    for (int i = 0; i < 30; ++i)
        for (Field& f : fields) {
            timerTick(f.player.playTimer);
            ItemInf::calc(f.items);
            f.topUpItems();
        }

    Totals t;
    int pulled = 0, live = 0, areas = 0, ring = 0;
    // The test points have an engine of their own, so they do not depend on how many numbers the
    // fields draw for their items.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(-148, 148), y(0, 448);
    IDirect3DDevice9* dev = g_mother.device;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (Field& f : fields) {
            timerTick(f.player.playTimer);
            // Neighbouring parts share a time stamp, so the four differences add up to t4 - t0
            // with no gap between them. The player's timer ticks before t0 and is not counted.
            double t0 = benchNow();
            HitCtrlInf::calc(f.hits);
            double t1 = benchNow();
            // Making the two random coordinates is inside the timed part, so the time per call
            // includes it. The 200 tests go round the sixteen ids: the first eight are asked 13
            // times, the others 12.
            for (int i = 0; i < kHitTestsPerField; ++i) {
                const Vec3Inf p{x(rng), y(rng), 0};
                int flag;
                f.hits->hitTest(&p, nullptr, 12.0f, &flag, nullptr, 0, 1 + (i % 16) + 16 * f.side);
            }
            double t2 = benchNow();
            ItemInf::calc(f.items);
            double t3 = benchNow();
            EffectInf::calc(f.effects);
            double t4 = benchNow();
            t.hitCalc.add(t1 - t0);
            t.hitTests.add(t2 - t1);
            t.itemCalc.add(t3 - t2);
            t.effectCalc.add(t4 - t3);
            t.all.add(t4 - t0);
        }
        // The frame as drawn: both fields' items.
        dev->BeginScene();
        beginSprtFrame();
        // Starts after the scene and the sprite frame are opened, and the time is read after
        // flushBatch, so handing over the batched sprites counts as part of the draw.
        double t5 = benchNow();
        for (Field& f : fields) {
            ItemInf::drawPrepare(f.items);
            ItemInf::draw(f.items);
        }
        g_sprtCtrl->flushBatch();
        t.itemDraw.add(benchNow() - t5);
        dev->EndScene();
        // Every figure is closed in every frame, which keeps their sample counts equal.
        for (Figure* f : {&t.itemCalc, &t.hitCalc, &t.effectCalc, &t.hitTests, &t.itemDraw, &t.all})
            f->endFrame();
        for (Field& f : fields) {
            // Counts before topUpItems, so the printed numbers are the items that were live after
            // the step, not the refilled ones.
            for (ListLinkInf* l = f.items->active.head.next; l; l = l->next) {
                const int st = static_cast<ItemDataInf*>(l->node)->state;
                pulled += st == kItemAttracted || st == kItemAttractedSlowly;
                ++live;
            }
            areas += f.hits->activeCount;
            for (const SprtID& id : f.effects->ring)
                ring += id ? 1 : 0;
            f.topUpItems();
        }
    }
    // A double, so the averages keep their fractions. The counts cover both fields: 632 items live
    // in each of 600 frames sum to 379,200 and print as 632.
    const double n = kFrames;
    std::printf("per frame, both fields: %.0f items live (%.0f pulled in), %.0f hit areas, "
                "%.0f tracked effects, %d hit tests; medians of %d frames:\n",
                live / n, pulled / n, areas / n, ring / n, 2 * kHitTestsPerField, kFrames);
    std::printf("item calc step:        %8.1f us\n", t.itemCalc.medianUs());
    std::printf("hit-area calc step:    %8.1f us\n", t.hitCalc.medianUs());
    std::printf("effect calc step:      %8.1f us\n", t.effectCalc.medianUs());
    // The median covers the 400 tests of both fields, so 80 us would print as 0.20 us a call.
    const double tests = t.hitTests.medianUs();
    std::printf("hitTest x %d:         %8.1f us  (%.2f us a call)\n", 2 * kHitTestsPerField, tests,
                tests / (2 * kHitTestsPerField));
    // The median of the frames' sums, which can differ from the sum of the medians printed above.
    // A value of 167 us would be 10% of the goal.
    const double calc = t.all.medianUs();
    std::printf("this issue's calc:     %8.1f us  = %.0f%% of the %.2f ms goal for the whole "
                "calc step of both fields\n",
                calc, 100.0 * calc / kFrameGoalUs, kFrameGoalUs / 1000.0);
    std::printf("item draw (both):      %8.1f us\n", t.itemDraw.medianUs());
    return 0;
}
