#pragma once
// Direct UDP paths between the players of a room. The puncher learns its
// socket's external address from a STUN server, offers and answers its
// internal and external addresses to each other player through the server
// relay, and pings the other player's addresses until a PING or PONG gets
// through. Established paths carry user data directly; sendDirect falls back
// to the relay where no path exists. Everything runs on the thread that calls
// service, except the STUN server lookup.

#include <memory>
#include <optional>
#include <vector>

#include "Common/Logger.h"
#include "Nimbra/Internal/Punchthrough/PunchConn.h"
#include "Nimbra/Internal/Punchthrough/SocketImplementation.h"

namespace Corvane::Nimbra::Punchthrough {

// The client that relays punch messages and user data through the server.
class RelayClient {
public:
    virtual ~RelayClient() = default;
    virtual nByte getLocalPlayerNr() const = 0;
    virtual bool sendRelay(const std::vector<nByte>& data, const std::vector<int>& players) = 0;
};

class PunchListener {
public:
    virtual ~PunchListener() = default;
    virtual void onDirectConnectionEstablished(int playerNr) = 0;
    virtual void onDirectConnectionUnreachable(int playerNr) = 0;
    virtual void onReceiveDirect(const std::vector<nByte>& data, int playerNr, bool relayed) = 0;
};

class Puncher {
public:
    Puncher(RelayClient* relayClient, Common::Logger& logger);
    // With a socket of the caller's (tests, the fuzz build); the puncher owns it.
    Puncher(RelayClient* relayClient, Common::Logger& logger,
            std::unique_ptr<Internal::Punchthrough::SocketImplementation> socket);
    ~Puncher();
    Puncher(const Puncher&) = delete;
    Puncher& operator=(const Puncher&) = delete;

    bool init(PunchListener* listener);
    bool startPunch(int playerNr);
    int sendDirect(const std::vector<nByte>& data, const std::vector<int>& players,
                   bool relayFallback);
    bool sendRelay(int playerNr, std::uint16_t messageType,
                   const Internal::Punchthrough::TransactionId& transaction);
    void processRelayPackage(const std::vector<nByte>& data, int playerNr);
    void service();

    // One datagram as the socket or the relay delivered it (relayPlayer is
    // the relay's sender, -1 for datagrams of the socket).
    bool processPackage(const std::vector<nByte>& data, bool relayed,
                        const Internal::Punchthrough::Ipv4Endpoint& sender, int relayPlayer);

    // For the client and tests: the connection of a player, or null.
    const Internal::Punchthrough::PunchConn* findConnection(int playerNr) const;
    const std::optional<Internal::Punchthrough::Ipv4Endpoint>& getExternalAddress() const
    {
        return mExternalAddress;
    }
    bool hasExternalEndpoint() const { return mExternalEndpointKnown; }

private:
    typedef Internal::Punchthrough::PunchConn PunchConn;
    typedef Internal::Punchthrough::Ipv4Endpoint Ipv4Endpoint;

    PunchConn* connection(int playerNr);
    PunchConn& connectionFor(int playerNr);
    void setState(PunchConn& c, int state);
    void acquireExternalEndpoint();
    void serviceConnection(PunchConn& c);
    void updateExternalPhaseLimit(PunchConn& c, const Ipv4Endpoint& local,
                                  const std::optional<Ipv4Endpoint>& external);
    void establish(PunchConn& c, const Ipv4Endpoint& sender);
    std::vector<nByte> buildPunchMessage(std::uint16_t type,
                                         const Internal::Punchthrough::TransactionId& transaction);
    bool processPunchPackage(const std::vector<nByte>& data, bool relayed,
                             const Ipv4Endpoint& sender, int relayPlayer);
    void handlerOffer(int playerNr, const Ipv4Endpoint& internal, const Ipv4Endpoint& external);
    void handlerAnswer(int playerNr, const Ipv4Endpoint& internal, const Ipv4Endpoint& external);
    // The player's connection when the sender is one of its addresses.
    PunchConn* directSender(const wchar_t* what, int playerNr, const Ipv4Endpoint& sender);
    void handlerPing(int playerNr, const Ipv4Endpoint& sender);
    void handlerPong(int playerNr, const Ipv4Endpoint& sender);

    std::unique_ptr<Internal::Punchthrough::SocketImplementation> mSocket;
    RelayClient* mRelayClient;
    PunchListener* mListener = nullptr;
    Common::Logger& mLogger;
    std::optional<Ipv4Endpoint> mExternalAddress;
    bool mExternalEndpointKnown = false;
    std::vector<PunchConn> mConnections;
};

} // namespace Corvane::Nimbra::Punchthrough
