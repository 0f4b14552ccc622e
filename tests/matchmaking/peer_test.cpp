/*
 * Drives a real peer with its last step to the transport replaced, and checks what would have been
 * sent. An operation called on the peer builds its request and hands it to opCustom, where the
 * recorder stores the code, parameters, send options and bytes and answers with a result the test
 * chooses. The stored requests are then compared with a table and with the output of the request
 * builders. Refusals and log lines go the other way, from the peer to a listener that captures
 * them.
 */
#include "request_support.h"

#include <functional>

#include "Matchmaking/Peer.h"

using namespace mmtest;
using namespace Corvane::Matchmaking;
namespace R = Corvane::Matchmaking::Internal::Requests;
typedef JVector<JString> Names;

namespace {

// Only log lines are kept. Responses, status changes and events are ignored, since no test here
// connects.
struct Listener : Corvane::Nimbra::NimbraListener {
    CaptureListener log;
    void logOutput(int level, const JString& line) override { log.logOutput(level, line); }
    void onOperationResponse(const Corvane::Nimbra::OperationResponse&) override {}
    void onStatusChanged(int) override {}
    void onEvent(const Corvane::Nimbra::EventData&) override {}
};

// The peer with its transport's opCustom replaced by a recorder.
class RecordingPeer : public Peer {
public:
    explicit RecordingPeer(Listener& listener) : Peer(listener, 0, 1) {}
    bool opCustom(const OperationRequest& request, bool reliable, nByte channel,
                  bool encrypt) override
    {
        // The request is only a reference, so its parts are copied and its bytes made now, before
        // the call returns to the operation that built it.
        sent.push_back({request.getOperationCode(), request.getParameters(), reliable, channel,
                        encrypt, compactBytes(request)});
        return result;
    }
    bool opWebRpc(const JString& uriPath, const Object& parameters, bool sendAuthCookie) override
    {
        // Stores true when the call came with null parameters and without the cookie flag. The
        // base call then carries on, so the request still ends in opCustom.
        webRpcCalls.push_back(parameters.getType() == TypeCode::NULL_TYPE && !sendAuthCookie);
        return Peer::opWebRpc(uriPath, parameters, sendAuthCookie);
    }
    std::vector<Sent> sent;
    // One entry per opWebRpc call. The operation test expects four, because its two web rows are
    // each called twice, once accepted and once refused.
    std::vector<bool> webRpcCalls;
    bool result = true;
};

} // namespace

