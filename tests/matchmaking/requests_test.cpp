/*
 * Checks the request builders without a peer: what parameters an operation produces, in what
 * order, with what types, bytes and send options. An operation is called with a recording sink,
 * which stores the request and returns a chosen result; entries then turns the parameters into
 * (code, type, value) rows that are compared with literal lists. Builders that return parameters
 * directly are compared in the same way, without a sink. The comparisons depend on order, so
 * moving a parameter inside a builder fails a test even when its content is unchanged. Refused
 * calls are checked from two sides: nothing in sent, and the expected lines, or none, in the log.
 */
#include "request_support.h"

#include <functional>

using namespace mmtest;
using namespace Corvane::Matchmaking;
namespace R = Corvane::Matchmaking::Internal::Requests;
typedef JVector<JString> Names;

namespace {

const wchar_t* const kLobbyMessage =
    L"The name of a lobby with a non-default type cannot be an empty string.";

// The room options the game makes its rooms with.
RoomOptions gameRoomOptions()
{
    // Values differ from one another so that they can be told apart in a request: 2 appears under
    // 255, 5000 under 235, 100 under 236 and 3 under 244.
    return RoomOptions().setMaxPlayers(2).setPlayerTtl(5000).setEmptyRoomTtl(100).setDirectMode(3);
}

// Keeps the order of the list, which matters because the expected text of a string array is
// compared in order.
Names names(std::initializer_list<const wchar_t*> list)
{
    Names out;
    for (const wchar_t* n : list)
        out.addElement(n);
    return out;
}

// Puts the pairs in the order listed. The key is an Object, so one table can mix string, byte and
// int keys, which the filtering tests need.
Hashtable table(std::initializer_list<std::pair<Object, Object>> pairs)
{
    Hashtable out;
    for (const auto& [key, value] : pairs)
        out.put(key, value);
    return out;
}

Object str(const wchar_t* s)
{
    return makeValueObject(JString(s));
}

Object byteKey(int key)
{
    // The cast makes this a byte key. Without it the key would be an int, a different key type
    // from the one the built-in room properties use.
    return makeKeyObject(nByte(key));
}

// Reliable, channel 0 and unencrypted, which is what an operation sends with unless its own
// arguments or options say otherwise.
void expectDefaultSendOptions(const Sent& sent)
{
    EXPECT_TRUE(sent.reliable);
    EXPECT_EQ(sent.channel, 0);
    EXPECT_FALSE(sent.encrypt);
}

} // namespace

TEST(Requests, CreateRoomWithLibraryDefaults)
{
    RecordingSink sink;
    // An empty room name is accepted here, unlike in opJoinRoom with the create flag, and simply
    // leaves parameter 255 out.
    ASSERT_TRUE(R::opCreateRoom(sink, L"", RoomOptions(), Hashtable(), Names()));
    ASSERT_TRUE(R::opCreateRoom(sink, L"r", RoomOptions(), Hashtable(), Names()));
    ASSERT_EQ(sink.sent.size(), 2u);
    // Even with default options four parameters go out. The nested 250 in the room properties is
    // the list of properties shown in the lobby, sent although it is empty.
    const std::vector<Entry> unnamed = {
        {250, L"o", L"true"}, {248, L"h", L"{250=[]}"}, {241, L"o", L"true"}, {232, L"o", L"true"}};
    EXPECT_EQ(entries(sink.sent[0].parameters), unnamed);
    // The name is the only difference between the two requests, and it comes last.
    std::vector<Entry> named = unnamed;
    named.push_back({255, L"s", L"\"r\""});
    EXPECT_EQ(entries(sink.sent[1].parameters), named);
    EXPECT_EQ(sink.sent[1].code, 227);
    // compactBytes writes the operation code and then the parameter count, so the first byte 0xE3
    // is 227 and the 5 matches the five entries of named.
    const Bytes wire = {0xE3, 5,    0xFA, 0x1C, 0xF8, 0x15, 1,    3, 0xFA, 0x47,
                        0,    0xF1, 0x1C, 0xE8, 0x1C, 0xFF, 0x07, 1, 'r'};
    EXPECT_EQ(sink.sent[1].bytes, wire);
    expectDefaultSendOptions(sink.sent[1]);
}

