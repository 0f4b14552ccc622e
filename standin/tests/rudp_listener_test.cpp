// The stand-in's reliable UDP server: the handshake, the init and its answer,
// echoed operations in sequence, fragments both ways and their
// acknowledgements, the key exchange, datagram encryption with the key's
// offsets, resends, the knobs and the region ping.

#include <gtest/gtest.h>

#include <algorithm>

#include "standin_rig.h"

using namespace standintest;

namespace {

// The answer the client library reads from a received message.
std::wstring answerOf(ListenerRig& rig, const Bytes& message)
{
    rig.codec.listener.clear();
    rig.codec.peer->receive(message);
    return rig.codec.listener.responses.empty() ? L"" : rig.codec.listener.responses.back();
}

// The messages of SEND_RELIABLE commands and of joined fragments, in order.
std::vector<Bytes> messagesOf(const std::vector<Command>& commands)
{
    std::vector<Bytes> out;
    Bytes joined;
    for (const Command& c : commands) {
        if (c.type == Type::RELIABLE || c.type == Type::UNRELIABLE) {
            out.push_back(c.body);
        } else if (c.type == Type::FRAGMENT) {
            joined.insert(joined.end(), c.body.begin(), c.body.end());
            if (c.number + 1 == c.count) {
                out.push_back(joined);
                joined.clear();
            }
        }
    }
    return out;
}

} // namespace

TEST(StandinRudp, HandshakeAndInit)
{
    ListenerRig rig;
    rig.send({rudptest::connect()});
    std::vector<Parsed> d = rig.received();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_TRUE(d[0].ok);
    EXPECT_EQ(d[0].challenge, rig.challenge);
    ASSERT_EQ(d[0].commands.size(), 2u);
    EXPECT_EQ(d[0].commands[0].type, Type::ACK);
    EXPECT_EQ(d[0].commands[0].ackedReliable, 1u);
    EXPECT_EQ(d[0].commands[0].ackedSentTime, uint32_t(FakeClock::get()));
    const Command& verify = d[0].commands[1];
    EXPECT_EQ(verify.type, Type::VERIFY);
    EXPECT_EQ(verify.channel, 255);
    EXPECT_EQ(verify.reliable, 1u);
    EXPECT_EQ(verify.lengthField, 44u);
    EXPECT_NE(verify.peerId, 0xFFFF);
    EXPECT_EQ(rig.listener->sessionCount(), 1u);

    // A resent CONNECT is acknowledged again and opens nothing new.
    rig.send({rudptest::connect()});
    EXPECT_EQ(rig.receivedCommands(Type::ACK).size(), 1u);
    EXPECT_EQ(rig.listener->sessionCount(), 1u);

    rig.peerId = verify.peerId;
    rig.send({rudptest::ack(1, d[0].sentTime), rudptest::reliable(0, 1, rig.initRequest())});
    const std::vector<Command> answer = rig.receivedCommands();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].type, Type::ACK);
    EXPECT_EQ(answer[1].type, Type::RELIABLE);
    EXPECT_EQ(answer[1].channel, 0);
    EXPECT_EQ(answer[1].reliable, 1u);
    EXPECT_EQ(answer[1].body[0], 0xF3);
    EXPECT_EQ(answer[1].body[1], 0x01);
}

