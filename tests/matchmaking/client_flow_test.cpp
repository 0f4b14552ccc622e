// The client's connection flow on a fake peer: addresses, status codes, the
// hops between the three servers, failures and the best-region search.

#include <gtest/gtest.h>

#include "client_support.h"

using namespace clienttest;
namespace CS = ClientState;

namespace {

} // namespace

// Builds a fresh client per row, connects it once and reads back what the fake peer was asked to
// open. A port is appended where the address has none, picked from the protocol, the server type
// and the alternative-ports flag; an explicit port such as 5055 or 6000 is kept.
TEST(ClientConnect, ServerAddresses)
{
    struct Case {
        nByte protocol;
        bool alternativePorts;
        bool datagramEncryption;
        nByte serverType;
        const wchar_t* address;
        const wchar_t* expected;
        // The protocol handed to the peer, which can differ from the one the client was
        // constructed with.
        nByte peerProtocol;
    };
    // In the first row, protocol 0 with datagram encryption on server type 0 turns into protocol 5
    // on port 19093. Without the encryption the same address stays on protocol 0 and gets 5058, or
    // 27000 with alternative ports.
    const Case cases[] = {
        {0, false, true, 0, L"10.0.0.1", L"10.0.0.1:19093", 5},
        {0, false, false, 0, L"10.0.0.1", L"10.0.0.1:5058", 0},
        {0, true, false, 0, L"10.0.0.1", L"10.0.0.1:27000", 0},
        {1, false, false, 1, L"10.0.0.1", L"10.0.0.1:4530", 1},
        {0, false, false, 1, L"10.0.0.1:5055", L"10.0.0.1:5055", 0},
        {0, false, false, 1, L"::1", L"[::1]:5055", 0},
        {0, false, false, 1, L"[::1]:6000", L"[::1]:6000", 0},
        {0, false, false, 0, L"localhost", L"localhost:5058", 0},
        {5, false, false, 0, L"wss://10.0.0.1:19093", L"10.0.0.1:19093", 5},
        {4, false, false, 0, L"ns.test", L"ns.test:9093", 4},
        // Datagram encryption needs UDP and the name server.
        {1, false, true, 0, L"10.0.0.1", L"10.0.0.1:4533", 1},
        {0, false, true, 1, L"10.0.0.1", L"10.0.0.1:5055", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.protocol) << " " << c.serverType << " "
                                        << std::string(c.address, c.address + wcslen(c.address)));
        // A new rig for each row keeps the peer's connect list at exactly one entry, so index 0
        // below is this row's connect.
        Rig rig(ClientConstructOptions(c.protocol, false, 0, c.alternativePorts, 1));
        ASSERT_TRUE(rig.client.connect(ConnectOptions(AuthenticationValues(), L"", c.address,
                                                      c.serverType, c.datagramEncryption)));
        ASSERT_EQ(rig.peer().connects.size(), 1u);
        EXPECT_EQ(rig.peer().connects[0].address, c.expected);
        EXPECT_EQ(rig.peer().connects[0].protocol, c.peerProtocol);
        // The peer gets the application id without dashes, unlike the requests checked in
        // KeyExchangeOutcomeByState, which carry it with them.
        EXPECT_EQ(rig.peer().connects[0].appId, L"0123abcd000011112222333344445555");
        EXPECT_EQ(rig.client.getState(),
                  c.serverType ? CS::CONNECTING_TO_MASTER : CS::CONNECTING_TO_NAME_SERVER);
        // The master address is kept as the caller wrote it: for "::1" the getter returns "::1",
        // while the peer was given "[::1]:5055".
        if (c.serverType) {
            EXPECT_EQ(text(rig.client.getMasterserverAddress()), c.address);
        }
    }
}

