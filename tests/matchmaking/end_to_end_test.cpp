// Matchmaking clients end to end under Wine against the local stand-in
// service: the game's path (UDP with datagram encryption, the name server
// over secure WebSocket, regions chosen by the application, a room of two
// with punched paths, records both ways directly and relayed, leaving,
// disconnecting), a random join in a named lobby, the other transports, and
// the failures: a refused room on the master and on the game server, an
// application the service does not know, and the service stopped while two
// players are in a room.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "live_client.h"
#include "nimbra/standin_client.h"
#include "nimbra/test_certificate.h"

using namespace livetest;
using nimbratest::Standin;

namespace {

constexpr int kRecords = 1000;

// Rooms and lobbies of the stand-in outlive a run (a master keeps a room it
// handed out a while): names of this run's own keep repeated and parallel
// runs apart.
const JString& runTag()
{
    static const JString tag =
        JString::format(L"%lu-%lld", GetCurrentProcessId(),
                        (long long)(std::chrono::system_clock::now().time_since_epoch() /
                                    std::chrono::milliseconds(1)));
    return tag;
}

JString roomName(const JString& base)
{
    return base + L"-" + runTag();
}

bool certificatesInstalled()
{
    static const bool installed = [] {
        bool ok = installStandinCertificate(Standin::get().dir);
        if (const char* spare = std::getenv("VEMO_STANDIN_SPARE"))
            ok = installStandinCertificate(spare) && ok;
        return ok;
    }();
    return installed;
}

// Connects to the name server (the client completes no port: the address
// names one) and waits for connectReturn.
bool connectPlayer(LivePlayer& p, const JString& nameServer, bool datagramEncryption,
                   const JString& user = L"player")
{
    if (!p.client->connect(
            ConnectOptions(AuthenticationValues(), user, nameServer, 0, datagramEncryption)))
        return false;
    const bool done = serviceUntil({&p}, [&] {
        return p.listener.connectCode >= 0 || p.listener.disconnected ||
               p.state() == ClientState::DISCONNECTED;
    });
    if (!done || !p.listener.connected)
        p.listener.dump();
    return done && p.listener.connected;
}

RoomOptions gameRoom()
{
    return RoomOptions(true, true, 2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
}

// Both players in one room: a creates or joins it, then b.
void enterRoom(LivePlayer& a, LivePlayer& b, const JString& room)
{
    ASSERT_TRUE(a.client->opJoinOrCreateRoom(room, gameRoom()));
    ASSERT_TRUE(serviceUntil({&a}, [&] { return a.inRoom() || a.listener.roomCode > 0; }));
    ASSERT_EQ(a.listener.roomCode, 0);
    EXPECT_EQ(a.listener.roomPlayer, 1);
    ASSERT_TRUE(b.client->opJoinOrCreateRoom(room, gameRoom()));
    ASSERT_TRUE(serviceUntil({&a, &b}, [&] {
        return (b.inRoom() || b.listener.roomCode > 0) && !a.listener.joined.empty();
    }));
    ASSERT_EQ(b.listener.roomCode, 0);
    EXPECT_EQ(b.listener.roomPlayer, 2);
    EXPECT_EQ(a.listener.joined, std::vector<int>{2});
    EXPECT_EQ(a.client->getJoinedRoom().getPlayers().getSize(), 2u);
    EXPECT_EQ(b.client->getJoinedRoom().getPlayers().getSize(), 2u);
}

// kRecords records each way, one per service step; false when they did not
// all arrive in time.
bool exchangeRecords(LivePlayer& a, LivePlayer& b, bool fallbackRelay)
{
    const SendDirectOptions options = SendDirectOptions().setFallbackRelay(fallbackRelay);
    for (int i = 0; i < kRecords; ++i) {
        EXPECT_EQ(a.client->sendDirect(makeRecord(i, 1), options), 1);
        EXPECT_EQ(b.client->sendDirect(makeRecord(i, 2), options), 1);
        a.client->service();
        b.client->service();
    }
    std::map<int, int>& toA = fallbackRelay ? a.listener.relayed : a.listener.direct;
    std::map<int, int>& toB = fallbackRelay ? b.listener.relayed : b.listener.direct;
    return serviceUntil({&a, &b}, [&] { return toA[2] >= kRecords && toB[1] >= kRecords; });
}

void leaveAndDisconnect(LivePlayer& a, LivePlayer& b)
{
    ASSERT_TRUE(a.client->opLeaveRoom());
    ASSERT_TRUE(serviceUntil({&a, &b}, [&] {
        return a.listener.leaveCode >= 0 && a.inLobby() && !b.listener.left.empty();
    }));
    EXPECT_EQ(a.listener.leaveCode, 0);
    EXPECT_EQ(b.listener.left, std::vector<int>{1});
    for (LivePlayer* p : {&a, &b}) {
        p->client->disconnect();
        ASSERT_TRUE(serviceUntil({p}, [&] { return p->listener.disconnected; }));
        EXPECT_EQ(p->state(), ClientState::DISCONNECTED);
    }
}

} // namespace

TEST(EndToEnd, TheGamesPathWithRecordsDirectAndRelayed)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(certificatesInstalled());
    for (const bool relayed : {false, true}) {
        SCOPED_TRACE(relayed ? "relayed" : "direct");
        // A silent STUN server leaves the puncher without its external
        // address: it offers nothing, and records go by relay only.
        useStandinStun(relayed);
        LivePlayer a, b;
        ASSERT_TRUE(connectPlayer(a, standinAddress("name-wss"), true, L"one"));
        EXPECT_EQ(a.listener.connectRegion, JString(L"eu"));
        EXPECT_EQ(a.listener.connectCluster, JString(standin::kCluster));
        EXPECT_TRUE(a.inLobby());
        EXPECT_TRUE(a.client->isDatagramEncryptionOn());
        ASSERT_TRUE(connectPlayer(b, standinAddress("name-wss"), true, L"two"));
        enterRoom(a, b, roomName(relayed ? L"relayed" : L"direct"));
        if (!relayed) {
            ASSERT_TRUE(serviceUntil({&a, &b}, [&] {
                return !a.listener.established.empty() && !b.listener.established.empty();
            }));
            EXPECT_EQ(a.listener.established, std::vector<int>{2});
            EXPECT_EQ(b.listener.established, std::vector<int>{1});
        }
        const bool arrived = exchangeRecords(a, b, relayed);
        EXPECT_TRUE(arrived) << a.listener.direct[2] << " " << a.listener.relayed[2] << " / "
                             << b.listener.direct[1] << " " << b.listener.relayed[1];
        EXPECT_EQ(a.listener.damaged + b.listener.damaged, 0);
        EXPECT_EQ((relayed ? a.listener.direct : a.listener.relayed)[2], 0);
        EXPECT_EQ((relayed ? b.listener.direct : b.listener.relayed)[1], 0);
        EXPECT_EQ(a.listener.lastSequence, kRecords - 1);
        leaveAndDisconnect(a, b);
    }
}

