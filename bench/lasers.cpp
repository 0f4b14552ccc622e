// Both fields' laser managers at their cap of 512 lasers: 192 straight, 128
// fixed, 128 curved of 64 points and 64 beam records per field, the player
// among them. Prints microseconds per calc step and per draw of both
// managers, hit boxes built per frame and the cost of a cancel query; then
// the curved lasers at their longest (64 of 512 points per field, half of
// them homing, one turning for 10,000 frames).

#include "benchutil.h"
#include "capfill.h"
#include "core/random.h"
#include "core/screenmode.h"
#include "core/timer.h"
#include "core/view.h"
#include "core/window.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/field/laser.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include "demo/demo_shots.h"

#include <cstdio>
#include <vector>

namespace {

// Serves as both the loop length and the divisor of the per-frame averages, so those stay right if
// it changes.
constexpr int kFrames = 600;
constexpr int kLongFrames = 10000;

// One side's player, enemies and managers. After init the global side table points into this
// object, so it must stay at one address for as long as the managers run.
struct Field {
    int side = 0;
    PlayerInf player;
    EnemyCtrlInf enemies;
    BulletInf* pool = nullptr;
    LaserInf* lasers = nullptr;

    // Fills the side's table row and links player and enemies to it in both directions before the
    // managers are created. Returns false if either manager comes back null.
    bool init(int s)
    {
        side = s;
        SideTaskRow& row = g_sideTaskTable.rows[s];
        row.status = getSideStatus(s);
        player.side = s;
        player.row = &row;
        player.pos = Vec3Inf{0, 380, 0};
        // Never leaves its invincibility: touches use bullets up, as in play.
        timerSet(player.invincibleTimer, 1 << 30);
        row.status->hitRadiusPercent = 100;
        row.player = &player;
        enemies.side = s;
        enemies.row = &row;
        row.enemyCtrl = &enemies;
        pool = BulletInf::create(s);
        lasers = LaserInf::create(s);
        return pool && lasers;
    }

    void fill() { benchFillLasers(lasers, side); }

    // Counts this side's hit boxes by walking the manager's list. A curved laser adds its whole
    // hitCount; another kind adds one, and only if it has a hit record flagged valid. A curve with
    // hitCount 20 and two straight lasers with valid records give 22.
    int boxes() const
    {
        int n = 0;
        for (ListLinkInf* l = lasers->list.head.next; l; l = l->next) {
            const LaserDataInf* d = static_cast<const LaserDataInf*>(l->node);
            if (d->kind == kLaserCurve)
                n += d->hitCount;
            else if (d->hit && (d->hit->flags & kHitValid))
                ++n;
        }
        return n;
    }
};

// The vectors hold seconds per sample. The other three are running sums over all frames, which the
// caller divides by its frame count.
struct Run {
    std::vector<double> calc, draw;
    double boxes = 0, live = 0, drawCalls = 0;
};

// Steps both fields together and times calc on every frame. With drawEvery false it draws only on
// frames 0, 50, 100 and so on, so 10,000 frames give 10,000 calc samples but 200 draw samples.
void runFrames(Field (&fields)[2], int frames, Run& r, bool drawEvery)
{
    IDirect3DDevice9* dev = g_mother.device;
    for (int frame = 0; frame < frames; ++frame) {
        const double t0 = benchNow();
        for (Field& f : fields)
            LaserInf::calc(f.lasers);
        r.calc.push_back(benchNow() - t0);
        // Runs after the calc sample is stored, so the sprite list update is not part of the laser
        // figure.
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        for (Field& f : fields) {
            r.boxes += f.boxes();
            r.live += f.lasers->count;
        }
        // Skips only the drawing. Boxes and live lasers are already summed, so their averages
        // cover undrawn frames too.
        if (!drawEvery && frame % 50 != 0)
            continue;
        dev->BeginScene();
        beginSprtFrame();
        g_sprtCtrl->viewKey = -1;
        // Read after beginSprtFrame, so the difference below holds only the calls of this frame's
        // laser drawing.
        const uint32_t calls = g_sprtCtrl->stats.drawCalls;
        const double t2 = benchNow();
        for (Field& f : fields)
            LaserInf::draw(f.lasers);
        // Stays inside the timed span and ahead of the counter difference, so that sprites still
        // batched count in both the time and the draw calls.
        g_sprtCtrl->flushBatch();
        r.draw.push_back(benchNow() - t2);
        r.drawCalls += g_sprtCtrl->stats.drawCalls - calls;
        dev->EndScene();
    }
}

} // namespace

