// Every response and event code the client handles, with their edge cases.

#include <gtest/gtest.h>

#include "client_support.h"
#include "pool_blocks.h"

using namespace clienttest;
namespace CS = ClientState;

namespace {

// A client on the name server, the region list asked for (key exchange done).
void onNameServer(Rig& rig)
{
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.1"));
    rig.status(1024);
    rig.status(1048);
    // The reply carries regions and stops there. The 230 response that sends the client on to the
    // master server is left to each caller, because its contents are what those tests vary.
    rig.respond(220, 0, params({{210, array<JString>({L"eu"})}}));
}

// A null pointer leaves its entry out of the dictionary instead of storing an empty Object. That
// lets a test tell a missing mode or key apart from one of the wrong type.
Common::Dictionary<nByte, Object> encryptionData(const Object* mode, const Object* key)
{
    Common::Dictionary<nByte, Object> data;
    if (mode)
        data.put(0, *mode);
    if (key)
        data.put(1, *key);
    return data;
}

// Keeps the order of getPlayers() and does not sort, so a comparison with the result also checks
// the order in which the room lists its players.
std::vector<int> playerNumbers(MutableRoom& room)
{
    std::vector<int> out;
    for (unsigned i = 0; i < room.getPlayers().getSize(); ++i)
        out.push_back(room.getPlayers()[i]->getNumber());
    return out;
}

} // namespace

// The first response has both a secret (221) and content of its own (209), so two callbacks are
// due and their order can be checked. The listener's record shows the length of the secret and not
// its text: 3 for "tok".
TEST(ClientResponses, SecretOfAnyResponseComesFirst)
{
    Rig rig;
    rig.respond(219, 0, params({{221, value(JString(L"tok"))}, {209, value(JString(L"p"))}}));
    // An ASSERT, because the next lines index the recorded calls and would read past the end if a
    // callback were missing.
    ASSERT_GE(rig.listener.calls.size(), 2u);
    EXPECT_EQ(rig.listener.calls[0], L"onSecretReceived 3");
    EXPECT_EQ(rig.listener.calls[1], L"webRpcReturn 0 '' 'p' 0 0");
    EXPECT_TRUE(rig.listener.logged(L"Server returned secret"));
    // Not a text: the secret becomes empty.
    rig.respond(100, 0, params({{221, value(5)}}));
    // Index 2 follows on from the two calls of the first response, so this also fails if that
    // response caused a third callback.
    EXPECT_EQ(rig.listener.calls[2], L"onSecretReceived 0");
    EXPECT_EQ(rig.listener.calls[3], L"onCustomOperationResponse 100");
}

