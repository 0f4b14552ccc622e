// What an application asks of the client besides connecting: lobby and room
// operations, other requests, direct messages, and the room and player
// records.

#include "ClientLog.h"
#include "Common/Serializer.h"
#include "Matchmaking/Client.h"
#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::JVector;
using Common::Object;
using namespace Common::DebugLevel;
using namespace Internal;
namespace CS = ClientState;
namespace OC = Internal::OperationCode;
namespace PC = Internal::ParameterCode;
namespace MM = Common::MemoryManagement;

namespace {

// opLeaveRoom, opRaiseEvent and sendDirect share this text. They pass it as an argument to "%ls",
// not as the format string itself.
const wchar_t kNotInRoom[] = L"no gameroom is currently joined";

// The options as a master server gets them: without custom room properties
// and without the properties listed in the lobby.
RoomOptions forMaster(const RoomOptions& options)
{
    // Works on a copy, because the callers still need the full options afterwards to build the
    // local room with makeRoom.
    RoomOptions out = options;
    out.setCustomRoomProperties(Hashtable());
    out.setPropsListedInLobby(RoomOptions::Names());
    return out;
}

} // namespace

// Returns true when the call is refused, so callers answer with false. The caller passes its own
// name in so that the log entry names the public method and not this helper.
bool Client::refusedInRoom(const wchar_t* function)
{
    // Only IN_ROOM refuses. JOINING_ON_GAME_SERVER passes, so the same operations can be sent
    // again once the client is on the game server.
    if (mState != CS::IN_ROOM)
        return false;
    Common::Logger::log(mLogger, ERRORS, L"Client", function, true, __LINE__,
                        L"already in a gameroom");
    return true;
}

// Returns true when the lobby is refused. An empty name is accepted with the DEFAULT type only,
// while a non-empty name passes with any type.
bool Client::lobbyRefused(const wchar_t* function, const JString& lobbyName, nByte lobbyType)
{
    if (lobbyName.length() || lobbyType == LobbyType::DEFAULT)
        return false;
    Common::Logger::log(mLogger, ERRORS, L"Client", function, true, __LINE__,
                        L"The name of a lobby with a non-default type cannot be an empty string.");
    return true;
}

// Merges the player name into a request that may already hold player properties, as the
// game-server requests do. An empty name leaves the parameters untouched.
void Client::addLocalPlayerName(Nimbra::Parameters& parameters)
{
    const JString& name = getLocalPlayer().getName();
    if (!name.length())
        return;
    const Object* given = parameters.getValue(PC::PLAYER_PROPERTIES);
    Hashtable properties;
    // Both checks must hold before the cast: the value has to be a single hashtable, not an array
    // of them. Otherwise the merge starts from an empty table.
    if (given && given->getType() == Common::TypeCode::HASHTABLE && given->getDimensions() == 0)
        properties = *static_cast<const Hashtable*>(given->getData());
    properties.put(nByte(PlayerProperty::PLAYER_NAME), name);
    // The merged table replaces the earlier entry. Putting a table with just the name here would
    // lose the custom properties added by createRoomParameters or joinRoomParameters.
    parameters.put(PC::PLAYER_PROPERTIES, Common::ValueObject<Hashtable>(properties));
}

// The senders here that build their own parameters go through this method, so they share the same
// delivery arguments. Its result decides whether they may touch the local room record.
bool Client::sendRoomOperation(nByte code, const Nimbra::Parameters& parameters)
{
    return opCustom(Nimbra::OperationRequest(code, parameters), true, 0, false);
}

// Takes ownership of the room and frees the one held before, so references from getJoinedRoom must
// not be kept across this call. The local player outlives the old room, because a room does not
// free it.
void Client::setCurrentRoom(MutableRoom* room)
{
    // The old room goes back to the factory remembered when it was set. The new factory is stored
    // only after that, so a room passed in must come from getMutableRoomFactory().
    if (mCurrentRoom)
        mRoomFactory->destroy(mCurrentRoom);
    mRoomFactory = getMutableRoomFactory();
    mCurrentRoom = room;
    // The local player never points at a freed room.
    if (mLocalPlayer)
        mLocalPlayer->setRoom(room);
}