// connect() must return false when the peer does, and must not leave half of its work behind: the
// state stays CREATED and the name "me" is not taken over into the local player.
TEST(ClientConnect, RefusedConnectChangesNothing)
{
    Rig rig;
    rig.peer().connectResult = false;
    EXPECT_FALSE(rig.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.1")));
    EXPECT_EQ(rig.client.getState(), CS::CREATED);
    EXPECT_EQ(rig.client.getLocalPlayer().getName().length(), 0u);
}

// The local player exists from construction on. Number -1 stands for being in no room, and is the
// value it returns to after leaving one.
TEST(ClientConnect, LocalPlayerBeforeConnect)
{
    Rig rig;
    MutablePlayer& local = rig.client.getLocalPlayer();
    EXPECT_EQ(local.getNumber(), -1);
    EXPECT_EQ(local.getCustomProperties().getSize(), 0u); // 253 is a well-known key
    EXPECT_EQ(local.getUserID().length(), 0u);
    EXPECT_FALSE(rig.client.isInGameRoom());
}

TEST(ClientConnect, DebugLevelAndTimeout)
{
    // Declared before the client built on it, so that it is destroyed after that client.
    RecordingListener listener;
    TestClient client(listener);
    struct {
        TestClient& client;
        FakePeer& peer() { return client.peer(); }
    } rig{client};
    // Level 5 is out of range: the call returns false and the level keeps its initial 2. Level 4
    // is accepted and must also reach the peer, which holds a level of its own.
    EXPECT_FALSE(rig.client.setDebugLevel(5));
    EXPECT_EQ(rig.client.getDebugLevel(), 2);
    EXPECT_TRUE(rig.client.setDebugLevel(4));
    EXPECT_EQ(rig.client.getDebugLevel(), 4);
    EXPECT_EQ(rig.peer().getDebugLevel(), 4);
    rig.client.setDisconnectTimeout(3000);
    EXPECT_EQ(rig.peer().getDisconnectTimeout(), 3000);
}

// Every status code: the callback, the state after it and disconnectCause.
TEST(ClientStatus, EveryStatusCode)
{
    struct Case {
        int status;
        int peerState; // the transport's: 0 disconnected, 3 connected
        // Exact text of the one callback expected, or nullptr where the status must cause a log
        // line and no callback.
        const wchar_t* call;
        int state;
        // Expected getDisconnectCause(). It stays 0 for warnings, for an ordinary disconnect, and
        // also for 1049, which is reported through connectReturn instead of an error callback.
        int cause;
        // Additional disconnect() calls the peer must see because of this status.
        int disconnects;
    };
    // For the connection errors the transport's state decides how the client ends. 1026 arrives
    // with the peer still connected (3), so the client calls disconnect once and waits in
    // DISCONNECTING. 1023 arrives with the peer already at 0, so there is nothing to close and the
    // client goes straight to DISCONNECTED. Warnings, 1030, -1 and -2 leave it in the lobby.
    const Case cases[] = {
        {1023, 0, L"connectionErrorReturn 1023", CS::DISCONNECTED, 2, 0},
        {1026, 3, L"connectionErrorReturn 1026", CS::DISCONNECTING, 6, 1},
        {1039, 4, L"connectionErrorReturn 1039", CS::DISCONNECTED, 6, 0},
        {1040, 0, L"connectionErrorReturn 1040", CS::DISCONNECTED, 5, 0},
        {1041, 3, L"connectionErrorReturn 1041", CS::DISCONNECTING, 3, 1},
        {1042, 0, L"connectionErrorReturn 1042", CS::DISCONNECTED, 1, 0},
        {1043, 0, L"connectionErrorReturn 1043", CS::DISCONNECTED, 4, 0},
        {1027, 3, L"warningReturn 1027", CS::IN_LOBBY, 0, 0},
        {1029, 3, L"warningReturn 1029", CS::IN_LOBBY, 0, 0},
        {1031, 3, L"warningReturn 1031", CS::IN_LOBBY, 0, 0},
        {1033, 3, L"warningReturn 1033", CS::IN_LOBBY, 0, 0},
        {1035, 3, L"warningReturn 1035", CS::IN_LOBBY, 0, 0},
        {1037, 3, L"warningReturn 1037", CS::IN_LOBBY, 0, 0},
        {1030, 3, L"clientErrorReturn 1030", CS::IN_LOBBY, 0, 0},
        {-1, 3, L"serverErrorReturn -1", CS::IN_LOBBY, 0, 0},
        {-2, 3, L"serverErrorReturn -2", CS::IN_LOBBY, 0, 0},
        {1049, 3, L"connectReturn 1049 'Encryption failed to establish' '' ''", CS::DISCONNECTING,
         0, 1},
        {1025, 0, L"disconnectReturn", CS::DISCONNECTED, 0, 0},
        {777, 3, nullptr, CS::IN_LOBBY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.toLobby();
        ASSERT_EQ(rig.client.getState(), CS::IN_LOBBY);
        // Has to be set before the status is delivered, since the client's reaction depends on it.
        rig.peer().setPeerState(c.peerState);
        // Reaching the lobby already produced callbacks, and the peer may have counted disconnects
        // on the way, so both are compared as differences from here.
        const size_t calls = rig.listener.calls.size();
        const int disconnects = rig.peer().disconnects;
        rig.status(c.status);
        if (c.call) {
            ASSERT_EQ(rig.listener.calls.size(), calls + 1);
            EXPECT_EQ(rig.listener.lastCall(), c.call);
        } else {
            EXPECT_EQ(rig.listener.calls.size(), calls);
            EXPECT_TRUE(rig.listener.logged(L"received unknown status-code from server"));
        }
        EXPECT_EQ(rig.client.getState(), c.state);
        EXPECT_EQ(rig.client.getDisconnectCause(), c.cause);
        EXPECT_EQ(rig.peer().disconnects - disconnects, c.disconnects);
        // These rows only asked the transport to close. Status 1025 stands for its answer, and
        // disconnectReturn must come then and not together with the error.
        if (c.state == CS::DISCONNECTING) { // the disconnection completes
            rig.status(1025);
            EXPECT_EQ(rig.listener.lastCall(), L"disconnectReturn");
            EXPECT_EQ(rig.client.getState(), CS::DISCONNECTED);
        }
    }
}

// Status 1048, the finished key exchange, leads to a different request depending on which server
// the client is on, so the test runs it once on the name server and once on the master.
TEST(ClientStatus, KeyExchangeOutcomeByState)
{
    Rig rig;
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
    rig.status(1024); // UDP without datagram encryption: a key exchange first
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_NAME_SERVER);
    EXPECT_EQ(rig.peer().keyExchanges, 1);
    // Nothing may be sent before the exchange has finished, because the first request has to be
    // encrypted.
    EXPECT_TRUE(rig.peer().requests.empty());
    rig.status(1048); // on the name server: the region list, encrypted
    // Comparing the whole list also proves that 220 was the sole request sent.
    ASSERT_EQ(rig.peer().codes(), std::vector<nByte>{220});
    EXPECT_TRUE(rig.peer().last()->encrypt);
    // The region list and the authentication carry the id with its dashes.
    EXPECT_EQ(objectText(*rig.peer().last()->parameters.getValue(224)),
              L"0123abcd-0000-1111-2222-333344445555");

    // Server type 1 connects straight to the master. There is no region to choose, so the client
    // goes directly to authentication, request 230.
    Rig master;
    master.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.2", 1));
    master.status(1024);
    master.status(1048); // elsewhere: authentication
    ASSERT_EQ(master.peer().codes(), std::vector<nByte>{230});
    EXPECT_EQ(objectText(*master.peer().last()->parameters.getValue(224)),
              L"0123abcd-0000-1111-2222-333344445555");
}

// The game's path: UDP with datagram encryption requested, regions chosen
// by the application, authenticate-once, the default lobby, a room with
// direct mode 3, a direct message, leaving and disconnecting.
TEST(ClientFlow, TheGamesPath)
{
    Rig rig(ClientConstructOptions(0, true, RegionSelectionMode::SELECT, false, 1));
    FakePeer& peer = rig.peer();
    // The final true asks for datagram encryption, which is why the name server is reached over
    // protocol 5 although the client was built for protocol 0.
    ASSERT_TRUE(
        rig.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"127.0.0.1", 0, true)));
    EXPECT_EQ(peer.connects.back().address, L"127.0.0.1:19093");
    EXPECT_EQ(peer.connects.back().protocol, 5);
    rig.status(1024); // over wss: no key exchange, the region list at once
    EXPECT_EQ(peer.keyExchanges, 0);
    ASSERT_EQ(peer.codes(), std::vector<nByte>{220});
    EXPECT_FALSE(peer.last()->encrypt);

    // Names in 210 and server addresses in 230 are parallel arrays of the same length. In SELECT
    // mode the client hands them to the listener and waits for selectRegion() before it
    // authenticates.
    rig.respond(220, 0,
                params({{210, array<JString>({L"eu", L"us/x"})},
                        {230, array<JString>({L"10.1.0.1:5055", L"10.1.0.2:5055"})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onAvailableRegions 2 2");
    EXPECT_EQ(rig.listener.lastRegions, (std::vector<std::wstring>{L"eu", L"us/x"}));
    ASSERT_TRUE(rig.client.selectRegion(L"eu"));
    ASSERT_EQ(peer.last()->code, 231);
    // The 13 sent in parameter 193 comes back as entry 0 of the encryption dictionary in the
    // response below.
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(193)), L"13");
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(210)), L"eu");
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(224)),
              L"0123abcd-0000-1111-2222-333344445555");

    Common::Dictionary<nByte, Object> encryption;
    encryption.put(0, value(nByte(13)));
    // A run of equal bytes makes the key easy to spot: printed as a list it would contain "7, 7",
    // which the log check further down searches for.
    std::vector<nByte> key(32, 7);
    encryption.put(1, Common::ValueObject<nByte*>(key.data(), 32));
    // One response supplies what the later hops need: the secret in 221, the key material in 192,
    // the cluster in 196 and the master's address in 230. The client passes the key to the peer
    // and starts leaving the name server.
    rig.respond(231, 0,
                params({{221, value(JString(L"s3cr3t"))},
                        {192, value(encryption)},
                        {196, value(JString(L"cluster-1"))},
                        {230, value(JString(L"127.0.0.1:5055"))}}));
    EXPECT_EQ(rig.client.getState(), CS::LEAVING_NAME_SERVER);
    ASSERT_EQ(peer.datagramKeys.size(), 1u);
    EXPECT_EQ(peer.datagramKeys[0], key);
    // The key belongs to the datagram layer here, so the peer must not be given a payload secret
    // as well.
    EXPECT_TRUE(peer.payloadSecrets.empty());
    EXPECT_EQ(peer.disconnects, 1);
    // Neither the secret nor the key shows in the log.
    for (const auto& line : rig.listener.log) {
        EXPECT_EQ(line.second.find(L"s3cr3t"), std::wstring::npos) << line.second;
        EXPECT_EQ(line.second.find(L"7, 7"), std::wstring::npos) << line.second;
    }

    rig.status(1025); // to the master over UDP, the secret as connect data
    EXPECT_EQ(rig.client.getState(), CS::CONNECTING_TO_MASTER);
    EXPECT_EQ(peer.connects.back().address, L"127.0.0.1:5055");
    EXPECT_EQ(peer.connects.back().protocol, 0);
    EXPECT_EQ(objectText(peer.connects.back().customData), L"s3cr3t");
    // Counted before the connection is up, to show that no authentication request follows: the
    // secret already travelled with the connect. The 230 response below therefore answers the
    // connect data and not a request.
    const size_t sent = peer.requests.size();
    rig.status(1024); // the server answers the connect data
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_MASTER);
    EXPECT_EQ(peer.requests.size(), sent);
    EXPECT_EQ(peer.keyExchanges, 0);
    rig.respond(230);
    EXPECT_EQ(rig.client.getState(), CS::ON_MASTER);
    ASSERT_EQ(peer.last()->code, 229);
    rig.respond(229);
    EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
    // Success is reported only now, in the lobby, not at the earlier connects. Region and cluster
    // come from the name server phase, so they must survive the hop.
    EXPECT_EQ(rig.listener.lastCall(), L"connectReturn 0 '' 'eu' 'cluster-1'");

    RoomOptions options;
    options.setMaxPlayers(2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
    ASSERT_TRUE(rig.client.opJoinOrCreateRoom(L"duel", options));
    EXPECT_EQ(peer.last()->code, 226);
    EXPECT_EQ(rig.client.getLastJoinType(), JoinType::JOIN_OR_CREATE_ROOM);
    // On the master, a join response carries just the game server's address. It starts the next
    // hop and does not yet count as having joined.
    rig.respond(226, 0, params({{230, value(JString(L"127.0.0.1:5056"))}}));
    EXPECT_EQ(rig.client.getState(), CS::LEAVING_MASTER);
    rig.status(1025);
    EXPECT_EQ(rig.client.getState(), CS::CONNECTING_TO_GAME_SERVER);
    EXPECT_EQ(peer.connects.back().address, L"127.0.0.1:5056");
    EXPECT_EQ(objectText(peer.connects.back().customData), L"s3cr3t");
    rig.status(1024);
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_GAME_SERVER);
    rig.respond(230);
    EXPECT_EQ(rig.client.getState(), CS::JOINING_ON_GAME_SERVER);
    // The client has to remember the room name and join type across the hop, since the application
    // called opJoinOrCreateRoom() once.
    ASSERT_EQ(peer.last()->code, 226); // repeated on the game server
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(255)), L"duel");
    EXPECT_EQ(rig.client.getLastJoinType(), JoinType::JOIN_OR_CREATE_ROOM);

    // The 3 under key 244 matches the direct mode requested in the options and is what
    // getDirectMode() must report after the join.
    Hashtable roomProperties;
    roomProperties.put(nByte(255), nByte(2));
    roomProperties.put(nByte(244), nByte(3));
    roomProperties.put(nByte(248), 1);
    // Now 254 carries the local player's number and 252 the players present, so this response does
    // complete the join and triggers the callback.
    rig.respond(226, 0,
                params({{254, value(1)}, {252, array<int>({1})}, {248, value(roomProperties)}}));
    EXPECT_EQ(rig.client.getState(), CS::IN_ROOM);
    EXPECT_TRUE(rig.client.isInGameRoom());
    EXPECT_EQ(rig.listener.lastCall(), L"joinOrCreateRoomReturn 1 0 ''");
    EXPECT_EQ(rig.client.getLocalPlayer().getNumber(), 1);
    EXPECT_EQ(rig.client.getJoinedRoom().getDirectMode(), 3);
    // Asserted rather than expected because the pointer is dereferenced after the rival joins.
    ASSERT_NE(rig.client.getPuncherClient().getPuncher(), nullptr);

    Hashtable rival;
    rival.put(nByte(255), JString(L"rival"));
    // Player 2 joins. Besides informing the listener, the event must add the player to the room
    // and give the puncher a connection for number 2, which sendDirect() relies on next.
    rig.event(255, params({{254, value(2)}, {249, value(rival)}, {252, array<int>({1, 2})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"joinRoomEventAction 2 player");
    EXPECT_EQ(rig.listener.lastPlayerNumbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(rig.client.getJoinedRoom().getPlayerCount(), 2);
    EXPECT_NE(rig.client.getPuncherClient().getPuncher()->findConnection(2), nullptr);

    Common::Dictionary<int, int> record;
    record.put(1, 100);
    record.put(2, 200);
    // No path yet: relayed as event 220 to the rival.
    EXPECT_EQ(rig.client.sendDirect(record, SendDirectOptions().setFallbackRelay(true)), 1);
    ASSERT_EQ(peer.last()->code, 253);
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(244)), L"220");
    EXPECT_EQ(objectText(*peer.last()->parameters.getValue(252)), L"[2]");

    ASSERT_TRUE(rig.client.opLeaveRoom());
    EXPECT_EQ(rig.client.getState(), CS::LEAVING_ROOM);
    // The confirmed leave resets the player number at once, before the game server's connection is
    // closed.
    rig.respond(254);
    EXPECT_EQ(rig.client.getState(), CS::LEAVING_GAME_SERVER);
    EXPECT_EQ(rig.client.getLocalPlayer().getNumber(), -1);
    rig.status(1025);
    EXPECT_EQ(rig.client.getState(), CS::RETURNING_TO_MASTER);
    // The master's address was remembered from the name server's response; the client does not go
    // back through the name server.
    EXPECT_EQ(peer.connects.back().address, L"127.0.0.1:5055");
    rig.status(1024);
    // The AFTER_GAME states keep this return apart from a first login. The same 230 and 229
    // responses as before must now end in leaveRoomReturn instead of connectReturn.
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_MASTER_AFTER_GAME);
    rig.respond(230);
    EXPECT_EQ(rig.client.getState(), CS::ON_MASTER_AFTER_GAME);
    // Taken before the lobby response to show that it yields exactly one callback.
    const size_t before = rig.listener.calls.size();
    rig.respond(229);
    EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
    ASSERT_EQ(rig.listener.calls.size(), before + 1);
    EXPECT_EQ(rig.listener.lastCall(), L"leaveRoomReturn 0 ''");

    rig.client.disconnect();
    EXPECT_EQ(rig.client.getState(), CS::DISCONNECTING);
    rig.status(1025);
    EXPECT_EQ(rig.listener.lastCall(), L"disconnectReturn");
    EXPECT_EQ(rig.client.getState(), CS::DISCONNECTED);
}

