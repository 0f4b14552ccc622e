// Datagrams a client sends, into the stand-in's reliable UDP listener with an
// open session: the header of each form, the commands, sequencing, fragments,
// the message layer behind them. The first input byte picks the form (0
// plain, 1 with a CRC, 2 encrypted under the listener's key, 3 the bytes as
// the whole datagram); then come datagrams, each a 16-bit length and that many
// bytes of command count, sent time and commands, to which the target adds the
// header the session expects. Whatever comes in, every datagram the listener
// sends stays within the protocol's 1200 bytes and reads back whole.

#include "fuzz_support.h"

#include "tests/standin_rig.h"

using namespace standintest;

void fuzzSeeds(FuzzSeeds& seeds)
{
    ListenerRig rig;
    const Bytes echo = rig.request(standin::kEchoOperation, echoParameters(30, 1));
    const std::vector<Command> parts = rudptest::fragments(
        1, 1, rig.request(standin::kEchoOperation, echoParameters(700, 2)), 300);
    const std::vector<std::vector<std::vector<Command>>> sets = {
        {{rudptest::reliable(0, 2, echo), rudptest::unreliable(0, 2, 1, echo)}},
        {{parts[1], parts[2]}, {parts[0]}},
        {{rudptest::control(Type::PING, 2), rudptest::control(Type::TIME, 3),
          rudptest::ack(1, 0, 255)},
         {rudptest::control(Type::DISCONNECT, 4)}},
    };
    rudptest::Header h;
    h.sentTime = 9;
    for (uint8_t form : {rudptest::PLAIN, rudptest::CRC, rudptest::ENCRYPTED}) {
        for (size_t s = 0; s < sets.size(); ++s) {
            FuzzBytes input{form};
            for (const std::vector<Command>& d : sets[s]) {
                const Bytes c = rudptest::content(h, d);
                fuzzPutU16(input, uint16_t(c.size()));
                input.insert(input.end(), c.begin(), c.end());
            }
            seeds.add("form" + std::to_string(form) + "_" + std::to_string(s), input);
        }
    }
}

namespace {

// The listener with one open session, made once: the client library's peer
// that writes the init and the CONNECT, VERIFY and init exchange cost more
// than most inputs.
struct Kept {
    ListenerRig rig;
    int clock = 0;

    Kept() : rig(options())
    {
        rig.codec.logger.setDebugOutputLevel(-1);
        rig.codec.listener.keepLines = false;
        rig.connect(rig.initRequest(Common::ValueObject<int>(1)));
        rig.listener->keepSessions();
        clock = FakeClock::get();
    }
    static standin::ListenerOptions options()
    {
        standin::ListenerOptions o;
        o.key = keyBytes();
        return o;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Outlives the kept rig, so that dropping it never brings back the real
    // clock.
    static FakeClock clock{5000};
    const rudptest::Form form = rudptest::Form(fuzzTakeU8(data, size) & 3);
    static FuzzKept<Kept> kept;
    Kept& k = kept.get([] { return std::make_unique<Kept>(); });
    ListenerRig& rig = k.rig;
    FakeClock::set(k.clock);
    // The client's nonces start again with each input.
    rig.clientEncryptor = std::make_unique<Encryption::Encryptor>(
        nullptr, rig.options.key.data(), int(rig.options.key.size()), Encryption::ChainingMode::GCM,
        1200);
    while (size > 0) {
        const size_t length = std::min<size_t>(fuzzTakeU16(data, size), size);
        rudptest::Header h;
        h.peerId = rig.peerId;
        h.challenge = rig.challenge;
        const Bytes datagram =
            rudptest::wrap(form, h, Bytes(data, data + length), rig.clientEncryptor.get());
        data += length;
        size -= length;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size() + 1]);
        std::copy(datagram.begin(), datagram.end(), exact.get());
        rig.listener->onDatagram(rig.client, exact.get(), int(datagram.size()));
        rig.listener->onBatchEnd();
        FakeClock::advance(50);
        rig.listener->tick();
    }
    for (const auto& [to, bytes] : rig.sink.sent) {
        FUZZ_CHECK(bytes.size() <= 1200);
        FUZZ_CHECK(rudptest::parse(bytes, rig.clientEncryptor.get()).ok);
    }
    // Back to the session as it opened; a session ended or another opened
    // needs a new listener.
    rig.sink.sent.clear();
    rig.taken = 0;
    if (!rig.listener->restoreKept())
        kept.drop();
    return 0;
}
