// The public peer over TCP, WebSocket and WebSocket with TLS against the
// local stand-in service: echo sessions, a certificate nobody trusts, a
// connection cut in the middle of a frame, and connect-stop cycles that leave
// no thread or handle behind (Wine counts no process handles: there the
// figure stays 0). The stand-in's test certificate is made by scripts/standin
// and installed here into the machine's root store.

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "Nimbra/Internal/WebSocketConnect.h"
#include "Nimbra/NimbraPeer.h"
#include "loop_counts.h"
#include "standin_client.h"
#include "test_certificate.h"

using namespace nimbratest;

namespace {

bool installTestCertificate()
{
    static const bool installed = installStandinCertificate(Standin::get().dir);
    return installed;
}

int threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

int handleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return int(count);
}

// Whether no WebSocket worker is left and the process's handle and thread
// counts come back to these within 20 seconds. Wine's own thread pool may
// keep one idle thread a while longer (seen once under heavy load): one more
// thread passes when none of ours is left.
bool settled(int handles, int threads)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (WebSocketConnect::getWorkerCount() != 0 || handleCount() != handles ||
           threadCount() != threads) {
        if (std::chrono::steady_clock::now() > deadline)
            return WebSocketConnect::getWorkerCount() == 0 && handleCount() == handles &&
                   threadCount() <= threads + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const char* listenerOf(nByte protocol)
{
    return protocol == ConnectionProtocol::TCP  ? "tcp"
           : protocol == ConnectionProtocol::WS ? "ws"
                                                : "wss";
}

struct StreamClient {
    EchoListener listener;
    NimbraPeer peer;

    explicit StreamClient(nByte protocol) : peer(listener, protocol) {}

    // Services the peer until done() holds; false after the time limit.
    bool serviceUntil(const std::function<bool()>& done, int seconds = 20)
    {
        return servicePeerUntil(peer, done, seconds);
    }
    bool connect(const std::string& name)
    {
        listener.statuses.clear();
        if (!peer.connect(Standin::get().address(name), L"standin-test"))
            return false;
        return serviceUntil([&] {
            return listener.has(StatusCode::CONNECTED) ||
                   peer.getPeerState() == PeerState::DISCONNECTED;
        });
    }
    bool disconnect()
    {
        peer.disconnect();
        return serviceUntil([&] { return peer.getPeerState() == PeerState::DISCONNECTED; });
    }
    bool echo(int sequence, int size, nByte channel)
    {
        return peer.opCustom(
            OperationRequest(standin::kEchoOperation, echoParameters(sequence, size, channel)),
            true, channel);
    }
};

} // namespace

TEST(StreamStandin, EchoSessions)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(installTestCertificate());
    for (const nByte protocol :
         {ConnectionProtocol::TCP, ConnectionProtocol::WS, ConnectionProtocol::WSS}) {
        const char* name = listenerOf(protocol);
        SCOPED_TRACE(name);
        StreamClient client(protocol);
        ASSERT_TRUE(client.connect(name));
        if (client.peer.getPeerState() != PeerState::CONNECTED) {
            for (const std::wstring& line : client.listener.lines)
                std::printf("[          ] %ls\n", line.c_str());
        }
        ASSERT_EQ(client.peer.getPeerState(), PeerState::CONNECTED);

        // The sixth echo has 10,000 bytes: above the WebSocket receiver's
        // first buffer, it arrives whole.
        constexpr int kOperations = 400;
        const bool done = runEchoSession(client, name, kOperations);
        ASSERT_TRUE(done);
        EXPECT_EQ(client.listener.faults, std::vector<std::string>{});
        EXPECT_EQ(client.listener.echoes, kOperations);
        ASSERT_TRUE(client.disconnect());
        EXPECT_EQ(client.listener.statuses,
                  (std::vector<int>{StatusCode::CONNECTED, StatusCode::DISCONNECTED}));
    }
}

TEST(StreamStandin, UntrustedCertificateFailsTheConnect)
{
    REQUIRE_STANDIN();
    StreamClient client(ConnectionProtocol::WSS);
    ASSERT_TRUE(client.connect("untrusted"));
    EXPECT_EQ(client.listener.statuses,
              (std::vector<int>{StatusCode::CONNECT_FAILED, StatusCode::DISCONNECTED}));
}

TEST(StreamStandin, ConnectionCutInTheMiddleOfAFrame)
{
    REQUIRE_STANDIN();
    StreamClient client(ConnectionProtocol::TCP);
    ASSERT_TRUE(client.connect("cut"));
    ASSERT_TRUE(client.echo(0, 100, 0));
    ASSERT_TRUE(
        client.serviceUntil([&] { return client.peer.getPeerState() == PeerState::DISCONNECTED; }));
    EXPECT_EQ(client.listener.statuses,
              (std::vector<int>{StatusCode::CONNECTED, StatusCode::RECEIVE_ERROR,
                                StatusCode::DISCONNECTED}));
}

TEST(StreamStandin, ConnectStopCyclesLeaveNothingBehind)
{
    REQUIRE_STANDIN();
    ASSERT_TRUE(installTestCertificate());
    const int cycles = loopCount(100);
    for (const nByte protocol :
         {ConnectionProtocol::TCP, ConnectionProtocol::WS, ConnectionProtocol::WSS}) {
        const char* name = listenerOf(protocol);
        SCOPED_TRACE(name);
        {
            // The first connection loads what the process keeps (Winsock,
            // WinHTTP, TLS).
            StreamClient warm(protocol);
            ASSERT_TRUE(warm.connect(name));
            ASSERT_TRUE(warm.disconnect());
        }
        StreamClient client(protocol);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int handles = handleCount(), threads = threadCount();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < cycles; ++i) {
            ASSERT_TRUE(client.connect(name)) << i;
            ASSERT_EQ(client.listener.statuses, std::vector<int>{StatusCode::CONNECTED}) << i;
            ASSERT_TRUE(client.disconnect()) << i;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool back = settled(handles, threads);
        std::printf("[          ] %s: %d connect-stop cycles in %.2f s; handles %d -> %d, threads "
                    "%d -> %d, WebSocket workers left %d\n",
                    name, cycles, seconds, handles, handleCount(), threads, threadCount(),
                    WebSocketConnect::getWorkerCount());
        EXPECT_TRUE(back);
        // A peer let go while connected stops its connection too.
        {
            StreamClient dropped(protocol);
            ASSERT_TRUE(dropped.connect(name));
        }
        EXPECT_TRUE(settled(handles, threads));
    }
}
