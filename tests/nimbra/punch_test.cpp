// The puncher: the STUN codec byte by byte, offers, answers and pings between
// punchers on an in-memory network with a fake clock (a NAT, a silent peer, a
// refusing relay), the senders it must not believe, the STUN server rotation,
// damaged input, and two punchers on real sockets that learn their addresses
// from the local stand-in's STUN responder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "common/serial_support.h"
#include "nimbra_support.h"
#include "punch_rig.h"
#include "standin_protocol.h"

using namespace punchtest;
using nimbratest::FakeClock;

namespace {

// Polls the lookup state until it leaves RUNNING. Nothing in the loop drives the lookup, so it has
// to finish on its own. A timeout is not reported here: the function just returns, and the
// caller's next assertion is what shows it.
void waitForLookup()
{
    // Wall-clock time, because the fake clock stands still until a test advances it and could not
    // end this wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stunLookupState() == LookupState::RUNNING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// Must stay equal to the first entry of the table that useFakeStun builds: tests pass it as the
// sender of Binding responses that the puncher should believe.
const Ipv4Endpoint kStun = endpoint(127, 0, 0, 1, 3001);

// Six servers on 127.0.0.1, ports 3001..3006; the first answers.
void useFakeStun(FakeNet& net)
{
    std::vector<StunServer> table;
    // Only port 3001 is registered with the FakeNet below. A request to 3002..3006 would be
    // recorded in net.sent and then lost like a datagram to an empty address.
    for (int i = 0; i < 6; ++i)
        table.push_back({"127.0.0.1", static_cast<unsigned short>(3001 + i)});
    // The table is process-wide and not part of net, so it also applies to punchers on another
    // FakeNet, as SendersItMustNotBelieve relies on.
    setStunServers(table);
    net.addStun(kStun);
}

// Services each player until it knows its external address. The request
// spacing is process-wide, so the clock moves past it between players.
void learnExternal(std::initializer_list<FakePlayer*> players)
{
    for (FakePlayer* p : players) {
        // Up to eight rounds, so a player can use at most 8000 ms of fake time. The loop ends as
        // soon as the address is known, which leaves the clock untouched for a player that
        // succeeds in its first round.
        for (int round = 0; round < 8 && !p->puncher->hasExternalEndpoint(); ++round) {
            // The lookup gets real time to finish between service calls. FakeNet queues the STUN
            // answer in the sender's inbox while the request is being sent, so a further service
            // call can read it without any clock movement.
            p->puncher->service();
            waitForLookup();
            p->puncher->service();
            p->puncher->service();
            if (!p->puncher->hasExternalEndpoint())
                FakeClock::advance(1000);
        }
        // ASSERT_TRUE in a void helper returns from the helper only. The calling test records the
        // failure but carries on, so expect follow-up failures after this one.
        ASSERT_TRUE(p->puncher->hasExternalEndpoint());
    }
}

// Services both players and the relay, moving the clock by step each round,
// until done() or the round limit.
template <class Done>
bool run(FakePlayer& a, FakePlayer& b, MemoryRelay& relay, int step, int rounds, Done done)
{
    // The order within a round matters: a datagram from a can be read by b in the same round, one
    // from b waits for a's next round, and relay messages sent by either are handed on before
    // done() is asked.
    for (int i = 0; i < rounds; ++i) {
        a.puncher->service();
        b.puncher->service();
        relay.deliver();
        // Checked before the clock moves, so on success the time is still that of the round that
        // met the condition. With step 10, 100 rounds cover 1000 ms and 2000 rounds cover 20000
        // ms.
        if (done())
            return true;
        FakeClock::advance(step);
    }
    return false;
}

// Two players on separate machines: internal 10.0.0.x, behind NATs at
// 198.51.100.x.
struct TwoPlayers {
    // Member order is a rule here. The players keep references to net and relay, and the
    // FakeSocket destructor walks net.sockets, so both must be built before the players and
    // destroyed after them.
    FakeClock clock{50000};
    FakeNet net;
    MemoryRelay relay;
    FakePlayer a{net, relay, 1, endpoint(10, 0, 0, 1, 5001), endpoint(198, 51, 100, 1, 6001)};
    FakePlayer b{net, relay, 2, endpoint(10, 0, 0, 2, 5002), endpoint(198, 51, 100, 2, 6002)};

    TwoPlayers()
    {
        // The STUN table and its server have to be in place before the players are serviced, or
        // learnExternal would run through its rounds without an answer.
        useFakeStun(net);
        learnExternal({&a, &b});
    }
};

// Builds the bytes of an offer or answer by hand, so a test can name any player and any addresses
// and feed them in by any route. An ANSWER carries its own transaction id; the other types get the
// offer's.
Bytes offerFrom(int player, Ipv4Endpoint internal, Ipv4Endpoint external,
                std::uint16_t type = StunType::OFFER)
{
    return StunWriter(type, type == StunType::ANSWER ? kAnswerTransaction : kOfferTransaction)
        .address(StunAttribute::INTERNAL_ADDRESS, internal)
        .address(StunAttribute::MAPPED_ADDRESS, external)
        .player(player)
        .bytes();
}

// PING and PONG differ only in the type: both carry the offer's transaction id and the number of
// the player that sends them.
Bytes pingFrom(int player, std::uint16_t type = StunType::PING)
{
    return StunWriter(type, kOfferTransaction).player(player).bytes();
}

} // namespace

TEST(StunCodec, MessagesByteByByte)
{
    const Bytes request = StunWriter(StunType::BINDING_REQUEST, kBindingTransaction).bytes();
    // A request without attributes is the bare 20-byte header: type 0x0001, length 0, the cookie
    // 21 12 A4 42 and the 12-byte transaction id, which is 1, 2, 3 four times over.
    EXPECT_EQ(request, (Bytes{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2,
                              3,    1,    2,    3,    1,    2,    3,    1,    2, 3}));

    // XOR-MAPPED-ADDRESS of 192.0.2.1:54321: port XOR 0x2112, address XOR the cookie.
    const Ipv4Endpoint address = endpoint(192, 0, 2, 1, 54321);
    const Bytes response =
        StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction).xorAddress(address).bytes();
    // 20 bytes of header, 4 of attribute header and 8 of value (a zero byte, the family, port and
    // address).
    ASSERT_EQ(response.size(), 32u);
    // Worked through: 54321 is 0xD431, and XOR 0x2112 gives 0xF523, so the port bytes are F5 23.
    // The address bytes C0 00 02 01 XOR 21 12 A4 42 become E1 12 A6 43.
    EXPECT_EQ(Bytes(response.begin() + 20, response.end()),
              (Bytes{0x00, 0x20, 0x00, 0x08, 0x00, 0x01, (54321 ^ 0x2112) >> 8,
                     (54321 ^ 0x2112) & 255, 192 ^ 0x21, 0 ^ 0x12, 2 ^ 0xA4, 1 ^ 0x42}));
    StunMessage m;
    ASSERT_TRUE(parseStunMessage(response.data(), response.size(), m));
    EXPECT_EQ(m.type, StunType::BINDING_RESPONSE);
    ASSERT_TRUE(m.xorMapped);
    EXPECT_EQ(*m.xorMapped, address);