// Builds the local record of a room about to be created or joined. The caller must hand the result
// to setCurrentRoom, which becomes its owner.
MutableRoom* Client::makeRoom(const JString& name, const RoomOptions& options,
                              const Names& expectedUsers)
{
    Hashtable properties = keepStringKeys(options.getCustomRoomProperties());
    // The byte-keyed values go in after the custom properties, so the settings from the options
    // have the last word on these keys.
    properties.put(nByte(RoomProperty::IS_OPEN), options.getIsOpen());
    properties.put(nByte(RoomProperty::IS_VISIBLE), options.getIsVisible());
    properties.put(nByte(RoomProperty::MAX_PLAYERS), options.getMaxPlayers());
    // The key is left out when no direct mode is set, so the room then sees no DIRECT_MODE entry
    // at all.
    if (options.getDirectMode())
        properties.put(nByte(RoomProperty::DIRECT_MODE), options.getDirectMode());
    return getMutableRoomFactory()->create(name, properties, this, options.getPropsListedInLobby(),
                                           options.getPlayerTtl(), options.getEmptyRoomTtl(),
                                           options.getSuppressRoomEvents(), options.getPlugins(),
                                           options.getPublishUserID(), expectedUsers);
}

// Turns the room record back into options. This works because makeRoom stored the full options,
// including what forMaster strips from the request. The empty string and the 0 are fixed values,
// not read from the room.
RoomOptions Client::currentRoomOptions()
{
    const MutableRoom& room = getJoinedRoom();
    return RoomOptions(room.getIsVisible(), room.getIsOpen(), room.getMaxPlayers(),
                       room.getCustomProperties(), room.getPropsListedInLobby(), JString(), 0,
                       room.getPlayerTtl(), room.getEmptyRoomTtl(), room.getSuppressRoomEvents(),
                       room.getPlugins(), room.getPublishUserID(), room.getDirectMode());
}

// The requests send these only on a game server; elsewhere they pass an empty table. A missing
// local player is created on the way.
Hashtable Client::localCustomProperties()
{
    return getLocalPlayer().getCustomProperties();
}

// Lobbies.

bool Client::opJoinLobby(const JString& lobbyName, nByte lobbyType)
{
    if (mState == CS::IN_ROOM || mState == CS::IN_LOBBY) {
        CLIENT_LOG(mLogger, ERRORS, L"opJoinLobby", L"already in a room");
        return false;
    }
    // Set before sending, so the kind of join is already recorded when the answer arrives.
    mLastLobbyJoinType = LobbyJoinType::REQUESTED;
    return mPeer->opJoinLobby(lobbyName, lobbyType);
}

// Leaves mState alone: this method only sends the request, so a true result does not yet mean the
// lobby has been left.
bool Client::opLeaveLobby()
{
    if (mState != CS::IN_LOBBY) {
        CLIENT_LOG(mLogger, ERRORS, L"opLeaveLobby", L"lobby isn't currently joined");
        return false;
    }
    return sendRoomOperation(OC::LEAVE_LOBBY, Nimbra::Parameters());
}

// Rooms.

bool Client::opCreateRoom(const JString& gameID, const RoomOptions& options,
                          const Names& expectedUsers)
{
    const wchar_t* function = L"Corvane::Matchmaking::Client::opCreateRoom";
    // Both checks come before any member changes, so a refused call leaves the client as it was.
    // An empty gameID is allowed here, unlike in opJoinOrCreateRoom and opJoinRoom.
    if (refusedInRoom(function) ||
        lobbyRefused(function, options.getLobbyName(), options.getLobbyType()))
        return false;
    mRoomName = gameID;
    // The same call serves both servers. Off the game server the request carries trimmed options
    // and no player properties; on it, the full options and the local player's custom properties.
    const bool onGameServer = CS::isOnGameServer(mState);
    Nimbra::Parameters parameters = Peer::createRoomParameters(
        gameID, onGameServer ? options : forMaster(options),
        onGameServer ? localCustomProperties() : Hashtable(), expectedUsers);
    addLocalPlayerName(parameters);
    // The current room is replaced only after the request went out, so a failed send keeps the old
    // room record.
    if (!sendRoomOperation(OC::CREATE_ROOM, parameters))
        return false;
    // Uses the full options, not the trimmed ones, so the custom properties stay available locally
    // for the later game-server request.
    setCurrentRoom(makeRoom(gameID, options, expectedUsers));
    // While joining on the game server the type of the first request is kept. For example, a
    // JOIN_RANDOM_ROOM request followed by this call in that state still counts as
    // JOIN_RANDOM_ROOM.
    if (mState != CS::JOINING_ON_GAME_SERVER)
        mLastJoinType = JoinType::CREATE_ROOM;
    return true;
}

