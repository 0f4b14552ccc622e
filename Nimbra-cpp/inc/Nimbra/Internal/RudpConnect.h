#pragma once
// The UDP transport: one datagram of at most 1200 bytes per message.

#include "Nimbra/Internal/RudpCommand.h"
#include "Nimbra/Internal/SocketConnect.h"

namespace Corvane::Nimbra::Internal {

class RudpConnect : public SocketConnect {
public:
    explicit RudpConnect(NimbraConnectListener* listener) : SocketConnect(listener) {}

protected:
    int receive(nByte** data, int* length) override;
    bool createSocket() override;
    unsigned short getDefaultPort() const override { return 5055; }
    bool isConnectComplete() override { return true; }
    // A window of the server's datagrams fits.
    int getReceiveBufferSize() const override { return Rudp::kSocketReceiveBuffer; }
};

} // namespace Corvane::Nimbra::Internal
