// The matchmaking servers of the stand-in: the name server's regions and
// authentications, the master server's secret check, lobbies and room
// hand-outs, the game server's rooms, players, properties and events, and
// events for a client whose connection another thread serves. Each client is
// a message link on a recording transport; the client library's peer core
// writes the requests and reads the answers.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Common/Dictionary.h"
#include "Common/ValueObject.h"
#include "matchmaking_rig.h"

using namespace standintest;
namespace Code = standin::ReturnCode;

namespace {

JString text(const OperationResponse& r, nByte code)
{
    return ValueObject<JString>(r.getParameters().getValue(code)).getDataCopy();
}

// The printed form lets a nested value be compared as one string, for example {1={255="one"}} for
// player 1 with the property 255.
std::wstring texts(const Object& value)
{
    return value.toString(false).cstr();
}

// Serves both for creating (227) and for joining (226). A null name leaves 255 out, so the server
// has to choose one, and join mode 0 leaves 215 out. The key 255 has three uses here: the room's
// name at the top level, the maximum of players in the room's properties and the player's name in
// the player's properties.
Parameters roomRequest(const wchar_t* name, nByte maxPlayers = 2, nByte joinMode = 0,
                       const wchar_t* player = L"one")
{
    Parameters p;
    if (name)
        p.put(255, ValueObject<JString>(JString(name)));
    Hashtable room;
    room.put(nByte(255), maxPlayers);
    room.put(nByte(244), nByte(3));
    room.put(JString(L"level"), 7);
    p.put(248, ValueObject<Hashtable>(room));
    Hashtable props;
    props.put(nByte(255), JString(player));
    p.put(249, ValueObject<Hashtable>(props));
    if (joinMode)
        p.put(215, ValueObject<nByte>(joinMode));
    return p;
}

} // namespace

