// The reliable UDP peer against a scripted server on a fake clock: the
// handshake, fragments, resends and their time-outs, duplicates, pings, the
// order of channels, queue warnings, disconnects and receive errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "rudp_rig.h"

using namespace nimbratest;
namespace R = Corvane::Nimbra::Internal::Rudp;

namespace {

// Keeps the order the commands had, which the tests rely on when they index the result. The result
// holds copies, so a temporary such as `rig.sentCommands()` can be passed straight in.
std::vector<Command> ofType(const std::vector<Command>& commands, uint8_t type)
{
    std::vector<Command> out;
    for (const Command& c : commands)
        if (c.type == type)
            out.push_back(c);
    return out;
}

// Services until the peer has nothing more to send; returns what it sent.
std::vector<Command> drain(RudpRig& rig)
{
    std::vector<Command> all;
    // The cap turns a peer that keeps on sending into a failed test instead of a hang. The loop
    // itself neither acknowledges anything nor moves the clock, so commands may still be waiting
    // for their acknowledgement when it returns.
    for (int i = 0; i < 200; ++i) {
        rig.service();
        const std::vector<Command> more = rig.sentCommands();
        // Both conditions are needed: a round may send nothing while commands are still queued,
        // and a round that empties the queue has commands to collect first.
        if (more.empty() && rig.peer->countQueuedOutgoingCommands() == 0)
            break;
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

// Builds a message whose bytes depend on their position, so that misplaced or swapped fragments
// show up in a comparison. The body starts at `seed` and climbs by 7 modulo 256: seed 1 gives 1,
// 8, 15. `frame` puts two bytes in front, so `raw(10)` is 12 bytes long, and the tests skip those
// two when they compare with what the listener got.
Bytes raw(size_t size, uint8_t seed = 1)
{
    Bytes body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = uint8_t(seed + i * 7);
    return frame(9, body);
}

} // namespace

TEST(RudpPeer, HandshakeThenTheInitFirstOnChannelZero)
{
    RudpRig rig;
    ASSERT_TRUE(rig.peer->connect(L"127.0.0.1:5055", L"app", Object()));
    rig.service();
    std::vector<Parsed> d = rig.sent();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_TRUE(d[0].ok);
    // No number has been assigned yet, so the peer sends 0xFFFF. After the verify command below it
    // has to use the 0x0102 given there.
    EXPECT_EQ(d[0].peerId, 0xFFFF);
    EXPECT_EQ(d[0].flags, 0);
    EXPECT_EQ(d[0].challenge, uint32_t(rig.peer->getChallenge()));
    ASSERT_EQ(d[0].commands.size(), 1u);
    const Command& connect = d[0].commands[0];
    EXPECT_EQ(connect.type, Type::CONNECT);
    EXPECT_EQ(connect.channel, 255);
    EXPECT_EQ(connect.reliable, 1u);
    EXPECT_EQ(connect.body, rudptest::connect().body);

    // The clock moves before the acknowledgement is delivered, which makes the measured round trip
    // exactly 30.
    rig.clock.advance(30);
    std::vector<Command> reply = RudpRig::acksOf(d);
    reply.push_back(rudptest::verify(0x0102));
    rig.deliver(reply);
    rig.service();
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_EQ(rig.peer->getRoundTripTime(), 30); // the CONNECT's round trip
    d = rig.sent();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].peerId, 0x0102);
    const std::vector<Command> acks = ofType(d[0].commands, Type::ACK);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ackedReliable, 1u);
    // The acknowledgement echoes the time the server put on its command, not the peer's own clock.
    EXPECT_EQ(acks[0].ackedSentTime, rig.serverTime);
    const std::vector<Command> init = ofType(d[0].commands, Type::RELIABLE);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].channel, 0);
    EXPECT_EQ(init[0].reliable, 1u);
    EXPECT_EQ(init[0].body, bytesOf(rig.peer->getInitRequest()));
    EXPECT_EQ(init[0].body.size(), 41u);
    // The state is already CONNECTED here, but the application is not told until the answer to the
    // init request arrives below. The two must not be merged.
    EXPECT_TRUE(rig.listener.statuses.empty());

    reply = RudpRig::acksOf(d);
    reply.push_back(rudptest::reliable(0, 1, Bytes{0xF3, 0x01}));
    rig.deliver(reply);
    rig.service();
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::CONNECTED});
    // Once connected, the peer asks for the server's time by itself; the test made no such call.
    const std::vector<Command> after = rig.sentCommands();
    ASSERT_EQ(ofType(after, Type::TIME).size(), 1u);
    EXPECT_EQ(ofType(after, Type::TIME)[0].channel, 255);
}

