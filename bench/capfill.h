// The caps the field benchmarks fill: a side's lasers, items, attack hit
// areas and effect ring, shared so that each figure is taken on the same mix.
#pragma once

#include "benchutil.h"
#include "core/timer.h"
#include "core/vecmath.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// A side's row with its status record and its player at (0, 380), who pulls
// items in and never collects them.
inline SideTaskRow& benchSideRow(int side, PlayerInf& player)
{
    SideTaskRow& row = g_sideTaskTable.rows[side];
    row.status = getSideStatus(side);
    row.status->rateD = 100;
    player.side = side;
    player.row = &row;
    player.pos = Vec3Inf{0, 380, 0};
    // Never leaves its invincibility: touches use bullets up, as in play.
    timerSet(player.invincibleTimer, 1 << 30);
    row.status->hitRadiusPercent = 100;
    player.itemCollectRadius = 0.0f; // items are pulled in, never collected
    timerSet(player.playTimer, 0);
    row.player = &player;
    return row;
}

inline float benchAny(std::mt19937& rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A curved laser from the field's top at x, homing or turning when asked.
inline LaserCurveParams benchLaserCurve(int side, float x, float speed, int points, bool homing,
                                        bool turning)
{
    LaserCurveParams p;
    initLaserCurveParams(&p);
    p.pos = Vec3Inf{x, 10, 0};
    p.angle = kHalfPi;
    p.speed = speed;
    p.width = 10;
    p.type = 3;
    p.colour = 5;
    p.points = points;
    p.spawnSound = p.exSound = -1;
    p.side = side;
    if (homing) {
        p.ex[0].kind = kExHome;
        p.ex[0].r = speed;
        p.ex[0].t = 0.02f;
        p.ex[0].a = 100000;
    }
    if (turning) {
        p.ex[0].kind = kExTurn;
        p.ex[0].b = 10;
        p.ex[0].a = -1;
        p.ex[0].s = 0.01f;
    }
    return p;
}

// A side's lasers at their cap (192 straight, 128 fixed, 128 curved of 64
// points, 64 beams), spread over the field so that few are cut.
inline void benchFillLasers(LaserInf* lasers, int side)
{
    for (int i = 0; i < 192; ++i) {
        LaserLineParams p;
        initLaserLineParams(&p);
        p.pos = Vec3Inf{-140.0f + static_cast<float>(i % 24) * 12.0f,
                        20.0f + static_cast<float>(i / 24) * 40.0f, 0};
        p.angle = 0.3f;
        p.fullLength = p.startLength = 64;
        p.width = 8;
        p.speed = 0.01f;
        p.type = i % 30;
        p.colour = i % 8;
        p.spawnSound = p.exSound = -1;
        p.side = side;
        lasers->spawn(kLaserLine, &p);
    }
    for (int i = 0; i < 128; ++i) {
        LaserInfiniteParams p;
        initLaserInfiniteParams(&p);
        p.origin = Vec3Inf{-140.0f + static_cast<float>(i) * 2.2f, 0, 0};
        p.angle = kHalfPi;
        p.angularVelocity = 0.0005f;
        p.reach = 300;
        p.width = 12;
        p.warnTime = 10;
        p.widenTime = 10;
        p.holdTime = 100000;
        p.type = i % 30;
        p.colour = i % 8;
        p.spawnSound = -1;
        p.side = side;
        lasers->spawn(kLaserInfinite, &p);
    }
    for (int i = 0; i < 128; ++i) {
        const LaserCurveParams p = benchLaserCurve(side, -120.0f + static_cast<float>(i) * 1.9f,
                                                   0.4f, 64, i % 2 != 0, false);
        lasers->spawn(kLaserCurve, &p);
    }
    for (int i = 0; i < 64; ++i) {
        LaserBeamParams p;
        initLaserBeamParams(&p);
        p.pos = Vec3Inf{0, 100, 0};
        p.length = 200;
        p.scriptId = i;
        p.side = side;
        lasers->spawn(kLaserBeam, &p);
    }
}

// Keeps the item pool full: cancel items near the player (they are pulled in
// slowly and never collected), general items falling far off.
inline void benchTopUpItems(ItemInf* items, const Vec3Inf& player, std::mt19937& rng)
{
    while (items->cancelFree.head.next) {
        const Vec3Inf p{player.x + benchAny(rng, -40, 40), player.y + benchAny(rng, -40, 40), 0};
        items->spawnItem(9 + static_cast<int>(rng() % 6), &p, 0xFFFFFFFF, -kHalfPi, 0.5f, 0, 0, -1);
    }
    while (items->generalFree.head.next) {
        const Vec3Inf p{benchAny(rng, -140, -60), benchAny(rng, 0, 60), 0};
        items->spawnItem(1 + static_cast<int>(rng() % 8), &p, 0xFFFFFFFF, kHalfPi, 0.0f, 0, 0, -1);
    }
}

// Boxes and circles spread over the field that last for ever.
inline void benchAddAreas(HitCtrlInf* hits, int count, std::mt19937& rng)
{
    for (int i = 0; i < count; ++i) {
        int32_t id;
        const Vec3Inf p{benchAny(rng, -140, 140), benchAny(rng, 0, 440), 0};
        if (i % 2)
            hits->addBoxHit(&id, benchAny(rng, 8, 40), p, benchAny(rng, 8, 40),
                            benchAny(rng, -3, 3), 9999999, 10);
        else
            hits->addCircleHit(&id, benchAny(rng, 4, 24), p, 0.0f, 9999999, 10);
    }
}

// Every slot of the effect ring tracking a sprite.
inline void benchFillRing(EffectInf* effects)
{
    for (int i = 0; i < EffectInf::kRingSize; ++i) {
        SprtID id;
        effects->effectFile->createSprtSimple(&id, 19, -1);
        effects->trackSprt(id);
    }
}

// Every enemy: a body and fifteen more sprites, a slow circle, three lasers
// of the two kinds its sub names (made in turn until the side holds 512),
// and a ring of ten slow bullets every 20 frames from a random angle (the
// pool refuses what it cannot hold).
inline const char* const kBenchGunnerParts = R"(
.anim enemy.anm
.sub Body
0: frame 8
anmindex 2
slotbody 0 16
slotsprite 1 5
slotsprite 2 14
slotsprite 3 22
slotsprite 4 30
slotsprite 5 5
slotsprite 6 14
slotsprite 7 22
slotsprite 8 30
slotsprite 9 5
slotsprite 10 14
slotsprite 11 22
slotsprite 12 30
slotsprite 13 5
slotsprite 14 14
slotsprite 15 22
circle 0.0 0.02 6.0 0.0
emitreset 0
emitlook 0 2 5
emitcount 0 10 1
emitaim 0 3
emitspeed 0 0.5 0.5
emitsound 0 -1 -1
emitreset 1
emitlook 1 3 5
emitangle 1 1.5707964 0.0
emitspeed 1 0.1 0.0
emitsound 1 -1 -1
ret

.sub Ring
0: frame 8
loop:
0: emitangle 0 %randangle 0.0
emitfire 0
20: jmp @loop 0
)";