TEST(StandinRudp, EchoesInSequencePerChannel)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    // Channel 2's second message arrives first and waits for the first.
    const Bytes first = rig.request(standin::kEchoOperation, echoParameters(10, 1));
    const Bytes second = rig.request(standin::kEchoOperation, echoParameters(20, 2));
    rig.send({rudptest::reliable(2, 2, second)});
    EXPECT_TRUE(rig.receivedCommands(Type::RELIABLE).empty());
    rig.send({rudptest::reliable(2, 1, first), rudptest::reliable(2, 1, first)});
    const std::vector<Command> answers = rig.receivedCommands();
    const std::vector<Command> acks = [&] {
        std::vector<Command> out;
        for (const Command& c : answers)
            if (c.type == Type::ACK)
                out.push_back(c);
        return out;
    }();
    EXPECT_EQ(acks.size(), 2u); // the duplicate is acknowledged again
    const std::vector<Bytes> messages = messagesOf(answers);
    ASSERT_EQ(messages.size(), 2u);
    answerOf(rig, messages[0]);
    const OperationResponse& r = rig.codec.listener.responseRecords.back();
    EXPECT_EQ(r.getOperationCode(), standin::kEchoOperation);
    EXPECT_EQ(r.getReturnCode(), 0);
    EXPECT_EQ(r.getParameters().toString(true), echoParameters(10, 1).toString(true));
    answerOf(rig, messages[1]);
    EXPECT_EQ(rig.codec.listener.responseRecords.back().getParameters().toString(true),
              echoParameters(20, 2).toString(true));
    for (const Command& c : answers) {
        if (c.type == Type::RELIABLE) {
            EXPECT_EQ(c.channel, 2);
        }
    }

    // Another operation gets an error answer.
    rig.send({rudptest::reliable(0, 2, rig.request(55, Parameters()))});
    answerOf(rig, messagesOf(rig.receivedCommands()).at(0));
    EXPECT_EQ(rig.codec.listener.responseRecords.back().getReturnCode(), -2);
}

TEST(StandinRudp, HoldsWhatWaitsWithinItsWindow)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    auto echo = [&](uint32_t number) {
        return rudptest::reliable(
            3, number, rig.request(standin::kEchoOperation, echoParameters(4, int(number))));
    };
    // More than the window's 4096 numbers past the last message handed on:
    // refused and not acknowledged, so that the client sends it again.
    rig.send({echo(4097)});
    EXPECT_TRUE(rig.receivedCommands().empty());
    // 2 to 40 wait for 1, each acknowledged (the window grows twice under
    // those it holds); then 1 hands all 40 on in sequence.
    for (uint32_t n = 2; n <= 40; ++n)
        rig.send({echo(n)});
    EXPECT_EQ(rig.receivedCommands(Type::ACK).size(), 39u);
    EXPECT_TRUE(rig.receivedCommands(Type::RELIABLE).empty());
    rig.send({echo(1), echo(20)});
    const std::vector<Command> answers = rig.receivedCommands();
    // The duplicate 20 is acknowledged again.
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                            [](const Command& c) { return c.type == Type::ACK; }),
              2);
    const std::vector<Bytes> messages = messagesOf(answers);
    ASSERT_EQ(messages.size(), 40u);
    for (int n = 1; n <= 40; ++n) {
        answerOf(rig, messages[size_t(n - 1)]);
        EXPECT_EQ(rig.codec.listener.responseRecords.back().getParameters().toString(true),
                  echoParameters(4, n).toString(true));
    }
    // The window moved on with them: 4097 now waits, acknowledged.
    rig.send({echo(4097)});
    EXPECT_EQ(rig.receivedCommands(Type::ACK).size(), 1u);
}

TEST(StandinRudp, FragmentsBothWays)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    const Parameters parameters = echoParameters(5000, 7);
    const Bytes request = rig.request(standin::kEchoOperation, parameters);
    std::vector<Command> parts = rudptest::fragments(1, 1, request, 1152);
    ASSERT_EQ(parts.size(), 5u);
    std::reverse(parts.begin(), parts.end());
    for (const Command& part : parts)
        rig.send({part});
    const std::vector<Command> answer = rig.receivedCommands(Type::FRAGMENT);
    ASSERT_EQ(answer.size(), 5u);
    for (size_t i = 0; i < answer.size(); ++i) {
        EXPECT_EQ(answer[i].number, i);
        EXPECT_EQ(answer[i].reliable, answer[0].start + i);
        EXPECT_LE(answer[i].body.size(), 1152u);
    }
    answerOf(rig, messagesOf(answer).at(0));
    EXPECT_EQ(rig.codec.listener.responseRecords.back().getParameters().toString(true),
              parameters.toString(true));

    // A fragment that disagrees with its set is refused, and not acknowledged
    // (the good one's acknowledgement waits for more of its set, at most
    // until the tick).
    Command bad = rudptest::fragments(1, 6, request, 1152)[1];
    bad.total += 5;
    rig.send({rudptest::fragments(1, 6, request, 1152)[0], bad});
    rig.listener->tick();
    EXPECT_EQ(rig.receivedCommands(Type::ACK).size(), 1u);
}

