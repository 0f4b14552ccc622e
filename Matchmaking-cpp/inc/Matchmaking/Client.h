/*
 * Declares the numbers that describe a client's progress and the class that moves through them.
 * Requests go out through connect and the op methods, and the peer answers later through the
 * NimbraListener overrides, for which private handlers are declared by kind of response or event.
 * These steps share mState, the current room, the local player and the remembered join choices,
 * since a request and its answer are separate calls. A caller therefore has to keep calling
 * service, or the sending and dispatching methods, for the client to move on.
 */
#pragma once
// The matchmaking client: one peer led from the name server (regions and
// authentication) to a master server (lobbies and matchmaking) to a game
// server (the room), following the servers' responses and events, keeping
// the room with its players, and carrying direct messages between the
// players of a room. Everything reaches the application through its Listener,
// from inside service or dispatchIncomingCommands.

#include <memory>

#include "Matchmaking/Internal/Factories.h"
#include "Matchmaking/Internal/PuncherClient.h"
#include "Matchmaking/Listener.h"
#include "Matchmaking/Peer.h"

namespace Corvane::Matchmaking {

namespace ClientState {
// Unscoped enums with a fixed int type, so the values convert to the plain int that mState holds.
// Order carries meaning, because isOnGameServer compares by range, and 13 and 17 are not assigned.
enum : int {
    // The state before a first connection, kept apart from DISCONNECTED.
    CREATED = 0,
    DISCONNECTED = 1,
    CONNECTING_TO_NAME_SERVER = 2,
    CONNECTED_TO_NAME_SERVER = 3,
    LEAVING_NAME_SERVER = 4,
    CONNECTING_TO_MASTER = 5,
    CONNECTED_TO_MASTER = 6,
    WAITING_FOR_AUTHENTICATION_STEP = 7,
    ON_MASTER = 8,
    IN_LOBBY = 9,
    LEAVING_MASTER = 10,
    CONNECTING_TO_GAME_SERVER = 11,
    CONNECTED_TO_GAME_SERVER = 12,
    JOINING_ON_GAME_SERVER = 14,
    IN_ROOM = 15,
    LEAVING_ROOM = 16,
    LEAVING_GAME_SERVER = 18,
    RETURNING_TO_MASTER = 19,
    CONNECTED_TO_MASTER_AFTER_GAME = 20,
    ON_MASTER_AFTER_GAME = 21,
    DISCONNECTING = 22,
};
// The states on a game server: a room response here is the game server's.
inline bool isOnGameServer(int state)
{
    // Covers 11 to 18, so connecting to and leaving the game server are included while
    // RETURNING_TO_MASTER at 19 is not. A new state has to be numbered with this range in mind.
    return state >= CONNECTING_TO_GAME_SERVER && state <= LEAVING_GAME_SERVER;
}
} // namespace ClientState

namespace JoinType {
// None of these is 0, the value mLastJoinType starts with, so a client that has not joined yet can
// be told from one that has.
enum : nByte {
    CREATE_ROOM = 255,
    JOIN_OR_CREATE_ROOM = 254,
    JOIN_RANDOM_OR_CREATE_ROOM = 253,
    JOIN_ROOM = 252,
    JOIN_RANDOM_ROOM = 251,
};
}

namespace LobbyJoinType {
// The values go on below those of JoinType, so the two sets do not overlap. mLastLobbyJoinType
// starts at 0, which is neither of them.
enum : nByte { AUTOMATIC = 250, REQUESTED = 249 };
}

namespace RegionSelectionMode {
enum : nByte { DEFAULT = 0, SELECT = 1, BEST = 2 };
}

namespace ServerType {
// Has no entry for game servers, so completeServerAddress and getDefaultPort can be asked about
// these two kinds alone.
enum : nByte { NAME_SERVER = 0, MASTER_SERVER = 1 };
}

// What sendDirect sends to when no target list is given.
namespace DirectReceiverGroup {
enum : nByte { OTHERS = 0, ALL = 1, MASTER_CLIENT = 2 };
}

namespace DisconnectCause {
// getDisconnectCause returns one of these as a plain int; it is NONE until a cause is recorded.
enum : int {
    NONE = 0,
    DISCONNECT_BY_SERVER_USER_LIMIT = 1,
    EXCEPTION_ON_CONNECT = 2,
    DISCONNECT_BY_SERVER = 3,
    DISCONNECT_BY_SERVER_LOGIC = 4,
    TIMEOUT_DISCONNECT = 5,
    EXCEPTION = 6,
    INVALID_AUTHENTICATION = 7,
    MAX_CCU_REACHED = 8,
    INVALID_REGION = 9,
    OPERATION_NOT_ALLOWED_IN_CURRENT_STATE = 10,
    CUSTOM_AUTHENTICATION_FAILED = 11,
    AUTHENTICATION_TICKET_EXPIRED = 12,
    CLIENT_VERSION_TOO_OLD = 13,
    CLIENT_VERSION_INVALID = 14,
};
}

// The client is itself the listener its peer reports to, so it has to stay at one address for as
// long as the peer lives. That is why copying is deleted below.
class Client : public Nimbra::NimbraListener {
public:
    typedef Common::JVector<Common::JString> Names;