TEST(Peer, EveryOperationGoesThroughOpCustom)
{
    // The lambdas in the table capture these locals by reference, so they must live as long as the
    // table does.
    const JString ids[] = {L"x"};
    const JVector<nByte> groups;
    JVector<LobbyStatsRequest> lobbies;
    lobbies.addElement(LobbyStatsRequest(L"a", 0));
    const RoomOptions options = RoomOptions().setMaxPlayers(2).setDirectMode(3);
    const struct {
        int code;
        bool encrypt;
        std::function<bool(Peer&)> call;
    } operations[] = {
        {229, false, [](Peer& p) { return p.opJoinLobby(); }},
        {228, false, [](Peer& p) { return p.opLeaveLobby(); }},
        {227, false, [&](Peer& p) { return p.opCreateRoom(L"r", options, Hashtable(), Names()); }},
        {226, false,
         [&](Peer& p) {
             return p.opJoinRoom(L"r", options, Hashtable(), true, false, 0, Names());
         }},
        {225, false,
         [&](Peer& p) {
             return p.opJoinRandomRoom(L"", options, true, Hashtable(), 2, 0, L"RandomLobby", 0,
                                       L"", Names());
         }},
        {254, false, [](Peer& p) { return p.opLeaveRoom(); }},
        {253, false, [](Peer& p) { return p.opRaiseEvent(true, makeValueObject(1), 3); }},
        {230, true,
         [](Peer& p) {
             return p.opAuthenticate(L"a", L"v", true, AuthenticationValues(), false, L"");
         }},
        {231, true,
         [](Peer& p) {
             return p.opAuthenticateOnce(L"a", L"v", 0, 0, AuthenticationValues(), false, L"");
         }},
        {222, false, [&](Peer& p) { return p.opFindFriends(ids, 1); }},
        {221, false, [&](Peer& p) { return p.opLobbyStats(lobbies); }},
        {248, false, [&](Peer& p) { return p.opChangeGroups(&groups, nullptr); }},
        {219, false, [](Peer& p) { return p.opWebRpc(L"p", Object()); }},
        {219, false, [](Peer& p) { return p.opWebRpcWithoutParameters(L"p"); }},
        {217, false, [](Peer& p) { return p.opGetRoomList(L"L", L"f"); }},
        {220, false, [](Peer& p) { return p.opGetRegions(false, L"a"); }},
        {252, false,
         [](Peer& p) { return p.opSetPropertiesOfPlayer(1, Hashtable(), Hashtable()); }},
        {252, false, [](Peer& p) { return p.opSetPropertiesOfRoom(Hashtable(), Hashtable()); }},
    };
    Listener listener;
    RecordingPeer peer(listener);
    for (const auto& op : operations) {
        // Clearing keeps index 0 the request of the current row, since the refused call at the end
        // of the previous row was recorded too.
        peer.sent.clear();
        peer.result = true;
        EXPECT_TRUE(op.call(peer)) << op.code;
        ASSERT_EQ(peer.sent.size(), 1u) << op.code;
        EXPECT_EQ(peer.sent[0].code, op.code);
        EXPECT_TRUE(peer.sent[0].reliable) << op.code;
        EXPECT_EQ(peer.sent[0].channel, 0) << op.code;
        EXPECT_EQ(peer.sent[0].encrypt, op.encrypt) << op.code;
        // The recorder now answers false, and that answer must come back as the operation's own
        // result.
        peer.result = false;
        EXPECT_FALSE(op.call(peer)) << op.code;
    }
    // The request without parameters goes through the overridable web call.
    EXPECT_EQ(peer.webRpcCalls, (std::vector<bool>{true, true, true, true}));

    // The same bytes as the builders give.
    RecordingSink sink;
    R::opCreateRoom(sink, L"r", options, Hashtable(), Names());
    // The loop above ends with result at false and a recorded request, so both are reset before
    // sent[0] is compared with the sink's bytes.
    peer.sent.clear();
    peer.result = true;
    peer.opCreateRoom(L"r", options, Hashtable(), Names());
    EXPECT_EQ(peer.sent[0].bytes, sink.only().bytes);
    EXPECT_EQ(
        entries(Peer::joinRoomParameters(L"r", options, Hashtable(), true, false, 0, Names())),
        entries(R::joinRoomParameters(L"r", options, Hashtable(), true, false, 0, Names())));
    EXPECT_EQ(entries(Peer::createRoomParameters(L"r", options, Hashtable(), Names())),
              entries(R::createRoomParameters(L"r", options, Hashtable(), Names())));
    EXPECT_EQ(entries(Peer::joinRandomRoomParameters(L"", options, true, Hashtable(), 2, 0, L"", 0,
                                                     L"", Names())),
              entries(R::joinRandomRoomParameters(L"", options, true, Hashtable(), 2, 0, L"", 0,
                                                  L"", Names())));
}

TEST(Peer, RefusalsAndTheAuthenticationLineReachTheListener)
{
    // Declared first so that it is destroyed after the peer that was given a reference to it.
    Listener listener;
    RecordingPeer peer(listener);
    EXPECT_FALSE(peer.opJoinLobby(L"", 2));
    EXPECT_FALSE(peer.opGetRoomList(L"", L"x"));
    EXPECT_TRUE(peer.sent.empty());
    EXPECT_TRUE(listener.log.anyContains(
        L"The name of a lobby with a non-default type cannot be an empty string."));
    EXPECT_TRUE(listener.log.anyContains(L"'lobby' cannot be an empty string"));

    ASSERT_TRUE(peer.setDebugLevel(4));
    // Counted after the level change, so that only lines from the calls below add to it. The three
    // calls cover values without a secret, values with one, and the authenticate-once operation.
    const std::size_t before = listener.log.lines.size();
    AuthenticationValues values(1, L"token=abc", makeValueObject(JString(L"blob")), L"",
                                L"user-42");
    peer.opAuthenticate(L"app-guid", L"1.00a", true, values, true, L"eu");
    values.setSecret(L"s3cr3t");
    peer.opAuthenticate(L"app-guid", L"1.00a", true, values, true, L"eu");
    peer.opAuthenticateOnce(L"app-guid", L"1.00a", 0, 13, values, true, L"eu");
    EXPECT_GE(listener.log.lines.size(), before + 3);
    // Every text in this list has at least three characters, which the failure message relies on
    // when it copies from secret to secret + 3.
    for (const wchar_t* secret : {L"app-guid", L"s3cr3t", L"user-42", L"token=abc", L"blob"})
        EXPECT_FALSE(listener.log.anyContains(secret)) << std::string(secret, secret + 3);
}