    // OFFER: internal address, MAPPED-ADDRESS, player; read back.
    const Bytes offer = offerFrom(7, endpoint(10, 0, 0, 1, 5001), address);
    ASSERT_TRUE(parseStunMessage(offer.data(), offer.size(), m));
    EXPECT_EQ(m.type, StunType::OFFER);
    EXPECT_EQ(m.transaction, kOfferTransaction);
    EXPECT_EQ(*m.internal, endpoint(10, 0, 0, 1, 5001));
    EXPECT_EQ(*m.mapped, address);
    EXPECT_EQ(*m.player, 7);
    // The player attribute comes last: type 0x002A, length 4, then the number in the first of the
    // four value bytes. That is low byte first, unlike the ports and addresses, which are written
    // high byte first.
    EXPECT_EQ(Bytes(offer.end() - 8, offer.end()), (Bytes{0x00, 0x2A, 0x00, 0x04, 7, 0, 0, 0}));
}

TEST(StunCodec, Fingerprint)
{
    const std::string check = "123456789";
    // The usual check value of the common CRC-32, which pins down polynomial, bit order and final
    // inversion before the fingerprint is tested on top of it.
    EXPECT_EQ(crc32(reinterpret_cast<const nByte*>(check.data()), check.size()), 0xCBF43926u);

    const Bytes withPrint = StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction)
                                .xorAddress(endpoint(192, 0, 2, 1, 54321))
                                .fingerprint()
                                .bytes();
    // 20 header bytes, 12 for the address attribute and 8 for the FINGERPRINT: its header is at
    // 32..35 and its value at 36..39.
    ASSERT_EQ(withPrint.size(), 40u);
    EXPECT_EQ(withPrint[3], 20); // the length counts the FINGERPRINT
    EXPECT_TRUE(isValidStunMessage(withPrint.data(), withPrint.size()));
    // The checksum covers the 32 bytes in front of the FINGERPRINT attribute, but with the length
    // field already raised from 12 to 20. Computing it before raising the length would give
    // another value.
    const std::uint32_t expected = crc32(withPrint.data(), 32) ^ 0x5354554Eu;
    EXPECT_EQ(withPrint[36], nByte(expected >> 24));
    EXPECT_EQ(withPrint[39], nByte(expected));
    // One flipped bit in each place must be noticed: byte 5 lies in the cookie, 25 in the address
    // attribute's value, 36 and 39 are the first and last byte of the checksum itself.
    for (size_t at : {size_t(0) + 5, size_t(25), size_t(36), size_t(39)}) {
        Bytes wrong = withPrint;
        wrong[at] ^= 0x40;
        EXPECT_FALSE(isValidStunMessage(wrong.data(), wrong.size())) << "byte " << at;
    }
    // Without FINGERPRINT a message is accepted as well.
    const Bytes without = StunWriter(StunType::PING, kOfferTransaction).player(3).bytes();
    EXPECT_TRUE(isValidStunMessage(without.data(), without.size()));
}

TEST(StunCodec, ValidityTable)
{
    // Layout the cases rely on: byte 3 is the low byte of the message length (8), the player
    // attribute starts at 20, and byte 23 is the low byte of its length (4).
    const Bytes good = StunWriter(StunType::PING, kOfferTransaction).player(3).bytes(); // 28 bytes
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
    };
    // Changes a fresh copy, so the cases do not build on each other and each differs from the
    // valid PING only by its own change.
    auto with = [&](std::function<void(Bytes&)> change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The length must match the buffer exactly: 20 + 12 = 32 and 20 + 4 = 24 both miss the 28
    // bytes present. An attribute length of 8 would end at 24 + 8 = 32; a length of 5 ends at 29,
    // or at 32 with padding, past the end either way. A bare header passes only once its length
    // field is 0 as well.
    const std::vector<Case> cases = {
        {"a PING", good, true},
        {"first byte 1", with([](Bytes& b) { b[0] = 1; }), true},
        {"first byte 2", with([](Bytes& b) { b[0] = 2; }), false},
        {"first byte 0x80", with([](Bytes& b) { b[0] = 0x80; }), false},
        {"length not a multiple of 4", with([](Bytes& b) { b[3] = 6; }), false},
        {"length past the buffer", with([](Bytes& b) { b[3] = 12; }), false},
        {"length short of the buffer", with([](Bytes& b) { b[3] = 4; }), false},
        {"one byte more", with([](Bytes& b) { b.push_back(0); }), false},
        {"attribute past the end", with([](Bytes& b) { b[23] = 8; }), false},
        {"attribute padded past the end", with([](Bytes& b) { b[23] = 5; }), false},
        {"header only", Bytes(good.begin(), good.begin() + 20), false},
        {"header only, length 0", with([](Bytes& b) { b.resize(20), b[3] = 0; }), true},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 19), false},
        {"empty", Bytes(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidStunMessage(c.bytes.data(), c.bytes.size()), c.valid) << c.what;
}

