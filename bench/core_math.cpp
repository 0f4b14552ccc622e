// Draws per second of the random generators (with the generators' lock live,
// against the same draws with the lock table switched off) and tests per
// second of each hit test on bullet-sized circles and game-sized shapes.
#include "core/geometry.h"
#include "core/locktable.h"
#include "core/random.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Storing the accumulated results in a volatile makes them observable, so the compiler cannot drop
// the measured calls as unused.
volatile uint32_t g_sink;

// Runs body(i) in rounds of n until at least 0.25 s have passed; calls per second.
template <typename F> double perSecond(int n, F body)
{
    uint64_t calls = 0;
    uint32_t acc = 0;
    auto start = Clock::now();
    double elapsed = 0;
    // The clock is read once per round, which spreads its cost over n calls. The loop ends with
    // elapsed at 0.25 or more, so the division below never meets zero.
    do {
        for (int i = 0; i < n; ++i) {
            acc += body(i);
        }
        calls += n;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.25);
    g_sink = acc;
    return static_cast<double>(calls) / elapsed;
}

void benchRandom()
{
    // The lambdas capture nothing and so convert to plain function pointers; locked and unlocked
    // runs pay the same indirect call.
    struct Draw {
        const char* name;
        uint32_t (*draw)(RandInf&);
    } draws[] = {
        {"rand16", [](RandInf& g) { return static_cast<uint32_t>(rand16(g)); }},
        {"rand32", [](RandInf& g) { return rand32(g); }},
        {"randRange(1000)", [](RandInf& g) { return randRange(g, 1000); }},
        {"randUnit", [](RandInf& g) { return static_cast<uint32_t>(randUnit(g) * 1e6f); }},
        {"randSignedUnit",
         [](RandInf& g) { return static_cast<uint32_t>(randSignedUnit(g) * 1e6f + 1e6f); }},
    };
    std::printf("random draws (g_randGame)     locked /s    unlocked /s   locked/unlocked\n");
    for (const Draw& d : draws) {
        // Both runs draw from the same generator, whose state carries on from one to the next;
        // only the lock table differs, live for the first run and shut down for the second.
        g_lockTable.init();
        double locked = perSecond(4096, [&](int) { return d.draw(g_randGame); });
        g_lockTable.term();
        double unlocked = perSecond(4096, [&](int) { return d.draw(g_randGame); });
        std::printf("  %-26s %12.0f %14.0f   %6.2f\n", d.name, locked, unlocked, locked / unlocked);
    }
    // The last pass left the table off; turn it on again for whatever runs afterwards.
    g_lockTable.init();
}

struct Rng {
    uint64_t s = 0x8E7C0DE;
    float in(float a, float b)
    {
        // A linear congruential step modulo 2^64 by unsigned wraparound; with the fixed start
        // value each run of the program tests the same cases.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits fit a float exactly and, scaled by 2^-24, give a fraction from 0 to just
        // below 1. With in(2, 12) and a shifted value of 8388608 the fraction is 0.5 and the
        // result 7.
        return a + (b - a) * static_cast<float>(s >> 40) * 0x1p-24f;
    }
};

// One set of inputs serves all the tests, each taking the fields it needs, so their hit shares
// come from the same cases.
struct Case {
    Vec3Inf p, q, q2;
    float r, w, h, a, rx, ry, b;
    int n;
};

