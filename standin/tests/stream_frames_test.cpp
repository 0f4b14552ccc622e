// The stand-in's stream readers: the client's TCP frames and pings, the
// WebSocket upgrade request and the client's WebSocket frames, read at every
// split point, truncated, mutated and with refused lengths. Each piece ends
// right before an inaccessible page, under the sanitizers.

#include <gtest/gtest.h>

#include <random>

#include "common/serial_support.h"
#include "guarded_buffer.h"
#include "loop_counts.h"
#include "stream_frames.h"

using namespace standin;

namespace {

// Builds client byte streams by hand and feeds them to TcpClientReader, readUpgradeRequest and
// WebSocketReader in chunks of a chosen size. The two read functions turn whatever the readers
// return into lines of text in an Outcome, so that one stream cut in different ways can be
// compared with a single equality. The tests check the expected pieces at many chunk sizes, then
// lengths and forms that must be refused, then truncated and randomly changed streams. A
// GuardedBuffer is reused for every chunk, so a reader has to keep for itself what it still needs
// from earlier ones.
typedef std::vector<uint8_t> Bytes;

// Writes the length in the shortest of the three WebSocket forms: 4 bytes give 0x84 with the mask
// bit, 300 give 0xFE 0x01 0x2C, and 70000 need 127 followed by eight bytes, high byte first. The
// caller chooses the whole first byte, FIN and reserved bits included, so invalid frames can be
// built too.
Bytes clientFrame(uint8_t first, const Bytes& payload, bool masked = true)
{
    Bytes out{first};
    const uint8_t maskBit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        out.push_back(uint8_t(maskBit | payload.size()));
    } else if (payload.size() < 65536) {
        out.push_back(maskBit | 126);
        out.push_back(uint8_t(payload.size() >> 8));
        out.push_back(uint8_t(payload.size()));
    } else {
        out.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(uint8_t(uint64_t(payload.size()) >> shift));
    }
    const uint8_t mask[4] = {0xA1, 0x02, 0x7F, 0x33};
    if (masked)
        out.insert(out.end(), mask, mask + 4);
    // Masking XORs each byte with the mask byte at its index modulo 4, counted from the start of
    // this frame's payload.
    for (size_t i = 0; i < payload.size(); ++i)
        out.push_back(masked ? payload[i] ^ mask[i % 4] : payload[i]);
    return out;
}

const std::string kRequest = "GET /app?protocol=1.8&libid=17 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                             "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: CvBinaryV18\r\n"
                             "\r\n";

// What a reader makes of a stream cut at the given points: one line per
// piece it returned, "BAD" where it refused.
struct Outcome {
    std::vector<std::string> pieces;
    // Set on a refusal, which adds no line of its own; the pieces read before it stay in the list.
    bool bad = false;
};

// chunk must be at least 1 for a stream with bytes in it, or the loop would not advance; an empty
// stream never enters the loop.
Outcome readTcp(const Bytes& stream, size_t chunk, GuardedBuffer& guarded)
{
    TcpClientReader reader;
    Outcome out;
    for (size_t at = 0; at < stream.size() && !out.bad; at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        guarded.assign(stream.data() + at, n);
        reader.append(guarded.data(), n);
        // One chunk can complete several messages, so the reader is emptied before the next
        // append. With the whole stream in one chunk, all four pieces come out here.
        for (;;) {
            Bytes message;
            uint32_t clock = 0;
            std::string reason;
            const TcpClientReader::Result r = reader.next(message, clock, reason);
            if (r == TcpClientReader::NEED_MORE)
                break;
            if (r == TcpClientReader::BAD) {
                out.bad = true;
                break;
            }
            // The text holds the size and the last byte, so a message cut short or shifted shows
            // up without comparing its full content. An empty message gives 0, as back() on an
            // empty vector is undefined.
            out.pieces.push_back(r == TcpClientReader::PING
                                     ? "ping " + std::to_string(clock)
                                     : "message " + std::to_string(message.size()) + " " +
                                           std::to_string(message.empty() ? 0 : message.back()));
        }
    }
    return out;
}

