/*
 * Builds the request for each operation a client can ask for and passes it to a RequestSink. An op
 * function checks its arguments, collects values under byte parameter codes, and goes through
 * send, which adds the operation code and the delivery settings. A false result means that a check
 * refused the arguments or that the sink's sendRequest returned false. The three room builders are
 * separate functions that do not check lobby names; the op functions do that before calling them.
 * Nothing is kept between calls, so each request depends on its arguments alone.
 */
#include "Matchmaking/Internal/Requests.h"

#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"

namespace Corvane::Matchmaking::Internal::Requests {

using Common::Object;
using Common::DebugLevel::ERRORS;
using Common::DebugLevel::INFO;
using Nimbra::OperationRequest;
namespace P = ParameterCode;
namespace Op = OperationCode;

namespace {

// Joins two adjacent literals, so name has to be a wide string literal and not a variable.
#define PEER_FUNCTION(name) L"Corvane::Matchmaking::Peer::" name
// A macro rather than a function so that __LINE__ gives the line of the failed check. At least the
// format text must follow the function name.
#define REQUEST_LOG(sink, level, function, ...)                                                    \
    Common::Logger::log((sink).requestLogger(), level, CV_WFILE, function, true, __LINE__,         \
                        __VA_ARGS__)

const wchar_t* const kLobbyNameMessage =
    L"The name of a lobby with a non-default type cannot be an empty string.";

// T is deduced from the argument, hence the nByte casts on code constants at the call sites. A
// value that already is an Object goes straight to parameters.put instead, which avoids wrapping
// it a second time.
template <class T> void add(Parameters& parameters, nByte code, const T& value)
{
    parameters.put(code, Common::makeValueObject(value));
}

// An empty vector still gives an array object, with length 0. Callers that want the parameter left
// out must test the size themselves.
template <class T> Object arrayOf(const Common::JVector<T>& elements)
{
    return Object(Common::ValueObject<T*>(elements.getDataPointer(), int(elements.getSize())));
}

// Reliable on channel 0 without encryption, unless an operation says otherwise.
bool send(RequestSink& sink, nByte code, const Parameters& parameters, bool reliable = true,
          nByte channel = 0, bool encrypt = false)
{
    return sink.sendRequest(OperationRequest(code, parameters), reliable, channel, encrypt);
}

// A non-default lobby type needs a lobby name.
bool lobbyIsNamed(RequestSink& sink, const wchar_t* function, const JString& name, nByte type)
{
    // Only the pair of empty name and non-default type is refused. An empty name with the default
    // type passes, and so does a named lobby of whatever type.
    if (name.length() == 0 && type != LobbyType::DEFAULT) {
        REQUEST_LOG(sink, ERRORS, function, L"%ls", kLobbyNameMessage);
        return false;
    }
    return true;
}

// Sends mostly what departs from the defaults: a room that is open, visible and without a player
// limit gets none of those three entries.
void addRoomProperties(Parameters& parameters, const RoomOptions& options, bool joinRandom)
{
    // The custom properties come first under string keys and the built-in ones are added under
    // byte keys, so a custom property cannot take the place of a built-in one.
    Hashtable room = keepStringKeys(options.getCustomRoomProperties());
    if (!options.getIsOpen())
        room.put(nByte(RoomProperty::IS_OPEN), false);
    if (!options.getIsVisible())
        room.put(nByte(RoomProperty::IS_VISIBLE), false);
    if (options.getMaxPlayers())
        room.put(nByte(RoomProperty::MAX_PLAYERS), options.getMaxPlayers());
    if (options.getDirectMode())
        room.put(nByte(RoomProperty::DIRECT_MODE), options.getDirectMode());
    // Written even when the list is empty, as an array of length 0. The value is already an Object
    // here, so the key is wrapped explicitly too.
    room.put(Common::makeKeyObject(nByte(RoomProperty::PROPS_LISTED_IN_LOBBY)),
             arrayOf(options.getPropsListedInLobby()));
    // A random join needs GAME_PROPERTIES for the filter that rooms must match, so the properties
    // of a room it may create travel under PROPERTIES instead.
    add(parameters, joinRandom ? P::PROPERTIES : P::GAME_PROPERTIES, room);
}

// The parameters every room operation shares; options null when the
// operation creates no room.
void addRoomCreation(Parameters& parameters, const RoomOptions* options,
                     const Hashtable* playerProperties, const Names& expectedUsers, bool joinRandom)
{
    // Null on a random join. The size is tested after filtering, so a table without string keys
    // sends no player properties at all.
    if (playerProperties) {
        const Hashtable custom = keepStringKeys(*playerProperties);
        if (custom.getSize())
            add(parameters, P::PLAYER_PROPERTIES, custom);
    }
    add(parameters, P::BROADCAST, true);
    if (options) {
        addRoomProperties(parameters, *options, joinRandom);
        add(parameters, P::CLEANUP_CACHE_ON_LEAVE, true);
        // The type is nested under the name: without a lobby name in the options, neither
        // parameter is written.
        if (options->getLobbyName().length()) {
            add(parameters, P::LOBBY_NAME, options->getLobbyName());
            if (options->getLobbyType())
                add(parameters, P::LOBBY_TYPE, options->getLobbyType());
        }
        // -1 is a valid setting beside the positive ones, while 0 and other negatives are left
        // out. For example 5000 and -1 are sent, 0 and -2 are not.
        if (options->getPlayerTtl() > 0 || options->getPlayerTtl() == -1)
            add(parameters, P::PLAYER_TTL, options->getPlayerTtl());
        // Unlike the player's value, -1 has no meaning of its own here and is left out like 0.
        if (options->getEmptyRoomTtl() > 0)
            add(parameters, P::EMPTY_ROOM_TTL, options->getEmptyRoomTtl());
        add(parameters, P::CHECK_USER_ON_JOIN, true);
        if (options->getSuppressRoomEvents())
            add(parameters, P::SUPPRESS_ROOM_EVENTS, true);
        // Null and empty differ: a null list leaves the parameter out, an empty one is sent as an
        // array of length 0.
        if (options->getPlugins())
            parameters.put(P::PLUGINS, arrayOf(*options->getPlugins()));
        // The REMOVE and ADD codes are shared with opChangeGroups, where they carry group lists.
        // The operation code decides how they are read, so both uses can stand side by side.
        if (options->getPublishUserID())
            add(parameters, P::REMOVE, true);
    }
    if (expectedUsers.getSize())
        parameters.put(P::ADD, arrayOf(expectedUsers));
}

// The custom authentication: nothing for type 255.
void addCustomAuthentication(Parameters& parameters, const AuthenticationValues& values)
{
    if (values.getType() == 255)
        return;
    // Once past the check above, the type is sent even when it is 0, while empty parameters and
    // null data are left out.
    add(parameters, P::CLIENT_AUTHENTICATION_TYPE, values.getType());
    if (values.getParameters().length())
        add(parameters, P::CLIENT_AUTHENTICATION_PARAMETERS, values.getParameters());
    if (values.getData().getType() != Common::TypeCode::NULL_TYPE)
        parameters.put(P::CLIENT_AUTHENTICATION_DATA, values.getData());
}

// What both authentications send first.
void addApplication(Parameters& parameters, const JString& appID, const JString& appVersion,
                    const AuthenticationValues& values, const JString& regionCode)
{
    // The ID and version are written even when empty. The region and the user ID go in only when
    // they have text.
    add(parameters, P::APPLICATION_ID, appID);
    add(parameters, P::APPLICATION_VERSION, appVersion);
    if (regionCode.length())
        add(parameters, P::REGION, regionCode);
    if (values.getUserID().length())
        add(parameters, P::USER_ID, values.getUserID());
    addCustomAuthentication(parameters, values);
}

// The whole flags byte depends on the HTTP forward flag: without it the other flags are dropped
// too. Use addAuthCookie where the cookie is wanted without forwarding.
void addWebFlags(Parameters& parameters, const WebFlags& webFlags)
{
    if (webFlags.getHttpForward())
        add(parameters, P::WEB_FLAGS, webFlags.getFlags());
}

// The flags byte that asks for the authentication cookie alone.
void addAuthCookie(Parameters& parameters, bool sendAuthCookie)
{
    if (sendAuthCookie)
        add(parameters, P::WEB_FLAGS, nByte(WebFlags::SEND_AUTH_COOKIE));
}

// A property change of the room, or of the player playerNr points at.
bool sendProperties(RequestSink& sink, const Hashtable& properties, const int* playerNr,
                    const Hashtable& expectedProperties, const WebFlags& webFlags)
{
    Parameters parameters;
    add(parameters, P::PROPERTIES, properties);
    // The presence of this parameter is what tells a player's change from a room's. The number
    // comes by pointer so that no player number has to be reserved to mean the room.
    if (playerNr)
        add(parameters, P::ACTOR_NR, *playerNr);
    add(parameters, P::BROADCAST, true);
    if (expectedProperties.getSize())
        add(parameters, P::EXPECTED_VALUES, expectedProperties);
    addWebFlags(parameters, webFlags);
    return send(sink, Op::SET_PROPERTIES, parameters);
}

} // namespace

// Always passes the options, since this operation always describes a new room. An empty room name
// is left out rather than sent as an empty text.
Parameters createRoomParameters(const JString& roomName, const RoomOptions& options,
                                const Hashtable& customLocalPlayerProperties,
                                const Names& expectedUsers)
{
    Parameters parameters;
    addRoomCreation(parameters, &options, &customLocalPlayerProperties, expectedUsers, false);
    if (roomName.length())
        add(parameters, P::ROOM_NAME, roomName);
    return parameters;
}

Parameters joinRoomParameters(const JString& roomName, const RoomOptions& options,
                              const Hashtable& customLocalPlayerProperties, bool createIfNotExists,
                              bool rejoin, int cacheSliceIndex, const Names& expectedUsers)
{
    Parameters parameters;
    // A plain join or a rejoin passes null, so the lobby, the time-to-live values and the room
    // properties in options are not sent.
    addRoomCreation(parameters, createIfNotExists ? &options : nullptr,
                    &customLocalPlayerProperties, expectedUsers, false);
    // Written without a length test because opJoinRoom refuses an empty name before it gets here.
    add(parameters, P::ROOM_NAME, roomName);
    // Creating takes precedence: with both createIfNotExists and rejoin set, only
    // CREATE_IF_NOT_EXISTS is sent. With neither set there is no join mode parameter.
    if (createIfNotExists)
        add(parameters, P::JOIN_MODE, nByte(JoinMode::CREATE_IF_NOT_EXISTS));
    else if (rejoin)
        add(parameters, P::JOIN_MODE, nByte(JoinMode::REJOIN_ONLY));
    // Index 0 and negative values are left out.
    if (cacheSliceIndex > 0)
        add(parameters, P::CACHE_SLICE_INDEX, cacheSliceIndex);
    return parameters;
}

// Can carry two property tables: customRoomProperties and maxPlayers describe the room searched
// for, options the room to create when none is found.
Parameters joinRandomRoomParameters(const JString& roomName, const RoomOptions& options,
                                    bool createIfNotExists, const Hashtable& customRoomProperties,
                                    nByte maxPlayers, nByte matchmakingMode,
                                    const JString& lobbyName, nByte lobbyType,
                                    const JString& sqlLobbyFilter, const Names& expectedUsers)
{
    Parameters parameters;
    // The null player properties mean that a random join sends none; the last argument moves the
    // new room's properties out of the way of the filter.
    addRoomCreation(parameters, createIfNotExists ? &options : nullptr, nullptr, expectedUsers,
                    true);
    if (roomName.length())
        add(parameters, P::ROOM_NAME, roomName);
    if (createIfNotExists)
        add(parameters, P::JOIN_MODE, nByte(JoinMode::CREATE_IF_NOT_EXISTS));
    // The filter is sent only if something is left in it. With no string keys and maxPlayers 0
    // there is no GAME_PROPERTIES; with maxPlayers 4 alone it holds that single entry.
    Hashtable expected = keepStringKeys(customRoomProperties);
    if (maxPlayers)
        expected.put(nByte(RoomProperty::MAX_PLAYERS), maxPlayers);
    if (expected.getSize())
        add(parameters, P::GAME_PROPERTIES, expected);
    if (matchmakingMode)
        add(parameters, P::MATCHMAKING_TYPE, matchmakingMode);
    // Has to follow addRoomCreation, which may already have put the options' lobby under the same
    // code. With lobby "a" in the options and "b" here, "b" is the one put last.
    if (lobbyName.length())
        add(parameters, P::LOBBY_NAME, lobbyName);
    if (lobbyType)
        add(parameters, P::LOBBY_TYPE, lobbyType);
    // The DATA code carries the SQL filter here and the event's content in opRaiseEvent.
    if (sqlLobbyFilter.length())
        add(parameters, P::DATA, sqlLobbyFilter);
    return parameters;
}

bool opJoinLobby(RequestSink& sink, const JString& lobbyName, nByte lobbyType)
{
    if (!lobbyIsNamed(sink, PEER_FUNCTION(L"opJoinLobby"), lobbyName, lobbyType))
        return false;
    Parameters parameters;
    // For the default lobby the name is simply left out.
    if (lobbyName.length())
        add(parameters, P::LOBBY_NAME, lobbyName);
    if (lobbyType)
        add(parameters, P::LOBBY_TYPE, lobbyType);
    return send(sink, Op::JOIN_LOBBY, parameters);
}

bool opLeaveLobby(RequestSink& sink)
{
    return send(sink, Op::LEAVE_LOBBY, Parameters());
}

bool opCreateRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                  const Hashtable& customLocalPlayerProperties, const Names& expectedUsers)
{
    if (!lobbyIsNamed(sink, PEER_FUNCTION(L"opCreateRoom"), options.getLobbyName(),
                      options.getLobbyType()))
        return false;
    return send(
        sink, Op::CREATE_ROOM,
        createRoomParameters(roomName, options, customLocalPlayerProperties, expectedUsers));
}