TEST(Requests, CreateRoomWithTheGamesOptions)
{
    RecordingSink sink;
    ASSERT_TRUE(R::opCreateRoom(sink, L"", gameRoomOptions(), Hashtable(), Names()));
    // Compared with the library defaults, the player limit and direct mode add two properties
    // inside 248, and the two times add 235 and 236. That makes six parameters, the count in the
    // second wire byte.
    const std::vector<Entry> expected = {
        {250, L"o", L"true"}, {248, L"h", L"{255=2, 244=3, 250=[]}"},
        {241, L"o", L"true"}, {235, L"i", L"5000"},
        {236, L"i", L"100"},  {232, L"o", L"true"}};
    EXPECT_EQ(entries(sink.only().parameters), expected);
    // Room properties are bytes, the times ints in their shortest forms.
    const Bytes wire = {0xE3, 6,    0xFA, 0x1C, 0xF8, 0x15, 3,    3,    0xFF, 3,
                        2,    3,    0xF4, 3,    3,    3,    0xFA, 0x47, 0,    0xF1,
                        0x1C, 0xEB, 0x0D, 0x88, 0x13, 0xEC, 0x0B, 0x64, 0xE8, 0x1C};
    EXPECT_EQ(sink.only().bytes, wire);
}

TEST(Requests, CreateRoomWithEveryOption)
{
    const Names plugins = names({L"p"});
    // Only custom properties with string keys may pass. The int key 7 is there to be left out, so
    // 248 below holds "c"=1 and no trace of "dropped".
    const RoomOptions options(
        false, false, 4,
        table({{str(L"c"), makeValueObject(1)}, {makeKeyObject(7), str(L"dropped")}}),
        names({L"c"}), L"L", 2, -1, 5, true, &plugins, true, 1);
    // The same rule for player properties: the byte key 3 disappears and 249 carries just the
    // name.
    const Hashtable player = table({{str(L"n"), str(L"me")}, {byteKey(3), makeValueObject(1)}});
    const Parameters p = R::createRoomParameters(L"r", options, player, names({L"u"}));
    // The player's properties come first and the room name last. The custom property precedes the
    // built-in ones inside 248, and lobby type 2 adds 212 beside the lobby name in 213.
    const std::vector<Entry> expected = {
        {249, L"h", L"{\"n\"=\"me\"}"},
        {250, L"o", L"true"},
        {248, L"h", L"{\"c\"=1, 253=false, 254=false, 255=4, 244=1, 250=[\"c\"]}"},
        {241, L"o", L"true"},
        {213, L"s", L"\"L\""},
        {212, L"b", L"2"},
        {235, L"i", L"-1"},
        {236, L"i", L"5"},
        {232, L"o", L"true"},
        {237, L"o", L"true"},
        {204, L"s[]", L"[\"p\"]"},
        {239, L"o", L"true"},
        {238, L"s[]", L"[\"u\"]"},
        {255, L"s", L"\"r\""},
    };
    EXPECT_EQ(entries(p), expected);

    // Which times go out: the player's when above 0 or -1, the empty room's above 0.
    const struct {
        int playerTtl, emptyRoomTtl;
        bool sends235, sends236;
    } ttls[] = {
        {-1, -1, true, false}, {-2, 0, false, false}, {0, 1, false, true}, {1, -5, true, false}};
    // The special case is -1: it is sent as a player time but not as an empty room time. The
    // second row, -2 and 0, sends neither.
    for (const auto& t : ttls) {
        const Parameters q = R::createRoomParameters(
            L"", RoomOptions().setPlayerTtl(t.playerTtl).setEmptyRoomTtl(t.emptyRoomTtl),
            Hashtable(), Names());
        EXPECT_EQ(q.contains(235), t.sends235) << t.playerTtl;
        EXPECT_EQ(q.contains(236), t.sends236) << t.emptyRoomTtl;
    }
    // An empty plugin list is still a list.
    const Names none;
    const RoomOptions emptyPlugins(true, true, 0, Hashtable(), Names(), L"", 0, 0, 0, false, &none);
    // Index 4 is the first place after the four default parameters 250, 248, 241 and 232. A
    // missing list would leave nothing there, so the empty array has to be a parameter of its own.
    EXPECT_EQ(entries(R::createRoomParameters(L"", emptyPlugins, Hashtable(), Names()))[4],
              (Entry{204, L"s[]", L"[]"}));
}

