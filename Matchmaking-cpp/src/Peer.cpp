/*
 * Offers the matchmaking operations as methods of a NimbraPeer and leaves the work on each request
 * to the functions in Internal::Requests. Apart from opWebRpcWithoutParameters, which goes through
 * opWebRpc, each op method passes the peer and its arguments to the function of the same name and
 * returns that function's bool. Nothing is checked or remembered at this level. The methods ending
 * in Parameters take the same route without the peer: they return a set of parameters instead of a
 * result.
 */
#include "Matchmaking/Peer.h"

namespace Corvane::Matchmaking {

using Common::Hashtable;
using Common::JString;
using Common::Object;
namespace R = Internal::Requests;

Peer::Peer(Nimbra::NimbraListener& listener, nByte connectionProtocol, nByte serializationProtocol)
    : NimbraPeer(listener, connectionProtocol, serializationProtocol)
{
}

// Hands the factory and its context pointer to the base class untouched. Only the pointer is
// passed on, so the caller has to keep what it points to alive for as long as the factory may use
// it.
Peer::Peer(Nimbra::NimbraListener& listener, nByte connectionProtocol, nByte serializationProtocol,
           TransportFactory factory, void* factoryContext)
    : NimbraPeer(listener, connectionProtocol, serializationProtocol, factory, factoryContext)
{
}

Peer::~Peer() = default;

// The one place in this class from which a request reaches the base class's opCustom. reliable and
// encrypt are both bools with a byte between them, so a mix-up in their order would compile
// without complaint.
bool Peer::sendRequest(const Nimbra::OperationRequest& request, bool reliable, nByte channel,
                       bool encrypt)
{
    return opCustom(request, reliable, channel, encrypt);
}

Common::Logger& Peer::requestLogger()
{
    return getLogger();
}

bool Peer::opJoinLobby(const JString& lobbyName, nByte lobbyType)
{
    return R::opJoinLobby(*this, lobbyName, lobbyType);
}

bool Peer::opLeaveLobby()
{
    return R::opLeaveLobby(*this);
}

// customLocalPlayerProperties and expectedUsers travel beside options because RoomOptions has no
// members for them. createRoomParameters takes the same four arguments, so a change to this list
// belongs in both.
bool Peer::opCreateRoom(const JString& roomName, const RoomOptions& options,
                        const Hashtable& customLocalPlayerProperties, const Names& expectedUsers)
{
    return R::opCreateRoom(*this, roomName, options, customLocalPlayerProperties, expectedUsers);
}

// createIfNotExists and rejoin are neighbouring bools, and the int after them converts to and from
// bool implicitly, so a wrong order still compiles. joinRoomParameters uses the same order.
bool Peer::opJoinRoom(const JString& roomName, const RoomOptions& options,
                      const Hashtable& customLocalPlayerProperties, bool createIfNotExists,
                      bool rejoin, int cacheSliceIndex, const Names& expectedUsers)
{
    return R::opJoinRoom(*this, roomName, options, customLocalPlayerProperties, createIfNotExists,
                         rejoin, cacheSliceIndex, expectedUsers);
}

// customRoomProperties, maxPlayers, lobbyName and lobbyType are arguments here and also members of
// options. Both sets are passed on as they are, with no merging or comparing at this level, so a
// value set in one does not reach the other here.
bool Peer::opJoinRandomRoom(const JString& roomName, const RoomOptions& options,
                            bool createIfNotExists, const Hashtable& customRoomProperties,
                            nByte maxPlayers, nByte matchmakingMode, const JString& lobbyName,
                            nByte lobbyType, const JString& sqlLobbyFilter,
                            const Names& expectedUsers)
{
    return R::opJoinRandomRoom(*this, roomName, options, createIfNotExists, customRoomProperties,
                               maxPlayers, matchmakingMode, lobbyName, lobbyType, sqlLobbyFilter,
                               expectedUsers);
}

bool Peer::opLeaveRoom(bool willComeBack, bool sendAuthCookie)
{
    return R::opLeaveRoom(*this, willComeBack, sendAuthCookie);
}

bool Peer::opRaiseEvent(bool reliable, const Object& parameters, nByte eventCode,
                        const RaiseEventOptions& options)
{
    return R::opRaiseEvent(*this, reliable, parameters, eventCode, options);
}

bool Peer::opAuthenticate(const JString& appID, const JString& appVersion, bool encrypted,
                          const AuthenticationValues& authenticationValues, bool lobbyStats,
                          const JString& regionCode)
{
    return R::opAuthenticate(*this, appID, appVersion, encrypted, authenticationValues, lobbyStats,
                             regionCode);
}

// Takes a connection protocol and an encryption mode, two neighbouring bytes, where opAuthenticate
// has a single encrypted flag. The protocol is the caller's argument and is not filled in from the
// one given to the constructor.
bool Peer::opAuthenticateOnce(const JString& appID, const JString& appVersion,
                              nByte connectionProtocol, nByte encryptionMode,
                              const AuthenticationValues& authenticationValues, bool lobbyStats,
                              const JString& regionCode)
{
    return R::opAuthenticateOnce(*this, appID, appVersion, connectionProtocol, encryptionMode,
                                 authenticationValues, lobbyStats, regionCode);
}

// The pointer carries no length, so count must not be larger than the number of strings behind it.
bool Peer::opFindFriends(const JString* friendsToFind, short count)
{
    return R::opFindFriends(*this, friendsToFind, count);
}

bool Peer::opLobbyStats(const Common::JVector<LobbyStatsRequest>& lobbiesToQuery)
{
    return R::opLobbyStats(*this, lobbiesToQuery);
}

// Both pointers are passed on unread, so null and an empty list are still distinct when they
// arrive. The groups to remove come first; both lists have the same type, and a swap would go
// unnoticed.
bool Peer::opChangeGroups(const Common::JVector<nByte>* groupsToRemove,
                          const Common::JVector<nByte>* groupsToAdd)
{
    return R::opChangeGroups(*this, groupsToRemove, groupsToAdd);
}

bool Peer::opWebRpc(const JString& uriPath, const Object& parameters, bool sendAuthCookie)
{
    return R::opWebRpc(*this, uriPath, parameters, sendAuthCookie);
}

// Uses opWebRpc so that there is a single path for these calls. A default-constructed Object
// stands for the absent parameters, and the cookie flag is fixed at false; a caller that needs the
// cookie has to use opWebRpc.
bool Peer::opWebRpcWithoutParameters(const JString& uriPath)
{
    return opWebRpc(uriPath, Object(), false);
}

bool Peer::opGetRoomList(const JString& lobby, const JString& sqlLobbyFilter)
{
    return R::opGetRoomList(*this, lobby, sqlLobbyFilter);
}

bool Peer::opGetRegions(bool encrypted, const JString& appID)
{
    return R::opGetRegions(*this, encrypted, appID);
}

// properties and expectedProperties share a type, so the compiler cannot catch a swap.
// MutablePlayer::setName shows the order on the client's method of the same name: the new values
// first, then the table of expected ones, which is empty there.
bool Peer::opSetPropertiesOfPlayer(int playerNr, const Hashtable& properties,
                                   const Hashtable& expectedProperties, WebFlags webFlags)
{
    return R::opSetPropertiesOfPlayer(*this, playerNr, properties, expectedProperties, webFlags);
}

bool Peer::opSetPropertiesOfRoom(const Hashtable& properties, const Hashtable& expectedProperties,
                                 WebFlags webFlags)
{
    return R::opSetPropertiesOfRoom(*this, properties, expectedProperties, webFlags);
}

// Passes no peer along, unlike opCreateRoom, so the result does not draw on this connection's
// state.
Nimbra::Parameters Peer::createRoomParameters(const JString& roomName, const RoomOptions& options,
                                              const Hashtable& customLocalPlayerProperties,
                                              const Names& expectedUsers)
{
    return R::createRoomParameters(roomName, options, customLocalPlayerProperties, expectedUsers);
}

Nimbra::Parameters Peer::joinRoomParameters(const JString& roomName, const RoomOptions& options,
                                            const Hashtable& customLocalPlayerProperties,
                                            bool createIfNotExists, bool rejoin,
                                            int cacheSliceIndex, const Names& expectedUsers)
{
    return R::joinRoomParameters(roomName, options, customLocalPlayerProperties, createIfNotExists,
                                 rejoin, cacheSliceIndex, expectedUsers);
}

Nimbra::Parameters
Peer::joinRandomRoomParameters(const JString& roomName, const RoomOptions& options,
                               bool createIfNotExists, const Hashtable& customRoomProperties,
                               nByte maxPlayers, nByte matchmakingMode, const JString& lobbyName,
                               nByte lobbyType, const JString& sqlLobbyFilter,
                               const Names& expectedUsers)
{
    return R::joinRandomRoomParameters(roomName, options, createIfNotExists, customRoomProperties,
                                       maxPlayers, matchmakingMode, lobbyName, lobbyType,
                                       sqlLobbyFilter, expectedUsers);
}

} // namespace Corvane::Matchmaking
