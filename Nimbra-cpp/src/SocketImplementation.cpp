// The puncher's Winsock socket. Native builds have no Winsock: there the
// socket never opens, and tests and the fuzz build give the puncher their own.

#include "Nimbra/Internal/Punchthrough/SocketImplementation.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Nimbra/Punchthrough/StunServers.h"
#endif

// Usable only inside member functions, since it reads mLogger. The name must be a wide string
// literal because it is joined to the prefix at compile time.
#define SOCKET_LOG(level, name, ...)                                                               \
    Common::Logger::log(mLogger, Common::DebugLevel::level, CV_WFILE,                              \
                        L"Corvane::Nimbra::Internal::Punchthrough::SocketImplementation::" name,   \
                        true, __LINE__, __VA_ARGS__)

namespace Corvane::Nimbra::Internal::Punchthrough {

SocketImplementation::~SocketImplementation()
{
    close();
}

#ifdef _WIN32

namespace {

constexpr std::uintptr_t kNoSocket = std::uintptr_t(INVALID_SOCKET);

sockaddr_in toSockaddr(const Ipv4Endpoint& e)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& a)
{
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

// Returns a non-blocking UDP socket or INVALID_SOCKET, never a blocking one: recv is polled and
// would otherwise hang its caller when no datagram is waiting.
SOCKET openNonBlocking()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    u_long nonBlocking = 1;
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    return s;
}

} // namespace

// Can be called in any state and repeatedly. The socket goes before WSACleanup, and mStarted makes
// sure that each successful WSAStartup is undone once.
void SocketImplementation::close()
{
    if (mSocket != kNoSocket)
        closesocket(SOCKET(mSocket));
    mSocket = kNoSocket;
    if (mStarted)
        WSACleanup();
    mStarted = false;
}