bool opJoinRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                const Hashtable& customLocalPlayerProperties, bool createIfNotExists, bool rejoin,
                int cacheSliceIndex, const Names& expectedUsers)
{
    // The options' lobby is checked even when the room is not to be created and the options are
    // not sent.
    if (!lobbyIsNamed(sink, PEER_FUNCTION(L"opJoinRoom"), options.getLobbyName(),
                      options.getLobbyType()))
        return false;
    if (roomName.length() == 0)
        return false;
    return send(sink, Op::JOIN_ROOM,
                joinRoomParameters(roomName, options, customLocalPlayerProperties,
                                   createIfNotExists, rejoin, cacheSliceIndex, expectedUsers));
}

bool opJoinRandomRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                      bool createIfNotExists, const Hashtable& customRoomProperties,
                      nByte maxPlayers, nByte matchmakingMode, const JString& lobbyName,
                      nByte lobbyType, const JString& sqlLobbyFilter, const Names& expectedUsers)
{
    const wchar_t* const function = PEER_FUNCTION(L"opJoinRandomRoom");
    // Two lobbies are involved: the one a new room would be created in and the one to search. The
    // second check is skipped when the first fails, so at most one error is logged.
    if (!lobbyIsNamed(sink, function, options.getLobbyName(), options.getLobbyType()) ||
        !lobbyIsNamed(sink, function, lobbyName, lobbyType))
        return false;
    return send(sink, Op::JOIN_RANDOM_ROOM,
                joinRandomRoomParameters(roomName, options, createIfNotExists, customRoomProperties,
                                         maxPlayers, matchmakingMode, lobbyName, lobbyType,
                                         sqlLobbyFilter, expectedUsers));
}