TEST(RudpPeer, MessagesOverTheFragmentSizeAreSplit)
{
    // The sizes sit around the limit of 1152 bytes: exactly 1152 stays one reliable command, 1153
    // needs a second fragment for one byte, and 2309 makes two full fragments and a third of 5
    // bytes.
    for (int size : {1152, 1153, 2 * 1152 + 5}) {
        SCOPED_TRACE(size);
        RudpRig rig;
        rig.connect();
        const Bytes message(size_t(size), 0x5A);
        rig.peer->send(6, message.data(), size, 3);
        const std::vector<Command> sent = drain(rig);
        if (size == 1152) {
            ASSERT_EQ(ofType(sent, Type::RELIABLE).size(), 1u);
            EXPECT_EQ(ofType(sent, Type::RELIABLE)[0].body, message);
            continue;
        }
        const std::vector<Command> f = ofType(sent, Type::FRAGMENT);
        // Division rounded up: (1153 + 1151) / 1152 is 2, and (2309 + 1151) / 1152 is 3.
        const size_t count = size_t(size + 1151) / 1152;
        ASSERT_EQ(f.size(), count);
        Bytes joined;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(f[i].channel, 3);
            // Fragments take consecutive reliable numbers of their channel, and the whole set
            // carries the number of its first fragment as `start`. That shared value is what tells
            // the sets apart when they are joined.
            EXPECT_EQ(f[i].start, f[0].reliable);
            EXPECT_EQ(f[i].reliable, f[0].reliable + i);
            EXPECT_EQ(f[i].number, i);
            EXPECT_EQ(f[i].count, count);
            EXPECT_EQ(f[i].total, uint32_t(size));
            EXPECT_EQ(f[i].offset, i * 1152);
            joined.insert(joined.end(), f[i].body.begin(), f[i].body.end());
        }
        EXPECT_EQ(joined, message);
    }
}

// A message a little longer than a fragment is a full datagram and a short
// tail: the tails of the messages queued behind it share one datagram, and
// every message still joins from its own fragments. A short message behind
// them rides along, and nothing is sent twice.
TEST(RudpPeer, TheTailsOfLongMessagesShareADatagram)
{
    RudpRig rig;
    rig.connect();
    // 1200 bytes split into 1152 and 48, so ten messages leave ten tails of 48 bytes, 480 in
    // total. These fit one datagram together with the short message.
    constexpr int kMessages = 10, kSize = 1200;
    std::vector<Bytes> messages;
    for (int i = 0; i < kMessages; ++i) {
        Bytes m(static_cast<size_t>(kSize));
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = uint8_t(i * 31 + k * 7);
        messages.push_back(m);
        ASSERT_TRUE(rig.peer->send(6, m.data(), kSize, 2));
    }
    const Bytes last = raw(40, 3);
    ASSERT_TRUE(rig.peer->send(6, last.data(), int(last.size()), 2));
    // A single service call has to send the lot. Spreading it over several calls would change how
    // the tails are grouped.
    rig.service();
    const std::vector<Parsed> datagrams = rig.sent();
    // Ten full datagrams, and one for the ten tails and the short message.
    EXPECT_EQ(datagrams.size(), size_t(kMessages) + 1);
    std::map<uint32_t, Bytes> joined; // by start number
    std::set<uint32_t> numbers;
    std::vector<Command> reliable;
    for (const Parsed& d : datagrams) {
        ASSERT_TRUE(d.ok);
        for (const Command& c : d.commands) {
            // `insert` reports false for a number already seen, so this catches a command sent
            // twice. One set is enough because the messages all use channel 2.
            EXPECT_TRUE(numbers.insert(c.reliable).second) << c.reliable;
            if (c.type == Type::RELIABLE)
                reliable.push_back(c);
            if (c.type != Type::FRAGMENT)
                continue;
            Bytes& whole = joined[c.start];
            whole.resize(c.total);
            // Has to be an ASSERT: a wrong offset would otherwise make the copy below write past
            // the end of the buffer.
            ASSERT_LE(c.offset + c.body.size(), whole.size());
            std::copy(c.body.begin(), c.body.end(), whole.begin() + long(c.offset));
        }
    }
    // Two fragments for each of ten messages plus the short one: 21 numbers.
    EXPECT_EQ(numbers.size(), size_t(2 * kMessages + 1));
    ASSERT_EQ(joined.size(), size_t(kMessages));
    int i = 0;
    for (const auto& [start, whole] : joined) {
        // The map iterates by ascending start number, which is also the order of sending. Message
        // 0 takes numbers 1 and 2, message 1 takes 3 and 4, and so on to 19 and 20, which leaves
        // 21 for the short message.
        EXPECT_EQ(start, uint32_t(1 + 2 * i));
        EXPECT_EQ(whole, messages[size_t(i)]) << i;
        ++i;
    }
    ASSERT_EQ(reliable.size(), 1u);
    EXPECT_EQ(reliable[0].body, last);
    EXPECT_EQ(rig.peer->countQueuedOutgoingCommands(), 0);
}

