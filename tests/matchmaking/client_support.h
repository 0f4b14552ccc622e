/*
 * Drives a matchmaking client through its server conversation inside one process, with no network.
 * Calls the client makes go down into the fake peer, which stores them and returns a preset
 * result; nothing comes back by itself, so the test must then call the client's callbacks, most
 * easily through Rig. What the client reports goes up to the recording listener, as text plus
 * copies of the latest tables and values. Order matters in Rig: toLobby must come before toRoom,
 * because each sends just the answers that the client waits for at that point.
 */
#pragma once
// A client on a scripted peer: the peer records every connect, disconnect and
// request and answers with the results the test sets; the test plays the
// servers by calling the client's status, response and event callbacks. The
// listener records every callback as one line of text. Portable (the fuzz
// build uses it too).

#include <deque>
#include <string>
#include <vector>

#include "Common/MemoryManagement.h"
#include "Matchmaking/Client.h"
#include "Nimbra/Internal/PeerBase.h"

namespace clienttest {

using namespace Corvane;
using namespace Corvane::Matchmaking;
using Common::Hashtable;
using Common::JString;
using Common::JVector;
using Common::Object;
using Nimbra::EventData;
using Nimbra::OperationRequest;
using Nimbra::OperationResponse;
using Nimbra::Parameters;

inline std::wstring text(const JString& s)
{
    // The length is passed explicitly, so the copy does not stop at a zero character inside the
    // text.
    return std::wstring(s.cstr(), s.length());
}

// An Object's text form without the quotes around texts.
inline std::wstring objectText(const Object& o)
{
    JString out;
    o.toString(out);
    std::wstring t = text(out);
    // Removes every quote character, also one that belongs to the text itself, so two texts that
    // differ only in quotes compare equal here.
    std::erase(t, L'"');
    return t;
}

// A transport that never connects; its state is what the test sets.
class StateTransport : public Nimbra::Internal::PeerBase {
public:
    StateTransport(Nimbra::Internal::PeerData* data, Common::Logger* logger, nByte protocol)
        : PeerBase(data, logger, protocol, 12)
    {
    }
    // Writes the base's state field directly and raises no status callback. A test that wants the
    // client to hear of a change must also call its status callback.
    void force(int state) { mState = state; }

    // The overrides from here on do nothing or answer false, zero or null, so the queues look
    // empty and no byte leaves the process.
    void onReceiveData(nByte*, int, int) override {}
    bool connect(const JString&, const JString&, const Object&) override { return false; }
    void disconnect() override {}
    bool sendOutgoingCommands() override { return false; }
    bool dispatchIncomingCommands() override { return false; }
    bool fetchServerTimestamp() override { return false; }
    int countQueuedIncomingReliableCommands() const override { return 0; }
    int countQueuedIncomingCommands() const override { return 0; }
    int countQueuedOutgoingCommands() const override { return 0; }
    bool send(nByte, const nByte*, int, nByte) override { return false; }
    void clearAllQueues() override {}
    Nimbra::Internal::NimbraConnect*
    createConnect(Nimbra::Internal::NimbraConnectListener*) override
    {
        return nullptr;
    }
    bool getPingPayload(JVector<nByte>&) override { return false; }
};

// One recorded opCustom call. FakePeer fills it by position, so the member order must match the
// braces there; reliable and encrypt are both bool, and swapping those two would still compile.
struct SentRequest {
    nByte code;
    Parameters parameters;
    bool reliable;
    nByte channel;
    bool encrypt;
};

// One recorded connect call, also filled by position. Address and appId have the same type, so
// exchanging them would go unnoticed by the compiler.
struct Connect {
    std::wstring address;
    std::wstring appId;
    Object customData;
    nByte protocol;
};

// Stands in for the peer at its virtual calls: each override records its arguments or counts the
// call, then returns. Answers are the test's job, so a recorded request stays unanswered until the
// test responds to it.
class FakePeer : public Peer {
public:
    FakePeer(Nimbra::NimbraListener& listener, nByte protocol, nByte serialization)
        : Peer(listener, protocol, serialization, &makeTransport, nullptr)
    {
    }

