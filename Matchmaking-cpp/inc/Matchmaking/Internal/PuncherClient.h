#pragma once
// The client's side of the direct paths between the players of a room: it
// relays the puncher's messages as event 220 through the room's server,
// hands relayed punch packets to the puncher, and passes established and
// failed paths and arriving direct messages on to the application.

#include <memory>

#include "Nimbra/Punchthrough/Puncher.h"

namespace Corvane::Matchmaking {
class Client;
class Listener;
} // namespace Corvane::Matchmaking

namespace Corvane::Matchmaking::Internal {

class PuncherClient : public Nimbra::Punchthrough::RelayClient,
                      public Nimbra::Punchthrough::PunchListener {
public:
    typedef Nimbra::Internal::Punchthrough::SocketImplementation Socket;
    // Makes the puncher's socket; null takes the real one.
    typedef std::unique_ptr<Socket> (*SocketFactory)(Common::Logger& logger, void* context);

    PuncherClient(Client& client, Listener& listener, Common::Logger& logger,
                  nByte serializationProtocol, SocketFactory socketFactory = nullptr,
                  void* socketContext = nullptr);
    ~PuncherClient() override;
    PuncherClient(const PuncherClient&) = delete;
    PuncherClient& operator=(const PuncherClient&) = delete;

    // RelayClient
    nByte getLocalPlayerNr() const override;
    bool sendRelay(const std::vector<nByte>& data, const std::vector<int>& players) override;
    // PunchListener
    void onDirectConnectionEstablished(int playerNr) override;
    void onDirectConnectionUnreachable(int playerNr) override;
    void onReceiveDirect(const std::vector<nByte>& data, int playerNr, bool relayed) override;

    // A new puncher with an open socket for the room just entered; the one of
    // an earlier room goes first. False (and no puncher) when it cannot open.
    bool initPuncher();
    bool startPunch(int playerNr);
    int sendDirect(const std::vector<nByte>& data, const std::vector<int>& targets,
                   bool fallbackRelay);
    bool onRelayReceive(const std::vector<nByte>& data, int playerNr);
    void service();

    Nimbra::Punchthrough::Puncher* getPuncher() const { return mPuncher.get(); }

private:
    std::unique_ptr<Nimbra::Punchthrough::Puncher> mPuncher;
    Client& mClient;
    Listener& mListener;
    Common::Logger& mLogger;
    nByte mSerializationProtocol;
    SocketFactory mSocketFactory;
    void* mSocketContext;
};

} // namespace Corvane::Matchmaking::Internal