bool opLeaveRoom(RequestSink& sink, bool willComeBack, bool sendAuthCookie)
{
    Parameters parameters;
    if (willComeBack)
        add(parameters, P::IS_COMING_BACK, true);
    addAuthCookie(parameters, sendAuthCookie);
    return send(sink, Op::LEAVE_ROOM, parameters);
}

// Has two forms. A cache slice operation sends only the caching code and perhaps a slice index,
// ignoring content, event code, targets and web flags; everything else is a normal event.
bool opRaiseEvent(RequestSink& sink, bool reliable, const Object& content, nByte eventCode,
                  const RaiseEventOptions& options)
{
    Parameters parameters;
    const nByte caching = options.getEventCaching();
    // The range test relies on the slice operations having consecutive codes between these two
    // constants.
    if (caching >= EventCache::SLICE_INC_INDEX && caching <= EventCache::SLICE_PURGE_UP_TO_INDEX) {
        // Work on the cache slices: no event goes out, and it must arrive.
        add(parameters, P::CACHE, caching);
        // Incrementing works without an index; the other slice operations have to name the slice
        // they act on.
        if (caching != EventCache::SLICE_INC_INDEX)
            add(parameters, P::CACHE_SLICE_INDEX, options.getCacheSliceIndex());
        // The caller's reliable argument is overridden with true, but the channel from the options
        // still applies.
        return send(sink, Op::RAISE_EVENT, parameters, true, options.getChannelID());
    }
    parameters.put(P::DATA, content);
    add(parameters, P::CODE, eventCode);
    if (caching)
        add(parameters, P::CACHE, caching);
    // The three ways to choose receivers exclude each other, in this order: player list, interest
    // group, receiver group. With two target players and interest group 5, only the player list is
    // sent. With none set, no target parameter is written.
    if (options.getNumTargetPlayers() > 0)
        parameters.put(P::ACTOR_LIST,
                       Object(Common::ValueObject<int*>(options.getTargetPlayers(),
                                                        options.getNumTargetPlayers())));
    else if (options.getInterestGroup())
        add(parameters, P::INTEREST_GROUP, options.getInterestGroup());
    else if (options.getReceiverGroup())
        add(parameters, P::RECEIVER_GROUP, options.getReceiverGroup());
    addWebFlags(parameters, options.getWebFlags());
    return send(sink, Op::RAISE_EVENT, parameters, reliable, options.getChannelID());
}