TEST(Requests, JoinRoomParametersByJoinMode)
{
    const Hashtable player = table({{str(L"n"), str(L"me")}});
    // The codes of the room options, 248, 241, 235, 236 and 232, go out only when the join may
    // create the room. Rejoining alone adds just the mode in 215.
    const struct {
        bool create, rejoin;
        std::vector<int> codes;
    } cases[] = {
        {true, true, {249, 250, 248, 241, 235, 236, 232, 238, 255, 215, 205}},
        {true, false, {249, 250, 248, 241, 235, 236, 232, 238, 255, 215, 205}},
        {false, true, {249, 250, 238, 255, 215, 205}},
        {false, false, {249, 250, 238, 255, 205}},
    };
    for (const auto& c : cases) {
        const Parameters p = R::joinRoomParameters(L"r", gameRoomOptions(), player, c.create,
                                                   c.rejoin, 2, names({L"u"}));
        std::vector<int> codes;
        for (const Entry& e : entries(p))
            codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes) << c.create << c.rejoin;
        // The pointer is null when there is no mode, so it is read only for the flag combinations
        // that send one. Creating wins over rejoining: with both flags set the mode is 1, and 3
        // needs rejoin without create.
        const Object* mode = p.getValue(215);
        if (c.create || c.rejoin) {
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(*static_cast<const nByte*>(mode->getData()), c.create ? 1 : 3);
        }
        // The cache slice of 2 goes last, after the name. In the bare request further down it is 0
        // and leaves no parameter at all.
        EXPECT_EQ(entries(p).back(), (Entry{205, L"i", L"2"}));
    }
    // Nothing optional: the request holds only 250 and the name.
    const Parameters bare =
        R::joinRoomParameters(L"r", gameRoomOptions(), Hashtable(), false, false, 0, Names());
    EXPECT_EQ(entries(bare), (std::vector<Entry>{{250, L"o", L"true"}, {255, L"s", L"\"r\""}}));

    RecordingSink sink;
    // Joining needs a name even when the room may be created.
    EXPECT_FALSE(R::opJoinRoom(sink, L"", RoomOptions(), Hashtable(), true, false, 0, Names()));
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(sink.log.lines.empty()); // refused without a word
    EXPECT_TRUE(R::opJoinRoom(sink, L"r", RoomOptions(), Hashtable(), false, true, 0, Names()));
    EXPECT_EQ(sink.only().code, 226);
    expectDefaultSendOptions(sink.only());
}

TEST(Requests, JoinRandomRoomParameters)
{
    // One string key and one byte key: only "mode" may reach the filter sent in 248, and 9 must
    // not.
    const Hashtable expectedProperties =
        table({{str(L"mode"), makeValueObject(1)}, {byteKey(9), makeValueObject(2)}});
    // The lobby here comes from the argument, not from the room options, whose lobby name is
    // empty. Its type 0 leaves out 212.
    const Parameters withCreate =
        R::joinRandomRoomParameters(L"", gameRoomOptions(), true, expectedProperties, 2, 1,
                                    L"RandomLobby", 0, L"", names({L"u"}));
    // Two property tables go out and must not be mixed up: 251 describes the room to create, while
    // 248 filters the rooms to join. The 255=2 in the filter comes from the player count argument;
    // the one in 251 comes from the options.
    const std::vector<Entry> expected = {
        {250, L"o", L"true"},
        {251, L"h", L"{255=2, 244=3, 250=[]}"},
        {241, L"o", L"true"},
        {235, L"i", L"5000"},
        {236, L"i", L"100"},
        {232, L"o", L"true"},
        {238, L"s[]", L"[\"u\"]"},
        {215, L"b", L"1"},
        {248, L"h", L"{\"mode\"=1, 255=2}"},
        {223, L"b", L"1"},
        {213, L"s", L"\"RandomLobby\""},
    };
    EXPECT_EQ(entries(withCreate), expected);

    // Without the create flag the room options are not sent, although they are passed. The zero
    // player count and zero matchmaking argument leave out 248 and 223, so only the name, the
    // lobby and its filter join 250.
    const Parameters plain = R::joinRandomRoomParameters(
        L"r", gameRoomOptions(), false, Hashtable(), 0, 0, L"L", 2, L"C0=1", Names());
    EXPECT_EQ(entries(plain), (std::vector<Entry>{{250, L"o", L"true"},
                                                  {255, L"s", L"\"r\""},
                                                  {213, L"s", L"\"L\""},
                                                  {212, L"b", L"2"},
                                                  {245, L"s", L"\"C0=1\""}}));

    RecordingSink sink;
    // Type 2 with an empty name is refused wherever it appears: in the room options in the first
    // call, and in the lobby arguments in the second. The options are checked even though the
    // create flag is false.
    const RoomOptions unnamedSqlLobby(true, true, 0, Hashtable(), Names(), L"", 2);
    EXPECT_FALSE(R::opJoinRandomRoom(sink, L"", unnamedSqlLobby, false, Hashtable(), 0, 0, L"", 0,
                                     L"", Names()));
    EXPECT_FALSE(R::opJoinRandomRoom(sink, L"", RoomOptions(), false, Hashtable(), 0, 0, L"", 2,
                                     L"", Names()));
    EXPECT_TRUE(sink.sent.empty());
    // One line per refused call, the first at error level.
    ASSERT_EQ(sink.log.lines.size(), 2u);
    EXPECT_TRUE(sink.log.anyContains(kLobbyMessage));
    EXPECT_EQ(sink.log.levels[0], DebugLevel::ERRORS);
}