TEST(StandinMatchmaking, NameServerRegionsAndAuthentication)
{
    ServiceRig rig;
    auto wss = rig.client("name-wss");
    Parameters app;
    app.put(224, ValueObject<JString>(JString(kAppId)));
    OperationResponse r = wss->call(220, app);
    EXPECT_EQ(r.getReturnCode(), 0);
    EXPECT_EQ(texts(*r.getParameters().getValue(210)), LR"(["eu", "us/x"])");
    // One address for each of the two regions, both the port of master-udp, although the question
    // came over WSS.
    EXPECT_EQ(texts(*r.getParameters().getValue(230)), LR"(["127.0.0.1:7002", "127.0.0.1:7002"])");

    // Datagram encryption: the key, the secret, the cluster and the
    // encrypted master server.
    r = wss->call(231, ServiceRig::authenticateOnce(13));
    ASSERT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    EXPECT_EQ(text(r, 221).length(), 48u);
    EXPECT_EQ(text(r, 196), JString(L"standin"));
    EXPECT_EQ(text(r, 230), JString(L"127.0.0.1:7003"));
    const auto encryption =
        ValueObject<Common::Dictionary<nByte, Object>>(r.getParameters().getValue(192))
            .getDataCopy();
    ASSERT_NE(encryption.getValue(0), nullptr);
    EXPECT_EQ(ValueObject<nByte>(encryption.getValue(0)).getDataCopy(), 13);
    const Object* key = encryption.getValue(1);
    ASSERT_NE(key, nullptr);
    // Checked with ASSERT before the range is built, since the comparison below reads 32 bytes
    // from the pointer.
    ASSERT_EQ(key->getSizes()[0], 32);
    EXPECT_EQ(Bytes(static_cast<const nByte*>(key->getData()),
                    static_cast<const nByte*>(key->getData()) + 32),
              keyBytes());
    // The region list drew no secret; the authentication with mode 13 drew one.
    EXPECT_EQ(rig.service.issuedSecretCount(), 1u);

    // Mode 0: the master of the protocol the client names; 230 on a secure
    // connection: the master of the connection's own kind.
    struct Case {
        nByte code, mode, protocol;
        const char* app;
        const wchar_t* region;
        int returnCode;
        const wchar_t* master;
    };
    const Case cases[] = {
        {231, 0, 1, kAppId, L"eu", 0, L"127.0.0.1:7004"},
        {231, 0, 0, kAppId, L"us/x", 0, L"127.0.0.1:7002"},
        {231, 0, 5, kAppId, L"eu/*", 0, L"wss://127.0.0.1:7005"},
        {231, 0, 4, kAppId, L"eu", Code::INVALID_REQUEST, nullptr}, // no ws master here
        {231, 5, 0, kAppId, L"eu", Code::INVALID_REQUEST, nullptr},
        {231, 13, 0, "0d8ee0f5-3b0f-4c1e-9a57-6a2f7c41e2b9", L"eu", Code::INVALID_AUTHENTICATION,
         nullptr},
        {231, 13, 0, kAppId, L"asia", Code::INVALID_REGION, nullptr},
        {231, 13, 0, kAppId, L"", Code::INVALID_REGION, nullptr},
        {230, 0, 0, kAppId, L"eu", 0, L"wss://127.0.0.1:7005"},
        {230, 0, 0, "", L"eu", Code::INVALID_AUTHENTICATION, nullptr},
    };
    for (const Case& c : cases) {
        r = wss->call(c.code, ServiceRig::authenticateOnce(c.mode, c.protocol, c.app, c.region));
        EXPECT_EQ(r.getReturnCode(), c.returnCode) << c.app << " " << int(c.mode);
        if (c.master) {
            EXPECT_EQ(text(r, 230), JString(c.master));
            // Mode 0 hands out an address but no encryption data, while a refusal must not carry a
            // secret.
            EXPECT_EQ(r.getParameters().getValue(192), nullptr);
        } else {
            EXPECT_EQ(r.getParameters().getValue(221), nullptr);
        }
    }

    // An unknown application id gets no regions, and its connection ends.
    EXPECT_FALSE(wss->transport.disconnected);
    app.put(224, ValueObject<JString>(JString(L"someone-else")));
    r = wss->call(220, app);
    EXPECT_EQ(r.getReturnCode(), Code::INVALID_AUTHENTICATION);
    EXPECT_EQ(r.getParameters().getValue(210), nullptr);
    EXPECT_TRUE(wss->transport.disconnected);

    // No secret and no key over a connection that is neither encrypted nor TLS.
    auto udp = rig.client("name-udp");
    r = udp->call(231, ServiceRig::authenticateOnce(13));
    EXPECT_EQ(r.getReturnCode(), Code::NOT_ALLOWED);
    EXPECT_EQ(r.getParameters().getValue(221), nullptr);
    EXPECT_EQ(r.getParameters().getValue(192), nullptr);
    // One secret from mode 13 and four from the rows of the table with return code 0. The refused
    // requests, this last one included, drew none.
    EXPECT_EQ(rig.service.issuedSecretCount(), 5u);
}

