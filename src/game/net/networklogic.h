// The game's bridge to the matchmaking client: it owns the client, hears
// every callback of it, keeps the small logic state the network task polls,
// and offers the room operations the task's state machine calls. Direct
// messages from the rival go straight on to the task's receive queue.
#pragma once

#include "Common/Dictionary.h"
#include "Common/JVector.h"
#include "Common/Logger.h"
#include "Matchmaking/Client.h"

#include <memory>

// Where the client library's log lines end up.
class OutputListener : public virtual Corvane::Common::BaseListener {
public:
    virtual void write(const Corvane::Common::JString& text) = 0;
    virtual void writeLine(const Corvane::Common::JString& text) = 0;
    // Standard error and the debugger.
    void logOutput(int level, const Corvane::Common::JString& line) override;
};

// The program's one output: status lines are dropped, log lines printed.
class Console : public OutputListener {
public:
    void write(const Corvane::Common::JString&) override {}
    void writeLine(const Corvane::Common::JString&) override {}
    static Console& get();
};

enum NetworkLogicState : int {
    kLogicInit = 0,
    kLogicConnecting = 1,
    kLogicConnected = 2,
    kLogicJoining = 3,
    kLogicJoined = 4,
    kLogicLeaving = 5, // between the leave request and its answer
    kLogicLeft = 6,
    kLogicDisconnecting = 7,
    kLogicDisconnected = 8,
};

class NetworkLogicListener {
public:
    virtual ~NetworkLogicListener() = default;
    virtual void onReserved0() {}
    virtual void onReserved1() {}
    virtual void onReserved2() {}
    virtual void stateUpdate(int state) = 0;
};

// The client with the constructor that takes its peer and puncher socket.
class NetworkClient : public Corvane::Matchmaking::Client {
public:
    using Client::PeerFactory;
    using SocketFactory = Corvane::Matchmaking::Internal::PuncherClient::SocketFactory;
    NetworkClient(Corvane::Matchmaking::Listener& listener, const Corvane::Common::JString& appId,
                  const Corvane::Common::JString& version,
                  const Corvane::Matchmaking::ClientConstructOptions& options,
                  PeerFactory peerFactory, void* peerContext, SocketFactory socketFactory,
                  void* socketContext);
};

class NetworkLogicInf : public Corvane::Matchmaking::Listener {
public:
    explicit NetworkLogicInf(OutputListener* output);
    ~NetworkLogicInf() override;

    void logOutput(int level, const Corvane::Common::JString& line) override;

    void connectionErrorReturn(int errorCode) override;
    void clientErrorReturn(int errorCode) override;
    void warningReturn(int warningCode) override;
    void serverErrorReturn(int errorCode) override;
    void joinRoomEventAction(int playerNr, const Corvane::Common::JVector<int>& playernrs,
                             const Corvane::Matchmaking::Player* player) override;
    void leaveRoomEventAction(int playerNr, bool isInactive) override;
    void customEventAction(int playerNr, nByte eventCode,
                           const Corvane::Common::Object& eventContent) override;
    void connectReturn(int errorCode, const Corvane::Common::JString& errorString,
                       const Corvane::Common::JString& region,
                       const Corvane::Common::JString& cluster) override;
    void disconnectReturn() override;
    void createRoomReturn(int localPlayerNr, const Corvane::Common::Hashtable& roomProperties,
                          const Corvane::Common::Hashtable& playerProperties, int errorCode,
                          const Corvane::Common::JString& errorString) override;
    void joinOrCreateRoomReturn(int localPlayerNr, const Corvane::Common::Hashtable& roomProperties,
                                const Corvane::Common::Hashtable& playerProperties, int errorCode,
                                const Corvane::Common::JString& errorString) override;
    void joinRandomOrCreateRoomReturn(int localPlayerNr,
                                      const Corvane::Common::Hashtable& roomProperties,
                                      const Corvane::Common::Hashtable& playerProperties,
                                      int errorCode,
                                      const Corvane::Common::JString& errorString) override;
    void joinRoomReturn(int localPlayerNr, const Corvane::Common::Hashtable& roomProperties,
                        const Corvane::Common::Hashtable& playerProperties, int errorCode,
                        const Corvane::Common::JString& errorString) override;
    void joinRandomRoomReturn(int localPlayerNr, const Corvane::Common::Hashtable& roomProperties,
                              const Corvane::Common::Hashtable& playerProperties, int errorCode,
                              const Corvane::Common::JString& errorString) override;
    void leaveRoomReturn(int errorCode, const Corvane::Common::JString& errorString) override;
    void joinLobbyReturn() override;
    void leaveLobbyReturn() override;
    void onLobbyStatsResponse(
        const Corvane::Common::JVector<Corvane::Matchmaking::LobbyStatsResponse>& stats) override;
    void onLobbyStatsUpdate(
        const Corvane::Common::JVector<Corvane::Matchmaking::LobbyStatsResponse>& stats) override;
    void onAvailableRegions(const Names& regions, const Names& regionServers) override;
    void onDirectMessage(const Corvane::Common::Object& msg, int remoteID, bool relay) override;

    void joinOrCreateRoom();
    void setState(int state);
    int getState() const { return state; }
    Corvane::Matchmaking::Client& getClient() { return *client; }
    const Corvane::Common::JString& getUserID() const { return userID; }
    // Sends the send dictionary to the rival; the number of players it went to.
    virtual int sendRecord();
    void addLogicListener(NetworkLogicListener* l) { listeners.addElement(l); }

    Corvane::Common::Dictionary<int, int> sendDict;
    Corvane::Common::Dictionary<int, int> receiveDict;

protected:
    // Tests give the client a scripted peer or a puncher socket of their own.
    NetworkLogicInf(OutputListener* output, NetworkClient::PeerFactory peerFactory,
                    void* peerContext, NetworkClient::SocketFactory socketFactory,
                    void* socketContext);

private:
    void roomResult(const wchar_t* operation, const wchar_t* success, int failureCode,
                    int localPlayerNr, int errorCode, const Corvane::Common::JString& errorString);
    void status(const Corvane::Common::JString& text);

    OutputListener* output;
    std::unique_ptr<NetworkClient> client;
    Corvane::Common::JString roomName;
    Corvane::Common::JString userID;
    Corvane::Common::Logger logger{2};
    int state = kLogicInit;
    Corvane::Common::JVector<NetworkLogicListener*> listeners;
};

extern NetworkLogicInf* g_networkLogicInf;

// The name server the connection starts at (a host, or host:port); tests
// point it at their own.
extern const wchar_t* g_networkNameServer;
// Makes the task's logic; null makes the real one on the program's console.
extern NetworkLogicInf* (*g_makeNetworkLogic)();

void connectNetwork();
void joinRandomNetworkRoom();
void leaveNetworkRoom();
void disconnectNetwork();
void serviceNetwork();
void sendNetworkRecord();