    // Scripted results.
    bool connectResult = true;
    // These two flags change only the return value. A refused connect or request is still
    // recorded, so a test can count attempts as well as successes.
    bool sendResult = true;
    // What the peer was asked.
    std::vector<Connect> connects;
    int disconnects = 0;
    std::vector<SentRequest> requests;
    // Counts attempts to start a key exchange; the status that reports its end has to come from
    // the test.
    int keyExchanges = 0;
    std::vector<std::pair<std::wstring, unsigned>> pings;
    std::vector<std::vector<nByte>> payloadSecrets;
    std::vector<std::vector<nByte>> datagramKeys;
    // Shared by service and serviceBasic, so the count does not tell which of the two was called.
    int services = 0;

    void setPeerState(int transportState)
    {
        // The cast is valid because makeTransport, the factory handed to the base constructor,
        // creates nothing but StateTransport objects.
        static_cast<StateTransport*>(getPeerBase())->force(transportState);
    }

    bool connect(const JString& address, const JString& appId, const Object& data) override
    {
        // The protocol is read at the moment of the call, so a later change of protocol does not
        // alter entries already recorded.
        connects.push_back({text(address), text(appId), data, getConnectionProtocol()});
        return connectResult;
    }
    bool connect(const JString& address, const JString& appId) override
    {
        // Forwards to the overload above, so such a call gives one entry, with an empty Object as
        // its custom data.
        return connect(address, appId, Object());
    }
    void disconnect() override { ++disconnects; }
    void service(bool) override { ++services; }
    void serviceBasic() override { ++services; }
    bool opCustom(const OperationRequest& request, bool reliable, nByte channel,
                  bool encrypt) override
    {
        // Recorded before the result is returned, so the order of requests is the order of the
        // calls, refused ones included.
        requests.push_back(
            {request.getOperationCode(), request.getParameters(), reliable, channel, encrypt});
        return sendResult;
    }
    // The comma expression counts the call first and then yields true, so starting a key exchange
    // cannot fail on this peer.
    bool establishEncryption() override { return ++keyExchanges, true; }
    bool pingServer(const JString& address, unsigned count) override
    {
        pings.emplace_back(text(address), count);
        return true;
    }
    bool setPayloadEncryptionSecret(const JVector<nByte>& secret) override
    {
        // Builds the byte vector from a begin and an end pointer, before the base checks the
        // secret, so a secret that the base refuses is in the list too.
        payloadSecrets.emplace_back(secret.getDataPointer(),
                                    secret.getDataPointer() + secret.getSize());
        return Peer::setPayloadEncryptionSecret(secret); // the real refusal of short secrets
    }
    void initDatagramEncryption(const JVector<nByte>& keyMaterial) override
    {
        // Unlike the payload secret above, the key material is not passed on to the base: the test
        // can inspect it, but the base's own set-up does not run.
        datagramKeys.emplace_back(keyMaterial.getDataPointer(),
                                  keyMaterial.getDataPointer() + keyMaterial.getSize());
    }

