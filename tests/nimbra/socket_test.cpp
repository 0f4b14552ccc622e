// The Winsock UDP transport on loopback: address parsing, connecting through
// the resolver thread, send outcomes reported in the next service call, the
// deferred send, an empty datagram, and the process's count of Winsock users.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Nimbra/Internal/RudpConnect.h"
#include "nimbra_support.h"

using namespace nimbratest;

namespace {

// What a connection reports.
struct Events : NimbraConnectListener {
    // Tests compare the whole vector, so a second report fails them just as a wrong code does.
    std::vector<int> connects;
    std::vector<std::pair<Bytes, int>> receives;
    std::vector<int> outcomes;
    void onConnect(int error) override { connects.push_back(error); }
    void onReceiveData(nByte* data, int length, int error) override
    {
        // A null data pointer makes the range empty whatever length says, so a report that carries
        // only an error is still recorded.
        receives.emplace_back(Bytes(data, data + (data ? length : 0)), error);
    }
    // Successful sends arrive here too, as 0, so an entry is the outcome of a send and not
    // necessarily a failure.
    void onConnectionError(int error) override { outcomes.push_back(error); }
};

// A UDP socket of the test's own on a loopback port.
struct Server {
    // Stays or becomes INVALID_SOCKET when the setup fails; tests that may run without the address
    // family look at it before using the server.
    SOCKET s = INVALID_SOCKET;
    int port = 0;
    // The sender of the datagram read last. reply() sends there, so a receive() has to come first.
    sockaddr_storage last = {};
    int lastSize = 0;

    explicit Server(bool ipv6 = false)
    {
        WSADATA data;
        // Balanced by the WSACleanup in the destructor, which also runs after the early return
        // below because the constructor still completes.
        WSAStartup(MAKEWORD(2, 2), &data);
        s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        // Zeroed, so the port is 0 and bind picks a free one.
        sockaddr_storage a = {};
        int size = 0;
        if (ipv6) {
            sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            size = sizeof *v6;
        } else {
            sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *v4;
        }
        // getsockname overwrites the address with the bound one, which is how the chosen port
        // becomes known.
        if (bind(s, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            closesocket(s);
            s = INVALID_SOCKET;
            return;
        }
        // The port lies at the same offset in sockaddr_in and sockaddr_in6, so this read serves
        // both families.
        port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        // In milliseconds: a datagram that never comes ends receive() after five seconds instead
        // of hanging the test.
        DWORD timeout = 5000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
    }
    ~Server()
    {
        if (s != INVALID_SOCKET)
            closesocket(s);
        WSACleanup();
    }
    Bytes receive()
    {
        char buffer[2000];
        // recvfrom takes the capacity in and gives the address's real size back, so it is reset
        // before each call; reply() then passes on the real size.
        lastSize = sizeof last;
        const int n =
            recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&last), &lastSize);
        // A timeout, an empty datagram and one larger than the buffer all come back as empty
        // Bytes, so a comparison with the expected bytes fails in each case.
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }
    void reply(const Bytes& bytes)
    {
        sendto(s, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&last), lastSize);
    }
};

// Services until done() holds; false after five seconds.
bool serviceUntil(NimbraConnect& c, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the first service, so one that already holds costs no service
    // call.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        c.service();
        std::this_thread::yield();
    }
    return true;
}

// A UDP transport whose first send would block.
class BlockedOnce : public RudpConnect {
public:
    using RudpConnect::RudpConnect;
    int sends = 0;

protected:
    int sendBytes(const nByte* data, int* length) override
    {
        // Only the first call is held back, before it reaches the socket; the second, made when
        // the transport tries again, sends for real.
        if (sends++ == 0)
            return ConnectError::WOULD_BLOCK;
        return RudpConnect::sendBytes(data, length);
    }
};

template <class T> T* connected(Events& events, const JString& address)
{
    T* c = Common::MemoryManagement::allocateObject<T>(&events);
    EXPECT_TRUE(c->startConnection(address, JString()));
    EXPECT_TRUE(serviceUntil(*c, [&] { return !events.connects.empty(); }));
    return c;
}

JString loopback(int port)
{
    return JString::format(L"127.0.0.1:%d", port);
}