bool Client::opJoinOrCreateRoom(const JString& gameID, const RoomOptions& options,
                                int cacheSliceIndex, const Names& expectedUsers)
{
    const wchar_t* function = L"Corvane::Matchmaking::Client::opJoinOrCreateRoom";
    // An empty gameID is refused without a log entry, after the two checks that do log.
    if (refusedInRoom(function) ||
        lobbyRefused(function, options.getLobbyName(), options.getLobbyType()) || !gameID.length())
        return false;
    mRoomName = gameID;
    const bool onGameServer = CS::isOnGameServer(mState);
    // Off the game server the cache slice is sent as 0. The flag after true is where opJoinRoom
    // passes its rejoin value; here it is fixed at false.
    Nimbra::Parameters parameters =
        Peer::joinRoomParameters(gameID, onGameServer ? options : forMaster(options),
                                 onGameServer ? localCustomProperties() : Hashtable(), true, false,
                                 onGameServer ? cacheSliceIndex : 0, expectedUsers);
    addLocalPlayerName(parameters);
    if (!sendRoomOperation(OC::JOIN_ROOM, parameters))
        return false;
    // Keeps the wanted slice even when it was not sent. With a slice of 3, a master server gets 0
    // while this member holds 3 for the game server.
    mCacheSliceIndex = cacheSliceIndex;
    setCurrentRoom(makeRoom(gameID, options, expectedUsers));
    if (mState != CS::JOINING_ON_GAME_SERVER)
        mLastJoinType = JoinType::JOIN_OR_CREATE_ROOM;
    return true;
}

bool Client::opJoinRandomOrCreateRoom(const JString& gameID, const RoomOptions& options,
                                      const Hashtable& customRoomProperties, nByte maxPlayers,
                                      nByte matchmakingMode, const JString& lobbyName,
                                      nByte lobbyType, const JString& sqlLobbyFilter,
                                      const Names& expectedUsers)
{
    const wchar_t* function = L"Corvane::Matchmaking::Client::opJoinRandomOrCreateRoom";
    // Two lobbies are checked: the one in the options, for a room that gets created, and the one
    // searched for a match. Either can refuse the call.
    if (refusedInRoom(function) ||
        lobbyRefused(function, options.getLobbyName(), options.getLobbyType()) ||
        lobbyRefused(function, lobbyName, lobbyType))
        return false;
    mRoomName = gameID;
    // The options are trimmed in every state here, with no game-server branch, and no custom
    // player properties are passed.
    Nimbra::Parameters parameters = Peer::joinRandomRoomParameters(
        gameID, forMaster(options), true, customRoomProperties, maxPlayers, matchmakingMode,
        lobbyName, lobbyType, sqlLobbyFilter, expectedUsers);
    addLocalPlayerName(parameters);
    if (!sendRoomOperation(OC::JOIN_RANDOM_ROOM, parameters))
        return false;
    // The record is built from the creation options, as if the room were new. customRoomProperties
    // only goes into the request and is not copied into this record.
    setCurrentRoom(makeRoom(gameID, options, expectedUsers));
    if (mState != CS::JOINING_ON_GAME_SERVER)
        mLastJoinType = JoinType::JOIN_RANDOM_OR_CREATE_ROOM;
    return true;
}