TEST(Requests, RaiseEventReceiversCachingAndFlags)
{
    const int targets[] = {1, 2};
    const Object content = makeValueObject(7);
    // Receivers are chosen in a fixed order: target players go into 252, otherwise a non-zero
    // interest group into 240, otherwise a non-zero receiver group into 246. Web flags are sent
    // only when they hold the forwarding bit 0x01, so 0x03 appears as 234=3 and 0x02 does not
    // appear. For the slice actions 10 to 13 shown here, the content and event code are left out.
    const struct {
        const char* name;
        RaiseEventOptions options;
        // The flag passed in, while sentReliable is the one that reaches the sink. They differ in
        // the slice rows, where false becomes true.
        bool reliable;
        std::vector<Entry> expected;
        bool sentReliable;
    } cases[] = {
        {"targets win over groups",
         RaiseEventOptions(2, 0, targets, 2, 1, 3),
         false,
         {{245, L"i", L"7"}, {244, L"b", L"9"}, {252, L"i[]", L"[1, 2]"}},
         false},
        {"interest group over receiver group",
         RaiseEventOptions(2, 0, nullptr, 0, 1, 3),
         true,
         {{245, L"i", L"7"}, {244, L"b", L"9"}, {240, L"b", L"3"}},
         true},
        {"receiver group",
         RaiseEventOptions(2, 0, nullptr, 0, 1, 0),
         true,
         {{245, L"i", L"7"}, {244, L"b", L"9"}, {246, L"b", L"1"}},
         true},
        {"other caching passed on, web flags when forwarded",
         RaiseEventOptions(2, 4, nullptr, 0, 0, 0, WebFlags(0x03)),
         true,
         {{245, L"i", L"7"}, {244, L"b", L"9"}, {247, L"b", L"4"}, {234, L"b", L"3"}},
         true},
        {"flags without forwarding stay home",
         RaiseEventOptions(2, 0, nullptr, 0, 0, 0, WebFlags(0x02)),
         true,
         {{245, L"i", L"7"}, {244, L"b", L"9"}},
         true},
        {"slice 10: the caching alone, always reliable",
         RaiseEventOptions(2, 10, targets, 2, 1, 3, WebFlags(1), 4),
         false,
         {{247, L"b", L"10"}},
         true},
        {"slices 11 to 13 name their slice",
         RaiseEventOptions(2, 13, nullptr, 0, 0, 0, WebFlags(), 4),
         false,
         {{247, L"b", L"13"}, {205, L"i", L"4"}},
         true},
    };
    for (const auto& c : cases) {
        // A new sink for each row, because only() expects exactly one recorded request.
        RecordingSink sink;
        EXPECT_TRUE(R::opRaiseEvent(sink, c.reliable, content, 9, c.options));
        const Sent& sent = sink.only();
        EXPECT_EQ(sent.code, 253) << c.name;
        EXPECT_EQ(entries(sent.parameters), c.expected) << c.name;
        EXPECT_EQ(sent.reliable, c.sentReliable) << c.name;
        // The channel is the first argument of every row's options, not a default of the
        // operation.
        EXPECT_EQ(sent.channel, 2) << c.name;
        EXPECT_FALSE(sent.encrypt) << c.name;
    }
    RecordingSink sink;
    R::opRaiseEvent(sink, true, content, 9, RaiseEventOptions(0, 0, targets, 2));
    // Zigzag coding doubles a non-negative number, so the targets 1 and 2 end the request as 2 and
    // 4.
    const Bytes wire = {0xFD, 3, 0xF5, 0x0B, 7, 0xF4, 3, 9, 0xFC, 0x49, 2, 2, 4};
    EXPECT_EQ(sink.only().bytes, wire); // int arrays as zigzag varints
}