// Works in two phases over one connection: the bytes are gathered until the upgrade request is
// complete, and from then on each chunk goes straight to the frame reader.
Outcome readWebSocket(const Bytes& stream, size_t chunk, GuardedBuffer& guarded)
{
    Bytes request;
    bool upgraded = false;
    WebSocketReader reader;
    Outcome out;
    for (size_t at = 0; at < stream.size() && !out.bad; at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        guarded.assign(stream.data() + at, n);
        if (!upgraded) {
            // The request is parsed again from its first byte with each new chunk, so the parser
            // needs no state between calls.
            request.insert(request.end(), guarded.data(), guarded.data() + n);
            UpgradeRequest upgrade;
            size_t used = 0;
            std::string reason;
            const UpgradeResult r =
                readUpgradeRequest(request.data(), request.size(), upgrade, used, reason);
            if (r == UpgradeResult::BAD) {
                out.bad = true;
                break;
            }
            if (r == UpgradeResult::NEED_MORE)
                continue;
            upgraded = true;
            out.pieces.push_back("upgrade " + upgrade.path + " " + upgrade.protocol + " " +
                                 webSocketAccept(upgrade.key));
            // The chunk that ends the request may already carry frames. The bytes after the first
            // used ones belong to the frame reader; dropping them would lose the start of the
            // frame stream.
            reader.append(request.data() + used, request.size() - used);
        } else {
            reader.append(guarded.data(), n);
        }
        for (;;) {
            Bytes payload;
            std::string reason;
            const WebSocketReader::Result r = reader.next(payload, reason);
            if (r == WebSocketReader::NEED_MORE)
                break;
            if (r == WebSocketReader::BAD) {
                out.bad = true;
                break;
            }
            // The result's number stands for the kind of piece: the expected lists below have 1
            // for a data message, 2 for a ping and 3 for a close.
            out.pieces.push_back(std::to_string(int(r)) + " " + std::to_string(payload.size()) +
                                 " " + std::to_string(payload.empty() ? 0 : payload.back()));
        }
    }
    return out;
}