    Client(Listener& listener, const Common::JString& applicationID,
           const Common::JString& appVersion,
           const ClientConstructOptions& options = ClientConstructOptions(0, false, 0, false, 1));
    // Virtual through the base class, so a client held as a NimbraListener pointer is still
    // destroyed in full if the base destructor is public.
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // NimbraListener: the peer's reports.
    void onOperationResponse(const Nimbra::OperationResponse& response) override;
    // The code arrives as a plain int and belongs to the peer; it is not a ClientState value.
    void onStatusChanged(int statusCode) override;
    void onEvent(const Nimbra::EventData& event) override;
    void onPingResponse(const Common::JString& address, unsigned pingMs) override;
    // Every line of the client's logger goes on to the listener.
    void logOutput(int level, const Common::JString& line) override;

    // Default arguments of virtual methods are taken from the static type of the call, not from
    // the override that runs. An override in a derived class should repeat the same defaults, or
    // the same call would behave differently through a Client reference.
    virtual bool connect(const ConnectOptions& options = ConnectOptions());
    virtual void disconnect();
    virtual void service(bool dispatchIncomingCommands = true);
    virtual void serviceBasic();
    virtual bool opCustom(const Nimbra::OperationRequest& request, bool sendReliable,
                          nByte channelID = 0, bool encrypt = false);
    virtual bool sendOutgoingCommands();
    virtual bool sendAcksOnly();
    virtual bool dispatchIncomingCommands();
    virtual bool fetchServerTimestamp();
    virtual void resetTrafficStats();
    virtual void resetTrafficStatsMaxima();
    virtual Common::JString& vitalStatsToString(Common::JString& out,
                                                bool withDirections = false) const;