TEST(EndToEnd, JoinRandomOrCreateInALobby)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(certificatesInstalled());
    useStandinStun(false);
    LivePlayer a, b;
    ASSERT_TRUE(connectPlayer(a, standinAddress("name-wss"), true));
    ASSERT_TRUE(connectPlayer(b, standinAddress("name-wss"), true));
    // Only a room of this run matches.
    Hashtable run;
    run.put(JString(L"run"), runTag());
    const RoomOptions options =
        RoomOptions(true, true, 2).setLobbyName(L"RandomLobby").setCustomRoomProperties(run);
    for (LivePlayer* p : {&a, &b}) {
        ASSERT_TRUE(
            p->client->opJoinRandomOrCreateRoom(JString(), options, run, 2, 0, L"RandomLobby"));
        ASSERT_TRUE(
            serviceUntil({&a, &b}, [&] { return p->inRoom() || p->listener.roomCode > 0; }));
        ASSERT_EQ(p->listener.roomCode, 0) << p->listener.calls.back().c_str();
    }
    EXPECT_EQ(a.listener.roomPlayer, 1);
    EXPECT_EQ(b.listener.roomPlayer, 2);
    EXPECT_EQ(a.client->getRoomName(), b.client->getRoomName());
    EXPECT_EQ(a.client->getLastJoinType(), JoinType::JOIN_RANDOM_OR_CREATE_ROOM);
    leaveAndDisconnect(a, b);
}

