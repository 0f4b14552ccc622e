// The whole calc step of both fields with every task at its cap: 2 x 2,000
// bullets from the demo barrage, 2 x 512 lasers (192 straight, 128 fixed, 128
// curved of 64 points, 64 beams), 2 x 316 items, 2 x 128 attack hit areas,
// full 1,024-slot effect rings, the enemy managers and the sprite manager's
// game lists. Prints the median, p99 and worst of 600 frames against the
// frame goal of 1.67 ms, each task's median, and the draw of what is drawn
// with its draw calls.

#include "benchutil.h"
#include "capfill.h"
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

#include "demo/demo_barrage.h"
#include "demo/demo_shots.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kDrawEvery = 10;
constexpr double kFrameGoalUs = 1670.0;
constexpr int kAreasPerField = 128;

// One side's tasks with what refills them. init has to succeed before topUp or liveBullets is
// used, since both go through the pointers it sets.
struct Field {
    int side = 0;
    PlayerInf player;
    EnemyCtrlInf* enemies = nullptr; // lives until the program ends
    BulletInf* bullets = nullptr;
    LaserInf* lasers = nullptr;
    ItemInf* items = nullptr;
    HitCtrlInf* hits = nullptr;
    EffectInf* effects = nullptr;
    std::vector<BulletShooter> patterns;
    // Carries over between frames, so refilling goes on with the next pattern instead of favouring
    // the first.
    int next = 0;
    std::mt19937 rng;

    bool init(int s)
    {
        side = s;
        // Seeds 4321 and 4322 give the sides different sequences that repeat from run to run.
        rng.seed(4321 + s);
        SideTaskRow& row = benchSideRow(s, player);
        // Made directly with new, so the links between manager and row are set here in both
        // directions, before the first enemy is created.
        enemies = new EnemyCtrlInf;
        enemies->side = s;
        enemies->row = &row;
        row.enemyCtrl = enemies;
        // Ids stay unique across both sides: 1 to 16 on side 0 and 17 to 32 on side 1.
        for (int i = 0; i < 16; ++i)
            enemies->createEnemy("", nullptr)->id = 1 + i + 16 * s;
        bullets = BulletInf::create(s);
        lasers = LaserInf::create(s);
        items = ItemInf::create(s);
        hits = HitCtrlInf::create(s);
        effects = EffectInf::create(s);
        if (!bullets || !lasers || !items || !hits || !effects)
            return false;
        for (const DemoShot& d : demoBarrage().shots) {
            if (d.period == 0)
                continue;
            BulletShooter e;
            demoFillShooter(d, e);
            // Mirrors the barrage on side 1: a shot at x = 50 starts at -50.
            e.x = s ? -d.x : d.x;
            e.y = 220;
            // At 0.3 of their speed bullets take longer to leave the field, so fewer have to be
            // replaced each frame.
            e.speed1 *= 0.3f;
            e.speed2 *= 0.3f;
            // topUp may shoot up to 200 times a frame, so the shots are silenced.
            e.flags &= ~kShooterPlaysSound;
            patterns.push_back(e);
        }
        // Areas, effects and lasers are filled once here; topUp restores bullets and items alone.
        benchAddAreas(hits, kAreasPerField, rng);
        benchFillRing(effects);
        benchFillLasers(lasers, side);
        return true;
    }

    // Every pool back to its cap before the frame.
    void topUp()
    {
        // Ends when no free bullet is left or after 200 shots, so patterns that take no bullets
        // cannot loop forever. At least one pattern has to exist, as next is wrapped by their
        // number.
        for (int guard = 0; bullets->freeList.head.next && guard < 200; ++guard) {
            bullets->shoot(&patterns[static_cast<size_t>(next)]);
            next = (next + 1) % static_cast<int>(patterns.size());
        }
        benchTopUpItems(items, player.pos, rng);
    }

    int liveBullets() const
    {
        int n = 0;
        for (ListLinkInf* l = bullets->activeList.head.next; l; l = l->next)
            ++n;
        return n;
    }
};

} // namespace

int main()
{
    if (!benchSpriteSetup("field_caps"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
    initViews(640, 480, 1.0f);
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    w.add("effect.anm", demoEffectAnm().build());
    w.add("screenswitch.anm", demoScreenSwitchAnm().build());
    if (!benchOpenArchive(w, "bench_field_caps.dat") || !loadAnimNow(7, "bullet.anm") ||
        !loadAnimNow(8, "effect.anm") || !loadAnimNow(56, "screenswitch.anm")) {
        std::printf("cannot load the shot files\n");
        return 0;
    }
    g_randGame = RandInf{0x2468, 0};
    static Field fields[2];
    for (int s = 0; s < 2; ++s)
        if (!fields[s].init(s)) {
            std::printf("cannot make the tasks\n");
            return 0;
        }

    BenchFieldTasks tasks[2];
    // Filled by position, so the order has to follow the members of BenchFieldTasks.
    for (int s = 0; s < 2; ++s)
        tasks[s] = {fields[s].enemies, fields[s].hits,  fields[s].lasers,
                    fields[s].bullets, fields[s].items, fields[s].effects};
    std::vector<double> whole, task[kBenchTasks], draw;
    double drawCalls = 0, bullets = 0, lasers = 0;
    IDirect3DDevice9* dev = g_mother.device;
    for (int frame = 0; frame < kFrames; ++frame) {
        // Refilling stays outside the timed step, so its cost is not in the figures.
        for (Field& f : fields)
            f.topUp();
        double t[kBenchTasks];
        whole.push_back(benchCalcStep(tasks, 2, t));
        for (int i = 0; i < kBenchTasks; ++i)
            task[i].push_back(t[i]);
        // Counted after the step, so bullets that left during it lower the average below the 4000
        // of both caps.
        for (Field& f : fields) {
            bullets += f.liveBullets();
            lasers += f.lasers->count;
        }
        // Frames 0, 10 and so on to 590 are drawn, which makes 60 samples; the draw call average
        // divides by that number and not by kFrames.
        if (frame % kDrawEvery != 0)
            continue;
        dev->BeginScene();
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        // The counter runs on, so the frame's calls are the difference from here.
        const uint32_t calls = g_sprtCtrl->stats.drawCalls;
        const double d0 = benchNow();
        for (Field& f : fields) {
            BulletInf::draw(f.bullets);
            LaserInf::draw(f.lasers);
            ItemInf::drawPrepare(f.items);
            ItemInf::draw(f.items);
        }
        // Sends the sprites still waiting in the batch. If this came after the clock and the
        // counter are read, their time and draw calls would be missed.
        g_sprtCtrl->flushBatch();
        draw.push_back(benchNow() - d0);
        drawCalls += g_sprtCtrl->stats.drawCalls - calls;
        dev->EndScene();
    }
    const double n = kFrames;
    std::printf(
        "both fields at the caps (%.0f bullets and %.0f lasers live per frame), %d frames:\n",
        bullets / n, lasers / n, kFrames);
    benchPrintSteps(whole, task, kFrameGoalUs);
    std::printf("draw of bullets, lasers and items: median %.1f us, %.1f draw calls per frame "
                "(every %dth frame)\n",
                benchPercentileUs(draw, 50), drawCalls / static_cast<double>(draw.size()),
                kDrawEvery);
    return 0;
}
