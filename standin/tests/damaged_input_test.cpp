// Damaged input to the stand-in: every truncation and random mutations of
// recorded datagrams (plain, CRC, encrypted under the listener's key) into a
// listener with open sessions, and of init requests of both forms into the
// init reader. Each input ends right before an inaccessible page, and the
// tests run under the address and undefined-behaviour sanitizers.

#include <gtest/gtest.h>

#include <random>

#include "common/serial_support.h"
#include "standin_rig.h"

using namespace standintest;

namespace {

constexpr int kMutations = 100000;

// Datagrams of every command type a client sends, for a connected session.
std::vector<std::vector<Command>> commandSets(ListenerRig& rig)
{
    const Bytes echo = rig.request(standin::kEchoOperation, echoParameters(40, 1));
    // The sets below take parts[0] to parts[2], so this message has to need at least three
    // fragments at the limit of 1152.
    const std::vector<Command> parts = rudptest::fragments(
        1, 1, rig.request(standin::kEchoOperation, echoParameters(3000, 2)), 1152);
    Command unreliable = rudptest::unreliable(2, 0, 1, echo);
    // The first and third fragments share a datagram and the second follows in the next set, so
    // reassembly is fed a message with a gap first.
    return {
        {rudptest::connect(), rudptest::control(Type::PING, 2), rudptest::control(Type::TIME, 3)},
        {rudptest::ack(1, 5000), rudptest::ack(1, 5000, 0), rudptest::verify(3)},
        {rudptest::reliable(0, 2, echo), rudptest::reliable(3, 1, echo), unreliable},
        {parts[0], parts[2]},
        {parts[1]},
        {rudptest::control(Type::DISCONNECT, 9)},
    };
}

// A listener with a session, plus the guarded copy of the current input. feed() may replace the
// rig, so no pointer into it should be kept across that call.
struct Target {
    std::unique_ptr<ListenerRig> rig;
    bool encrypted;
    GuardedBuffer guarded;

    explicit Target(bool withKey) : encrypted(withKey) { reopen(); }
    void reopen()
    {
        standin::ListenerOptions o;
        if (encrypted)
            o.key = keyBytes();
        rig = std::make_unique<ListenerRig>(o);
        rig->connect(rig->initRequest(encrypted ? Object(Common::ValueObject<int>(1)) : Object()));
    }
    void feed(const Bytes& datagram)
    {
        guarded.assign(datagram);
        rig->listener->onDatagram(rig->client, guarded.data(), int(guarded.size()));
        rig->listener->onBatchEnd();
        // Answers are dropped after each input, or they would pile up over more than 100000
        // datagrams; taken goes back to 0 along with the list.
        rig->sink.sent.clear();
        rig->taken = 0;
        // Input can end the session, as the DISCONNECT set may. Without a new one the inputs that
        // follow would only meet a listener with no session.
        if (!rig->listener->sessionCount())
            reopen();
    }
};

// Form 0 is plain, 1 carries a CRC and 2 is encrypted, which needs the target that was opened with
// a key.
Bytes build(Target& t, const std::vector<Command>& commands, int form)
{
    if (form == 2)
        return t.rig->datagram(commands, true);
    Bytes d = t.rig->datagram(commands);
    if (form == 1) { // the CRC form
        // Four zero bytes go in at offset 12 and the marker into byte 2 before the CRC is taken,
        // so it covers both. The value then replaces the zeros, high byte first: 0x11223344
        // becomes 11 22 33 44 at offsets 12 to 15.
        d.insert(d.begin() + 12, 4, 0);
        d[2] = 0xCC;
        const uint32_t crc = rudptest::crc(d);
        for (int i = 0; i < 4; ++i)
            d[size_t(12 + i)] = uint8_t(crc >> (24 - 8 * i));
    }
    return d;
}

} // namespace

TEST(StandinDamagedInput, Datagrams)
{
    Target plain(false), encrypted(true);
    const std::vector<std::vector<Command>> sets = commandSets(*plain.rig);
    for (int form = 0; form < 3; ++form) {
        Target& t = form == 2 ? encrypted : plain;
        for (const std::vector<Command>& set : sets) {
            const Bytes whole = build(t, set, form);
            // Runs from the empty datagram up to and including the whole one, so undamaged input
            // is fed as well.
            for (size_t n = 0; n <= whole.size(); ++n)
                t.feed(Bytes(whole.begin(), whole.begin() + long(n)));
        }
    }
    std::mt19937 random(2024);
    for (int i = 0; i < kMutations; ++i) {
        const int form = int(random() % 3);
        Target& t = form == 2 ? encrypted : plain;
        // Built anew in every round, because mutate() changes it in place and the target's rig may
        // have been replaced since.
        Bytes d = build(t, sets[random() % sets.size()], form);
        serialtest::mutate(d, random);
        t.feed(d);
        if (i % 5000 == 4999)
            t.reopen(); // fresh numbers now and then
    }
}

TEST(StandinDamagedInput, InitRequests)
{
    std::vector<Bytes> samples;
    for (nByte protocol :
         {Common::SerializationProtocol::COMPACT, Common::SerializationProtocol::CLASSIC}) {
        for (int custom = 0; custom < 3; ++custom) {
            PeerRig rig(protocol);
            Parameters data;
            data.put(1, Common::ValueObject<JString>(JString(L"token")));
            data.put(2, Common::ValueObject<int>(77));
            const Object objects[] = {Object(), Common::ValueObject<int>(5),
                                      Common::ValueObject<Parameters>(data)};
            rig.peer->connect(L"127.0.0.1:5055", L"app", objects[custom]);
            rig.peer->serviceBasic();
            samples.push_back(bytesOf(rig.peer->getInitRequest()));
        }
    }
    GuardedBuffer guarded;
    int accepted = 0;
    auto read = [&](const Bytes& bytes) {
        guarded.assign(bytes);
        standin::InitRequest got;
        std::string error;
        if (standin::readInitRequest(guarded.data(), guarded.size(), got, error)) {
            ++accepted;
            EXPECT_LE(got.appId.size(), 32u);
        } else {
            EXPECT_FALSE(error.empty());
        }
    };
    // Stops one byte short of the whole request, unlike the datagram loop, because a complete one
    // would be accepted and break the count of 0.
    for (const Bytes& s : samples)
        for (size_t n = 0; n < s.size(); ++n)
            read(Bytes(s.begin(), s.begin() + long(n)));
    EXPECT_EQ(accepted, 0); // no prefix is a whole request
    std::mt19937 random(99);
    for (int i = 0; i < kMutations; ++i) {
        Bytes b = samples[random() % samples.size()];
        serialtest::mutate(b, random);
        read(b);
    }
    // Some mutations must leave a readable request, or the check of the application id's length
    // would never have run on mutated input.
    EXPECT_GT(accepted, 0);
}