TEST(Requests, AuthenticateSendsNoSecretsToTheLog)
{
    // The custom data is a string, so it shows up as type s under 214. The empty secret makes this
    // a first login, which sends the full set of values.
    const AuthenticationValues custom(1, L"token=abc", makeValueObject(JString(L"blob")), L"",
                                      L"user-42");
    RecordingSink sink;
    ASSERT_TRUE(R::opAuthenticate(sink, L"app-guid", L"1.00a", true, custom, true, L"eu"));
    EXPECT_EQ(entries(sink.only().parameters), (std::vector<Entry>{{211, L"o", L"true"},
                                                                   {224, L"s", L"\"app-guid\""},
                                                                   {220, L"s", L"\"1.00a\""},
                                                                   {210, L"s", L"\"eu\""},
                                                                   {225, L"s", L"\"user-42\""},
                                                                   {217, L"b", L"1"},
                                                                   {216, L"s", L"\"token=abc\""},
                                                                   {214, L"s", L"\"blob\""}}));
    EXPECT_TRUE(sink.only().encrypt);
    EXPECT_EQ(sink.only().code, 230);

    // A default record has type 255: no custom authentication at all.
    RecordingSink plain;
    // Type 255 and an empty user ID leave only the application ID and version. The encryption flag
    // is false here and is passed on as given.
    R::opAuthenticate(plain, L"app-guid", L"1.00a", false, AuthenticationValues(), false, L"");
    EXPECT_EQ(entries(plain.only().parameters),
              (std::vector<Entry>{{224, L"s", L"\"app-guid\""}, {220, L"s", L"\"1.00a\""}}));
    EXPECT_FALSE(plain.only().encrypt);

    // With the server's token only the token goes, in the clear.
    RecordingSink again;
    // A copy, so that the same values go out once without the token and once with it.
    AuthenticationValues withSecret = custom;
    withSecret.setSecret(L"s3cr3t");
    // The call still asks for encryption, but the token turns it off. Of the other values only the
    // lobby statistics flag, 211, is kept.
    R::opAuthenticate(again, L"app-guid", L"1.00a", true, withSecret, true, L"eu");
    EXPECT_EQ(entries(again.only().parameters),
              (std::vector<Entry>{{211, L"o", L"true"}, {221, L"s", L"\"s3cr3t\""}}));
    EXPECT_FALSE(again.only().encrypt);

    // Each of the three paths writes one information line, and the same five texts are searched
    // for in all of them. The application ID counts as a secret here as well.
    for (RecordingSink* s : {&sink, &plain, &again}) {
        ASSERT_EQ(s->log.lines.size(), 1u);
        EXPECT_EQ(s->log.levels[0], DebugLevel::INFO);
        for (const wchar_t* secret : {L"app-guid", L"s3cr3t", L"user-42", L"token=abc", L"blob"})
            EXPECT_FALSE(s->log.anyContains(secret)) << std::string(secret, secret + 3);
    }
}

TEST(Requests, AuthenticateOnceIsEncryptedAndNeverSendsTheSecret)
{
    // Type 255 drops custom authentication but not the user ID, which still goes out under 225.
    // The secret is set so that the request can be shown to leave it out.
    AuthenticationValues values(255, L"", Object(), L"s3cr3t", L"user-42");
    RecordingSink sink;
    // The two numbers are sent in reverse order: the second, 13, under 193, and then the first, 0,
    // under 195. There is no encryption argument, so encryption cannot be turned off by the
    // caller.
    ASSERT_TRUE(R::opAuthenticateOnce(sink, L"app", L"1.00a", 0, 13, values, true, L""));
    EXPECT_EQ(entries(sink.only().parameters), (std::vector<Entry>{{224, L"s", L"\"app\""},
                                                                   {220, L"s", L"\"1.00a\""},
                                                                   {225, L"s", L"\"user-42\""},
                                                                   {194, L"D", L"{211=true}"},
                                                                   {193, L"b", L"13"},
                                                                   {195, L"b", L"0"}}));
    EXPECT_EQ(sink.only().code, 231);
    EXPECT_TRUE(sink.only().encrypt);
    EXPECT_TRUE(sink.only().reliable);
    EXPECT_FALSE(sink.log.anyContains(L"s3cr3t"));
    EXPECT_FALSE(sink.log.anyContains(L"user-42"));

    RecordingSink noStats;
    // Without lobby statistics, user ID and region, four parameters remain. The second number is 0
    // and is still sent under 193, so zero does not mean absent here.
    R::opAuthenticateOnce(noStats, L"app", L"1.00a", 1, 0, AuthenticationValues(), false, L"");
    // An untyped dictionary of Object to Object, the byte zero in one byte.
    const Bytes wire = {0xE7, 4,   0xE0, 0x07, 3,   'a',  'p',  'p',  0xDC, 0x07, 5,
                        '1',  '.', '0',  '0',  'a', 0xC1, 0x22, 0xC3, 0x03, 1};
    EXPECT_EQ(noStats.only().bytes, wire);
    // Looks for the bytes of parameter 194 anywhere in the request instead of comparing all of it.
    // search returns end when the sequence is not there.
    Bytes stats = sink.only().bytes;
    const Bytes settings = {0xC2, 0x14, 0, 0, 1, 0x03, 0xD3, 0x1C};
    EXPECT_NE(std::search(stats.begin(), stats.end(), settings.begin(), settings.end()),
              stats.end());
}