TEST(StandinMatchmaking, MasterServerSecretsLobbiesAndRooms)
{
    ServiceRig rig;
    const JString secret = rig.service.issueSecret();

    // The secret as connect data: answered with 230 right after the init.
    auto good = rig.client("master-enc", Object(ValueObject<JString>(secret)));
    std::vector<OperationResponse> r = good->responses();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].getOperationCode(), 230);
    EXPECT_EQ(r[0].getReturnCode(), 0);

    // Connect data that is no known secret, or not even a string, is refused at once with an
    // answer to 230 that nobody asked for. The link still answers afterwards, but a lobby request
    // gets NOT_ALLOWED.
    const Object wrong[] = {ValueObject<JString>(JString(L"nonsense")), ValueObject<int>(5),
                            ValueObject<JString>(JString())};
    for (const Object& data : wrong) {
        auto bad = rig.client("master-udp", data);
        r = bad->responses();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].getOperationCode(), 230);
        EXPECT_EQ(r[0].getReturnCode(), Code::INVALID_AUTHENTICATION);
        EXPECT_EQ(bad->call(229, Parameters()).getReturnCode(), Code::NOT_ALLOWED);
    }

    // Without connect data: nothing unasked; 230 with the secret.
    auto plain = rig.client("master-udp");
    EXPECT_TRUE(plain->responses().empty());
    Parameters auth;
    auth.put(221, ValueObject<JString>(secret));
    // Tried before 230 on the same connection, to show that it is the authentication that opens
    // the other operations. The secret is the one that the first client already used, so using it
    // does not spend it.
    EXPECT_EQ(plain->call(227, roomRequest(L"x")).getReturnCode(), Code::NOT_ALLOWED);
    EXPECT_EQ(plain->call(230, auth).getReturnCode(), 0);

    // Entering works again after 228. The other client never sends 229 and still creates rooms
    // below, so a lobby is no condition for that.
    EXPECT_EQ(good->call(229, Parameters()).getReturnCode(), 0);
    EXPECT_EQ(good->call(228, Parameters()).getReturnCode(), 0);
    EXPECT_EQ(good->call(229, Parameters()).getReturnCode(), 0);

    // Create: the game server of the master's kind and the room name.
    OperationResponse created = good->call(227, roomRequest(L"duel"));
    ASSERT_EQ(created.getReturnCode(), 0);
    // The creator sits on the encrypted master and is sent to game-enc at 7007. The same request
    // over master-udp leads to game-udp at 7006, and without a name it still succeeds.
    EXPECT_EQ(text(created, 230), JString(L"127.0.0.1:7007"));
    EXPECT_EQ(text(created, 255), JString(L"duel"));
    EXPECT_EQ(text(plain->call(227, roomRequest(nullptr)), 230), JString(L"127.0.0.1:7006"));

    struct Case {
        nByte code;
        const wchar_t* room;
        nByte joinMode;
        int returnCode;
    };
    // The rows depend on the room "duel" made above through the other master: it blocks a second
    // creation here and can be joined, so the masters share their rooms. "nowhere" and "fresh" are
    // both unknown, but join mode 1 creates the second instead of failing.
    const Case cases[] = {
        {227, L"duel", 0, Code::ROOM_EXISTS},
        {227, L"master-refuses-duel", 0, Code::REFUSED_ROOM_NAME},
        {226, L"master-refuses-duel", 1, Code::REFUSED_ROOM_NAME},
        {226, L"nowhere", 0, Code::NO_SUCH_ROOM},
        {226, L"duel", 0, 0},
        {226, L"fresh", 1, 0},
        {227, L"game-refuses-later", 0, 0}, // refused by the game server only
    };
    for (const Case& c : cases) {
        const OperationResponse answer = plain->call(c.code, roomRequest(c.room, 2, c.joinMode));
        EXPECT_EQ(answer.getReturnCode(), c.returnCode) << std::wstring(c.room);
        // The address of a game server is there exactly when the request succeeded, and each
        // refusal has to explain itself in the debug message.
        EXPECT_EQ(answer.getParameters().getValue(230) != nullptr, c.returnCode == 0);
        EXPECT_FALSE(answer.getDebugMessage().length() == 0 && c.returnCode != 0);
    }
}

TEST(StandinMatchmaking, RandomJoinInALobby)
{
    ServiceRig rig;
    auto first = rig.authenticated("master-enc");
    auto second = rig.authenticated("master-enc");
    ASSERT_TRUE(first && second);
    Parameters lobby;
    lobby.put(213, ValueObject<JString>(JString(L"RandomLobby")));
    for (TestClient* c : {first.get(), second.get()})
        ASSERT_EQ(c->call(229, lobby).getReturnCode(), 0);

    // In a random join 248 is the filter, here a maximum of two players, and not the new room's
    // properties as in roomRequest(). With no room made yet and no 215, the answer is NO_MATCH.
    Parameters random;
    Hashtable expected;
    expected.put(nByte(255), nByte(2));
    random.put(248, ValueObject<Hashtable>(expected));
    EXPECT_EQ(first->call(225, random).getReturnCode(), Code::NO_MATCH);
    // Mode 1 turns a miss into a new room, whose properties come from 251. The request names no
    // room, so the name in the answer is the server's choice.
    random.put(215, ValueObject<nByte>(1));
    Hashtable room;
    room.put(nByte(255), nByte(2));
    random.put(251, ValueObject<Hashtable>(room));
    OperationResponse made = first->call(225, random);
    ASSERT_EQ(made.getReturnCode(), 0);
    const JString name = text(made, 255);
    EXPECT_TRUE(name.length());
    EXPECT_EQ(text(made, 230), JString(L"127.0.0.1:7007"));

    // The second one finds that room (reserved, not entered yet); a third
    // does not (two players at most), and the default lobby has none.
    random.remove(215);
    OperationResponse found = second->call(225, random);
    ASSERT_EQ(found.getReturnCode(), 0);
    EXPECT_EQ(text(found, 255), name);

    auto gameOne = rig.authenticated("game-enc");
    auto gameTwo = rig.authenticated("game-enc");
    auto gameThree = rig.authenticated("game-enc");
    ASSERT_TRUE(gameOne && gameTwo && gameThree);
    Parameters join;
    join.put(255, ValueObject<JString>(name));
    // The room was so far only handed out by the master, so the joins carry mode 1. Two fit under
    // the maximum of 2, and the third is refused although the mode would allow creating.
    join.put(215, ValueObject<nByte>(1));
    EXPECT_EQ(gameOne->call(226, join).getReturnCode(), 0);
    EXPECT_EQ(gameTwo->call(226, join).getReturnCode(), 0);
    EXPECT_EQ(gameThree->call(226, join).getReturnCode(), Code::ROOM_FULL);
    EXPECT_EQ(first->call(225, random).getReturnCode(), Code::NO_MATCH);
    // Still the single room of the first random join: entering it by name with mode 1 made no
    // second one.
    EXPECT_EQ(rig.service.roomCount(), 1u);
}

