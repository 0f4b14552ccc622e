#pragma once
// The request of every matchmaking operation: its code, its parameters in
// the order they go on the wire, and its send options. The peer hands what
// these build to its transport; they are kept apart from it so that the
// requests are pure data.

#include "Common/Logger.h"
#include "Matchmaking/Options.h"
#include "Nimbra/Operations.h"

namespace Corvane::Matchmaking::Internal {

// Where a built request goes, and the logger that hears why one was refused.
class RequestSink {
public:
    virtual ~RequestSink() = default;
    virtual bool sendRequest(const Nimbra::OperationRequest& request, bool reliable, nByte channel,
                             bool encrypt) = 0;
    virtual Common::Logger& requestLogger() = 0;
};

namespace Requests {

typedef Common::JVector<Common::JString> Names;
using Common::Hashtable;
using Common::JString;
using Nimbra::Parameters;

// Each returns what the sink returned, or false when an argument was
// refused, and then nothing is sent.
bool opJoinLobby(RequestSink& sink, const JString& lobbyName, nByte lobbyType);
bool opLeaveLobby(RequestSink& sink);
bool opCreateRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                  const Hashtable& customLocalPlayerProperties, const Names& expectedUsers);
bool opJoinRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                const Hashtable& customLocalPlayerProperties, bool createIfNotExists, bool rejoin,
                int cacheSliceIndex, const Names& expectedUsers);
bool opJoinRandomRoom(RequestSink& sink, const JString& roomName, const RoomOptions& options,
                      bool createIfNotExists, const Hashtable& customRoomProperties,
                      nByte maxPlayers, nByte matchmakingMode, const JString& lobbyName,
                      nByte lobbyType, const JString& sqlLobbyFilter, const Names& expectedUsers);
bool opLeaveRoom(RequestSink& sink, bool willComeBack, bool sendAuthCookie);
bool opRaiseEvent(RequestSink& sink, bool reliable, const Common::Object& parameters,
                  nByte eventCode, const RaiseEventOptions& options);
bool opAuthenticate(RequestSink& sink, const JString& appID, const JString& appVersion,
                    bool encrypted, const AuthenticationValues& authenticationValues,
                    bool lobbyStats, const JString& regionCode);
bool opAuthenticateOnce(RequestSink& sink, const JString& appID, const JString& appVersion,
                        nByte connectionProtocol, nByte encryptionMode,
                        const AuthenticationValues& authenticationValues, bool lobbyStats,
                        const JString& regionCode);
bool opFindFriends(RequestSink& sink, const JString* friendsToFind, short count);
bool opLobbyStats(RequestSink& sink, const Common::JVector<LobbyStatsRequest>& lobbiesToQuery);
bool opChangeGroups(RequestSink& sink, const Common::JVector<nByte>* groupsToRemove,
                    const Common::JVector<nByte>* groupsToAdd);
bool opWebRpc(RequestSink& sink, const JString& uriPath, const Common::Object& parameters,
              bool sendAuthCookie);
bool opGetRoomList(RequestSink& sink, const JString& lobby, const JString& sqlLobbyFilter);
bool opGetRegions(RequestSink& sink, bool encrypted, const JString& appID);
bool opSetPropertiesOfPlayer(RequestSink& sink, int playerNr, const Hashtable& properties,
                             const Hashtable& expectedProperties, const WebFlags& webFlags);
bool opSetPropertiesOfRoom(RequestSink& sink, const Hashtable& properties,
                           const Hashtable& expectedProperties, const WebFlags& webFlags);

// The parameters of the room operations, which the client also sends itself.
Parameters createRoomParameters(const JString& roomName, const RoomOptions& options,
                                const Hashtable& customLocalPlayerProperties,
                                const Names& expectedUsers);
Parameters joinRoomParameters(const JString& roomName, const RoomOptions& options,
                              const Hashtable& customLocalPlayerProperties, bool createIfNotExists,
                              bool rejoin, int cacheSliceIndex, const Names& expectedUsers);
Parameters joinRandomRoomParameters(const JString& roomName, const RoomOptions& options,
                                    bool createIfNotExists, const Hashtable& customRoomProperties,
                                    nByte maxPlayers, nByte matchmakingMode,
                                    const JString& lobbyName, nByte lobbyType,
                                    const JString& sqlLobbyFilter, const Names& expectedUsers);

} // namespace Requests

} // namespace Corvane::Matchmaking::Internal
