// The client's handling of the servers' answers to its operations.

#include "ClientLog.h"
#include "ClientRead.h"
#include "Matchmaking/Client.h"
#include "Matchmaking/Internal/Codes.h"
#include "Matchmaking/Properties.h"
#include "Nimbra/Internal/Clock.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::JVector;
using Common::Object;
using Nimbra::OperationResponse;
using namespace Common::DebugLevel;
using namespace Internal;
namespace CS = ClientState;
namespace OC = Internal::OperationCode;
namespace PC = Internal::ParameterCode;

namespace {

// Replaces a whole port: ":5055" in "host:5055" or "host:5055/x", never in
// "host:50550".
JString replacePort(const JString& address, const wchar_t* port, const wchar_t* replacement)
{
    // Traced for ":5055" to ":27001": in "host:5055/x" the match starts at 4 and ends at 9, where
    // "/" follows, giving "host:27001/x". In "host:50550" a "0" follows, so the matched text is
    // copied unchanged.
    const JString match(port);
    JString out;
    unsigned from = 0;
    for (;;) {
        const JString rest = address.substring(from);
        const int at = rest.indexOf(match);
        if (at < 0)
            return out + rest;
        const unsigned end = from + unsigned(at) + match.length();
        const wchar_t next = address.charAt(end);
        out += rest.substring(0, unsigned(at));
        out += next >= L'0' && next <= L'9' ? match : JString(replacement);
        // Continues behind the match in the input, so the loop ends and inserted text is never
        // searched again.
        from = end;
    }
}

// Maps a return code to a disconnect cause. -1 means there is none for this code, and the caller
// then leaves mDisconnectCause as it was.
int disconnectCauseOf(int returnCode)
{
    switch (returnCode) {
    case 32767:
        return DisconnectCause::INVALID_AUTHENTICATION;
    case 32757:
        return DisconnectCause::MAX_CCU_REACHED;
    case 32756:
        return DisconnectCause::INVALID_REGION;
    case -3:
        return DisconnectCause::OPERATION_NOT_ALLOWED_IN_CURRENT_STATE;
    case 32755:
        return DisconnectCause::CUSTOM_AUTHENTICATION_FAILED;
    case 32667:
        return DisconnectCause::AUTHENTICATION_TICKET_EXPIRED;
    case 32666:
        return DisconnectCause::CLIENT_VERSION_TOO_OLD;
    case 32665:
        return DisconnectCause::CLIENT_VERSION_INVALID;
    default:
        return -1;
    }
}

int levelOf(const OperationResponse& response)
{
    return response.getReturnCode() ? ERRORS : INFO;
}

// The response as text with its parameters, keys and secrets left out.
JString withoutSecrets(const OperationResponse& response)
{
    // Entries are removed from a separate object, since handleAuthenticationResponse still needs
    // key 192 of the response after logging it.
    Nimbra::Parameters shown = response.getParameters();
    shown.remove(PC::SECRET);
    shown.remove(nByte(192));
    return OperationResponse(response.getOperationCode(), response.getReturnCode(),
                             response.getDebugMessage(), shown)
        .toString(true, true);
}

// Does for a single Object what readArrayParameter does for a parameter: the encryption secret is
// a value inside a dictionary and has no parameter key of its own.
JVector<nByte> readBytes(const Object* value)
{
    const Object* typed = typedValue(value, Common::TypeCode::BYTE, 1);
    if (!typed || typed->getSizes()[0] <= 0)
        return JVector<nByte>();
    return JVector<nByte>(static_cast<const nByte*>(typed->getData()),
                          unsigned(typed->getSizes()[0]));
}

} // namespace