// A run of fragments is acknowledged a datagram at a time, not a batch at a
// time: each read of the socket would otherwise cost the client a datagram.
// What is held goes out at 32, with the answer, or at the next tick.
TEST(StandinRudp, AcknowledgesARunOfFragmentsTogether)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    const Bytes request = rig.request(standin::kEchoOperation, echoParameters(45000, 3));
    const std::vector<Command> parts = rudptest::fragments(1, 1, request, 1152);
    ASSERT_EQ(parts.size(), 40u);
    std::vector<size_t> acksAfter; // acknowledgements sent after each part
    std::vector<Command> answer;
    for (const Command& part : parts) {
        rig.send({part});
        size_t acks = 0;
        for (const Parsed& d : rig.received())
            for (const Command& c : d.commands) {
                acks += c.type == Type::ACK;
                if (c.type == Type::FRAGMENT)
                    answer.push_back(c);
            }
        acksAfter.push_back(acks);
    }
    std::vector<size_t> expected(40, 0);
    expected[31] = 32; // one datagram of them
    expected[39] = 8;  // the rest, with the answer
    EXPECT_EQ(acksAfter, expected);
    ASSERT_EQ(messagesOf(answer).size(), 1u);
    answerOf(rig, messagesOf(answer)[0]);
    EXPECT_EQ(rig.codec.listener.responseRecords.back().getParameters().toString(true),
              echoParameters(45000, 3).toString(true));

    // A run cut short (its last parts lost) is acknowledged at the tick.
    const std::vector<Command> next = rudptest::fragments(1, 41, request, 1152);
    for (size_t i = 0; i < 3; ++i)
        rig.send({next[i]});
    EXPECT_TRUE(rig.receivedCommands(Type::ACK).empty());
    rig.listener->tick();
    EXPECT_EQ(rig.receivedCommands(Type::ACK).size(), 3u);

    // A fragment numbered at the top of its field is refused, and looking at
    // whether more of its set come does not overflow.
    Command top = next[3];
    top.number = 0x7FFFFFFF;
    rig.send({top});
    rig.listener->tick();
    EXPECT_TRUE(rig.receivedCommands(Type::ACK).empty());
}

TEST(StandinRudp, KeyExchangeAndEncryptedPayloads)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    ASSERT_TRUE(rig.codec.peer->establishEncryption());
    const Bytes exchange = rig.codec.peer->sent.back().bytes;
    rig.send({rudptest::reliable(0, 2, exchange)});
    rig.codec.listener.clear();
    rig.codec.peer->receive(messagesOf(rig.receivedCommands()).at(0));
    EXPECT_EQ(rig.codec.listener.statuses, std::vector<int>{StatusCode::ENCRYPTION_ESTABLISHED});

    const Parameters parameters = echoParameters(100, 3);
    const Bytes request = rig.request(standin::kEchoOperation, parameters, true);
    EXPECT_EQ(request[1], 0x82);
    rig.send({rudptest::reliable(0, 3, request)});
    const Bytes answer = messagesOf(rig.receivedCommands()).at(0);
    EXPECT_EQ(answer[1], 0x83); // encrypted as the request was
    answerOf(rig, answer);
    EXPECT_EQ(rig.codec.listener.responseRecords.back().getParameters().toString(true),
              parameters.toString(true));
}