TEST(RudpPeer, FragmentsInEveryOrderAreJoinedAndWaitForTheirTurn)
{
    const Bytes before = raw(5, 9);
    const Bytes message = raw(3001); // four fragments of 1000 bytes or less
    // The fragments take numbers 3 to 6, so the message cannot be dispatched before number 2,
    // which is `before`. With its two leading bytes it is 3003 bytes long: three fragments of 1000
    // and one of 3.
    std::vector<Command> parts = rudptest::fragments(0, 3, message, 1000);
    ASSERT_EQ(parts.size(), 4u);
    // Must start sorted, since `next_permutation` returns false on reaching the last ordering;
    // from any other start some of the 24 orders would be skipped.
    std::vector<int> order = {0, 1, 2, 3};
    int permutations = 0;
    do {
        for (bool earlierFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]
                                            << (earlierFirst ? " after" : " before"));
            RudpRig rig;
            rig.connect();
            if (earlierFirst)
                rig.deliver({rudptest::reliable(0, 2, before)});
            for (size_t k = 0; k < 4; ++k) {
                rig.deliver({parts[size_t(order[k])]});
                rig.service();
                // Joined and dispatched only once the last one is in and its
                // message is next in sequence.
                const size_t expected = earlierFirst ? (k == 3 ? 2 : 1) : 0;
                EXPECT_EQ(rig.listener.rawMessages.size(), expected);
            }
            // Here the joined message has been complete since the fourth fragment but is held back
            // by the gap at number 2. Filling the gap must release both messages in one service
            // call, in sequence.
            if (!earlierFirst) {
                rig.deliver({rudptest::reliable(0, 2, before)});
                rig.service();
            }
            ASSERT_EQ(rig.listener.rawMessages.size(), 2u);
            EXPECT_EQ(rig.listener.rawMessages[0], Bytes(before.begin() + 2, before.end()));
            EXPECT_EQ(rig.listener.rawMessages[1], Bytes(message.begin() + 2, message.end()));
            EXPECT_EQ(rig.peer->countQueuedIncomingCommands(), 0);
        }
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 24);
}

TEST(RudpPeer, FragmentsThatDisagreeWithTheirSetAreRefused)
{
    RudpRig rig;
    rig.connect();
    const Bytes message = raw(2500);
    std::vector<Command> parts = rudptest::fragments(0, 2, message, 1000);
    // Claims a total of 2503 bytes where the first fragment of the set said 2502.
    Command otherTotal = parts[1];
    otherTotal.total += 1;
    Command pastCount = parts[2];
    // Fragment numbers count from 0, so number 3 of 3 lies just past the end. The reliable number
    // is moved to 5, start 2 plus 3, so that it still agrees with the fragment number and the
    // count is what fails.
    pastCount.number = 3, pastCount.count = 3, pastCount.reliable = 5;
    rig.deliver({parts[0], otherTotal, pastCount});
    rig.service();
    EXPECT_TRUE(rig.listener.logged(L"Received fragment has bad size"));
    // The true fragments must still be accepted: a refused one may not use up its number, or
    // `parts[1]` would be dropped as a duplicate and the message would never be joined.
    rig.deliver({parts[1], parts[2]});
    rig.service();
    ASSERT_EQ(rig.listener.rawMessages.size(), 1u);
    EXPECT_EQ(rig.listener.rawMessages[0], Bytes(message.begin() + 2, message.end()));
}

TEST(RudpPeer, ResendTimeoutIsRoundTripPlusFourVariancesAndDoubles)
{
    RudpRig rig;
    rig.connect();
    // Taken before the send, because the time-out is fixed when the command goes out. With a round
    // trip of 20 and a variance of 5 it would be 40.
    const int expected = rig.peer->getRoundTripTime() + 4 * rig.peer->getRoundTripTimeVariance();
    ASSERT_GT(expected, 0);
    const Bytes message = raw(10);
    rig.peer->send(6, message.data(), int(message.size()), 0);
    rig.service();
    ASSERT_EQ(ofType(rig.sentCommands(), Type::RELIABLE).size(), 1u);
    ASSERT_EQ(rig.peer->getSentReliableCommands().getSize(), 1u);
    EXPECT_EQ(rig.peer->getSentReliableCommands()[0].roundTripTimeout, expected);

    int timeout = expected;
    for (int resend = 1; resend <= 3; ++resend) {
        SCOPED_TRACE(resend);
        // The clock stops exactly at the limit first, then goes one past it. With a time-out of 40
        // the resends come 41, 81 and 161 milliseconds after the send before them, so each wait
        // counts from the latest send and not from the first.
        rig.clock.advance(timeout);
        rig.service();
        EXPECT_TRUE(rig.sentCommands().empty()); // not yet: the wait must exceed it
        rig.clock.advance(1);
        rig.service();
        const std::vector<Command> again = ofType(rig.sentCommands(), Type::RELIABLE);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].reliable, 2u); // the same number
        timeout *= 2;
        EXPECT_EQ(rig.peer->getSentReliableCommands()[0].roundTripTimeout, timeout);
        // The first transmission counts as well, so after the third resend the count is 4.
        EXPECT_EQ(rig.peer->getSentReliableCommands()[0].sentCount, resend + 1);
    }
}

