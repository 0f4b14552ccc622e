// Datagrams and relayed packets into the puncher's processPackage, and the
// STUN codec's reader: a puncher on a fake socket with an established path
// to player 2 gets the input from player 2's internal or external address or
// from a stranger, directly or through the relay (first input byte). User
// data reaches the listener at most once and whole; an accepted STUN message
// spans exactly the input; the path stays established.

#include "fuzz_support.h"

#include "nimbra/punch_rig.h"

using namespace punchtest;

namespace {

constexpr nByte kRelayedBit = 1;

const Ipv4Endpoint kInternal = endpoint(10, 0, 0, 2, 5002);
const Ipv4Endpoint kExternal = endpoint(198, 51, 100, 2, 6002);

Bytes answer()
{
    return StunWriter(StunType::ANSWER, kAnswerTransaction)
        .address(StunAttribute::INTERNAL_ADDRESS, kInternal)
        .address(StunAttribute::MAPPED_ADDRESS, kExternal)
        .player(2)
        .bytes();
}

Bytes withMode(nByte mode, const Bytes& bytes)
{
    Bytes out{mode};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    const Ipv4Endpoint a = endpoint(192, 0, 2, 1, 54321);
    seeds.add("binding_request",
              withMode(0, StunWriter(StunType::BINDING_REQUEST, kBindingTransaction).bytes()));
    seeds.add("binding_response",
              withMode(0, StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction)
                              .xorAddress(a)
                              .fingerprint()
                              .bytes()));
    seeds.add("offer", withMode(kRelayedBit, StunWriter(StunType::OFFER, kOfferTransaction)
                                                 .address(StunAttribute::INTERNAL_ADDRESS, a)
                                                 .address(StunAttribute::MAPPED_ADDRESS, a)
                                                 .player(3)
                                                 .bytes()));
    seeds.add("answer_printed", withMode(kRelayedBit | 8, answer()));
    seeds.add("ping", withMode(2, StunWriter(StunType::PING, kOfferTransaction).player(2).bytes()));
    seeds.add(
        "pong_printed",
        withMode(4, StunWriter(StunType::PONG, kOfferTransaction).player(2).fingerprint().bytes()));
    seeds.add("user_data", withMode(0, {3, 1, 2, 3, 4}));
    seeds.add("user_data_relayed", withMode(kRelayedBit, {3, 9}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const nByte mode = fuzzTakeU8(data, size);
    FakeNet net;
    MemoryRelay relay;
    FakePlayer p(net, relay, 1, endpoint(10, 0, 0, 1, 5001), endpoint(198, 51, 100, 1, 6001), true);
    p.logger.setDebugOutputLevel(-1);
    // The external address from the server in use (no lookup ever runs
    // here), then offer, answer and a PING: established.
    const Bytes response = StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction)
                               .xorAddress(p.socket->external)
                               .bytes();
    p.puncher->processPackage(response, false, stunServerAddress(), -1);
    p.puncher->startPunch(2);
    p.puncher->service();
    p.puncher->processRelayPackage(answer(), 2);
    p.puncher->processPackage(StunWriter(StunType::PING, kOfferTransaction).player(2).bytes(),
                              false, kInternal, -1);
    FUZZ_CHECK(p.state(2) == 3);

    const Bytes input(data, data + size);
    StunMessage m;
    if (parseStunMessage(input.data(), input.size(), m))
        FUZZ_CHECK(size == size_t(kStunHeaderSize) + (size_t(input[2]) << 8 | input[3]));
    const bool relayed = mode & kRelayedBit;
    const Ipv4Endpoint senders[] = {kInternal, kExternal, endpoint(9, 9, 9, 9, 9), kInternal};
    const int relayPlayer = mode >> 4 & 3;
    p.puncher->processPackage(input, relayed, senders[mode >> 1 & 3], relayPlayer);
    FUZZ_CHECK(p.listener.received.size() <= 1);
    for (const RecordingPunchListener::Received& r : p.listener.received) {
        FUZZ_CHECK(r.data.size() + 1 == size && input[0] == kUserDataMarker);
        FUZZ_CHECK(r.relayed == relayed && r.player == (relayed ? relayPlayer : 2));
        fuzzTouch(r.data.data(), r.data.size());
    }
    FUZZ_CHECK(p.state(2) == 3);
    return 0;
}