TEST(Requests, LobbyOperations)
{
    RecordingSink sink;
    EXPECT_TRUE(R::opJoinLobby(sink, L"", 0));
    // An empty name is allowed only with type 0. This call is refused and records nothing, so
    // sent[1] belongs to the third call and sent[2] to the fourth.
    EXPECT_FALSE(R::opJoinLobby(sink, L"", 2));
    EXPECT_TRUE(R::opJoinLobby(sink, L"L", 2));
    EXPECT_TRUE(R::opJoinLobby(sink, L"L", 0));
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[0].code, 229);
    EXPECT_TRUE(entries(sink.sent[0].parameters).empty());
    EXPECT_EQ(sink.sent[0].bytes, (Bytes{0xE5, 0}));
    EXPECT_EQ(entries(sink.sent[1].parameters),
              (std::vector<Entry>{{213, L"s", L"\"L\""}, {212, L"b", L"2"}}));
    // Type 0 is the default and is not sent, even when the lobby has a name.
    EXPECT_EQ(entries(sink.sent[2].parameters), (std::vector<Entry>{{213, L"s", L"\"L\""}}));
    ASSERT_EQ(sink.log.lines.size(), 1u);
    EXPECT_TRUE(sink.log.anyContains(kLobbyMessage));
    // The sink's log format adds the function to each line, and the line has to name the peer's
    // method although the builder was called directly.
    EXPECT_TRUE(sink.log.anyContains(L"Corvane::Matchmaking::Peer::opJoinLobby"));

    RecordingSink create;
    // The same rule applies to the lobby named in the room options. The join is given the create
    // flag and must refuse just as creating does.
    const RoomOptions unnamedSqlLobby(true, true, 0, Hashtable(), Names(), L"", 2);
    EXPECT_FALSE(R::opCreateRoom(create, L"r", unnamedSqlLobby, Hashtable(), Names()));
    EXPECT_FALSE(
        R::opJoinRoom(create, L"r", unnamedSqlLobby, Hashtable(), true, false, 0, Names()));
    EXPECT_TRUE(create.sent.empty());
    EXPECT_EQ(create.log.lines.size(), 2u);

    RecordingSink leave;
    EXPECT_TRUE(R::opLeaveLobby(leave));
    EXPECT_EQ(leave.only().code, 228);
    EXPECT_TRUE(entries(leave.only().parameters).empty());
}

TEST(Requests, LobbyStatsAndRoomList)
{
    RecordingSink sink;
    // An empty list is valid and sends no parameters, unlike a list that contains a bad lobby.
    EXPECT_TRUE(R::opLobbyStats(sink, JVector<LobbyStatsRequest>()));
    JVector<LobbyStatsRequest> lobbies;
    lobbies.addElement(LobbyStatsRequest(L"a", 0));
    lobbies.addElement(LobbyStatsRequest(L"b", 2));
    EXPECT_TRUE(R::opLobbyStats(sink, lobbies));
    // One unnamed lobby of type 2 refuses the whole request. The two valid lobbies before it are
    // not sent on their own, so sent stays at two.
    lobbies.addElement(LobbyStatsRequest(L"", 2));
    EXPECT_FALSE(R::opLobbyStats(sink, lobbies));
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].code, 221);
    EXPECT_TRUE(entries(sink.sent[0].parameters).empty());
    // Names and types go out as two arrays of the same length, matched by position: "a" with 0 and
    // "b" with 2.
    EXPECT_EQ(entries(sink.sent[1].parameters),
              (std::vector<Entry>{{213, L"s[]", L"[\"a\", \"b\"]"}, {212, L"b[]", L"[0, 2]"}}));
    EXPECT_TRUE(sink.log.anyContains(kLobbyMessage));

    RecordingSink list;
    // Both the lobby and the filter are required, and each refusal has its own message. The third
    // call passes both and is the only one recorded.
    EXPECT_FALSE(R::opGetRoomList(list, L"", L"C0 > 1"));
    EXPECT_FALSE(R::opGetRoomList(list, L"L", L""));
    EXPECT_TRUE(R::opGetRoomList(list, L"L", L"C0 > 1"));
    EXPECT_EQ(list.only().code, 217);
    // Always the SQL lobby type, whatever the lobby is.
    EXPECT_EQ(
        entries(list.only().parameters),
        (std::vector<Entry>{{213, L"s", L"\"L\""}, {212, L"b", L"2"}, {245, L"s", L"\"C0 > 1\""}}));
    ASSERT_EQ(list.log.lines.size(), 2u);
    EXPECT_TRUE(list.log.anyContains(L"'lobby' cannot be an empty string"));
    EXPECT_TRUE(list.log.anyContains(L"'sqlLobbyFilter' cannot be an empty string"));
}