TEST(RudpPeer, AFastLinkSurvivesAnAcknowledgementTenMillisecondsLate)
{
    RudpRig rig;
    rig.connect();
    // Answered within the same millisecond, as on loopback: the round trip
    // and its variance fall to 0.
    const Bytes message = raw(10);
    // Repeats until the variance has decayed to 0; the limit of 50 keeps the loop finite, and the
    // assertions below fail if that was not enough.
    for (int i = 0; i < 50 && rig.peer->getRoundTripTimeVariance() > 0; ++i) {
        rig.peer->send(6, message.data(), int(message.size()), 0);
        rig.service();
        rig.acknowledgeAll();
    }
    ASSERT_EQ(rig.peer->getRoundTripTime(), 0);
    ASSERT_EQ(rig.peer->getRoundTripTimeVariance(), 0);

    rig.peer->send(6, message.data(), int(message.size()), 0);
    rig.service();
    // Kept so that this very send can be acknowledged ten milliseconds later, after the loop has
    // read the datagrams that followed it.
    const std::vector<Parsed> first = rig.sent();
    int resends = 0;
    // Round trip plus four variances is 0 here, which taken alone would cause a resend after one
    // millisecond, with doubling from 0 getting nowhere. The wait therefore needs a lower bound,
    // of at least 10 milliseconds for this test to pass.
    for (int ms = 1; ms <= 10; ++ms) {
        rig.clock.advance(1);
        rig.service();
        resends += int(ofType(rig.sentCommands(), Type::RELIABLE).size());
    }
    rig.deliver(RudpRig::acksOf(first));
    rig.service();
    EXPECT_TRUE(rig.listener.statuses.empty());
    EXPECT_FALSE(rig.listener.logged(L"disconnect due to retry timeout"));
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
    EXPECT_EQ(resends, 0);
    EXPECT_EQ(rig.peer->getSentReliableCommands().getSize(), 0u);
}

TEST(RudpPeer, UnacknowledgedCommandsEndTheConnection)
{
    // Two separate limits end a connection, the number of sends and the age of the command. Each
    // run puts the other limit out of reach, so the logged reason shows which one acted.
    for (bool byCount : {true, false}) {
        SCOPED_TRACE(byCount ? "six sends" : "age");
        RudpRig rig;
        rig.connect();
        if (byCount)
            rig.data.disconnectTimeout = 1000000;
        else
            rig.data.sentCountAllowance = 100;
        const Bytes message = raw(10);
        rig.peer->send(6, message.data(), int(message.size()), 0);
        int sends = 0;
        std::vector<Command> last;
        for (int step = 0; step < 100 && rig.listener.statuses.empty(); ++step) {
            rig.service();
            // Overwritten in each step, so that after the loop it holds what the service call that
            // gave up has sent, including the disconnect checked below.
            last = rig.sentCommands();
            sends += int(ofType(last, Type::RELIABLE).size());
            const auto& waiting = rig.peer->getSentReliableCommands();
            // Jumps one past the current time-out, so each step causes one resend. The queue may
            // be empty once the connection has ended, hence the check before index 0 is read.
            rig.clock.advance(waiting.getSize() ? waiting[0].roundTripTimeout + 1 : 1);
        }
        EXPECT_EQ(rig.listener.statuses,
                  (std::vector<int>{StatusCode::TIMEOUT_DISCONNECT, StatusCode::DISCONNECTED}));
        if (byCount) {
            // One first send and five resends; the next time-out ends the connection instead of
            // sending a seventh time.
            EXPECT_EQ(sends, 6);
        }
        EXPECT_TRUE(rig.listener.logged(byCount ? L"(max retry count)" : L"(max retry time)"));
        EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);
        // The server hears of it once, without waiting for an answer.
        const std::vector<Command> bye = ofType(last, Type::DISCONNECT);
        ASSERT_EQ(bye.size(), 1u);
        // Flags 2 here, against 1 for the disconnect of a live connection, which waits for its
        // acknowledgement.
        EXPECT_EQ(bye[0].flags, 2);
        EXPECT_EQ(bye[0].reserved, 2);
    }
}

