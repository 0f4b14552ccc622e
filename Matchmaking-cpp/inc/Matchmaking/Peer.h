/*
 * Turns matchmaking calls into requests that travel over the inherited protocol peer. The
 * operations are virtual, so a subclass handed out by a client's peer factory can replace them,
 * while the static parameter builders need no peer at all. The returned bool covers only the local
 * attempt to send; what the server makes of it comes back later through the listener given to the
 * constructor, which for the client is the client itself. Authentication has two forms, and the
 * client picks one for the whole connection sequence.
 */
#pragma once
// The protocol peer with the matchmaking operations. Each operation builds
// its request (see Internal/Requests.h for codes and parameters) and hands it
// to opCustom; a refused argument is logged and sends nothing.

#include "Matchmaking/Internal/Requests.h"
#include "Nimbra/NimbraPeer.h"

namespace Corvane::Matchmaking {

// RequestSink is a private base, so outside code cannot convert a Peer to it; only the class
// itself can pass itself on in that role.
class Peer : public Nimbra::NimbraPeer, private Internal::RequestSink {
public:
    // The same vector type as MutableRoom::Names, so a room's expected users can be passed here
    // without conversion.
    typedef Common::JVector<Common::JString> Names;

    Peer(Nimbra::NimbraListener& listener, nByte connectionProtocol, nByte serializationProtocol);
    // Virtual through the base, which matters because the client deletes its peer through a
    // pointer to Peer, whatever subclass the factory made.
    ~Peer() override;

    // Default arguments of a virtual call come from the static type: an override with other
    // defaults still gets these when called through Peer.
    virtual bool opJoinLobby(const Common::JString& lobbyName = Common::JString(),
                             nByte lobbyType = 0);
    virtual bool opLeaveLobby();
    virtual bool opCreateRoom(const Common::JString& roomName, const RoomOptions& options,
                              const Common::Hashtable& customLocalPlayerProperties,
                              const Names& expectedUsers);
    // The two adjacent bools and the int convert to each other silently, so swapped arguments
    // would still compile.
    virtual bool opJoinRoom(const Common::JString& roomName, const RoomOptions& options,
                            const Common::Hashtable& customLocalPlayerProperties,
                            bool createIfNotExists, bool rejoin, int cacheSliceIndex,
                            const Names& expectedUsers);
    virtual bool opJoinRandomRoom(const Common::JString& roomName, const RoomOptions& options,
                                  bool createIfNotExists,
                                  const Common::Hashtable& customRoomProperties, nByte maxPlayers,
                                  nByte matchmakingMode, const Common::JString& lobbyName,
                                  nByte lobbyType, const Common::JString& sqlLobbyFilter,
                                  const Names& expectedUsers);
    virtual bool opLeaveRoom(bool willComeBack = false, bool sendAuthCookie = false);
    virtual bool opRaiseEvent(bool reliable, const Common::Object& parameters, nByte eventCode,
                              const RaiseEventOptions& options = RaiseEventOptions());
    // The client asks for encryption here only while it holds no secret yet.
    virtual bool opAuthenticate(const Common::JString& appID, const Common::JString& appVersion,
                                bool encrypted, const AuthenticationValues& authenticationValues,
                                bool lobbyStats, const Common::JString& regionCode);
    virtual bool opAuthenticateOnce(const Common::JString& appID, const Common::JString& appVersion,
                                    nByte connectionProtocol, nByte encryptionMode,
                                    const AuthenticationValues& authenticationValues,
                                    bool lobbyStats, const Common::JString& regionCode);
    // The array carries no length of its own: count must not exceed the elements behind the
    // pointer, and as a short it ends at 32767.
    virtual bool opFindFriends(const Common::JString* friendsToFind, short count);
    virtual bool opLobbyStats(const Common::JVector<LobbyStatsRequest>& lobbiesToQuery);
    // Pointers let a caller pass null as something distinct from an empty list.
    virtual bool opChangeGroups(const Common::JVector<nByte>* groupsToRemove,
                                const Common::JVector<nByte>* groupsToAdd);
    virtual bool opWebRpc(const Common::JString& uriPath, const Common::Object& parameters,
                          bool sendAuthCookie = false);
    virtual bool opWebRpcWithoutParameters(const Common::JString& uriPath);
    virtual bool opGetRoomList(const Common::JString& lobby, const Common::JString& sqlLobbyFilter);
    // The client passes true once payload encryption is established, and false where it skipped
    // that step, as on a WSS connection.
    virtual bool opGetRegions(bool encrypted, const Common::JString& appID);
    virtual bool opSetPropertiesOfPlayer(int playerNr, const Common::Hashtable& properties,
                                         const Common::Hashtable& expectedProperties,
                                         WebFlags webFlags = WebFlags());
    virtual bool opSetPropertiesOfRoom(const Common::Hashtable& properties,
                                       const Common::Hashtable& expectedProperties,
                                       WebFlags webFlags = WebFlags());

    // The parameters of the room operations, for the client's own requests.
    static Nimbra::Parameters
    createRoomParameters(const Common::JString& roomName, const RoomOptions& options,
                         const Common::Hashtable& customLocalPlayerProperties,
                         const Names& expectedUsers);
    static Nimbra::Parameters
    joinRoomParameters(const Common::JString& roomName, const RoomOptions& options,
                       const Common::Hashtable& customLocalPlayerProperties, bool createIfNotExists,
                       bool rejoin, int cacheSliceIndex, const Names& expectedUsers);
    static Nimbra::Parameters
    joinRandomRoomParameters(const Common::JString& roomName, const RoomOptions& options,
                             bool createIfNotExists, const Common::Hashtable& customRoomProperties,
                             nByte maxPlayers, nByte matchmakingMode,
                             const Common::JString& lobbyName, nByte lobbyType,
                             const Common::JString& sqlLobbyFilter, const Names& expectedUsers);

protected:
    // A peer whose transport peers come from factory (see NimbraPeer).
    Peer(Nimbra::NimbraListener& listener, nByte connectionProtocol, nByte serializationProtocol,
         TransportFactory factory, void* factoryContext);

private:
    // Private here, yet still reachable through a RequestSink reference, since access is checked
    // against the static type.
    bool sendRequest(const Nimbra::OperationRequest& request, bool reliable, nByte channel,
                     bool encrypt) override;
    Common::Logger& requestLogger() override;
};

} // namespace Corvane::Matchmaking
