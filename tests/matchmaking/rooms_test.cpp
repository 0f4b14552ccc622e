#include <gtest/gtest.h>

#include <string>

#include "Matchmaking/Internal/Factories.h"
#include "Matchmaking/Player.h"
#include "Matchmaking/Room.h"
#include "pool_blocks.h"
#include "client_support.h"

using namespace Corvane::Common;
using namespace Corvane::Matchmaking;
typedef JVector<JString> Names;

namespace {

// The narrowing to nByte is what makes this a byte key; typed text shows it as (uchar)255. Pass 0
// to 255, as larger values wrap.
Object key(int k)
{
    return makeKeyObject(nByte(k));
}

Object str(const wchar_t* s)
{
    return makeValueObject(JString(s));
}

Object strings(std::initializer_list<const wchar_t*> list)
{
    Names names;
    for (const wchar_t* n : list)
        names.addElement(n);
    return Object(ValueObject<JString*>(names.getDataPointer(), int(names.getSize())));
}

// Pairs are put in list order, and expected texts such as {"k"=1, "gone"=2} rely on it.
Hashtable table(std::initializer_list<std::pair<Object, Object>> pairs)
{
    Hashtable out;
    for (const auto& [k, v] : pairs)
        out.put(k, v);
    return out;
}

// Returns a std::wstring so that EXPECT_EQ compares characters; two wide pointers would be
// compared by address.
std::wstring text(const JString& s)
{
    return s.cstr();
}

} // namespace

TEST(Players, CachePropertiesTakesOnlyWellTypedValues)
{
    // Key 255 is the name, 253 the user ID and 254 the inactive flag. Key 7 matches no field and
    // must not turn up among the custom properties.
    Player player(3,
                  table({{key(255), str(L"ann")},
                         {key(253), str(L"u1")},
                         {key(254), makeValueObject(true)},
                         {str(L"k"), makeValueObject(1)},
                         {str(L"gone"), makeValueObject(2)},
                         {key(7), makeValueObject(5)}}),
                  nullptr);
    EXPECT_EQ(player.getName(), JString(L"ann"));
    EXPECT_EQ(player.getUserID(), JString(L"u1"));
    EXPECT_TRUE(player.getIsInactive());
    EXPECT_EQ(text(player.getCustomProperties().toString()), L"{\"k\"=1, \"gone\"=2}");

    // A number where the name belongs reads as no name; a null deletes a
    // custom property; other byte keys never become custom properties.
    player.cacheProperties(table({{key(255), makeValueObject(12)},
                                  {str(L"gone"), Object()},
                                  {str(L"k"), makeValueObject(3)},
                                  {key(1), str(L"x")}}));
    EXPECT_EQ(player.getName(), JString());
    // The second table has no key 253, so the user ID keeps its value; only a key that is present
    // can change a field.
    EXPECT_EQ(player.getUserID(), JString(L"u1"));
    EXPECT_EQ(text(player.getCustomProperties().toString()), L"{\"k\"=3}");

    JString out;
    player.toString(out);
    // The cleared name leaves two spaces between "name:" and "userID:", which the expected text
    // has to keep.
    EXPECT_EQ(text(out), L"3={num: 3 name:  userID: u1}");
    out = JString();
    // The first flag adds type names such as (JString) and (int), the second adds the custom
    // properties.
    player.toString(out, true, true);
    EXPECT_EQ(text(out), L"3={num: 3 name:  userID: u1 props: {(JString)\"k\"=(int)3}}");

    const Player copy(player);
    EXPECT_EQ(copy.getNumber(), 3);
    EXPECT_EQ(copy.getUserID(), JString(L"u1"));
    EXPECT_FALSE(copy.getIsInactive());    // the inactive flag is not copied
    EXPECT_FALSE(player.isMasterClient()); // no room, never the master client
}