TEST(RudpPeer, DuplicatesAreAcknowledgedAgainButNotStored)
{
    RudpRig rig;
    rig.connect();
    const Command message = rudptest::reliable(0, 2, raw(4));
    rig.deliver({message});
    rig.deliver({message}); // a resend that crossed the acknowledgement
    rig.service();
    rig.deliver({message}); // and one after the dispatch
    rig.service();
    rig.service();
    EXPECT_EQ(rig.listener.rawMessages.size(), 1u);
    const std::vector<Command> acks = ofType(rig.sentCommands(), Type::ACK);
    // One acknowledgement for each copy received, though the message was dispatched once. Without
    // the repeats, a server that lost the first acknowledgement would go on resending.
    ASSERT_EQ(acks.size(), 3u);
    for (const Command& a : acks)
        EXPECT_EQ(a.ackedReliable, 2u);
    EXPECT_EQ(rig.peer->countQueuedIncomingCommands(), 0);
}

TEST(RudpPeer, AcknowledgementsInAnyOrderAfterAResend)
{
    RudpRig rig;
    rig.connect();
    const Bytes message = raw(10);
    // Channel 0 numbers from 2 on (the init was 1), channel 1 from 1: both
    // have a 2 and a 3.
    rig.peer->send(6, message.data(), int(message.size()), 0);
    rig.service();
    rig.clock.advance(10);
    for (int i = 1; i < 6; ++i)
        rig.peer->send(6, message.data(), int(message.size()), nByte(i % 2));
    rig.service();
    // Covers both service calls, so `acks[0]` belongs to the command sent 10 milliseconds before
    // the other five. Channel 0 carries numbers 2, 3 and 4, and channel 1 carries 1, 2 and 3.
    const std::vector<Command> acks = RudpRig::acksOf(rig.sent());
    ASSERT_EQ(acks.size(), 6u);
    const RudpCommandQueue& waiting = rig.peer->getSentReliableCommands();
    // The first times out alone, goes out again and waits behind the others.
    rig.clock.advance(waiting[0].roundTripTimeout - 9);
    // The first command is now 10 + (time-out - 9) milliseconds old, one more than its time-out,
    // while the other five are still 9 short of theirs if they share it.
    rig.service();
    ASSERT_EQ(ofType(rig.sentCommands(), Type::RELIABLE).size(), 1u);
    ASSERT_EQ(waiting.getSize(), 6u);
    // A resend moves the command to the back of the queue, so the queue is in order of sending and
    // not of sequence number. A search that stopped early on the assumption of sorted numbers
    // would miss it.
    EXPECT_EQ(waiting[5].reliableSequenceNumber, int(acks[0].ackedReliable));
    EXPECT_EQ(waiting[5].sentCount, 2);
    // Every acknowledgement removes its own command, wherever it waits;
    // a second one of the same command, or one with another channel's
    // number, removes nothing.
    const struct {
        size_t ack;
        unsigned left;
    } steps[] = {{0, 5}, {0, 5}, {5, 4}, {3, 3}, {4, 2}, {5, 2}, {1, 1}, {2, 0}, {1, 0}};
    // `left` stays the same where an acknowledgement is repeated: 0 at once, 5 after others have
    // gone, and 1 when the queue is already empty. Removal has to match both channel and number,
    // because numbers 2 and 3 are in use on both channels.
    for (const auto& step : steps) {
        rig.deliver({acks[step.ack]});
        rig.service();
        EXPECT_EQ(waiting.getSize(), step.left) << "acknowledgement " << step.ack;
    }
    // Long enough for a leftover command to time out, so silence shows that the resent one is gone
    // as well.
    rig.clock.advance(1000);
    rig.service();
    EXPECT_TRUE(ofType(rig.sentCommands(), Type::RELIABLE).empty());
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);
}

TEST(RudpPeer, PingAfterTwoSecondsWithoutAnAcknowledgement)
{
    RudpRig rig;
    rig.connect();
    rig.clock.advance(2000);
    // Exactly 2000 milliseconds is not enough; the ping needs more than that. Two calls are made
    // because a ping queued by the first would not go out before the second.
    rig.service();
    rig.service();
    EXPECT_TRUE(rig.sentCommands().empty());
    rig.clock.advance(1);
    rig.service(); // queued ...
    rig.service(); // ... and sent with the next datagram
    std::vector<Parsed> d = rig.sent();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].commands.size(), 1u);
    EXPECT_EQ(d[0].commands[0].type, Type::PING);
    EXPECT_EQ(d[0].commands[0].channel, 255);
    EXPECT_EQ(d[0].commands[0].flags, 1);
    // While it waits for its acknowledgement no other goes out.
    rig.clock.advance(150);
    // A resend of the waiting ping would also be counted here, so neither a new one nor a copy may
    // go out.
    rig.service();
    EXPECT_TRUE(ofType(rig.sentCommands(), Type::PING).empty());
    rig.deliver(RudpRig::acksOf(d));
    rig.service();
    // The acknowledgement restarts the two seconds, so 1999 milliseconds after it the peer must
    // still be silent.
    rig.clock.advance(1999);
    rig.service();
    rig.service();
    EXPECT_TRUE(rig.sentCommands().empty());
}

