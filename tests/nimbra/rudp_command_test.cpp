// The reliable UDP wire format: command sizes and bytes, reading every
// command type back, the reader's refusals, and the datagram CRC.

#include <gtest/gtest.h>

#include "rudp_rig.h"

using namespace nimbratest;
namespace R = Corvane::Nimbra::Internal::Rudp;

namespace {

// The buffer is exactly getSerializedSize() long, so the size of the result is the command's own
// claim and serializeInto must write no more than that.
Bytes serialized(const RudpCommand& c)
{
    Bytes out(size_t(c.getSerializedSize()));
    c.serializeInto(out.data());
    return out;
}

// For a buffer that holds a single command: the read has to succeed and use up every byte. Both
// checks are EXPECTs, so after a failure the caller still gets a command and goes on to its own
// checks.
RudpCommand readOne(const Bytes& bytes, int sentTime = 0)
{
    RudpCommand c;
    int used = 0;
    EXPECT_TRUE(c.read(bytes.data(), int(bytes.size()), sentTime, used));
    EXPECT_EQ(used, int(bytes.size()));
    return c;
}

} // namespace

TEST(RudpCommand, SizesAndBytes)
{
    // The acknowledgement's length is 0x14, 20 bytes: the 12 of the header plus the acknowledged
    // number 5 and its sent time in the last eight. Its own reliable number, bytes 8 to 11, stays
    // 0, and channel 3 is carried over from the received command.
    RudpCommand received;
    received.reliableSequenceNumber = 5;
    received.sentTime = 0x01020304;
    received.channelId = 3;
    EXPECT_EQ(hex(serialized(RudpCommand::createAck(received))),
              "01 03 00 04 00 00 00 14 00 00 00 00 00 00 00 05 01 02 03 04");

    RudpCommand connect(1, R::CommandType::CONNECT, nullptr, 0);
    const Bytes c = serialized(connect);
    // 12 bytes of header and a body of 32, written as 0x2C in the length field. It has to be an
    // ASSERT because the slices below need those bytes.
    ASSERT_EQ(c.size(), 44u);
    EXPECT_EQ(hex(Bytes(c.begin(), c.begin() + 12)), "02 FF 01 04 00 00 00 2C 00 00 00 00");
    // Offsets count from the start of the body, so body[2] is byte 14 of the command.
    // rudptest::connect() sets the same bytes by hand, and a change to one needs the other; the
    // read-back test does not compare a CONNECT body.
    Bytes body(32, 0);
    body[2] = 0x04, body[3] = 0xB0, body[6] = 0x80, body[11] = 20, body[22] = 2, body[23] = 2;
    body[27] = 0x88, body[31] = 0x13;
    EXPECT_EQ(Bytes(c.begin() + 12, c.end()), body);

    EXPECT_EQ(serialized(RudpCommand(3, R::CommandType::PING, nullptr, 0)).size(), 12u);

    const Bytes ten(10, 0xAB);
    // 12 for the header, 4 for the unreliable number and 10 of payload make 26. The length field
    // counts the whole command with its header, not just the payload.
    const Bytes u = serialized(RudpCommand(3, R::CommandType::SEND_UNRELIABLE, ten.data(), 10));
    ASSERT_EQ(u.size(), 26u);
    EXPECT_EQ(rudptest::getU32(u.data() + 4), 26u);
    EXPECT_EQ(u[2], 0); // unreliable

    const Bytes chunk(1152, 0x11);
    // The five fragment numbers take 20 bytes, so 1152 + 12 + 20 = 1184.
    RudpCommand fragment(3, R::CommandType::SEND_FRAGMENT, chunk.data(), 1152);
    EXPECT_EQ(serialized(fragment).size(), 1184u);
    EXPECT_EQ(fragment.commandLength, 1184);

    // A DISCONNECT while not connected, and after a failure.
    EXPECT_EQ(RudpCommand(1, R::CommandType::DISCONNECT, nullptr, 0).commandFlags, 2);
    // The constructor's first argument decides the flags of a DISCONNECT: 1 and 6 give 2, while 3
    // gives 1, the value rudptest::acksOf answers with an acknowledgement. With 6 the reserved
    // byte changes to 2 as well.
    const RudpCommand failed(6, R::CommandType::DISCONNECT, nullptr, 0);
    EXPECT_EQ(failed.commandFlags, 2);
    EXPECT_EQ(failed.reservedByte, 2);
    EXPECT_EQ(RudpCommand(3, R::CommandType::DISCONNECT, nullptr, 0).commandFlags, 1);
}