TEST(Players, SetNameAsksTheClientOnce)
{
    clienttest::RecordingClient client;
    MutablePlayer local(-1, table({{key(255), str(L"me")}}), nullptr, &client);
    // The table already named the player "me", so setting the same name sends no request.
    local.setName(L"me");
    EXPECT_TRUE(client.propertiesOfPlayer.empty());
    local.setName(L"you", WebFlags(1));
    // The local name changes at once, without waiting for an answer from the client.
    EXPECT_EQ(local.getName(), JString(L"you"));
    ASSERT_EQ(client.propertiesOfPlayer.size(), 1u);
    const clienttest::RecordingClient::PropertiesOfPlayer& call = client.propertiesOfPlayer[0];
    EXPECT_EQ(call.playerNr, -1);
    // Only the changed property travels, as a table with the single byte key 255, not the player's
    // whole set.
    EXPECT_EQ(text(call.properties.toString(true)), L"{(uchar)255=(JString)\"you\"}");
    EXPECT_EQ(call.expectedProperties.getSize(), 0u);
    EXPECT_EQ(call.webFlags, 1);
    EXPECT_TRUE(local.isMutable());

    // A mutable copy keeps the client; a plain Player copy is not mutable.
    const MutablePlayer copy(local);
    EXPECT_EQ(copy.getClient(), &client);
    const Player plain(local);
    EXPECT_FALSE(plain.isMutable());
}

TEST(Rooms, RoomRecordAndTextForms)
{
    const Hashtable properties = table({{key(255), makeValueObject(nByte(2))},
                                        {key(253), makeValueObject(false)},
                                        {key(252), makeValueObject(nByte(1))},
                                        {key(244), makeValueObject(nByte(3))},
                                        {str(L"k"), makeValueObject(1)},
                                        {key(248), makeValueObject(4)}});
    // create hands ownership to the caller. The room comes from the library's allocator, so it has
    // to go back through destroyAndDeallocate and not through delete.
    Room* room = Room::create(L"r", properties);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->getMaxPlayers(), 2);
    EXPECT_FALSE(room->getIsOpen());
    EXPECT_EQ(room->getPlayerCount(), 1);
    EXPECT_EQ(room->getDirectMode(), 3);
    JString out;
    room->toString(out);
    EXPECT_EQ(text(out), L"r={r pl: 1 max: 2 open: false direct: 3}");
    out = JString();
    room->toString(out, false, true);
    // Key 248 was in the table too, but byte keys stay out of props, so "k" stands there alone.
    EXPECT_EQ(text(out), L"r={r pl: 1 max: 2 open: false direct: 3 props:{\"k\"=1}}");
    // Wrong types read as zero; an absent key leaves the field alone.
    room->cacheProperties(
        table({{key(255), makeValueObject(2)}, {key(253), makeValueObject(nByte(1))}}));
    // Key 255 now holds an int where a byte is expected, so the former 2 becomes 0 rather than
    // being converted. Key 244 is absent and stays 3.
    EXPECT_EQ(room->getMaxPlayers(), 0);
    EXPECT_FALSE(room->getIsOpen());
    EXPECT_EQ(room->getDirectMode(), 3);
    MemoryManagement::destroyAndDeallocate(room);
}

TEST(Rooms, MasterClientChanges)
{
    clienttest::RecordingClient client;
    // A master client ID given at construction already counts as a change, from 0 to 1, so the
    // client has one record before any setter runs.
    MutableRoom room(L"r", table({{key(248), makeValueObject(1)}}), &client);
    ASSERT_EQ(client.masterClientChanges.size(), 1u);
    EXPECT_EQ(client.masterClientChanges[0].id, 1);
    EXPECT_EQ(client.masterClientChanges[0].oldID, 0);
    // Setting the current ID returns false and reports nothing, which is why the record count
    // stays at 1.
    EXPECT_FALSE(room.setMasterClientID(1));
    EXPECT_EQ(client.masterClientChanges.size(), 1u);
    EXPECT_TRUE(room.setMasterClientID(2));
    ASSERT_EQ(client.masterClientChanges.size(), 2u);
    EXPECT_EQ(client.masterClientChanges[1].id, 2);
    EXPECT_EQ(client.masterClientChanges[1].oldID, 1);

    room.addPlayer(2, Hashtable());
    room.addPlayer(3, Hashtable());
    // The ID was set to 2 before player 2 existed. Being master is worked out by comparing numbers
    // with the room, not stored when a player joins.
    EXPECT_TRUE(room.findPlayer(2)->isMasterClient());
    EXPECT_FALSE(room.findPlayer(3)->isMasterClient());
    // A master client id that is not an int reads as 0.
    room.cacheProperties(table({{key(248), str(L"3")}}));
    // The string "3" is not parsed as a number.
    EXPECT_EQ(room.getMasterClientID(), 0);
}