TEST(RudpPeer, ControlChannelIsSentFirstAndDispatchedLast)
{
    RudpRig rig;
    rig.connect();
    const Bytes message = raw(3);
    rig.peer->send(6, message.data(), int(message.size()), 1);
    // Requested after the message was queued, yet it has to come first in the datagram: the
    // channel decides, not the order of the calls.
    rig.peer->fetchServerTimestamp();
    rig.service();
    const std::vector<Command> sent = rig.sentCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, Type::TIME);
    EXPECT_EQ(sent[1].channel, 1);

    // The control channel's message stands first in the datagram and is still dispatched after
    // that of channel 1.
    rig.deliver({rudptest::reliable(255, 1, raw(1, 40)), rudptest::reliable(1, 1, raw(1, 50))});
    rig.service();
    ASSERT_EQ(rig.listener.rawMessages.size(), 2u);
    EXPECT_EQ(rig.listener.rawMessages[0], Bytes{50});
    EXPECT_EQ(rig.listener.rawMessages[1], Bytes{40});
}

TEST(RudpPeer, QueueWarningsAtOneHundred)
{
    // Commands of one byte: many fit one datagram.
    const Bytes tiny = raw(0);
    // Hands over 100 commands in two datagrams of 50 without a service call between them, so that
    // nothing is dispatched or acknowledged while the queues fill. The reliable ones take numbers
    // 2 to 101 on channel 1.
    auto hundredIncoming = [&](RudpRig& rig, bool reliable) {
        for (int d = 0; d < 2; ++d) {
            std::vector<Command> commands;
            for (uint32_t i = 1; i <= 50; ++i) {
                const uint32_t n = uint32_t(d) * 50 + i;
                // Reliable numbers from 2 on: the first never arrives.
                commands.push_back(reliable ? rudptest::reliable(1, n + 1, tiny)
                                            : rudptest::unreliable(1, 1, n, tiny));
            }
            Bytes datagram = rig.serverDatagram(commands);
            rig.peer->onReceiveData(datagram.data(), int(datagram.size()), 0);
        }
    };
    struct Case {
        int status;
        const wchar_t* text;
        std::function<void(RudpRig&)> fill;
    };
    const Case cases[] = {
        {StatusCode::OUTGOING_RELIABLE_QUEUE_WARNING, L"(NimbraPeer reliable commands)",
         [&](RudpRig& rig) {
             for (int i = 0; i < 100; ++i)
                 rig.peer->send(6, tiny.data(), int(tiny.size()), 0);
         }},
        {StatusCode::OUTGOING_UNRELIABLE_QUEUE_WARNING, L"(NimbraPeer unreliable commands)",
         [&](RudpRig& rig) {
             for (int i = 0; i < 100; ++i)
                 rig.peer->send(7, tiny.data(), int(tiny.size()), 0);
         }},
        {StatusCode::OUTGOING_ACK_QUEUE_WARNING, L"outgoing acknowledgements waiting",
         [&](RudpRig& rig) { hundredIncoming(rig, true); }},
        {StatusCode::INCOMING_RELIABLE_QUEUE_WARNING,
         L"incoming reliable message queue of channel 1",
         [&](RudpRig& rig) { hundredIncoming(rig, true); }},
        {StatusCode::INCOMING_UNRELIABLE_QUEUE_WARNING,
         L"incoming unreliable message queue of channel 1",
         [&](RudpRig& rig) { hundredIncoming(rig, false); }},
        {StatusCode::SENT_RELIABLE_QUEUE_WARNING, L"waiting for their acknowledgement",
         [&](RudpRig& rig) {
             for (int i = 0; i < 100; ++i)
                 rig.peer->send(6, tiny.data(), int(tiny.size()), 2);
             // Sends without delivering any acknowledgement, so the 100 commands pile up in the
             // queue of sent ones.
             for (int i = 0; i < 5; ++i)
                 rig.peer->service(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RudpRig rig;
        rig.connect();
        c.fill(rig);
        // The warning must come once, on reaching 100, and not again for each command around that
        // point. Other statuses may appear too, since one filling can load two queues.
        EXPECT_EQ(std::count(rig.listener.statuses.begin(), rig.listener.statuses.end(), c.status),
                  1);
        EXPECT_TRUE(rig.listener.logged(c.text));
    }
}

// One service call sends what the window lets through, in as many datagrams
// as that takes; the rest waits for acknowledgements. A command sent again
// goes ahead of those never sent, since the far end waits for it.
TEST(RudpPeer, FlowControlByTheWindow)
{
    RudpRig rig;
    rig.connect();
    const Bytes message = raw(300);
    // The window counts the 12 bytes of command header as well as the body: 302 bytes of message
    // make 314 per command.
    const size_t kCommand = 12 + message.size();
    const size_t kWindow = size_t(R::kWindowBytes) / kCommand;
    // More than two windows, so commands are still queued after the first window and after the
    // small batches admitted below.
    const int kMessages = int(kWindow) * 2 + 50;
    for (int i = 0; i < kMessages; ++i)
        rig.peer->send(6, message.data(), int(message.size()), 1);
    std::set<uint32_t> numbers; // every reliable number that went out
    // Returns the reliable commands in order of sending and also records their numbers. The last
    // loop calls it for that record alone and drops the result.
    auto reliables = [&](const std::vector<Parsed>& datagrams) {
        std::vector<Command> out;
        for (const Parsed& d : datagrams)
            for (const Command& c : d.commands)
                if (c.type == Type::RELIABLE) {
                    out.push_back(c);
                    numbers.insert(c.reliable);
                }
        return out;
    };
    rig.service();
    const std::vector<Parsed> first = rig.sent();
    EXPECT_GT(first.size(), 20u); // many datagrams in one call
    const std::vector<Command> window = reliables(first);
    ASSERT_EQ(window.size(), kWindow);
    EXPECT_EQ(rig.peer->getSentReliableCommands().getSize(), unsigned(kWindow));
    rig.service();
    EXPECT_TRUE(rig.sent().empty()); // the window is full

    // Ten acknowledgements let ten more out.
    const std::vector<Command> acks = RudpRig::acksOf(first);
    rig.deliver(std::vector<Command>(acks.begin(), acks.begin() + 10));
    rig.service();
    std::vector<Parsed> later = rig.sent();
    const std::vector<Command> ten = reliables(later);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[0].reliable, window.back().reliable + 1);

    // The oldest one not acknowledged times out and goes out again ahead of
    // those that the next acknowledgements admit.
    rig.clock.advance(rig.peer->getSentReliableCommands()[0].roundTripTimeout + 1);
    // Leaves out the acknowledgement at index 10 on purpose, so `window[10]` stays the oldest one
    // waiting. The other ten make room, which is why numbers above `ten.back()` follow the resend.
    rig.deliver(std::vector<Command>(acks.begin() + 11, acks.begin() + 21));
    rig.service();
    std::vector<Parsed> again = rig.sent();
    const std::vector<Command> resent = reliables(again);
    ASSERT_GE(resent.size(), 2u);
    EXPECT_EQ(resent[0].reliable, window[10].reliable);
    EXPECT_GT(resent[1].reliable, ten.back().reliable);

    // Everything goes out once all is acknowledged, a window at a time.
    later.insert(later.end(), again.begin(), again.end());
    later.insert(later.end(), first.begin(), first.end());
    // `later` starts with everything sent so far, because most of the first window has not been
    // acknowledged yet. Repeated acknowledgements in it do no harm, as they remove nothing.
    for (int round = 0; round < 50 && !later.empty(); ++round) {
        // In datagrams of a server's size.
        const std::vector<Command> all = RudpRig::acksOf(later);
        // Slices of 50, the last one cut to what is left: 120 acknowledgements go out as 50, 50
        // and 20.
        for (size_t at = 0; at < all.size(); at += 50)
            rig.deliver(std::vector<Command>(all.begin() + long(at),
                                             all.begin() + long(std::min(all.size(), at + 50))));
        rig.service();
        later = rig.sent();
        reliables(later);
    }
    EXPECT_EQ(rig.peer->countQueuedOutgoingCommands(), 0);
    EXPECT_EQ(rig.peer->getSentReliableCommands().getSize(), 0u);
    // A set, so resends do not add to it: each message went out at least once, and no number was
    // skipped or added.
    EXPECT_EQ(numbers.size(), size_t(kMessages));
}

TEST(RudpPeer, ServerDisconnectReasons)
{
    // Reasons 1 and 3 have a status of their own, while 0 and the unlisted 9 fall back to the
    // general one. The same fallback decides whether the time-out text is logged.
    const struct {
        uint8_t reason;
        int status;
    } cases[] = {{1, StatusCode::DISCONNECT_BY_SERVER_REASON_1},
                 {3, StatusCode::DISCONNECT_BY_SERVER_REASON_3},
                 {0, StatusCode::DISCONNECT_BY_SERVER},
                 {9, StatusCode::DISCONNECT_BY_SERVER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reason));
        RudpRig rig;
        rig.connect();
        rig.deliver({rudptest::control(Type::DISCONNECT, 2, 0, c.reason)});
        rig.service();
        EXPECT_EQ(rig.listener.statuses, (std::vector<int>{c.status, StatusCode::DISCONNECTED}));
        EXPECT_EQ(rig.listener.logged(L"Server sent disconnect because of a timeout. PeerId: 7"),
                  c.status == StatusCode::DISCONNECT_BY_SERVER);
        EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);
    }
}