TEST(Requests, GroupsFriendsWebCallsRegionsAndLeaving)
{
    RecordingSink sink;
    const JVector<nByte> none;
    JVector<nByte> remove;
    remove.addElement(1);
    JVector<nByte> add;
    add.addElement(2);
    add.addElement(3);
    // A null list and an empty list are different requests: null leaves the parameter out, while
    // the empty one is sent as an array of no elements.
    EXPECT_TRUE(R::opChangeGroups(sink, nullptr, &none));
    EXPECT_TRUE(R::opChangeGroups(sink, &remove, &add));
    EXPECT_EQ(entries(sink.sent[0].parameters), (std::vector<Entry>{{238, L"b[]", L"[]"}}));
    EXPECT_EQ(sink.sent[0].bytes, (Bytes{0xF8, 1, 0xEE, 0x43, 0}));
    // The groups to remove come before the groups to add, each in its own parameter.
    EXPECT_EQ(entries(sink.sent[1].parameters),
              (std::vector<Entry>{{239, L"b[]", L"[1]"}, {238, L"b[]", L"[2, 3]"}}));

    RecordingSink friends;
    const JString ids[] = {L"x", L"y"};
    // A null array is refused whatever the count, and a count of 0 is refused even with an array.
    // Neither writes a log line, which the check at the end of this block relies on.
    EXPECT_FALSE(R::opFindFriends(friends, nullptr, 2));
    EXPECT_FALSE(R::opFindFriends(friends, ids, 0));
    EXPECT_TRUE(R::opFindFriends(friends, ids, 2));
    EXPECT_EQ(friends.only().code, 222);
    EXPECT_EQ(entries(friends.only().parameters),
              (std::vector<Entry>{{1, L"s[]", L"[\"x\", \"y\"]"}}));
    EXPECT_TRUE(friends.log.lines.empty());

    RecordingSink web;
    // Null parameters are still sent, as a typed null under 208. The cookie flag adds 234 with the
    // value 2, the bit that WebFlags uses for the cookie; without it 234 is missing.
    EXPECT_TRUE(R::opWebRpc(web, L"path", Object(), true));
    EXPECT_TRUE(R::opWebRpc(web, L"path", makeValueObject(5), false));
    EXPECT_EQ(
        entries(web.sent[0].parameters),
        (std::vector<Entry>{{209, L"s", L"\"path\""}, {208, L"*", L"NULL"}, {234, L"b", L"2"}}));
    EXPECT_EQ(entries(web.sent[1].parameters),
              (std::vector<Entry>{{209, L"s", L"\"path\""}, {208, L"i", L"5"}}));

    RecordingSink regions;
    // The first argument decides the encryption, and it shows up in the send options, not among
    // the parameters.
    EXPECT_TRUE(R::opGetRegions(regions, true, L"app"));
    EXPECT_EQ(regions.only().code, 220);
    EXPECT_TRUE(regions.only().encrypt);
    EXPECT_EQ(entries(regions.only().parameters), (std::vector<Entry>{{224, L"s", L"\"app\""}}));

    RecordingSink leave;
    // With both flags false the request is empty. With both true it carries 233 and, as in the web
    // call, 234=2.
    EXPECT_TRUE(R::opLeaveRoom(leave, false, false));
    EXPECT_TRUE(R::opLeaveRoom(leave, true, true));
    EXPECT_TRUE(entries(leave.sent[0].parameters).empty());
    EXPECT_EQ(entries(leave.sent[1].parameters),
              (std::vector<Entry>{{233, L"o", L"true"}, {234, L"b", L"2"}}));
}

TEST(Requests, SetProperties)
{
    const Hashtable properties = table({{str(L"a"), makeValueObject(1)}});
    // The expected values use the same key with the old value 0, so 251 and 231 can be told apart
    // in the requests.
    const Hashtable expected = table({{str(L"a"), makeValueObject(0)}});
    RecordingSink sink;
    // The flags 0x02 lack the forwarding bit and are not sent, and an empty table of expected
    // values leaves out 231. The next call has both and adds 231 and 234.
    EXPECT_TRUE(R::opSetPropertiesOfPlayer(sink, 3, properties, Hashtable(), WebFlags(0x02)));
    EXPECT_TRUE(R::opSetPropertiesOfPlayer(sink, 3, properties, expected, WebFlags(0x01)));
    // A room change has no player number, so 254 is missing, but the operation code is the same
    // 252. The flags 0x05 include the forwarding bit and go out whole, as 5.
    EXPECT_TRUE(R::opSetPropertiesOfRoom(sink, properties, expected, WebFlags(0x05)));
    ASSERT_EQ(sink.sent.size(), 3u);
    EXPECT_EQ(
        entries(sink.sent[0].parameters),
        (std::vector<Entry>{{251, L"h", L"{\"a\"=1}"}, {254, L"i", L"3"}, {250, L"o", L"true"}}));
    EXPECT_EQ(entries(sink.sent[1].parameters), (std::vector<Entry>{{251, L"h", L"{\"a\"=1}"},
                                                                    {254, L"i", L"3"},
                                                                    {250, L"o", L"true"},
                                                                    {231, L"h", L"{\"a\"=0}"},
                                                                    {234, L"b", L"1"}}));
    EXPECT_EQ(entries(sink.sent[2].parameters), (std::vector<Entry>{{251, L"h", L"{\"a\"=1}"},
                                                                    {250, L"o", L"true"},
                                                                    {231, L"h", L"{\"a\"=0}"},
                                                                    {234, L"b", L"5"}}));
    for (const Sent& s : sink.sent)
        EXPECT_EQ(s.code, 252);
}

