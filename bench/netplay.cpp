// The add-on's lockstep between two sessions on UDP loopback, each in a
// thread of its own as two game processes would run it: the time one frame's
// poll and step take (p50, p99, max) at delay 3, clean and through a relay
// that drops, delays, reorders and doubles datagrams, and the resends asked
// per 1,000 frames. Frames are not paced, so a side that runs ahead waits
// inside its step for the other: the p99 is mostly that wait.
#include "addon/netsession.h"
#include "addon/winlink.h"
#include "lossy_relay.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct BenchGame : WinsockLink {
    uint32_t seeds[kNetSeedWords] = {0x1111, 0x2222, 0x3333, 0x4444};
    uint32_t rules[kNetRuleWords] = {0x12, 0x2, 0x3};
    void readSeeds(uint32_t s[kNetSeedWords]) override { memcpy(s, seeds, sizeof seeds); }
    void writeSeeds(const uint32_t s[kNetSeedWords]) override { memcpy(seeds, s, sizeof seeds); }
    void readRules(uint32_t r[kNetRuleWords]) override { memcpy(r, rules, sizeof rules); }
    void writeRules(const uint32_t r[kNetRuleWords]) override { memcpy(rules, r, sizeof rules); }
    void writeLine(const char*) override {}
};

int g_nextPort = 29710;

double nowSeconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Plays `frames` frames; returns each frame's time in microseconds.
std::vector<double> play(NetplaySession& s, uint32_t seed, int frames, std::atomic<int>& done)
{
    std::vector<double> times;
    while (s.state() != kSessionPlaying && s.state() != kSessionIdle)
        s.step();
    for (int f = 0; f < frames && s.state() == kSessionPlaying; ++f) {
        const double t0 = nowSeconds();
        s.takeOwnInput((seed * 2654435761u + uint32_t(f) * 40503u) & 0x1FF);
        (void)s.sideInput(0);
        (void)s.sideInput(1);
        s.step();
        times.push_back((nowSeconds() - t0) * 1e6);
    }
    ++done;
    while (done < 2 && s.state() == kSessionPlaying)
        s.dispatch();
    return times;
}

void run(const char* name, bool lossy, int frames)
{
    BenchGame hostGame, guestGame;
    NetplaySession host{hostGame}, guest{guestGame};
    const int hostPort = g_nextPort++, guestPort = g_nextPort++;
    for (NetplaySession* s : {&host, &guest}) {
        s->hostPort = hostPort;
        s->guestPort = guestPort;
        s->delay = 3;
    }
    if (!host.startHost()) {
        printf("%-6s the host cannot start\n", name);
        return;
    }
    LossyRelay relay(g_nextPort);
    if (lossy) {
        relay.start(hostPort);
        guest.hostPort = relay.guestSidePort;
    }
    if (!guest.startGuest()) {
        printf("%-6s the guest cannot start\n", name);
        return;
    }
    std::atomic<int> done{0};
    std::vector<double> h, g;
    std::thread th([&] { h = play(host, 1, frames, done); });
    std::thread tg([&] { g = play(guest, 2, frames, done); });
    th.join();
    tg.join();
    std::vector<double> all = h;
    all.insert(all.end(), g.begin(), g.end());
    if (all.empty()) {
        printf("%-6s no frames played\n", name);
        return;
    }
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all[std::min(all.size() - 1, size_t(q * all.size()))]; };
    const double resends =
        1000.0 * double(host.resendsAsked() + guest.resendsAsked()) / double(h.size() + g.size());
    printf("%-6s frames %zu+%zu  step+stall per frame: p50 %.1f us  p99 %.1f us  max %.1f us  "
           "resends asked per 1,000 frames %.1f  in sync %d/%d\n",
           name, h.size(), g.size(), at(0.5), at(0.99), all.back(), resends, int(host.inSync()),
           int(guest.inSync()));
}

} // namespace

int main()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const char* env = getenv("VEMO_BENCH_FRAMES");
    const int frames = env ? std::max(100, atoi(env)) : 3000;
    run("clean", false, frames);
    run("lossy", true, frames);
    WSACleanup();
    return 0;
}