TEST(RudpCommand, EveryTypeReadsBack)
{
    Command ack = rudptest::ack(9, 123456, 2);
    Command verify = rudptest::verify(0x1234, 1);
    // 300 bytes in chunks of 100 from number 10 give three fragments; the last has number 2,
    // reliable number 12 and offset 200, which the FRAGMENT case below expects.
    Command fragment = rudptest::fragments(4, 10, Bytes(300, 7), 100)[2];
    std::vector<Command> table = {ack,
                                  rudptest::connect(),
                                  verify,
                                  rudptest::control(Type::DISCONNECT, 3, 0, 1),
                                  rudptest::control(Type::PING, 4),
                                  rudptest::reliable(1, 5, Bytes{0xF3, 0x08, 1, 2}),
                                  rudptest::unreliable(2, 5, 17, Bytes{0xF3, 0x09}),
                                  fragment,
                                  rudptest::control(Type::TIME, 6)};
    for (const Command& want : table) {
        SCOPED_TRACE(int(want.type));
        const Bytes bytes = rudptest::encode(want);
        // The sent time is not among a command's bytes: the reader takes it from its caller, so
        // 4242 has to show up in every type.
        const RudpCommand got = readOne(bytes, 4242);
        EXPECT_EQ(got.commandType, want.type);
        EXPECT_EQ(got.channelId, want.channel);
        EXPECT_EQ(got.commandFlags, want.flags);
        EXPECT_EQ(got.reservedByte, want.reserved);
        EXPECT_EQ(got.commandLength, int(bytes.size()));
        EXPECT_EQ(unsigned(got.reliableSequenceNumber), want.reliable);
        EXPECT_EQ(got.sentTime, 4242);
        switch (want.type) {
        case Type::ACK:
            EXPECT_EQ(got.ackReceivedReliableSequenceNumber, 9);
            EXPECT_EQ(got.ackReceivedSentTime, 123456);
            break;
        case Type::VERIFY:
            EXPECT_EQ(got.verifiedPeerId, 0x1234);
            break;
        case Type::UNRELIABLE:
            EXPECT_EQ(got.unreliableSequenceNumber, 17);
            break;
        case Type::FRAGMENT:
            EXPECT_EQ(got.startSequenceNumber, 10);
            EXPECT_EQ(got.fragmentCount, 3);
            EXPECT_EQ(got.fragmentNumber, 2);
            EXPECT_EQ(got.totalLength, 300);
            EXPECT_EQ(got.fragmentOffset, 200);
            // A fragment just read counts the full fragmentCount as remaining; the reader does not
            // count the fragment itself as arrived.
            EXPECT_EQ(got.fragmentsRemaining, 3);
            EXPECT_TRUE(got.isWellFormedFragment());
            break;
        default:
            break;
        }
        // For these three, body is exactly what follows the type's fields, so it can be compared
        // with the payload directly.
        if (want.type == Type::RELIABLE || want.type == Type::UNRELIABLE ||
            want.type == Type::FRAGMENT) {
            EXPECT_EQ(Bytes(got.payload, got.payload + got.payloadSize), want.body);
            // What is read is written back the same.
            EXPECT_EQ(serialized(got), bytes);
        }
    }
}

