// The reliable UDP peer over Winsock against the local stand-in service
// (started by ctest outside Wine): echoed operations of many sizes on several
// channels, in order, with lost datagrams, with datagram encryption and with
// CRC datagrams; the acknowledged disconnect; a server that acknowledges
// nothing; a server that sends the client away; a region ping.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "Nimbra/Internal/RudpPeer.h"
#include "Nimbra/Internal/SocketConnect.h"
#include "loop_counts.h"
#include "standin_client.h"

using namespace nimbratest;

namespace {

struct LiveClient {
    EchoListener listener;
    Common::Logger logger{Common::DebugLevel::WARNINGS};
    PeerData data;
    RudpPeer* peer;

    LiveClient() : data(&listener, Common::SerializationProtocol::COMPACT)
    {
        logger.setListener(&listener);
        peer = Common::MemoryManagement::allocateObject<RudpPeer>(&data, &logger);
    }
    ~LiveClient() { peer->release(); }

    // Services the peer until done() holds; false after the time limit.
    bool serviceUntil(const std::function<bool()>& done, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (unsigned calls = 1; !done(); ++calls) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            peer->service(true);
            // Now and then: on a busy machine every yield may give the
            // processor away for a while.
            if (calls % 32 == 0)
                std::this_thread::yield();
        }
        return true;
    }
    bool connect(const std::string& listenerName, const Object& custom = Object())
    {
        if (!peer->connect(Standin::get().address(listenerName), L"standin-test", custom))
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
};

} // namespace

TEST(Standin, EchoesInOrderOnSeveralChannels)
{
    REQUIRE_STANDIN();
    for (const char* name : {"plain", "drop", "enc", "crc"}) {
        SCOPED_TRACE(name);
        const bool encrypted = std::string(name) == "enc";
        LiveClient client;
        // On a busy machine the service or this program may stall for a
        // second or more: more resends before the peer gives up, so the
        // disconnect time-out stays the limit. The lossy listener drops every
        // tenth datagram each way: a client on such a link takes its settings,
        // since with the defaults a command now and then runs out of its ten
        // seconds of resends and the peer rightly gives up.
        client.data.sentCountAllowance = 10;
        if (std::string(name) == "drop")
            settingsForALossyLink(client.data);
        if (encrypted) {
            const Bytes& key = Standin::get().key;
            client.data.initDatagramEncryption(
                Common::JVector<nByte>(key.data(), unsigned(key.size())), &client.logger);
        }
        // Key bytes are kept only for a connection with custom init data.
        ASSERT_TRUE(
            client.connect(name, encrypted ? Object(Common::ValueObject<int>(1)) : Object()));
        ASSERT_EQ(client.peer->getState(), PeerBase::CONNECTED);
        EXPECT_EQ(client.peer->isDatagramEncryptionOn(), encrypted);

        constexpr int kOperations = 1000;
        const bool done = runEchoSession(client, name, kOperations);
        ASSERT_TRUE(done);
        EXPECT_EQ(client.listener.faults, std::vector<std::string>{});
        EXPECT_EQ(client.listener.echoes, kOperations);
        EXPECT_EQ(client.peer->isDatagramEncryptionOn(), encrypted);

        // A server that loses datagrams may lose the acknowledgement of the
        // DISCONNECT too, after which it has ended the session: then the
        // resends time out, and the lossy link's minute would outlast the
        // wait below.
        if (std::string(name) == "drop")
            client.data.disconnectTimeout = 10000;
        client.peer->disconnect();
        EXPECT_EQ(client.peer->getState(), PeerBase::DISCONNECTING);
        ASSERT_TRUE(
            client.serviceUntil([&] { return client.peer->getState() == PeerBase::DISCONNECTED; }));
        // Acknowledged: it ended without a time-out, but for that lost
        // acknowledgement.
        std::vector<int> statuses = client.listener.statuses;
        if (std::string(name) == "drop" && statuses.size() == 3 &&
            statuses[1] == StatusCode::TIMEOUT_DISCONNECT)
            statuses.erase(statuses.begin() + 1);
        EXPECT_EQ(statuses, (std::vector<int>{StatusCode::CONNECTED, StatusCode::DISCONNECTED}));
    }
}

// Large reliable messages go out in fragments under the window and come back
// whole, every one, with no loss and with one datagram in ten lost each way.
TEST(Standin, LargeMessagesAlwaysArrive)
{
    REQUIRE_STANDIN();
    const int count = loopCount(200);
    for (const char* name : {"plain", "drop"}) {
        for (const int size : {64 * 1024, 1024 * 1024}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            LiveClient client;
            if (std::string(name) == "drop")
                settingsForALossyLink(client.data);
            ASSERT_TRUE(client.connect(name));
            EXPECT_TRUE(runLargeEchoes(client, name, count, size, 4));
            EXPECT_EQ(client.listener.faults, std::vector<std::string>{});
            EXPECT_FALSE(client.listener.has(StatusCode::TIMEOUT_DISCONNECT));
        }
    }
}

TEST(Standin, NoAcknowledgementsEndTheConnection)
{
    REQUIRE_STANDIN();
    LiveClient client;
    client.data.disconnectTimeout = 1500;
    ASSERT_TRUE(client.connect("noack"));
    ASSERT_TRUE(client.serviceUntil([&] { return client.peer->getState() == 0; }));
    EXPECT_TRUE(client.listener.has(StatusCode::TIMEOUT_DISCONNECT));
    EXPECT_EQ(client.listener.statuses.back(), StatusCode::DISCONNECTED);
}

TEST(Standin, TheServerSendsTheClientAway)
{
    REQUIRE_STANDIN();
    LiveClient client;
    ASSERT_TRUE(client.connect("bye"));
    ASSERT_TRUE(client.serviceUntil([&] { return client.peer->getState() == 0; }));
    EXPECT_EQ(client.listener.statuses,
              (std::vector<int>{StatusCode::CONNECTED, StatusCode::DISCONNECT_BY_SERVER_REASON_1,
                                StatusCode::DISCONNECTED}));
}

TEST(Standin, RegionPing)
{
    REQUIRE_STANDIN();
    LiveClient client;
    const JString address = Standin::get().address("plain");
    ASSERT_TRUE(client.peer->pingServer(address, 2));
    ASSERT_TRUE(client.serviceUntil([&] { return client.listener.pings.size() == 2; }));
    for (const auto& [where, ms] : client.listener.pings) {
        EXPECT_EQ(where, std::wstring(address.cstr()));
        EXPECT_LT(ms, 800u); // answered, not timed out
    }
    // The ping's thread lets its connection go.
    EXPECT_TRUE(client.serviceUntil([] { return SocketConnect::getWinsockUserCount() == 0; }));
}

TEST(Standin, NoWinsockUserIsLeft)
{
    REQUIRE_STANDIN();
    {
        LiveClient client;
        ASSERT_TRUE(client.connect("plain"));
        EXPECT_GE(SocketConnect::getWinsockUserCount(), 1);
        client.peer->disconnect();
        client.serviceUntil([&] { return client.peer->getState() == 0; });
    }
    EXPECT_EQ(SocketConnect::getWinsockUserCount(), 0);
}
