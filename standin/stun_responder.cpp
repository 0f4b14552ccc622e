/*
 * Answers a datagram that parses as a STUN Binding request with the address and port it came from,
 * under the same transaction id. Other input, empty datagrams included, is logged and dropped.
 */
#include "stun_responder.h"

#include "Nimbra/Internal/Punchthrough/StunCodec.h"
#include "log.h"

namespace standin {

namespace Stun = Corvane::Nimbra::Internal::Punchthrough;

void StunResponder::onDatagram(const Endpoint& from, uint8_t* data, int size)
{
    Stun::StunMessage request;
    if (size <= 0 || !Stun::parseStunMessage(data, size_t(size), request) ||
        request.type != Stun::StunType::BINDING_REQUEST) {
        logDebug("stun: %d bytes from %s are no Binding request", size, from.text().c_str());
        return;
    }
    // Counted before the silent check, so requests() also grows for requests that a silent
    // responder leaves unanswered.
    ++mRequests;
    logDebug("stun: Binding request from %s%s", from.text().c_str(), mSilent ? " (silent)" : "");
    if (mSilent)
        return;
    const std::vector<uint8_t> response =
        Stun::StunWriter(Stun::StunType::BINDING_RESPONSE, request.transaction)
            .xorAddress({from.address, from.port})
            .fingerprint()
            .bytes();
    mSink.sendDatagram(from, response.data(), int(response.size()));
}

} // namespace standin