TEST(RudpCommand, ReaderRefusesLengthsOutsideTheCommandAndTheDatagram)
{
    struct Case {
        const char* what;
        Command command;
        uint32_t lengthField;
    };
    // The first five lengths lie inside the encoded bytes, so only the minimum for the type can
    // refuse them: 20 for an ACK, 32 for a fragment, 16 for an unreliable, 12 for a bare header.
    // The reader is stricter on VERIFY than rudptest::parse, which takes 14. The "past the
    // datagram" case has 14 bytes and claims 15. The last is negative as a signed 32-bit int, so a
    // mere signed "larger than what is left" test would let it through.
    const Case cases[] = {
        {"ACK without its numbers", rudptest::ack(1, 2), 16},
        {"VERIFY without its body", rudptest::verify(3), 14},
        {"fragment without its fields", rudptest::fragments(0, 1, Bytes(10), 10)[0], 28},
        {"unreliable without its number", rudptest::unreliable(0, 0, 1, Bytes{1}), 14},
        {"below a header", rudptest::control(Type::PING, 1), 8},
        {"past the datagram", rudptest::reliable(0, 1, Bytes{1, 2}), 15},
        {"negative as a number", rudptest::reliable(0, 1, Bytes{1, 2}), 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Command bad = c.command;
        // A nonzero lengthField replaces the true length in encode() and leaves the other bytes as
        // they were.
        bad.lengthField = c.lengthField;
        const Bytes bytes = rudptest::encode(bad);
        RudpCommand got;
        // Starting from -1 shows that a refusal itself sets the used count to 0.
        int used = -1;
        EXPECT_FALSE(got.read(bytes.data(), int(bytes.size()), 0, used));
        EXPECT_EQ(used, 0);
    }
    RudpCommand got;
    int used = -1;
    // One byte short of a header: the length field is all there, but the reliable number at bytes
    // 8 to 11 is not.
    const Bytes eleven(11, 0);
    EXPECT_FALSE(got.read(eleven.data(), 11, 0, used));
}

TEST(RudpCommand, FragmentChecks)
{
    // The middle one of three fragments of 1000 bytes: number 1, reliable number 11, offset 1000,
    // total 3000. Each case below changes it from there.
    const Command good = rudptest::fragments(0, 10, Bytes(3000, 1), 1000)[1];
    struct Case {
        const char* what;
        void (*damage)(Command&);
    };
    // Where one change would break a second rule, the case adjusts that too: number 3 comes with
    // reliable number 13, so start + number still holds and only the range of the number is wrong.
    // At offset 2500 the 1000 bytes would end at 3500, past the total of 3000. Three fragments
    // hold at most 3 * 1156 = 3468 bytes, so 3469 is one too many.
    const Case cases[] = {
        {"number equal to the count", [](Command& c) { c.number = 3, c.reliable = 13; }},
        {"count 0", [](Command& c) { c.count = 0; }},
        {"reliable number not start + number", [](Command& c) { c.reliable = 12; }},
        {"offset at the total", [](Command& c) { c.offset = 3000; }},
        {"bytes past the total", [](Command& c) { c.offset = 2500; }},
        {"total above the count's capacity", [](Command& c) { c.total = 3 * 1156 + 1; }},
        {"more fragments than bytes", [](Command& c) { c.count = 3001, c.number = 1; }},
        {"total above the limit",
         [](Command& c) { c.count = 4000, c.total = R::kMaxMessageSize + 1, c.offset = 0; }},
    };
    // The undamaged fragment has to pass first, or the refusals below would prove nothing.
    EXPECT_TRUE(readOne(rudptest::encode(good)).isWellFormedFragment());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Command bad = good;
        c.damage(bad);
        // readOne also expects the read itself to succeed: the lengths are right in all these
        // cases, so the reader takes them and isWellFormedFragment alone has to refuse.
        EXPECT_FALSE(readOne(rudptest::encode(bad)).isWellFormedFragment());
    }
}

// A command is taken out of the middle of the sent list when its
// acknowledgement comes: at every place, on either side of the middle and
// across the ring's wrap, the others keep their order and their bytes, a
// payload shared with the fragments beside it outlives the one taken, and
// the ring takes more at its back.
TEST(RudpCommandQueue, RemovingAnyElementKeepsTheOthersAndTheirBytes)
{
    // The bytes run from 1 to 48 without repeats, so a fragment that points at the wrong 16 bytes
    // cannot compare equal.
    Bytes message(48);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = nByte(i + 1);
    const RudpCommand whole(3, R::CommandType::SEND_RELIABLE, message.data(), 48);
    // Odd places hold fragments of one message, even ones bytes of their own.
    auto bytesOf = [&](unsigned i) {
        if (i % 2)
            return Bytes(message.begin() + (i % 3) * 16, message.begin() + (i % 3) * 16 + 16);
        return Bytes(4 + i, nByte(0xA0 + i));
    };
    for (unsigned head : {0u, 5u, 13u}) // 13: the 16 slots wrap
        for (unsigned size : {1u, 2u, 7u, 12u})
            for (unsigned gone = 0; gone < size; ++gone) {
                SCOPED_TRACE(testing::Message()
                             << "head " << head << ", size " << size << ", taken " << gone);
                RudpCommandQueue q;
                for (unsigned i = 0; i < head; ++i)
                    q.addElement(RudpCommand());
                // Filling and emptying moves the ring's front to head before the real commands go
                // in; with 13, twelve commands take slots 13 to 15 and then 0 to 8. For head 0
                // this call removes nothing.
                q.removeFront(head);
                for (unsigned i = 0; i < size; ++i) {
                    // b is gone at the end of each pass, yet the payload is compared after the
                    // loop, so the queued command must hold its bytes itself.
                    const Bytes b = bytesOf(i);
                    RudpCommand c = i % 2 ? RudpCommand::createFragment(whole, 16, int(i % 3), 0, 1)
                                          : RudpCommand(3, R::CommandType::SEND_RELIABLE, b.data(),
                                                        int(b.size()));
                    // The place serves as the number, so the checks below can tell which command
                    // is which.
                    c.reliableSequenceNumber = int(i);
                    q.addElement(static_cast<RudpCommand&&>(c));
                }
                q.removeElementAt(gone);
                RudpCommand last(3, R::CommandType::SEND_RELIABLE, message.data(), 3);
                last.reliableSequenceNumber = 99;
                q.addElement(static_cast<RudpCommand&&>(last));
                // One taken out and one added, so the size is the same as before. With size 1 the
                // queue was empty in between.
                ASSERT_EQ(q.getSize(), size);
                // i goes over the original places and k over what is left; after the loop k is
                // size - 1, the index of the command added last.
                unsigned k = 0;
                for (unsigned i = 0; i < size; ++i) {
                    if (i == gone)
                        continue;
                    const RudpCommand& c = q[k++];
                    EXPECT_EQ(c.reliableSequenceNumber, int(i));
                    EXPECT_EQ(Bytes(c.payload, c.payload + c.payloadSize), bytesOf(i));
                }
                EXPECT_EQ(q[k].reliableSequenceNumber, 99);
                EXPECT_EQ(Bytes(q[k].payload, q[k].payload + q[k].payloadSize),
                          Bytes(message.begin(), message.begin() + 3));
            }
}

