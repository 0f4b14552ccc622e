// What the application asks of the client: refusals by state, the requests
// of the room operations, direct-message targets and the puncher's lifetime.

#include <gtest/gtest.h>

#include "Common/Serializer.h"
#include "client_support.h"
#include "pool_blocks.h"

using namespace clienttest;
namespace CS = ClientState;

namespace {

// Returns null both for a missing request and for a missing parameter. Callers that expect the
// parameter dereference the result directly, and a check for an absent one compares it with null.
const Object* parameter(const SentRequest* request, nByte key)
{
    return request ? request->parameters.getValue(key) : nullptr;
}

} // namespace

// Every operation refused for the state, with its message (none where the
// operation refuses silently); nothing is sent.
TEST(ClientRooms, RefusalsByState)
{
    struct Case {
        const char* name;
        // The stages build on each other: 2 and 3 go through the lobby first. Stage 3 stops
        // halfway, with the client on its way to the game server and not yet in the room.
        int where; // 0 created, 1 lobby, 2 room, 3 joining on the game server
        std::function<bool(Client&)> call;
        const wchar_t* message;
    };
    // Lobby type 2 with an empty lobby name, the combination that create and join-or-create must
    // refuse.
    const RoomOptions sqlWithoutName(true, true, 0, Hashtable(), RoomOptions::Names(), L"", 2);
    const wchar_t* lobbyName = L"The name of a lobby with a non-default type cannot be an empty "
                               L"string.";
    const JString friends[] = {L"f"};
    const Case cases[] = {
        {"join lobby in lobby", 1, [](Client& c) { return c.opJoinLobby(); }, L"already in a room"},
        {"join lobby in room", 2, [](Client& c) { return c.opJoinLobby(); }, L"already in a room"},
        {"leave lobby outside", 0, [](Client& c) { return c.opLeaveLobby(); },
         L"lobby isn't currently joined"},
        {"create in room", 2, [](Client& c) { return c.opCreateRoom(L"r"); },
         L"already in a gameroom"},
        {"join or create in room", 2, [](Client& c) { return c.opJoinOrCreateRoom(L"r"); },
         L"already in a gameroom"},
        {"join random or create in room", 2,
         [](Client& c) { return c.opJoinRandomOrCreateRoom(L"r"); }, L"already in a gameroom"},
        {"join in room", 2, [](Client& c) { return c.opJoinRoom(L"r"); }, L"already in a gameroom"},
        {"join random in room", 2, [](Client& c) { return c.opJoinRandomRoom(); },
         L"already in a gameroom"},
        {"create, typed lobby without name", 1,
         [&](Client& c) { return c.opCreateRoom(L"r", sqlWithoutName); }, lobbyName},
        {"join or create, typed lobby without name", 1,
         [&](Client& c) { return c.opJoinOrCreateRoom(L"r", sqlWithoutName); }, lobbyName},
        {"join random or create, lobby argument", 1,
         [](Client& c) {
             // The random operations take the lobby name and type as arguments of their own. The
             // room options are left at their defaults here, so the refusal can come only from the
             // last two arguments.
             return c.opJoinRandomOrCreateRoom(L"r", RoomOptions(), Hashtable(), 0, 0, L"", 2);
         },
         lobbyName},
        {"join random, lobby argument", 1,
         [](Client& c) { return c.opJoinRandomRoom(Hashtable(), 0, 0, L"", 2); }, lobbyName},
        {"join or create without name", 1, [](Client& c) { return c.opJoinOrCreateRoom(L""); },
         nullptr},
        {"join without name", 1, [](Client& c) { return c.opJoinRoom(L""); }, nullptr},
        {"leave room outside", 1, [](Client& c) { return c.opLeaveRoom(); },
         L"no gameroom is currently joined"},
        {"raise event outside", 1, [](Client& c) { return c.opRaiseEvent(true, value(1), 1); },
         L"no gameroom is currently joined"},
        {"find friends on the game server", 3,
         [&](Client& c) { return c.opFindFriends(friends, 1); }, nullptr},
        {"lobby stats on the game server", 3, [](Client& c) { return c.opLobbyStats(); },
         L"lobby stats can't be retrieved while being inside a game room"},
        {"room list on the game server", 2, [](Client& c) { return c.opGetRoomList(L"", L""); },
         L"room lists can't be retrieved while being inside a game room"},
        {"change groups outside", 1, [](Client& c) { return c.opChangeGroups(nullptr, nullptr); },
         nullptr},
        {"player properties outside", 1,
         [](Client& c) { return c.opSetPropertiesOfPlayer(1, Hashtable()); }, nullptr},
        {"room properties outside", 1,
         [](Client& c) { return c.opSetPropertiesOfRoom(Hashtable()); }, nullptr},
        {"select region without SELECT", 0, [](Client& c) { return c.selectRegion(L"eu"); },
         L"this function should only be called"},
        {"rejoin without game server", 1, [](Client& c) { return c.reconnectAndRejoin(); },
         L"No gameserver address known."},
        {"continue authentication outside", 1,
         [](Client& c) { return c.continueAuthentication(AuthenticationValues()); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.where >= 1)
            rig.toLobby();
        if (c.where == 2)
            rig.toRoom();
        if (c.where == 3) {
            rig.client.opJoinRoom(L"x");
            rig.respond(226, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
            // Ends the connection to the master server after the game server's address has
            // arrived. Authentication there is deliberately not played through, which keeps the
            // client in the middle of the join.
            rig.status(1025);
        }
        // All four values are taken after the setup and right before the call, so whatever the
        // setup sent or logged does not count as an effect of the refused operation.
        const int state = rig.client.getState();
        const nByte joinType = rig.client.getLastJoinType();
        const size_t sent = rig.peer().requests.size();
        const size_t errors = rig.listener.log.size();
        EXPECT_FALSE(c.call(rig.client));
        EXPECT_EQ(rig.peer().requests.size(), sent);
        EXPECT_EQ(rig.client.getState(), state);
        // A refusal must not touch the join type, because it decides which callback a later room
        // response makes.
        EXPECT_EQ(rig.client.getLastJoinType(), joinType);
        if (c.message) {
            // Exactly one new entry: a refusal may not be logged twice. The text is then searched
            // for a part of the message, since the full line holds more than that.
            ASSERT_EQ(rig.listener.log.size(), errors + 1);
            EXPECT_NE(rig.listener.log.back().second.find(c.message), std::wstring::npos)
                << std::string(rig.listener.log.back().second.begin(),
                               rig.listener.log.back().second.end());
            EXPECT_EQ(rig.listener.log.back().first, 1); // ERROR
        } else {
            // The operations that refuse silently must not log anything; the false they return is
            // the caller's sole sign.
            EXPECT_EQ(rig.listener.log.size(), errors);
        }
    }
}

// On the master server a create carries only the local player's name; the
// same operation repeated on the game server carries the custom properties.
TEST(ClientRooms, CreateRequestOnMasterAndGameServer)
{
    Rig rig;
    // Connects to the master server directly, so no region list is played here. The name "me"
    // given at this point is the one that appears in both create requests.
    rig.client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.2:5055", 1));
    rig.status(1024);
    rig.status(1048);
    rig.respond(230);
    rig.respond(229);
    Hashtable custom;
    custom.put(JString(L"map"), 3);
    // The values checked below are the maximum of 2 players, the custom property "map" and the
    // direct mode 3, which is the last argument.
    RoomOptions options(true, true, 2, custom, RoomOptions::Names(1, 1), L"", 0, 0, 0, false,
                        nullptr, false, 3);
    ASSERT_TRUE(rig.client.opCreateRoom(L"r", options));
    const SentRequest* create = rig.peer().last();
    ASSERT_EQ(create->code, 227);
    EXPECT_TRUE(create->reliable);
    EXPECT_EQ(create->channel, 0);
    EXPECT_FALSE(create->encrypt);
    EXPECT_EQ(objectText(*parameter(create, 249)), L"{255=me}");
    // Searched as text because parameter 248 has other entries besides the custom properties.
    EXPECT_EQ(objectText(*parameter(create, 248)).find(L"map"), std::wstring::npos);
    // The room record has the whole options.
    EXPECT_EQ(rig.client.getJoinedRoom().getMaxPlayers(), 2);
    // The client's own record is complete although the request was not. It has to be, since the
    // application gives the options once and the repeated create on the game server needs them.
    EXPECT_EQ(rig.client.getJoinedRoom().getDirectMode(), 3);
    EXPECT_EQ(objectText(
                  Common::ValueObject<Hashtable>(rig.client.getJoinedRoom().getCustomProperties())),
              L"{map=3}");

    rig.respond(227, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
    rig.hopAndAuthenticate();
    // Fetched anew, because last() follows the most recent request and the hop to the game server
    // has sent more of them.
    const SentRequest* again = rig.peer().last();
    ASSERT_EQ(again->code, 227);
    EXPECT_NE(objectText(*parameter(again, 248)).find(L"map=3"), std::wstring::npos);
    EXPECT_EQ(objectText(*parameter(again, 249)), L"{255=me}");
    // Neither answer named the room, so the name from the application's call remains.
    EXPECT_EQ(text(rig.client.getRoomName()), L"r");
}

TEST(ClientRooms, FailedSendChangesOnlyTheRoomName)
{
    Rig rig;
    rig.toLobby();
    // This create is left unanswered. The client is therefore still in the lobby, and the second
    // operation is not refused for its state but gets as far as sending.
    rig.client.opCreateRoom(L"first");
    const MutableRoom* room = &rig.client.getJoinedRoom();
    rig.peer().sendResult = false;
    EXPECT_FALSE(rig.client.opJoinRoom(L"second"));
    EXPECT_EQ(text(rig.client.getRoomName()), L"second");
    // Compares addresses: the room record made for "first" must still be the same object and not a
    // new one with equal contents.
    EXPECT_EQ(&rig.client.getJoinedRoom(), room);
    // The create was sent and may still be answered. With the join type of the failed operation,
    // its answer would go to the wrong callback.
    EXPECT_EQ(rig.client.getLastJoinType(), JoinType::CREATE_ROOM);
    EXPECT_EQ(rig.client.getState(), CS::IN_LOBBY);
}

// The receivers of a direct message: given targets that are in the room,
// or the receiver group.
TEST(ClientRooms, SendDirectTargets)
{
    struct Case {
        std::vector<int> targets;
        nByte group;
        const wchar_t* relayedTo; // null: nothing sent
    };
    // The local player is 1 and the master client 3. Without targets the group decides: 0 gives
    // the others, 1 everyone, 2 the master client, and the unknown 7 nobody. Given targets take
    // precedence over the group; those not in the room are dropped, so {3, 1, 9} becomes [3, 1],
    // while order and duplicates are kept.
    const Case cases[] = {
        {{}, 0, L"[2, 3]"}, {{}, 1, L"[1, 2, 3]"},     {{}, 2, L"[3]"},        {{}, 7, nullptr},
        {{5}, 0, nullptr},  {{3, 1, 9}, 1, L"[3, 1]"}, {{2, 2}, 0, L"[2, 2]"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.toLobby();
        Hashtable roomProperties;
        roomProperties.put(nByte(248), 3);
        rig.toRoom(1, {1, 2, 3}, 1, roomProperties);
        const size_t sent = rig.peer().requests.size();
        JVector<int> targets;
        for (int t : c.targets)
            targets.addElement(t);
        const int count =
            rig.client.sendDirect(JVector<nByte>(3, 1), SendDirectOptions(targets, true, c.group));
        if (!c.relayedTo) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(rig.peer().requests.size(), sent);
            // Nothing was sent, so there is no new request whose parameters could be compared.
            continue;
        }
        // One request carries all receivers in parameter 252, not one request each.
        ASSERT_EQ(rig.peer().requests.size(), sent + 1);
        EXPECT_EQ(objectText(*parameter(rig.peer().last(), 252)), c.relayedTo);
    }
}

TEST(ClientRooms, DirectMessagesAndTheirPuncher)
{
    Rig rig;
    // Outside a room: nothing.
    EXPECT_EQ(rig.client.sendDirect(JVector<nByte>(1, 1)), 0);
    EXPECT_TRUE(rig.listener.logged(L"no gameroom is currently joined"));
    rig.toLobby();
    rig.toRoom(1, {1, 2}, 0);
    // A room without direct mode has no puncher.
    EXPECT_EQ(rig.client.sendDirect(JVector<nByte>(1, 1)), 0);
    EXPECT_TRUE(rig.listener.logged(L"puncher is not initialized"));
    // The calls below go straight to this object, past the client's own checks, so its methods
    // have to cope with a missing puncher themselves.
    Internal::PuncherClient& puncherClient = rig.client.getPuncherClient();
    EXPECT_FALSE(puncherClient.startPunch(2));
    EXPECT_TRUE(rig.listener.logged(L"startPunch: puncher is not initialized"));
    EXPECT_FALSE(puncherClient.onRelayReceive({1}, 2));

    // Received bytes reach the listener as a value, or null.
    puncherClient.onReceiveDirect({}, 2, true);
    EXPECT_EQ(rig.listener.lastCall(), L"onDirectMessage 2 1 *");
    // The record is written with the serializer so that the received bytes are a real message. The
    // listener must get back the value {4=40} and not the raw bytes.
    Common::Serializer writer(Common::SerializationProtocol::COMPACT);
    Common::Dictionary<int, int> record;
    record.put(4, 40);
    writer.push(record);
    puncherClient.onReceiveDirect(
        std::vector<nByte>(writer.getData(), writer.getData() + writer.getSize()), 2, false);
    EXPECT_EQ(rig.listener.lastCall(), L"onDirectMessage 2 0 D");
    EXPECT_EQ(objectText(rig.listener.lastMessage), L"{4=40}");
    // Bytes that do not yield a value still cause the callback, with null in place of the message.
    puncherClient.onReceiveDirect({0xFF, 0x01}, 3, false);
    EXPECT_EQ(rig.listener.lastCall(), L"onDirectMessage 3 0 *");
    puncherClient.onDirectConnectionEstablished(2);
    EXPECT_EQ(rig.listener.lastCall(), L"onDirectConnectionEstablished 2");
    puncherClient.onDirectConnectionUnreachable(2);
    EXPECT_EQ(rig.listener.lastCall(), L"onDirectConnectionUnreachable 2");

    // Relay: nothing for no bytes; without targets no 252.
    const size_t sent = rig.peer().requests.size();
    EXPECT_FALSE(puncherClient.sendRelay({}, {2}));
    EXPECT_EQ(rig.peer().requests.size(), sent);
    // An empty target list leaves 252 out of the request instead of sending an empty array.
    EXPECT_TRUE(puncherClient.sendRelay({9, 8}, {}));
    ASSERT_EQ(rig.peer().requests.size(), sent + 1);
    EXPECT_EQ(rig.peer().last()->code, 253);
    EXPECT_EQ(parameter(rig.peer().last(), 252), nullptr);
    EXPECT_EQ(objectText(*parameter(rig.peer().last(), 245)), L"[9, 8]");
    // Parameter 244 is the event code of the relayed packet. The same code 220, with the bytes in
    // 245, is what the client handles as a relayed punch packet when it arrives as an event.
    EXPECT_EQ(objectText(*parameter(rig.peer().last(), 244)), L"220");
    EXPECT_EQ(puncherClient.getLocalPlayerNr(), 1);
}

// A puncher per room: the earlier room's goes (its socket closed) before the
// next is made, and a puncher that cannot open its socket is not kept.
TEST(ClientRooms, PuncherLifetime)
{
    Rig rig;
    rig.toLobby();
    rig.toRoom(1, {1}, 3);
    const Nimbra::Punchthrough::Puncher* first = rig.client.getPuncherClient().getPuncher();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(rig.listener.logged(L"Puncher init OK"));
    // Counted after the first room was entered, so the later comparison sees just the sockets made
    // for the second one.
    const int socketsMade = rig.client.socketsMade;
    rig.client.opLeaveRoom();
    rig.respond(254);
    rig.hopAndAuthenticate();
    // Leaving takes the client back to the master server, where it has to authenticate and enter
    // the lobby again before another room can be joined.
    rig.respond(229);
    // Set after the first room has its puncher, so that only the second one fails to open its
    // socket.
    rig.client.punchSocketFails = true;
    rig.toRoom(1, {1}, 3);
    // A new socket (a freed one's address may come back, so count them).
    EXPECT_EQ(rig.client.socketsMade, socketsMade + 1);
    // The failed puncher is dropped and the earlier room's is not kept in its place. The room
    // itself has been entered all the same.
    EXPECT_EQ(rig.client.getPuncherClient().getPuncher(), nullptr);
    EXPECT_TRUE(rig.listener.logged(L"Failed to init Puncher"));
    // Every operation is then the documented no-op.
    rig.event(255, params({{254, value(2)}}));
    EXPECT_TRUE(rig.listener.logged(L"startPunch: puncher is not initialized"));
    EXPECT_EQ(rig.client.sendDirect(JVector<nByte>(1, 1), SendDirectOptions(JVector<int>(), true)),
              0);
    rig.event(220, params({{254, value(2)}, {245, array<nByte>({1})}}));
    rig.client.service();
    rig.client.serviceBasic();
    // Both kinds of service call must still reach the peer when there is no puncher, one each,
    // hence 2.
    EXPECT_EQ(rig.peer().services, 2);
}

// Gathers the kinds of record a client holds, listed rooms, a joined room with players and a
// puncher, and then destroys the client in the middle of leaving. Everything has to be freed
// without an orderly end.
TEST(ClientRooms, RecordsAreFreed)
{
    const long long before = livePoolBlocks();
    {
        Rig rig;
        rig.toLobby();
        Hashtable list;
        list.put(JString(L"a"), Hashtable());
        rig.event(230, params({{222, value(list)}}));
        rig.toRoom(1, {1, 2, 3}, 3);
        // Adds a player by event, besides those created from the room response, so that both ways
        // of making one are covered.
        rig.event(255, params({{254, value(4)}}));
        rig.client.opLeaveRoom();
        rig.respond(254);
        rig.client.opJoinOrCreateRoom(L"again"); // state 18: a game-server request
    }
    EXPECT_EQ(livePoolBlocks(), before);
}