TEST(StandinMatchmaking, GameServerRoomPropertiesEventsAndLeaving)
{
    ServiceRig rig;
    auto one = rig.authenticated("game-enc");
    auto two = rig.authenticated("game-enc");
    auto three = rig.authenticated("game-enc");
    ASSERT_TRUE(one && two && three);

    // Raising an event needs a room. The refused creation and the failed join that follow must
    // leave the client outside as well, or creating "duel" would get NOT_ALLOWED.
    EXPECT_EQ(one->call(253, Parameters()).getReturnCode(), Code::NOT_ALLOWED);
    EXPECT_EQ(one->call(227, roomRequest(L"game-refuses-this")).getReturnCode(),
              Code::REFUSED_ROOM_NAME);
    EXPECT_EQ(one->call(226, roomRequest(L"absent")).getReturnCode(), Code::NO_SUCH_ROOM);

    OperationResponse r = one->call(227, roomRequest(L"duel"));
    ASSERT_EQ(r.getReturnCode(), 0) << r.getDebugMessage().cstr();
    EXPECT_EQ(ValueObject<int>(r.getParameters().getValue(254)).getDataCopy(), 1);
    EXPECT_EQ(texts(*r.getParameters().getValue(252)), L"[1]");
    const Hashtable roomProps =
        ValueObject<Hashtable>(r.getParameters().getValue(248)).getDataCopy();
    EXPECT_EQ(texts(*roomProps.getValue(Common::makeKeyObject(nByte(255)))), L"2");
    EXPECT_EQ(texts(*roomProps.getValue(Common::makeKeyObject(nByte(244)))), L"3");
    // This key was not in the request; the server adds it to the properties, here with the value
    // 1.
    EXPECT_EQ(texts(*roomProps.getValue(Common::makeKeyObject(nByte(248)))), L"1");
    EXPECT_EQ(texts(*roomProps.getValue(Common::makeKeyObject(JString(L"level")))), L"7");
    EXPECT_EQ(texts(*r.getParameters().getValue(249)), LR"({1={255="one"}})");
    // A player who is in a room cannot create another one, whatever its name.
    EXPECT_EQ(one->call(227, roomRequest(L"again")).getReturnCode(), Code::NOT_ALLOWED);

    r = two->call(226, roomRequest(L"duel", 0, 0, L"two"));
    ASSERT_EQ(r.getReturnCode(), 0);
    EXPECT_EQ(ValueObject<int>(r.getParameters().getValue(254)).getDataCopy(), 2);
    EXPECT_EQ(texts(*r.getParameters().getValue(252)), L"[1, 2]");
    EXPECT_EQ(texts(*r.getParameters().getValue(249)), LR"({1={255="one"}, 2={255="two"}})");
    // The joiner learns of its entry from the answer alone. The event goes to the player who was
    // there before.
    EXPECT_TRUE(two->events().empty());
    std::vector<EventData> e = one->events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].getCode(), 255);
    EXPECT_EQ(texts(*e[0].getParameters().getValue(254)), L"2");
    EXPECT_EQ(texts(*e[0].getParameters().getValue(252)), L"[1, 2]");
    // The event carries just the newcomer's properties, while the answer to the newcomer lists
    // those of both players by number.
    EXPECT_EQ(texts(*e[0].getParameters().getValue(249)), LR"({255="two"})");
    EXPECT_EQ(three->call(226, roomRequest(L"duel")).getReturnCode(), Code::ROOM_FULL);

    // Properties: the answer, and event 253 to every player.
    Parameters change;
    Hashtable props;
    props.put(JString(L"score"), 10);
    // Without 254 the change applies to the room, and the event names 0 as its target. With a
    // player's number in 254 the same 251 goes to that player, and the event names the number.
    change.put(251, ValueObject<Hashtable>(props));
    EXPECT_EQ(two->call(252, change).getReturnCode(), 0);
    for (TestClient* c : {one.get(), two.get()}) {
        e = c->events();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].getCode(), 253);
        EXPECT_EQ(texts(*e[0].getParameters().getValue(253)), L"0");
        EXPECT_EQ(texts(*e[0].getParameters().getValue(251)), LR"({"score"=10})");
    }
    change.put(254, ValueObject<int>(1));
    // The values in 231 must match before anything is changed. The room has a score of 10 by now,
    // but the target is player 1, so its own properties are compared and the change is refused.
    change.put(231, ValueObject<Hashtable>(props)); // player 1 has no score
    EXPECT_EQ(two->call(252, change).getReturnCode(), Code::EXPECTED_VALUES_DIFFER);
    change.remove(231);
    EXPECT_EQ(two->call(252, change).getReturnCode(), 0);
    EXPECT_EQ(texts(*one->events().at(0).getParameters().getValue(253)), L"1");
    // Takes this client's copy of the event out of the way, or the first count in the loop below
    // would be wrong.
    two->events();
    change.put(254, ValueObject<int>(9));
    EXPECT_EQ(two->call(252, change).getReturnCode(), Code::INVALID_REQUEST);

    // Raised events: to the targets (220 included), else to the others,
    // with the sender; no answer.
    struct Case {
        std::vector<int> targets;
        int group;
        bool toOne, toTwo;
    };
    // Player 2 sends in each case. Named targets decide alone and may include the sender; the
    // unknown number 5 reaches nobody and is no error. Without targets the group decides: 0
    // reaches player 1 but not the sender, 1 reaches both, and 2 has the same receivers as 0 here.
    const Case cases[] = {{{1}, 0, true, false}, {{2, 1}, 0, true, true}, {{5}, 0, false, false},
                          {{}, 0, true, false},  {{}, 1, true, true},     {{}, 2, true, false}};
    // The last byte is above 127, so the printed array shows whether bytes stay unsigned on the
    // way.
    const Bytes payload{1, 2, 3, 250};
    for (const Case& c : cases) {
        Parameters raise;
        raise.put(245, ValueObject<const nByte*>(payload.data(), int(payload.size())));
        raise.put(244, ValueObject<nByte>(220));
        // An empty list or a zero group is left out of the request, so these rows also test what
        // the server does by default.
        if (!c.targets.empty())
            raise.put(252, ValueObject<const int*>(c.targets.data(), int(c.targets.size())));
        if (c.group)
            raise.put(246, ValueObject<nByte>(nByte(c.group)));
        // Uses send() and not call(), which would report -999 because a raised event gets no
        // answer.
        two->send(253, raise, 3);
        EXPECT_TRUE(two->responses().empty());
        const std::pair<TestClient*, bool> receivers[] = {{one.get(), c.toOne},
                                                          {two.get(), c.toTwo}};
        for (auto [client, expected] : receivers) {
            e = client->events();
            ASSERT_EQ(e.size(), expected ? 1u : 0u) << c.group;
            if (expected) {
                EXPECT_EQ(e[0].getCode(), 220);
                EXPECT_EQ(texts(*e[0].getParameters().getValue(254)), L"2");
                EXPECT_EQ(texts(*e[0].getParameters().getValue(245)), L"[1, 2, 3, 250]");
            }
        }
    }

    // Leaving: the answer, event 254 with the new master client.
    EXPECT_EQ(one->call(254, Parameters()).getReturnCode(), 0);
    // The event names the one who left in 254 and the new master client in 203. The number 1 is
    // gone, so 2 takes over.
    e = two->events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].getCode(), 254);
    EXPECT_EQ(texts(*e[0].getParameters().getValue(254)), L"1");
    EXPECT_EQ(texts(*e[0].getParameters().getValue(203)), L"2");
    EXPECT_EQ(texts(*e[0].getParameters().getValue(233)), L"false");
    // The client stays connected after leaving but is in no room, so a second 254 is refused.
    EXPECT_EQ(one->call(254, Parameters()).getReturnCode(), Code::NOT_ALLOWED);

    // A connection that ends leaves as well; the last one takes the room along.
    r = three->call(226, roomRequest(L"duel"));
    ASSERT_EQ(r.getReturnCode(), 0);
    EXPECT_EQ(texts(*r.getParameters().getValue(254)), L"3");
    // Drops the event about the joining, so the next one read is about the leaving.
    two->events();
    // Destroys the client with its link and sends no 254, so the event that follows comes from the
    // end of the connection.
    three.reset();
    e = two->events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(texts(*e[0].getParameters().getValue(254)), L"3");
    EXPECT_EQ(rig.service.roomCount(), 1u);
    // The first client still exists but left by request, so this was the last player, and the room
    // goes with it.
    two.reset();
    EXPECT_EQ(rig.service.roomCount(), 0u);
}