TEST(Rooms, PlayerList)
{
    clienttest::RecordingClient client;
    MutableRoom room(L"r", Hashtable(), &client);
    MutablePlayer local(1, table({{key(255), str(L"me")}}), &room, &client);
    // The list holds the address of local itself, not a copy, so the object must stay alive while
    // it is listed.
    room.addLocalPlayer(&local);
    room.addPlayer(2, table({{str(L"a"), makeValueObject(1)}}));
    EXPECT_EQ(room.getLocalPlayerNumber(), 1);
    EXPECT_EQ(room.getPlayerCount(), 2);

    Player* two = room.findPlayer(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->getRoom(), &room);
    EXPECT_TRUE(room.setPlayerIsInactive(2, true));
    EXPECT_FALSE(room.setPlayerIsInactive(9, true));
    // Number 2 is already listed, so the existing object is reused: it turns active again, keeps
    // "a" and gains "b". Number 3 below is unknown and gets a new entry.
    room.addOrRejoinPlayer(2, table({{str(L"b"), makeValueObject(2)}}));
    EXPECT_EQ(room.findPlayer(2), two); // the same object, active again, merged
    EXPECT_FALSE(two->getIsInactive());
    EXPECT_EQ(text(two->getCustomProperties().toString()), L"{\"a\"=1, \"b\"=2}");
    room.addOrRejoinPlayer(3, Hashtable());
    EXPECT_EQ(room.getPlayerCount(), 3);

    // Two entries of one number go together; an absent number changes nothing.
    room.addPlayer(3, Hashtable());
    // addPlayer does not look for an existing number, so the list now holds 1, 2, 3 and 3.
    // Removing 3 takes it from four entries to two and leaves the rest in order.
    EXPECT_FALSE(room.removePlayer(7));
    EXPECT_EQ(room.getPlayerCount(), 4);
    EXPECT_TRUE(room.removePlayer(3));
    ASSERT_EQ(room.getPlayerCount(), 2);
    EXPECT_EQ(room.getPlayers()[0], &local);
    EXPECT_EQ(room.getPlayers()[1], two);

    // Treat two as gone from here on, since the room created it; local belongs to the test and can
    // be listed again.
    room.removeAllPlayers();
    EXPECT_EQ(room.getPlayerCount(), 0);
    EXPECT_EQ(local.getName(), JString(L"me")); // the client's player lives on
    room.addLocalPlayer(&local);
    // Removing the local player's number takes it off the list only.
    EXPECT_TRUE(room.removePlayer(1));
    EXPECT_EQ(local.getNumber(), 1);
}

TEST(Rooms, MutableRoomTextForms)
{
    clienttest::RecordingClient client;
    const Hashtable properties = table({{key(255), makeValueObject(nByte(2))},
                                        {key(252), makeValueObject(nByte(1))},
                                        {key(244), makeValueObject(nByte(3))},
                                        {key(254), makeValueObject(false)},
                                        {key(250), strings({L"k"})},
                                        {key(247), strings({L"u"})},
                                        {key(248), makeValueObject(1)},
                                        {str(L"k"), makeValueObject(1)}});
    MutableRoom room(L"r", properties, &client);
    MutablePlayer local(1, table({{key(255), str(L"me")}}), &room, &client);
    room.addLocalPlayer(&local);
    room.addPlayer(2, table({{key(255), str(L"you")}, {str(L"p"), makeValueObject(5)}}));

    JString out;
    room.toString(out);
    // The text gives pl: 1 from key 252 although two players are listed, so it does not count the
    // list.
    EXPECT_EQ(text(out), L"r={r pl: 1 max: 2 open: true direct: 3}");
    out = JString();
    room.toString(out, false, true, true);
    // Player 1 has no custom properties, so its props part is left out altogether, while player 2
    // shows {"p"=5}.
    EXPECT_EQ(text(out), L"r={masterClient: 1 r pl: 1 max: 2 open: true direct: 3 visible: false "
                         L"expectedUsers: [\"u\"] propsListedInLobby: [\"k\"] props: {\"k\"=1} "
                         L"players: 1={num: 1 name: me userID: }, 2={num: 2 name: you userID:  "
                         L"props: {\"p\"=5}}}");
    out = JString();
    // Passing the third flag selects the longer form even when it is false: the master client,
    // visibility and both lists are still printed, only props and players drop out.
    room.toString(out, false, false, false);
    EXPECT_EQ(text(out), L"r={masterClient: 1 r pl: 1 max: 2 open: true direct: 3 visible: false "
                         L"expectedUsers: [\"u\"] propsListedInLobby: [\"k\"]}");
    // Lists of the wrong type (or null) read as empty.
    room.cacheProperties(table({{key(250), Object()}, {key(247), str(L"u")}}));
    EXPECT_EQ(room.getPropsListedInLobby().getSize(), 0u);
    EXPECT_EQ(room.getExpectedUsers().getSize(), 0u);
}