// The lasers of each kind, from emitter 1.
inline const char* const kBenchStraightLaser =
    "laserfloats 1 48.0 48.0 0.0 8.0\nlasertimes 1 0 0 0 0 0\n"
    "laserline 1\n";
inline const char* const kBenchFixedLaser =
    "laserfloats 1 0.0 260.0 0.0 12.0\nlasertimes 1 10 10 1000000 10 0\n"
    "laserinfinite 1 7\n";
inline const char* const kBenchCurvedLaser =
    "laserfloats 1 0.0 0.0 0.0 10.0\nlasertimes 1 64 0 0 0 0\n"
    "lasercurve 1\n";
inline const char* const kBenchBeamLaser =
    "laserfloats 1 0.0 0.0 200.0 0.0\nlasertimes 1 0 0 0 0 0\n"
    "laserbeam 1 9\n";

inline std::string benchGunner(const char* name, const char* a, const char* b)
{
    // Lasers that have left the field are made again.
    return std::string(".sub ") + name + "\n0: frame 8\ncall Body\nthread Ring\nloop:\n0: " + a +
           b + a + "300: jmp @loop 0\n9999999: end\n";
}

// The script of the gunners: three kinds, each making two kinds of lasers.
inline const char* const kBenchGunners[3] = {"GunnerA", "GunnerB", "GunnerC"};
inline std::string benchGunnerScript()
{
    return kBenchGunnerParts + benchGunner("GunnerA", kBenchCurvedLaser, kBenchFixedLaser) +
           benchGunner("GunnerB", kBenchStraightLaser, kBenchFixedLaser) +
           benchGunner("GunnerC", kBenchStraightLaser, kBenchBeamLaser);
}