bool opAuthenticate(RequestSink& sink, const JString& appID, const JString& appVersion,
                    bool encrypted, const AuthenticationValues& authenticationValues,
                    bool lobbyStats, const JString& regionCode)
{
    Parameters parameters;
    // Added ahead of the branch below, so it accompanies the token as well as the full set of
    // application values.
    if (lobbyStats)
        add(parameters, P::LOBBY_STATS, true);
    bool encrypt = encrypted;
    if (authenticationValues.getSecret().length()) {
        // The server's token stands for everything else, and it expects it in the clear.
        add(parameters, P::SECRET, authenticationValues.getSecret());
        encrypt = false;
    } else {
        addApplication(parameters, appID, appVersion, authenticationValues, regionCode);
    }
    // Logged before sending, so the entry appears even if the sink then returns false. The text is
    // fixed and carries no token, user ID or application ID.
    REQUEST_LOG(sink, INFO, PEER_FUNCTION(L"opAuthenticate"),
                L"sending the authentication request");
    return send(sink, Op::AUTHENTICATE, parameters, true, 0, encrypt);
}

bool opAuthenticateOnce(RequestSink& sink, const JString& appID, const JString& appVersion,
                        nByte connectionProtocol, nByte encryptionMode,
                        const AuthenticationValues& authenticationValues, bool lobbyStats,
                        const JString& regionCode)
{
    Parameters parameters;
    addApplication(parameters, appID, appVersion, authenticationValues, regionCode);
    // Lobby statistics go inside a nested dictionary here, under the same code that opAuthenticate
    // uses at the top level. The dictionary is left out when it is empty.
    Common::Dictionary<Object, Object> settings;
    if (lobbyStats)
        settings.put(Common::makeKeyObject(nByte(P::LOBBY_STATS)), Common::makeValueObject(true));
    if (settings.getSize())
        add(parameters, P::LOBBY_STATS_SETTINGS, settings);
    add(parameters, P::ENCRYPTION_MODE, encryptionMode);
    add(parameters, P::EXPECTED_PROTOCOL, connectionProtocol);
    REQUEST_LOG(sink, INFO, PEER_FUNCTION(L"opAuthenticateOnce"),
                L"sending the authentication request");
    // Encryption is not the caller's choice here, unlike in opAuthenticate.
    return send(sink, Op::AUTHENTICATE_ONCE, parameters, true, 0, true);
}