TEST(Rooms, AssignFromKeepsTheLocalPlayerAndFreesTheRest)
{
    clienttest::RecordingClient client;
    // The baseline is read before any room exists, and the inner block ends before the second
    // reading, so everything built in between has been destroyed by then.
    const long long before = livePoolBlocks();
    {
        Names plugins;
        plugins.addElement(L"x");
        MutableRoom source(L"a", table({{key(248), makeValueObject(2)}}), &client, Names(), 5, 6,
                           true, &plugins, true, Names());
        MutableRoom target(L"b", Hashtable(), &client);
        // The local player starts with source as its room and is then put on both lists, so the
        // assignment has to move its room pointer.
        MutablePlayer local(1, Hashtable(), &source, &client);
        source.addLocalPlayer(&local);
        source.addPlayer(2, table({{key(255), str(L"two")}}));
        target.addLocalPlayer(&local);
        // Players 5 and 6 exist to be freed by the assignment; if they were merely dropped from
        // the list, the final block count would be too high.
        target.addPlayer(5, Hashtable());
        target.addPlayer(6, Hashtable());

        target = source;
        ASSERT_EQ(target.getPlayerCount(), 2);
        EXPECT_EQ(target.getPlayers()[0], &local);
        // Player 2 is rebuilt for target, because two rooms sharing one object would both free it.
        // Only the local player is shared.
        EXPECT_NE(target.getPlayers()[1], source.getPlayers()[1]);
        EXPECT_EQ(target.getPlayers()[1]->getName(), JString(L"two"));
        EXPECT_EQ(target.getPlayers()[1]->getRoom(), &target);
        EXPECT_EQ(local.getRoom(), &target);
        EXPECT_EQ(target.getName(), JString(L"a"));
        EXPECT_EQ(target.getMasterClientID(), 2);
        EXPECT_EQ(target.getLocalPlayerNumber(), 1);
        EXPECT_EQ(target.getPlayerTtl(), 5);
        EXPECT_EQ(target.getEmptyRoomTtl(), 6);
        EXPECT_TRUE(target.getSuppressRoomEvents());
        EXPECT_TRUE(target.getPublishUserID());
        ASSERT_NE(target.getPlugins(), nullptr);
        // Each room has its own plugin list, so destroying one leaves the other's intact.
        EXPECT_NE(target.getPlugins(), source.getPlugins());
        MutableRoom& same = target;
        // Freeing the old players before copying would destroy the very entries to be copied, so
        // this case has to leave the list alone.
        target = same; // assigning to itself changes nothing
        EXPECT_EQ(target.getPlayerCount(), 2);
    }
    EXPECT_EQ(livePoolBlocks(), before);
}

TEST(Rooms, FactoriesUseTheLibraryAllocator)
{
    clienttest::RecordingClient client;
    Corvane::Matchmaking::Internal::MutablePlayerFactory players;
    Corvane::Matchmaking::Internal::MutableRoomFactory rooms;
    const long long before = livePoolBlocks();
    MutableRoom* room = rooms.create(L"r", table({{key(248), makeValueObject(1)}}), &client,
                                     Names(), 0, 0, false, nullptr, false, Names());
    // The room comes first because the player takes its pointer; isMasterClient then compares
    // number 1 with the room's ID of 1.
    MutablePlayer* local = players.create(1, Hashtable(), room, &client);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(local, nullptr);
    room->addLocalPlayer(local);
    room->addPlayer(2, Hashtable());
    EXPECT_TRUE(local->isMasterClient());
    // The local player outlives its room here, so only its number is read before it is destroyed
    // in turn.
    rooms.destroy(room); // frees player 2, not the local one
    EXPECT_EQ(local->getNumber(), 1);
    players.destroy(local);
    // Both factories accept null and do nothing.
    players.destroy(nullptr);
    rooms.destroy(nullptr);
    EXPECT_EQ(livePoolBlocks(), before);
}