TEST(StandinRudp, DatagramEncryptionAfterTheInitWithTheKeysOffsets)
{
    standin::ListenerOptions options;
    options.key = keyBytes();
    ListenerRig rig(options);
    // Key bytes go with custom init data: the text init.
    const Bytes init = rig.initRequest(Common::ValueObject<int>(9));
    ASSERT_EQ(std::string(init.begin(), init.begin() + 7), "POST /?");
    rig.send({rudptest::connect()});
    std::vector<Parsed> d = rig.received();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].flags, 0); // plain until the init
    rig.peerId = d[0].commands.at(1).peerId;
    rig.send({rudptest::ack(1, d[0].sentTime), rudptest::reliable(0, 1, init)});
    // The acknowledgement of the init goes out before the init is read,
    // still plain; the answer is encrypted.
    d = rig.received();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].flags, 0);
    EXPECT_EQ(d[0].commands.at(0).type, Type::ACK);
    EXPECT_EQ(d[1].flags, 1);
    ASSERT_TRUE(d[1].ok);
    const Bytes& key = rig.options.key;
    const std::vector<Command> initAnswer = [&] {
        std::vector<Command> out;
        for (const Command& c : d[1].commands)
            if (c.type == Type::RELIABLE)
                out.push_back(c);
        return out;
    }();
    ASSERT_EQ(initAnswer.size(), 1u);
    EXPECT_EQ(initAnswer[0].reliable, 1u + key[0]);

    // The client numbers on from its offsets: channel 0 after the init,
    // channel 4 from the start. Plain and encrypted datagrams are both read.
    rig.send({rudptest::reliable(0, 2u + key[0],
                                 rig.request(standin::kEchoOperation, echoParameters(3, 1)))},
             true);
    rig.send({rudptest::reliable(4, 1u + key[4],
                                 rig.request(standin::kEchoOperation, echoParameters(3, 2)))});
    const std::vector<Parsed> answers = rig.received();
    std::vector<uint32_t> numbers;
    for (const Parsed& a : answers) {
        EXPECT_EQ(a.flags, 1);
        for (const Command& c : a.commands)
            if (c.type == Type::RELIABLE)
                numbers.push_back(c.reliable);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{2u + key[0], 1u + key[4]}));
}

TEST(StandinRudp, ResendsUntilAcknowledgedThenGivesUp)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    std::vector<Parsed> d = rig.received();
    // The init answer is not acknowledged: it goes out again, and again.
    size_t sends = 0;
    for (int step = 0; step < 200 && rig.listener->sessionCount(); ++step) {
        FakeClock::advance(100);
        rig.listener->tick();
        for (const Command& c : rig.receivedCommands(Type::RELIABLE))
            sends += c.channel == 0 && c.reliable == 1;
    }
    EXPECT_EQ(rig.listener->sessionCount(), 0u);
    EXPECT_GE(sends, 5u);

    // An acknowledged one is not resent; the client's DISCONNECT ends it.
    ListenerRig quiet;
    quiet.connect(quiet.initRequest());
    quiet.send(ListenerRig::acksOf(quiet.received()));
    FakeClock::advance(5000);
    quiet.listener->tick();
    EXPECT_TRUE(quiet.received().empty());
    quiet.send({rudptest::control(Type::PING, 2), rudptest::control(Type::TIME, 3)});
    EXPECT_EQ(quiet.receivedCommands(Type::ACK).size(), 2u);
    quiet.send({rudptest::control(Type::DISCONNECT, 4)});
    EXPECT_EQ(quiet.receivedCommands(Type::ACK).size(), 1u);
    EXPECT_EQ(quiet.listener->sessionCount(), 0u);
}

