/*
 * Declares the callbacks through which an application hears from the client. The pure virtual ones
 * cover errors, connecting, disconnecting, leaving a room and room events, and a subclass stays
 * abstract until it defines them. The others have bodies, so an application overrides just those
 * for the features it uses. Results of room operations and web calls carry an error code and text
 * beside their payload, so a handler has to check the code before it uses the rest.
 */
#pragma once
// How the client reports to the application: every outcome of a connection
// step, room operation, event and direct message arrives here, on the thread
// that runs the client's service calls. The client's log lines arrive
// through the BaseListener part.

#include "Common/Dictionary.h"
#include "Common/Logger.h"
#include "Common/SmartPointer.h"
#include "Matchmaking/Options.h"
#include "Nimbra/Operations.h"

namespace Corvane::Matchmaking {

class Player;
class Room;

// Virtual inheritance lets an application class that also reaches BaseListener by another virtual
// path share a single base. In return, a BaseListener pointer can't go back to Listener by
// static_cast; that takes dynamic_cast.
class Listener : public virtual Common::BaseListener {
public:
    typedef Common::JVector<Common::JString> Names;

    ~Listener() override = default;

    virtual void connectionErrorReturn(int errorCode) = 0;
    virtual void clientErrorReturn(int errorCode) = 0;
    virtual void warningReturn(int warningCode) = 0;
    virtual void serverErrorReturn(int errorCode) = 0;
    // player: the room's player of that number, or null.
    virtual void joinRoomEventAction(int playerNr, const Common::JVector<int>& playernrs,
                                     const Player* player) = 0;
    virtual void leaveRoomEventAction(int playerNr, bool isInactive) = 0;
    virtual void customEventAction(int playerNr, nByte eventCode,
                                   const Common::Object& eventContent) = 0;
    virtual void connectReturn(int errorCode, const Common::JString& errorString,
                               const Common::JString& region, const Common::JString& cluster) = 0;
    virtual void disconnectReturn() = 0;

    // This and the next four room entry calls take the same parameters in the same order, so their
    // overrides can forward to one shared handler. Each has a default body, so a misspelt override
    // still compiles unless it is marked override.
    virtual void createRoomReturn(int localPlayerNr, const Common::Hashtable& roomProperties,
                                  const Common::Hashtable& playerProperties, int errorCode,
                                  const Common::JString& errorString);
    virtual void joinOrCreateRoomReturn(int localPlayerNr, const Common::Hashtable& roomProperties,
                                        const Common::Hashtable& playerProperties, int errorCode,
                                        const Common::JString& errorString);
    virtual void joinRandomOrCreateRoomReturn(int localPlayerNr,
                                              const Common::Hashtable& roomProperties,
                                              const Common::Hashtable& playerProperties,
                                              int errorCode, const Common::JString& errorString);
    virtual void joinRoomReturn(int localPlayerNr, const Common::Hashtable& roomProperties,
                                const Common::Hashtable& playerProperties, int errorCode,
                                const Common::JString& errorString);
    virtual void joinRandomRoomReturn(int localPlayerNr, const Common::Hashtable& roomProperties,
                                      const Common::Hashtable& playerProperties, int errorCode,
                                      const Common::JString& errorString);
    virtual void leaveRoomReturn(int errorCode, const Common::JString& errorString) = 0;
    virtual void joinLobbyReturn() {}
    virtual void leaveLobbyReturn() {}
    // Has no arguments: it only signals that an answer is there, and the handler has to get the
    // friend data elsewhere.
    virtual void onFindFriendsResponse() {}
    virtual void onLobbyStatsResponse(const Common::JVector<LobbyStatsResponse>& lobbyStats);
    // errorCode and resultCode are separate values, so a handler has to look at both. The keys of
    // returnData are Objects, not plain text as in onCustomAuthenticationStep.
    virtual void webRpcReturn(int errorCode, const Common::JString& errorString,
                              const Common::JString& uriPath, int resultCode,
                              const Common::Dictionary<Common::Object, Common::Object>& returnData);
    virtual void onRoomListUpdate() {}
    virtual void onRoomPropertiesChange(const Common::Hashtable& changes);
    virtual void onPlayerPropertiesChange(int playerNr, const Common::Hashtable& changes);
    virtual void onAppStatsUpdate() {}
    virtual void onLobbyStatsUpdate(const Common::JVector<LobbyStatsResponse>& lobbyStats);
    virtual void onCacheSliceChanged(int cacheSliceIndex);
    virtual void onMasterClientChanged(int id, int oldID);
    // data: the further step's parameters, or null when they were not a
    // text-keyed dictionary.
    virtual void
    onCustomAuthenticationStep(const Common::Dictionary<Common::JString, Common::Object>* data);
    virtual void onAvailableRegions(const Names& availableRegions,
                                    const Names& availableRegionServers);
    virtual void onSecretReceived(const Common::JString& secret);
    virtual void onDirectConnectionEstablished(int remoteID);
    virtual void onDirectConnectionUnreachable(int remoteID);
    // msg: the decoded value, or the null Object when the bytes held none.
    virtual void onDirectMessage(const Common::Object& msg, int remoteID, bool relay);
    virtual void onCustomOperationResponse(const Nimbra::OperationResponse& operationResponse);
    // Copying a shared pointer out of roomList keeps that Room alive after the call, without
    // copying the room itself.
    virtual void
    onGetRoomListResponse(const Common::JVector<Common::Helpers::SharedPointer<Room>>& roomList,
                          const Names& roomNameList);
};

} // namespace Corvane::Matchmaking
