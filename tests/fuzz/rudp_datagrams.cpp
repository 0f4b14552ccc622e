// Datagrams a server sends, through the reliable UDP peer's receive path on a
// scripted connection: the header of each form, the commands, sequencing,
// fragments and their joining, dispatch, and encrypted bodies. The first
// input byte picks the case: bits 0-1 the form (0 plain, 1 with a CRC, 2
// encrypted under a fixed key, 3 the bytes as the whole datagram), bit 2 the
// peer holds that key (and numbers from its offsets). Then come datagrams,
// each a 16-bit length and that many bytes of command count, sent time and
// commands; the target adds the header this connection expects, so that the
// fuzzer's bytes reach the commands. Nothing may be dispatched more often
// than commands arrived, and every read stays inside its datagram.

#include "fuzz_support.h"

#include <memory>

#include "nimbra/rudp_rig.h"

using namespace nimbratest;

namespace {

constexpr uint8_t kFormMask = 3, kKeyBit = 4;

Bytes fixedKey()
{
    Bytes key(32);
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = uint8_t(0x5A ^ (i * 7));
    return key;
}

void addSeed(FuzzSeeds& seeds, const std::string& name, uint8_t mode,
             const std::vector<std::vector<Command>>& datagrams)
{
    FuzzBytes input{mode};
    rudptest::Header h;
    h.sentTime = 900;
    for (const std::vector<Command>& d : datagrams) {
        const Bytes c = rudptest::content(h, d);
        fuzzPutU16(input, uint16_t(c.size()));
        input.insert(input.end(), c.begin(), c.end());
    }
    seeds.add(name, input);
}

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    const Bytes message = frame(9, Bytes{1, 2, 3});
    const Bytes event = frame(4, Bytes{7, 0});
    const std::vector<Command> parts = rudptest::fragments(1, 1, frame(9, Bytes(500, 4)), 200);
    for (uint8_t mode : {0, 1, 2 | kKeyBit, 0 | kKeyBit}) {
        const std::string m = "mode" + std::to_string(mode) + "_";
        // With the key, channel 0 numbers from 2 + key[0] and channel 1 from
        // 1 + key[1].
        const uint32_t zero = mode & kKeyBit ? 2u + fixedKey()[0] : 2u;
        const uint32_t one = mode & kKeyBit ? 1u + fixedKey()[1] : 1u;
        addSeed(seeds, m + "messages", mode,
                {{rudptest::reliable(0, zero, message), rudptest::unreliable(0, zero, 1, event)},
                 {rudptest::reliable(0, zero + 1, event)}});
        std::vector<Command> shifted = parts;
        for (Command& c : shifted)
            c.reliable += one - 1, c.start += one - 1;
        addSeed(seeds, m + "fragments", mode, {{shifted[2]}, {shifted[0], shifted[1]}});
        addSeed(seeds, m + "control", mode,
                {{rudptest::ack(2, 0), rudptest::control(Type::PING, 2),
                  rudptest::control(Type::TIME, 3), rudptest::verify(4, 5)},
                 {rudptest::control(Type::DISCONNECT, 6, 0, 3)}});
    }
    // The whole datagram from the fuzzer: a header too short for its form.
    seeds.add("raw_short", FuzzBytes{rudptest::RAW, 3, 0, 0, 0, 0xCC, 0});
}

namespace {

// A connected peer of the case's key, made once: the CONNECT, VERIFY and
// init exchange costs more than most inputs.
std::unique_ptr<RudpRig> connectedRig(uint8_t mode)
{
    auto rig = std::make_unique<RudpRig>();
    rig->logger.setDebugOutputLevel(-1);
    rig->listener.keepLines = false;
    rig->listener.keepRecords = false;
    if (mode & kKeyBit) {
        const Bytes key = fixedKey();
        rig->data.initDatagramEncryption(Common::JVector<nByte>(key.data(), 32), &rig->logger);
    }
    rig->connect((mode & kKeyBit) ? Object(Common::ValueObject<int>(1)) : Object());
    rig->peer->keepConnected();
    return rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Outlives every kept rig, so that dropping one never gives the others
    // the real clock back.
    static FakeClock clock{100000};
    const uint8_t mode = fuzzTakeU8(data, size);
    const rudptest::Form form = rudptest::Form(mode & kFormMask);
    static FuzzKept<RudpRig> kept[2];
    FuzzKept<RudpRig>& slot = kept[(mode & kKeyBit) ? 1 : 0];
    RudpRig& rig = slot.get([mode] { return connectedRig(mode); });
    // The server's nonces start again with each input.
    const Bytes key = fixedKey();
    rig.serverEncryptor = std::make_unique<Encryption::Encryptor>(
        nullptr, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
    size_t fed = 0;
    while (size > 0) {
        const size_t length = std::min<size_t>(fuzzTakeU16(data, size), size);
        const Bytes datagram = rudptest::wrap(form, rig.header(), Bytes(data, data + length),
                                              rig.serverEncryptor.get());
        data += length;
        size -= length;
        fed += datagram.size() / 12 + 1;
        // In a block of its own exact size: AddressSanitizer sees any read
        // past its end.
        std::unique_ptr<nByte[]> exact(new nByte[datagram.size() + 1]);
        std::copy(datagram.begin(), datagram.end(), exact.get());
        rig.peer->onReceiveData(exact.get(), int(datagram.size()), 0);
        while (rig.peer->dispatchIncomingCommands()) {
        }
        rig.service();
    }
    FUZZ_CHECK(size_t(rig.listener.dispatchCount) <= fed);
    FUZZ_CHECK(rig.peer->countQueuedIncomingCommands() <= int(fed));
    const int state = rig.peer->getState();
    FUZZ_CHECK(state == PeerBase::CONNECTED || state == PeerBase::DISCONNECTED);
    // Back to the connection as it opened; a status report (closed, warned,
    // connected again) or new keys need a new one.
    const bool reported = !rig.listener.statuses.empty();
    rig.listener.clear();
    {
        std::lock_guard<std::mutex> hold(rig.network.sentLock);
        rig.network.sent.clear();
    }
    rig.taken = 0;
    if (reported || !rig.peer->backToConnected())
        slot.drop();
    return 0;
}