void Client::onOperationResponse(const OperationResponse& response)
{
    const Nimbra::Parameters& parameters = response.getParameters();
    CLIENT_LOG(mLogger, levelOf(response), L"onOperationResponse", L"%ls",
               response.toString(true).cstr());
    // Any operation's response may bring a secret. It is stored before the dispatch, so the
    // handlers below already work with the new one.
    if (parameters.contains(PC::SECRET)) {
        storeSecret(readParameter<JString>(parameters, PC::SECRET));
    }
    switch (response.getOperationCode()) {
    case OC::AUTHENTICATE:
    case OC::AUTHENTICATE_ONCE:
        handleAuthenticationResponse(response);
        break;
    case OC::CREATE_ROOM:
    case OC::JOIN_ROOM:
        // Entering a room takes two answers to these codes: the master's names the game server,
        // the game server's admits the client. Only the state tells them apart.
        if (CS::isOnGameServer(mState))
            handleRoomResponseOnGameServer(response);
        else
            handleRoomResponseOnMaster(response);
        break;
    case OC::JOIN_RANDOM_ROOM:
        handleRoomResponseOnMaster(response);
        break;
    case OC::JOIN_LOBBY: {
        // Kept because the next line overwrites mState, and onConnectToMasterFinished has to be
        // told whether the client came back from a game.
        const int before = mState;
        mState = CS::IN_LOBBY;
        // An automatic lobby join is the last step of connecting and is reported as such; one of
        // another type gets its own callback.
        if (mLastLobbyJoinType == LobbyJoinType::AUTOMATIC)
            onConnectToMasterFinished(before == CS::ON_MASTER_AFTER_GAME);
        else
            mListener.joinLobbyReturn();
        break;
    }
    case OC::LEAVE_LOBBY:
        mState = CS::ON_MASTER;
        mListener.leaveLobbyReturn();
        break;
    case OC::LEAVE_ROOM:
        // The room is emptied and the local player rebuilt with number -1, keeping its user ID.
        // The state changes before disconnect(), so whatever that call triggers already sees
        // LEAVING_GAME_SERVER.
        if (mCurrentRoom)
            mCurrentRoom->removeAllPlayers();
        replaceLocalPlayer(-1, getLocalPlayer().getUserID());
        mFriendListRequestPending = false;
        mState = CS::LEAVING_GAME_SERVER;
        mPeer->disconnect();
        break;
    case OC::FIND_FRIENDS:
        handleFindFriendsResponse(response);
        break;
    case OC::LOBBY_STATS:
        handleLobbyStatsResponse(response);
        break;
    case OC::GET_REGIONS:
        // On failure the region lists from an earlier answer stay and no region is selected.
        if (response.getReturnCode()) {
            CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                       L"opGetRegions failed with errorcode %d: %ls.", response.getReturnCode(),
                       response.getDebugMessage().cstr());
            break;
        }
        // Both lists are replaced before selectRegionByMode runs, so it never meets regions of one
        // answer with servers of another.
        mAvailableRegions = readArrayParameter<JString>(parameters, PC::REGION);
        mAvailableRegionServers = readArrayParameter<JString>(parameters, nByte(230));
        selectRegionByMode();
        break;
    case OC::WEB_RPC: {
        // Unlike a failed GET_REGIONS, a failed call is logged and then still reported, because
        // the listener receives the return code itself.
        if (response.getReturnCode())
            CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                       L"opWebRpc failed with errorcode %d: %ls.", response.getReturnCode(),
                       response.getDebugMessage().cstr());
        Common::Dictionary<Object, Object> data;
        // The entries are moved into a dictionary of plain Objects, whatever key and value types
        // the server declared. If 208 is absent or no dictionary, data stays empty.
        if (const Common::DictionaryBase* given = readDictionary(parameters, 208)) {
            const Hashtable& table = given->getHashtable();
            for (unsigned i = 0; i < table.getSize(); ++i)
                data.putObjects(table.getKeys()[i], table.getValues()[i]);
        }
        mListener.webRpcReturn(response.getReturnCode(), response.getDebugMessage(),
                               readParameter<JString>(parameters, PC::WEB_RPC_URI_PATH),
                               readParameter<int>(parameters, 207), data);
        break;
    }
    case OC::GET_ROOM_LIST:
        handleRoomListResponse(response);
        break;
    default:
        mListener.onCustomOperationResponse(response);
    }
}