    // Points into the requests vector, so the next recorded request may move the storage and leave
    // the pointer dangling. Read it before driving the client further.
    const SentRequest* last() const { return requests.empty() ? nullptr : &requests.back(); }
    std::vector<nByte> codes() const
    {
        std::vector<nByte> out;
        for (const SentRequest& r : requests)
            out.push_back(r.code);
        return out;
    }

private:
    static Nimbra::Internal::PeerBase* makeTransport(Nimbra::Internal::PeerData* data,
                                                     Common::Logger* logger, nByte protocol, void*)
    {
        // Allocated with the library's own allocator and not with new, so the object has to be
        // released through that allocator as well.
        return Common::MemoryManagement::allocateObject<StateTransport>(data, logger, protocol);
    }
};

// A puncher socket that opens (or not) and records what it sends.
class FakePunchSocket : public Nimbra::Internal::Punchthrough::SocketImplementation {
public:
    explicit FakePunchSocket(Common::Logger& logger, bool opens)
        : SocketImplementation(logger), mOpens(opens)
    {
    }
    // An assignment, not a comparison: it stores the scripted outcome and returns it. With opens
    // false, create fails and isCreated keeps answering false.
    bool create() override { return mCreated = mOpens; }
    bool isCreated() const override { return mCreated; }
    Nimbra::Internal::Punchthrough::Ipv4Endpoint getLocalAddress() const override
    {
        // The IPv4 loopback address as one number with the high byte first (0x7F is 127), and a
        // fixed port, so the local endpoint is the same in each run.
        return {0x7F000001u, 40000};
    }
    bool send(const Nimbra::Internal::Punchthrough::Ipv4Endpoint&, const nByte*, int) override
    {
        // Only the number of sends is kept; destination and bytes are dropped, and the caller is
        // told that the send worked.
        ++sends;
        return true;
    }
    bool recv(std::vector<nByte>&, Nimbra::Internal::Punchthrough::Ipv4Endpoint&) override
    {
        // Nothing ever arrives on this socket. Incoming direct data has to be handed to the
        // client's puncher by the test.
        return false;
    }
    int sends = 0;

private:
    bool mOpens;
    bool mCreated = false;
};

// Every callback as one line of text, and every log line.
class RecordingListener : public Listener {
public:
    // Holds the callbacks in the order they came, oldest first. The fields below keep just the
    // newest value, so read them before a later callback overwrites them.
    std::vector<std::wstring> calls;
    std::vector<std::pair<int, std::wstring>> log;
    // The last values of the callbacks that carry records.
    Hashtable lastRoomProperties;
    // Both property tables have two sources: a room return stores the tables it was given, while a
    // change callback stores only the changes. The last line in calls tells which of them is held.
    Hashtable lastPlayerProperties;
    std::vector<int> lastPlayerNumbers;
    std::vector<std::wstring> lastRegions;
    std::vector<LobbyStatsResponse> lastLobbyStats;
    std::vector<std::wstring> lastRoomNames;
    Object lastMessage;
    Object lastEventContent;
    // Starts with operation code 0 and return code 0, which is what a test sees if no custom
    // response has come in.
    OperationResponse lastCustomResponse{0, 0};

    void logOutput(int level, const JString& line) override { log.emplace_back(level, text(line)); }
    // Searches all lines logged so far, not just the last one, for a part of a line. With an empty
    // log it answers false, even for an empty part.
    bool logged(const std::wstring& part) const
    {
        for (const auto& line : log)
            if (line.second.find(part) != std::wstring::npos)
                return true;
        return false;
    }
    std::wstring lastCall() const { return calls.empty() ? L"" : calls.back(); }
    // The arguments pass unchecked through a C variadic list, so they must match the format: a
    // wide pointer from cstr() for %ls, an int for %d, and never a JString itself.
    void add(const wchar_t* format, ...)
    {
        va_list args;
        va_start(args, format);
        // The line is built while the argument list is still open; va_end has to follow in this
        // same function.
        calls.push_back(text(JString::vformat(format, args)));
        va_end(args);
    }

