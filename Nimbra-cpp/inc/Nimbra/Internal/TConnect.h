#pragma once
// The TCP transport: a stream socket whose bytes the frame reader turns back
// into whole messages, one per receive call.

#include "Nimbra/Internal/SocketConnect.h"
#include "Nimbra/Internal/TcpFrameReader.h"

namespace Corvane::Nimbra::Internal {

class TConnect : public SocketConnect {
public:
    explicit TConnect(NimbraConnectListener* listener) : SocketConnect(listener) {}

    bool startConnection(const Common::JString& address, const Common::JString& text,
                         const Common::JString& protocols) override;
    using NimbraConnect::startConnection;
    void stopConnection() override;

protected:
    int receive(nByte** data, int* length) override;
    bool createSocket() override;
    unsigned short getDefaultPort() const override { return 4530; }
    bool isConnectComplete() override;

private:
    TcpFrameReader mReader;
};

} // namespace Corvane::Nimbra::Internal