TEST(RudpPeer, DisconnectWaitsForItsAcknowledgementWhenConnected)
{
    RudpRig rig;
    rig.connect();
    // The command goes out from within this call, without a service call. The state stays
    // DISCONNECTING, and the listener hears nothing until the acknowledgement has been processed.
    rig.peer->disconnect();
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTING);
    std::vector<Parsed> d = rig.sent();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].commands.size(), 1u);
    EXPECT_EQ(d[0].commands[0].type, Type::DISCONNECT);
    EXPECT_EQ(d[0].commands[0].flags, 1);
    EXPECT_EQ(d[0].commands[0].reserved, 4);
    rig.service();
    EXPECT_TRUE(rig.listener.statuses.empty());
    rig.deliver(RudpRig::acksOf(d));
    rig.service();
    EXPECT_EQ(rig.listener.statuses, std::vector<int>{StatusCode::DISCONNECTED});
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);

    // Before the server has verified the connection there is nobody to wait for.
    RudpRig early;
    early.peer->connect(L"127.0.0.1:5055", L"app", Object());
    early.service();
    // Discards the CONNECT, so that the disconnect is what remains to be looked at below.
    early.sent();
    early.service(); // the CONNECT's send has completed
    early.peer->disconnect();
    // Reported from within `disconnect()` itself, with no service call after it.
    EXPECT_EQ(early.listener.statuses, std::vector<int>{StatusCode::DISCONNECTED});
    const std::vector<Command> bye = ofType(early.sentCommands(), Type::DISCONNECT);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].flags, 2);
}