// Response 230 may bring encryption data in parameter 192. Entry 0 of that dictionary chooses the
// mode and entry 1 is the key; each row states how many keys the transport must have been given
// through each of its two ways of taking one.
TEST(ClientResponses, EncryptionModesOnTheNameServer)
{
    const Object mode0 = value(nByte(0)), mode13 = value(nByte(13)), mode5 = value(nByte(5));
    std::vector<nByte> key(32, 1);
    // The length is passed beside the pointer because a bare pointer to bytes does not carry its
    // size.
    const Object keyBytes = Common::ValueObject<nByte*>(key.data(), 32);
    const Object wrongType = value(13); // an int, not a byte: mode 0
    struct Case {
        const char* name;
        // False leaves parameter 192 out of the response altogether. That differs from a null mode
        // or key below, where the dictionary is sent but lacks that entry.
        bool present;
        const Object* mode;
        const Object* key;
        // Numbers of keys handed over, not sizes in bytes. Mode 13 yields one datagram key and no
        // payload secret, mode 0 the reverse.
        size_t payload, datagram;
        bool unsupported;
    };
    const Case cases[] = {
        {"absent", false, nullptr, nullptr, 0, 0, false},
        {"mode 13", true, &mode13, &keyBytes, 0, 1, false},
        {"mode 0", true, &mode0, &keyBytes, 1, 0, false},
        {"mode 0 without key", true, &mode0, nullptr, 1, 0, false},
        {"no mode", true, nullptr, &keyBytes, 1, 0, false},
        {"int mode", true, &wrongType, &keyBytes, 1, 0, false},
        {"mode 5", true, &mode5, &keyBytes, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each row, so the lists of keys and the log start empty and the expected
        // counts are absolute.
        Rig rig;
        onNameServer(rig);
        Parameters p = params({{230, value(JString(L"10.0.0.2:5055"))}});
        // "absent" and "no mode" part here. Without 192 no key is set at all, while a dictionary
        // lacking entry 0 is treated as mode 0 and gives one payload secret.
        if (c.present)
            p.put(192, value(encryptionData(c.mode, c.key)));
        rig.respond(230, 0, p);
        EXPECT_EQ(rig.peer().payloadSecrets.size(), c.payload);
        EXPECT_EQ(rig.peer().datagramKeys.size(), c.datagram);
        // Compared in both directions: the message must appear for mode 5 and must stay out of the
        // log for the other rows.
        EXPECT_EQ(rig.listener.logged(L"Unsupported encryption mode!"), c.unsupported);
        // The flow goes on to the master server in every case.
        EXPECT_EQ(rig.client.getState(), CS::LEAVING_NAME_SERVER);
        EXPECT_EQ(text(rig.client.getMasterserverAddress()), L"10.0.0.2:5055");
        // Selects just the row "mode 0 without key". The row "absent" has a null key too, but
        // expects no payload secret, so there would be no element 0 to look at.
        if (c.key == nullptr && c.payload) {
            // An empty secret is refused by the transport.
            EXPECT_TRUE(rig.peer().payloadSecrets[0].empty());
            EXPECT_TRUE(rig.listener.logged(L"the secret has 0 bytes"));
        }
    }
}

TEST(ClientResponses, UserIdAndNicknameFromTheServer)
{
    Rig rig;
    onNameServer(rig);
    // The call creates the local player before the response arrives. The test thereby shows that
    // the server's user ID and name are written into an existing player and not merely used when
    // one is made later.
    rig.client.getLocalPlayer(); // made before
    rig.respond(230, 0,
                params({{225, value(JString(L"user-7"))},
                        {202, value(JString(L"Nick"))},
                        {230, value(JString(L"10.0.0.2:5055"))}}));
    EXPECT_EQ(text(rig.client.getUserID()), L"user-7");
    EXPECT_EQ(text(rig.client.getLocalPlayer().getUserID()), L"user-7");
    EXPECT_EQ(text(rig.client.getLocalPlayer().getName()), L"Nick");
    // The response identifies the user but gives no player number. That comes with parameter 254
    // of a room response, so the number is still -1 here.
    EXPECT_EQ(rig.client.getLocalPlayer().getNumber(), -1);
    EXPECT_TRUE(rig.listener.logged(L"Setting userID sent by server: user-7"));
    EXPECT_TRUE(rig.listener.logged(L"Setting nickname sent by server: Nick"));
}

// Port 5055 becomes 27001 and 5056 becomes 27002, but only as a whole number: 50550, 50561 and
// 15056 contain those digits next to others and stay as they are. The last row shows that each
// occurrence is replaced, and that a letter after the digits, as in "5056x", does not prevent it.
TEST(ClientResponses, AlternativePortsReplaceWholePortsOnly)
{
    struct Case {
        const wchar_t* master;
        const wchar_t* masterAfter;
        const wchar_t* game;
        const wchar_t* gameAfter;
    };
    const Case cases[] = {
        {L"10.0.0.2:5055", L"10.0.0.2:27001", L"10.0.0.3:5056", L"10.0.0.3:27002"},
        {L"10.0.0.2:50550", L"10.0.0.2:50550", L"10.0.0.3:50561", L"10.0.0.3:50561"},
        {L"10.0.0.2:5057", L"10.0.0.2:5057", L"10.0.0.3:15056", L"10.0.0.3:15056"},
        {L"h:5055/x:5055", L"h:27001/x:27001", L"h:5056x", L"h:27002x"},
    };
    for (const Case& c : cases) {
        // These construct options turn the replacement on. The default Rig at the end of the test
        // gets the same kind of address and leaves it untouched.
        Rig rig(ClientConstructOptions(0, false, 0, true, 1));
        onNameServer(rig);
        rig.respond(230, 0, params({{230, value(JString(c.master))}}));
        EXPECT_EQ(text(rig.client.getMasterserverAddress()), c.masterAfter);
        // The client is leaving the name server at this point, and this status makes it open the
        // next connection. The recorded connect then proves that the replaced address is really
        // used and not just reported by the getter.
        rig.status(1025);
        EXPECT_EQ(rig.peer().connects.back().address, c.masterAfter);
        rig.status(1024);
        rig.status(1048);
        rig.respond(230);
        rig.respond(229);
        // The game server's address arrives in the answer to a room operation. The client
        // therefore has to be taken through authentication (230) and the lobby (229) before the
        // create can be sent.
        rig.client.opCreateRoom(L"r");
        rig.respond(227, 0, params({{230, value(JString(c.game))}}));
        EXPECT_EQ(text(rig.client.getGameServerAddress()), c.gameAfter);
    }
    // Without the option nothing is replaced.
    Rig rig;
    onNameServer(rig);
    rig.respond(230, 0, params({{230, value(JString(L"10.0.0.2:5055"))}}));
    EXPECT_EQ(text(rig.client.getMasterserverAddress()), L"10.0.0.2:5055");
}

// The join is answered twice with code 226. The master server's answer holds just the game
// server's address; the one from the game server, after the hop, holds the player number (254),
// the player list (252) and the properties of the room (248) and the players (249).
TEST(ClientResponses, JoinOnTheGameServerFillsTheRoom)
{
    Rig rig;
    rig.toLobby();
    Hashtable props;
    props.put(JString(L"mine"), 1);
    Hashtable player3;
    // Under the byte key 255 a player's table holds the name, whereas the room's table further
    // down holds the maximum number of players under the same key.
    player3.put(nByte(255), JString(L"three"));
    player3.put(JString(L"skill"), 9);
    Hashtable players;
    players.put(3, player3);
    // A key that is not a number cannot name a player. No player may be added to the room for this
    // entry, although its properties still go to the listener.
    players.put(JString(L"bad key"), player3);
    Hashtable room;
    room.put(nByte(255), nByte(4));
    room.put(JString(L"map"), JString(L"x"));
    // A null value, which has to be missing from the properties the listener receives.
    room.put(JString(L"gone"), Object());
    rig.client.opJoinOrCreateRoom(L"room");
    rig.respond(226, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
    rig.hopAndAuthenticate();
    rig.respond(226, 0,
                params({{254, value(1)},
                        {252, array<int>({3, 1, 2})},
                        {248, value(room)},
                        {249, value(players)}}));
    MutableRoom& joined = rig.client.getJoinedRoom();
    // The local player, number 1, comes first. The others follow in the order of parameter 252, so
    // {3, 1, 2} becomes 1, 3, 2, with 1 not added a second time.
    EXPECT_EQ(playerNumbers(joined), (std::vector<int>{1, 3, 2}));
    // Compares addresses: the room must list the client's own local player object and not a second
    // player with the same number.
    EXPECT_EQ(joined.getPlayers()[0], &rig.client.getLocalPlayer());
    EXPECT_EQ(text(joined.findPlayer(3)->getName()), L"three");
    EXPECT_EQ(joined.getMaxPlayers(), 4);
    // The record shows the local player's number, the error code and the error text.
    EXPECT_EQ(rig.listener.lastCall(), L"joinOrCreateRoomReturn 1 0 ''");
    // The listener sees the custom parts only.
    EXPECT_EQ(objectText(Common::ValueObject<Hashtable>(rig.listener.lastRoomProperties)),
              L"{map=x}");
    // Two entries although just one has a valid number: the listener also gets the properties
    // stored under "bad key". In both, the name under key 255 has been taken out and "skill" is
    // left.
    ASSERT_EQ(rig.listener.lastPlayerProperties.getSize(), 2u);
    EXPECT_EQ(objectText(rig.listener.lastPlayerProperties[0]), L"{skill=9}");
    EXPECT_EQ(objectText(rig.listener.lastPlayerProperties[1]), L"{skill=9}");
    EXPECT_FALSE(rig.client.getPuncherClient().getPuncher()); // direct mode 0
}

// Which callback a room response on the game server makes depends only on
// the join type sent on the master server.
TEST(ClientResponses, RoomResultByJoinType)
{
    struct Case {
        const char* name;
        std::function<void(Client&)> operation;
        nByte masterResponse;
        // Differs from the master server's code for the two random joins. Those are answered with
        // 225, but once the room is known the client asks the game server for it with 226, as in a
        // join by name.
        nByte gameServerRequest;
        const wchar_t* callback;
    };
    const Case cases[] = {
        {"create", [](Client& c) { c.opCreateRoom(L"r"); }, 227, 227, L"createRoomReturn"},
        {"join or create", [](Client& c) { c.opJoinOrCreateRoom(L"r"); }, 226, 226,
         L"joinOrCreateRoomReturn"},
        {"join random or create", [](Client& c) { c.opJoinRandomOrCreateRoom(L"r"); }, 225, 226,
         L"joinRandomOrCreateRoomReturn"},
        {"join", [](Client& c) { c.opJoinRoom(L"r"); }, 226, 226, L"joinRoomReturn"},
        {"join random", [](Client& c) { c.opJoinRandomRoom(); }, 225, 226, L"joinRandomRoomReturn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.toLobby();
        c.operation(rig.client);
        // The room name "chosen" is sent in every row but checked just for 225, where the
        // application has not settled the room and the client has to take over the server's
        // choice.
        rig.respond(
            c.masterResponse, 0,
            params({{230, value(JString(L"10.0.0.3:5056"))}, {255, value(JString(L"chosen"))}}));
        EXPECT_EQ(rig.client.getState(), CS::LEAVING_MASTER);
        rig.hopAndAuthenticate();
        // The client repeats the operation by itself once it is authenticated on the game server;
        // the test does not call it again. An ASSERT, since the parameters of this request are
        // read next.
        ASSERT_EQ(rig.peer().last()->code, c.gameServerRequest);
        if (c.masterResponse == 225) { // the master server chose the room
            EXPECT_EQ(objectText(*rig.peer().last()->parameters.getValue(255)), L"chosen");
        }
        // A create response reports by the join type as well.
        rig.respond(c.gameServerRequest == 227 ? 227 : 226, 0,
                    params({{254, value(1)}, {252, array<int>({1})}}));
        EXPECT_EQ(rig.listener.lastCall(), std::wstring(c.callback) + L" 1 0 ''");
    }
}

TEST(ClientResponses, RoomFailuresOnTheMasterServer)
{
    struct Case {
        const char* name;
        std::function<void(Client&)> operation;
        nByte response;
        const wchar_t* log;      // null: only the response line
        const wchar_t* callback; // null: none
    };
    const Case cases[] = {
        {"create", [](Client& c) { c.opCreateRoom(L"r"); }, 227, L"opCreateRoom failed",
         L"createRoomReturn 0 9 'bad'"},
        {"join or create", [](Client& c) { c.opJoinOrCreateRoom(L"r"); }, 226,
         L"opJoinOrCreateRoom failed", L"joinOrCreateRoomReturn 0 9 'bad'"},
        {"join", [](Client& c) { c.opJoinRoom(L"r"); }, 226, L"opJoinRoom failed",
         L"joinRoomReturn 0 9 'bad'"},
        {"join random or create", [](Client& c) { c.opJoinRandomOrCreateRoom(L"r"); }, 225,
         L"opJoinRandomOrCreateRoom failed", L"joinRandomOrCreateRoomReturn 0 9 'bad'"},
        {"join random", [](Client& c) { c.opJoinRandomRoom(); }, 225, L"opJoinRandomRoom failed",
         L"joinRandomRoomReturn 0 9 'bad'"},
        // A join response while the last join was a random one: logged only.
        {"226 after join random", [](Client& c) { c.opJoinRandomRoom(); }, 226, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.toLobby();
        c.operation(rig.client);
        // Counted after the operation was called, so that the comparison below covers the
        // callbacks of the response alone.
        const size_t calls = rig.listener.calls.size();
        rig.respond(c.response, 9, Parameters(), L"bad");
        // A failed room operation must not start a change of server. The client stays in the lobby
        // and can try again.
        EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
        if (c.log) {
            EXPECT_TRUE(rig.listener.logged(std::wstring(c.log) +
                                            L" with errorcode 9: bad. Client is therefore "
                                            L"staying on masterserver!"));
        }
        if (c.callback) {
            ASSERT_EQ(rig.listener.calls.size(), calls + 1);
            EXPECT_EQ(rig.listener.lastCall(), c.callback);
        } else {
            // On the master server a random join is answered with 225, so a 226 does not belong to
            // it and no callback may follow. On the game server the same code does report a random
            // join, as RoomResultByJoinType shows.
            EXPECT_EQ(rig.listener.calls.size(), calls);
        }
    }
}

// One client goes through all these steps, and their order matters: it has to leave the lobby
// before it can join another, and a friends request has to be answered before the next one is
// accepted.
TEST(ClientResponses, LobbyAndFriendsAndStatistics)
{
    Rig rig;
    rig.toLobby();
    // Requested lobby join and leave.
    rig.respond(228);
    EXPECT_EQ(rig.client.getState(), CS::ON_MASTER);
    EXPECT_EQ(rig.listener.lastCall(), L"leaveLobbyReturn");
    ASSERT_TRUE(rig.client.opJoinLobby(L"other", 0));
    // The return code 3 makes no difference here: the state and the callback are those of a
    // successful join.
    rig.respond(229, 3);
    EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
    EXPECT_EQ(rig.listener.lastCall(), L"joinLobbyReturn");

    const JString names[] = {L"a", L"b", L"c"};
    ASSERT_TRUE(rig.client.opFindFriends(names, 3));
    EXPECT_FALSE(rig.client.opFindFriends(names, 3)); // one at a time
    // The arrays differ in length on purpose. Three friends were asked for, two online flags and
    // three rooms come back, and the friend list gets two entries, as many as there are flags.
    rig.respond(
        222, 0,
        params({{1, array<bool>({true, false})}, {2, array<JString>({L"r1", L"", L"r3"})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onFindFriendsResponse");
    ASSERT_EQ(rig.client.getFriendList().getSize(), 2u);
    // The response carries no names. They come from the request, matched by position, so the
    // client has to keep the names asked for until the answer arrives.
    EXPECT_EQ(text(rig.client.getFriendList()[0].getUserID()), L"a");
    EXPECT_TRUE(rig.client.getFriendList()[0].getIsOnline());
    EXPECT_EQ(text(rig.client.getFriendList()[0].getRoom()), L"r1");
    EXPECT_FALSE(rig.client.getFriendList()[1].getIsOnline());
    EXPECT_FALSE(rig.client.isFriendListRequestPending());
    // Accepted again because the answer ended the pending request. The failure that follows must
    // end it as well, or no later friends request could be sent.
    ASSERT_TRUE(rig.client.opFindFriends(names, 1));
    const size_t calls = rig.listener.calls.size();
    rig.respond(222, 5, Parameters(), L"x");
    EXPECT_TRUE(rig.listener.logged(L"opFindFriends failed with errorcode 5: x."));
    // A failed friends request is logged but brings no callback.
    EXPECT_EQ(rig.listener.calls.size(), calls);
    EXPECT_FALSE(rig.client.isFriendListRequestPending());

    // Lobby statistics: by the names of the response, else by those asked for.
    rig.respond(221, 0,
                params({{213, array<JString>({L"l1", L"l2"})},
                        {212, array<nByte>({2})},
                        {229, array<int>({5, 6})},
                        {228, array<int>({7})}}));
    // The two names of the response set the number of records. The arrays for type (212) and room
    // count (228) have one element each, so the second record gets 0 for both, while its peer
    // count 6 is present.
    EXPECT_EQ(rig.listener.lastCall(), L"onLobbyStatsResponse 2");
    EXPECT_EQ(text(rig.listener.lastLobbyStats[1].getName()), L"l2");
    EXPECT_EQ(rig.listener.lastLobbyStats[0].getType(), 2);
    EXPECT_EQ(rig.listener.lastLobbyStats[1].getType(), 0);
    EXPECT_EQ(rig.listener.lastLobbyStats[1].getPeerCount(), 6);
    EXPECT_EQ(rig.listener.lastLobbyStats[1].getRoomCount(), 0);
    JVector<LobbyStatsRequest> asked;
    // The answer below has peer counts and nothing else. Its single record therefore has to take
    // the name "q" and the type 2 from this request.
    asked.addElement(LobbyStatsRequest(L"q", 2));
    ASSERT_TRUE(rig.client.opLobbyStats(asked));
    rig.respond(221, 0, params({{229, array<int>({8})}}));
    ASSERT_EQ(rig.listener.lastLobbyStats.size(), 1u);
    EXPECT_EQ(text(rig.listener.lastLobbyStats[0].getName()), L"q");
    EXPECT_EQ(rig.listener.lastLobbyStats[0].getType(), 2);
    EXPECT_EQ(rig.listener.lastLobbyStats[0].getPeerCount(), 8);
    rig.respond(221, 4, Parameters(), L"no");
    EXPECT_TRUE(rig.listener.logged(L"opLobbyStats failed with errorcode 4: no."));

    // Web call and room list.
    Common::Dictionary<Object, Object> data;
    data.put(value(1), value(JString(L"x")));
    // Unlike a failed friends request, a failed web call is both logged and reported. The record
    // shows the error code 2, the text 'e', an empty name because 209 is missing, the 3 from
    // parameter 207 and the number of entries in the data, 1.
    rig.respond(219, 2, params({{207, value(3)}, {208, value(data)}}), L"e");
    EXPECT_EQ(rig.listener.lastCall(), L"webRpcReturn 2 'e' '' 3 1");
    EXPECT_TRUE(rig.listener.logged(L"opWebRpc failed with errorcode 2: e."));
    Hashtable roomList;
    roomList.put(JString(L"r1"), Hashtable());
    roomList.put(5, Hashtable()); // not a text: an empty name
    // A value that is not a table of properties. The room is still listed under its name.
    roomList.put(JString(L"r3"), 7);
    // Taken after the table has been built and just before the response, so a difference
    // afterwards can come only from handling that response.
    const long long blocks = livePoolBlocks();
    rig.respond(217, 0, params({{222, value(roomList)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onGetRoomListResponse 3");
    EXPECT_EQ(rig.listener.lastRoomNames, (std::vector<std::wstring>{L"r1", L"", L"r3"}));
    EXPECT_EQ(livePoolBlocks(), blocks); // the client keeps none of them
    rig.respond(217, 1, Parameters(), L"n");
    EXPECT_TRUE(rig.listener.logged(L"opGetRoomList failed with errorcode 1: n."));

    // Any other code goes to the application unchanged.
    rig.respond(252, 0, params({{1, value(2)}}), L"m");
    EXPECT_EQ(rig.listener.lastCall(), L"onCustomOperationResponse 252");
    EXPECT_EQ(rig.listener.lastCustomResponse.getReturnCode(), 0);
    EXPECT_EQ(text(rig.listener.lastCustomResponse.getDebugMessage()), L"m");
    EXPECT_EQ(objectText(rig.listener.lastCustomResponse.getParameter(1)), L"2");
}

// Event 230 brings a complete room list and event 229 just the changes to it. The test follows the
// room records through replacement, update and removal, and counts pool blocks at both ends to see
// that each record is freed.
TEST(ClientEvents, RoomLists)
{
    const long long blocks = livePoolBlocks();
    {
        // The Rig lives in an inner block so that its client is destroyed before the blocks are
        // counted again.
        Rig rig;
        rig.toLobby();
        Hashtable full;
        full.put(JString(L"a"), Hashtable());
        full.put(JString(L"b"), Hashtable());
        rig.event(230, params({{222, value(full)}}));
        ASSERT_EQ(rig.client.getRoomList().getSize(), 2u);
        // A second full list replaces the first, freeing its records.
        rig.event(230, params({{222, value(full)}}));
        ASSERT_EQ(rig.client.getRoomList().getSize(), 2u);

        Hashtable removed;
        removed.put(nByte(251), true);
        Hashtable changed;
        changed.put(nByte(255), nByte(8));
        Hashtable update;
        update.put(JString(L"a"), removed);     // listed: removed
        update.put(JString(L"zz"), removed);    // not listed: nothing
        update.put(JString(L"b"), changed);     // listed: updated
        update.put(JString(L"c"), Hashtable()); // new
        const size_t calls = rig.listener.calls.size();
        rig.event(229, params({{222, value(update)}}));
        // The four entries of the update make one callback together, not one each.
        ASSERT_EQ(rig.listener.calls.size(), calls + 1);
        EXPECT_EQ(rig.listener.lastCall(), L"onRoomListUpdate");
        ASSERT_EQ(rig.client.getRoomNameList().getSize(), 2u);
        // Room "a" is gone, so "b" moves up to index 0 and the new room "c" is appended after it.
        // The checks by index below rely on this order.
        EXPECT_EQ(text(rig.client.getRoomNameList()[0]), L"b");
        EXPECT_EQ(text(rig.client.getRoomNameList()[1]), L"c");
        EXPECT_EQ(rig.client.getRoomList()[0]->getMaxPlayers(), 8);
        EXPECT_EQ(rig.client.getRoomList()[1]->getName(), JString(L"c"));
        // An event without parameter 222 counts as an empty list.
        rig.event(230, Parameters()); // an empty list frees all
        EXPECT_EQ(rig.client.getRoomList().getSize(), 0u);
        // Leaves two records in the client on purpose, so that its destructor has something to
        // free.
        rig.event(230, params({{222, value(full)}})); // the client frees what it holds
    }
    EXPECT_EQ(livePoolBlocks(), blocks);
}

TEST(ClientEvents, StatisticsSecretSliceAndCustomEvents)
{
    // The client is never connected here: these events are handled in whatever state it is in.
    Rig rig;
    rig.event(226, params({{229, value(10)}, {228, value(20)}, {227, value(30)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onAppStatsUpdate");
    EXPECT_EQ(rig.client.getCountPlayersOnline(), 10);
    EXPECT_EQ(rig.client.getCountGamesRunning(), 20);
    EXPECT_EQ(rig.client.getCountPlayersIngame(), 30);
    // The types and room counts are left out. As with the response 221, the names decide how many
    // records there are.
    rig.event(224, params({{213, array<JString>({L"l"})}, {229, array<int>({4})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onLobbyStatsUpdate 1");
    EXPECT_EQ(rig.listener.lastLobbyStats[0].getPeerCount(), 4);
    rig.event(250, params({{205, value(6)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onCacheSliceChanged 6");
    rig.event(223, params({{221, value(JString(L"new"))}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onSecretReceived 3");
    rig.event(100);
    EXPECT_EQ(rig.listener.lastCall(), L"customEventAction 0 100");
    // Without parameters the sender is reported as 0 and the content as a null value, so the
    // callback still takes place.
    EXPECT_EQ(rig.listener.lastEventContent.getType(), Common::TypeCode::NULL_TYPE);
    rig.event(7, params({{254, value(3)}, {245, value(JString(L"hi"))}}));
    EXPECT_EQ(rig.listener.lastCall(), L"customEventAction 3 7");
    EXPECT_EQ(objectText(rig.listener.lastEventContent), L"hi");
    // The sender has to be a number. The text "3" is not converted and the sender becomes 0.
    rig.event(7, params({{254, value(JString(L"3"))}}));
    EXPECT_EQ(rig.listener.lastCall(), L"customEventAction 0 7");
    // A relayed punch packet without a puncher: no callback.
    const size_t calls = rig.listener.calls.size();
    rig.event(220, params({{254, value(2)}, {245, array<nByte>({1, 2})}}));
    EXPECT_EQ(rig.listener.calls.size(), calls);
}

// Follows one room through joins, leaves and property changes. Each step builds on the players and
// the master client left by the step before, so the events cannot be reordered.
TEST(ClientEvents, JoinLeaveAndProperties)
{
    Rig rig;
    rig.toLobby();
    Hashtable roomProperties;
    // Byte key 248 of the room properties holds the number of the master client, here the local
    // player.
    roomProperties.put(nByte(248), 1);
    rig.toRoom(1, {1}, 0, roomProperties);
    ASSERT_EQ(rig.client.getState(), CS::IN_ROOM);
    MutableRoom& room = rig.client.getJoinedRoom();

    // A join of the local player itself adds nobody.
    rig.event(255, params({{254, value(1)}, {252, array<int>({1})}}));
    EXPECT_EQ(rig.listener.lastCall(), L"joinRoomEventAction 1 player");
    EXPECT_EQ(room.getPlayerCount(), 1);
    // The list in 252 includes player 1, who is already there. Just player 2 is new, and player 3
    // is then added from 254 alone, which makes three.
    rig.event(255, params({{254, value(2)}, {252, array<int>({1, 2})}}));
    rig.event(255, params({{254, value(3)}}));
    EXPECT_EQ(room.getPlayerCount(), 3);
    EXPECT_TRUE(rig.listener.lastPlayerNumbers.empty());

    // Leaving: inactive stays, 203 = 0 keeps the master client.
    rig.event(254, params({{254, value(2)}, {233, value(true)}, {203, value(0)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"leaveRoomEventAction 2 1");
    ASSERT_NE(room.findPlayer(2), nullptr);
    EXPECT_TRUE(room.findPlayer(2)->getIsInactive());
    EXPECT_EQ(room.getMasterClientID(), 1);
    // Without 233 the leave is final and the player is removed. Parameter 203 names player 2 as
    // the new master client, although that player is inactive at the moment.
    rig.event(254, params({{254, value(3)}, {203, value(2)}}));
    EXPECT_EQ(room.findPlayer(3), nullptr);
    EXPECT_EQ(room.getMasterClientID(), 2);
    // The change of the master client is reported before the leave, with the new number first and
    // the old one second.
    EXPECT_EQ(rig.listener.calls[rig.listener.calls.size() - 2], L"onMasterClientChanged 2 1");
    EXPECT_EQ(rig.listener.lastCall(), L"leaveRoomEventAction 3 0");
    // A player the room does not know is logged, and the leave is reported all the same.
    rig.event(254, params({{254, value(9)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"leaveRoomEventAction 9 0");
    EXPECT_TRUE(rig.listener.logged(L"EventCode::LEAVE - player 9 who is leaving the room, has "
                                    L"not been found in list of players"));
    // A rejoin of the inactive player makes it active.
    rig.event(255, params({{254, value(2)}}));
    EXPECT_FALSE(room.findPlayer(2)->getIsInactive());

    // Properties: without 253 the room's; non-text keys and nulls reach
    // the room but not the listener.
    Hashtable changes;
    changes.put(nByte(255), nByte(6));
    changes.put(JString(L"k"), 1);
    changes.put(JString(L"n"), Object());
    rig.event(253, params({{251, value(changes)}}));
    // Of the three changes just "k" is counted: 255 is not a text key and "n" is null. The maximum
    // of 6 checked next shows that 255 did reach the room.
    EXPECT_EQ(rig.listener.lastCall(), L"onRoomPropertiesChange 1");
    EXPECT_EQ(room.getMaxPlayers(), 6);
    Hashtable playerChanges;
    playerChanges.put(nByte(255), JString(L"two"));
    playerChanges.put(JString(L"hat"), 3);
    // Parameter 253 names the player whose properties change. Key 255 then sets that player's
    // name, and "hat" is the one custom property reported.
    rig.event(253, params({{253, value(2)}, {251, value(playerChanges)}}));
    EXPECT_EQ(rig.listener.lastCall(), L"onPlayerPropertiesChange 2 1");
    EXPECT_EQ(text(room.findPlayer(2)->getName()), L"two");
}

// Which joins and master-client changes start a punch, by direct mode.
TEST(ClientEvents, PunchByDirectMode)
{
    struct Case {
        nByte mode;
        int master;          // the room's master client
        bool punchOther;     // a join of player 2
        bool punchSelf;      // a join of the local player 1
        bool punchNewMaster; // the master client changes to player 5
    };
    // In modes 2 and 4 the outcome of a join depends on the master client: with player 1, the
    // local one, as master client player 2 is punched, with player 2 it is not. A change to player
    // 5 starts a punch in both cases. Mode 4 differs from mode 2 in also punching a join of the
    // local player while that player is the master client.
    const Case cases[] = {
        {1, 1, true, false, false}, {2, 1, true, false, true}, {2, 2, false, false, true},
        {3, 2, true, true, false},  {4, 1, true, true, true},  {4, 2, false, false, true},
    };
    for (const Case& c : cases) {
        // The mode is a byte and would be printed as a character without the cast.
        SCOPED_TRACE(testing::Message() << int(c.mode) << " master " << c.master);
        Rig rig;
        rig.toLobby();
        Hashtable roomProperties;
        roomProperties.put(nByte(248), c.master);
        rig.toRoom(1, {1}, c.mode, roomProperties);
        const Nimbra::Punchthrough::Puncher* puncher = rig.client.getPuncherClient().getPuncher();
        // An ASSERT, because the pointer is dereferenced in the checks that follow. It is fetched
        // once and stays in use while the client remains in this room.
        ASSERT_NE(puncher, nullptr);
        rig.event(255, params({{254, value(1)}}));
        // Connections add up in the puncher over the three events, so each check looks for a
        // different player number: 1, 2 and then 5.
        EXPECT_EQ(puncher->findConnection(1) != nullptr, c.punchSelf);
        rig.event(255, params({{254, value(2)}}));
        EXPECT_EQ(puncher->findConnection(2) != nullptr, c.punchOther);
        // A master client that never joined: only a master change can punch it.
        rig.event(254, params({{254, value(9)}, {203, value(5)}}));
        EXPECT_EQ(puncher->findConnection(5) != nullptr, c.punchNewMaster);
    }
}