// Joins a room by name only, so default options are sent and there is no lobby to check.
bool Client::opJoinRoom(const JString& gameID, bool rejoin, int cacheSliceIndex,
                        const Names& expectedUsers)
{
    if (refusedInRoom(L"Corvane::Matchmaking::Client::opJoinRoom") || !gameID.length())
        return false;
    mRoomName = gameID;
    const bool onGameServer = CS::isOnGameServer(mState);
    Nimbra::Parameters parameters = Peer::joinRoomParameters(
        gameID, RoomOptions(), onGameServer ? localCustomProperties() : Hashtable(), false, rejoin,
        onGameServer ? cacheSliceIndex : 0, expectedUsers);
    addLocalPlayerName(parameters);
    if (!sendRoomOperation(OC::JOIN_ROOM, parameters))
        return false;
    // Stored only once the request is out, so a failed send leaves the earlier rejoin flag and
    // cache slice in place.
    mRejoin = rejoin;
    mCacheSliceIndex = cacheSliceIndex;
    // Nothing but the name and the expected users is known yet, so the record starts with an empty
    // property table and zero lifetimes.
    setCurrentRoom(getMutableRoomFactory()->create(gameID, Hashtable(), this, Names(), 0, 0, false,
                                                   nullptr, false, expectedUsers));
    if (mState != CS::JOINING_ON_GAME_SERVER)
        mLastJoinType = JoinType::JOIN_ROOM;
    return true;
}

bool Client::opJoinRandomRoom(const Hashtable& customRoomProperties, nByte maxPlayers,
                              nByte matchmakingMode, const JString& lobbyName, nByte lobbyType,
                              const JString& sqlLobbyFilter, const Names& expectedUsers)
{
    const wchar_t* function = L"Corvane::Matchmaking::Client::opJoinRandomRoom";
    if (refusedInRoom(function) || lobbyRefused(function, lobbyName, lobbyType))
        return false;
    // Goes straight to the peer, so unlike the other join calls it neither adds the player name
    // nor changes mRoomName.
    if (!mPeer->opJoinRandomRoom(JString(), RoomOptions(), false, customRoomProperties, maxPlayers,
                                 matchmakingMode, lobbyName, lobbyType, sqlLobbyFilter,
                                 expectedUsers))
        return false;
    // Which room will match is not known yet, so the record has an empty name and takes its
    // properties from the search filter.
    setCurrentRoom(getMutableRoomFactory()->create(JString(), keepStringKeys(customRoomProperties),
                                                   this, Names(), 0, 0, false, nullptr, false,
                                                   expectedUsers));
    if (mState != CS::JOINING_ON_GAME_SERVER)
        mLastJoinType = JoinType::JOIN_RANDOM_ROOM;
    return true;
}

bool Client::opLeaveRoom(bool willComeBack, bool sendAuthCookie)
{
    if (mState != CS::IN_ROOM) {
        CLIENT_LOG(mLogger, ERRORS, L"opLeaveRoom", L"%ls", kNotInRoom);
        return false;
    }
    if (!mPeer->opLeaveRoom(willComeBack, sendAuthCookie))
        return false;
    // Changed only after the request was accepted. From then on a second opLeaveRoom, and calls
    // such as opRaiseEvent, are refused because the state is no longer IN_ROOM.
    mState = CS::LEAVING_ROOM;
    return true;
}

// Other requests.

bool Client::opFindFriends(const JString* friendsToFind, short numFriendsToFind)
{
    // Only one friend request may be open at a time, because its names are held in a single list
    // that a second request would overwrite.
    if (CS::isOnGameServer(mState) || mFriendListRequestPending)
        return false;
    mRequestedFriendNames.removeAllElements();
    // The names are kept in the order they were requested. A null array or a count of zero or less
    // leaves the list empty.
    for (short i = 0; friendsToFind && i < numFriendsToFind; ++i)
        mRequestedFriendNames.addElement(friendsToFind[i]);
    // The flag follows the send result, so a failed send does not block the next attempt.
    mFriendListRequestPending = mPeer->opFindFriends(friendsToFind, numFriendsToFind);
    return mFriendListRequestPending;
}