// A state put back forgets the rooms made since and draws the same secrets
// again; the same request then gets the same answer.
TEST(StandinMatchmaking, AStatePutBackForgetsWhatCameAfter)
{
    ServiceRig rig;
    auto one = rig.authenticated("game-udp");
    ASSERT_TRUE(one);
    // Taken after the client authenticated and before the next secret and the room. The restored
    // state therefore knows the client but neither of the other two.
    const standin::MatchmakingService::State kept = rig.service.state();
    const JString secret = rig.service.issueSecret();
    const OperationResponse first = one->call(227, roomRequest(L"duel"));
    ASSERT_EQ(first.getReturnCode(), 0);
    EXPECT_EQ(rig.service.playerCount(), 1u);

    // The client is in "duel" at this point. If its place there survived the restore, the repeated
    // 227 would be refused with NOT_ALLOWED, as for any player already in a room.
    rig.service.restore(kept);
    EXPECT_EQ(rig.service.roomCount(), 0u);
    // Drawn at the same point after the state as the first time, since the order of the draws
    // decides which secret comes out.
    EXPECT_EQ(rig.service.issueSecret(), secret);
    const OperationResponse again = one->call(227, roomRequest(L"duel"));
    EXPECT_EQ(again.getReturnCode(), 0);
    EXPECT_EQ(texts(*again.getParameters().getValue(252)),
              texts(*first.getParameters().getValue(252)));
    EXPECT_EQ(rig.service.roomCount(), 1u);
}

