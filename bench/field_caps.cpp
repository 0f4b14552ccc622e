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
#include "game/bullet.h"
#include "game/effect.h"
#include "game/enemy.h"
#include "game/hit.h"
#include "game/item.h"
#include "game/laser.h"
#include "game/player.h"
#include "game/status.h"

#include "demo_barrage.h"
#include "demo_shots.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kDrawEvery = 10;
constexpr double kFrameGoalUs = 1670.0;
constexpr int kAreasPerField = 128;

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
    int next = 0;
    std::mt19937 rng;

    bool init(int s)
    {
        side = s;
        rng.seed(4321 + s);
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        row.status->rateD = 100;
        player.side = s;
        player.row = &row;
        player.pos = Vec3Inf{0, 380, 0};
        // Never leaves its invincibility: touches use bullets up, as in play.
        timerSet(player.invincibleTimer, 1 << 30);
        row.status->hitRadiusPercent = 100;
        player.itemCollectRadius = 0.0f; // items are pulled in, never collected
        timerSet(player.playTimer, 0);
        row.player = &player;
        enemies = new EnemyCtrlInf;
        enemies->side = s;
        enemies->row = &row;
        row.enemyCtrl = enemies;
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
            e.x = s ? -d.x : d.x;
            e.y = 220;
            e.speed1 *= 0.3f;
            e.speed2 *= 0.3f;
            e.flags &= ~kShooterPlaysSound;
            patterns.push_back(e);
        }
        benchAddAreas(hits, kAreasPerField, rng);
        benchFillRing(effects);
        benchFillLasers(lasers, side);
        return true;
    }

    // Every pool back to its cap before the frame.
    void topUp()
    {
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

double percentileUs(std::vector<double> v, int percent)
{
    const size_t k = std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100);
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k] * 1e6;
}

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

    enum { kEnemies, kHits, kLasers, kBullets, kItems, kEffects, kSprites, kTasks };
    const char* names[kTasks] = {"enemies", "hit areas", "lasers",      "bullets",
                                 "items",   "effects",   "sprite lists"};
    std::vector<double> whole, task[kTasks], draw;
    double drawCalls = 0, bullets = 0, lasers = 0;
    IDirect3DDevice9* dev = g_mother.device;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (Field& f : fields)
            f.topUp();
        double t[kTasks] = {};
        const double start = benchNow();
        for (Field& f : fields) {
            double a = benchNow();
            EnemyCtrlInf::calc(f.enemies);
            double b = benchNow();
            t[kEnemies] += b - a;
            HitCtrlInf::calc(f.hits);
            a = benchNow();
            t[kHits] += a - b;
            LaserInf::calc(f.lasers);
            b = benchNow();
            t[kLasers] += b - a;
            BulletInf::calc(f.bullets);
            a = benchNow();
            t[kBullets] += a - b;
            ItemInf::calc(f.items);
            b = benchNow();
            t[kItems] += b - a;
            EffectInf::calc(f.effects);
            t[kEffects] += benchNow() - b;
        }
        const double sprites = benchNow();
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        t[kSprites] = benchNow() - sprites;
        whole.push_back(benchNow() - start);
        for (int i = 0; i < kTasks; ++i)
            task[i].push_back(t[i]);
        for (Field& f : fields) {
            bullets += f.liveBullets();
            lasers += f.lasers->count;
        }
        if (frame % kDrawEvery != 0)
            continue;
        dev->BeginScene();
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        const uint32_t calls = g_sprtCtrl->stats.drawCalls;
        const double d0 = benchNow();
        for (Field& f : fields) {
            BulletInf::draw(f.bullets);
            LaserInf::draw(f.lasers);
            ItemInf::drawPrepare(f.items);
            ItemInf::draw(f.items);
        }
        g_sprtCtrl->flushBatch();
        draw.push_back(benchNow() - d0);
        drawCalls += g_sprtCtrl->stats.drawCalls - calls;
        dev->EndScene();
    }
    const double n = kFrames;
    std::printf(
        "both fields at the caps (%.0f bullets and %.0f lasers live per frame), %d frames:\n",
        bullets / n, lasers / n, kFrames);
    const double median = percentileUs(whole, 50);
    std::printf("whole calc step: median %8.1f us (%.0f %% of the %.0f us goal), p99 %.1f us, "
                "worst %.1f us\n",
                median, 100.0 * median / kFrameGoalUs, kFrameGoalUs, percentileUs(whole, 99),
                *std::max_element(whole.begin(), whole.end()) * 1e6);
    for (int i = 0; i < kTasks; ++i)
        std::printf("  %-13s median %8.1f us\n", names[i], percentileUs(task[i], 50));
    std::printf("draw of bullets, lasers and items: median %.1f us, %.1f draw calls per frame "
                "(every %dth frame)\n",
                percentileUs(draw, 50), drawCalls / static_cast<double>(draw.size()), kDrawEvery);
    return 0;
}