// Commands taken from behind passed-over ones leave gaps that are closed
// once: for every set of gaps in a span from the front (the commands behind
// the span untouched), across the ring's wrap, the commands moved out reach
// the other queue in order with their bytes, the ones kept keep their order
// and bytes, and the queue takes more at its back.
TEST(RudpCommandQueue, ClosingGapsKeepsTheOthersInOrder)
{
    auto bytesOf = [](unsigned i) { return Bytes(3 + i, nByte(0x40 + i)); };
    constexpr unsigned kSize = 6;
    for (unsigned head : {0u, 13u}) // 13: the 16 slots wrap
        for (unsigned end : {kSize - 2, kSize})
            for (unsigned gaps = 0; gaps < 1u << end; ++gaps) {
                SCOPED_TRACE(testing::Message()
                             << "head " << head << ", end " << end << ", gaps " << gaps);
                RudpCommandQueue q, sent;
                for (unsigned i = 0; i < head; ++i)
                    q.addElement(RudpCommand());
                q.removeFront(head);
                for (unsigned i = 0; i < kSize; ++i) {
                    const Bytes b = bytesOf(i);
                    RudpCommand c(3, R::CommandType::SEND_RELIABLE, b.data(), int(b.size()));
                    c.reliableSequenceNumber = int(i);
                    q.addElement(static_cast<RudpCommand&&>(c));
                }
                // Full length although only the first end places are set: the ones behind the span
                // stay false, and the final loop counts them as kept.
                bool gap[kSize] = {};
                for (unsigned i = 0; i < end; ++i) {
                    gap[i] = (gaps >> i & 1) != 0;
                    if (gap[i]) {
                        // Moving a command out must leave its place in q until closeGaps, since
                        // the later passes still use the original indices. With gaps 5, places 0
                        // and 2 go to sent and q ends up as 1, 3, 4, 5 and then 99.
                        ASSERT_TRUE(q.moveElementOut(i, sent));
                    }
                }
                q.closeGaps(end, gap);
                const Bytes tail = bytesOf(9);
                RudpCommand last(3, R::CommandType::SEND_RELIABLE, tail.data(), int(tail.size()));
                last.reliableSequenceNumber = 99;
                q.addElement(static_cast<RudpCommand&&>(last));
                const unsigned moved = unsigned(__builtin_popcount(gaps));
                ASSERT_EQ(sent.getSize(), moved);
                ASSERT_EQ(q.getSize(), kSize - moved + 1);
                unsigned kept = 0, out = 0;
                for (unsigned i = 0; i < kSize; ++i) {
                    // Both queues are read in step with the original order, each with its own
                    // index, so a swapped or lost command shows as a wrong number.
                    const RudpCommand& c = gap[i] ? sent[out++] : q[kept++];
                    EXPECT_EQ(c.reliableSequenceNumber, int(i));
                    EXPECT_EQ(Bytes(c.payload, c.payload + c.payloadSize), bytesOf(i));
                }
                EXPECT_EQ(q[kept].reliableSequenceNumber, 99);
                EXPECT_EQ(Bytes(q[kept].payload, q[kept].payload + q[kept].payloadSize), tail);
            }
}