int main()
{
    if (!benchSpriteSetup("lasers"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    computeScreenLayout(640, 480, 1.0f, g_mainWindow.layout);
    initViews(640, 480, 1.0f);
    ArchiveWriter w;
    w.add("bullet.anm", demoBulletAnm().build());
    // The && keeps the order: the animation is loaded only once the archive holding it is open.
    if (!benchOpenArchive(w, "bench_lasers.dat") || !loadAnimNow(7, "bullet.anm")) {
        std::printf("cannot load the bullet file\n");
        return 0;
    }
    // A fixed seed starts the game's random sequence at the same point on every run, which keeps
    // runs comparable.
    g_randGame = RandInf{0x1357, 0};
    // Static, so the fields keep their address while the side table points at them.
    static Field fields[2];
    for (int s = 0; s < 2; ++s)
        if (!fields[s].init(s)) {
            std::printf("cannot make the managers\n");
            return 0;
        }
    for (Field& f : fields)
        f.fill();
    Run cap;
    runFrames(fields, kFrames, cap, true);
    const double n = kFrames;
    std::printf("at the cap, both fields (%.0f lasers live per frame, medians of %d frames):\n",
                cap.live / n, kFrames);
    std::printf("laser calc step (both):  %8.1f us\n", benchMedianUs(cap.calc));
    std::printf("laser draw (both):       %8.1f us, %.1f draw calls per frame\n",
                benchMedianUs(cap.draw), cap.drawCalls / n);
    std::printf("hit boxes per frame:     %8.0f\n", cap.boxes / n);

    // Cancel queries over a full field: one meeting nothing, one cutting.
    Field& f = fields[0];
    const Vec3Inf nowhere{0, -5000, 0}, middle{0, 224, 0};
    constexpr int kQueries = 100;
    double t = benchNow();
    // Repeated and averaged, as a query that meets nothing can run again on the same field. The
    // cutting query below changes what it meets, so it is timed once.
    for (int i = 0; i < kQueries; ++i)
        f.lasers->cancelInCircle(&nowhere, 10, 0);
    const double noneUs = (benchNow() - t) / kQueries * 1e6;
    t = benchNow();
    const int marked = f.lasers->cancelInCircle(&middle, 40, 0);
    const double cutUs = (benchNow() - t) * 1e6;
    std::printf("cancelInCircle over %d: %6.1f us meeting none, %.1f us marking %d samples\n",
                f.lasers->count, noneUs, cutUs, marked);

    // The curved lasers at their longest.
    for (Field& g : fields) {
        // Clears what the first run left, so that the long run measures just the 64 new curves.
        g.lasers->deleteAllLasers();
        for (int i = 0; i < 64; ++i) {
            // The second argument runs from -130 to 122 in steps of 4. Odd i are homing, 32 per
            // field, and only i = 0 turns.
            const LaserCurveParams p = benchLaserCurve(
                g.side, -130.0f + static_cast<float>(i) * 4.0f, 0.2f, 512, i % 2 != 0, i == 0);
            g.lasers->spawn(kLaserCurve, &p);
        }
    }
    Run longest;
    runFrames(fields, kLongFrames, longest, false);
    // Needs at least 600 calc samples, or the start iterator would fall before the vector. Set
    // beside the median of the whole run, it shows whether the step's cost drifts as the curves
    // age.
    std::vector<double> tail(longest.calc.end() - 600, longest.calc.end());
    std::printf("64 curved lasers of 512 points per field, half homing, one turning:\n");
    std::printf("  calc step (both):      %8.1f us over %d frames, %.1f us over the last 600\n",
                benchMedianUs(longest.calc), kLongFrames, benchMedianUs(tail));
    std::printf("  draw (both):           %8.1f us\n", benchMedianUs(longest.draw));
    std::printf("  hit boxes per frame:   %8.0f\n", longest.boxes / kLongFrames);
    return 0;
}