// Shared by responses that carry a secret and by the SECRET event. The log line records only that
// one arrived, not its value.
void Client::storeSecret(const JString& secret)
{
    mAuthenticationValues.setSecret(secret);
    CLIENT_LOG(mLogger, INFO, L"onOperationResponse", L"Server returned secret");
    mListener.onSecretReceived(mAuthenticationValues.getSecret());
}

// An error ends the connection attempt. Otherwise user data is taken over first; a master or game
// server is then done through onAuthenticated, while the name server's answer goes on to
// encryption, cluster, a possible further step and the master's address.
void Client::handleAuthenticationResponse(const OperationResponse& response)
{
    const Nimbra::Parameters& parameters = response.getParameters();
    CLIENT_LOG(mLogger, levelOf(response), L"onOperationResponse", L"%ls",
               withoutSecrets(response).cstr());
    if (response.getReturnCode()) {
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"authentication failed with errorcode %d: %ls", response.getReturnCode(),
                   response.getDebugMessage().cstr());
        const int cause = disconnectCauseOf(response.getReturnCode());
        // Set before handleConnectionFlowError runs. 32757 gives MAX_CCU_REACHED, while a code
        // without a mapping leaves the earlier cause in place.
        if (cause >= 0)
            mDisconnectCause = cause;
        handleConnectionFlowError(mState, response.getReturnCode(), response.getDebugMessage());
        return;
    }
    // User ID and nickname are accepted from the name server and the master only; an answer in any
    // other state leaves the local player alone.
    if (mState == CS::CONNECTED_TO_NAME_SERVER || mState == CS::CONNECTED_TO_MASTER ||
        mState == CS::CONNECTED_TO_MASTER_AFTER_GAME) {
        if (parameters.contains(PC::USER_ID)) {
            mAuthenticationValues.setUserID(readParameter<JString>(parameters, PC::USER_ID));
            if (mCurrentRoom)
                mCurrentRoom->removeAllPlayers();
            // The user ID is handed to a player at its creation, so a new one means rebuilding the
            // local player. Its number is -1 until a game server assigns one.
            replaceLocalPlayer(-1, getUserID());
            CLIENT_LOG(mLogger, INFO, L"onOperationResponse", L"Setting userID sent by server: %ls",
                       getUserID().cstr());
        }
        if (parameters.contains(nByte(202))) {
            const JString name = readParameter<JString>(parameters, nByte(202));
            // Comes after the rebuild, which carries the old name over and destroys the old
            // object; getLocalPlayer() must return the new player here.
            getLocalPlayer().setName(name, WebFlags());
            CLIENT_LOG(mLogger, INFO, L"onOperationResponse",
                       L"Setting nickname sent by server: %ls", name.cstr());
        }
    }
    // Everything below applies to the name server only.
    if (mState != CS::CONNECTED_TO_NAME_SERVER) {
        onAuthenticated();
        return;
    }
    // Key 0 of the dictionary holds the mode and key 1 the secret. The peer is set up before the
    // disconnect below, so the settings are in place when the client moves on to the master. An
    // unsupported mode is logged and the sign-in continues.
    if (parameters.contains(nByte(192))) {
        const Common::DictionaryBase* encryption = readDictionary(parameters, nByte(192));
        const Object* modeValue =
            encryption ? encryption->getValueObject(Common::KeyObject<nByte>(nByte(0))) : nullptr;
        const JVector<nByte> secret = readBytes(
            encryption ? encryption->getValueObject(Common::KeyObject<nByte>(nByte(1))) : nullptr);
        switch (readValue<nByte>(modeValue)) {
        case 0:
            mPeer->setPayloadEncryptionSecret(secret);
            break;
        case 13:
            mPeer->initDatagramEncryption(secret);
            break;
        default:
            CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse", L"Unsupported encryption mode!");
        }
    }
    if (parameters.contains(nByte(196)))
        mCluster = readParameter<JString>(parameters, nByte(196));
    // The server wants another authentication step. The method returns with the connection open
    // and without reading a master address; the listener gets the data, or null if it is absent or
    // not declared with string keys.
    if (parameters.contains(nByte(245))) {
        mState = CS::WAITING_FOR_AUTHENTICATION_STEP;
        const Common::DictionaryBase* given = readDictionary(parameters, nByte(245));
        if (given && given->getKeyTypes()[0] == Common::TypeCode::STRING) {
            Common::Dictionary<JString, Object> data;
            const Hashtable& table = given->getHashtable();
            // putObjects takes plain Objects, so each key is checked on its own before it enters a
            // dictionary typed for JString; entries with other keys are left out.
            for (unsigned i = 0; i < table.getSize(); ++i)
                if (table.getKeys()[i].getType() == Common::TypeCode::STRING)
                    data.putObjects(table.getKeys()[i], table.getValues()[i]);
            mListener.onCustomAuthenticationStep(&data);
        } else {
            mListener.onCustomAuthenticationStep(nullptr);
        }
        return;
    }
    // State and address are set before the disconnect, since the address is needed for the next
    // connection. With alternative ports "host:5055" becomes "host:27001".
    mState = CS::LEAVING_NAME_SERVER;
    mMasterServerAddress = readParameter<JString>(parameters, nByte(230));
    if (mUseAlternativePorts)
        mMasterServerAddress = replacePort(mMasterServerAddress, L":5055", L":27001");
    mPeer->disconnect();
}

