// The client library's reliable UDP peer on a POSIX socket against the
// stand-in's reliable UDP listener on a socket of its own, natively, both
// driven from this thread: large reliable messages come back whole, every
// one, with no loss and on the lossy listener (one datagram in ten lost each
// way). It runs without the sanitizers: see the build file.

#include <gtest/gtest.h>

#include <poll.h>

#include "echo_role.h"
#include "log.h"
#include "loop_counts.h"
#include "nimbra/posix_connect.h"
#include "nimbra/standin_client.h"
#include "rudp_listener.h"

using namespace nimbratest;

namespace {

struct NativeClient {
    standin::UdpSocket socket;
    standin::EchoRole role;
    std::unique_ptr<standin::RudpListener> server;
    EchoListener listener;
    Common::Logger logger{Common::DebugLevel::WARNINGS};
    PeerData data;
    PosixRudpPeer* peer;
    int lastTick = 0;

    explicit NativeClient(int dropEvery) : data(&listener, Common::SerializationProtocol::COMPACT)
    {
        standin::setQuiet(true);
        std::string error;
        EXPECT_TRUE(socket.open(0, error)) << error;
        standin::ListenerOptions options;
        options.name = dropEvery ? "drop" : "plain";
        options.dropEvery = dropEvery;
        server = std::make_unique<standin::RudpListener>(options, socket, role);
        logger.setListener(&listener);
        peer = Common::MemoryManagement::allocateObject<PosixRudpPeer>(&data, &logger);
    }
    ~NativeClient() { peer->release(); }

    // The client's service, then the server's: what waits on its socket and,
    // every five milliseconds, its resends.
    bool serviceUntil(const std::function<bool()>& done, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            peer->service(true);
            pollfd p = {socket.fd(), POLLIN, 0};
            if (poll(&p, 1, 0) > 0)
                socket.drain(*server);
            const int now = getTimeMs();
            if (elapsedMs(now, lastTick) >= 5) {
                lastTick = now;
                server->tick();
            }
        }
        return true;
    }
    bool connect()
    {
        const JString address = JString::format(L"127.0.0.1:%d", socket.port());
        if (!peer->connect(address, L"standin-test", Object()))
            return false;
        return serviceUntil([&] {
            return listener.has(StatusCode::CONNECTED) ||
                   peer->getState() == PeerBase::DISCONNECTED;
        });
    }
    bool echo(int sequence, int size, nByte channel)
    {
        return peer->opCustom(
            OperationRequest(standin::kEchoOperation, echoParameters(sequence, size, channel)),
            true, channel, false, MessageType::OPERATION);
    }
    // Where both ends stand, for a failure's message.
    std::string describe() const
    {
        const PosixUdpConnect* t = peer->transport();
        return "client state " + std::to_string(peer->getState()) + ", " +
               std::to_string(peer->getSentReliableCommands().getSize()) +
               " sent awaiting acknowledgement, " +
               std::to_string(peer->countQueuedOutgoingCommands()) + " queued out, " +
               std::to_string(peer->countQueuedIncomingCommands()) + " queued in, datagrams " +
               std::to_string(t ? t->getDatagramsSent() : 0) + " sent and " +
               std::to_string(t ? t->getDatagramsReceived() : 0) + " received; " +
               std::to_string(server->sessionCount()) + " server session(s)";
    }
};

} // namespace

TEST(StandinNative, LargeMessagesAlwaysArrive)
{
    const int count = loopCount(200);
    for (const int dropEvery : {0, 10}) {
        for (const int size : {64 * 1024, 1024 * 1024}) {
            SCOPED_TRACE(std::to_string(dropEvery) + " " + std::to_string(size));
            NativeClient client(dropEvery);
            if (dropEvery)
                settingsForALossyLink(client.data);
            ASSERT_TRUE(client.connect());
            EXPECT_TRUE(runLargeEchoes(client, dropEvery ? "drop" : "plain", count, size, 4))
                << client.describe();
            EXPECT_EQ(client.listener.faults, std::vector<std::string>{});
            EXPECT_FALSE(client.listener.has(StatusCode::TIMEOUT_DISCONNECT));
        }
    }
}