TEST(RudpPeer, ReceiveErrorRestartsTheTransportOnceWithinTheTimeout)
{
    RudpRig rig;
    rig.connect();
    const size_t starts = rig.network.starts.size();
    rig.peer->onReceiveData(nullptr, 0, -1);
    EXPECT_EQ(rig.network.starts.size(), starts + 1);
    EXPECT_EQ(rig.network.starts.back().first, L"127.0.0.1:5055");
    EXPECT_TRUE(rig.listener.statuses.empty());
    rig.service(); // the transport connects again; the connection goes on
    EXPECT_EQ(rig.peer->getState(), PeerBase::CONNECTED);

    // One millisecond past the time-out since the last restart, so this error may restart the
    // transport again and is not reported.
    rig.clock.advance(rig.data.disconnectTimeout + 1);
    rig.peer->onReceiveData(nullptr, 0, -1);
    EXPECT_EQ(rig.network.starts.size(), starts + 2);
    EXPECT_TRUE(rig.listener.statuses.empty());

    // One millisecond short of the time-out, counted from the second restart and not from the
    // first. This error comes too soon after it and ends the connection.
    rig.clock.advance(rig.data.disconnectTimeout - 1);
    rig.peer->onReceiveData(nullptr, 0, -1);
    EXPECT_EQ(rig.listener.statuses,
              (std::vector<int>{StatusCode::RECEIVE_ERROR, StatusCode::DISCONNECTED}));
    EXPECT_EQ(rig.peer->getState(), PeerBase::DISCONNECTED);
}

TEST(RudpPeer, TimeRequestSetsTheServerTimeOffset)
{
    RudpRig rig;
    rig.connect();
    EXPECT_TRUE(rig.peer->isServerTimeOffsetAvailable());
    // connect() answered the time request at once, with the server's clock.
    EXPECT_EQ(rig.peer->getServerTimeOffset(), int(rig.serverTime) - FakeClock::get());
    EXPECT_EQ(rig.peer->fetchServerTimestamp(), true);
    rig.peer->disconnect();
    // Acknowledging the disconnect completes it. Without this step the peer would still be
    // DISCONNECTING, not in the disconnected state that the refusal below is about.
    rig.deliver(RudpRig::acksOf(rig.sent()));
    rig.service();
    EXPECT_FALSE(rig.peer->fetchServerTimestamp());
    EXPECT_TRUE(rig.listener.logged(L"called in a disconnected state."));
}