// Swaps the local player for a new one with the given number and user ID, keeping custom
// properties and name. References and pointers to the old player are invalid afterwards.
void Client::replaceLocalPlayer(int number, const JString& userID)
{
    MutablePlayer& old = getLocalPlayer();
    // Everything needed from the old player is gathered before destroy() is called on it.
    Hashtable properties = old.getCustomProperties();
    properties.put(nByte(PlayerProperty::PLAYER_NAME), old.getName());
    properties.put(nByte(PlayerProperty::USER_ID), userID);
    // A room still listing the old player must not keep a freed one.
    if (mCurrentRoom) {
        const JVector<Player*>& players = mCurrentRoom->getPlayers();
        // Compares addresses, not numbers, so another player with the same number is left alone.
        // The loop must stop after the removal because that changes the list it walks.
        for (unsigned i = 0; i < players.getSize(); ++i)
            if (players[i] == &old) {
                mCurrentRoom->removePlayer(old.getNumber());
                break;
            }
    }
    // The player goes back to the factory that made it, and only then is the current factory
    // fetched. Swapping these lines could hand the object to a different factory.
    mPlayerFactory->destroy(mLocalPlayer);
    mPlayerFactory = getMutablePlayerFactory();
    // The new player knows the room, but the room does not list it yet:
    // handleRoomResponseOnGameServer does that with addLocalPlayer.
    mLocalPlayer = mPlayerFactory->create(number, properties, mCurrentRoom, this);
}

// Final step of entering a room: builds the player list, applies the properties and reports
// success. On an error it does none of this and leaves the way back to handleConnectionFlowError.
void Client::handleRoomResponseOnGameServer(const OperationResponse& response)
{
    const nByte code = response.getOperationCode();
    if (response.getReturnCode()) {
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"%ls failed with errorcode %d: %ls. Client is therefore returning to "
                   L"masterserver!",
                   code == OC::CREATE_ROOM ? L"opCreateRoom" : L"opJoinRoom",
                   response.getReturnCode(), response.getDebugMessage().cstr());
        handleConnectionFlowError(mState, response.getReturnCode(), response.getDebugMessage());
        return;
    }
    const Nimbra::Parameters& parameters = response.getParameters();
    mState = CS::IN_ROOM;
    const int localNr = readParameter<int>(parameters, PC::ACTOR_NR);
    MutableRoom& room = getJoinedRoom();
    // Must precede addLocalPlayer, which would otherwise list the player that is destroyed here.
    replaceLocalPlayer(localNr, getUserID());
    room.addLocalPlayer(mLocalPlayer);
    const JVector<int> numbers = readArrayParameter<int>(parameters, PC::ACTOR_LIST);
    // The others are added without properties, because applyPropertyChanges below fills them in by
    // number. With actors 1, 2 and 3 and local number 3, only 1 and 2 are added here.
    for (unsigned i = 0; i < numbers.getSize(); ++i)
        if (numbers[i] != localNr)
            room.addOrRejoinPlayer(numbers[i], Hashtable());
    Hashtable roomProperties = readParameter<Hashtable>(parameters, PC::GAME_PROPERTIES);
    Hashtable playerProperties = readParameter<Hashtable>(parameters, PC::PLAYER_PROPERTIES);
    // True says that playerProperties maps player numbers to tables of their own; the target
    // number 0 is not used in that case.
    applyPropertyChanges(roomProperties, playerProperties, true, 0);
    if (getJoinedRoom().getDirectMode())
        mPuncherClient->initPuncher();
    // The callback follows the kind of join that was asked for and not the response's operation
    // code, which here is only ever CREATE_ROOM or JOIN_ROOM, even after a random join.
    reportRoomResult(mLastJoinType, localNr, roomProperties, playerProperties, 0,
                     response.getDebugMessage());
}

