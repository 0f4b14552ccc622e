#pragma once
// The server side of the stream forms, portable and free of sockets: the
// client's TCP frames (message frames and 5-byte pings), the WebSocket
// upgrade request, and the client's WebSocket frames; and the writers of
// what the server sends back. Every length read is checked before use.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

typedef std::vector<uint8_t> ByteVector;

// The largest message a stream carries either way.
constexpr size_t kMaxStreamMessage = 512 * 1024;

// What the client sends over TCP, one piece per call of next().
class TcpClientReader {
public:
    enum Result { NEED_MORE, MESSAGE, PING, BAD };

    void append(const uint8_t* data, size_t size);
    // MESSAGE: the message without its 7-byte header in message; PING: the
    // client's clock in clientTime; BAD: the stream is out of step (unknown
    // first byte, frame length below 8 or above the cap), reason says how.
    Result next(ByteVector& message, uint32_t& clientTime, std::string& reason);

private:
    ByteVector mBuffer;
    size_t mStart = 0;
};

// A message frame (0xFB, length, channel 0, reliable) around a message.
ByteVector tcpMessageFrame(const uint8_t* message, size_t size);
// The 9-byte ping reply.
ByteVector tcpPingReply(uint32_t serverTime, uint32_t clientTime);

struct UpgradeRequest {
    std::string path;
    std::string key;      // Sec-WebSocket-Key
    std::string protocol; // Sec-WebSocket-Protocol, as the client sent it
};

// An HTTP upgrade request up to its blank line. NEED_MORE until the blank
// line is there (BAD above 8 KiB); BAD for anything but a GET upgrading to
// websocket with a key. used is the length of the request.
enum class UpgradeResult { NEED_MORE, DONE, BAD };
UpgradeResult readUpgradeRequest(const uint8_t* data, size_t size, UpgradeRequest& out,
                                 size_t& used, std::string& reason);
// The 101 answer, naming the protocol the client asked for.
std::string upgradeResponse(const UpgradeRequest& request);
// base64(SHA-1(key + the WebSocket GUID)).
std::string webSocketAccept(const std::string& key);

// The client's WebSocket frames (masked), joined into messages.
class WebSocketReader {
public:
    enum Result { NEED_MORE, MESSAGE, PING, CLOSE, BAD };

    void append(const uint8_t* data, size_t size);
    // MESSAGE: a whole binary or text message in payload; PING: a ping
    // frame's payload (answered with a pong); CLOSE: the client closes; BAD:
    // a frame that breaks the protocol or a message above the cap.
    Result next(ByteVector& payload, std::string& reason);

private:
    ByteVector mBuffer;
    size_t mStart = 0;
    ByteVector mMessage;
    bool mInMessage = false;
};

// An unmasked server frame: opcode 2 binary, 8 close, 10 pong.
ByteVector webSocketFrame(uint8_t opcode, const uint8_t* payload, size_t size);

} // namespace standin
