/*
 * Plays the name, master and game servers in one object that shares clients, secrets and rooms
 * among them. Each added listener has a Server and a ServerRole, and the role passes link
 * callbacks to the service, which finds the Client by link address and dispatches by server kind.
 * A client gets a secret from the name server, shows it to the master server, which reserves a
 * room and names a game server, and shows it again there to enter. mLock guards this state and is
 * not recursive: helpers that take no lock expect the caller to hold it.
 */
#include "matchmaking_service.h"

#include <algorithm>

#include "Common/Dictionary.h"
#include "Common/ValueObject.h"
#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"
#include "Nimbra/Internal/Clock.h"
#include "log.h"

namespace standin {

using Corvane::Common::Hashtable;
using Corvane::Common::JString;
using Corvane::Common::JVector;
using Corvane::Common::Object;
using Corvane::Common::ValueObject;
using Corvane::Nimbra::EventData;
using Corvane::Nimbra::Parameters;
using Response = Corvane::Nimbra::OperationResponse;
using Request = Corvane::Nimbra::OperationRequest;
namespace Op = Corvane::Matchmaking::Internal::OperationCode;
namespace P = Corvane::Matchmaking::Internal::ParameterCode;
namespace RoomKey = Corvane::Matchmaking::Internal::RoomProperty;
namespace PlayerKey = Corvane::Matchmaking::Internal::PlayerProperty;
namespace MM = Corvane::Matchmaking::Internal;
namespace Code = ReturnCode;
using Corvane::Nimbra::Internal::elapsedMs;
using Corvane::Nimbra::Internal::getTimeMs;

namespace {

constexpr uint8_t kDatagramEncryptionMode = 13;
constexpr uint8_t kJoinCreateIfNotExists = 1;
// Event codes of the game server.
constexpr uint8_t kJoinEvent = 255;
constexpr uint8_t kLeaveEvent = 254;
// Doubles as the parameter that tells which player the change is for, 0 standing for the room.
constexpr uint8_t kPropertiesEvent = 253;
// Parameter of the leave event: the new master client.
constexpr uint8_t kMasterClientParameter = 203;
// The reason of the disconnect that ends a refused application's connection.
constexpr int kServerLogicReason = 1;
// A room a master server handed out that no game server saw is forgotten.
constexpr int kReservationMs = 60000;

const Object* parameter(const Parameters& parameters, uint8_t code)
{
    return parameters.getValue(code);
}

// Absent and empty text look the same here; where the difference matters, as with the lobby name
// in reserve(), the caller asks parameter() first.
JString textOf(const Parameters& parameters, uint8_t code)
{
    const Object* value = parameter(parameters, code);
    return value ? MM::readString(*value) : JString();
}

// An absent byte reads as 0, so callers treat 0 as the default: no encryption, join only an
// existing room, send to the others.
uint8_t byteOf(const Parameters& parameters, uint8_t code)
{
    const Object* value = parameter(parameters, code);
    return value ? MM::readByte(*value) : 0;
}

int intOf(const Parameters& parameters, uint8_t code)
{
    const Object* value = parameter(parameters, code);
    return value ? MM::readInt(*value) : 0;
}

// A Hashtable parameter, or an empty one when it is absent or of another type.
Hashtable tableOf(const Parameters& parameters, uint8_t code)
{
    return ValueObject<Hashtable>(parameter(parameters, code)).getDataCopy();
}

std::vector<int> intsOf(const Parameters& parameters, uint8_t code)
{
    const Object* value = parameter(parameters, code);
    std::vector<int> out;
    // Type and dimension are tested before the cast because getData() does not tell the element
    // type. Anything but a one-dimensional int array gives an empty list, which raiseEvent treats
    // as no list.
    if (value && value->getType() == Corvane::Common::TypeCode::INTEGER &&
        value->getDimensions() == 1 && value->getData()) {
        const int* data = static_cast<const int*>(value->getData());
        out.assign(data, data + value->getSizes()[0]);
    }
    return out;
}

bool startsWith(const JString& text, const wchar_t* prefix)
{
    return text.startsWith(JString(prefix));
}

std::wstring keyOf(const JString& text)
{
    return std::wstring(text.cstr(), text.length());
}

Object textArray(const std::vector<JString>& texts)
{
    return Object(ValueObject<JString*>(texts.data(), int(texts.size())));
}

// A region the client may name: one of the list, or a best-region choice
// ("eu/*") of one of them.
bool knownRegion(const JString& region)
{
    for (const wchar_t* name : kRegions) {
        const JString known(name);
        if (region == known)
            return true;
        const int slash = known.indexOf(L'/');
        const JString stem = slash < 0 ? known : known.substring(0, unsigned(slash));
        if (region == stem + L"/*")
            return true;
    }
    return false;
}

const char* roleName(ListenerOptions::Server role)
{
    return role == ListenerOptions::NAME     ? "name server"
           : role == ListenerOptions::MASTER ? "master server"
                                             : "game server";
}

// The room's own properties (byte keys) for the requests that create it.
Hashtable roomPropertiesOf(const Hashtable& requested)
{
    // String keys pass as they come, byte keys only when listed below. A master client id in the
    // request is therefore dropped; enterRoom adds it to its answer from room->masterClient. Null
    // values are taken out last, from both groups.
    Hashtable properties = Corvane::Matchmaking::keepStringKeys(requested);
    for (const uint8_t key : {RoomKey::IS_OPEN, RoomKey::IS_VISIBLE, RoomKey::MAX_PLAYERS,
                              RoomKey::DIRECT_MODE, RoomKey::PROPS_LISTED_IN_LOBBY})
        if (const Object* value = MM::findByteKey(requested, key))
            properties.put(Corvane::Common::makeKeyObject(key), *value);
    return Corvane::Matchmaking::dropNullValues(properties);
}

// absent is the answer for a property that is not set; the callers pass true, so rooms count as
// open and visible until told otherwise.
bool flag(const Hashtable& properties, uint8_t key, bool absent)
{
    const Object* value = MM::findByteKey(properties, key);
    return value ? MM::readBool(*value) : absent;
}

} // namespace

// A closed or full room refuses one more player (a reservation counts as one).
Response MatchmakingService::roomRefusal(const Room& room, uint8_t code)
{
    // A missing limit and a limit of 0 both mean no limit.
    const Object* maxValue = MM::findByteKey(room.properties, RoomKey::MAX_PLAYERS);
    const uint8_t max = maxValue ? MM::readByte(*maxValue) : 0;
    // A reservation holds one place for its creator: with a limit of 1 and no players yet, count
    // is max(0, 1) = 1 and a second client is refused as full. Once a player is in, reserved is
    // false and the list alone counts.
    const size_t count = std::max<size_t>(room.players.size(), room.reserved ? 1 : 0);
    if (!flag(room.properties, RoomKey::IS_OPEN, true))
        return Response(code, Code::ROOM_CLOSED, JString(L"the room is closed"));
    if (max && count >= max)
        return Response(code, Code::ROOM_FULL, JString(L"the room is full"));
    return Response(code, 0, JString());
}

// One listener and the port it was bound to. port is 0 until setPort runs, and serverFor passes
// over such a server.
struct MatchmakingService::Server {
    ListenerOptions listener;
    int port = 0;
    // A configured key is what marks the encrypted variant of a listener; serverFor matches on it,
    // so a request for one variant does not get the other.
    bool encrypted() const { return !listener.key.empty(); }
    std::string address() const
    {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        return listener.kind == ListenerOptions::WS    ? "ws://" + host
               : listener.kind == ListenerOptions::WSS ? "wss://" + host
                                                       : host;
    }
};

// Adapts the Role callbacks of one listener to the shared service. Only onInit passes the server
// on; it is stored in the Client, where the later calls find it.
class MatchmakingService::ServerRole : public Role {
public:
    ServerRole(MatchmakingService& service, Server& server) : mService(service), mServer(server) {}
    bool onInit(MessageLink& link) override
    {
        mService.onInit(mServer, link);
        return true;
    }
    void onAccepted(MessageLink& link) override { mService.onAccepted(link); }
    void onOperation(MessageLink& link, const Request& request, const Delivery& how) override
    {
        mService.onOperation(link, request, how);
    }
    void onDisconnect(MessageLink& link) override { mService.onDisconnect(link); }
    const Server& server() const { return mServer; }

private:
    MatchmakingService& mService;
    Server& mServer;
};

MatchmakingService::MatchmakingService(const std::string& appId)
    : mAppId(appId.begin(), appId.end()), mRandom(std::random_device()())
{
}

// Defined here, where Server and ServerRole are complete types, as their unique_ptrs need for
// deletion.
MatchmakingService::~MatchmakingService() = default;

Role& MatchmakingService::addServer(const ListenerOptions& listener)
{
    std::lock_guard<std::mutex> hold(mLock);
    // Held by unique_ptr, so the address stays the same while mServers grows; roles and clients
    // keep references or pointers to it.
    auto server = std::make_unique<Server>();
    server->listener = listener;
    mServers.push_back(std::move(server));
    mRoles.push_back(std::make_unique<ServerRole>(*this, *mServers.back()));
    return *mRoles.back();
}

void MatchmakingService::setPort(const Role& role, int port)
{
    std::lock_guard<std::mutex> hold(mLock);
    // Roles are compared by address, and one the service did not create matches nothing. The cast
    // is valid because the Server behind the const accessor is not itself const.
    for (const std::unique_ptr<ServerRole>& r : mRoles)
        if (r.get() == &role)
            const_cast<Server&>(r->server()).port = port;
}

size_t MatchmakingService::roomCount()
{
    std::lock_guard<std::mutex> hold(mLock);
    return mRooms.size();
}

size_t MatchmakingService::playerCount()
{
    std::lock_guard<std::mutex> hold(mLock);
    size_t players = 0;
    for (const auto& [name, room] : mRooms)
        players += room.players.size();
    return players;
}

// Copies what requests can change, for restore() to put back. The random generator is part of it,
// so the secrets drawn after a restore repeat. Clients and players hold pointers to links and
// servers, so a state is of use only while those objects live, and only with this service.
MatchmakingService::State MatchmakingService::state()
{
    std::lock_guard<std::mutex> hold(mLock);
    State s;
    s.clients = mClients;
    s.secrets = mSecrets;
    s.rooms = mRooms;
    s.random = mRandom;
    s.roomCounter = mRoomCounter;
    return s;
}

void MatchmakingService::restore(const State& state)
{
    std::lock_guard<std::mutex> hold(mLock);
    mClients = state.clients;
    mSecrets = state.secrets;
    mRooms = state.rooms;
    mRandom = state.random;
    mRoomCounter = state.roomCounter;
}

// The locking way in to newSecret(), which takes no lock because nameAuthentication calls it with
// mLock already held.
JString MatchmakingService::issueSecret()
{
    std::lock_guard<std::mutex> hold(mLock);
    return newSecret();
}

size_t MatchmakingService::issuedSecretCount()
{
    std::lock_guard<std::mutex> hold(mLock);
    return mSecrets.size();
}

void MatchmakingService::onInit(const Server& server, MessageLink& link)
{
    std::lock_guard<std::mutex> hold(mLock);
    Client& client = mClients[&link];
    // The entry may be an old one, since a new link can have the address of a former one; the
    // assignment clears its room and authentication.
    client = Client();
    client.server = &server;
}

// A secret in the init's connect data is answered at once with the
// authentication response (on master and game servers).
void MatchmakingService::onAccepted(MessageLink& link)
{
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mClients.find(&link);
    if (found == mClients.end())
        return;
    Client& client = found->second;
    const Object& data = link.getInit().customData;
    // The name server takes no secret here, and a null Object means that the init brought none;
    // the client then authenticates by operation.
    if (client.server->listener.server == ListenerOptions::NAME ||
        data.getType() == Corvane::Common::TypeCode::NULL_TYPE)
        return;
    link.sendResponse(authenticate(client, Op::AUTHENTICATE, &data), Delivery());
}

void MatchmakingService::onOperation(MessageLink& link, const Request& request, const Delivery& how)
{
    bool refusedApplication = false;
    {
        std::lock_guard<std::mutex> hold(mLock);
        auto found = mClients.find(&link);
        if (found == mClients.end())
            return;
        Client& client = found->second;
        const uint8_t code = request.getOperationCode();
        Response answer(code, Code::UNKNOWN_OPERATION, JString(L"unknown operation"));
        switch (client.server->listener.server) {
        case ListenerOptions::NAME:
            if (code == Op::GET_REGIONS) {
                answer = regions(request);
                refusedApplication = answer.getReturnCode() == Code::INVALID_AUTHENTICATION;
            } else if (code == Op::AUTHENTICATE || code == Op::AUTHENTICATE_ONCE) {
                answer = nameAuthentication(client, request, how);
            }
            break;
        case ListenerOptions::MASTER:
            if (code == Op::AUTHENTICATE)
                answer = authenticate(client, code, parameter(request.getParameters(), P::SECRET));
            else if (!client.authenticated)
                answer = Response(code, Code::NOT_ALLOWED, JString(L"not authenticated"));
            else
                answer = masterOperation(client, request);
            break;
        default:
            if (code == Op::AUTHENTICATE)
                answer = authenticate(client, code, parameter(request.getParameters(), P::SECRET));
            else if (!client.authenticated)
                answer = Response(code, Code::NOT_ALLOWED, JString(L"not authenticated"));
            else if (!gameOperation(link, client, request, how, answer))
                return; // answered with events only
            break;
        }
        // Answers carry what the request's encryption protected, encrypted alike.
        link.sendResponse(answer, Delivery{how.channel, true, how.encrypted});
    }
    // An application the service does not know is not served further (the
    // transport's end reports back to this object: outside the lock).
    if (refusedApplication)
        link.transport().disconnect(kServerLogicReason);
}

void MatchmakingService::onDisconnect(MessageLink& link)
{
    std::lock_guard<std::mutex> hold(mLock);
    auto found = mClients.find(&link);
    if (found == mClients.end())
        return;
    // Comes before the erase, which destroys the Client that leaveRoom reads the room and player
    // number from.
    leaveRoom(link, found->second);
    mClients.erase(found);
}

bool MatchmakingService::appIdMatches(const Parameters& parameters) const
{
    return keyOf(textOf(parameters, P::APPLICATION_ID)) == mAppId;
}

Response MatchmakingService::regions(const Request& request)
{
    if (!appIdMatches(request.getParameters()))
        return Response(Op::GET_REGIONS, Code::INVALID_AUTHENTICATION,
                        JString(L"unknown application id"));
    // Region pings go to a reliable UDP listener of the service.
    const Server* ping = serverFor(ListenerOptions::MASTER, ListenerOptions::RELIABLE_UDP, false);
    if (!ping)
        ping = serverFor(ListenerOptions::NAME, ListenerOptions::RELIABLE_UDP, false);
    const JString address(ping ? ping->address().c_str() : "127.0.0.1:5055");
    std::vector<JString> names, servers;
    // The two arrays run in parallel: entry i of one names the region, entry i of the other its
    // server. The regions share one address.
    for (const wchar_t* name : kRegions) {
        names.push_back(JString(name));
        servers.push_back(address);
    }
    Parameters p;
    p.put(P::REGION, textArray(names));
    p.put(Op::AUTHENTICATE, textArray(servers)); // 230: the region servers
    return Response(Op::GET_REGIONS, 0, JString(), p);
}

// 230 after the key exchange, 231 with the protocol and encryption the client
// will use on the master server. The secret and any key go only over an
// encrypted or TLS connection.
Response MatchmakingService::nameAuthentication(Client& client, const Request& request,
                                                const Delivery& how)
{
    const uint8_t code = request.getOperationCode();
    const Parameters& parameters = request.getParameters();
    const ListenerOptions::Kind kind = client.server->listener.kind;
    if (!how.encrypted && kind != ListenerOptions::WSS)
        return Response(code, Code::NOT_ALLOWED,
                        JString(L"authentication needs an encrypted connection"));
    if (!appIdMatches(parameters))
        return Response(code, Code::INVALID_AUTHENTICATION, JString(L"unknown application id"));
    if (!knownRegion(textOf(parameters, P::REGION)))
        return Response(code, Code::INVALID_REGION, JString(L"unknown region"));
    Parameters answer;
    const Server* master = nullptr;
    if (code == Op::AUTHENTICATE_ONCE) {
        const uint8_t mode = byteOf(parameters, P::ENCRYPTION_MODE);
        const uint8_t protocol = byteOf(parameters, P::EXPECTED_PROTOCOL);
        if (mode == kDatagramEncryptionMode) {
            // Only a listener with a key fits here, so the key read below is not empty.
            master = serverFor(ListenerOptions::MASTER, ListenerOptions::RELIABLE_UDP, true);
            if (master) {
                Corvane::Common::Dictionary<uint8_t, Object> encryption;
                encryption.put(0, ValueObject<uint8_t>(kDatagramEncryptionMode));
                const std::vector<uint8_t>& key = master->listener.key;
                encryption.put(1, ValueObject<const uint8_t*>(key.data(), int(key.size())));
                answer.put(192,
                           ValueObject<Corvane::Common::Dictionary<uint8_t, Object>>(encryption));
            }
        } else if (mode == 0) {
            // Protocols 1, 4 and 5 pick TCP, WS and WSS; any other number, and an absent one read
            // as 0, picks reliable UDP.
            const ListenerOptions::Kind wanted = protocol == 1   ? ListenerOptions::TCP
                                                 : protocol == 4 ? ListenerOptions::WS
                                                 : protocol == 5 ? ListenerOptions::WSS
                                                                 : ListenerOptions::RELIABLE_UDP;
            master = serverFor(ListenerOptions::MASTER, wanted, false);
        } else {
            return Response(code, Code::INVALID_REQUEST, JString(L"unsupported encryption mode"));
        }
    } else {
        // Plain AUTHENTICATE is not asked for a protocol, so the master server has the same kind
        // of transport as this name server.
        master = serverFor(ListenerOptions::MASTER, kind, false);
    }
    if (!master)
        return Response(code, Code::INVALID_REQUEST,
                        JString(L"no master server for that protocol"));
    // Drawn only after the last refusal, so a failed request leaves no secret in mSecrets.
    const JString secret = newSecret();
    answer.put(P::SECRET, ValueObject<JString>(secret));
    answer.put(196, ValueObject<JString>(JString(kCluster)));
    answer.put(Op::AUTHENTICATE, ValueObject<JString>(JString(master->address().c_str())));
    logLine("%s: authenticated; a secret issued, master server %s", roleName(ListenerOptions::NAME),
            master->address().c_str());
    return Response(code, 0, JString(), answer);
}

// The secret of the init's connect data or of operation 230; on a master
// server without a secret, the application id (the client came there first).
Response MatchmakingService::authenticate(Client& client, uint8_t code, const Object* secret)
{
    const JString text = secret ? MM::readString(*secret) : JString();
    // The secret is looked up, not used up, so the same one opens the master server and afterwards
    // the game server. An empty text is turned away before the look-up.
    if (text.length() && mSecrets.count(keyOf(text))) {
        client.authenticated = true;
        return Response(code, 0, JString());
    }
    logLine("%s: an unknown secret refused", roleName(client.server->listener.server));
    return Response(code, Code::INVALID_AUTHENTICATION, JString(L"unknown secret"));
}

Response MatchmakingService::masterOperation(Client& client, const Request& request)
{
    const uint8_t code = request.getOperationCode();
    const Parameters& parameters = request.getParameters();
    switch (code) {
    case Op::JOIN_LOBBY:
        // Remembered for later requests of this client that name no lobby; reserve() falls back on
        // it.
        client.lobby = textOf(parameters, P::LOBBY_NAME);
        client.lobbyType = byteOf(parameters, P::LOBBY_TYPE);
        return Response(code, 0, JString());
    case Op::LEAVE_LOBBY:
        client.lobby = JString();
        client.lobbyType = 0;
        return Response(code, 0, JString());
    case Op::CREATE_ROOM:
    case Op::JOIN_ROOM:
        return reserve(client, request, false);
    case Op::JOIN_RANDOM_ROOM:
        return reserve(client, request, true);
    default:
        return Response(code, Code::UNKNOWN_OPERATION, JString(L"unknown operation"));
    }
}

// Where a create or join goes: the game server of the master's own kind, and
// the room, reserved there when it is new.
Response MatchmakingService::reserve(Client& client, const Request& request, bool random)
{
    const uint8_t code = request.getOperationCode();
    const Parameters& parameters = request.getParameters();
    // Done first, so that a lapsed reservation neither blocks its name nor turns up in a random
    // match.
    forgetStaleReservations();
    // Kind and encryption are those of this master listener: a client on encrypted reliable UDP is
    // sent on to encrypted reliable UDP.
    const Server* game =
        serverFor(ListenerOptions::GAME, client.server->listener.kind, client.server->encrypted());
    if (!game)
        return Response(code, Code::INVALID_REQUEST, JString(L"no game server"));
    // A join with mode 1 may create the room too; with mode 0 or none the room has to exist.
    const bool create =
        code == Op::CREATE_ROOM || byteOf(parameters, P::JOIN_MODE) == kJoinCreateIfNotExists;
    // The presence of the name decides for both values, so a lobby type from the request is never
    // paired with the client's own lobby, or the other way round.
    const JString lobby =
        parameter(parameters, P::LOBBY_NAME) ? textOf(parameters, P::LOBBY_NAME) : client.lobby;
    const uint8_t lobbyType =
        parameter(parameters, P::LOBBY_NAME) ? byteOf(parameters, P::LOBBY_TYPE) : client.lobbyType;
    JString name = textOf(parameters, P::ROOM_NAME);
    Room* room = nullptr;
    if (random) {
        const Hashtable expected = tableOf(parameters, P::GAME_PROPERTIES);
        for (auto& [key, candidate] : mRooms) {
            const Hashtable& props = candidate.properties;
            // Besides being in the same lobby, a candidate must be visible, open and not full; a
            // room that is only reserved qualifies when its limit leaves space for a second
            // player.
            bool fits = candidate.lobby == lobby && candidate.lobbyType == lobbyType &&
                        flag(props, RoomKey::IS_VISIBLE, true) &&
                        !roomRefusal(candidate, code).getReturnCode();
            // Each expected property must be there with an equal value; with none expected, the
            // first room that got this far is taken.
            for (unsigned i = 0; fits && i < expected.getSize(); ++i) {
                const Object* have = props.getValue(expected.getKeys()[i]);
                fits = have && *have == expected[i];
            }
            if (fits) {
                room = &candidate;
                name = candidate.name;
                break;
            }
        }
        // A random join that may create goes on with room still null and ends in the creation
        // below.
        if (!room && !create)
            return Response(code, Code::NO_MATCH, JString(L"no room matches"));
    } else {
        room = findRoom(name);
    }
    if (!room && !name.length())
        name = newRoomName();
    if (startsWith(name, kMasterRefusesPrefix))
        return Response(code, Code::REFUSED_ROOM_NAME,
                        JString(L"the master server refuses this room name"));
    // A bare reservation counts as existing here, so of two creates of one name at the master
    // server the second is refused.
    if (room && code == Op::CREATE_ROOM)
        return Response(code, Code::ROOM_EXISTS, JString(L"a room of that name exists"));
    if (!room && !create)
        return Response(code, Code::NO_SUCH_ROOM, JString(L"no room of that name"));
    if (room && code != Op::CREATE_ROOM) {
        if (const Response refusal = roomRefusal(*room, code); refusal.getReturnCode())
            return refusal;
    }
    if (!room) {
        Room fresh;
        fresh.name = name;
        fresh.lobby = lobby;
        fresh.lobbyType = lobbyType;
        // A random join uses GAME_PROPERTIES as its filter, so the properties for a new room come
        // in PROPERTIES instead.
        fresh.properties =
            roomPropertiesOf(tableOf(parameters, random ? P::PROPERTIES : P::GAME_PROPERTIES));
        // enterRoom clears this when the first player arrives; until then reservedAt decides when
        // the room is forgotten.
        fresh.reserved = true;
        fresh.reservedAt = getTimeMs();
        room = &mRooms.emplace(keyOf(name), std::move(fresh)).first->second;
    }
    Parameters answer;
    answer.put(Op::AUTHENTICATE, ValueObject<JString>(JString(game->address().c_str())));
    answer.put(P::ROOM_NAME, ValueObject<JString>(name));
    return Response(code, 0, JString(), answer);
}

// True means that answer is to be sent, false that the request leads to events alone, as for
// RAISE_EVENT. answer comes in filled with "unknown operation", which the default case leaves as
// it is.
bool MatchmakingService::gameOperation(MessageLink& link, Client& client, const Request& request,
                                       const Delivery& how, Response& answer)
{
    const uint8_t code = request.getOperationCode();
    if (code == Op::CREATE_ROOM || code == Op::JOIN_ROOM) {
        answer = enterRoom(link, client, request);
        return true;
    }
    if (code == Op::CHANGE_GROUPS) {
        answer = Response(code, 0, JString());
        return true;
    }
    // Guards the handlers below: setProperties and raiseEvent look the room up with at(), which
    // throws for a missing key.
    if (client.room.empty()) {
        answer = Response(code, Code::NOT_ALLOWED, JString(L"in no room"));
        return true;
    }
    switch (code) {
    case Op::LEAVE_ROOM:
        leaveRoom(link, client);
        answer = Response(code, 0, JString());
        return true;
    case Op::SET_PROPERTIES:
        answer = setProperties(client, request);
        return true;
    case Op::RAISE_EVENT:
        raiseEvent(client, request, how);
        return false;
    default:
        return true;
    }
}

Response MatchmakingService::enterRoom(MessageLink& link, Client& client, const Request& request)
{
    const uint8_t code = request.getOperationCode();
    const Parameters& parameters = request.getParameters();
    // A client has one room at most, since Client holds a single room key that leaveRoom and the
    // handlers rely on.
    if (!client.room.empty())
        return Response(code, Code::NOT_ALLOWED, JString(L"already in a room"));
    const JString name = textOf(parameters, P::ROOM_NAME);
    if (!name.length())
        return Response(code, Code::INVALID_REQUEST, JString(L"no room name"));
    if (startsWith(name, kGameRefusesPrefix))
        return Response(code, Code::REFUSED_ROOM_NAME,
                        JString(L"the game server refuses this room name"));
    const bool create =
        code == Op::CREATE_ROOM || byteOf(parameters, P::JOIN_MODE) == kJoinCreateIfNotExists;
    Room* room = findRoom(name);
    // A room without players is one the master server reserved, and the create that follows the
    // reservation must get in; only an occupied room is a clash.
    if (room && !room->players.empty() && code == Op::CREATE_ROOM)
        return Response(code, Code::ROOM_EXISTS, JString(L"a room of that name exists"));
    if (!room && !create)
        return Response(code, Code::NO_SUCH_ROOM, JString(L"no room of that name"));
    if (!room) {
        Room fresh;
        fresh.name = name;
        fresh.lobby = textOf(parameters, P::LOBBY_NAME);
        fresh.lobbyType = byteOf(parameters, P::LOBBY_TYPE);
        room = &mRooms.emplace(keyOf(name), std::move(fresh)).first->second;
        room->reserved = true;
    }
    // An empty room skips roomRefusal, because the reservation would count against its own
    // creator: with a limit of 1 the first player would find the room full.
    if (room->players.empty()) {
        // The first player brings the room's properties (a reservation of
        // the master server keeps its lobby).
        const Hashtable requested = tableOf(parameters, P::GAME_PROPERTIES);
        if (requested.getSize())
            room->properties = roomPropertiesOf(requested);
    } else if (const Response refusal = roomRefusal(*room, code); refusal.getReturnCode()) {
        return refusal;
    }
    room->reserved = false;
    Player player;
    // Numbers only go up while the room exists, so a number is not given to a second player.
    player.number = room->nextNumber++;
    player.link = &link;
    player.properties =
        Corvane::Matchmaking::dropNullValues(tableOf(parameters, P::PLAYER_PROPERTIES));
    // 0 stands for no master client, so the first player takes the part.
    if (!room->masterClient)
        room->masterClient = player.number;
    // Added before the lists are built, so the newcomer is in its own answer and in the number
    // list of the join event.
    room->players.push_back(player);
    client.room = keyOf(name);
    client.number = player.number;
    logLine("game server: player %d enters room \"%ls\" (%zu players)", player.number, name.cstr(),
            room->players.size());

    // A copy, so that the master client id goes to the client without being stored among the
    // room's properties.
    Hashtable properties = room->properties;
    properties.put(Corvane::Common::makeKeyObject(uint8_t(RoomKey::MASTER_CLIENT_ID)),
                   Corvane::Common::makeValueObject(room->masterClient));
    Hashtable players;
    std::vector<int> numbers;
    for (const Player& p : room->players) {
        players.put(Corvane::Common::makeKeyObject(p.number),
                    Corvane::Common::makeValueObject(p.properties));
        numbers.push_back(p.number);
    }
    const Object numberList(ValueObject<const int*>(numbers.data(), int(numbers.size())));
    Parameters answer;
    answer.put(P::ACTOR_NR, ValueObject<int>(player.number));
    answer.put(P::GAME_PROPERTIES, ValueObject<Hashtable>(properties));
    answer.put(P::PLAYER_PROPERTIES, ValueObject<Hashtable>(players));
    answer.put(P::ACTOR_LIST, numberList);

    Parameters joined;
    joined.put(P::ACTOR_NR, ValueObject<int>(player.number));
    joined.put(P::PLAYER_PROPERTIES, ValueObject<Hashtable>(player.properties));
    joined.put(P::ACTOR_LIST, numberList);
    sendToPlayers(*room, EventData(kJoinEvent, joined), Delivery(), &link);
    return Response(code, 0, JString(), answer);
}

Response MatchmakingService::setProperties(Client& client, const Request& request)
{
    const Parameters& parameters = request.getParameters();
    Room& room = mRooms.at(client.room);
    const Hashtable changes = tableOf(parameters, P::PROPERTIES);
    const int target = intOf(parameters, P::ACTOR_NR);
    Hashtable* properties = &room.properties;
    if (target) {
        auto player = std::find_if(room.players.begin(), room.players.end(),
                                   [&](const Player& p) { return p.number == target; });
        if (player == room.players.end())
            return Response(Op::SET_PROPERTIES, Code::INVALID_REQUEST,
                            JString(L"no player of that number"));
        properties = &player->properties;
    }
    const Hashtable expected = tableOf(parameters, P::EXPECTED_VALUES);
    // The comparison runs to its end before anything is changed, so a refusal leaves the table as
    // it was. If a client expects 3 and the table holds 4, or nothing, the request fails; with no
    // expected values the loop does not run and the changes go through.
    for (unsigned i = 0; i < expected.getSize(); ++i) {
        const Object* have = properties->getValue(expected.getKeys()[i]);
        if (!have || !(*have == expected[i]))
            return Response(Op::SET_PROPERTIES, Code::EXPECTED_VALUES_DIFFER,
                            JString(L"the expected values differ"));
    }
    for (unsigned i = 0; i < changes.getSize(); ++i) {
        // A null value deletes the key, as dropNullValues does at creation. The event below still
        // carries the null, which tells the players of the removal.
        if (changes[i].getType() == Corvane::Common::TypeCode::NULL_TYPE)
            properties->remove(changes.getKeys()[i]);
        else
            properties->put(changes.getKeys()[i], changes[i]);
    }
    Parameters event;
    event.put(kPropertiesEvent, ValueObject<int>(target));
    event.put(P::PROPERTIES, ValueObject<Hashtable>(changes));
    // No player is left out: the sender gets the event too, posted before its answer is sent.
    sendToPlayers(room, EventData(kPropertiesEvent, event), Delivery(), nullptr);
    return Response(Op::SET_PROPERTIES, 0, JString());
}

// The event goes to the listed players (the sender too when listed), else by
// receiver group: 0 the others, 1 all, 2 the master client.
void MatchmakingService::raiseEvent(Client& client, const Request& request, const Delivery& how)
{
    const Parameters& parameters = request.getParameters();
    const Room& room = mRooms.at(client.room);
    Parameters content;
    if (const Object* data = parameter(parameters, P::DATA))
        content.put(P::DATA, *data);
    content.put(P::ACTOR_NR, ValueObject<int>(client.number));
    const EventData event(byteOf(parameters, P::CODE), content);
    const std::vector<int> targets = intsOf(parameters, P::ACTOR_LIST);
    const uint8_t group = byteOf(parameters, P::RECEIVER_GROUP);
    const Delivery delivery{how.channel, how.reliable, false};
    for (const Player& p : room.players) {
        // Say player 2 of 1, 2 and 3 raises an event and player 1 is the master client. Group 0
        // reaches 1 and 3, group 1 reaches 1, 2 and 3, group 2 reaches 1; a list of 2 and 3
        // reaches those two whatever the group. Other group values act like 0.
        const bool to = !targets.empty()
                            ? std::find(targets.begin(), targets.end(), p.number) != targets.end()
                        : group == 1 ? true
                        : group == 2 ? p.number == room.masterClient
                                     : p.number != client.number;
        if (to)
            p.link->postEvent(event, delivery);
    }
}

void MatchmakingService::leaveRoom(MessageLink& link, Client& client)
{
    if (client.room.empty())
        return;
    // The look-up has to come before clear(), which empties the key it uses.
    auto found = mRooms.find(client.room);
    client.room.clear();
    if (found == mRooms.end())
        return;
    Room& room = found->second;
    std::erase_if(room.players, [&](const Player& p) { return p.link == &link; });
    logLine("game server: player %d leaves room \"%ls\" (%zu players)", client.number,
            room.name.cstr(), room.players.size());
    // The last player takes the room along. The return matters because room refers to the entry
    // just erased.
    if (room.players.empty()) {
        mRooms.erase(found);
        return;
    }
    // Players are kept in order of entry, so the part passes to the one who has been there
    // longest: of 1, 2 and 3, when 1 leaves, 2 takes over.
    if (room.masterClient == client.number)
        room.masterClient = room.players.front().number;
    Parameters left;
    left.put(P::ACTOR_NR, ValueObject<int>(client.number));
    left.put(P::IS_COMING_BACK, ValueObject<bool>(false));
    left.put(kMasterClientParameter, ValueObject<int>(room.masterClient));
    sendToPlayers(room, EventData(kLeaveEvent, left), Delivery(), &link);
}

// except may be null, and then the whole room gets the event. The posting happens under mLock, so
// postEvent must not call back into the service.
void MatchmakingService::sendToPlayers(const Room& room, const EventData& event,
                                       const Delivery& how, const MessageLink* except)
{
    for (const Player& p : room.players)
        if (p.link != except)
            p.link->postEvent(event, how);
}

const MatchmakingService::Server* MatchmakingService::serverFor(ListenerOptions::Server role,
                                                                ListenerOptions::Kind kind,
                                                                bool encrypted) const
{
    // The first match in order of adding wins. A port of 0 means that none has been set yet, and
    // such a listener is not handed out.
    for (const std::unique_ptr<Server>& s : mServers)
        if (s->listener.server == role && s->listener.kind == kind && s->encrypted() == encrypted &&
            s->port)
            return s.get();
    return nullptr;
}

MatchmakingService::Room* MatchmakingService::findRoom(const JString& name)
{
    auto found = mRooms.find(keyOf(name));
    return found == mRooms.end() ? nullptr : &found->second;
}

void MatchmakingService::forgetStaleReservations()
{
    const int now = getTimeMs();
    std::erase_if(mRooms, [&](const auto& entry) {
        // With a reservation at 1000 ms, the room is still there at 61000 (60000 is not above the
        // limit) and goes at 61001. Rooms with a player have reserved unset and stay.
        return entry.second.reserved && elapsedMs(now, entry.second.reservedAt) > kReservationMs;
    });
}

JString MatchmakingService::newSecret()
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The low four bits of each draw pick one of the 16 digits: a draw ending in binary 1010 gives
    // "a".
    for (int i = 0; i < 48; ++i)
        text += digits[mRandom() & 15];
    JString secret(text.c_str());
    mSecrets[keyOf(secret)] = getTimeMs();
    return secret;
}

JString MatchmakingService::newRoomName()
{
    std::string text = "room-" + std::to_string(++mRoomCounter);
    // Clients choose names as well, so a taken one is skipped: with the counter at 4 and "room-5"
    // in use, the result is "room-6".
    while (mRooms.count(std::wstring(text.begin(), text.end())))
        text = "room-" + std::to_string(++mRoomCounter);
    return JString(text.c_str());
}

} // namespace standin
