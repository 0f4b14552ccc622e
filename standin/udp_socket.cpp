#include "udp_socket.h"

#include <algorithm>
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
// Datagrams taken from the system in one call: a burst costs one call for
// this many instead of one each.
constexpr int kRead = 16;
// Datagrams handed to the system in one call when several go to one peer.
constexpr int kWrite = 64;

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
    static uint8_t buffers[kRead][kReceiveSize];
    sockaddr_in from[kRead];
    iovec vectors[kRead];
    mmsghdr messages[kRead];
    int batch = 0;
    for (;;) {
        for (int i = 0; i < kRead; ++i) {
            vectors[i] = {buffers[i], kReceiveSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = recvmmsg(mFd, messages, kRead, MSG_DONTWAIT, nullptr);
        // Nothing more (or an error the next poll reports again).
        if (got <= 0) {
            handler.onBatchEnd();
            return;
        }
        for (int i = 0; i < got; ++i) {
            // A long run of datagrams is answered along the way.
            if (batch == kBatch) {
                handler.onBatchEnd();
                batch = 0;
            }
            ++batch;
            Endpoint sender;
            sender.address = ntohl(from[i].sin_addr.s_addr);
            sender.port = ntohs(from[i].sin_port);
            handler.onDatagram(sender, buffers[i], int(messages[i].msg_len));
        }
    }
}

namespace {

sockaddr_in socketAddress(const Endpoint& to)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(to.port);
    return address;
}

} // namespace

void UdpSocket::sendDatagram(const Endpoint& to, const uint8_t* data, int size)
{
    sockaddr_in address = socketAddress(to);
    if (sendto(mFd, data, size_t(size), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) <
        0)
        logDebug("send of %d bytes to %s failed: %s", size, to.text().c_str(),
                 std::strerror(errno));
}

void UdpSocket::sendDatagrams(const Endpoint& to, const OutgoingDatagram* datagrams, int count)
{
    sockaddr_in address = socketAddress(to);
    int done = 0;
    while (done < count) {
        iovec vectors[kWrite];
        mmsghdr messages[kWrite];
        const int n = std::min(count - done, kWrite);
        for (int i = 0; i < n; ++i) {
            const OutgoingDatagram& d = datagrams[done + i];
            vectors[i] = {const_cast<uint8_t*>(d.data), size_t(d.size)};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &address;
            messages[i].msg_hdr.msg_namelen = sizeof address;
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = sendmmsg(mFd, messages, unsigned(n), 0);
        if (sent > 0) {
            done += sent;
            continue;
        }
        // The first of them failed (a later failure ends the count before
        // it): that one is lost, as a single send's would be; the rest go on.
        logDebug("send of %d bytes to %s failed: %s", datagrams[done].size, to.text().c_str(),
                 std::strerror(errno));
        ++done;
    }
}

} // namespace standin