// The ping's last four bytes, 0x00001234, read as 4660. The closing ping shows that the reader
// finds the next frame's start after a large message.
Bytes tcpStream()
{
    Bytes out;
    const Bytes ping{0xF0, 0, 0, 0x12, 0x34};
    const Bytes small{0xF3, 0x02, 0x64, 0x00};
    Bytes large(3000, 5);
    // A last byte unlike the rest proves that the message was read to its end.
    large.back() = 9;
    for (const Bytes& part : {ping, tcpMessageFrame(small.data(), small.size()),
                              tcpMessageFrame(large.data(), large.size()), ping})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The frame with first byte 0x02 has no FIN bit, so it opens a fragmented message, and 0x80 ends
// it. The ping between them must come out first, and the message then has 300 + 2 = 302 bytes
// ending in 9. The close frame carries 0x03E8, whose last byte is 232.
Bytes webSocketStream()
{
    Bytes out(kRequest.begin(), kRequest.end());
    Bytes big(70000, 3);
    big.back() = 4;
    for (const Bytes& f :
         {clientFrame(0x82, {0xF3, 0x02, 0x64, 0x00}), clientFrame(0x02, Bytes(300, 7)),
          clientFrame(0x89, {1, 2}), clientFrame(0x80, {8, 9}), clientFrame(0x82, big),
          clientFrame(0x88, {0x03, 0xE8})})
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

} // namespace

TEST(StreamFrames, EverySplitGivesTheSamePieces)
{
    GuardedBuffer guarded;
    const Bytes tcp = tcpStream();
    const Outcome tcpWhole = readTcp(tcp, tcp.size(), guarded);
    EXPECT_EQ(tcpWhole.pieces, (std::vector<std::string>{"ping 4660", "message 4 0",
                                                         "message 3000 9", "ping 4660"}));
    // Small chunks cut inside every frame header as well as inside the messages.
    for (size_t chunk = 1; chunk <= 64; ++chunk) {
        const Outcome o = readTcp(tcp, chunk, guarded);
        ASSERT_EQ(o.pieces, tcpWhole.pieces) << chunk;
    }
    const Bytes ws = webSocketStream();
    const Outcome wsWhole = readWebSocket(ws, ws.size(), guarded);
    ASSERT_FALSE(wsWhole.bad);
    // The accept value of the key in the WebSocket RFC's own example.
    EXPECT_EQ(wsWhole.pieces,
              (std::vector<std::string>{
                  "upgrade /app?protocol=1.8&libid=17 CvBinaryV18 s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
                  "1 4 0", "2 2 2", "1 302 9", "1 70000 4", "3 2 232"}));
    for (size_t chunk : {1, 2, 3, 5, 7, 64, 1000, 4096}) {
        const Outcome o = readWebSocket(ws, chunk, guarded);
        ASSERT_EQ(o.pieces, wsWhole.pieces) << chunk;
    }
    // The response has to name the protocol that the request asked for.
    EXPECT_NE(upgradeResponse(UpgradeRequest{"/", "dGhlIHNhbXBsZSBub25jZQ==", "CvBinaryV18"})
                  .find("Sec-WebSocket-Protocol: CvBinaryV18\r\n"),
              std::string::npos);
}

TEST(StreamFrames, RefusedLengthsAndForms)
{
    GuardedBuffer guarded;
    struct TcpCase {
        Bytes stream;
        bool bad;
    };
    // The length counts the seven header bytes too: 8 means one message byte. 0x00080008 is
    // 524296, which leaves 524289 message bytes, one more than 512 KiB.
    const TcpCase tcpCases[] = {
        {{0xFB, 0, 0, 0, 7, 0, 1}, true},             // no message bytes
        {{0xFB, 0, 0, 0, 0, 0, 1}, true},             // a length below the header
        {{0xFB, 0, 8, 0, 8, 0, 1}, true},             // above the cap
        {{0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}, true}, // far above it
        {{0xF3, 0x02}, true},                         // no frame at all
        {{0xFB, 0, 0, 0, 8, 0, 1, 0xF3}, false},
    };
    for (const TcpCase& c : tcpCases)
        EXPECT_EQ(readTcp(c.stream, c.stream.size(), guarded).bad, c.bad);

    const Bytes request(kRequest.begin(), kRequest.end());
    // Puts the frame behind a valid upgrade request, so that a refusal comes from the frame and
    // not from the request.
    auto ws = [&](const Bytes& frame) {
        Bytes s = request;
        s.insert(s.end(), frame.begin(), frame.end());
        return readWebSocket(s, s.size(), guarded).bad;
    };
    EXPECT_TRUE(ws(clientFrame(0x82, {1, 2}, false))); // unmasked
    EXPECT_TRUE(ws(clientFrame(0x80, {1})));           // continuation of nothing
    EXPECT_TRUE(ws(clientFrame(0x09, {1})));           // fragmented control frame
    EXPECT_TRUE(ws(clientFrame(0x89, Bytes(126, 0)))); // control frame above 125
    EXPECT_TRUE(ws(clientFrame(0xC2, {1})));           // reserved bit
    EXPECT_TRUE(ws(clientFrame(0x83, {1})));           // unknown opcode
    // The length is 2^63 - 1, the largest with a clear top bit, and neither mask nor payload
    // follows. The refusal must come from the length alone, before anything is added to it or
    // reserved for it.
    EXPECT_TRUE(ws(Bytes{0x82, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes overCap = clientFrame(0x82, {});
    overCap[1] = 0x80 | 127;
    // The eight length bytes go between the 127 marker and the mask, giving 0x80001 = 524289. No
    // payload follows, so a reader that waited for it would not report the frame as bad.
    overCap.insert(overCap.begin() + 2, {0, 0, 0, 0, 0, 8, 0, 1});
    EXPECT_TRUE(ws(overCap)); // one byte above 512 KiB
    EXPECT_FALSE(ws(clientFrame(0x82, {1})));

    // A message of exactly the cap in two fragments with a ping between them
    // is read whole; one byte more is refused, ping or not.
    for (const size_t extra : {size_t(0), size_t(1)}) {
        // The first fragment leaves room for 100 bytes and the ping has 125, so a reader that
        // counted the ping towards the message would refuse even the case that fits.
        const size_t first = kMaxStreamMessage - 100;
        Bytes s = request;
        for (const Bytes& f : {clientFrame(0x02, Bytes(first, 6)), clientFrame(0x89, Bytes(125, 1)),
                               clientFrame(0x80, Bytes(kMaxStreamMessage - first + extra, 7))})
            s.insert(s.end(), f.begin(), f.end());
        const Outcome o = readWebSocket(s, s.size(), guarded);
        EXPECT_EQ(o.bad, extra == 1);
        if (extra == 0) {
            // The pieces are the upgrade, the ping and the joined message; the ping is second
            // because the message is complete only with its last fragment.
            ASSERT_EQ(o.pieces.size(), 3u);
            EXPECT_EQ(o.pieces[1], "2 125 1");
            EXPECT_EQ(o.pieces[2], "1 " + std::to_string(kMaxStreamMessage) + " 7");
        }
    }

    // Upgrade requests that are not one.
    for (const std::string& text :
         {std::string("POST / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: x\r\n\r\n"),
          std::string("GET / HTTP/1.1\r\nSec-WebSocket-Key: x\r\n\r\n"),
          std::string("GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"),
          std::string("GET  HTTP/1.1\r\n\r\n"), std::string(9000, 'a')}) {
        const Bytes b(text.begin(), text.end());
        // The 9000 letters never reach a blank line, so they must be refused for their size
        // instead of being waited on. The output is cut to 40 characters for their sake.
        EXPECT_TRUE(readWebSocket(b, b.size(), guarded).bad) << text.substr(0, 40);
    }
}

TEST(StreamFrames, TruncatedAndMutatedStreams)
{
    GuardedBuffer guarded;
    // The fixed seed makes each run try the same sequence of changes, so a failure can be
    // repeated.
    std::mt19937 random(9093);
    const Bytes tcp = tcpStream();
    Bytes ws = webSocketStream();
    // The first four frames take 10 + 308 + 8 + 8 = 334 bytes. The other 66 are the big frame's 14
    // header bytes and 52 of its payload, so the stream ends inside a frame.
    ws.resize(kRequest.size() + 400); // the big frame is left out of the loops
    // The outcomes are not compared: a cut stream may just wait for more. What counts here is that
    // no read runs past the bytes given.
    for (size_t n = 0; n <= tcp.size(); ++n)
        readTcp(Bytes(tcp.begin(), tcp.begin() + long(n)), 13, guarded);
    for (size_t n = 0; n <= ws.size(); ++n)
        readWebSocket(Bytes(ws.begin(), ws.begin() + long(n)), 29, guarded);
    int tcpRefused = 0, wsRefused = 0;
    const int loops = loopCount(100000);
    for (int i = 0; i < loops; ++i) {
        // Each round changes a fresh copy, so changes do not pile up over the rounds.
        Bytes t = tcp;
        serialtest::mutate(t, random);
        tcpRefused += readTcp(t, 1 + random() % 200, guarded).bad;
        Bytes w = ws;
        serialtest::mutate(w, random);
        wsRefused += readWebSocket(w, 1 + random() % 200, guarded).bad;
    }
    std::printf("[          ] refused: %d TCP streams, %d WebSocket streams of %d\n", tcpRefused,
                wsRefused, loops);
    // At least one refusal of each kind shows that the changes reach the readers' checks and do
    // not just leave streams waiting for more.
    EXPECT_GT(tcpRefused, 0);
    EXPECT_GT(wsRefused, 0);
}