bool opFindFriends(RequestSink& sink, const JString* friendsToFind, short count)
{
    // friendsToFind must point to at least count names, since the array object is built from the
    // bare pointer and the count.
    if (!friendsToFind || count <= 0)
        return false;
    Parameters parameters;
    parameters.put(P::FIND_FRIENDS_REQUEST_LIST,
                   Object(Common::ValueObject<JString*>(friendsToFind, count)));
    return send(sink, Op::FIND_FRIENDS, parameters);
}

bool opLobbyStats(RequestSink& sink, const Common::JVector<LobbyStatsRequest>& lobbiesToQuery)
{
    Parameters parameters;
    // An empty list is a valid request and is sent without parameters.
    if (lobbiesToQuery.getSize()) {
        Names names;
        Common::JVector<nByte> types;
        for (unsigned i = 0; i < lobbiesToQuery.getSize(); ++i) {
            const LobbyStatsRequest& lobby = lobbiesToQuery[i];
            // One refused entry gives up the whole request, including the entries already
            // collected.
            if (!lobbyIsNamed(sink, PEER_FUNCTION(L"opLobbyStats"), lobby.getName(),
                              lobby.getType()))
                return false;
            // The two arrays are parallel: names[i] belongs to types[i]. An unnamed default lobby
            // therefore adds an empty name instead of being skipped, which would shift the later
            // pairs.
            names.addElement(lobby.getName());
            types.addElement(lobby.getType());
        }
        parameters.put(P::LOBBY_NAME, arrayOf(names));
        parameters.put(P::LOBBY_TYPE, arrayOf(types));
    }
    return send(sink, Op::LOBBY_STATS, parameters);
}

