// The CPU opponent's decision (findSafeSpot) at 2001 and at 8000 threat
// records, spread over the field or all within the reach of its scans, in
// milliseconds per frame.

#include "benchutil.h"
#include "core/random.h"
#include "core/vecmath.h"
#include "game/player/cpu.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 300;

// The CPU opponent's decision at its threat counts: `n` records (circles
// and boxes of bullet size, a few lasers) spread over the field, or all
// circles just within the reach of its widest scan around the player (its
// worst case). Median milliseconds of one findSafeSpot.
double timeFindSafeSpot(PlayerInf& player, int n, bool close)
{
    player.pos = Vec3Inf{0, 380, 0};
    player.speeds[0] = 4 * 128;
    player.speeds[1] = 2 * 128;
    player.speeds[2] = 3 * 128;
    player.speeds[3] = 1 * 128;
    player.hitRadius[1] = 2.0f;
    auto cpu = std::make_unique<CPUHitVaneliInf>(player.side, player.row);
    cpu->playerPos = player.pos;
    RandInf r{0xC9u, 0};
    auto unit = [&r] { return static_cast<float>(rand32(r) % 10000) / 10000.0f; };
    for (int i = 0; i < n; ++i) {
        LaserHitDataInf& t = cpu->threats[cpu->threatCount++];
        t = LaserHitDataInf{};
        t.heading = t.angle = unit() * kTwoPi - kPi;
        t.speed = 1.0f + 3.0f * unit();
        t.radius = 4.0f;
        t.length = t.width = 8.0f;
        t.flags = kHitCircle;
        if (close) {
            // Just outside what the widest scan finds dangerous: every record
            // is tested against every end point.
            const float a = unit() * kTwoPi, d = 25.0f + 3.5f * unit();
            t.centre = Vec3Inf{d * std::cos(a), 380.0f + d * std::sin(a), 0};
            continue;
        }
        t.centre = Vec3Inf{unit() * 296.0f - 148.0f, unit() * 448.0f, 0};
        if (i % 3 == 0)
            t.flags = 0; // a box
        if (i % 50 == 0) {
            t.flags = kHitLaser;
            t.length = 200.0f;
        }
    }
    std::vector<double> frames;
    for (int f = 0; f < kFrames; ++f) {
        const double t0 = benchNow();
        cpu->findSafeSpot();
        frames.push_back(benchNow() - t0);
    }
    return benchMedianUs(frames) / 1000.0;
}

} // namespace

int main()
{
    static PlayerInf player;
    SideTaskRow& row = g_sideTaskTable.rows[0];
    row.status = getSideStatus(0);
    row.player = &player;
    player.side = 0;
    player.row = &row;
    std::printf("CPU findSafeSpot, medians of %d frames:\n", kFrames);
    for (const int n : {2001, CPUHitInf::kRecords})
        for (const bool close : {false, true})
            std::printf("findSafeSpot %5d threat records %-22s %7.3f ms per frame\n", n,
                        close ? "within reach" : "spread over the field",
                        timeFindSafeSpot(player, n, close));
    return 0;
}