// The calc tasks of a field in chain order, and the sprite manager's game
// lists after both fields, as the field benchmarks time them.
enum BenchTask {
    kBenchEnemies,
    kBenchHits,
    kBenchLasers,
    kBenchBullets,
    kBenchItems,
    kBenchEffects,
    kBenchSprites,
    kBenchTasks
};
inline constexpr const char* kBenchTaskNames[kBenchTasks] = {
    "enemies", "hit areas", "lasers", "bullets", "items", "effects", "sprite lists"};

struct BenchFieldTasks {
    EnemyCtrlInf* enemies;
    HitCtrlInf* hits;
    LaserInf* lasers;
    BulletInf* bullets;
    ItemInf* items;
    EffectInf* effects;
};

// One calc step of the fields: each task's seconds into t; the whole step's.
inline double benchCalcStep(const BenchFieldTasks* fields, int n, double t[kBenchTasks])
{
    std::fill(t, t + kBenchTasks, 0.0);
    const double start = benchNow();
    for (int i = 0; i < n; ++i) {
        const BenchFieldTasks& f = fields[i];
        double a = benchNow();
        EnemyCtrlInf::calc(f.enemies);
        double b = benchNow();
        t[kBenchEnemies] += b - a;
        HitCtrlInf::calc(f.hits);
        a = benchNow();
        t[kBenchHits] += a - b;
        LaserInf::calc(f.lasers);
        b = benchNow();
        t[kBenchLasers] += b - a;
        BulletInf::calc(f.bullets);
        a = benchNow();
        t[kBenchBullets] += a - b;
        ItemInf::calc(f.items);
        b = benchNow();
        t[kBenchItems] += b - a;
        EffectInf::calc(f.effects);
        t[kBenchEffects] += benchNow() - b;
    }
    const double sprites = benchNow();
    SprtCtrlInf::updateGameLists(g_sprtCtrl);
    const double end = benchNow();
    t[kBenchSprites] = end - sprites;
    return end - start;
}

// The percentile of seconds, in microseconds.
inline double benchPercentileUs(std::vector<double> v, int percent)
{
    const size_t k = std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100);
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k] * 1e6;
}

// The whole step's median, p99 and worst against the frame goal, and each
// task's median.
inline void benchPrintSteps(const std::vector<double>& whole,
                            const std::vector<double> task[kBenchTasks], double goalUs)
{
    const double median = benchPercentileUs(whole, 50);
    std::printf("whole calc step: median %8.1f us (%.0f %% of the %.0f us goal), p99 %.1f us, "
                "worst %.1f us\n",
                median, 100.0 * median / goalUs, goalUs, benchPercentileUs(whole, 99),
                *std::max_element(whole.begin(), whole.end()) * 1e6);
    for (int i = 0; i < kBenchTasks; ++i)
        std::printf("  %-13s median %8.1f us\n", kBenchTaskNames[i],
                    benchPercentileUs(task[i], 50));
}