// Picks the listener callback for success and failure alike. Success passes error code 0; a
// failure on the master passes player number 0 and empty tables. A join type without a case is not
// reported.
void Client::reportRoomResult(nByte joinType, int localPlayerNr, const Hashtable& room,
                              const Hashtable& players, int errorCode, const JString& errorString)
{
    switch (joinType) {
    case JoinType::CREATE_ROOM:
        mListener.createRoomReturn(localPlayerNr, room, players, errorCode, errorString);
        break;
    case JoinType::JOIN_OR_CREATE_ROOM:
        mListener.joinOrCreateRoomReturn(localPlayerNr, room, players, errorCode, errorString);
        break;
    case JoinType::JOIN_RANDOM_OR_CREATE_ROOM:
        mListener.joinRandomOrCreateRoomReturn(localPlayerNr, room, players, errorCode,
                                               errorString);
        break;
    case JoinType::JOIN_ROOM:
        mListener.joinRoomReturn(localPlayerNr, room, players, errorCode, errorString);
        break;
    case JoinType::JOIN_RANDOM_ROOM:
        mListener.joinRandomRoomReturn(localPlayerNr, room, players, errorCode, errorString);
        break;
    default:
        break;
    }
}

// On success the application hears nothing yet: the answer only names the game server, and the
// result is reported once that server has answered too. A failure is reported at once and the
// client stays on the master.
void Client::handleRoomResponseOnMaster(const OperationResponse& response)
{
    const nByte code = response.getOperationCode();
    const int returnCode = response.getReturnCode();
    if (returnCode) {
        // Except for CREATE_ROOM, operation code and last join type must fit together:
        // JOIN_RANDOM_ROOM with JOIN_RANDOM_OR_CREATE_ROOM ends in joinRandomOrCreateRoomReturn.
        // For a pair that does not fit, operation stays null and the answer is dropped without a
        // log line.
        const wchar_t* operation = nullptr;
        nByte joinType = 0;
        if (code == OC::CREATE_ROOM) {
            operation = L"opCreateRoom";
            joinType = JoinType::CREATE_ROOM;
        } else if (code == OC::JOIN_ROOM && mLastJoinType == JoinType::JOIN_OR_CREATE_ROOM) {
            operation = L"opJoinOrCreateRoom";
            joinType = mLastJoinType;
        } else if (code == OC::JOIN_ROOM && mLastJoinType == JoinType::JOIN_ROOM) {
            operation = L"opJoinRoom";
            joinType = mLastJoinType;
        } else if (code == OC::JOIN_RANDOM_ROOM &&
                   mLastJoinType == JoinType::JOIN_RANDOM_OR_CREATE_ROOM) {
            operation = L"opJoinRandomOrCreateRoom";
            joinType = mLastJoinType;
        } else if (code == OC::JOIN_RANDOM_ROOM && mLastJoinType == JoinType::JOIN_RANDOM_ROOM) {
            operation = L"opJoinRandomRoom";
            joinType = mLastJoinType;
        }
        if (!operation)
            return;
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"%ls failed with errorcode %d: %ls. Client is therefore staying on "
                   L"masterserver!",
                   operation, returnCode, response.getDebugMessage().cstr());
        reportRoomResult(joinType, 0, Hashtable(), Hashtable(), returnCode,
                         response.getDebugMessage());
        return;
    }
    const Nimbra::Parameters& parameters = response.getParameters();
    // A plain join keeps the name already stored. A create takes the server's name unless it is
    // empty, and a random join always takes it, as the server chose the room.
    if (code != OC::JOIN_ROOM) {
        const JString name = readParameter<JString>(parameters, PC::ROOM_NAME);
        if (name.length() || code == OC::JOIN_RANDOM_ROOM)
            mRoomName = name;
    }
    // Stored before the disconnect because the next connection goes there. Game servers have their
    // own port pair: "host:5056" becomes "host:27002".
    mGameServerAddress = readParameter<JString>(parameters, nByte(230));
    if (mUseAlternativePorts)
        mGameServerAddress = replacePort(mGameServerAddress, L":5056", L":27002");
    mState = CS::LEAVING_MASTER;
    mPeer->disconnect();
}

