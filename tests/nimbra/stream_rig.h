#pragma once
// The stream peer on a scripted connection and a fake clock: the test reads
// back every buffer the peer hands its transport and answers with TCP frames
// or WebSocket messages it builds byte by byte.

#include "Nimbra/Internal/TPeer.h"
#include "Nimbra/Internal/TcpFrameReader.h"
#include "nimbra_support.h"

namespace nimbratest {

class FakeTPeer : public TPeer {
public:
    FakeTPeer(PeerData* data, Common::Logger* logger, nByte protocol, FakeNetwork& network)
        : TPeer(data, logger, protocol), mNetwork(network)
    {
    }
    NimbraConnect* createConnect(NimbraConnectListener* listener) override
    {
        return Common::MemoryManagement::allocateObject<FakeConnect>(listener, mNetwork);
    }
    FakeConnect* connection() { return static_cast<FakeConnect*>(mConnection); }

private:
    FakeNetwork& mNetwork;
};

// A message in its TCP frame.
inline Bytes tcpFrame(const Bytes& message)
{
    const uint32_t total = uint32_t(message.size() + 7);
    Bytes out{0xFB, nByte(total >> 24), nByte(total >> 16), nByte(total >> 8), nByte(total), 0, 1};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

inline Bytes pingReply(uint32_t serverTime, uint32_t clientTime)
{
    return Bytes{0xF0,
                 nByte(serverTime >> 24),
                 nByte(serverTime >> 16),
                 nByte(serverTime >> 8),
                 nByte(serverTime),
                 nByte(clientTime >> 24),
                 nByte(clientTime >> 16),
                 nByte(clientTime >> 8),
                 nByte(clientTime)};
}

inline uint32_t bigEndian(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}

struct StreamRig {
    FakeClock clock{100000};
    RecordingListener listener;
    Common::Logger logger{Common::DebugLevel::INFO};
    FakeNetwork network;
    PeerData data;
    FakeTPeer* peer;
    size_t taken = 0;

    explicit StreamRig(nByte protocol = ConnectionProtocol::TCP)
        : data(&listener, Common::SerializationProtocol::COMPACT)
    {
        logger.setListener(&listener);
        logger.setFormatOptions(Common::LogFormatOptions()
                                    .setAddTime(false)
                                    .setAddLevel(false)
                                    .setAddFile(false)
                                    .setAddFunction(false)
                                    .setAddLine(false));
        peer =
            Common::MemoryManagement::allocateObject<FakeTPeer>(&data, &logger, protocol, network);
    }
    ~StreamRig() { peer->release(); }
    StreamRig(const StreamRig&) = delete;
    StreamRig& operator=(const StreamRig&) = delete;

    bool tcp() const { return peer->isTcp(); }
    void service() { peer->service(true); }
    // Every buffer handed to the transport since the last call.
    std::vector<Bytes> sent()
    {
        std::lock_guard<std::mutex> hold(network.sentLock);
        std::vector<Bytes> out(network.sent.begin() + long(taken), network.sent.end());
        taken = network.sent.size();
        return out;
    }
    // A message from the server as the transport hands it on (the TCP
    // transport takes the frame header off).
    void deliver(const Bytes& message) { peer->connection()->deliver(message); }

    // Through the transport connect (and on TCP the init frame) and the
    // init response: state 3.
    void connect()
    {
        peer->connect(L"127.0.0.1:4530", L"app", Object());
        service();
        deliver(Bytes{0xF3, 0x01});
        service();
        sent();
        listener.clear();
    }
};

} // namespace nimbratest
