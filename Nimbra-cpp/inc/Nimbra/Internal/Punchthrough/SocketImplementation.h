#pragma once
// The puncher's UDP socket. Its slots are virtual so that tests and the fuzz
// build give the puncher a socket of their own; this class is the Winsock
// one (natively it never opens).

#include <cstdint>
#include <vector>

#include "Common/Logger.h"
#include "Nimbra/Internal/Punchthrough/StunCodec.h"

namespace Corvane::Nimbra::Internal::Punchthrough {

class SocketImplementation {
public:
    explicit SocketImplementation(Common::Logger& logger) : mLogger(logger) {}
    virtual ~SocketImplementation();
    SocketImplementation(const SocketImplementation&) = delete;
    SocketImplementation& operator=(const SocketImplementation&) = delete;

    // Opens a non-blocking socket bound to the local IP (the one that routes
    // to the current STUN server, else 127.0.0.1) on a free port. A failure
    // leaves no socket open.
    virtual bool create();
    virtual bool isCreated() const;
    virtual Ipv4Endpoint getLocalAddress() const { return mLocalAddress; }
    virtual bool send(const Ipv4Endpoint& to, const nByte* data, int size);
    // True when a datagram was taken from the socket: its bytes (none when it
    // was longer than the receive buffer and so dropped) and its sender.
    // False when nothing is waiting.
    virtual bool recv(std::vector<nByte>& data, Ipv4Endpoint& from);

protected:
    Common::Logger& mLogger;

private:
    void close();

    std::uintptr_t mSocket = ~std::uintptr_t(0);
    bool mStarted = false;
    Ipv4Endpoint mLocalAddress;
    // One byte more than the largest datagram taken, so a longer one shows.
    nByte mBuffer[kMaxDatagramSize + 1] = {};
};

} // namespace Corvane::Nimbra::Internal::Punchthrough