TEST(StunCodec, AddressAttributesOfOtherFamiliesAndLengths)
{
    FakeClock clock;
    FakeNet net;
    MemoryRelay relay;
    FakePlayer a(net, relay, 1, endpoint(10, 0, 0, 1, 5001), endpoint(198, 51, 100, 1, 6001));
    // An IPv6 address value is 20 bytes: a zero byte, the family (2), two for the port and sixteen
    // for the address.
    Bytes ipv6(20, 0);
    ipv6[1] = 2;
    const Bytes withIpv6 = StunWriter(StunType::PING, kOfferTransaction)
                               .raw(StunAttribute::MAPPED_ADDRESS, ipv6)
                               .player(2)
                               .bytes();
    // A well-formed IPv6 address does not spoil the message: the package is still handled and the
    // attribute only leaves a line in the log. This differs from the malformed values below.
    EXPECT_TRUE(a.puncher->processPackage(withIpv6, false, endpoint(10, 0, 0, 2, 1), -1));
    EXPECT_EQ(a.lines.count(L"unexpected IP format for STUN IP address"), 1);

    // Wrong lengths and families are refused as a whole.
    for (const Bytes& value :
         {Bytes{0, 1, 0, 1, 1, 2, 3}, Bytes{0, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8},
          Bytes{0, 2, 0, 1, 1, 2, 3, 4}, Bytes{0, 3, 0, 1, 1, 2, 3, 4}}) {
        // Only INTERNAL_ADDRESS is damaged: 7 or 12 bytes with family 1, or 8 bytes with family 2
        // or 3. The mapped address and player after it are sound, yet the message is refused, so
        // no half-read offer can get through.
        const Bytes bad = StunWriter(StunType::OFFER, kOfferTransaction)
                              .raw(StunAttribute::INTERNAL_ADDRESS, value)
                              .address(StunAttribute::MAPPED_ADDRESS, endpoint(1, 2, 3, 4, 5))
                              .player(2)
                              .bytes();
        StunMessage m;
        EXPECT_FALSE(parseStunMessage(bad.data(), bad.size(), m));
    }
    // The player value must have its full four bytes; a single byte is refused even though it
    // could hold the number.
    const Bytes shortPlayer =
        StunWriter(StunType::PING, kOfferTransaction).raw(StunAttribute::PLAYER, {2}).bytes();
    StunMessage m;
    EXPECT_FALSE(parseStunMessage(shortPlayer.data(), shortPlayer.size(), m));
}