bool Client::opLobbyStats(const JVector<LobbyStatsRequest>& lobbiesToQuery)
{
    if (CS::isOnGameServer(mState)) {
        CLIENT_LOG(mLogger, ERRORS, L"opLobbyStats",
                   L"lobby stats can't be retrieved while being inside a game room");
        return false;
    }
    // Replaces the list of the previous request before sending, so it is already in place when an
    // answer comes in.
    mLobbyStatsRequests = lobbiesToQuery;
    return mPeer->opLobbyStats(lobbiesToQuery);
}

bool Client::opGetRoomList(const JString& lobby, const JString& sqlLobbyFilter)
{
    if (CS::isOnGameServer(mState)) {
        CLIENT_LOG(mLogger, ERRORS, L"opGetRoomList",
                   L"room lists can't be retrieved while being inside a game room");
        return false;
    }
    return mPeer->opGetRoomList(lobby, sqlLobbyFilter);
}

// Outside a room this returns false without a log entry, and the short circuit keeps the peer from
// being called.
bool Client::opChangeGroups(const JVector<nByte>* groupsToRemove, const JVector<nByte>* groupsToAdd)
{
    return mState == CS::IN_ROOM && mPeer->opChangeGroups(groupsToRemove, groupsToAdd);
}

// Has no state check of its own, so the peer alone decides whether the call can go out.
bool Client::opWebRpc(const JString& uriPath)
{
    return mPeer->opWebRpcWithoutParameters(uriPath);
}

// Sends the change only; this method does not update the local player record itself. Outside a
// room it returns false silently.
bool Client::opSetPropertiesOfPlayer(int playerNr, const Hashtable& properties,
                                     const Hashtable& expectedProperties, const WebFlags& webFlags)
{
    return mState == CS::IN_ROOM &&
           mPeer->opSetPropertiesOfPlayer(playerNr, properties, expectedProperties, webFlags);
}

bool Client::opSetPropertiesOfRoom(const Hashtable& properties, const Hashtable& expectedProperties,
                                   const WebFlags& webFlags)
{
    return mState == CS::IN_ROOM &&
           mPeer->opSetPropertiesOfRoom(properties, expectedProperties, webFlags);
}

bool Client::opRaiseEvent(bool reliable, const Object& parameters, nByte eventCode,
                          const RaiseEventOptions& options)
{
    if (mState != CS::IN_ROOM) {
        CLIENT_LOG(mLogger, ERRORS, L"opRaiseEvent", L"%ls", kNotInRoom);
        return false;
    }
    return mPeer->opRaiseEvent(reliable, parameters, eventCode, options);
}

// Goes back to the last known game server directly, without asking a master server again. It
// therefore needs an address left over from an earlier join.
bool Client::reconnectAndRejoin()
{
    if (!mGameServerAddress.length()) {
        CLIENT_LOG(mLogger, ERRORS, L"reconnectAndRejoin", L"No gameserver address known.");
        return false;
    }
    CLIENT_LOG(mLogger, INFO, L"reconnectAndRejoin", L"");
    const int before = mState;
    // The state and the rejoin flag are set before connecting, so code that runs during the
    // connect already sees them.
    mState = CS::CONNECTING_TO_GAME_SERVER;
    mRejoin = true;
    if (!connectToServer(mGameServerAddress)) {
        // Nothing would move a client on from a connect that never started.
        mState = before;
        return false;
    }
    // The way back in counts as a plain join by name, whatever call first led to the room.
    mLastJoinType = JoinType::JOIN_ROOM;
    return true;
}

// Direct messages.

