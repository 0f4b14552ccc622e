// The stream peer on a scripted transport: TCP framing of messages and the
// init request, the ping and its reply (TCP frame or WebSocket internal
// operation), the receive time-out, refused buffers, receive errors.

#include <gtest/gtest.h>

#include "message_samples.h"
#include "stream_rig.h"

using namespace nimbratest;

namespace {

// The body is just the code and a parameter count of zero. The tests use such events as traffic
// that keeps a connection alive and, through the code, as markers for the order of dispatch.
Bytes eventMessage(nByte code)
{
    BodyWriter w(Common::SerializationProtocol::COMPACT);
    w.byte(code);
    w.count(0);
    return frame(MessageType::EVENT, w.bytes());
}

// The server's answer to a WebSocket ping.
Bytes wsPingResponse(int clientTime, int serverTime)
{
    // Body order matters: operation code 1, return code 0, an empty value, then two parameters.
    // Key 1 carries the client's own time back, key 2 the server's time.
    BodyWriter w(Common::SerializationProtocol::COMPACT);
    w.byte(1);
    w.returnCode(0);
    w.value(Object());
    w.count(2);
    w.byte(1);
    w.value(Common::ValueObject<int>(clientTime));
    w.byte(2);
    w.value(Common::ValueObject<int>(serverTime));
    return frame(MessageType::INTERNAL_OPERATION_RESPONSE, w.bytes());
}

} // namespace

TEST(StreamPeer, TcpFramesCarryTheirLengthOnChannelZeroReliable)
{
    StreamRig rig;
    rig.peer->connect(L"127.0.0.1:4530", L"app", Object());
    rig.service(); // the transport connects: the init frame goes out at once
    std::vector<Bytes> sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& init = sent[0];
    ASSERT_EQ(init.size(), 7u + kInitHeaderSize);
    // Marker FB, then the length as four big-endian bytes, channel 0 and the reliable flag 1. The
    // length 0x30 is 48 and counts the 7 header bytes too, which leaves 41 for the init request.
    EXPECT_EQ(hex(Bytes(init.begin(), init.begin() + 7)), "FB 00 00 00 30 00 01");
    EXPECT_EQ(Bytes(init.begin() + 7, init.end()), bytesOf(rig.peer->getInitRequest()));
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTING); // until the init response
    // Handed over without the 7-byte header, as the transport would after unframing it. This
    // message, not the transport's connect, moves the state on to CONNECTED.
    rig.deliver(Bytes{0xF3, 0x01});
    rig.service();
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::CONNECTED});
    // Drains what has gone out so far, so that the next call returns the operation's buffer alone.
    rig.sent();

    struct Case {
        int parameterBytes;
        bool reliable;
        nByte channel;
    };
    // The second case asks for unreliable sending on channel 3 and the third for channel 7, yet
    // bytes 5 and 6 must still read 0 and 1: a stream has one ordered, reliable path.
    for (const Case c : {Case{0, true, 0}, Case{100, false, 3}, Case{5000, true, 7}}) {
        Parameters p;
        if (c.parameterBytes)
            p.put(1, Common::ValueObject<const nByte*>(Bytes(size_t(c.parameterBytes), 9).data(),
                                                       c.parameterBytes));
        ASSERT_TRUE(rig.peer->opCustom(OperationRequest(42, p), c.reliable, c.channel, false,
                                       MessageType::OPERATION));
        // opCustom only queues the message; the service call hands it to the transport, as one
        // buffer even at 5000 parameter bytes.
        rig.service();
        sent = rig.sent();
        ASSERT_EQ(sent.size(), 1u) << c.parameterBytes;
        const Bytes& f = sent[0];
        EXPECT_EQ(f[0], 0xFB);
        EXPECT_EQ(bigEndian(f, 1), f.size());
        EXPECT_EQ(f[5], 0);
        EXPECT_EQ(f[6], 1);
        // The message itself begins at offset 7, right after the frame header.
        EXPECT_EQ(f[7], kMessageMagic);
        EXPECT_EQ(f[8], MessageType::OPERATION);
        EXPECT_EQ(f[9], 42);
    }
}

