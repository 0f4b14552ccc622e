// Both fields' bullet pools at their cap of 2,000 bullets: the demo
// barrage's patterns topped up every frame (a third of the bullets in timed
// behaviours), the player among them grazing. Prints microseconds per calc
// step and per draw of both pools, bullets updated per millisecond, the cost
// of a cancel query over a full pool and spawn/release pairs per second, and
// the bullets' share of the frame goal for the whole calc step of both fields
// (1.67 ms).

#include "benchutil.h"
#include "core/random.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include "demo/demo_barrage.h"
#include "demo/demo_shots.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr double kFrameGoalUs = 1670.0;

bool loadBulletFile()
{
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of('\\') + 1);
    if (!w.write(dir + "bench_bullets.dat") || !g_arcMngr.open("bench_bullets.dat"))
        return false;
    return loadAnimNow(7, "bullet.anm") != nullptr;
}

// Per-frame samples; the median keeps other programs on a shared machine out.
struct Figure {
    std::vector<double> frames;
    double percentileUs(int percent) const
    {
        std::vector<double> v = frames;
        const size_t k = v.size() * static_cast<size_t>(percent) / 100;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
        return v[k] * 1e6;
    }
    double medianUs() const { return percentileUs(50); }
};

struct Field {
    int side = 0;
    PlayerInf player;
    EnemyCtrlInf enemies;
    BulletInf* pool = nullptr;
    int next = 0;  // the barrage's next pattern
    int timed = 0; // bullets of the last frame in timed behaviours
    std::vector<BulletShooter> patterns;

    void init(int s)
    {
        side = s;
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        player.side = s;
        player.row = &row;
        player.pos = Vec3Inf{0, 300, 0};
        // Never leaves its invincibility: touches use bullets up, as in play.
        timerSet(player.invincibleTimer, 1 << 30);
        row.status->hitRadiusPercent = 100;
        row.player = &player;
        enemies.side = s;
        enemies.row = &row;
        row.enemyCtrl = &enemies;
        pool = BulletInf::create(s);
        // The barrage's patterns, slowed so that they stay on the field.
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
        // Still rings around the player keep the graze test busy.
        BulletShooter ring;
        ring.clear();
        ring.x = 0;
        ring.y = 300;
        ring.speed1 = ring.speed2 = 0.05f;
        ring.aimMode = 3;
        ring.countPerLayer = 24;
        ring.flags = 0;
        patterns.push_back(ring);
    }
    void topUp()
    {
        for (int guard = 0; pool->freeList.head.next && guard < 200; ++guard) {
            pool->shoot(&patterns[static_cast<size_t>(next)]);
            next = (next + 1) % static_cast<int>(patterns.size());
        }
    }
    int live() const
    {
        int n = 0;
        for (ListLinkInf* l = pool->activeList.head.next; l; l = l->next) {
            const BulletDataInf* b = static_cast<const BulletDataInf*>(l->node);
            n += b->exMask[0] != 0 || b->exMask[1] != 0;
        }
        return n;
    }
};

} // namespace

