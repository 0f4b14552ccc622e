#pragma once
// The protocol peer as applications use it: connect to a server over UDP,
// TCP, WebSocket or secure WebSocket, send operations, and run the
// connection from the application's service loop; responses, events and
// status changes arrive at the NimbraListener inside those calls. It keeps
// the settings shared across connections and one transport peer, replaced
// when the connection protocol changes. The matchmaking peer derives from it.

#include "Common/JVector.h"
#include "Common/Logger.h"
#include "Nimbra/NimbraListener.h"
#include "Nimbra/Operations.h"
#include "Nimbra/TrafficStats.h"

namespace Corvane::Nimbra {

namespace Internal {
class PeerBase;
class PeerData;
} // namespace Internal

// What getPeerState reports.
namespace PeerState {
enum : int {
    DISCONNECTED = 0,
    CONNECTING = 1,
    // Connected at the transport, waiting for the server's init response.
    INITIALIZING_APPLICATION = 2,
    CONNECTED = 3,
    DISCONNECTING = 4
};
}

class NimbraPeer {
public:
    NimbraPeer(NimbraListener& listener, nByte connectionProtocol = 0 /* UDP */,
               nByte serializationProtocol = 1 /* CompactProtocol */);
    virtual ~NimbraPeer();
    NimbraPeer(const NimbraPeer&) = delete;
    NimbraPeer& operator=(const NimbraPeer&) = delete;

    // "host:port" (UDP, TCP) or "[ws[s]://]host[:port][/path]" (WebSocket):
    // a WebSocket address gets the scheme of the connection protocol.
    virtual bool connect(const Common::JString& address, const Common::JString& appId,
                         const Common::Object& customInitData);
    virtual bool connect(const Common::JString& address, const Common::JString& appId);
    virtual void disconnect();
    virtual void service(bool dispatchIncomingCommands = true);
    virtual void serviceBasic();
    virtual bool opCustom(const OperationRequest& request, bool sendReliable, nByte channelId = 0,
                          bool encrypt = false);
    virtual bool sendOutgoingCommands();
    virtual bool sendAcksOnly();
    virtual bool dispatchIncomingCommands();
    virtual bool establishEncryption();
    virtual bool fetchServerTimestamp();
    virtual void resetTrafficStats();
    virtual void resetTrafficStatsMaxima();
    virtual Common::JString& vitalStatsToString(Common::JString& out,
                                                bool withDirections = false) const;
    virtual bool pingServer(const Common::JString& address, unsigned pingCount);
    // The payload key from the first 32 bytes of a secret the application
    // was given; a shorter secret is refused.
    virtual bool setPayloadEncryptionSecret(const Common::JVector<nByte>& secret);
    virtual void initDatagramEncryption(const Common::JVector<nByte>& keyMaterial);

    nByte getConnectionProtocol() const { return mConnectionProtocol; }
    // Takes effect at the next connect.
    void setConnectionProtocol(nByte connectionProtocol)
    {
        mConnectionProtocol = connectionProtocol;
    }
    int getPeerState() const;
    // 0 (fatal only) to 4 (everything); false and unchanged above 4.
    bool setDebugLevel(int level);
    int getDebugLevel() const;
    void setDisconnectTimeout(int ms);
    int getDisconnectTimeout() const;

    int getRoundTripTime() const;
    int getRoundTripTimeVariance() const;
    // Milliseconds since the last receive of the current connection.
    int getTimeSinceLastReceive() const;
    const TrafficStats& getTrafficStatsIncoming() const;
    const TrafficStats& getTrafficStatsOutgoing() const;
    const TrafficStatsGameLevel& getTrafficStatsGameLevel() const;
    void setTrafficStatsEnabled(bool enabled);
    bool isTrafficStatsEnabled() const;

protected:
    // Makes the transport peer of a protocol (retain count 1). The default
    // makes the real ones; tests give peers on scripted connections.
    typedef Internal::PeerBase* (*TransportFactory)(Internal::PeerData* data,
                                                    Common::Logger* logger, nByte protocol,
                                                    void* context);
    NimbraPeer(NimbraListener& listener, nByte connectionProtocol, nByte serializationProtocol,
               TransportFactory factory, void* factoryContext);

    Common::Logger& getLogger() const { return *mLogger; }
    Internal::PeerData& getPeerData() const { return *mPeerData; }
    Internal::PeerBase* getPeerBase() const { return mPeerBase; }

private:
    void createPeerBase();

    Common::Logger* mLogger;
    Internal::PeerData* mPeerData;
    Internal::PeerBase* mPeerBase = nullptr;
    nByte mConnectionProtocol;
    TransportFactory mFactory;
    void* mFactoryContext;
};

} // namespace Corvane::Nimbra