TEST(Punch, OfferAnswerAndPingsOpenThePath)
{
    TwoPlayers t;
    // Internal addresses answer: the first ping opens the path.
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    // The state numbers as these tests show them: 0 requested, 1 offer sent, 2 pinging, 3
    // established, 4 unreachable, 5 refused by the relay. A player without a connection entry
    // gives -1.
    ASSERT_TRUE(
        run(t.a, t.b, t.relay, 10, 100, [&] { return t.a.state(2) == 3 && t.b.state(1) == 3; }));
    EXPECT_EQ(t.relay.countSent(StunType::OFFER), 1);
    EXPECT_EQ(t.relay.countSent(StunType::ANSWER), 1);
    EXPECT_EQ(t.a.listener.established, std::vector<int>{2});
    EXPECT_EQ(t.b.listener.established, std::vector<int>{1});
    // The starting side passes through 1 while it waits for an answer. The other side has both of
    // a's addresses as soon as the offer arrives, so it goes from 0 to 2 directly.
    EXPECT_EQ(t.a.lines.count(L"Player 2 connection state 0 -> 1"), 1);
    EXPECT_EQ(t.a.lines.count(L"Player 2 connection state 1 -> 2"), 1);
    EXPECT_EQ(t.b.lines.count(L"Player 1 connection state 0 -> 2"), 1);
    EXPECT_LE(t.a.puncher->findConnection(2)->pingCount + t.b.puncher->findConnection(1)->pingCount,
              2);
    // The chosen target is the internal address, since that is the one the first pings go to and
    // here it is reachable.
    EXPECT_EQ(*t.a.puncher->findConnection(2)->target(), t.b.socket->internal);

    // Established paths carry user data both ways.
    EXPECT_EQ(t.a.puncher->sendDirect({1, 2, 3}, {2}, false), 1);
    t.b.puncher->service();
    ASSERT_EQ(t.b.listener.received.size(), 1u);
    EXPECT_EQ(t.b.listener.received[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(t.b.listener.received[0].player, 1);
    EXPECT_FALSE(t.b.listener.received[0].relayed);
}

TEST(Punch, BothStartAtOnce)
{
    TwoPlayers t;
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    ASSERT_TRUE(t.b.puncher->startPunch(1));
    // Both are serviced before the relay delivers anything, so the two offers cross in its queue.
    t.a.puncher->service();
    t.b.puncher->service();
    EXPECT_EQ(t.a.state(2), 1);
    EXPECT_EQ(t.b.state(1), 1);
    t.relay.deliver();
    // An offer that arrives in state 1 serves as the answer: each side moves to 2 inside the relay
    // delivery, without a service call. That is why no ANSWER is counted below.
    EXPECT_EQ(t.a.state(2), 2);
    EXPECT_EQ(t.b.state(1), 2);
    ASSERT_TRUE(
        run(t.a, t.b, t.relay, 10, 100, [&] { return t.a.state(2) == 3 && t.b.state(1) == 3; }));
    EXPECT_EQ(t.relay.countSent(StunType::ANSWER), 0);
    EXPECT_EQ(t.relay.countSent(StunType::OFFER), 2);
}

TEST(Punch, SilentPeerIsUnreachableAfterTheEleventhPing)
{
    FakeClock clock(70000);
    FakeNet net;
    MemoryRelay relay;
    useFakeStun(net);
    FakePlayer a(net, relay, 1, endpoint(10, 0, 0, 1, 5001), endpoint(198, 51, 100, 1, 6001));
    learnExternal({&a});
    ASSERT_TRUE(a.puncher->startPunch(2));
    a.puncher->service();
    ASSERT_EQ(a.state(2), 1);
    // No socket in net has either address, so pings to them are recorded in net.sent and then lost
    // without an error, as with a peer that stays silent.
    const Ipv4Endpoint internal = endpoint(10, 0, 0, 2, 5002);
    const Ipv4Endpoint external = endpoint(198, 51, 100, 2, 6002);
    // Drops a's own offer. Player 2 does not exist in the relay either, so the test supplies the
    // answer itself to bring a into state 2.
    relay.queue.clear();
    a.puncher->processRelayPackage(offerFrom(2, internal, external, StunType::ANSWER), 2);
    ASSERT_EQ(a.state(2), 2);

    // Every millisecond: when did each PING go out, and where.
    std::vector<std::pair<int, Ipv4Endpoint>> pings;
    // One millisecond per round makes the gaps exact. The last ping goes out 5 * 51 + 5 * 1001 =
    // 5260 ms after the first, which leaves room within the 10000 rounds for the verdict.
    for (int ms = 0; ms < 10000 && a.listener.unreachable.empty(); ++ms) {
        // net.sent holds whatever the puncher sends, so only what this service call added is
        // looked at, and only its PINGs.
        const size_t before = net.sent.size();
        a.puncher->service();
        for (size_t i = before; i < net.sent.size(); ++i)
            if (typeOf(net.sent[i].bytes) == StunType::PING)
                pings.emplace_back(FakeClock::get(), net.sent[i].to);
        FakeClock::advance(1);
    }
    ASSERT_EQ(pings.size(), 11u);
    EXPECT_EQ(a.listener.unreachable, std::vector<int>{2});
    EXPECT_EQ(a.state(2), 4);
    for (size_t i = 0; i < pings.size(); ++i) {
        // Pings 1 to 6 try the internal address, 7 to 11 the external one. The slow interval
        // starts together with the change of address: the gap before ping 7 is already the long
        // one.
        EXPECT_EQ(pings[i].second, i < 6 ? internal : external) << "ping " << i + 1;
        if (i > 0) {
            // At a resolution of 1 ms, 51 and 1001 mean that nothing goes out yet when exactly 50
            // or 1000 ms have passed.
            EXPECT_EQ(pings[i].first - pings[i - 1].first, i < 6 ? 51 : 1001) << "ping " << i + 1;
        }
    }
    // Messages of an unreachable player are only logged.
    a.puncher->processPackage(pingFrom(2), false, external, -1);
    EXPECT_EQ(a.lines.count(L"player 2 UNREACHABLE"), 1);
    EXPECT_EQ(net.countSent(StunType::PONG), 0);
}

TEST(Punch, BehindNatsThePathOpensFromTheSeventhPing)
{
    TwoPlayers t;
    // A send to a blocked address still reports success, as UDP does, so the punchers learn of it
    // only through the missing PONG.
    t.net.block(t.a.socket->internal);
    t.net.block(t.b.socket->internal);
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    // This needs more than the 100 rounds used elsewhere: in steps of 10 ms the gaps round up to
    // 60 and 1010 ms, so the seventh ping leaves about 5 * 60 + 1010 = 1310 ms after the first.
    ASSERT_TRUE(
        run(t.a, t.b, t.relay, 10, 2000, [&] { return t.a.state(2) == 3 && t.b.state(1) == 3; }));
    // The first datagram that got through was a seventh PING, to an
    // external address.
    ASSERT_FALSE(t.net.delivered.empty());
    // STUN answers bypass net.delivered, so its first entry is the first datagram that passed
    // between the two punchers.
    const Datagram& first = t.net.delivered.front();
    EXPECT_EQ(typeOf(first.bytes), StunType::PING);
    int ordinal = 0;
    // deliveredIndex gives the datagram's position in net.sent. Counting the same sender's PINGs
    // up to and including that position gives its ordinal.
    for (size_t i = 0; i <= t.net.deliveredIndex.front(); ++i)
        ordinal +=
            t.net.sent[i].from == first.from && typeOf(t.net.sent[i].bytes) == StunType::PING;
    EXPECT_EQ(ordinal, 7);
    // Either side may be the first to get through, depending on which began to ping earlier, so
    // both external addresses are accepted.
    EXPECT_TRUE(first.to == t.a.socket->external || first.to == t.b.socket->external);
    EXPECT_EQ(t.a.listener.established, std::vector<int>{2});
    EXPECT_EQ(t.b.listener.established, std::vector<int>{1});
}

TEST(Punch, RelayRefusalAndRestarts)
{
    TwoPlayers t;
    t.relay.refuse = true;
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    t.a.puncher->service();
    EXPECT_EQ(t.a.state(2), 5);
    EXPECT_EQ(t.a.lines.count(L"offer send to player 2 failed"), 1);
    // Restarted from 5; refused while pinging.
    t.relay.refuse = false;
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    // startPunch only resets the connection to 0; the offer leaves with the next service call,
    // which moves it to 1.
    EXPECT_EQ(t.a.state(2), 0);
    t.a.puncher->service();
    EXPECT_EQ(t.a.state(2), 1);
    // A punch under way is not restarted: in states 1 and 2 the call fails, logs the state and
    // changes nothing.
    EXPECT_FALSE(t.a.puncher->startPunch(2));
    EXPECT_EQ(t.a.lines.count(L" player 2 connection is in wrong state 1"), 1);
    t.relay.deliver();
    t.b.puncher->service();
    t.relay.deliver();
    EXPECT_EQ(t.a.state(2), 2);
    EXPECT_FALSE(t.a.puncher->startPunch(2));
    EXPECT_EQ(t.a.lines.count(L" player 2 connection is in wrong state 2"), 1);
    // Blocks all four addresses once a is pinging, so this punch can only run out. The state 4 it
    // ends in is needed for the last part of the test.
    for (const FakeSocket* s : {t.a.socket, t.b.socket}) {
        t.net.block(s->internal);
        t.net.block(s->external);
    }

    // An answer the relay refuses: state 5 on the answering side.
    FakePlayer c(t.net, t.relay, 3, endpoint(10, 0, 0, 3, 5003), endpoint(198, 51, 100, 3, 6003));
    learnExternal({&c});
    ASSERT_TRUE(t.a.puncher->startPunch(3));
    t.a.puncher->service();
    // Set only after a's offer is in the queue. refuse stops new messages but not those already
    // waiting, so the offer still reaches c and only c's answer is turned down.
    t.relay.refuse = true;
    t.relay.deliver();
    c.puncher->service();
    EXPECT_EQ(c.state(1), 5);
    EXPECT_EQ(c.lines.count(L"answer send to player 1 failed"), 1);

    // From 4 (unreachable) a punch starts afresh.
    t.relay.refuse = false;
    // Time for all the pings of the blocked punch: in steps of 10 ms they span 5 * 60 + 5 * 1010 =
    // 5350 ms, well within the 20000 ms allowed.
    ASSERT_TRUE(run(t.a, t.b, t.relay, 10, 2000, [&] { return t.a.state(2) == 4; }));
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    // The ping count has to start again at 0, or the new punch would begin at the end of the old
    // schedule and be given up at once.
    EXPECT_EQ(t.a.puncher->findConnection(2)->pingCount, 0);
}

TEST(Punch, SendDirect)
{
    TwoPlayers t;
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    ASSERT_TRUE(
        run(t.a, t.b, t.relay, 10, 100, [&] { return t.a.state(2) == 3 && t.b.state(1) == 3; }));
    // Removes the offer, answer, pings and STUN traffic, so the counts below see user data alone.
    t.relay.log.clear();
    t.net.sent.clear();

    // The limit is 1199 because a type byte is put in front and the datagram may not exceed 1200
    // bytes. Data that is too long is refused for the relay as well, although the fallback is
    // allowed.
    EXPECT_EQ(t.a.puncher->sendDirect(Bytes(1200, 9), {2}, true), 0);
    EXPECT_EQ(t.a.lines.count(L"sendDirect 1200 bytes exceed max supported 1199"), 1);
    EXPECT_TRUE(t.net.sent.empty());
    EXPECT_TRUE(t.relay.log.empty());

    EXPECT_EQ(t.a.puncher->sendDirect(Bytes(1199, 9), {2}, true), 1);
    ASSERT_EQ(t.net.sent.size(), 1u);
    EXPECT_EQ(t.net.sent[0].bytes.size(), 1200u);
    // The leading 3 marks user data. It is removed again on arrival, so the listener gets 1199
    // bytes.
    EXPECT_EQ(t.net.sent[0].bytes[0], 3);
    EXPECT_EQ(t.net.sent[0].to, t.b.socket->internal);
    t.b.puncher->service();
    ASSERT_EQ(t.b.listener.received.size(), 1u);
    EXPECT_EQ(t.b.listener.received[0].data.size(), 1199u);

    // Player 5 and 6 have no path: by relay only with the fallback.
    EXPECT_EQ(t.a.puncher->sendDirect({4, 5}, {2, 5, 6}, false), 1);
    EXPECT_TRUE(t.relay.log.empty());
    // One direct and two relayed make 3. Player 2 has a path and so does not show up in the
    // relay's log.
    EXPECT_EQ(t.a.puncher->sendDirect({4, 5}, {2, 5, 6}, true), 3);
    ASSERT_EQ(t.relay.log.size(), 2u);
    EXPECT_EQ(t.relay.log[0].bytes, (Bytes{3, 4, 5}));
    EXPECT_EQ(t.relay.log[0].to, 5);
    EXPECT_EQ(t.relay.log[1].to, 6);
    t.relay.refuse = true;
    // With the relay refusing, players 5 and 6 drop out of the count and only the direct send to 2
    // remains.
    EXPECT_EQ(t.a.puncher->sendDirect({4, 5}, {2, 5, 6}, true), 1);
    t.net.failSends = true;
    // The relay is still refusing here, so 0 means that both ways were closed.
    EXPECT_EQ(t.a.puncher->sendDirect({4, 5}, {2}, true), 0);

    // Relayed user data arrives with its relay player.
    t.relay.refuse = false;
    t.net.failSends = false;
    // Drops the copies still waiting for players 5 and 6, so only b's messages are left to
    // deliver.
    t.relay.queue.clear();
    t.b.puncher->sendDirect({8}, {1}, true);
    // b has no path to a player 7, so this goes by relay, while the 8 went straight into a's
    // inbox. Registering a's puncher as number 7 then makes the relayed copy end up at a.
    t.b.puncher->sendDirect({9}, {7}, true);
    t.relay.punchers[7] = t.a.puncher.get();
    t.relay.deliver();
    t.a.puncher->service();
    ASSERT_EQ(t.a.listener.received.size(), 2u);
    // The 9 comes first although it was sent second: the relay hands it to the puncher at once,
    // while the 8 waits in the inbox for the service call. Both name player 2, one by relay sender
    // and one by address.
    EXPECT_EQ(t.a.listener.received[0].data, Bytes{9});
    EXPECT_EQ(t.a.listener.received[0].player, 2);
    EXPECT_TRUE(t.a.listener.received[0].relayed);
    EXPECT_EQ(t.a.listener.received[1].data, Bytes{8});
    EXPECT_EQ(t.a.listener.received[1].player, 2);
    EXPECT_FALSE(t.a.listener.received[1].relayed);
}

TEST(Punch, SendersItMustNotBelieve)
{
    TwoPlayers t;
    const Ipv4Endpoint third = endpoint(203, 0, 113, 77, 4000);

    // A Binding response from another address, or to another request,
    // teaches nothing; the server's own does.
    FakeNet net2;
    // net2 has no STUN server, so d cannot learn an address by itself; what it knows comes from
    // the responses handed to it below.
    MemoryRelay relay2;
    FakePlayer d(net2, relay2, 4, endpoint(10, 0, 0, 4, 5004), endpoint(198, 51, 100, 4, 6004));
    d.puncher->service();
    waitForLookup();
    const Bytes response = StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction)
                               .xorAddress(endpoint(1, 2, 3, 4, 5))
                               .bytes();
    const Bytes otherId = StunWriter(StunType::BINDING_RESPONSE, kOfferTransaction)
                              .xorAddress(endpoint(1, 2, 3, 4, 5))
                              .bytes();
    EXPECT_FALSE(d.puncher->processPackage(response, false, third, -1));
    EXPECT_FALSE(d.puncher->processPackage(otherId, false, kStun, -1));
    // A Binding response that comes in through the relay is refused too, whatever it contains.
    EXPECT_FALSE(d.puncher->processPackage(response, true, Ipv4Endpoint(), 2));
    EXPECT_FALSE(d.puncher->hasExternalEndpoint());
    // The same bytes as in the first refusal: only the sender's address makes the difference.
    EXPECT_TRUE(d.puncher->processPackage(response, false, kStun, -1));
    EXPECT_TRUE(d.puncher->hasExternalEndpoint());
    EXPECT_EQ(*d.puncher->getExternalAddress(), endpoint(1, 2, 3, 4, 5));

    // Pinging: a PING or PONG naming player 2 from a third socket changes
    // nothing; user data from an unknown address is not delivered.
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    // The handshake is stepped by hand and a is not serviced after the answer arrives. A ping from
    // b may already be in a's inbox, and reading it would confirm an address before the checks
    // begin.
    t.a.puncher->service();
    t.relay.deliver();
    t.b.puncher->service();
    t.relay.deliver();
    ASSERT_EQ(t.a.state(2), 2);
    t.net.sent.clear();
    t.a.puncher->processPackage(pingFrom(2), false, third, -1);
    t.a.puncher->processPackage(pingFrom(2, StunType::PONG), false, third, -1);
    t.a.puncher->processPackage({3, 1, 2}, false, third, -1);
    // Offers and answers only count through the relay, from the player they name.
    t.a.puncher->processPackage(offerFrom(2, third, third), false, third, -1);
    // An answer that names player 2 but was relayed from player 9: the relay's sender and the name
    // inside must agree. The internal address must stay b's, and no connection to 9 may appear.
    t.a.puncher->processPackage(offerFrom(2, third, third, StunType::ANSWER), true, Ipv4Endpoint(),
                                9);
    EXPECT_EQ(t.a.state(2), 2);
    EXPECT_FALSE(t.a.puncher->findConnection(2)->confirmed);
    EXPECT_EQ(t.a.puncher->findConnection(2)->internal, t.b.socket->internal);
    EXPECT_EQ(t.a.puncher->findConnection(9), nullptr);
    EXPECT_TRUE(t.a.listener.received.empty());
    EXPECT_TRUE(t.a.listener.established.empty());
    EXPECT_TRUE(t.net.sent.empty()); // no PONG to the third socket
    // The two lines are for the PING and the PONG.
    EXPECT_EQ(t.a.lines.count(L"none of its addresses: ignored"), 2);

    // The same from the player's own external address works: the PING is
    // answered there and confirms it; user data from it is delivered.
    const Ipv4Endpoint bExternal = t.b.socket->external;
    t.a.puncher->processPackage(pingFrom(2), false, bExternal, -1);
    EXPECT_EQ(t.a.puncher->findConnection(2)->confirmed, bExternal);
    EXPECT_EQ(t.net.countSent(StunType::PONG, &bExternal), 1);
    t.a.puncher->processPackage({3, 1, 2}, false, bExternal, -1);
    EXPECT_EQ(t.a.state(2), 3);
    ASSERT_EQ(t.a.listener.received.size(), 1u);
    EXPECT_EQ(t.a.listener.received[0].data, (Bytes{1, 2}));
}

TEST(Punch, StunServerRotation)
{
    FakeClock clock(90000);
    FakeNet net;
    MemoryRelay relay;
    std::vector<StunServer> table;
    for (int i = 0; i < 6; ++i)
        table.push_back({"127.0.0.1", static_cast<unsigned short>(3101 + i)});
    // Ports of its own, apart from those of useFakeStun, and all six servers silent: requests are
    // recorded in net.sent but bring no answer.
    setStunServers(table);
    for (int i = 0; i < 6; ++i)
        net.addStun(endpoint(127, 0, 0, 1, 3101 + i), true);
    FakePlayer a(net, relay, 1, endpoint(10, 0, 0, 1, 5001), endpoint(198, 51, 100, 1, 6001));
    std::vector<unsigned> ports;
    for (int round = 0; round < 9; ++round) {
        // Several service calls per round, with a wait for the lookup after each, let a round get
        // through both a lookup and a request before the clock moves.
        for (int i = 0; i < 3; ++i) {
            a.puncher->service();
            waitForLookup();
        }
        FakeClock::advance(1000);
    }
    for (const Datagram& d : net.sent)
        if (typeOf(d.bytes) == StunType::BINDING_REQUEST)
            ports.push_back(d.to.port);
    // One unanswered request per server, then the last address stays.
    ASSERT_GE(ports.size(), 7u);
    // Requests 1 to 6 go to ports 3101 to 3106; from the seventh on, min(i, 5) keeps expecting
    // 3106.
    for (size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ports[i], 3101 + std::min<size_t>(i, 5)) << "request " << i + 1;
    EXPECT_EQ(stunLookupState(), LookupState::FAILED);
    // The index points past the entry last taken, so 6 means that the table of six is used up. The
    // lookup is then FAILED, but the last resolved address remains in use.
    EXPECT_EQ(stunServerIndex(), 6u);
    EXPECT_EQ(stunServerAddress(), endpoint(127, 0, 0, 1, 3106));

    // Replacing the table starts over at its first entry.
    setStunServers({{"127.0.0.1", 3201}});
    EXPECT_EQ(stunServerIndex(), 0u);
    // Until the first lookup in the new table is done, the placeholder stands in, so the old
    // table's address cannot be used by mistake.
    EXPECT_EQ(stunServerAddress(), kPlaceholderStunServer);
    net.addStun(endpoint(127, 0, 0, 1, 3201));
    // The clock need not move here: the last round above already advanced it by 1000 ms after its
    // final request.
    for (int i = 0; i < 3 && !a.puncher->hasExternalEndpoint(); ++i) {
        a.puncher->service();
        waitForLookup();
    }
    EXPECT_TRUE(a.puncher->hasExternalEndpoint());
    EXPECT_EQ(*a.puncher->getExternalAddress(), a.socket->external);
}

TEST(Punch, InitFailureAndDamagedInput)
{
    FakeClock clock;
    FakeNet net;
    LineLog lines;
    Common::Logger logger(Common::DebugLevel::ERRORS);
    logger.setListener(&lines);
    auto failing = std::make_unique<FakeSocket>(logger, net, endpoint(10, 0, 0, 1, 1),
                                                endpoint(10, 0, 0, 1, 1));
    failing->failCreate = true;
    // Null relay and listener are enough for this case, since init gives up when the socket cannot
    // be created.
    Puncher refused(nullptr, logger, std::move(failing));
    EXPECT_FALSE(refused.init(nullptr));
    EXPECT_EQ(lines.count(L"Failed to create socket"), 1);

    // Every kind of message, with and without FINGERPRINT, and user data;
    // every truncation and mutations, from the right and from other senders.
    TwoPlayers t;
    ASSERT_TRUE(t.a.puncher->startPunch(2));
    ASSERT_TRUE(run(t.a, t.b, t.relay, 10, 100, [&] { return t.a.state(2) == 3; }));
    // Detached because the log would otherwise keep lines for the huge number of damaged messages
    // fed in below.
    t.a.logger.setListener(nullptr);
    const Ipv4Endpoint b = t.b.socket->internal;
    std::vector<Bytes> samples = {
        StunWriter(StunType::BINDING_REQUEST, kBindingTransaction).bytes(),
        StunWriter(StunType::BINDING_RESPONSE, kBindingTransaction).xorAddress(b).bytes(),
        offerFrom(2, b, b),
        offerFrom(2, b, b, StunType::ANSWER),
        pingFrom(2),
        pingFrom(2, StunType::PONG),
        Bytes{3, 1, 2, 3, 4},
    };
    // n is fixed before the loop, because samples grows inside it. The bound i + 1 < n leaves out
    // the last sample, which is user data and not a STUN message; the other six each get a twin
    // with a FINGERPRINT.
    for (size_t i = 0, n = samples.size(); i + 1 < n; ++i) {
        StunMessage m;
        ASSERT_TRUE(parseStunMessage(samples[i].data(), samples[i].size(), m));
        Bytes again = samples[i];
        // The length must be raised before the checksum is taken, as it is part of what is
        // covered. Adding to the low byte alone is enough: the longest sample, an offer, goes from
        // 32 to 40.
        again[3] += 8;
        std::vector<nByte> value(4);
        const std::uint32_t print = crc32(again.data(), again.size()) ^ kFingerprintXor;
        for (int k = 0; k < 4; ++k)
            value[size_t(k)] = nByte(print >> (24 - 8 * k));
        // The attribute header of the FINGERPRINT, type 0x8028 and length 4, followed by the
        // checksum with its high byte first.
        again.insert(again.end(), {0x80, 0x28, 0, 4});
        again.insert(again.end(), value.begin(), value.end());
        ASSERT_TRUE(isValidStunMessage(again.data(), again.size()));
        samples.push_back(again);
    }
    const Ipv4Endpoint senders[] = {b, t.b.socket->external, endpoint(9, 9, 9, 9, 9)};
    // The counter picks the circumstances: every fourth input comes by relay, the sender cycles
    // through three addresses and the relay player through 0 to 4. As 4, 3 and 5 share no factor,
    // all 60 combinations come round in 60 calls.
    auto feed = [&](const Bytes& bytes, unsigned n) {
        // A copy of exactly its size, so a read past it shows.
        const Bytes exact(bytes);
        t.a.puncher->processPackage(exact, n % 4 == 3, senders[n % 3], int(n % 5));
    };
    unsigned n = 0;
    // The cut runs from 0 up to the full size, so the empty input and the undamaged message are
    // included.
    for (const Bytes& s : samples)
        for (size_t cut = 0; cut <= s.size(); ++cut)
            feed(Bytes(s.begin(), s.begin() + long(cut)), n++);
    // A fixed seed gives the same sequence on each run, so a failure can be repeated with the same
    // number of rounds.
    std::mt19937 random(38);
    const int rounds =
        std::getenv("VEMO_MUTATIONS") ? std::atoi(std::getenv("VEMO_MUTATIONS")) : 100000;
    for (int i = 0; i < rounds; ++i) {
        Bytes bytes = samples[size_t(random() % samples.size())];
        serialtest::mutate(bytes, random);
        feed(bytes, n++);
        // Services the puncher between the inputs, 100 times for the default 100000. The clock
        // stands still meanwhile, so no ping schedule runs out during the loop.
        if (i % 1000 == 0)
            t.a.puncher->service();
    }
    // Still working afterwards.
    EXPECT_EQ(t.a.puncher->sendDirect({1}, {2}, false), 1);
}

// Two punchers on Winsock sockets learn their external addresses from the
// stand-in's STUN responder (after its silent twin), offer and answer through
// the in-memory relay and open the path on loopback.
TEST(PunchStandin, TwoPunchersOnLoopback)
{
#ifndef _WIN32
    // The skip returns from the test at run time only; the code below must still compile on other
    // platforms.
    GTEST_SKIP() << "the puncher's own socket is the Winsock one";
#endif
    const char* dir = std::getenv("VEMO_STANDIN");
    if (!dir)
        GTEST_SKIP() << "VEMO_STANDIN is not set: ctest starts the stand-in";
    const auto ports = standin::readPorts(std::string(dir) + "/ports");
    ASSERT_TRUE(ports.count("stun") && ports.count("stun-silent"));
    FakeClock clock(200000);
    // The silent server comes first, so the addresses can be learned only if the rotation moves on
    // to the second entry.
    setStunServers({{"127.0.0.1", static_cast<unsigned short>(ports.at("stun-silent"))},
                    {"127.0.0.1", static_cast<unsigned short>(ports.at("stun"))}});

    struct Player {
        LineLog lines;
        Common::Logger logger{Common::DebugLevel::INFO};
        RelayEnd relayEnd;
        RecordingPunchListener listener;
        // Declared last because it is built from relayEnd and logger, which must exist before it
        // and outlive it. Without a socket argument the puncher makes its own.
        Puncher puncher;
        Player(MemoryRelay& relay, int n) : relayEnd(relay, n), puncher(&relayEnd, logger)
        {
            logger.setListener(&lines);
            relay.punchers[n] = &puncher;
        }
    };
    // The socket takes the local address that routes to the STUN server in
    // use: after a first lookup that is the loopback address of the
    // stand-in. (Wine loses datagrams from a socket bound to another local
    // address to 127.0.0.1.)
    startStunServerLookup();
    waitForLookup();
    ASSERT_EQ(stunLookupState(), LookupState::RESOLVED);
    MemoryRelay relay;
    Player a(relay, 1), b(relay, 2);
    ASSERT_TRUE(a.puncher.init(&a.listener));
    ASSERT_TRUE(b.puncher.init(&b.listener));
    EXPECT_EQ(a.lines.count(L"Bound"), 1);

    // Real datagrams take real time; the fake clock moves only while
    // nothing arrives.
    auto pump = [&](auto done, int step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto lastStep = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            a.puncher.service();
            b.puncher.service();
            relay.deliver();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() - lastStep > std::chrono::milliseconds(20)) {
                FakeClock::advance(step);
                lastStep = std::chrono::steady_clock::now();
            }
            std::this_thread::yield();
        }
        return false;
    };
    // Called only when an assertion fails, as gtest evaluates the streamed message just then; it
    // shows the log of a, then of b.
    auto dump = [&] {
        std::string out;
        for (const LineLog* log : {&a.lines, &b.lines})
            for (const std::wstring& line : log->lines)
                out += std::string(line.begin(), line.end()) + "\n";
        return out;
    };
    ASSERT_TRUE(pump(
        [&] { return a.puncher.hasExternalEndpoint() && b.puncher.hasExternalEndpoint(); }, 1000))
        << dump();
    // The silent server got one request, then the second entry answered.
    EXPECT_EQ(stunServerIndex(), 2u);
    EXPECT_EQ(a.lines.count(L"Status binding: 0 127.0.0.1:"), 1);
    // Both sockets share the loopback address, so the port is what tells them apart.
    EXPECT_NE(a.puncher.getExternalAddress()->port, b.puncher.getExternalAddress()->port);
    // The fake clock runs ahead while a busy machine holds an answer back:
    // a resent request may bring a second one.
    EXPECT_GE(a.lines.count(L"External Address: "), 1);

    ASSERT_TRUE(a.puncher.startPunch(2));
    ASSERT_TRUE(pump(
        [&] {
            const PunchConn* ca = a.puncher.findConnection(2);
            const PunchConn* cb = b.puncher.findConnection(1);
            // b has no entry for player 1 until the offer arrives, so the pointers are checked
            // before the states.
            return ca && cb && ca->state == 3 && cb->state == 3;
        },
        51))
        << dump();
    EXPECT_EQ(a.listener.established, std::vector<int>{2});
    EXPECT_EQ(b.listener.established, std::vector<int>{1});
    EXPECT_EQ(a.puncher.sendDirect({7, 7}, {2}, false), 1);
    // With step 0 the fake clock stays put and the loop only waits for the real datagram.
    ASSERT_TRUE(pump([&] { return !b.listener.received.empty(); }, 0));
    EXPECT_EQ(b.listener.received[0].data, (Bytes{7, 7}));
    EXPECT_EQ(b.listener.received[0].player, 1);
}

