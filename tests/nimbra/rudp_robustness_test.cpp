// Damaged datagrams: every truncation and random mutations of recorded
// datagrams of every command type, plain, with a CRC and encrypted under a
// known key, go through the peer's receive path and dispatch. Each input ends
// right before an inaccessible page, so a read past its end faults at once.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "common/serial_support.h"
#include "rudp_rig.h"

using namespace nimbratest;

namespace {

constexpr int kMutations = 100000;

enum Form { PLAIN, CRC, ENCRYPTED };

struct Sample {
    Form form;
    std::vector<Command> commands;
};

// A connected peer fed datagrams straight into its receive path.
struct Receiver {
    RudpRig rig;
    Bytes key;
    GuardedBuffer guarded;
    int dispatched = 0;

    explicit Receiver(bool encrypted)
    {
        if (encrypted) {
            for (int i = 0; i < 32; ++i)
                key.push_back(uint8_t(0xC0 + i));
            rig.data.initDatagramEncryption(Common::JVector<nByte>(key.data(), 32), &rig.logger);
        }
        reconnect();
    }
    void reconnect()
    {
        dispatched += rig.listener.dispatchCount;
        rig.logger.setDebugOutputLevel(Common::DebugLevel::INFO);
        rig.listener.keepLines = true;
        rig.peer->disconnect();
        for (int i = 0; i < 5 && rig.peer->getState() != PeerBase::DISCONNECTED; ++i)
            rig.acknowledgeAll();
        if (rig.peer->getState() != PeerBase::DISCONNECTED)
            rig.peer->stopConnection();
        {
            std::lock_guard<std::mutex> hold(rig.network.sentLock);
            rig.network.sent.clear();
            rig.taken = 0;
        }
        rig.serverEncryptor.reset();
        rig.connect(key.empty() ? Object() : Object(Common::ValueObject<int>(1)));
        if (!key.empty())
            rig.serverEncryptor = std::make_unique<Encryption::Encryptor>(
                nullptr, key.data(), 32, Encryption::ChainingMode::GCM, 1200);
        // Thousands of refusals: keep them quiet.
        rig.logger.setDebugOutputLevel(-1);
        rig.listener.keepLines = false;
        rig.listener.keepRecords = false;
    }
    void receive(const Bytes& datagram)
    {
        guarded.assign(datagram);
        rig.peer->onReceiveData(guarded.data(), int(guarded.size()), 0);
        while (rig.peer->dispatchIncomingCommands()) {
        }
        rig.service(); // acknowledgements and answers go out
        if (rig.peer->getState() != PeerBase::CONNECTED)
            reconnect();
    }
};

// Datagrams of every command type, as a connected server sends them, with
// the reliable numbers a fresh connection of the receiver expects.
std::vector<Sample> corpus(const Receiver& plain, const Receiver& encrypted)
{
    const Bytes message = frame(9, Bytes{1, 2, 3, 4});
    std::vector<Sample> out;
    for (Form form : {PLAIN, CRC, ENCRYPTED}) {
        const RudpRig& rig = (form == ENCRYPTED ? encrypted : plain).rig;
        const std::vector<Command> parts =
            rudptest::fragments(1, rig.firstNumber(1), frame(9, Bytes(2500, 6)), 1000);
        const std::vector<std::vector<Command>> sets = {
            {rudptest::ack(2, 0), rudptest::ack(1, 0, 0), rudptest::control(Type::PING, 2)},
            {rudptest::verify(9, 3), rudptest::connect(), rudptest::control(Type::TIME, 4)},
            {rudptest::reliable(0, 40, message),
             rudptest::reliable(2, rig.firstNumber(2), message)},
            {rudptest::unreliable(0, 39, 1, message),
             rudptest::unreliable(3, rig.firstNumber(3) - 1, 1, message)},
            {parts[0], parts[2]},
            {parts[1]},
            {rudptest::control(Type::DISCONNECT, 5, 0, 3)},
        };
        for (const std::vector<Command>& set : sets)
            out.push_back({form, set});
    }
    return out;
}

// The datagram of a sample; a mutation of its plain bytes (for the encrypted
// form: of the plaintext, which is then encrypted, or of the sealed bytes).
Bytes build(Receiver& plain, Receiver& encrypted, const Sample& s, std::mt19937* random)
{
    if (s.form != ENCRYPTED) {
        Bytes d = rudptest::plain(plain.rig.header(), s.commands, s.form == CRC);
        if (random) {
            serialtest::mutate(d, *random);
            // Half of the CRC datagrams carry the CRC of their damaged bytes.
            if (s.form == CRC && d.size() >= 16 && (*random)() % 2) {
                Bytes zeroed = d;
                zeroed[12] = zeroed[13] = zeroed[14] = zeroed[15] = 0;
                const uint32_t crc = rudptest::crc(zeroed);
                for (int i = 0; i < 4; ++i)
                    d[size_t(12 + i)] = uint8_t(crc >> (24 - 8 * i));
            }
        }
        return d;
    }
    Encryption::Encryptor& e = *encrypted.rig.serverEncryptor;
    if (!random || (*random)() % 4 == 0) {
        Bytes d = rudptest::encrypted(e, encrypted.rig.header(), s.commands);
        if (random)
            serialtest::mutate(d, *random);
        return d;
    }
    const rudptest::Header h = encrypted.rig.header();
    Bytes text = rudptest::content(h, s.commands);
    serialtest::mutate(text, *random);
    return rudptest::wrap(rudptest::ENCRYPTED, h, text, &e);
}

} // namespace