// Every operation once: its code, its send options, and that a refusal of the
// transport comes back as false.
TEST(Requests, EveryOperationCodeAndSendOptions)
{
    // The lambdas capture these by reference, so they must be declared before the table and
    // outlive it.
    const JString ids[] = {L"x"};
    const JVector<nByte> groups;
    JVector<LobbyStatsRequest> lobbies;
    lobbies.addElement(LobbyStatsRequest(L"a", 0));
    // Arguments are the smallest that each operation accepts, so that a refusal can only come from
    // the sink. Authentication is called here with its encryption flag off, which leaves 231 as
    // the one encrypted row.
    const struct {
        int code;
        bool encrypt;
        std::function<bool(RecordingSink&)> call;
    } operations[] = {
        {229, false, [](RecordingSink& s) { return R::opJoinLobby(s, L"", 0); }},
        {228, false, [](RecordingSink& s) { return R::opLeaveLobby(s); }},
        {227, false,
         [](RecordingSink& s) { return R::opCreateRoom(s, L"", RoomOptions(), Hashtable(), {}); }},
        {226, false,
         [](RecordingSink& s) {
             return R::opJoinRoom(s, L"r", RoomOptions(), Hashtable(), false, false, 0, {});
         }},
        {225, false,
         [](RecordingSink& s) {
             return R::opJoinRandomRoom(s, L"", RoomOptions(), false, Hashtable(), 0, 0, L"", 0,
                                        L"", {});
         }},
        {254, false, [](RecordingSink& s) { return R::opLeaveRoom(s, false, false); }},
        {253, false,
         [](RecordingSink& s) {
             return R::opRaiseEvent(s, true, Object(), 1, RaiseEventOptions());
         }},
        {230, false,
         [](RecordingSink& s) {
             return R::opAuthenticate(s, L"a", L"v", false, AuthenticationValues(), false, L"");
         }},
        {231, true,
         [](RecordingSink& s) {
             return R::opAuthenticateOnce(s, L"a", L"v", 0, 0, AuthenticationValues(), false, L"");
         }},
        {222, false, [&](RecordingSink& s) { return R::opFindFriends(s, ids, 1); }},
        {221, false, [&](RecordingSink& s) { return R::opLobbyStats(s, lobbies); }},
        {248, false, [&](RecordingSink& s) { return R::opChangeGroups(s, &groups, nullptr); }},
        {219, false, [](RecordingSink& s) { return R::opWebRpc(s, L"p", Object(), false); }},
        {217, false, [](RecordingSink& s) { return R::opGetRoomList(s, L"L", L"f"); }},
        {220, false, [](RecordingSink& s) { return R::opGetRegions(s, false, L"a"); }},
        {252, false,
         [](RecordingSink& s) {
             return R::opSetPropertiesOfPlayer(s, 1, Hashtable(), Hashtable(), WebFlags());
         }},
        {252, false,
         [](RecordingSink& s) {
             return R::opSetPropertiesOfRoom(s, Hashtable(), Hashtable(), WebFlags());
         }},
    };
    for (const auto& op : operations) {
        RecordingSink sink;
        EXPECT_TRUE(op.call(sink)) << op.code;
        // Refers into the sink's vector. The second call below appends to that vector and may move
        // its elements, so sent must not be used after it.
        const Sent& sent = sink.only();
        EXPECT_EQ(sent.code, op.code);
        EXPECT_TRUE(sent.reliable) << op.code;
        EXPECT_EQ(sent.channel, 0) << op.code;
        EXPECT_EQ(sent.encrypt, op.encrypt) << op.code;
        // The code must also be the first byte of the serialized request, not just a field of the
        // record.
        EXPECT_EQ(sent.bytes[0], op.code);
        // Arguments stay the same, so the false result can only be the sink's answer passed back.
        sink.result = false;
        EXPECT_FALSE(op.call(sink)) << op.code;
    }
}