// True once no transport holds Winsock: a resolver thread whose result was
// dropped lets go of it only when its look-up ends.
bool winsockReleased()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SocketConnect::getWinsockUserCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(SocketConnect, ParseAddress)
{
    const struct {
        const wchar_t* address;
        const wchar_t* host;
        unsigned short port;
    } cases[] = {
        {L"localhost:5056", L"localhost", 5056},
        {L"127.0.0.1", L"127.0.0.1", 5055},
        {L"127.0.0.1:4530", L"127.0.0.1", 4530},
        {L"udp://10.1.2.3:27001", L"10.1.2.3", 27001},
        {L"[::1]:5055", L"::1", 5055},
        {L"[::1]", L"::1", 5055},
        {L"[fe80::1]:7", L"fe80::1", 7},
        // Kept as the protocol has it: a name without a '.' is taken for an
        // IPv6 address, and will not resolve.
        {L"myhost:5055", L"myhost:5055", 5055},
        {L"127.0.0.1:99999", L"127.0.0.1", 0},
        {L"127.0.0.1:5x", L"127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        JString host;
        // Neither the default nor an expected value, so a port that parseAddress leaves unset
        // shows up.
        unsigned short port = 1;
        SocketConnect::parseAddress(c.address, 5055, host, port);
        EXPECT_EQ(std::wstring(host.cstr()), std::wstring(c.host)) << std::wstring(c.address);
        EXPECT_EQ(port, c.port) << std::wstring(c.address);
    }
}

TEST(SocketConnect, SendsReceivesAndReportsOutcomesAtTheNextService)
{
    Server server;
    ASSERT_NE(server.s, INVALID_SOCKET);
    Events events;
    RudpConnect* c = connected<RudpConnect>(events, loopback(server.port));
    EXPECT_EQ(events.connects, std::vector<int>{0});
    EXPECT_FALSE(c->isIPv6());
    // The server's own WSAStartup does not show in this count: it covers the transports only.
    EXPECT_EQ(SocketConnect::getWinsockUserCount(), 1);

    const Bytes hello = {1, 2, 3, 4, 5};
    EXPECT_EQ(c->send(hello.data(), int(hello.size())), 0);
    EXPECT_TRUE(events.outcomes.empty()); // sent at once, still reported later
    c->service();
    EXPECT_EQ(events.outcomes, std::vector<int>{0});
    // Besides checking the bytes, this gives the server the address that the replies below go to.
    EXPECT_EQ(server.receive(), hello);
    EXPECT_EQ(c->getSentByteCount(), 5);

    server.reply(Bytes{9, 8, 7});
    ASSERT_TRUE(serviceUntil(*c, [&] { return !events.receives.empty(); }));
    EXPECT_EQ(events.receives[0], (std::pair<Bytes, int>(Bytes{9, 8, 7}, 0)));
    EXPECT_EQ(c->getReceivedByteCount(), 3);

    // An empty datagram reads as a closed connection.
    server.reply(Bytes());
    // The first reply is still in the list, so the wait is for a second entry.
    ASSERT_TRUE(serviceUntil(*c, [&] { return events.receives.size() > 1; }));
    EXPECT_EQ(events.receives[1].second, ConnectError::CONNECTION_CLOSED);

    c->stopConnection();
    EXPECT_EQ(c->getState(), 0);
    EXPECT_EQ(c->send(hello.data(), 5), ConnectError::NO_SOCKET);
    c->release();
    EXPECT_EQ(SocketConnect::getWinsockUserCount(), 0);
}

TEST(SocketConnect, ASendWhileTheLastOneWaitsGets32)
{
    Server server;
    Events events;
    BlockedOnce* c = connected<BlockedOnce>(events, loopback(server.port));
    const Bytes first = {1, 1, 1}, second = {2, 2};
    EXPECT_EQ(c->send(first.data(), 3), ConnectError::SEND_DEFERRED);
    // This refusal is the transport's own: sendBytes would let a second call through. The refused
    // bytes are not kept, so one outcome follows, for the first send, and the second is sent again
    // below.
    EXPECT_EQ(c->send(second.data(), 2), ConnectError::WOULD_BLOCK);
    c->service(); // the waiting bytes go out now
    EXPECT_EQ(events.outcomes, std::vector<int>{0});
    EXPECT_EQ(server.receive(), first);
    EXPECT_EQ(c->send(second.data(), 2), 0);
    c->release();
}

TEST(SocketConnect, ConnectFailuresReachTheListener)
{
    Events events;
    RudpConnect* c = Common::MemoryManagement::allocateObject<RudpConnect>(&events);
    EXPECT_FALSE(c->startConnection(JString(), JString()));
    EXPECT_EQ(c->getLastError(), ConnectError::ADDRESS_MISSING);
    // Port 0 is no port: the resolved address cannot be connected.
    ASSERT_TRUE(c->startConnection(L"127.0.0.1:0", JString()));
    ASSERT_TRUE(serviceUntil(*c, [&] { return !events.connects.empty(); }));
    EXPECT_EQ(events.connects.back(), -1);
    EXPECT_EQ(c->getLastError(), ConnectError::ADDRESS_MISSING);
    // A start while an earlier one still resolves: only the last one counts.
    events.connects.clear();
    Server server;
    ASSERT_TRUE(c->startConnection(L"127.0.0.1:0", JString()));
    ASSERT_TRUE(c->startConnection(loopback(server.port), JString()));
    ASSERT_TRUE(serviceUntil(*c, [&] { return !events.connects.empty(); }));
    // The first start, to port 0, would have reported -1; a lone 0 shows that its result was
    // dropped.
    EXPECT_EQ(events.connects, std::vector<int>{0});
    c->release();
    // The resolver thread of the replaced start may outlive the transport, so the count is waited
    // for rather than read once.
    EXPECT_TRUE(winsockReleased());
}

TEST(SocketConnect, IPv6Loopback)
{
    Server server(true);
    // Opening or binding the socket fails on a machine without IPv6 loopback, which says nothing
    // about the transport, so the test is skipped.
    if (server.s == INVALID_SOCKET)
        GTEST_SKIP() << "no IPv6 loopback here";
    Events events;
    RudpConnect* c = connected<RudpConnect>(events, JString::format(L"[::1]:%d", server.port));
    EXPECT_EQ(events.connects, std::vector<int>{0});
    EXPECT_TRUE(c->isIPv6());
    const Bytes hello = {6, 6};
    EXPECT_EQ(c->send(hello.data(), 2), 0);
    EXPECT_EQ(server.receive(), hello);
    c->release();
    EXPECT_TRUE(winsockReleased());
}