    void connectionErrorReturn(int code) override { add(L"connectionErrorReturn %d", code); }
    void clientErrorReturn(int code) override { add(L"clientErrorReturn %d", code); }
    void warningReturn(int code) override { add(L"warningReturn %d", code); }
    void serverErrorReturn(int code) override { add(L"serverErrorReturn %d", code); }
    void joinRoomEventAction(int playerNr, const JVector<int>& numbers,
                             const Player* player) override
    {
        // An empty list gives two equal pointers, which clears the numbers of the previous event.
        lastPlayerNumbers.assign(numbers.getDataPointer(),
                                 numbers.getDataPointer() + numbers.getSize());
        // The player is reduced to a word that says whether there was one. The pointer is not
        // kept, so the listener cannot hold on to a record that the client later frees.
        add(L"joinRoomEventAction %d %ls", playerNr, player ? L"player" : L"null");
    }
    void leaveRoomEventAction(int playerNr, bool inactive) override
    {
        add(L"leaveRoomEventAction %d %d", playerNr, int(inactive));
    }
    void customEventAction(int playerNr, nByte code, const Object& content) override
    {
        lastEventContent = content;
        add(L"customEventAction %d %d", playerNr, int(code));
    }
    void connectReturn(int code, const JString& error, const JString& region,
                       const JString& cluster) override
    {
        // The quotes make an empty text visible and keep the fields apart: code 0, no error,
        // region eu and cluster c give connectReturn 0 '' 'eu' 'c'.
        add(L"connectReturn %d '%ls' '%ls' '%ls'", code, error.cstr(), region.cstr(),
            cluster.cstr());
    }
    void disconnectReturn() override { add(L"disconnectReturn"); }
    // Shared body of the five callbacks that end a create or join. The local player number comes
    // before the code, so a join as player 1 without an error reads joinRoomReturn 1 0 ''.
    void roomReturn(const wchar_t* name, int nr, const Hashtable& room, const Hashtable& players,
                    int code, const JString& error)
    {
        lastRoomProperties = room;
        lastPlayerProperties = players;
        add(L"%ls %d %d '%ls'", name, nr, code, error.cstr());
    }
    void createRoomReturn(int nr, const Hashtable& r, const Hashtable& p, int c,
                          const JString& e) override
    {
        roomReturn(L"createRoomReturn", nr, r, p, c, e);
    }
    void joinOrCreateRoomReturn(int nr, const Hashtable& r, const Hashtable& p, int c,
                                const JString& e) override
    {
        roomReturn(L"joinOrCreateRoomReturn", nr, r, p, c, e);
    }
    void joinRandomOrCreateRoomReturn(int nr, const Hashtable& r, const Hashtable& p, int c,
                                      const JString& e) override
    {
        roomReturn(L"joinRandomOrCreateRoomReturn", nr, r, p, c, e);
    }
    void joinRoomReturn(int nr, const Hashtable& r, const Hashtable& p, int c,
                        const JString& e) override
    {
        roomReturn(L"joinRoomReturn", nr, r, p, c, e);
    }
    void joinRandomRoomReturn(int nr, const Hashtable& r, const Hashtable& p, int c,
                              const JString& e) override
    {
        roomReturn(L"joinRandomRoomReturn", nr, r, p, c, e);
    }
    void leaveRoomReturn(int code, const JString& error) override
    {
        add(L"leaveRoomReturn %d '%ls'", code, error.cstr());
    }
    void joinLobbyReturn() override { add(L"joinLobbyReturn"); }
    void leaveLobbyReturn() override { add(L"leaveLobbyReturn"); }
    void onFindFriendsResponse() override { add(L"onFindFriendsResponse"); }
    void onLobbyStatsResponse(const JVector<LobbyStatsResponse>& stats) override
    {
        // Also written by onLobbyStatsUpdate, so check the name in the recorded line to know where
        // the statistics came from.
        lastLobbyStats.assign(stats.getDataPointer(), stats.getDataPointer() + stats.getSize());
        add(L"onLobbyStatsResponse %u", stats.getSize());
    }
    void webRpcReturn(int code, const JString& error, const JString& path, int result,
                      const Common::Dictionary<Object, Object>& data) override
    {
        add(L"webRpcReturn %d '%ls' '%ls' %d %u", code, error.cstr(), path.cstr(), result,
            data.getSize());
    }
    void onRoomListUpdate() override { add(L"onRoomListUpdate"); }
    void onRoomPropertiesChange(const Hashtable& changes) override
    {
        lastRoomProperties = changes;
        add(L"onRoomPropertiesChange %u", changes.getSize());
    }
    void onPlayerPropertiesChange(int nr, const Hashtable& changes) override
    {
        lastPlayerProperties = changes;
        add(L"onPlayerPropertiesChange %d %u", nr, changes.getSize());
    }
    void onAppStatsUpdate() override { add(L"onAppStatsUpdate"); }
    void onLobbyStatsUpdate(const JVector<LobbyStatsResponse>& stats) override
    {
        lastLobbyStats.assign(stats.getDataPointer(), stats.getDataPointer() + stats.getSize());
        add(L"onLobbyStatsUpdate %u", stats.getSize());
    }
    void onCacheSliceChanged(int index) override { add(L"onCacheSliceChanged %d", index); }
    void onMasterClientChanged(int id, int oldID) override
    {
        add(L"onMasterClientChanged %d %d", id, oldID);
    }
    void onCustomAuthenticationStep(const Common::Dictionary<JString, Object>* data) override
    {
        // The dictionary may be absent, so the pointer is tested and not read; its content is not
        // recorded.
        add(L"onCustomAuthenticationStep %ls", data ? L"data" : L"null");
    }
    void onAvailableRegions(const Names& regions, const Names& servers) override
    {
        // Cleared first, or the regions of an earlier answer would stay in front of the new ones.
        lastRegions.clear();
        for (unsigned i = 0; i < regions.getSize(); ++i)
            lastRegions.push_back(text(regions[i]));
        add(L"onAvailableRegions %u %u", regions.getSize(), servers.getSize());
    }
    void onSecretReceived(const JString& secret) override
    {
        add(L"onSecretReceived %u", secret.length()); // the secret itself is never shown
    }
    void onDirectConnectionEstablished(int nr) override
    {
        add(L"onDirectConnectionEstablished %d", nr);
    }
    void onDirectConnectionUnreachable(int nr) override
    {
        add(L"onDirectConnectionUnreachable %d", nr);
    }
    void onDirectMessage(const Object& msg, int nr, bool relay) override
    {
        lastMessage = msg;
        // The type of the message is printed as a single character after the player number and the
        // relay flag; the value itself is in lastMessage.
        add(L"onDirectMessage %d %d %c", nr, int(relay), wchar_t(msg.getType()));
    }
    void onCustomOperationResponse(const OperationResponse& response) override
    {
        lastCustomResponse = response;
        add(L"onCustomOperationResponse %d", int(response.getOperationCode()));
    }
    void onGetRoomListResponse(const JVector<Common::Helpers::SharedPointer<Room>>& rooms,
                               const Names& names) override
    {
        // Only the names are copied and the rooms just counted. Keeping the shared pointers would
        // hold room records alive beyond the client's own use.
        lastRoomNames.clear();
        for (unsigned i = 0; i < names.getSize(); ++i)
            lastRoomNames.push_back(text(names[i]));
        add(L"onGetRoomListResponse %u", rooms.getSize());
    }
};

// A client on a FakePeer; its puncher gets a FakePunchSocket that opens
// unless punchSocketFails.
class TestClient : public Client {
public:
    // The base receives this before the members below are initialised. The socket factory may
    // therefore run only after construction: earlier, it would read punchSocketFails too soon, and
    // its changes to lastSocket and socketsMade would be overwritten.
    TestClient(Listener& listener,
               const ClientConstructOptions& options = ClientConstructOptions(0, false, 0, false,
                                                                              1),
               const JString& appID = L"0123abcd-0000-1111-2222-333344445555")
        : Client(listener, appID, L"1.0", options, &makePeer, nullptr, &makeSocket, this)
    {
    }