    // For the op methods the returned bool is known before the server has answered, so it cannot
    // tell the outcome; that comes in through onOperationResponse.
    virtual bool opJoinLobby(const Common::JString& lobbyName = Common::JString(),
                             nByte lobbyType = 0);
    virtual bool opLeaveLobby();
    virtual bool opCreateRoom(const Common::JString& gameID,
                              const RoomOptions& options = RoomOptions(),
                              const Names& expectedUsers = Names());
    virtual bool opJoinOrCreateRoom(const Common::JString& gameID,
                                    const RoomOptions& options = RoomOptions(),
                                    int cacheSliceIndex = 0, const Names& expectedUsers = Names());
    // The default arguments are temporaries that end with the calling statement. An implementation
    // has to copy what it needs later and must not keep references to its parameters.
    virtual bool opJoinRandomOrCreateRoom(
        const Common::JString& gameID = Common::JString(),
        const RoomOptions& options = RoomOptions(),
        const Common::Hashtable& customRoomProperties = Common::Hashtable(), nByte maxPlayers = 0,
        nByte matchmakingMode = 0, const Common::JString& lobbyName = Common::JString(),
        nByte lobbyType = 0, const Common::JString& sqlLobbyFilter = Common::JString(),
        const Names& expectedUsers = Names());
    virtual bool opJoinRoom(const Common::JString& gameID, bool rejoin = false,
                            int cacheSliceIndex = 0, const Names& expectedUsers = Names());
    virtual bool
    opJoinRandomRoom(const Common::Hashtable& customRoomProperties = Common::Hashtable(),
                     nByte maxPlayers = 0, nByte matchmakingMode = 0,
                     const Common::JString& lobbyName = Common::JString(), nByte lobbyType = 0,
                     const Common::JString& sqlLobbyFilter = Common::JString(),
                     const Names& expectedUsers = Names());
    virtual bool opLeaveRoom(bool willComeBack = false, bool sendAuthCookie = false);
    // The caller's array has to hold at least numFriendsToFind names, as a pointer carries no
    // length of its own. The count is a short, so one request cannot name more than 32767 friends.
    virtual bool opFindFriends(const Common::JString* friendsToFind, short numFriendsToFind);
    virtual bool opLobbyStats(const Common::JVector<LobbyStatsRequest>& lobbiesToQuery =
                                  Common::JVector<LobbyStatsRequest>());
    // The lists are pointers rather than references, so a null list and an empty vector are
    // distinct arguments and must not be swapped for one another.
    virtual bool opChangeGroups(const Common::JVector<nByte>* groupsToRemove,
                                const Common::JVector<nByte>* groupsToAdd);
    virtual bool continueAuthentication(const AuthenticationValues& authenticationValues);
    virtual bool opWebRpc(const Common::JString& uriPath);
    virtual bool opGetRoomList(const Common::JString& lobby, const Common::JString& sqlLobbyFilter);
    virtual bool selectRegion(const Common::JString& selectedRegion);
    virtual bool reconnectAndRejoin();
    virtual bool
    opSetPropertiesOfPlayer(int playerNr, const Common::Hashtable& properties,
                            const Common::Hashtable& expectedProperties = Common::Hashtable(),
                            const WebFlags& webFlags = WebFlags());
    virtual bool
    opSetPropertiesOfRoom(const Common::Hashtable& properties,
                          const Common::Hashtable& expectedProperties = Common::Hashtable(),
                          const WebFlags& webFlags = WebFlags());
    // An override that makes rooms in its own way has to be matched by an override of
    // destroyRoomObject, so that each room is released by the counterpart of what made it.
    virtual Room* createRoomObject(const Common::JString& name,
                                   const Common::Hashtable& properties);
    virtual void destroyRoomObject(const Room* room);
    // Virtual, so a derived class can supply its own factory. A call made while Client's
    // constructor or destructor runs still reaches Client's own method, as the derived part does
    // not exist then.
    virtual Internal::MutablePlayerFactory* getMutablePlayerFactory() const;
    virtual Internal::MutableRoomFactory* getMutableRoomFactory() const;
    virtual void pingBestRegion(unsigned pingsPerRegion);
    // Called by the room when its master client really changes.
    virtual void onMasterClientChanged(int id, int oldID);

    bool opRaiseEvent(bool reliable, const Common::Object& parameters, nByte eventCode,
                      const RaiseEventOptions& options = RaiseEventOptions());
    // Application bytes to players of the room, directly where a path was
    // punched, else relayed when the options allow it; the number of players
    // it went to.
    int sendDirect(const Common::JVector<nByte>& buffer,
                   const SendDirectOptions& options = SendDirectOptions());
    // The game's record: one typed dictionary value.
    int sendDirect(const Common::Dictionary<int, int>& record,
                   const SendDirectOptions& options = SendDirectOptions());

    // 0 (fatal only) to 4 (everything) for the client and its peer; false
    // and unchanged above 4.
    bool setDebugLevel(int debugLevel);
    int getDebugLevel() const;
    void setDisconnectTimeout(int ms);

