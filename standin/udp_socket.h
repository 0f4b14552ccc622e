#pragma once
// A non-blocking UDP socket on 127.0.0.1, and the address of a peer.

#include <cstdint>
#include <string>

namespace standin {

struct Endpoint {
    uint32_t address = 0; // host order
    uint16_t port = 0;

    uint64_t key() const { return uint64_t(address) << 16 | port; }
    std::string text() const;
};

// One datagram of several handed over together.
struct OutgoingDatagram {
    const uint8_t* data;
    int size;
};

// Where a listener's answers go: the socket, or a test's recorder.
class DatagramSink {
public:
    virtual ~DatagramSink() = default;
    virtual void sendDatagram(const Endpoint& to, const uint8_t* data, int size) = 0;
    // count datagrams to one peer, in order, as count sendDatagram calls.
    virtual void sendDatagrams(const Endpoint& to, const OutgoingDatagram* datagrams, int count)
    {
        for (int i = 0; i < count; ++i)
            sendDatagram(to, datagrams[i].data, datagrams[i].size);
    }
};

// What a listener does with the datagrams its socket receives.
class DatagramHandler {
public:
    virtual ~DatagramHandler() = default;
    // data may be changed (a CRC check zeroes its field).
    virtual void onDatagram(const Endpoint& from, uint8_t* data, int size) = 0;
    // The datagrams read in one go are through: what they asked for (their
    // acknowledgements, answers) goes out now, gathered.
    virtual void onBatchEnd() {}
    virtual void tick() {}
};

class UdpSocket : public DatagramSink {
public:
    UdpSocket() = default;
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds 127.0.0.1:port (0: a free one); false with the reason in error.
    bool open(int port, std::string& error);
    int fd() const { return mFd; }
    int port() const { return mPort; }
    // Hands every waiting datagram to the handler, in batches.
    void drain(DatagramHandler& handler);
    void sendDatagram(const Endpoint& to, const uint8_t* data, int size) override;
    // In as few system calls as the system takes them.
    void sendDatagrams(const Endpoint& to, const OutgoingDatagram* datagrams, int count) override;

private:
    int mFd = -1;
    int mPort = 0;
};

} // namespace standin