TEST(RudpRobustness, TruncatedDatagrams)
{
    Receiver plain(false), encrypted(true);
    for (const Sample& s : corpus(plain, encrypted)) {
        Receiver& r = s.form == ENCRYPTED ? encrypted : plain;
        const Bytes whole = build(plain, encrypted, s, nullptr);
        for (size_t n = 0; n <= whole.size(); ++n)
            r.receive(Bytes(whole.begin(), whole.begin() + long(n)));
    }
    EXPECT_EQ(plain.rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_GT(plain.rig.peer->getBadPacketCount(), 0);
    EXPECT_GT(encrypted.rig.peer->getBadPacketCount(), 0);
}

TEST(RudpRobustness, MutatedDatagrams)
{
    Receiver plain(false), encrypted(true);
    const std::vector<Sample> samples = corpus(plain, encrypted);
    std::mt19937 random(8086);
    for (int i = 0; i < kMutations; ++i) {
        const Sample& s = samples[random() % samples.size()];
        Receiver& r = s.form == ENCRYPTED ? encrypted : plain;
        r.receive(build(plain, encrypted, s, &random));
        // Now and then a fresh connection, so that queues of random numbers
        // stay short.
        if (i % 2000 == 1999)
            r.reconnect();
    }
    for (Receiver* r : {&plain, &encrypted})
        r->dispatched += r->rig.listener.dispatchCount;
    std::printf("[          ] %d plain and %d encrypted messages dispatched\n", plain.dispatched,
                encrypted.dispatched);
    EXPECT_GT(plain.dispatched, 0);
    EXPECT_GT(encrypted.dispatched, 0);
}

namespace {

// What a rig saw: the datagrams the peer sent and what it dispatched.
struct Seen {
    std::vector<Bytes> sent;
    std::vector<std::wstring> events, messages;
    int dispatched = 0;
};

Seen feed(RudpRig& rig, const std::vector<std::vector<Command>>& datagrams)
{
    for (const std::vector<Command>& d : datagrams) {
        const Bytes bytes = rig.serverDatagram(d);
        Bytes copy = bytes;
        rig.peer->onReceiveData(copy.data(), int(copy.size()), 0);
        while (rig.peer->dispatchIncomingCommands()) {
        }
        rig.service();
    }
    Seen seen;
    {
        std::lock_guard<std::mutex> hold(rig.network.sentLock);
        seen.sent = rig.network.sent;
        rig.network.sent.clear();
        rig.taken = 0;
    }
    seen.events = rig.listener.events;
    seen.messages = rig.listener.messages;
    seen.dispatched = rig.listener.dispatchCount;
    rig.listener.clear();
    return seen;
}

} // namespace

// A connection put back to its state at opening reads what comes next as a
// freshly opened one does, whatever came before: numbers taken, a message
// half joined, the server's time and round trips measured.
TEST(RudpKeptConnection, BackToConnectedReadsOnAsAFreshConnection)
{
    const Bytes message = frame(9, Bytes{1, 2, 3});
    const Bytes event = frame(4, Bytes{7, 0});
    const std::vector<Command> parts = rudptest::fragments(1, 1, frame(9, Bytes(500, 4)), 200);
    const std::vector<std::vector<Command>> before = {
        {rudptest::reliable(0, 2, message), rudptest::reliable(0, 3, event),
         rudptest::unreliable(0, 3, 1, event), parts[0]},
        {rudptest::control(Type::PING, 2), rudptest::control(Type::TIME, 3), rudptest::ack(2, 0),
         rudptest::reliable(0, 5, message)}};
    const std::vector<std::vector<Command>> next = {
        {rudptest::reliable(0, 2, event), parts[1], rudptest::unreliable(0, 2, 1, message)},
        {parts[0], parts[2], rudptest::reliable(0, 3, message)}};

    RudpRig fresh;
    fresh.connect();
    feed(fresh, {});
    const Seen expected = feed(fresh, next);
    EXPECT_EQ(expected.dispatched, 4);

    RudpRig kept;
    kept.connect();
    kept.peer->keepConnected();
    feed(kept, {});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        feed(kept, before);
        ASSERT_TRUE(kept.peer->backToConnected());
        const Seen seen = feed(kept, next);
        EXPECT_EQ(seen.sent, expected.sent);
        EXPECT_EQ(seen.events, expected.events);
        EXPECT_EQ(seen.messages, expected.messages);
        EXPECT_EQ(seen.dispatched, expected.dispatched);
        ASSERT_TRUE(kept.peer->backToConnected());
    }

    // A closed connection cannot be put back.
    feed(kept, {{rudptest::control(Type::DISCONNECT, 2)}});
    EXPECT_NE(kept.peer->getState(), PeerBase::CONNECTED);
    EXPECT_FALSE(kept.peer->backToConnected());
}