void Client::handleFindFriendsResponse(const OperationResponse& response)
{
    // Cleared for failures as well, since the request is over either way. After a failure the
    // previous friend list and its timestamp remain.
    mFriendListRequestPending = false;
    if (response.getReturnCode()) {
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"opFindFriends failed with errorcode %d: %ls.", response.getReturnCode(),
                   response.getDebugMessage().cstr());
        return;
    }
    const JVector<bool> online = readBoolArrayParameter(response.getParameters(), 1);
    const Names rooms = readArrayParameter<JString>(response.getParameters(), 2);
    mFriendList.removeAllElements();
    // The answer holds no names: flag and room at index i belong to the i-th requested name. The
    // loop ends with the shortest array, so three names with three flags and two rooms give two
    // entries.
    for (unsigned i = 0;
         i < mRequestedFriendNames.getSize() && i < online.getSize() && i < rooms.getSize(); ++i)
        mFriendList.addElement(FriendInfo(mRequestedFriendNames[i], online[i], rooms[i]));
    const int now = Nimbra::Internal::getTimeMs();
    // 0 is reserved for "no list received yet", so a clock reading of 0 is stored as 1.
    mFriendListTimestamp = now ? now : 1;
    mListener.onFindFriendsResponse();
}

// Milliseconds since the last successful answer, or 0 while there has been none.
int Client::getFriendListAge() const
{
    return mFriendListTimestamp ? Nimbra::Internal::getTimeMs() - mFriendListTimestamp : 0;
}

namespace {

// One entry per name, with the type and counts at the same index (0 past
// the end of a shorter array).
template <class GetName, class GetType>
JVector<LobbyStatsResponse> lobbyStats(unsigned count, GetName name, GetType type,
                                       const JVector<int>& peers, const JVector<int>& rooms)
{
    // Count alone fixes the length: three names with peers 5 and 2 give the third lobby 0 peers,
    // and surplus counts are ignored.
    JVector<LobbyStatsResponse> out;
    for (unsigned i = 0; i < count; ++i)
        out.addElement(LobbyStatsResponse(name(i), type(i), i < peers.getSize() ? peers[i] : 0,
                                          i < rooms.getSize() ? rooms[i] : 0));
    return out;
}

} // namespace