// Uses two sockets in turn: a probe that finds the local IP, then the real one bound to that IP.
// Closing first lets a second create replace the socket without leaking it or its Winsock start.
bool SocketImplementation::create()
{
    close();
    WSADATA data;
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        SOCKET_LOG(ERRORS, L"create", L"WSAStartup failed with error: %d\n", started);
        return false;
    }
    // Set at once, so that close on any of the failure paths below also undoes WSAStartup.
    mStarted = true;
    SOCKET probe = openNonBlocking();
    if (probe == INVALID_SOCKET) {
        SOCKET_LOG(ERRORS, L"create", L"failed with error: %ld\n", long(WSAGetLastError()));
        close();
        return false;
    }
    SOCKET_LOG(INFO, L"create", L"Created");
    // The local IP is the one that routes to the STUN server. Without a
    // route (no network) the socket takes the loopback address, so that
    // play on this machine still works.
    std::uint32_t localIp = INADDR_LOOPBACK;
    // Until a server lookup has succeeded this is the placeholder address; it serves only as a
    // target for choosing a route.
    sockaddr_in server = toSockaddr(stunServerAddress());
    sockaddr_in local = {};
    int length = sizeof local;
    // Connecting a UDP socket sends nothing. It makes the system pick a route and with it a local
    // address, which getsockname then reads.
    if (connect(probe, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        SOCKET_LOG(WARNINGS, L"create",
                   L"Error %d while attempting to connect for getting the local IP; binding to "
                   L"127.0.0.1",
                   WSAGetLastError());
    else if (getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        SOCKET_LOG(WARNINGS, L"create",
                   L"Error %d while attempting to get the local IP; binding to 127.0.0.1",
                   WSAGetLastError());
    else if (local.sin_addr.s_addr != htonl(INADDR_ANY))
        localIp = ntohl(local.sin_addr.s_addr);
    // The probe is not reused, since a connected UDP socket accepts datagrams only from the
    // address it is connected to, and the puncher must also hear its peers.
    closesocket(probe);

    SOCKET s = openNonBlocking();
    if (s == INVALID_SOCKET) {
        SOCKET_LOG(ERRORS, L"create", L"failed with error: %ld\n", long(WSAGetLastError()));
        close();
        return false;
    }
    mSocket = std::uintptr_t(s);
    // Port 0 lets the system choose a free port, so the real one is known only after the
    // getsockname below.
    sockaddr_in bound = toSockaddr({localIp, 0});
    if (bind(s, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
        SOCKET_LOG(ERRORS, L"create", L"Error %d while attempting to bind", WSAGetLastError());
        close();
        return false;
    }
    // getsockname reads this as the buffer size and writes the used size back, so it is set again
    // after the probe's call.
    length = sizeof bound;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        SOCKET_LOG(ERRORS, L"create", L"Error %d while attempting to get the local port",
                   WSAGetLastError());
        close();
        return false;
    }
    mLocalAddress = fromSockaddr(bound);
    SOCKET_LOG(INFO, L"create", L"Status binding: %d %ls:%hu", 0,
               mLocalAddress.addressText().cstr(), mLocalAddress.port);
    SOCKET_LOG(INFO, L"create", L"Bound");
    return true;
}

bool SocketImplementation::isCreated() const
{
    return mSocket != kNoSocket;
}

// True means that the system took the datagram, not that it arrived. A full send buffer also gives
// false, because the socket does not block.
bool SocketImplementation::send(const Ipv4Endpoint& to, const nByte* data, int size)
{
    SOCKET_LOG(ALL, L"send", L">>>> SendTo: %ls:%hu %d bytes", to.addressText().cstr(), to.port,
               size);
    const sockaddr_in address = toSockaddr(to);
    if (sendto(SOCKET(mSocket), reinterpret_cast<const char*>(data), size, 0,
               reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        SOCKET_LOG(ERRORS, L"send", L"status == -1 Last Error == %d", WSAGetLastError());
        return false;
    }
    return true;
}

// False means that nothing can be read now; true means that the caller may go on reading. True
// with empty data stands for a datagram that was dropped, an earlier send's error or an empty
// datagram, so the size needs a check before use.
bool SocketImplementation::recv(std::vector<nByte>& data, Ipv4Endpoint& from)
{
    data.clear();
    if (mSocket == kNoSocket)
        return false;
    sockaddr_in sender = {};
    int length = sizeof sender;
    const int n = recvfrom(SOCKET(mSocket), reinterpret_cast<char*>(mBuffer), sizeof mBuffer, 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
    from = fromSockaddr(sender);
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // The datagram did not fit mBuffer. Winsock has already thrown away the rest, so it counts
        // as consumed and reading can continue.
        if (error == WSAEMSGSIZE) {
            SOCKET_LOG(WARNINGS, L"recv", L"a datagram of more than %d bytes from %ls:%hu dropped",
                       kMaxDatagramSize, from.addressText().cstr(), from.port);
            return true;
        }
        // An earlier send that found no listener reports here; the next
        // datagram may be waiting behind it.
        return error == WSAECONNRESET;
    }
    // Catches a datagram that fits mBuffer but exceeds the limit, and treats it like the one
    // above.
    if (n > kMaxDatagramSize) {
        SOCKET_LOG(WARNINGS, L"recv", L"a datagram of more than %d bytes from %ls:%hu dropped",
                   kMaxDatagramSize, from.addressText().cstr(), from.port);
        return true;
    }
    SOCKET_LOG(ALL, L"recv", L">>>> RecvFrom %ls:%hu %d bytes", from.addressText().cstr(),
               from.port, n);
    // Copied out, because the next recv writes over mBuffer.
    data.assign(mBuffer, mBuffer + n);
    return true;
}

#else

void SocketImplementation::close()
{
    // All bits set, the same value that INVALID_SOCKET has on Windows.
    mSocket = ~std::uintptr_t(0);
    mStarted = false;
}

bool SocketImplementation::create()
{
    SOCKET_LOG(ERRORS, L"create", L"this build has no sockets for the puncher");
    return false;
}

bool SocketImplementation::isCreated() const
{
    return false;
}

bool SocketImplementation::send(const Ipv4Endpoint&, const nByte*, int)
{
    return false;
}

bool SocketImplementation::recv(std::vector<nByte>& data, Ipv4Endpoint&)
{
    // Mentions the field so that compilers which warn about unused fields stay quiet in this
    // build.
    static_cast<void>(mBuffer);
    data.clear();
    return false;
}

#endif

} // namespace Corvane::Nimbra::Internal::Punchthrough
