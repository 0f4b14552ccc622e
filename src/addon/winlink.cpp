/*
 * Carries datagrams over one non-blocking UDP socket and keeps time with the performance counter.
 * openSocket must succeed before sendTo or receiveFrom has a socket to work on, and calling it
 * again replaces the earlier socket. Addresses pass in and out as raw sockaddr bytes inside
 * NetAddress. Both transfer calls turn conditions that should not end the link into ordinary
 * results and keep -1 for the rest.
 */
#include "addon/winlink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstring>

WinsockLink::WinsockLink() : socket_(INVALID_SOCKET)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // The fallback of 1 keeps nowMicroseconds from dividing by zero.
    frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
}

WinsockLink::~WinsockLink()
{
    closeSocket();
}

bool WinsockLink::openSocket(bool host, bool ipv6, const char* address, int hostPort, int localPort,
                             NetAddress& peer, int& error)
{
    // Closing first frees the local port for a new bind to the same number; a failed open
    // therefore leaves no socket at all.
    closeSocket();
    // Winsock starts with the first link, not at load: the loader lock is
    // held while the add-on is attached.
    if (!started_) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            error = WSAGetLastError();
            return false;
        }
        started_ = true;
    }
    const int family = ipv6 ? AF_INET6 : AF_INET;
    peer = NetAddress{};
    if (!host) {
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(uint16_t(hostPort));
            // inet_pton takes numeric addresses only, not host names. Malformed text gives 0
            // without setting a Winsock error, so the code is supplied here.
            if (inet_pton(AF_INET6, address, &a.sin6_addr) != 1) {
                error = WSAEINVAL;
                return false;
            }
            memcpy(peer.bytes, &a, sizeof a);
            peer.length = sizeof a;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(hostPort));
            if (inet_pton(AF_INET, address, &a.sin_addr) != 1) {
                error = WSAEINVAL;
                return false;
            }
            memcpy(peer.bytes, &a, sizeof a);
            peer.length = sizeof a;
        }
    }
    const SOCKET s = ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return false;
    }
    sockaddr_storage local{};
    int localLength = 0;
    if (ipv6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&local);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(uint16_t(localPort));
        localLength = sizeof *a;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&local);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(uint16_t(localPort));
        localLength = sizeof *a;
    }
    u_long nonBlocking = 1;
    // Non-blocking mode lets receiveFrom return at once when nothing waits. Until both calls
    // succeed the socket is held only in `s`, so this path must close it itself.
    if (bind(s, reinterpret_cast<sockaddr*>(&local), localLength) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = WSAGetLastError();
        closesocket(s);
        return false;
    }
    socket_ = s;
    return true;
}

void WinsockLink::closeSocket()
{
    if (socket_ != INVALID_SOCKET) {
        closesocket(SOCKET(socket_));
        // Resetting the handle makes a repeated close harmless, as when the destructor follows an
        // explicit one.
        socket_ = INVALID_SOCKET;
    }
}

int WinsockLink::sendTo(const uint8_t* data, size_t size, const NetAddress& to, int& error)
{
    const int n = sendto(SOCKET(socket_), reinterpret_cast<const char*>(data), int(size), 0,
                         reinterpret_cast<const sockaddr*>(to.bytes), to.length);
    if (n == SOCKET_ERROR) {
        error = WSAGetLastError();
        // A full send buffer loses this datagram like the network would.
        return error == WSAEWOULDBLOCK ? 0 : -1;
    }
    return n;
}

int WinsockLink::receiveFrom(uint8_t* data, size_t capacity, NetAddress& from, int& error)
{
    sockaddr_storage a{};
    int length = sizeof a;
    const int n = recvfrom(SOCKET(socket_), reinterpret_cast<char*>(data), int(capacity), 0,
                           reinterpret_cast<sockaddr*>(&a), &length);
    if (n == SOCKET_ERROR) {
        error = WSAGetLastError();
        // 10054 is a port that refused an earlier datagram (a guest started
        // before its host): nothing to read, not an end. A datagram larger
        // than the buffer is read as such and dropped by its size.
        if (error == WSAEWOULDBLOCK || error == WSAETIMEDOUT || error == WSAECONNRESET)
            return 0;
        if (error == WSAEMSGSIZE)
            return int(capacity);
        return -1;
    }
    from = NetAddress{};
    // sockaddr_storage is larger than the 28 bytes kept, so the length is capped before the copy.
    // An IPv4 sender fills 16 bytes and the rest stay zero.
    from.length = length < int(sizeof from.bytes) ? length : int(sizeof from.bytes);
    memcpy(from.bytes, &a, size_t(from.length));
    return n;
}

void WinsockLink::waitMilliseconds(int ms)
{
    const int64_t end = nowMicroseconds() + int64_t(ms) * 1000;
    for (int64_t now = nowMicroseconds(); now < end; now = nowMicroseconds()) {
        // The margin absorbs a Sleep that overruns to a coarse timer tick of about 16 ms. A 30 ms
        // wait with exact sleeps goes 30, 25, 20, then yields until the end.
        if (end - now > 24000)
            Sleep(5);
        else
            SwitchToThread();
    }
}

int64_t WinsockLink::nowMicroseconds()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Whole seconds and the remainder are scaled apart, because multiplying the full count by
    // 1000000 could overflow 64 bits on a long uptime. At 10 MHz, 25000000 ticks give 2000000 +
    // 500000 microseconds.
    return int64_t(c.QuadPart / frequency_ * 1000000 +
                   c.QuadPart % frequency_ * 1000000 / frequency_);
}