std::vector<int> Client::directTargets(const SendDirectOptions& options)
{
    const MutableRoom& room = getJoinedRoom();
    const int localNr = getLocalPlayer().getNumber();
    const JVector<Player*>& players = room.getPlayers();
    std::vector<int> targets;
    const JVector<int>& given = options.getTargetPlayers();
    // An explicit target list overrides the receiver group, and numbers not in the room are
    // dropped. With players 1, 2 and 3 and targets 3 and 7, the result is 3. If none is present
    // the result is empty and does not fall back to the group.
    if (given.getSize()) {
        for (unsigned i = 0; i < given.getSize(); ++i)
            if (room.findPlayer(given[i]))
                targets.push_back(given[i]);
        return targets;
    }
    switch (options.getReceiverGroup()) {
    case DirectReceiverGroup::MASTER_CLIENT:
        // Added even when the local player is the master client.
        targets.push_back(room.getMasterClientID());
        break;
    case DirectReceiverGroup::ALL:
    case DirectReceiverGroup::OTHERS:
        // With players 1, 2 and 3 and local number 2, ALL gives 1, 2, 3 and OTHERS gives 1, 3.
        for (unsigned i = 0; i < players.getSize(); ++i)
            if (options.getReceiverGroup() == DirectReceiverGroup::ALL ||
                players[i]->getNumber() != localNr)
                targets.push_back(players[i]->getNumber());
        break;
    default:
        break;
    }
    return targets;
}

// Returns 0 when no room is joined; otherwise the result comes from the puncher client.
int Client::sendDirect(const JVector<nByte>& buffer, const SendDirectOptions& options)
{
    if (mState != CS::IN_ROOM) {
        CLIENT_LOG(mLogger, ERRORS, L"sendDirect", L"%ls", kNotInRoom);
        return 0;
    }
    // The bytes are copied into a vector by pointer range. An empty buffer gives an empty range
    // and so an empty message.
    const nByte* data = buffer.getDataPointer();
    return mPuncherClient->sendDirect(std::vector<nByte>(data, data + buffer.getSize()),
                                      directTargets(options), options.getFallbackRelay());
}

int Client::sendDirect(const Common::Dictionary<int, int>& record, const SendDirectOptions& options)
{
    // Protocol 1 selects the compact format; any other value falls back to the classic one.
    Common::Serializer serializer(mSerializationProtocol == 1
                                      ? Common::SerializationProtocol::COMPACT
                                      : Common::SerializationProtocol::CLASSIC);
    if (!serializer.push(record)) {
        CLIENT_LOG(mLogger, ERRORS, L"sendDirect", L"the record cannot be serialised");
        return 0;
    }
    // The check for a joined room happens in the other overload, so a record is serialised before
    // that check can refuse it.
    return sendDirect(JVector<nByte>(serializer.getData(), serializer.getSize()), options);
}

// Records.

MutableRoom& Client::getJoinedRoom()
{
    // Creates a nameless, empty room on first use so that a reference can be returned before any
    // join. Use mState, not this method, to find out whether a room is joined.
    if (!mCurrentRoom)
        setCurrentRoom(getMutableRoomFactory()->create(JString(), Hashtable(), this, Names(), 0, 0,
                                                       false, nullptr, false, Names()));
    return *mCurrentRoom;
}

// Created on first use and then kept across rooms; setCurrentRoom only points it at the new one.
MutablePlayer& Client::getLocalPlayer()
{
    if (!mLocalPlayer) {
        Hashtable properties;
        properties.put(nByte(PlayerProperty::USER_ID), getUserID());
        mPlayerFactory = getMutablePlayerFactory();
        // The number is -1 at first, and the room may still be null. The factory is remembered
        // beside the player so that the same one can free it later.
        mLocalPlayer = mPlayerFactory->create(-1, properties, mCurrentRoom, this);
    }
    return *mLocalPlayer;
}

// The result must be freed with destroyRoomObject, which uses the matching memory function.
Room* Client::createRoomObject(const JString& name, const Hashtable& properties)
{
    return Room::create(name, properties);
}

void Client::destroyRoomObject(const Room* room)
{
    MM::destroyAndDeallocate(room);
}

MutablePlayerFactory* Client::getMutablePlayerFactory() const
{
    // A function-local static is built on first call and shared by all clients. Callers must not
    // free it, and it lives until the program ends.
    static MutablePlayerFactory factory;
    return &factory;
}

MutableRoomFactory* Client::getMutableRoomFactory() const
{
    static MutableRoomFactory factory;
    return &factory;
}

} // namespace Corvane::Matchmaking