TEST(EndToEnd, TheOtherTransports)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(certificatesInstalled());
    useStandinStun(false);
    const std::pair<nByte, const char*> transports[] = {
        {Nimbra::ConnectionProtocol::UDP, "name-udp"},
        {Nimbra::ConnectionProtocol::TCP, "name-tcp"},
        {Nimbra::ConnectionProtocol::WS, "name-ws"},
    };
    for (const auto& [protocol, nameServer] : transports) {
        SCOPED_TRACE(nameServer);
        LivePlayer a(protocol), b(protocol);
        ASSERT_TRUE(connectPlayer(a, standinAddress(nameServer), false));
        EXPECT_FALSE(a.client->isDatagramEncryptionOn());
        ASSERT_TRUE(connectPlayer(b, standinAddress(nameServer), false));
        enterRoom(a, b, roomName(JString(L"transport-") + nameServer));
        leaveAndDisconnect(a, b);
    }
}

TEST(EndToEnd, RefusedRoomsAndAnUnknownApplication)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(certificatesInstalled());
    LivePlayer a;
    ASSERT_TRUE(connectPlayer(a, standinAddress("name-wss"), true));

    // The master server refuses at once; the client stays there.
    ASSERT_TRUE(a.client->opCreateRoom(roomName(JString(standin::kMasterRefusesPrefix) + L"room")));
    ASSERT_TRUE(serviceUntil({&a}, [&] { return a.listener.roomCode >= 0; }));
    EXPECT_EQ(a.listener.roomCode, standin::ReturnCode::REFUSED_ROOM_NAME);
    EXPECT_TRUE(a.inLobby());

    // The game server refuses: reported back in the lobby of the master.
    a.listener.roomCode = -1;
    ASSERT_TRUE(a.client->opCreateRoom(roomName(JString(standin::kGameRefusesPrefix) + L"room")));
    ASSERT_TRUE(serviceUntil({&a}, [&] { return a.listener.roomCode >= 0; }));
    EXPECT_EQ(a.listener.roomCode, standin::ReturnCode::REFUSED_ROOM_NAME);
    EXPECT_EQ(a.listener.roomPlayer, 0);
    EXPECT_TRUE(a.inLobby());
    EXPECT_EQ(a.listener.calls.back().rfind(L"createRoomReturn 0 32700 ", 0), 0u);
    a.client->disconnect();
    ASSERT_TRUE(serviceUntil({&a}, [&] { return a.listener.disconnected; }));

    // An application id the service does not know: no regions, the
    // connection ends, and the client reports it.
    LivePlayer stranger(Nimbra::ConnectionProtocol::UDP, L"00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(stranger.client->connect(
        ConnectOptions(AuthenticationValues(), L"x", standinAddress("name-wss"), 0, true)));
    ASSERT_TRUE(serviceUntil({&stranger}, [&] { return stranger.listener.disconnected; }));
    EXPECT_FALSE(stranger.listener.connected);
    EXPECT_FALSE(stranger.listener.connectionErrors.empty());
    EXPECT_EQ(stranger.state(), ClientState::DISCONNECTED);
}

TEST(EndToEnd, TheServiceStopsWhileTwoPlayAndBothHearOfIt)
{
    REQUIRE_STANDIN();
    const char* spareDir = std::getenv("VEMO_STANDIN_SPARE");
    if (!spareDir)
        GTEST_SKIP() << "VEMO_STANDIN_SPARE is not set: ctest starts the spare stand-in";
    ASSERT_TRUE(certificatesInstalled());
    ASSERT_NE(standinPort("name-wss", "VEMO_STANDIN_SPARE"), 0);
    useStandinStun(false);
    LivePlayer a, b;
    const JString nameServer = standinAddress("name-wss", "VEMO_STANDIN_SPARE");
    ASSERT_TRUE(connectPlayer(a, nameServer, true));
    ASSERT_TRUE(connectPlayer(b, nameServer, true));
    enterRoom(a, b, roomName(L"stopped"));
    for (LivePlayer* p : {&a, &b})
        p->client->setDisconnectTimeout(2000);
    std::ofstream(std::string(spareDir) + "/stop") << "stop\n";
    ASSERT_TRUE(serviceUntil({&a, &b}, [&] {
        return a.state() == ClientState::DISCONNECTED && b.state() == ClientState::DISCONNECTED;
    }));
    for (LivePlayer* p : {&a, &b}) {
        EXPECT_FALSE(p->listener.connectionErrors.empty());
        EXPECT_EQ(p->state(), ClientState::DISCONNECTED);
    }
}
