#pragma once
// A STUN server for the puncher: a Binding request gets a Binding response
// with the sender's address as XOR-MAPPED-ADDRESS and a FINGERPRINT, with the
// request's transaction id. Anything else gets no answer. A silent responder
// answers nothing, so clients move on to their next server.

#include "udp_socket.h"

namespace standin {

class StunResponder : public DatagramHandler {
public:
    StunResponder(DatagramSink& sink, bool silent) : mSink(sink), mSilent(silent) {}
    void onDatagram(const Endpoint& from, uint8_t* data, int size) override;
    int requests() const { return mRequests; }

private:
    DatagramSink& mSink;
    bool mSilent;
    int mRequests = 0;
};

} // namespace standin
