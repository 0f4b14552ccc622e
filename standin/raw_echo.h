#pragma once
// A plain UDP echo: every datagram goes back as it came. Benchmarks time
// their raw round trips against it.

#include "udp_socket.h"

namespace standin {

class RawEcho : public DatagramHandler {
public:
    explicit RawEcho(DatagramSink& sink) : mSink(sink) {}
    void onDatagram(const Endpoint& from, uint8_t* data, int size) override
    {
        mSink.sendDatagram(from, data, size);
    }

private:
    DatagramSink& mSink;
};

} // namespace standin
