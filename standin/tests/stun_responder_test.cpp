// The stand-in's STUN responder: the answer to a Binding request, silence
// when told, and no answer to anything else.

#include <gtest/gtest.h>

#include "Nimbra/Internal/Punchthrough/StunCodec.h"
#include "options.h"
#include "standin_rig.h"
#include "stun_responder.h"

using namespace standintest;
namespace Stun = Corvane::Nimbra::Internal::Punchthrough;

// Drives StunResponder directly with datagrams written by the client library's StunWriter and
// reads its answers from a RecordingSink, so no socket is involved. The first test parses the
// answer with the library's own parser and then sends input that must stay unanswered; the second
// turns answers off. The last one checks how the command line sets up such listeners.
TEST(StandinStun, AnswersBindingRequestsWithTheSendersAddress)
{
    RecordingSink sink;
    standin::StunResponder responder(sink, false);
    // The address and port read differently with their bytes swapped, so a byte order mistake in
    // the answer shows.
    const standin::Endpoint from{0xC0000201u, 54321};
    Stun::TransactionId id = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    Bytes request = Stun::StunWriter(Stun::StunType::BINDING_REQUEST, id).bytes();
    responder.onDatagram(from, request.data(), int(request.size()));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].first.key(), from.key());
    // This refers into sink.sent, which another answer could reallocate, so it is read only before
    // the next datagrams are sent.
    const Bytes& answer = sink.sent[0].second;
    Stun::StunMessage m;
    ASSERT_TRUE(Stun::parseStunMessage(answer.data(), answer.size(), m));
    EXPECT_EQ(m.type, Stun::StunType::BINDING_RESPONSE);
    EXPECT_EQ(m.transaction, id);
    ASSERT_TRUE(m.xorMapped);
    EXPECT_EQ(m.xorMapped->address, from.address);
    EXPECT_EQ(m.xorMapped->port, from.port);
    // The FINGERPRINT is the last attribute.
    ASSERT_GE(answer.size(), 8u);
    // A FINGERPRINT takes eight bytes: type 0x8028, a two-byte length and a four-byte CRC. Its
    // type therefore starts eight bytes before the end.
    EXPECT_EQ(answer[answer.size() - 8], 0x80);
    EXPECT_EQ(answer[answer.size() - 7], 0x28);

    // Other messages and damaged requests get no answer.
    Bytes ping = Stun::StunWriter(Stun::StunType::PING, id).player(2).bytes();
    responder.onDatagram(from, ping.data(), int(ping.size()));
    // The extra byte makes the datagram longer than its header's length field says; the 7 bytes
    // sent next are less than the 20-byte STUN header.
    request.push_back(0);
    responder.onDatagram(from, request.data(), int(request.size()));
    responder.onDatagram(from, request.data(), 7);
    EXPECT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(responder.requests(), 1);
}

TEST(StandinStun, SilentResponderAnswersNothing)
{
    RecordingSink sink;
    standin::StunResponder responder(sink, true);
    Bytes request = Stun::StunWriter(Stun::StunType::BINDING_REQUEST, Stun::kBindingTransaction)
                        .fingerprint()
                        .bytes();
    responder.onDatagram({0x7F000001u, 4000}, request.data(), int(request.size()));
    EXPECT_TRUE(sink.sent.empty());
    // A silent responder still counts the request, which tells silence from a datagram that was
    // not recognised.
    EXPECT_EQ(responder.requests(), 1);
}

TEST(StandinStun, Options)
{
    const char* argv[] = {"vemo_standin", "--stun", "stun", "--stun", "quiet,silent,port=7001"};
    standin::Options o;
    std::string error;
    ASSERT_TRUE(standin::parseOptions(int(std::size(argv)), argv, o, error)) << error;
    ASSERT_EQ(o.listeners.size(), 2u);
    EXPECT_EQ(o.listeners[0].kind, standin::ListenerOptions::STUN);
    EXPECT_FALSE(o.listeners[0].silent);
    EXPECT_TRUE(o.listeners[1].silent);
    EXPECT_EQ(o.listeners[1].port, 7001);
    const char* wrong[] = {"vemo_standin", "--stun", "stun,noack"};
    EXPECT_FALSE(standin::parseOptions(int(std::size(wrong)), wrong, o, error));
    // silent is accepted after --stun above but refused after --udp: the words allowed depend on
    // the kind of listener.
    const char* udpSilent[] = {"vemo_standin", "--udp", "plain,silent"};
    EXPECT_FALSE(standin::parseOptions(int(std::size(udpSilent)), udpSilent, o, error));
}