    FakePeer& peer() const { return static_cast<FakePeer&>(getPeer()); }
    // Read when a socket is made, so set it before the operation that needs one; a socket that
    // already exists keeps its outcome.
    bool punchSocketFails = false;
    // Not owned: the socket belongs to whoever took the pointer from makeSocket, and this one
    // dangles once that owner destroys it.
    FakePunchSocket* lastSocket = nullptr;
    int socketsMade = 0;

private:
    static std::unique_ptr<Peer> makePeer(Nimbra::NimbraListener& listener, nByte protocol,
                                          nByte serialization, void*)
    {
        return std::make_unique<FakePeer>(listener, protocol, serialization);
    }
    static std::unique_ptr<Nimbra::Internal::Punchthrough::SocketImplementation>
    makeSocket(Common::Logger& logger, void* context)
    {
        // The context must have been passed as a TestClient pointer, as the constructor does. In
        // RecordingClient, which has a second base, the address of the whole object may differ
        // from that of its TestClient part.
        TestClient& self = *static_cast<TestClient*>(context);
        auto socket = std::make_unique<FakePunchSocket>(logger, !self.punchSocketFails);
        // Taken before the return hands ownership away, since the local pointer is empty or gone
        // afterwards.
        self.lastSocket = socket.get();
        ++self.socketsMade;
        return socket;
    }
};

// Exists for the order of construction. Bases are built in the order they are listed, so as the
// first base of RecordingClient it has the listener ready before TestClient takes a reference to
// it, and destroys it last.
struct SilentListenerHolder {
    RecordingListener silent;
};

// Records the two calls the room and player records make of their client.
class RecordingClient : private SilentListenerHolder, public TestClient {
public:
    struct PropertiesOfPlayer {
        int playerNr;
        Hashtable properties;
        Hashtable expectedProperties;
        nByte webFlags;
    };
    struct MasterClientChange {
        int id;
        int oldID;
    };

    RecordingClient() : TestClient(silent) {}