int main()
{
    if (!benchSpriteSetup("bullets"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    initViews(640, 480, 1.0f);
    if (!loadBulletFile()) {
        std::printf("cannot load the bullet file\n");
        return 0;
    }
    g_randGame = RandInf{0x2468, 0};
    static Field fields[2];
    for (int s = 0; s < 2; ++s) {
        fields[s].init(s);
        if (!fields[s].pool) {
            std::printf("cannot make the pools\n");
            return 0;
        }
    }
    for (int i = 0; i < 60; ++i)
        for (Field& f : fields) {
            BulletInf::calc(f.pool);
            f.topUp();
        }

    Figure calc, draw, flush, sprites;
    double liveSum = 0, timedSum = 0, grazeSum = 0, drawCalls = 0;
    IDirect3DDevice9* dev = g_mother.device;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (Field& f : fields) {
            f.topUp();
            f.timed = f.live();
        }
        const double t0 = benchNow();
        for (Field& f : fields)
            BulletInf::calc(f.pool);
        const double t1 = benchNow();
        calc.frames.push_back(t1 - t0);
        // The sprite manager's pass frees the sprites the bullets let go.
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        sprites.frames.push_back(benchNow() - t1);
        dev->BeginScene();
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        const uint32_t calls = g_sprtCtrl->stats.drawCalls;
        const double t2 = benchNow();
        for (Field& f : fields)
            BulletInf::draw(f.pool);
        const double t3 = benchNow();
        g_sprtCtrl->flushBatch();
        draw.frames.push_back(t3 - t2);
        flush.frames.push_back(benchNow() - t3);
        drawCalls += g_sprtCtrl->stats.drawCalls - calls;
        dev->EndScene();
        for (Field& f : fields) {
            liveSum += f.pool->liveCount;
            timedSum += f.timed;
            grazeSum += static_cast<double>(f.player.row->status->graze);
            f.player.row->status->graze = 0;
        }
    }

    // A cancel query over a full pool: one that meets nothing, one that
    // cancels everything.
    Field& f = fields[0];
    f.topUp();
    const Vec3Inf nowhere{0, -5000, 0}, middle{0, 224, 0};
    double t = benchNow();
    constexpr int kQueries = 200;
    for (int i = 0; i < kQueries; ++i)
        f.pool->cancelInCircle(&nowhere, 10, 0, 99999, 0);
    const double walkUs = (benchNow() - t) / kQueries * 1e6;
    int before = 0;
    for (ListLinkInf* l = f.pool->activeList.head.next; l; l = l->next)
        ++before;
    t = benchNow();
    f.pool->cancelInCircle(&middle, 1000, 0, 99999, 0);
    const double allUs = (benchNow() - t) * 1e6;

    // Spawn and release pairs, of a type without an extra sprite.
    f.pool->reset();
    BulletShooter one;
    one.clear();
    one.type = 4;
    one.y = 100;
    constexpr int kPairs = 100000;
    t = benchNow();
    for (int i = 0; i < kPairs; ++i) {
        f.pool->spawnOne(&one, 0, 0, 0.0f);
        static_cast<BulletDataInf*>(f.pool->activeList.head.next->node)->release();
    }
    const double pairsPerS = kPairs / (benchNow() - t);

    const double n = kFrames;
    const double calcUs = calc.medianUs();
    std::printf("per frame, both fields: %.0f bullets live (%.0f in timed behaviours), %.1f "
                "grazes; medians of %d frames:\n",
                liveSum / n, timedSum / n, grazeSum / n, kFrames);
    std::printf("bullet calc step (both): %8.1f us  = %.0f%% of the %.2f ms goal for the whole "
                "calc step of both fields\n",
                calcUs, 100.0 * calcUs / kFrameGoalUs, kFrameGoalUs / 1000.0);
    // On a shared machine the median carries the other programs' time; the
    // fastest tenth of the frames is close to the step's own cost.
    const double fastUs = calc.percentileUs(10);
    std::printf("  fastest tenth:         %8.1f us  = %.0f%% of the goal\n", fastUs,
                100.0 * fastUs / kFrameGoalUs);
    std::printf("bullet draw (both):      %8.1f us into the sprite batch, %.1f us more to hand "
                "it to the device\n",
                draw.medianUs(), flush.medianUs());
    std::printf("draw calls per frame:    %8.1f\n", drawCalls / n);
    std::printf("(sprite manager's pass, not the bullets': %.1f us)\n", sprites.medianUs());
    std::printf("bullets updated per ms:  %8.0f\n", liveSum / n / (calcUs / 1000.0));
    std::printf("cancelInCircle over %d: %8.1f us meeting none, %.1f us cancelling all\n", before,
                walkUs, allUs);
    std::printf("spawn/release pairs:     %8.0f per second\n", pairsPerS);
    return 0;
}