// The Winsock socket: bound to a local address with a free port; a datagram
// longer than its buffer is taken and dropped, never cut.
TEST(PunchSocket, DropsDatagramsLongerThanTheBuffer)
{
#ifndef _WIN32
    GTEST_SKIP() << "the puncher's own socket is the Winsock one";
#endif
    LineLog lines;
    Common::Logger logger(Common::DebugLevel::INFO);
    logger.setListener(&lines);
    SocketImplementation a(logger), b(logger);
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(b.create());
    // Both parts must be filled in, because the address is used below as the target of a send and
    // to recognise the sender.
    EXPECT_NE(a.getLocalAddress().port, 0);
    EXPECT_NE(a.getLocalAddress().address, 0u);
    EXPECT_EQ(lines.count(L"Status binding: 0 "), 2);
    Bytes data;
    Ipv4Endpoint from;
    // With nothing waiting, recv must return false at once; a blocking socket would hang the test
    // here.
    EXPECT_FALSE(b.recv(data, from));
    // The sizes lie on both sides of the limit of 1200, and each datagram that is too long is
    // followed by one that fits, so anything left over from the dropped one would show. The fill
    // byte differs from size to size for the same reason.
    for (int size : {1201, 1200, 4000, 1}) {
        const Bytes sent(static_cast<size_t>(size), static_cast<nByte>(size));
        ASSERT_TRUE(a.send(b.getLocalAddress(), sent.data(), size));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool got = false;
        while (!(got = b.recv(data, from)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(got) << size;
        EXPECT_EQ(from, a.getLocalAddress());
        // A datagram that is too long still counts as received: recv returns true and names the
        // sender, but the data is empty. Callers must expect empty data along with a true result.
        EXPECT_EQ(data, size > 1200 ? Bytes() : sent) << size;
    }
}