// A null list leaves its parameter out, while an empty list is sent as an array of length 0, so
// the two make different requests.
bool opChangeGroups(RequestSink& sink, const Common::JVector<nByte>* groupsToRemove,
                    const Common::JVector<nByte>* groupsToAdd)
{
    Parameters parameters;
    if (groupsToRemove)
        parameters.put(P::REMOVE, arrayOf(*groupsToRemove));
    if (groupsToAdd)
        parameters.put(P::ADD, arrayOf(*groupsToAdd));
    return send(sink, Op::CHANGE_GROUPS, parameters);
}

bool opWebRpc(RequestSink& sink, const JString& uriPath, const Object& content, bool sendAuthCookie)
{
    Parameters parameters;
    add(parameters, P::WEB_RPC_URI_PATH, uriPath);
    parameters.put(P::WEB_RPC_PARAMETERS, content);
    addAuthCookie(parameters, sendAuthCookie);
    return send(sink, Op::WEB_RPC, parameters);
}

bool opGetRoomList(RequestSink& sink, const JString& lobby, const JString& sqlLobbyFilter)
{
    const wchar_t* const function = PEER_FUNCTION(L"opGetRoomList");
    // Both texts are required, and the lobby is checked first, so two empty texts log only the
    // lobby error. The lobby type is not an argument because the filter is used with SQL lobbies.
    if (lobby.length() == 0) {
        REQUEST_LOG(sink, ERRORS, function, L"'lobby' cannot be an empty string");
        return false;
    }
    if (sqlLobbyFilter.length() == 0) {
        REQUEST_LOG(sink, ERRORS, function, L"'sqlLobbyFilter' cannot be an empty string");
        return false;
    }
    Parameters parameters;
    add(parameters, P::LOBBY_NAME, lobby);
    add(parameters, P::LOBBY_TYPE, nByte(LobbyType::SQL_LOBBY));
    add(parameters, P::DATA, sqlLobbyFilter);
    return send(sink, Op::GET_ROOM_LIST, parameters);
}

bool opGetRegions(RequestSink& sink, bool encrypted, const JString& appID)
{
    Parameters parameters;
    add(parameters, P::APPLICATION_ID, appID);
    return send(sink, Op::GET_REGIONS, parameters, true, 0, encrypted);
}

bool opSetPropertiesOfPlayer(RequestSink& sink, int playerNr, const Hashtable& properties,
                             const Hashtable& expectedProperties, const WebFlags& webFlags)
{
    // Passing the address of the argument is enough, because sendProperties copies the number into
    // the parameters before it returns.
    return sendProperties(sink, properties, &playerNr, expectedProperties, webFlags);
}

bool opSetPropertiesOfRoom(RequestSink& sink, const Hashtable& properties,
                           const Hashtable& expectedProperties, const WebFlags& webFlags)
{
    return sendProperties(sink, properties, nullptr, expectedProperties, webFlags);
}

} // namespace Corvane::Matchmaking::Internal::Requests
