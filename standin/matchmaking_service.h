#pragma once
// The matchmaking service: a name server (regions, authentication, the key of
// datagram encryption, the master server's address), master servers (the
// secret, lobbies, where a room is) and game servers (rooms, their players and
// properties, events between the players). One object serves every listener
// with a role, so that the secrets the name server issues and the rooms a
// master server hands out are the ones the others know. Listeners call it from
// several threads (the datagram loop, a thread per stream connection): every
// entry takes one lock, and events for a client served by another thread wait
// in its link until that thread sends them.

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Common/Hashtable.h"
#include "message_link.h"
#include "options.h"

namespace standin {

class MatchmakingService {
public:
    explicit MatchmakingService(const std::string& appId);
    ~MatchmakingService();
    MatchmakingService(const MatchmakingService&) = delete;
    MatchmakingService& operator=(const MatchmakingService&) = delete;

    // The role of a listener with a server role; the service learns its port
    // with setPort once it is bound (the addresses it hands out name it).
    Role& addServer(const ListenerOptions& listener);
    void setPort(const Role& server, int port);

    // What tests look at and use.
    size_t roomCount();
    size_t playerCount();
    size_t issuedSecretCount();
    // A secret as the name server issues one.
    Corvane::Common::JString issueSecret();

private:
    class ServerRole;
    struct Server;
    struct Player {
        int number = 0;
        MessageLink* link = nullptr;
        Corvane::Common::Hashtable properties;
    };
    struct Room {
        Corvane::Common::JString name;
        Corvane::Common::JString lobby;
        uint8_t lobbyType = 0;
        Corvane::Common::Hashtable properties;
        std::vector<Player> players;
        int nextNumber = 1;
        int masterClient = 0;
        // Handed out by a master server and not entered yet on a game server
        // (the time it was, for forgetting it).
        bool reserved = false;
        int reservedAt = 0;
    };
    struct Client {
        const Server* server = nullptr;
        bool authenticated = false;
        Corvane::Common::JString lobby;
        uint8_t lobbyType = 0;
        std::wstring room; // on a game server, the room it is in
        int number = 0;
    };

public:
    // What requests change (clients, secrets, rooms, the draws), taken and
    // put back as a whole: a fuzz target keeps one service with its clients
    // signed in and starts every input from the same state. The links it
    // names must outlive it.
    class State {
        friend class MatchmakingService;
        std::map<MessageLink*, Client> clients;
        std::map<std::wstring, int> secrets;
        std::map<std::wstring, Room> rooms;
        std::mt19937_64 random;
        unsigned roomCounter = 0;
    };
    State state();
    void restore(const State& state);

private:
    using Request = Corvane::Nimbra::OperationRequest;
    using Response = Corvane::Nimbra::OperationResponse;

    void onInit(const Server& server, MessageLink& link);
    void onAccepted(MessageLink& link);
    void onOperation(MessageLink& link, const Request& request, const Delivery& how);
    void onDisconnect(MessageLink& link);

    // Name server.
    Response regions(const Request& request);
    Response nameAuthentication(Client& client, const Request& request, const Delivery& how);
    // Master and game servers.
    Response authenticate(Client& client, uint8_t code, const Corvane::Common::Object* secret);
    Response masterOperation(Client& client, const Request& request);
    Response reserve(Client& client, const Request& request, bool random);
    bool gameOperation(MessageLink& link, Client& client, const Request& request,
                       const Delivery& how, Response& answer);
    Response enterRoom(MessageLink& link, Client& client, const Request& request);
    Response setProperties(Client& client, const Request& request);
    void raiseEvent(Client& client, const Request& request, const Delivery& how);
    void leaveRoom(MessageLink& link, Client& client);

    static Response roomRefusal(const Room& room, uint8_t code);
    const Server* serverFor(ListenerOptions::Server role, ListenerOptions::Kind kind,
                            bool encrypted) const;
    Room* findRoom(const Corvane::Common::JString& name);
    void forgetStaleReservations();
    Corvane::Common::JString newSecret();
    Corvane::Common::JString newRoomName();
    bool appIdMatches(const Corvane::Nimbra::Parameters& parameters) const;
    void sendToPlayers(const Room& room, const Corvane::Nimbra::EventData& event,
                       const Delivery& how, const MessageLink* except);

    std::mutex mLock;
    std::wstring mAppId;
    std::vector<std::unique_ptr<Server>> mServers;
    std::vector<std::unique_ptr<ServerRole>> mRoles;
    std::map<MessageLink*, Client> mClients;
    std::map<std::wstring, int> mSecrets; // issued, with the time they were
    std::map<std::wstring, Room> mRooms;
    std::mt19937_64 mRandom;
    unsigned mRoomCounter = 0;
};

} // namespace standin
