#pragma once
// The peer over a stream: TCP, or WebSocket with or without TLS. The stream
// delivers bytes in order and without loss, so the peer keeps two queues of
// whole messages. On TCP each message travels in a 7-byte frame and a 5-byte
// ping measures the round trip; on WebSocket each message is one WebSocket
// message and the ping is an internal operation. Nothing received for the
// disconnect timeout ends the connection.

#include "Common/JVector.h"
#include "Nimbra/Internal/PeerBase.h"

namespace Corvane::Nimbra::Internal {

class TPeer : public PeerBase {
public:
    // connectionProtocol: 1 (TCP), 4 (WebSocket) or 5 (secure WebSocket).
    TPeer(PeerData* peerData, Common::Logger* logger, nByte connectionProtocol);
    ~TPeer() override;

    void onConnect(int error) override;
    void onReceiveData(nByte* data, int length, int error) override;
    bool connect(const Common::JString& address, const Common::JString& appId,
                 const Common::Object& customData) override;
    void disconnect() override;
    void serviceBasic() override;
    bool sendOutgoingCommands() override;
    bool sendAcksOnly() override;
    bool dispatchIncomingCommands() override;
    bool fetchServerTimestamp() override;
    int countQueuedIncomingReliableCommands() const override;
    int countQueuedIncomingCommands() const override;
    int countQueuedOutgoingCommands() const override;
    bool send(nByte commandType, const nByte* data, int size, nByte channel) override;
    bool serializeOperation(const OperationRequest& request, nByte** data, int* size, bool encrypt,
                            nByte messageType) override;
    void clearAllQueues() override;
    void onInternalOperationResponse(const OperationResponse& response) override;
    void initCallback() override;
    NimbraConnect* createConnect(NimbraConnectListener* listener) override;
    bool getPingPayload(Common::JVector<nByte>& payload) override;
    bool isDatagramEncryptionOn() const override;

    // WebSocket and secure WebSocket share one peer: switching between them
    // keeps it.
    void switchWebSocketProtocol(nByte connectionProtocol);
    bool isTcp() const { return mTcp; }
    int getServerTimeOffset() const { return mServerTimeOffset; }
    bool isServerTimeOffsetAvailable() const { return mServerTimeOffsetAvailable; }

protected:
    // Region pings of a WebSocket peer go over UDP.
    PeerBase* acquirePingPeer() override;

private:
    void sendPing();
    // A ping reply: the server's clock and the client clock the ping carried.
    void onPingReply(int serverTime, int clientTime);

    int mLastPingTime;
    int mLastReceiveTime;
    Common::JVector<Common::JVector<nByte>> mOutgoing{0, 16};
    Common::JVector<Common::JVector<nByte>> mIncoming{0, 16};
    bool mTcp;
};

} // namespace Corvane::Nimbra::Internal