// A join that fails on the game server is reported only back on the master
// server, in the default lobby, by the join type.
TEST(ClientFlow, FailedJoinOnTheGameServerIsReportedOnTheMaster)
{
    Rig rig;
    rig.toLobby();
    rig.client.opJoinRoom(L"gone");
    rig.respond(226, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
    rig.hopAndAuthenticate();
    ASSERT_EQ(rig.client.getState(), CS::JOINING_ON_GAME_SERVER);
    // Baseline for the checks below: the listener must stay silent until the client is back in the
    // lobby, so that it can start another operation from within the callback's state.
    const size_t calls = rig.listener.calls.size();
    rig.respond(226, 32758, Parameters(), L"Game does not exist");
    EXPECT_TRUE(rig.listener.logged(L"opJoinRoom failed with errorcode 32758: Game does not "
                                    L"exist. Client is therefore returning to masterserver!"));
    EXPECT_EQ(rig.client.getState(), CS::LEAVING_GAME_SERVER);
    EXPECT_EQ(rig.listener.calls.size(), calls); // not yet
    // The way back is played step by step, without hopAndAuthenticate(), so that the callback
    // count can be checked just before the lobby response.
    rig.status(1025);
    EXPECT_EQ(rig.client.getState(), CS::RETURNING_TO_MASTER);
    rig.status(1024);
    // Without datagram encryption a key exchange comes before authentication on this server too.
    rig.status(1048);
    rig.respond(230);
    EXPECT_EQ(rig.listener.calls.size(), calls);
    rig.respond(229);
    // The stored code and message are delivered now, with player number 0 and empty room
    // properties because no room was joined.
    EXPECT_EQ(rig.listener.lastCall(), L"joinRoomReturn 0 32758 'Game does not exist'");
    EXPECT_EQ(rig.listener.lastRoomProperties.getSize(), 0u);
    EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
    // The error is reported once: the next return from a room is a leave.
    rig.client.opJoinRoom(L"next");
    rig.respond(226, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
    rig.hopAndAuthenticate();
    rig.respond(226, 0, params({{254, value(2)}, {252, array<int>({1, 2})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"joinRoomReturn 2 0 ''");
    rig.client.opLeaveRoom();
    rig.respond(254);
    rig.hopAndAuthenticate();
    rig.respond(229);
    EXPECT_EQ(rig.listener.lastCall(), L"leaveRoomReturn 0 ''");
}

TEST(ClientFlow, AuthenticationFailures)
{
    // Server error code and the disconnect cause it must map to. Code 1 has no cause of its own
    // and gives 0, yet it still ends the connection like the others.
    const std::pair<short, int> causes[] = {{32767, 7},  {32757, 8},  {32756, 9},
                                            {-3, 10},    {32755, 11}, {32667, 12},
                                            {32666, 13}, {32665, 14}, {1, 0}};
    for (const auto& c : causes) {
        SCOPED_TRACE(c.first);
        Rig rig;
        rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
        rig.status(1024);
        rig.status(1048);
        // The default region mode picks the first region itself, so the authentication request
        // goes out without any call from the test.
        rig.respond(220, 0, params({{210, array<JString>({L"eu"})}}));
        // Authenticate-once on a UDP name server.
        ASSERT_EQ(rig.peer().last()->code, 231);
        rig.respond(231, c.first, Parameters(), L"no");
        EXPECT_EQ(rig.client.getDisconnectCause(), c.second);
        EXPECT_EQ(rig.client.getState(), CS::DISCONNECTING);
        EXPECT_EQ(rig.peer().disconnects, 1);
        // The failure is reported while the client is still disconnecting; disconnectReturn
        // follows separately once 1025 arrives.
        EXPECT_EQ(rig.listener.lastCall(),
                  std::wstring(L"connectReturn ") + std::to_wstring(c.first) + L" 'no' '' ''");
        EXPECT_TRUE(rig.listener.logged(L"authentication failed with errorcode"));
        rig.status(1025);
        EXPECT_EQ(rig.listener.lastCall(), L"disconnectReturn");
    }
}

// A hop whose connect the peer refuses ends like a failed connect instead of
// leaving the client in a connecting state.
TEST(ClientFlow, RefusedHopConnectIsAFailedConnect)
{
    Rig rig;
    rig.toLobby();
    rig.client.opCreateRoom(L"r");
    rig.respond(227, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
    ASSERT_EQ(rig.client.getState(), CS::LEAVING_MASTER);
    // Switched off only after the lobby was reached, so the connect refused is the one to the game
    // server.
    rig.peer().connectResult = false;
    const size_t calls = rig.listener.calls.size();
    rig.status(1025);
    // Order matters: the error comes first, then disconnectReturn. Cause 2 is the same as for a
    // plain status 1023.
    ASSERT_EQ(rig.listener.calls.size(), calls + 2);
    EXPECT_EQ(rig.listener.calls[calls], L"connectionErrorReturn 1023");
    EXPECT_EQ(rig.listener.calls[calls + 1], L"disconnectReturn");
    EXPECT_EQ(rig.client.getState(), CS::DISCONNECTED);
    EXPECT_EQ(rig.client.getDisconnectCause(), 2);

    // reconnectAndRejoin refused by the peer leaves the state as it was.
    EXPECT_FALSE(rig.client.reconnectAndRejoin());
    EXPECT_EQ(rig.client.getState(), CS::DISCONNECTED);
    rig.peer().connectResult = true;
    // Goes directly to the game server address from the 227 response, although that connect was
    // refused before. The join type changes from creating to JOIN_ROOM, since a rejoin must not
    // create the room again.
    EXPECT_TRUE(rig.client.reconnectAndRejoin());
    EXPECT_EQ(rig.client.getState(), CS::CONNECTING_TO_GAME_SERVER);
    EXPECT_EQ(rig.client.getLastJoinType(), JoinType::JOIN_ROOM);
    EXPECT_EQ(rig.peer().connects.back().address, L"10.0.0.3:5056");
}

TEST(ClientFlow, CustomAuthenticationStep)
{
    Rig rig;
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
    rig.status(1024);
    rig.status(1048);
    // Refused because no authentication step is pending yet.
    EXPECT_FALSE(rig.client.continueAuthentication(AuthenticationValues()));
    rig.respond(220, 0, params({{210, array<JString>({L"eu"})}}));
    Common::Dictionary<JString, Object> step;
    step.put(L"nonce", value(5));
    // A response with return code 0 but data in 245 is not a finished login. The client stays on
    // the name server and waits for the application to answer the step.
    rig.respond(230, 0, params({{245, value(step)}}));
    EXPECT_EQ(rig.client.getState(), CS::WAITING_FOR_AUTHENTICATION_STEP);
    EXPECT_EQ(rig.listener.lastCall(), L"onCustomAuthenticationStep data");
    const size_t sent = rig.peer().requests.size();
    // Continuing sends the authentication request again and returns to the state before the step,
    // so a further step can follow, as the response below shows.
    EXPECT_TRUE(rig.client.continueAuthentication(AuthenticationValues(0, L"p=1")));
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_NAME_SERVER);
    ASSERT_EQ(rig.peer().requests.size(), sent + 1);
    EXPECT_EQ(rig.peer().last()->code, 231);
    rig.respond(230, 0, params({{245, value(5)}})); // not a dictionary: null
    EXPECT_EQ(rig.listener.lastCall(), L"onCustomAuthenticationStep null");
}

TEST(ClientRegions, PingBestRegion)
{
    struct Case {
        std::vector<std::vector<unsigned>> pings; // per region server, in arrival order
        const wchar_t* best;
    };
    const Case cases[] = {
        {{{30, 30, 30, 30, 30}, {10, 12, 14, 16, 18}, {20, 20, 20, 20, 20}}, L"us/*"},
        // Equal averages: the earlier region; only the first five pings count.
        {{{10, 10, 10, 10, 10}, {10, 10, 10, 10, 10, 0}, {50, 50, 50, 50, 50}}, L"eu/*"},
        // Integer averages: 14/5 = 2 ties 10/5 = 2.
        {{{2, 2, 2, 2, 2}, {0, 0, 0, 0, 14}, {1, 1, 1, 1, 100}}, L"eu/*"},
    };
    for (const Case& c : cases) {
        Rig rig(ClientConstructOptions(0, false, RegionSelectionMode::BEST, false, 1));
        rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
        rig.status(1024);
        rig.status(1048);
        const wchar_t* servers[] = {L"10.1.0.1:5055", L"10.1.0.2:5055", L"10.1.0.3:5055"};
        rig.respond(220, 0,
                    params({{210, array<JString>({L"eu/abc", L"us", L"asia"})},
                            {230, array<JString>({servers[0], servers[1], servers[2]})}}));
        // One ping job per region server, each asking for five pings.
        ASSERT_EQ(rig.peer().pings.size(), 3u);
        EXPECT_EQ(rig.peer().pings[1].first, servers[1]);
        EXPECT_EQ(rig.peer().pings[1].second, 5u);
        // Baseline for detecting the authentication request, which also serves as the loop's
        // signal to stop feeding pings.
        const size_t sent = rig.peer().requests.size();
        // Round-robin arrival; authentication only after the last list is full.
        for (unsigned n = 0; n < 6; ++n)
            for (unsigned s = 0; s < 3; ++s)
                if (n < c.pings[s].size() && rig.peer().requests.size() == sent)
                    rig.client.onPingResponse(servers[s], c.pings[s][n]);
        ASSERT_EQ(rig.peer().requests.size(), sent + 1);
        EXPECT_EQ(text(rig.client.getRegionWithBestPing()), c.best);
        EXPECT_EQ(objectText(*rig.peer().last()->parameters.getValue(210)), c.best);
    }
    // A region already found is taken again without pinging.
    Rig rig(ClientConstructOptions(0, false, RegionSelectionMode::BEST, false, 1));
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
    rig.status(1024);
    rig.status(1048);
    rig.respond(220, 0,
                params({{210, array<JString>({L"eu/abc"})}, {230, array<JString>({L"a"})}}));
    // Together with the loop this makes five responses, which fills the list of the only region
    // and completes the search.
    rig.client.onPingResponse(L"a", 1);
    for (int i = 0; i < 4; ++i)
        rig.client.onPingResponse(L"a", 1);
    EXPECT_EQ(text(rig.client.getRegionWithBestPing()), L"eu/*");
    rig.client.disconnect();
    rig.status(1025);
    // The same client connects again; the region found earlier must outlive the disconnect.
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
    rig.status(1024);
    rig.status(1048);
    rig.respond(220, 0,
                params({{210, array<JString>({L"eu/abc"})}, {230, array<JString>({L"a"})}}));
    // Still the one ping job from the first connect, and authentication already carries the stored
    // region.
    EXPECT_EQ(rig.peer().pings.size(), 1u);
    EXPECT_EQ(objectText(*rig.peer().last()->parameters.getValue(210)), L"eu/*");
}

TEST(ClientRegions, DefaultModeTakesTheFirstRegion)
{
    Rig rig;
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"", L"10.0.0.1"));
    rig.status(1024);
    rig.status(1048);
    // Refused and logged because this client runs in the default mode, where the application has
    // no say in the region.
    EXPECT_FALSE(rig.client.selectRegion(L"eu"));
    EXPECT_TRUE(rig.listener.logged(L"this function should only be called, when you have "
                                    L"explicitly specified in the constructor to use "
                                    L"RegionSelectionMode::SELECT."));
    // A failed region list is logged without ending the connection, so the later successful
    // response is still handled.
    rig.respond(220, 7, Parameters(), L"down");
    EXPECT_TRUE(rig.listener.logged(L"opGetRegions failed with errorcode 7: down."));
    EXPECT_EQ(rig.client.getState(), CS::CONNECTED_TO_NAME_SERVER);
    rig.respond(220, 0, params({{210, array<JString>({L"us/x", L"eu"})}}));
    // The request carries the region name in full; the cut happens only in what the listener is
    // told.
    EXPECT_EQ(objectText(*rig.peer().last()->parameters.getValue(210)), L"us/x");
    rig.respond(230, 0,
                params({{230, value(JString(L"10.0.0.2:5055"))}, {196, value(JString(L"c"))}}));
    rig.hopAndAuthenticate();
    rig.respond(229);
    // The region is reported cut at its '/'.
    EXPECT_EQ(rig.listener.lastCall(), L"connectReturn 0 '' 'us' 'c'");
}
