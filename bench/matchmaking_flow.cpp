// Two matchmaking clients on the game's path against the local stand-in
// service (UDP with datagram encryption, the name server over secure
// WebSocket): milliseconds from connect to connectReturn, to IN_ROOM and to
// the first record each received from the other (p50 and worst of 20 runs,
// both clients started together, the later of the two counted), then record
// round trips per second between them, directly over the punched path and
// relayed through the game server (silent STUN). scripts/bench starts the
// stand-in and says where it listens.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "live_client.h"
#include "nimbra/test_certificate.h"

using namespace livetest;

namespace {

constexpr int kRuns = 20;
constexpr double kRoundTripSeconds = 3.0;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Times {
    double connected = 0, inRoom = 0, firstRecord = 0;
};

bool bothConnected(LivePlayer& a, LivePlayer& b)
{
    for (LivePlayer* p : {&a, &b})
        if (!p->client->connect(ConnectOptions(AuthenticationValues(), L"bench",
                                               standinAddress("name-wss"), 0, true)))
            return false;
    return serviceUntil({&a, &b}, [&] { return a.listener.connected && b.listener.connected; });
}

bool bothInRoom(LivePlayer& a, LivePlayer& b, const JString& room)
{
    const RoomOptions options =
        RoomOptions(true, true, 2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
    return a.client->opJoinOrCreateRoom(room, options) &&
           b.client->opJoinOrCreateRoom(room, options) && serviceUntil({&a, &b}, [&] {
               return a.inRoom() && b.inRoom() && a.client->getJoinedRoom().getPlayerCount() == 2 &&
                      b.client->getJoinedRoom().getPlayerCount() == 2;
           });
}

void leave(LivePlayer& a, LivePlayer& b)
{
    for (LivePlayer* p : {&a, &b})
        p->client->disconnect();
    serviceUntil({&a, &b}, [&] { return a.listener.disconnected && b.listener.disconnected; });
}

// One run from connect to the first record each way; false on a failure.
bool run(int n, Times& t)
{
    LivePlayer a, b;
    a.listener.keepLines = b.listener.keepLines = false;
    const double start = now();
    if (!bothConnected(a, b))
        return false;
    t.connected = (now() - start) * 1000;
    if (!bothInRoom(a, b, JString(L"flow-") + n))
        return false;
    t.inRoom = (now() - start) * 1000;
    // Each side sends a record every step until it has one from the other.
    int sequence = 0;
    const bool got = serviceUntil({&a, &b}, [&] {
        a.client->sendDirect(makeRecord(sequence, a.listener.roomPlayer));
        b.client->sendDirect(makeRecord(sequence, b.listener.roomPlayer));
        ++sequence;
        return !a.listener.direct.empty() && !b.listener.direct.empty();
    });
    t.firstRecord = (now() - start) * 1000;
    leave(a, b);
    return got;
}

// Round trips of one record: a sends, b answers what it got, a sends the next
// when the answer is in.
double roundTrips(bool relayed)
{
    useStandinStun(relayed);
    LivePlayer a, b;
    a.listener.keepLines = b.listener.keepLines = false;
    if (!bothConnected(a, b) || !bothInRoom(a, b, relayed ? L"trips-relayed" : L"trips-direct"))
        return -1;
    if (!relayed && !serviceUntil({&a, &b}, [&] {
            return !a.listener.established.empty() && !b.listener.established.empty();
        }))
        return -1;
    const SendDirectOptions options = SendDirectOptions().setFallbackRelay(relayed);
    std::map<int, int>& atA = relayed ? a.listener.relayed : a.listener.direct;
    std::map<int, int>& atB = relayed ? b.listener.relayed : b.listener.direct;
    const int playerA = a.listener.roomPlayer, playerB = b.listener.roomPlayer;
    int trips = 0, answered = 0;
    const double start = now();
    while (now() - start < kRoundTripSeconds) {
        a.client->sendDirect(makeRecord(trips, playerA), options);
        const bool back = serviceUntil(
            {&a, &b},
            [&] {
                if (atB[playerA] > answered)
                    b.client->sendDirect(makeRecord(answered++, playerB), options);
                return atA[playerB] > trips;
            },
            5);
        if (!back)
            break;
        ++trips;
    }
    const double seconds = now() - start;
    leave(a, b);
    return trips / seconds;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main()
{
    if (standinDir().empty() || !standinPort("name-wss")) {
        std::printf("matchmaking_flow: VEMO_STANDIN is not set (scripts/bench starts the "
                    "stand-in)\n");
        return 0;
    }
    if (!installStandinCertificate(standinDir())) {
        std::printf("matchmaking_flow: the stand-in's certificate cannot be installed\n");
        return 0;
    }
    useStandinStun(false);
    std::vector<double> connected, inRoom, firstRecord;
    int failures = 0;
    for (int n = 0; n < kRuns; ++n) {
        Times t;
        if (!run(n, t)) {
            ++failures;
            continue;
        }
        connected.push_back(t.connected);
        inRoom.push_back(t.inRoom);
        firstRecord.push_back(t.firstRecord);
    }
    std::printf("matchmaking_flow: %d runs (%d failed), two clients, UDP + datagram encryption, "
                "name server over wss\n",
                kRuns, failures);
    std::printf("  to connectReturn    p50 %8.1f ms  worst %8.1f ms\n", percentile(connected, 0.5),
                percentile(connected, 1));
    std::printf("  to IN_ROOM          p50 %8.1f ms  worst %8.1f ms\n", percentile(inRoom, 0.5),
                percentile(inRoom, 1));
    std::printf("  to first record     p50 %8.1f ms  worst %8.1f ms\n",
                percentile(firstRecord, 0.5), percentile(firstRecord, 1));
    std::printf("  record round trips  direct  %8.0f /s\n", roundTrips(false));
    std::printf("  record round trips  relayed %8.0f /s\n", roundTrips(true));
    return 0;
}