// Reads both the pushed event and the response to a request. Counts are matched to lobbies by
// index, so the order of the arrays must not be changed before they are combined.
JVector<LobbyStatsResponse> Client::readLobbyStats(const Nimbra::Parameters& parameters,
                                                   bool fromRequests) const
{
    const Names names = readArrayParameter<JString>(parameters, PC::LOBBY_NAME);
    const JVector<nByte> types = readArrayParameter<nByte>(parameters, PC::LOBBY_TYPE);
    const JVector<int> peers = readArrayParameter<int>(parameters, nByte(229));
    const JVector<int> rooms = readArrayParameter<int>(parameters, nByte(228));
    // A response may leave the names out and answer in the order of the request; names and types
    // then come from mLobbyStatsRequests. The test is for presence, so a LOBBY_NAME that is
    // present but no string array gives an empty result.
    if (fromRequests && !parameters.contains(PC::LOBBY_NAME))
        return lobbyStats(
            mLobbyStatsRequests.getSize(),
            [&](unsigned i) { return mLobbyStatsRequests[i].getName(); },
            [&](unsigned i) { return mLobbyStatsRequests[i].getType(); }, peers, rooms);
    // The names set the number of entries; a lobby past the end of types gets type 0.
    return lobbyStats(
        names.getSize(), [&](unsigned i) { return names[i]; },
        [&](unsigned i) { return i < types.getSize() ? types[i] : nByte(0); }, peers, rooms);
}

// A failure is only logged, and the listener is not called. True allows the names to come from the
// stored requests.
void Client::handleLobbyStatsResponse(const OperationResponse& response)
{
    if (response.getReturnCode()) {
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"opLobbyStats failed with errorcode %d: %ls.", response.getReturnCode(),
                   response.getDebugMessage().cstr());
        return;
    }
    mListener.onLobbyStatsResponse(readLobbyStats(response.getParameters(), true));
}

// Builds a separate result for the listener and leaves mRoomList, which the room list events
// maintain, untouched. A failure is logged and not reported.
void Client::handleRoomListResponse(const OperationResponse& response)
{
    if (response.getReturnCode()) {
        CLIENT_LOG(mLogger, ERRORS, L"onOperationResponse",
                   L"opGetRoomList failed with errorcode %d: %ls.", response.getReturnCode(),
                   response.getDebugMessage().cstr());
        return;
    }
    const Hashtable table = readParameter<Hashtable>(response.getParameters(), nByte(222));
    JVector<Common::Helpers::SharedPointer<Room>> rooms;
    Names names;
    for (unsigned i = 0; i < table.getSize(); ++i) {
        const JString name = readValue<JString>(&table.getKeys()[i]);
        Room* room = createRoomObject(name, readValue<Hashtable>(&table.getValues()[i]));
        if (!room)
            continue;
        // The shared pointer takes over the new room, so clearRoomList must never see it. Room and
        // name are added together to keep the indexes equal.
        rooms.addElement(Common::Helpers::SharedPointer<Room>(room));
        names.addElement(name);
    }
    mListener.onGetRoomListResponse(rooms, names);
}

// Gives the changes to the room and turns both tables into what the listener should see. The room
// gets each table before it is filtered, because keys and null values dropped by the filters would
// otherwise never reach it.
void Client::applyPropertyChanges(Hashtable& roomProperties, Hashtable& playerProperties,
                                  bool isJoin, int targetPlayerNr)
{
    MutableRoom& room = getJoinedRoom();
    if (roomProperties.getSize()) {
        room.cacheProperties(roomProperties);
        roomProperties = dropNullValues(keepStringKeys(roomProperties));
    }
    if (!playerProperties.getSize())
        return;
    // Outside a join the table is flat and belongs to targetPlayerNr alone.
    if (!isJoin) {
        room.cachePlayerProperties(targetPlayerNr, playerProperties);
        playerProperties = dropNullValues(keepStringKeys(playerProperties));
        return;
    }
    // On a join each key is a player number and each value that player's table. The filtered table
    // replaces the value at the same index, so size and keys stay as they are while the loop runs.
    // A value that is no table becomes an empty one.
    for (unsigned i = 0; i < playerProperties.getSize(); ++i) {
        const Hashtable properties = readValue<Hashtable>(&playerProperties.getValues()[i]);
        room.cachePlayerProperties(readValue<int>(&playerProperties.getKeys()[i]), properties);
        playerProperties[i] =
            Common::ValueObject<Hashtable>(dropNullValues(keepStringKeys(properties)));
    }
}

} // namespace Corvane::Matchmaking
