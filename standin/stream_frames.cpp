/*
 * Turns the bytes of a client's stream into messages and builds the bytes that go back, for TCP
 * framing and for WebSocket, without touching a socket. Both readers work alike: append() buffers
 * what was received and next() takes one piece per call, moving a start offset instead of erasing,
 * so the caller repeats next() until it asks for more. A WebSocket stream first passes through
 * readUpgradeRequest() and upgradeResponse(), and the bytes behind the request belong to the frame
 * reader. BAD is final for a stream: nothing here searches for the next frame boundary.
 */
#include "stream_frames.h"

#include <algorithm>

#include <cstring>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace standin {

namespace {

// The caller must have checked that four bytes are there. Each byte is widened before its shift,
// because a plain uint8_t becomes a signed int and a top byte of 0x80 or more would not fit at <<
// 24.
uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void putBigEndian32(ByteVector& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Drops what was read once it is most of the buffer.
void compact(ByteVector& buffer, size_t& start)
{
    // Both conditions keep the copying cheap: fewer bytes are moved than are dropped. With 5000 of
    // 9000 bytes read, the other 4000 move to the front; with 5000 of 12000 the buffer stays as it
    // is. Pointers into the buffer end here, so only append() calls this, not next().
    if (start > 4096 && start * 2 > buffer.size()) {
        buffer.erase(buffer.begin(), buffer.begin() + long(start));
        start = 0;
    }
}

std::string lower(std::string s)
{
    // ASCII letters only, so the result does not depend on the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s)
{
    // For a string of blanks a reaches b and the result is empty.
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

constexpr size_t kMaxUpgradeRequest = 8192;

} // namespace

// TCP

void TcpClientReader::append(const uint8_t* data, size_t size)
{
    compact(mBuffer, mStart);
    mBuffer.insert(mBuffer.end(), data, data + size);
}

// NEED_MORE leaves mStart where it was, so the same frame is looked at from its first byte again
// once more data is in.
TcpClientReader::Result TcpClientReader::next(ByteVector& message, uint32_t& clientTime,
                                              std::string& reason)
{
    const size_t left = mBuffer.size() - mStart;
    if (left < 1)
        return NEED_MORE;
    const uint8_t* p = mBuffer.data() + mStart;
    if (p[0] == 0xF0) {
        if (left < 5)
            return NEED_MORE;
        clientTime = bigEndian32(p + 1);
        mStart += 5;
        return PING;
    }
    if (p[0] != 0xFB) {
        reason = "a frame starting " + std::to_string(p[0]);
        return BAD;
    }
    if (left < 7)
        return NEED_MORE;
    const uint32_t total = bigEndian32(p + 1);
    // The length counts the 7 header bytes, so a 3-byte message has total 10. The test for <= 7
    // must come first: total - 7 is unsigned and would wrap for smaller values. Checking before
    // the wait below means that a huge length is refused at once instead of being buffered for.
    if (total <= 7 || total - 7 > kMaxStreamMessage) {
        reason = "a frame of length " + std::to_string(total);
        return BAD;
    }
    if (left < total)
        return NEED_MORE;
    // Bytes 5 and 6, the channel and the reliable flag, are skipped unread.
    message.assign(p + 7, p + total);
    mStart += total;
    return MESSAGE;
}

ByteVector tcpMessageFrame(const uint8_t* message, size_t size)
{
    ByteVector out{0xFB};
    putBigEndian32(out, uint32_t(size + 7));
    out.push_back(0);
    out.push_back(1);
    out.insert(out.end(), message, message + size);
    return out;
}

ByteVector tcpPingReply(uint32_t serverTime, uint32_t clientTime)
{
    // The client's own clock goes back unchanged behind the server's.
    ByteVector out{0xF0};
    putBigEndian32(out, serverTime);
    putBigEndian32(out, clientTime);
    return out;
}

// WebSocket upgrade

UpgradeResult readUpgradeRequest(const uint8_t* data, size_t size, UpgradeRequest& out,
                                 size_t& used, std::string& reason)
{
    used = 0;
    // A request that comes a few bytes at a time is looked at again with
    // every read: only a whole one is copied.
    static const uint8_t kBlankLine[] = {'\r', '\n', '\r', '\n'};
    // The cap includes the blank line: a request of exactly 8192 bytes passes, and 8192 bytes
    // without a blank line are BAD. A longer buffer is searched only up to the cap.
    const uint8_t* limit = data + (size < kMaxUpgradeRequest ? size : kMaxUpgradeRequest);
    const uint8_t* blank = std::search(data, limit, kBlankLine, kBlankLine + 4);
    if (blank == limit) {
        if (size < kMaxUpgradeRequest)
            return UpgradeResult::NEED_MORE;
        reason = "an upgrade request above 8 KiB";
        return UpgradeResult::BAD;
    }
    const size_t end = size_t(blank - data);
    // The copy keeps the blank line, so every line in it, the last header too, ends in \r\n and
    // the searches for line ends below cannot fail.
    const std::string text(reinterpret_cast<const char*>(data), end + 4);
    used = end + 4;
    size_t lineEnd = text.find("\r\n");
    const std::string requestLine = text.substr(0, lineEnd);
    if (requestLine.compare(0, 4, "GET ") != 0) {
        reason = "not a GET request";
        return UpgradeResult::BAD;
    }
    // In "GET /chat HTTP/1.1" the search from 4 finds the space at 9, and the path is the 5
    // characters between. A space right at 4 means an empty path.
    const size_t pathEnd = requestLine.find(' ', 4);
    if (pathEnd == std::string::npos || pathEnd == 4) {
        reason = "a request line without a path";
        return UpgradeResult::BAD;
    }
    // Clears what an earlier call may have left in out.
    out = UpgradeRequest();
    out.path = requestLine.substr(4, pathEnd - 4);
    bool upgrade = false;
    size_t at = lineEnd + 2;
    // Without headers, lineEnd equals end and at starts beyond it, so the loop is skipped and the
    // missing upgrade is refused below.
    while (at < end) {
        lineEnd = text.find("\r\n", at);
        const std::string line = text.substr(at, lineEnd - at);
        at = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string value = trim(line.substr(colon + 1));
        // Names compare in lower case, and a repeated header replaces the value before it.
        if (name == "upgrade")
            upgrade = lower(value) == "websocket";
        else if (name == "sec-websocket-key")
            out.key = value;
        else if (name == "sec-websocket-protocol")
            out.protocol = value;
    }
    if (!upgrade || out.key.empty() || out.key.size() > 64) {
        reason = "no websocket upgrade with a key";
        return UpgradeResult::BAD;
    }
    return UpgradeResult::DONE;
}

std::string webSocketAccept(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // 20 digest bytes make 7 groups of 4 characters, 28 in all, and the encoder adds a terminating
    // null, hence 29. The count it returns leaves the null out.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), size_t(n));
}

std::string upgradeResponse(const UpgradeRequest& request)
{
    std::string out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                      webSocketAccept(request.key) + "\r\n";
    if (!request.protocol.empty())
        out += "Sec-WebSocket-Protocol: " + request.protocol + "\r\n";
    return out + "\r\n";
}

// WebSocket frames

void WebSocketReader::append(const uint8_t* data, size_t size)
{
    compact(mBuffer, mStart);
    mBuffer.insert(mBuffer.end(), data, data + size);
}

// Loops over frames that complete nothing for the caller, such as fragments and pongs, until there
// is a piece to return or the buffer runs short.
WebSocketReader::Result WebSocketReader::next(ByteVector& payload, std::string& reason)
{
    for (;;) {
        const size_t left = mBuffer.size() - mStart;
        if (left < 2)
            return NEED_MORE;
        const uint8_t* p = mBuffer.data() + mStart;
        const bool fin = (p[0] & 0x80) != 0;
        const uint8_t opcode = p[0] & 0x0F;
        if (p[0] & 0x70) {
            reason = "reserved bits set";
            return BAD;
        }
        if (!(p[1] & 0x80)) {
            reason = "an unmasked client frame";
            return BAD;
        }
        // Values up to 125 are the length itself; 126 and 127 say that it follows in 2 or 8 bytes,
        // high byte first.
        uint64_t length = p[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (left < 4)
                return NEED_MORE;
            length = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (length == 127) {
            if (left < 10)
                return NEED_MORE;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | p[2 + i];
            header = 10;
        }
        const bool control = opcode >= 8;
        if (control && (length > 125 || !fin)) {
            reason = "a control frame that is fragmented or above 125 bytes";
            return BAD;
        }
        // A control frame may come between the fragments of a message: it is
        // a piece of its own and adds nothing to the message being joined.
        const size_t joined = control ? 0 : mMessage.size();
        // Testing length alone first keeps the sum from wrapping, as a client can announce nearly
        // 2^64. With 500000 bytes joined, a frame of 30000 exceeds the cap of 524288 and is
        // refused before its payload is awaited.
        if (length > kMaxStreamMessage || joined + length > kMaxStreamMessage) {
            reason = "a message above the cap";
            return BAD;
        }
        if (left < header + 4 + length)
            return NEED_MORE;
        const uint8_t* mask = p + header;
        const uint8_t* body = mask + 4;
        ByteVector data(body, body + length);
        // XOR with the repeating 4-byte mask undoes itself: 0x7F under mask byte 0x37 gives 0x48.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] ^= mask[i % 4];
        mStart += header + 4 + size_t(length);
        switch (opcode) {
        case 0x0: // continuation
            if (!mInMessage) {
                reason = "a continuation outside a message";
                return BAD;
            }
            mMessage.insert(mMessage.end(), data.begin(), data.end());
            break;
        case 0x1:
        case 0x2:
            if (mInMessage) {
                reason = "a new message inside a fragmented one";
                return BAD;
            }
            mMessage = data;
            // Set for a single-frame message too; the fin branch below clears it again.
            mInMessage = true;
            break;
        case 0x8:
            payload = data;
            return CLOSE;
        case 0x9:
            payload = data;
            return PING;
        case 0xA:
            // Goes on with the outer loop and so past the fin test: a pong has fin set and would
            // otherwise end a message still being joined.
            continue; // a pong needs nothing
        default:
            reason = "opcode " + std::to_string(opcode);
            return BAD;
        }
        if (fin) {
            // The swap hands the joined bytes over without a copy but leaves the caller's old
            // content in mMessage, so it must be cleared.
            payload.swap(mMessage);
            mMessage.clear();
            mInMessage = false;
            return MESSAGE;
        }
    }
}

ByteVector webSocketFrame(uint8_t opcode, const uint8_t* payload, size_t size)
{
    // The top bit is fin: each message leaves as one frame. The length takes the shortest form, so
    // 300 is written as 126, 0x01, 0x2C, and its clear top bit marks the frame as unmasked.
    ByteVector out{uint8_t(0x80 | opcode)};
    if (size < 126) {
        out.push_back(uint8_t(size));
    } else if (size < 65536) {
        out.push_back(126);
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(uint8_t(uint64_t(size) >> shift));
    }
    out.insert(out.end(), payload, payload + size);
    return out;
}

} // namespace standin