TEST(StreamPeer, WebSocketSendsNoInitAndNoHeader)
{
    StreamRig rig(ConnectionProtocol::WS);
    rig.peer->connect(L"ws://127.0.0.1:9090", L"app", Object());
    rig.service();
    // The transport is up, but nothing is written: the peer stays in CONNECTING and waits for the
    // server to speak first.
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTING);
    rig.deliver(Bytes{0xF3, 0x01}); // sent unasked after the upgrade
    rig.service();
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    rig.sent();
    ASSERT_TRUE(rig.peer->opCustom(OperationRequest(42), true, 0, false, MessageType::OPERATION));
    rig.service();
    const std::vector<Bytes> sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The bare message without a length in front: magic F3, type 02 for an operation, code 0x2A
    // (42) and no parameters.
    EXPECT_EQ(hex(sent[0]), "F3 02 2A 00");
    EXPECT_FALSE(rig.peer->isDatagramEncryptionOn());
    // For a stream peer the answer follows the protocol: no encryption key is set here, and
    // switching to WSS is enough to turn it true.
    rig.peer->switchWebSocketProtocol(ConnectionProtocol::WSS);
    EXPECT_TRUE(rig.peer->isDatagramEncryptionOn());
}

TEST(StreamPeer, PingsKeepTheirIntervalAndRepliesSetTheRoundTrip)
{
    for (const nByte protocol : {ConnectionProtocol::TCP, ConnectionProtocol::WS}) {
        StreamRig rig(protocol);
        rig.connect();
        std::vector<int> pingTimes;
        // 200 steps of 50 ms cover 10 seconds of fake time. The request in each step must not
        // shorten the interval between pings.
        for (int t = 0; t < 10000; t += 50) {
            FakeClock::advance(50);
            rig.service();
            rig.peer->fetchServerTimestamp(); // asks for a ping as often as it likes
            rig.service();
            for (const Bytes& b : rig.sent()) {
                // A TCP ping is a 5-byte buffer that starts with F0, so it can't be mistaken for a
                // frame, which starts with FB. On WebSocket the type in the second byte tells; the
                // size test comes first to keep that index in range.
                const bool ping = protocol == ConnectionProtocol::TCP
                                      ? b.size() == 5 && b[0] == 0xF0
                                      : b.size() > 3 && b[1] == MessageType::INTERNAL_OPERATION;
                if (ping)
                    pingTimes.push_back(FakeClock::get());
            }
            // Something arrives now and then, so the connection stays.
            if (t % 1000 == 0)
                rig.deliver(eventMessage(1));
        }
        ASSERT_GE(pingTimes.size(), 4u);
        // Times move in steps of 50 ms, so a gap above 2000 means at least 2050.
        for (size_t i = 1; i < pingTimes.size(); ++i)
            EXPECT_GT(pingTimes[i] - pingTimes[i - 1], 2000);
    }

    // A reply: the first one sets round trip and server time offset, a later
    // one with a large sample moves the round trip only.
    for (const nByte protocol : {ConnectionProtocol::TCP, ConnectionProtocol::WS}) {
        // A fresh rig per protocol, since the first reply is treated differently from later ones.
        StreamRig rig(protocol);
        rig.connect();
        // The two builders take their times in opposite order: pingReply wants the server's first,
        // wsPingResponse the client's.
        auto reply = [&](int clientTime, int serverTime) {
            if (protocol == ConnectionProtocol::TCP)
                rig.deliver(pingReply(uint32_t(serverTime), uint32_t(clientTime)));
            else
                rig.deliver(wsPingResponse(clientTime, serverTime));
            rig.service();
        };
        const int now = rig.peer->getPeerTime();
        // The clock stands still during the reply, so the round trip is exactly 40 ms. Half of it,
        // 20, is added to the server's time to allow for the way back, and the local time is taken
        // off.
        reply(now - 40, 5000000);
        EXPECT_TRUE(rig.peer->isServerTimeOffsetAvailable());
        EXPECT_EQ(rig.peer->getServerTimeOffset(), 20 + 5000000 - now);
        EXPECT_EQ(rig.peer->getRoundTripTime(), 40);
        const int offset = rig.peer->getServerTimeOffset();
        // A sample of 4000 ms moves the round trip by an eighth of the difference: 40 + 3960 / 8 =
        // 535. The very different server time must leave the offset alone.
        reply(rig.peer->getPeerTime() - 4000, 9000000);
        EXPECT_EQ(rig.peer->getServerTimeOffset(), offset);
        EXPECT_EQ(rig.peer->getRoundTripTime(), 40 + (4000 - 40) / 8);
        EXPECT_GT(rig.peer->getRoundTripTimeVariance(), 0);
    }
}

