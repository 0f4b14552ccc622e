// The TCP frame reader fed a stream cut at every point, frames of refused
// lengths, and damaged streams through the reader and the stream peer's
// receive path; WebSocket messages, whole and damaged, through the peer.

#include <gtest/gtest.h>

#include <random>

#include "common/serial_support.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "message_samples.h"
#include "stream_rig.h"

using namespace nimbratest;

namespace {

// Feeds a stream in chunks of the given sizes (cycling); every message that
// comes out, or "BAD" for a refused frame.
std::vector<Bytes> readStream(const Bytes& stream, const std::vector<int>& chunks,
                              int* refused = nullptr)
{
    TcpFrameReader reader;
    std::vector<Bytes> out;
    size_t at = 0, k = 0;
    GuardedBuffer guarded;
    while (at < stream.size()) {
        // The sizes must not be empty, and at least one must be above 0, or the stream never
        // advances. The last read is cut to what is left: {cut, whole size} gives one read of cut
        // bytes and one of all the rest.
        size_t n = size_t(chunks[k++ % chunks.size()]);
        if (n > stream.size() - at)
            n = stream.size() - at;
        // What one recv returned, ending at an inaccessible page.
        guarded.assign(Bytes(stream.begin() + long(at), stream.begin() + long(at + n)));
        size_t offset = 0;
        while (offset < n) {
            int used = 0;
            const TcpFrameReader::Result r =
                reader.feed(guarded.data() + offset, int(n - offset), used);
            offset += size_t(used);
            if (r == TcpFrameReader::MESSAGE) {
                int length = 0;
                nByte* message = reader.takeMessage(length);
                out.emplace_back(message, message + length);
                // takeMessage hands over the array, so it is freed here once its bytes are copied.
                Common::MemoryManagement::deallocateArray(message);
            } else if (r == TcpFrameReader::BAD_FRAME && refused) {
                ++*refused;
            }
            // Without a byte used or a message finished, the same call would repeat for good, so
            // the rest of this read is given up. A finished message counts as progress even when
            // no byte was used.
            if (used == 0 && r != TcpFrameReader::MESSAGE)
                break;
        }
        at += n;
    }
    return out;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(TcpFrameReader, ReassemblesAtEverySplit)
{
    // The ping goes into the stream without tcpFrame, yet must come out as a message like the
    // others. With one at each end, the reader has to change between the two forms in both
    // directions.
    const Bytes ping = pingReply(0x01020304, 0xA0B0C0D0);
    const Bytes small = Bytes{0xF3, 0x04, 0x07, 0x00};
    Bytes large(3000);
    // 13 is odd, so any 256 bytes in a row hold every byte value, 0xFB that starts a frame header
    // included: the reader must go by the length, not by the bytes. A lost or moved byte also
    // shows in the comparison.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = nByte(i * 13);
    const Bytes stream = concat({ping, tcpFrame(small), tcpFrame(large), ping});
    const std::vector<Bytes> want = {ping, small, large, ping};

    // Three frames in one read, and one read of everything.
    EXPECT_EQ(readStream(concat({tcpFrame(small), tcpFrame(small), tcpFrame(small)}), {65536}),
              (std::vector<Bytes>{small, small, small}));
    EXPECT_EQ(readStream(stream, {int(stream.size())}), want);
    // A ping reply in 1 to 9 reads comes out once, whole.
    for (int chunk = 1; chunk <= 9; ++chunk)
        EXPECT_EQ(readStream(ping, {chunk}), std::vector<Bytes>{ping}) << chunk;
    // The stream cut in two at every byte, and in reads of every size up to 40.
    for (size_t cut = 1; cut < stream.size(); ++cut)
        ASSERT_EQ(readStream(stream, {int(cut), int(stream.size())}), want) << cut;
    for (int chunk = 1; chunk <= 40; ++chunk)
        ASSERT_EQ(readStream(stream, {chunk}), want) << chunk;
}

TEST(TcpFrameReader, RefusesFramesOfNoOrTooManyBytes)
{
    struct Case {
        uint32_t total;
        bool refused;
    };
    const uint32_t cap = uint32_t(TcpFrame::kMaxMessageSize);
    // The total counts the 7 header bytes, the cap only the message: 7 would carry nothing, 8
    // carries one byte, and cap + 7 is the largest frame taken. 0xFFFFFFFF would be -1 as a signed
    // int.
    for (const Case c : {Case{0, true}, Case{6, true}, Case{7, true}, Case{8, false},
                         Case{cap + 7, false}, Case{cap + 8, true}, Case{0xFFFFFFFF, true}}) {
        TcpFrameReader reader;
        // The total follows 0xFB with its highest byte first: 8 is sent as 0, 0, 0, 8.
        const Bytes header{0xFB,
                           nByte(c.total >> 24),
                           nByte(c.total >> 16),
                           nByte(c.total >> 8),
                           nByte(c.total),
                           0,
                           1};
        int used = 0;
        // The seven bytes are the header alone, so a bad length must be refused before any of the
        // message has come.
        const TcpFrameReader::Result r = reader.feed(header.data(), 7, used);
        EXPECT_EQ(r, c.refused ? TcpFrameReader::BAD_FRAME : TcpFrameReader::NEED_MORE) << c.total;
        // After a refusal the reader wants a whole header again; otherwise it wants the message, 1
        // byte for a total of 8.
        EXPECT_EQ(reader.wanted(), c.refused ? 7 : int(c.total - 7)) << c.total;
    }
}

TEST(TcpFrameReader, DamagedStreamsThroughTheReaderAndThePeer)
{
    // The fixed seed makes a failure repeatable, but the WebSocket round goes on in the sequence
    // where the TCP round stopped, so it cannot be replayed alone.
    std::mt19937 random(4530);
    serialtest::ValueGenerator generate(4530, Common::SerializationProtocol::COMPACT);
    std::vector<Bytes> messages;
    for (nByte type : {MessageType::INIT_RESPONSE, MessageType::OPERATION_RESPONSE,
                       MessageType::INTERNAL_OPERATION_RESPONSE, MessageType::EVENT,
                       MessageType::MESSAGE, MessageType::RAW_MESSAGE}) {
        for (int i = 0; i < 4; ++i) {
            Bytes body;
            if (makeBody(Common::SerializationProtocol::COMPACT, type, generate, random, body))
                messages.push_back(frame(type, body));
        }
    }
    const Bytes ping = pingReply(77, 88);
    const int loops = loopCount(100000);
    for (const nByte protocol : {ConnectionProtocol::TCP, ConnectionProtocol::WS}) {
        StreamRig rig(protocol);
        rig.connect();
        rig.logger.setDebugOutputLevel(-1);
        rig.listener.keepLines = false;
        rig.listener.keepRecords = false;
        GuardedBuffer guarded;
        int refused = 0;
        auto feedPeer = [&](const Bytes& bytes) {
            if (protocol == ConnectionProtocol::TCP) {
                // Through the reader, as the transport hands messages on.
                TcpFrameReader reader;
                // Each input gets a new reader, so half a frame left by one cannot swallow the
                // start of the next.
                size_t at = 0;
                while (at < bytes.size()) {
                    int used = 0;
                    const TcpFrameReader::Result r =
                        reader.feed(bytes.data() + at, int(bytes.size() - at), used);
                    at += size_t(used);
                    if (r == TcpFrameReader::BAD_FRAME) {
                        // The rest of a stream is dropped after a refused frame, so one input adds
                        // at most one to the count.
                        ++refused;
                        break;
                    }
                    if (r == TcpFrameReader::MESSAGE) {
                        int length = 0;
                        nByte* m = reader.takeMessage(length);
                        // The peer sees only this guarded copy, where a read past the message's
                        // end faults at once.
                        guarded.assign(Bytes(m, m + length));
                        Common::MemoryManagement::deallocateArray(m);
                        rig.peer->onReceiveData(guarded.data(), int(guarded.size()), 0);
                    }
                }
            } else {
                guarded.assign(bytes);
                rig.peer->onReceiveData(guarded.data(), int(guarded.size()), 0);
            }
            // Dispatching until nothing is left runs the damaged content through the listener now,
            // not during a later input.
            while (rig.peer->dispatchIncomingCommands()) {
            }
            // An input may end the connection; the next one must meet a connected peer again.
            if (rig.peer->getState() != PeerBase::CONNECTED)
                rig.connect();
        };
        // Over TCP most samples hold two frames, so a cut in the second still delivers the first.
        // Over WebSocket a ping takes the message's place when i is a multiple of 7; with 24
        // messages, i = 24 still reaches messages[0], as 24 % 7 is 3.
        auto sample = [&](size_t i) {
            const Bytes& m = messages[i % messages.size()];
            if (protocol != ConnectionProtocol::TCP)
                return i % 7 == 0 ? ping : m;
            return i % 7 == 0 ? concat({ping, tcpFrame(m)}) : concat({tcpFrame(m), tcpFrame(m)});
        };
        // Every truncation.
        for (size_t i = 0; i < messages.size(); ++i) {
            const Bytes whole = sample(i);
            // Runs from the empty input to the undamaged sample: 10 bytes make 11 inputs.
            for (size_t n = 0; n <= whole.size(); ++n)
                feedPeer(Bytes(whole.begin(), whole.begin() + long(n)));
        }
        // Mutations.
        for (int i = 0; i < loops; ++i) {
            Bytes b = sample(size_t(random()));
            serialtest::mutate(b, random);
            feedPeer(b);
        }
        std::printf("[          ] %s: %d messages dispatched, %d frames refused\n",
                    protocol == ConnectionProtocol::TCP ? "TCP" : "WebSocket",
                    rig.listener.dispatchCount, refused);
        // Guards against a run that passes only because the peer dropped everything.
        EXPECT_GT(rig.listener.dispatchCount, 0);
        if (protocol == ConnectionProtocol::TCP) {
            EXPECT_GT(refused, 0);
        }
    }
}