    // Returns a ClientState value as it is now; a later call to service may change it.
    int getState() const { return mState; }
    int getDisconnectCause() const { return mDisconnectCause; }
    const Common::JString& getUserID() const { return mAuthenticationValues.getUserID(); }
    // Returns a reference, while mCurrentRoom starts as null, so check isInGameRoom before relying
    // on what it gives.
    MutableRoom& getJoinedRoom();
    // True for IN_ROOM alone: neither JOINING_ON_GAME_SERVER nor LEAVING_ROOM counts as being in
    // the room.
    bool isInGameRoom() const { return mState == ClientState::IN_ROOM; }
    MutablePlayer& getLocalPlayer();
    // This is the client's own vector of raw pointers, not a copy. Room list events are handled
    // inside the client, so neither the reference nor the pointers should be kept across a call
    // that dispatches.
    const Common::JVector<Room*>& getRoomList() const { return mRoomList; }
    const Names& getRoomNameList() const { return mRoomNameList; }
    const Common::JVector<FriendInfo>& getFriendList() const { return mFriendList; }
    int getFriendListAge() const;
    bool isFriendListRequestPending() const { return mFriendListRequestPending; }
    int getCountPlayersOnline() const { return mAppStatsCounts[0]; }
    int getCountGamesRunning() const { return mAppStatsCounts[1]; }
    int getCountPlayersIngame() const { return mAppStatsCounts[2]; }
    const Common::JString& getRegionWithBestPing() const { return mBestRegion; }
    const Common::JString& getCluster() const { return mCluster; }
    const Common::JString& getMasterserverAddress() const { return mMasterServerAddress; }
    const Common::JString& getGameServerAddress() const { return mGameServerAddress; }
    const Common::JString& getRoomName() const { return mRoomName; }
    const Names& getAvailableRegions() const { return mAvailableRegions; }
    const Names& getAvailableRegionServers() const { return mAvailableRegionServers; }
    nByte getLastJoinType() const { return mLastJoinType; }
    const Common::JString& getAppID() const { return mAppID; }
    const Common::JString& getAppIDWithoutDashes() const { return mAppIDWithoutDashes; }
    bool isDatagramEncryptionOn() const { return mDatagramEncryption; }
    bool isAuthenticateOnce() const { return mAuthenticateOnce; }
    // The client owns the peer, so the reference ends with the client. Although the method is
    // const, it gives a peer that can be changed, since a unique_ptr does not pass its constness
    // on.
    Peer& getPeer() const { return *mPeer; }
    Internal::PuncherClient& getPuncherClient() const { return *mPuncherClient; }

protected:
    // Makes the client's peer (retain nothing: the client owns it). The
    // default makes the real one; tests give a peer of their own.
    typedef std::unique_ptr<Peer> (*PeerFactory)(Nimbra::NimbraListener& listener,
                                                 nByte connectionProtocol,
                                                 nByte serializationProtocol, void* context);
    // Lets a derived class supply its own peer and sockets. The factories are plain function
    // pointers that cannot capture, so whatever state they need comes in through the two void
    // pointers, which have to stay valid for as long as the factories may be called.
    Client(Listener& listener, const Common::JString& applicationID,
           const Common::JString& appVersion, const ClientConstructOptions& options,
           PeerFactory peerFactory, void* peerContext,
           Internal::PuncherClient::SocketFactory socketFactory = nullptr,
           void* socketContext = nullptr);

    Common::Logger& getLogger() { return mLogger; }

private:
    bool authenticate();
    // Takes the state as a parameter, so that it can judge an error by the state it occurred in
    // even if mState has moved on.
    void handleConnectionFlowError(int oldState, int errorCode, const Common::JString& errorString);
    void onAuthenticated();
    void onConnectToMasterFinished(bool comingFromGameserver);
    bool connectToServer(const Common::JString& address);
    Common::JString completeServerAddress(const Common::JString& address, nByte serverType) const;
    unsigned short getDefaultPort(nByte serverType) const;
    void selectRegionByMode();
    void finishBestRegion();
    void connectStep();
    void hopStep();
    void connectionError(int statusCode);

    // Responses
    void handleAuthenticationResponse(const Nimbra::OperationResponse& response);
    // Room responses are split by server, and isOnGameServer tells from the state which of the two
    // handlers applies.
    void handleRoomResponseOnGameServer(const Nimbra::OperationResponse& response);
    void handleRoomResponseOnMaster(const Nimbra::OperationResponse& response);
    void handleFindFriendsResponse(const Nimbra::OperationResponse& response);
    void handleLobbyStatsResponse(const Nimbra::OperationResponse& response);
    void handleRoomListResponse(const Nimbra::OperationResponse& response);
    // Lobby statistics of a response or event: one entry per lobby name, or
    // (fromRequests, no names given) per lobby asked for.
    Common::JVector<LobbyStatsResponse> readLobbyStats(const Nimbra::Parameters& parameters,
                                                       bool fromRequests) const;
    void reportRoomResult(nByte joinType, int localPlayerNr, const Common::Hashtable& room,
                          const Common::Hashtable& players, int errorCode,
                          const Common::JString& errorString);
    void hopToGameServer(const Nimbra::OperationResponse& response, bool takeRoomName,
                         bool takeEmptyRoomName);
    void storeSecret(const Common::JString& secret);
    // Both tables are taken by non-const reference, so a caller that still needs the original
    // contents has to copy them first.
    void applyPropertyChanges(Common::Hashtable& roomProperties,
                              Common::Hashtable& playerProperties, bool isJoin, int targetPlayerNr);
    // A new local player with the old one's custom properties, name and
    // the given user id.
    void replaceLocalPlayer(int number, const Common::JString& userID);