void benchHits()
{
    constexpr int kCases = 4096;
    std::vector<Case> cases(kCases);
    Rng r;
    for (Case& c : cases) {
        // Braces evaluate left to right, so x is drawn before y. Adding or moving a draw in this
        // loop changes the values drawn after it and with them the hit shares.
        c.p = {r.in(-100, 100), r.in(0, 448), 0};
        c.q = {r.in(-100, 100), r.in(0, 448), 0};
        c.q2 = {r.in(-100, 100), r.in(0, 448), 0};
        c.r = r.in(2, 12);   // a bullet
        c.w = r.in(16, 120); // a laser sample or an attack box
        c.h = r.in(4, 40);
        c.a = r.in(-3.14f, 3.14f);
        c.rx = r.in(20, 120); // a cancel area or an aura
        c.ry = r.in(20, 120);
        c.b = r.in(-3.14f, 3.14f);
        // The draw stays below 6, so the cast gives 0 to 5 and n is 3 to 8.
        c.n = 3 + static_cast<int>(r.in(0, 6));
    }
    struct Test {
        const char* name;
        bool (*run)(const Case&);
    } tests[] = {
        {"isPointInRect", [](const Case& c) { return isPointInRect(c.q, c.w, c.h, c.a, c.p); }},
        {"hitCircleRect",
         [](const Case& c) { return hitCircleRect(c.q, c.w, c.h, c.a, c.p, c.r); }},
        {"hitRectRect",
         [](const Case& c) { return hitRectRect(c.p, c.w, c.h, c.a, c.q, c.h, c.w, c.b); }},
        {"isPointInEllipse",
         [](const Case& c) { return isPointInEllipse(c.p, c.q, c.rx, c.ry, c.b); }},
        {"hitCircleEllipse",
         [](const Case& c) { return hitCircleEllipse(c.p, c.r, c.q, c.rx, c.ry, c.b); }},
        {"hitRectEllipse",
         [](const Case& c) { return hitRectEllipse(c.p, c.w, c.h, c.a, c.q, c.rx, c.ry, c.b); }},
        {"isPointInStar",
         [](const Case& c) { return isPointInStar(c.n, c.p, c.q, c.rx, c.rx * 0.4f, c.b); }},
        {"hitCircleStar",
         [](const Case& c) { return hitCircleStar(c.n, c.p, c.r, c.q, c.rx, c.rx * 0.4f, c.b); }},
        {"hitRectStar",
         [](const Case& c) {
             return hitRectStar(c.n, c.p, c.w, c.h, c.a, c.q, c.rx, c.rx * 0.4f, c.b);
         }},
        {"hitSegmentStar",
         [](const Case& c) { return hitSegmentStar(c.n, c.p, c.q2, c.q, c.rx, c.rx * 0.4f, c.b); }},
        {"isPointInPolygon",
         [](const Case& c) { return isPointInPolygon(c.n, c.p, c.q, c.rx, c.b); }},
        {"hitCirclePolygon",
         [](const Case& c) { return hitCirclePolygon(c.n, c.p, c.r, c.q, c.rx, c.b); }},
        {"hitRectPolygon",
         [](const Case& c) { return hitRectPolygon(c.n, c.p, c.w, c.h, c.a, c.q, c.rx, c.b); }},
        {"hitSegmentPolygon",
         [](const Case& c) { return hitSegmentPolygon(c.n, c.p, c.q2, c.q, c.rx, c.b); }},
        {"hitSegmentSegment",
         [](const Case& c) {
             // The second segment leaves q by w and h, so it points towards greater x and y.
             Vec3Inf end{c.q.x + c.w, c.q.y + c.h, 0};
             return hitSegmentSegment(c.p, c.q2, c.q, end);
         }},
        {"intersectLineRect",
         [](const Case& c) {
             Vec3Inf n{}, f{};
             return intersectLineRect(&n, &f, c.p, c.a, c.q, c.w, c.h, c.b);
         }},
        {"intersectRayCircle",
         [](const Case& c) {
             float in, out;
             return intersectRayCircle(&in, &out, c.p, c.q, c.a, c.rx);
         }},
    };
    std::printf("hit tests (4096 random pairs; star/polygon 3..8 points)  tests/s   hit share\n");
    for (const Test& t : tests) {
        // Hits are counted in a pass of their own, since the timed loop repeats the cases for an
        // unknown number of rounds. 1024 hits of 4096 print as 25.0%.
        int hits = 0;
        for (const Case& c : cases) {
            hits += t.run(c) ? 1 : 0;
        }
        double rate = perSecond(kCases, [&](int i) { return t.run(cases[i]) ? 1u : 0u; });
        std::printf("  %-22s %14.0f   %5.1f%%\n", t.name, rate, 100.0 * hits / kCases);
    }
}

} // namespace

int main()
{
    benchRandom();
    benchHits();
    return 0;
}
