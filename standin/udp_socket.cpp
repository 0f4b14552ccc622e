#include "udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"

namespace standin {

namespace {

// Room for the bursts a benchmark sends before it reads its answers.
constexpr int kSocketBuffer = 4 << 20;
// One byte more than the largest datagram of the protocol, so that a longer
// one shows as such.
constexpr int kReceiveSize = 65536;
// Datagrams read before their acknowledgements and answers go out.
constexpr int kBatch = 64;

} // namespace

std::string Endpoint::text() const
{
    char out[32];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 255,
                  address >> 8 & 255, address & 255, unsigned(port));
    return out;
}

UdpSocket::~UdpSocket()
{
    if (mFd >= 0)
        close(mFd);
}

bool UdpSocket::open(int port, std::string& error)
{
    mFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (mFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int size = kSocketBuffer;
    setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(mFd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    fcntl(mFd, F_SETFL, fcntl(mFd, F_GETFL) | O_NONBLOCK);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    if (bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::strerror(errno);
        return false;
    }
    mPort = ntohs(address.sin_port);
    return true;
}

void UdpSocket::drain(DatagramHandler& handler)
{
    static uint8_t buffer[kReceiveSize];
    for (int batch = 0;; ++batch) {
        sockaddr_in from = {};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Nothing more (or an error the next poll reports again); a long run
        // of datagrams is answered along the way.
        if (n < 0 || batch == kBatch) {
            handler.onBatchEnd();
            batch = 0;
        }
        if (n < 0)
            return;
        Endpoint sender;
        sender.address = ntohl(from.sin_addr.s_addr);
        sender.port = ntohs(from.sin_port);
        handler.onDatagram(sender, buffer, int(n));
    }
}

void UdpSocket::sendDatagram(const Endpoint& to, const uint8_t* data, int size)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(to.port);
    if (sendto(mFd, data, size_t(size), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) <
        0)
        logDebug("send of %d bytes to %s failed: %s", size, to.text().c_str(),
                 std::strerror(errno));
}

} // namespace standin