TEST(StreamPeer, SilenceEndsTheConnection)
{
    StreamRig rig;
    rig.connect();
    rig.data.disconnectTimeout = 3000;
    // One millisecond short of the limit.
    FakeClock::advance(2999);
    rig.service();
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    // Incoming data restarts the measure. Without it the next step would bring the silence to 5999
    // ms and end the connection early.
    rig.deliver(eventMessage(1));
    rig.service();
    FakeClock::advance(3000);
    rig.service();
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    // Exactly 3000 ms is still allowed; the connection ends at 3001.
    FakeClock::advance(1);
    rig.service();
    EXPECT_EQ(rig.listener.statuses,
              (std::vector<int>{StatusCode::TIMEOUT_DISCONNECT, StatusCode::DISCONNECTED}));
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);
    EXPECT_TRUE(rig.listener.logged(L"disconnect due to a timeout"));
}

TEST(StreamPeer, RefusedBuffersAndReceiveErrors)
{
    StreamRig rig(ConnectionProtocol::WS);
    rig.connect();
    // A first byte other than 0xF0 and 0xF3, and ping replies under 9 bytes.
    rig.deliver(Bytes{0xF4, 0x01, 0x02});
    rig.deliver(Bytes{0xF0});
    rig.deliver(Bytes{0xF0, 1, 2, 3, 4, 5, 6, 7});
    // A valid message after the refused ones shows that they are dropped singly: it still arrives
    // as the one event, and the connection stays up.
    rig.deliver(eventMessage(3));
    rig.service();
    EXPECT_TRUE(rig.listener.logged(L"Magic number should be 0xF0 or 0xF3, but it is: 0xF4"));
    EXPECT_TRUE(rig.listener.logged(L"a ping reply of 1 bytes is too short"));
    EXPECT_TRUE(rig.listener.logged(L"a ping reply of 8 bytes is too short"));
    EXPECT_FALSE(rig.peer->isServerTimeOffsetAvailable());
    EXPECT_EQ(rig.listener.events.size(), 1u);
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);

    rig.listener.clear();
    // The error goes straight to the peer's callback, with no data. The peer reports the error
    // first and the disconnect after it.
    rig.peer->onReceiveData(nullptr, 0, ConnectError::CONNECTION_CLOSED);
    EXPECT_EQ(rig.listener.statuses,
              (std::vector<int>{StatusCode::RECEIVE_ERROR, StatusCode::DISCONNECTED}));
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);

    // Disconnecting ends at once; queued messages go.
    rig.connect();
    ASSERT_TRUE(rig.peer->opCustom(OperationRequest(1), true, 0, false, MessageType::OPERATION));
    // Nothing has serviced the peer since opCustom, so the operation is still waiting when
    // disconnect() is called.
    EXPECT_EQ(rig.peer->countQueuedOutgoingCommands(), 1);
    rig.peer->disconnect();
    EXPECT_EQ(rig.peer->countQueuedOutgoingCommands(), 0);
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::DISCONNECTED});
    rig.listener.clear();
    // Without a connection the request fails at once and the listener hears of it through a
    // status.
    EXPECT_FALSE(rig.peer->fetchServerTimestamp());
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::TRANSPORT_ERROR});
}

TEST(StreamPeer, QueueWarningsAndDispatchOrder)
{
    StreamRig rig;
    rig.connect();
    for (int i = 0; i < 100; ++i)
        rig.deliver(eventMessage(nByte(i)));
    // Takes in what has arrived without calling the event callbacks, so all 100 messages stay
    // queued. The warning comes once, not once per message.
    rig.peer->serviceBasic();
    EXPECT_EQ(rig.peer->countQueuedIncomingCommands(), 100);
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::INCOMING_RELIABLE_QUEUE_WARNING});
    // Each call dispatches one message and returns false when the queue is empty, so the empty
    // body is enough to drain it.
    while (rig.peer->dispatchIncomingCommands()) {
    }
    ASSERT_EQ(rig.listener.eventRecords.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(rig.listener.eventRecords[size_t(i)].getCode(), nByte(i));
    rig.listener.clear();
    // No service call in between, so the operations pile up. Again a single warning is expected
    // for the whole run.
    for (int i = 0; i < 100; ++i)
        rig.peer->opCustom(OperationRequest(1), true, 0, false, MessageType::OPERATION);
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING});
}