TEST(RudpDatagram, CrcIsComputedWithItsFieldZero)
{
    RudpRig rig;
    rig.connect();
    const Bytes message = frame(9, Bytes{1, 2, 3});
    Bytes d = rig.serverDatagram({rudptest::reliable(0, 2, message)}, true);
    // The same bytes with the field zeroed give the CRC written.
    Bytes zeroed = d;
    zeroed[12] = zeroed[13] = zeroed[14] = zeroed[15] = 0;
    // The rig's field comes from a bit-by-bit CRC that shares no code with computeCrc, so the two
    // check each other.
    EXPECT_EQ(R::computeCrc(zeroed.data(), int(zeroed.size())), rudptest::getU32(d.data() + 12));

    Bytes flipped = d;
    // Byte 20 lies behind the 16-byte header, in the command's length field. The CRC has to be
    // checked before the commands are read for this to be logged as a wrong CRC.
    flipped[20] ^= 0x08;
    rig.peer->connection()->deliver(flipped);
    rig.service();
    EXPECT_EQ(rig.peer->getBadPacketCount(), 1);
    EXPECT_TRUE(rig.listener.logged(L"Ignored package due to wrong CRC."));
    EXPECT_TRUE(rig.listener.rawMessages.empty());

    // The intact datagram still delivers its message, so the damaged one did not use up reliable
    // number 2.
    rig.peer->connection()->deliver(d);
    rig.service();
    EXPECT_EQ(rig.peer->getBadPacketCount(), 1);
    ASSERT_EQ(rig.listener.rawMessages.size(), 1u);
}

TEST(RudpDatagram, ShortDatagramsAreDroppedAsBad)
{
    RudpRig rig;
    rig.connect();
    // Without commands these are bare headers, 12 bytes plain and 16 with a CRC; each is cut one
    // byte short below.
    const Bytes plain = rig.serverDatagram({});
    const Bytes crc = rig.serverDatagram({}, true);
    rig.peer->connection()->deliver(Bytes(plain.begin(), plain.begin() + 11));
    rig.peer->connection()->deliver(Bytes(crc.begin(), crc.begin() + 15));
    // An encrypted datagram without room for nonce and tag.
    Bytes encrypted{0, 7, 1, 0, 0, 0, 0};
    // Seven bytes of clear header and 27 more, one less than the 35 bytes rudptest::parse asks of
    // an encrypted datagram.
    encrypted.resize(34, 0);
    rig.peer->connection()->deliver(encrypted);
    rig.service();
    EXPECT_EQ(rig.peer->getBadPacketCount(), 3);
    // The smallest of each form is fine.
    rig.peer->connection()->deliver(plain);
    rig.peer->connection()->deliver(crc);
    rig.service();
    EXPECT_EQ(rig.peer->getBadPacketCount(), 3);
}

TEST(RudpDatagram, ReadingStopsAtACommandThatDoesNotFit)
{
    RudpRig rig;
    rig.connect();
    Command tooLong = rudptest::reliable(0, 3, frame(9, Bytes{2}));
    // The command claims far more bytes than the datagram has left, so the start of the next one
    // cannot be found and everything behind it is lost.
    tooLong.lengthField = 200;
    // The commands before it stand; the count is only an upper bound.
    rudptest::Header h = rig.header();
    h.countField = 3;
    rig.peer->connection()->deliver(
        rudptest::plain(h, {rudptest::reliable(0, 2, frame(9, Bytes{1})), tooLong,
                            rudptest::reliable(0, 3, frame(9, Bytes{3}))}));
    // Number 3 is still open, because neither the oversized command nor the one behind it was
    // taken. A count of 9 with a single command present does no harm.
    h.countField = 9;
    rig.peer->connection()->deliver(
        rudptest::plain(h, {rudptest::reliable(0, 3, frame(9, Bytes{4}))}));
    // Zero is written as it is, since only a negative countField stands for the true count; the
    // command behind it is then not read, and {5} does not arrive.
    h.countField = 0;
    rig.peer->connection()->deliver(
        rudptest::plain(h, {rudptest::reliable(0, 4, frame(9, Bytes{5}))}));
    rig.service();
    ASSERT_EQ(rig.listener.rawMessages.size(), 2u);
    EXPECT_EQ(rig.listener.rawMessages[0], Bytes{1});
    EXPECT_EQ(rig.listener.rawMessages[1], Bytes{4});
}