// A client whose connection another thread serves gets its events when that
// thread flushes them, after a wake-up.
TEST(StandinMatchmaking, EventsForAClientOfAnotherThread)
{
    ServiceRig rig;
    auto here = rig.authenticated("game-tcp");
    std::unique_ptr<TestClient> there;
    // The client is created and authenticated on a thread that has ended before anything else
    // happens. It still counts as served by another thread, and no two threads touch the service
    // at once.
    std::thread([&] { there = rig.authenticated("game-tcp"); }).join();
    ASSERT_TRUE(here && there);
    ASSERT_EQ(there->call(227, roomRequest(L"threads")).getReturnCode(), 0);
    ASSERT_EQ(here->call(226, roomRequest(L"threads")).getReturnCode(), 0);
    // The join from this thread queues one event for the other client and wakes its transport
    // once. Nothing reaches the transport until flushPosted(), which the serving thread would
    // otherwise call.
    EXPECT_EQ(there->transport.wakes, 1);
    EXPECT_TRUE(there->events().empty());
    there->link->flushPosted();
    const std::vector<EventData> e = there->events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].getCode(), 255);
    // The other way round it is sent at once.
    Parameters raise;
    // Neither targets nor a group are given, so the event goes to the other player. That client
    // was created on this thread and needs no wake-up.
    raise.put(244, ValueObject<nByte>(7));
    there->send(253, raise);
    EXPECT_EQ(here->events().size(), 1u);
    EXPECT_EQ(here->transport.wakes, 0);
}
