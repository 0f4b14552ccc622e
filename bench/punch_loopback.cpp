// Two punchers on Winsock sockets in one process, with the local stand-in's
// STUN responder and a relay in memory: the time from startPunch to an
// established path on both sides (p50, p99 over 100 punches; each punch is
// between a new pair of player numbers, so the paths are new), and how many
// 100-byte sendDirect packets per second the other side receives.
// scripts/bench starts the stand-in and says where it listens.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "Nimbra/Punchthrough/Puncher.h"
#include "Nimbra/Punchthrough/StunServers.h"
#include "standin_protocol.h"

using namespace Corvane;
using namespace Corvane::Nimbra::Punchthrough;

namespace {

// Both punchers run on one thread. serviceUntil services each, then lets the relay hand over what
// they queued, and only then tests its condition. sendRelay merely queues, so a puncher is not
// entered again from inside its own call; Relay::deliver passes the messages on later. main needs
// its order: the STUN lookup, the pointers between sides, relay and punchers, init, both external
// endpoints, and then the punches. The throughput part reuses the path that the last punch opened.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Relay;

// Stands on both ends of its puncher: it carries the puncher's relay messages out and receives its
// callbacks. The player number is reassigned before each punch, so the relay routes by its current
// value.
struct Side : RelayClient, PunchListener {
    Relay* relay = nullptr;
    int player = 0;
    long received = 0;
    Puncher* puncher = nullptr;
    nByte getLocalPlayerNr() const override { return nByte(player); }
    bool sendRelay(const std::vector<nByte>& data, const std::vector<int>& players) override;
    void onDirectConnectionEstablished(int) override {}
    void onDirectConnectionUnreachable(int) override {}
    void onReceiveDirect(const std::vector<nByte>&, int, bool) override { ++received; }
};

struct Relay {
    struct Message {
        Side* to;
        int from;
        std::vector<nByte> bytes;
    };
    Side* sides[2] = {};
    std::deque<Message> queue;
    void deliver()
    {
        while (!queue.empty()) {
            // Copied out before the pop, because processing the message can queue another one,
            // which this same loop then delivers.
            Message m = queue.front();
            queue.pop_front();
            m.to->puncher->processRelayPackage(m.bytes, m.from);
        }
    }
};

bool Side::sendRelay(const std::vector<nByte>& data, const std::vector<int>& players)
{
    for (int p : players)
        for (Side* s : relay->sides)
            if (s->player == p)
                relay->queue.push_back({s, player, data});
    // The result is true even when no side has the wanted number; such a message is simply not
    // queued.
    return true;
}

int stateOf(const Puncher& p, int other)
{
    // With no connection for that player the result is -1, which cannot match the 3 that main
    // waits for.
    const auto* c = p.findConnection(other);
    return c ? c->state : -1;
}

} // namespace

int main()
{
    const char* dir = std::getenv("VEMO_STANDIN");
    const auto ports = standin::readPorts(std::string(dir ? dir : "") + "/ports");
    if (!ports.count("stun")) {
        std::printf("punch_loopback: the stand-in is not running (scripts/bench starts it)\n");
        return 0;
    }
    setStunServers({{"127.0.0.1", static_cast<unsigned short>(ports.at("stun"))}});
    // A first lookup, so that the sockets bind the loopback address that
    // routes to the stand-in.
    Nimbra::Internal::Punchthrough::startStunServerLookup();
    for (const double end = now() + 10; Nimbra::Internal::Punchthrough::stunLookupState() ==
                                            Nimbra::Internal::Punchthrough::LookupState::RUNNING &&
                                        now() < end;)
        std::this_thread::yield();
    Common::Logger logger(Common::DebugLevel::ERRORS);
    // Relay and sides are declared before the punchers, which hold pointers to the sides: locals
    // are destroyed in reverse order, so the punchers go first.
    Relay relay;
    Side a, b;
    Puncher pa(&a, logger), pb(&b, logger);
    a.relay = b.relay = &relay;
    a.puncher = &pa;
    b.puncher = &pb;
    relay.sides[0] = &a;
    relay.sides[1] = &b;
    if (!pa.init(&a) || !pb.init(&b)) {
        std::printf("punch_loopback: no socket\n");
        return 1;
    }
    // The condition is tested after a full pass, so a condition that never holds turns this into a
    // plain timed pump.
    auto serviceUntil = [&](auto done, double seconds) {
        const double end = now() + seconds;
        while (now() < end) {
            pa.service();
            pb.service();
            relay.deliver();
            if (done())
                return true;
            std::this_thread::yield();
        }
        return false;
    };
    if (!serviceUntil([&] { return pa.hasExternalEndpoint() && pb.hasExternalEndpoint(); }, 10)) {
        std::printf("punch_loopback: no external address from the stand-in\n");
        return 1;
    }

    std::vector<double> times;
    for (int k = 0; k < 100; ++k) {
        // The pairs run from 1 and 2 up to 199 and 200, so every number still fits the byte that
        // getLocalPlayerNr returns.
        a.player = 2 * k + 1;
        b.player = 2 * k + 2;
        const double start = now();
        pa.startPunch(b.player);
        if (!serviceUntil([&] { return stateOf(pa, b.player) == 3 && stateOf(pb, a.player) == 3; },
                          5)) {
            std::printf("punch_loopback: punch %d did not open (states %d %d)\n", k + 1,
                        stateOf(pa, b.player), stateOf(pb, a.player));
            return 1;
        }
        times.push_back((now() - start) * 1000);
    }
    // A failed punch has already returned, so there are exactly 100 times: index 49 is the 50th
    // smallest and index 98 the 99th.
    std::sort(times.begin(), times.end());
    std::printf("startPunch to established on loopback: p50 %.1f ms, p99 %.1f ms (100 punches)\n",
                times[49], times[98]);

    const std::vector<nByte> packet(100, 7);
    const std::vector<int> to = {b.player};
    long sent = 0;
    const double start = now();
    while (now() - start < 1.0) {
        for (int i = 0; i < 32; ++i)
            sent += pa.sendDirect(packet, to, false);
        // Servicing the receiver after every 32 sends takes packets in while the sending goes on.
        pb.service();
    }
    serviceUntil([&] { return false; }, 0.05);
    // The 50 ms that collect the last packets count too: 105000 sent over 1.05 s prints as 100000
    // per second.
    const double seconds = now() - start;
    std::printf("sendDirect, 100-byte packets: %.0f sent/s, %.0f received/s (%ld of %ld)\n",
                sent / seconds, b.received / seconds, b.received, sent);
    return 0;
}
