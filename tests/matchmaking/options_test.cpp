/*
 * Checks the option records that matchmaking operations take: the text they print and who owns the
 * data inside them. The tests build records through constructors or chained setters and read them
 * back through toString or getters, with no peer or network involved. One test searches the text
 * forms for a secret that the record's getter still returns. Several others change, empty or
 * destroy the source after a record is made, so that a record which kept a pointer instead of its
 * own copy would fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "Matchmaking/Options.h"

using namespace Corvane::Common;
using namespace Corvane::Matchmaking;
typedef JVector<JString> Names;

namespace {

// Returns a std::wstring so that the tests can compare the text by value with a literal and search
// it with find. The characters are copied before out goes away.
std::wstring text(const ToString& record, bool withTypes = false)
{
    JString out;
    record.toString(out, withTypes);
    return out.cstr();
}

} // namespace

TEST(Options, TextForms)
{
    Names plugins;
    plugins.addElement(L"p");
    Hashtable custom;
    custom.put(JString(L"k"), 1);
    const int targets[] = {4, 5};
    ClientConstructOptions game(0, false, 0, false, 1);
    // The constructor was given false for both of its flags, so autoLobbyStats=true in the
    // expected text can only come from the setter.
    game.setAutoLobbyStats(true).setRegionSelectionMode(1);
    // The record is held by reference, so one table can list different record types through their
    // common base. Brace initialisation keeps the temporaries alive as long as the array; giving
    // this struct a constructor would leave the references dangling.
    const struct {
        const ToString& record;
        bool withTypes;
        const wchar_t* expected;
    } cases[] = {
        {game, false,
         L"{connectionProtocol=0, autoLobbyStats=true, regionSelectionMode=1, "
         L"useAlternativePorts=false, serializationProtocol=1}"},
        {AuthenticationValues(1, L"a=b", makeValueObject(5), L"s3cr3t", L"u"), true,
         L"{type: 1 parameters: \"a=b\" data: (int)5 userID: \"u\"}"},
        {ConnectOptions(AuthenticationValues(), L"me", L"127.0.0.1:5058", 0, true), false,
         L"{authenticationValues={type: 255 parameters: \"\" data: NULL userID: \"\"}, "
         L"username=\"me\", serverAddress=\"127.0.0.1:5058\", serverType=0, "
         L"tryUseDatagramEncryption=true}"},
        {RoomOptions(), false,
         L"{isVisible=true, isOpen=true, maxPlayers=0, customRoomProperties={}, "
         L"propsListedInLobby=[], lobbyName=\"\", lobbyType0, playerTtl=0, emptyRoomTtl=0, "
         L"suppressRoomEvents=false, plugins=, publishUserID=false, directMode=0}"},
        {RoomOptions(false, true, 2, custom, plugins, L"L", 2, 5000, 100, true, &plugins, true, 3),
         false,
         L"{isVisible=false, isOpen=true, maxPlayers=2, customRoomProperties={\"k\"=1}, "
         L"propsListedInLobby=[\"p\"], lobbyName=\"L\", lobbyType2, playerTtl=5000, "
         L"emptyRoomTtl=100, suppressRoomEvents=true, plugins=[\"p\"], publishUserID=true, "
         L"directMode=3}"},
        {SendDirectOptions(JVector<int>(targets, 2), true, 2), false,
         L"{targetPlayers=[4, 5], fallbackRelay=true, receiverGroup=2}"},
        {WebFlags(0x05), false,
         L"5 {httpForward: true, SendAuthCookie: false, sendSync: true, sendState: false}"},
        {RaiseEventOptions(1, 4, targets, 2, 3, 6, WebFlags(0x02), 7), false,
         L"{channelID=1, eventCaching=4, targetPlayers=[4, 5], receiverGroup=3, interestGroup6, "
         L"webFlags=2 {httpForward: false, SendAuthCookie: true, sendSync: false, sendState: "
         L"false}, cacheSliceIndex=7}"},
        {FriendInfo(L"ann", true, L"hall"), false, L"{ann on, in room hall}"},
        {FriendInfo(L"ann", true, L""), false, L"{ann on, not in a room}"},
        {FriendInfo(L"ann", false, L"hall"), false, L"{ann off}"},
        {LobbyStatsRequest(L"L", 2), false, L"{name=L, type=2}"},
        {LobbyStatsResponse(L"L", 2, 30, 4), false,
         L"{name=\"L\", type=2, peerCount=30, roomCount=4}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.record, c.withTypes), c.expected);
}

TEST(Options, SecretNeverInTheTextForms)
{
    AuthenticationValues values;
    values.setUserID(L"u").setSecret(L"s3cr3t");
    EXPECT_EQ(values.getSecret(), JString(L"s3cr3t"));
    ConnectOptions options;
    options.setAuthenticationValues(values).setUsername(L"me").setTryUseDatagramEncryption(true);
    // The whole record is copied, the secret included.
    EXPECT_EQ(options.getAuthenticationValues().getSecret(), JString(L"s3cr3t"));
    EXPECT_EQ(options.getAuthenticationValues().getUserID(), JString(L"u"));
    // withTypes selects a second text form. Both forms must leave the secret out, also when the
    // values are nested in ConnectOptions.
    for (bool withTypes : {false, true}) {
        EXPECT_EQ(text(values, withTypes).find(L"s3cr3t"), std::wstring::npos);
        EXPECT_EQ(text(options, withTypes).find(L"s3cr3t"), std::wstring::npos);
    }
}

TEST(Options, WebFlagsCookieBit)
{
    EXPECT_EQ(WebFlags(0).setSendAuthCookie(true).getFlags(), 0x02);
    // Clearing takes out bit 0x02 alone: 0x0F without 0x02 is 0x0D, so the other three flags
    // survive.
    EXPECT_EQ(WebFlags(0x0F).setSendAuthCookie(false).getFlags(), 0x0D);
    EXPECT_TRUE(WebFlags(0x01).getHttpForward());
    // 0x0E sets the three flags beside 0x01, so a getter that tested for any set bit would fail
    // here.
    EXPECT_FALSE(WebFlags(0x0E).getHttpForward());
}

TEST(Options, RaiseEventTargets)
{
    const RaiseEventOptions none(0, 0, nullptr, 0);
    EXPECT_EQ(none.getTargetPlayers(), nullptr);
    EXPECT_EQ(none.getNumTargetPlayers(), 0);
    // A count without an array names nobody.
    EXPECT_EQ(RaiseEventOptions(0, 0, nullptr, 3).getNumTargetPlayers(), 0);

    int targets[] = {1, 2, 3};
    RaiseEventOptions options(0, 0, targets, 3);
    targets[0] = 9; // the record holds its own copy
    ASSERT_EQ(options.getNumTargetPlayers(), 3);
    EXPECT_EQ(options.getTargetPlayers()[0], 1);
    // Replaces the earlier copy. The pointer starts at the third element, so with a count of 1 the
    // record holds just {3}.
    options.setTargetPlayers(targets + 2, 1);
    ASSERT_EQ(options.getNumTargetPlayers(), 1);
    EXPECT_EQ(options.getTargetPlayers()[0], 3);
    options.setTargetPlayers(nullptr, 0);
    EXPECT_EQ(options.getTargetPlayers(), nullptr);
}

TEST(Options, RoomOptionsOwnTheirPluginList)
{
    Names plugins;
    plugins.addElement(L"a");
    RoomOptions* source = MemoryManagement::allocateObject<RoomOptions>(
        true, true, 0, Hashtable(), Names(), JString(), 0, 0, 0, false, &plugins);
    plugins.addElement(L"b"); // the record copied the list when it was made
    const RoomOptions copy(*source);
    RoomOptions assigned;
    assigned = *source;
    ASSERT_NE(source->getPlugins(), nullptr);
    EXPECT_NE(copy.getPlugins(), source->getPlugins());
    // Destroying the source before the copies are read shows that copy construction and assignment
    // both duplicated the list. A copied pointer would no longer refer to a live list.
    MemoryManagement::destroyAndDeallocate(source);
    // The cast gives both elements the type const RoomOptions*. Without it the braced list has two
    // different types and the loop's range cannot be deduced.
    for (const RoomOptions* o : {&copy, static_cast<const RoomOptions*>(&assigned)}) {
        ASSERT_NE(o->getPlugins(), nullptr);
        ASSERT_EQ(o->getPlugins()->getSize(), 1u);
        EXPECT_EQ((*o->getPlugins())[0], JString(L"a"));
    }
    // Assigning a record without a list drops the list.
    assigned = RoomOptions();
    EXPECT_EQ(assigned.getPlugins(), nullptr);
}

TEST(Options, RecordVectorsHoldValues)
{
    JVector<FriendInfo> friends;
    friends.addElement(FriendInfo(L"a", true, L"r"));
    friends.addElement(FriendInfo(L"b", false));
    JVector<LobbyStatsResponse> stats;
    stats.addElement(LobbyStatsResponse(L"L", 0, 1, 2));
    const JVector<FriendInfo> copy(friends);
    // Emptying the source must leave the copy with both records, including the room string read
    // below.
    friends.removeAllElements();
    ASSERT_EQ(copy.getSize(), 2u);
    EXPECT_EQ(copy[0].getRoom(), JString(L"r"));
    EXPECT_EQ(stats[0].getRoomCount(), 2);
    JString out;
    copy.toString(out);
    EXPECT_EQ(std::wstring(out.cstr()), L"[{a on, in room r}, {b off}]");
}