    bool opSetPropertiesOfPlayer(int playerNr, const Hashtable& properties,
                                 const Hashtable& expectedProperties,
                                 const WebFlags& webFlags) override
    {
        // Recorded instead of sent: the base version is not called, so no request reaches the fake
        // peer, and the caller sees success.
        propertiesOfPlayer.push_back(
            {playerNr, properties, expectedProperties, webFlags.getFlags()});
        return true;
    }
    void onMasterClientChanged(int id, int oldID) override
    {
        masterClientChanges.push_back({id, oldID});
    }

    std::vector<PropertiesOfPlayer> propertiesOfPlayer;
    std::vector<MasterClientChange> masterClientChanges;
};

// Builders of what servers send.
inline OperationResponse response(nByte code, short returnCode = 0,
                                  const Parameters& parameters = Parameters(),
                                  const JString& message = JString())
{
    // The constructor takes the message before the parameters; the helper takes it last, so that
    // it can be left out.
    return OperationResponse(code, returnCode, message, parameters);
}

template <class T> Object value(const T& v)
{
    // The type of the argument decides the type on the wire: value(1) is an int, so a byte needs
    // an explicit nByte and a text needs a JString, not a bare literal.
    return Common::ValueObject<T>(v);
}

template <class T> Object array(std::initializer_list<T> values)
{
    // The pointer type selects the array form: array<int>({1, 2}) becomes an int array with a size
    // of 2.
    return Common::ValueObject<T*>(values.begin(), int(values.size()));
}

inline Parameters params(std::initializer_list<std::pair<nByte, Object>> entries)
{
    Parameters out;
    for (const auto& e : entries)
        out.put(e.first, e.second);
    return out;
}

// A listener and a client on a fake peer.
struct Rig {
    explicit Rig(const ClientConstructOptions& options = ClientConstructOptions(0, false, 0, false,
                                                                                1))
        : client(listener, options)
    {
        // Set after the client is built, so lines logged by its constructor still fall under the
        // default level.
        client.setDebugLevel(Common::DebugLevel::ALL);
    }
    // Must stay declared before the client, which takes a reference to it: members are built in
    // this order and destroyed in reverse.
    RecordingListener listener;
    TestClient client;
    FakePeer& peer() { return client.peer(); }
    void status(int code) { client.onStatusChanged(code); }
    void respond(nByte code, short returnCode = 0, const Parameters& p = Parameters(),
                 const JString& message = JString())
    {
        client.onOperationResponse(response(code, returnCode, p, message));
    }
    void event(nByte code, const Parameters& p = Parameters())
    {
        client.onEvent(EventData(code, p));
    }

    // The hop to the next server and authentication there (with a key exchange).
    void hopAndAuthenticate()
    {
        // The old connection ends first, then the new one is reported, then the key exchange
        // completes, and only then comes the answer to the authentication request.
        status(1025);
        status(1024);
        status(1048);
        respond(230);
    }
    // Straight to a master server (no name server): key exchange,
    // authentication, the default lobby.
    void toLobby()
    {
        client.connect(ConnectOptions(AuthenticationValues(), L"me", L"10.0.0.2:5055", 1));
        // No 1025 comes first as in a hop, since a fresh client has no earlier connection to lose.
        status(1024);
        status(1048);
        respond(230);
        respond(229);
    }
    // From the lobby into a room with a join-or-create whose game server
    // answers with the local number, the players and the room properties.
    void toRoom(int localNr = 1, std::initializer_list<int> players = {1}, nByte directMode = 0,
                const Hashtable& roomProperties = Hashtable())
    {
        client.opJoinOrCreateRoom(L"room",
                                  RoomOptions().setMaxPlayers(2).setDirectMode(directMode));
        // The master server's answer, which sends the client on to a game server. Here 230 is a
        // parameter key that holds the address; in respond(230) below it is an operation code.
        respond(226, 0, params({{230, value(JString(L"10.0.0.3:5056"))}}));
        status(1025);
        status(1024);
        status(1048);
        respond(230);
        // The same operation code a second time, now as the game server's answer: 254 carries the
        // local number, 252 the player numbers and 248 the room properties.
        respond(
            226, 0,
            params(
                {{254, value(localNr)}, {252, array<int>(players)}, {248, value(roomProperties)}}));
    }
};

} // namespace clienttest