TEST(StandinRudp, Knobs)
{
    {
        standin::ListenerOptions o;
        o.noAcknowledgements = true;
        ListenerRig rig(o);
        rig.connect(rig.initRequest());
        EXPECT_TRUE(rig.receivedCommands(Type::ACK).empty());
    }
    {
        standin::ListenerOptions o;
        o.disconnectReason = 3;
        ListenerRig rig(o);
        rig.connect(rig.initRequest());
        // Once the client has acknowledged the answer to its init.
        rig.send(ListenerRig::acksOf(rig.received()));
        const std::vector<Command> sent = rig.receivedCommands();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().type, Type::DISCONNECT);
        EXPECT_EQ(sent.back().reserved, 3);
        EXPECT_EQ(rig.listener->sessionCount(), 0u);
    }
    {
        standin::ListenerOptions o;
        o.crc = true;
        ListenerRig rig(o);
        rig.connect(rig.initRequest());
        for (const Parsed& d : rig.received()) {
            EXPECT_EQ(d.flags, 0xCC);
            EXPECT_TRUE(d.ok); // the CRC verifies
        }
    }
    {
        standin::ListenerOptions o;
        o.dropEvery = 2;
        ListenerRig rig(o);
        rig.send({rudptest::connect()}); // 1st in: taken, answered (1st out)
        rig.send({rudptest::connect()}); // 2nd in: dropped
        rig.send({rudptest::connect()}); // 3rd in: taken; its answer (2nd out) dropped
        rig.send({rudptest::connect()}); // 4th in: dropped
        rig.send({rudptest::connect()}); // 5th in: taken, answered (3rd out)
        EXPECT_EQ(rig.received().size(), 2u);
    }
}

TEST(StandinRudp, RegionPingAndStrangers)
{
    ListenerRig rig;
    const Bytes ping = {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0};
    Bytes copy = ping;
    rig.listener->onDatagram(rig.client, copy.data(), int(copy.size()));
    ASSERT_EQ(rig.sink.sent.size(), 1u);
    EXPECT_EQ(rig.sink.sent[0].second, ping);
    // Datagrams that open no connection get no answer.
    rig.send({rudptest::reliable(0, 1, Bytes{0xF3, 2, 0, 0})});
    rig.send({rudptest::control(Type::PING, 1)});
    EXPECT_EQ(rig.sink.sent.size(), 1u);
    EXPECT_EQ(rig.listener->sessionCount(), 0u);
}

// A session kept at its opening and put back answers what comes next as it
// did the first time, whatever came between; a session opened meanwhile
// cannot be undone.
TEST(StandinRudp, KeptSessionsAnswerAsAtTheirOpening)
{
    ListenerRig rig;
    rig.connect(rig.initRequest());
    rig.received();
    rig.sink.sent.clear();
    rig.taken = 0;
    rig.listener->keepSessions();
    const int opened = FakeClock::get();
    const Bytes echo = rig.request(standin::kEchoOperation, echoParameters(10, 1));
    const Bytes big = rig.request(standin::kEchoOperation, echoParameters(900, 2));
    const std::vector<Command> parts = rudptest::fragments(1, 1, big, 300);
    // The datagrams the listener sends for `next`, from the kept state.
    const auto answer = [&](const std::vector<std::vector<Command>>& datagrams) {
        for (const std::vector<Command>& d : datagrams) {
            rig.send(d);
            FakeClock::advance(50);
            rig.listener->tick();
        }
        std::vector<Bytes> sent;
        for (const auto& [to, bytes] : rig.sink.sent)
            sent.push_back(bytes);
        rig.sink.sent.clear();
        rig.taken = 0;
        return sent;
    };
    const std::vector<std::vector<Command>> next = {{rudptest::reliable(2, 1, echo), parts[0]},
                                                    {parts[1], parts[2]}};
    const std::vector<Bytes> expected = answer(next);
    ASSERT_FALSE(expected.empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(rig.listener->restoreKept());
        FakeClock::set(opened);
        answer({{rudptest::reliable(2, 2, echo), rudptest::reliable(0, 2, echo), parts[1]},
                {rudptest::control(Type::PING, 2), rudptest::reliable(2, 1, echo)}});
        ASSERT_TRUE(rig.listener->restoreKept());
        FakeClock::set(opened);
        EXPECT_EQ(answer(next), expected);
    }

    const standin::Endpoint other{0x7F000001, 40001};
    Bytes connect = rig.datagram({rudptest::connect()});
    rig.listener->onDatagram(other, connect.data(), int(connect.size()));
    rig.listener->onBatchEnd();
    EXPECT_FALSE(rig.listener->restoreKept());
}