    // Events
    void handleRoomListEvent(const Nimbra::EventData& event);
    void handleRoomListUpdateEvent(const Nimbra::EventData& event);
    void handleJoinEvent(const Nimbra::EventData& event);
    void handleLeaveEvent(const Nimbra::EventData& event);
    void handlePropertiesEvent(const Nimbra::EventData& event);
    void clearRoomList();

    // Room operations
    bool refusedInRoom(const wchar_t* function);
    bool lobbyRefused(const wchar_t* function, const Common::JString& lobbyName, nByte lobbyType);
    void addLocalPlayerName(Nimbra::Parameters& parameters);
    void setCurrentRoom(MutableRoom* room);
    MutableRoom* makeRoom(const Common::JString& name, const RoomOptions& options,
                          const Names& expectedUsers);
    RoomOptions currentRoomOptions();
    Common::Hashtable localCustomProperties();
    bool sendRoomOperation(nByte code, const Nimbra::Parameters& parameters);
    std::vector<int> directTargets(const SendDirectOptions& options);

    // Held by reference, so the listener has to outlive the client.
    Listener& mListener;
    // Declared ahead of most other members, so it is built before them and destroyed after them.
    std::unique_ptr<Peer> mPeer;
    Common::Logger mLogger;
    Common::JString mGameServerAddress;
    Common::JString mAppVersion;
    Common::JString mRoomName;
    Common::JString mAppID;
    Common::JString mAppIDWithoutDashes;
    // The order is fixed by the getters: players online, games running, players in games. Code
    // that fills the array has to keep to it.
    int mAppStatsCounts[3] = {0, 0, 0};
    // The join type, the rejoin flag and the cache slice are members because the join call has
    // returned long before the game server is reached.
    nByte mLastJoinType = 0;
    nByte mLastLobbyJoinType = 0;
    bool mRejoin = false;
    int mCacheSliceIndex = 0;
    // A raw pointer that is null until a room is set, so it has to be tested before use.
    MutableRoom* mCurrentRoom = nullptr;
    Common::JVector<Room*> mRoomList;
    Names mRoomNameList;
    // Code and text describe one error together, so they have to be set and cleared as a pair.
    int mCachedErrorCode = 0;
    Common::JString mCachedErrorString;
    bool mAutoJoinLobby = true;
    MutablePlayer* mLocalPlayer = nullptr;
    Common::JVector<FriendInfo> mFriendList;
    Names mRequestedFriendNames;
    int mFriendListTimestamp = 0;
    bool mFriendListRequestPending = false;
    // Kept after sending, because a response without lobby names can be read only against the
    // lobbies that were asked for.
    Common::JVector<LobbyStatsRequest> mLobbyStatsRequests;
    int mState = ClientState::CREATED;
    AuthenticationValues mAuthenticationValues;
    // Has no initialiser, and neither have mRegionSelectionMode, mConnectionProtocol,
    // mUseAlternativePorts and mSerializationProtocol. Both constructors have to set these five,
    // or reading them would give an indeterminate value.
    bool mAutoLobbyStats;
    // Null until a factory is chosen during construction or later; the pointers are raw, so
    // nothing is freed by the member itself.
    Internal::MutablePlayerFactory* mPlayerFactory = nullptr;
    Internal::MutableRoomFactory* mRoomFactory = nullptr;
    int mDisconnectCause = DisconnectCause::NONE;
    Names mAvailableRegions;
    Names mAvailableRegionServers;
    Common::JString mSelectedRegion;
    nByte mRegionSelectionMode;
    Common::JString mMasterServerAddress;
    nByte mConnectionProtocol;
    unsigned mPingsPerRegion = 0;
    std::vector<std::vector<unsigned>> mRegionPings;
    Common::JString mBestRegion;
    bool mAuthenticateOnce = false;
    bool mDatagramEncryption = false;
    Common::JString mCluster;
    bool mUseAlternativePorts;
    // Declared after the peer and the logger, so it is destroyed while both still exist. Moving it
    // above them would turn that order round.
    std::unique_ptr<Internal::PuncherClient> mPuncherClient;
    nByte mSerializationProtocol;
};

} // namespace Corvane::Matchmaking
