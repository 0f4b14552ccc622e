// A client's bytes as the stand-in reads a WebSocket connection: the HTTP
// upgrade request, then WebSocket frames, cut into reads at the sizes the
// first input byte picks (0: all at once). A request taken as complete ends
// inside the input; a message or control payload lies within the cap; the
// reader never returns more payload bytes than it was given.

#include "fuzz_support.h"

#include "stream_frames.h"

#include <cstring>

using namespace standin;

namespace {

// A masked client frame.
FuzzBytes clientFrame(uint8_t first, const FuzzBytes& payload)
{
    FuzzBytes out{first};
    if (payload.size() < 126) {
        out.push_back(uint8_t(0x80 | payload.size()));
    } else {
        out.push_back(0x80 | 126);
        out.push_back(uint8_t(payload.size() >> 8));
        out.push_back(uint8_t(payload.size()));
    }
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    out.insert(out.end(), mask, mask + 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out.push_back(payload[i] ^ mask[i % 4]);
    return out;
}

const char kRequest[] = "GET /app?protocol=1.8 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: "
                        "websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                        "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: CvBinaryV18\r\n\r\n";

} // namespace

void fuzzSeeds(FuzzSeeds& seeds)
{
    for (uint8_t chunk : {0, 1, 7}) {
        FuzzBytes input{chunk};
        input.insert(input.end(), kRequest, kRequest + sizeof kRequest - 1);
        for (const FuzzBytes& f :
             {clientFrame(0x82, {0xF3, 0x02, 0x64, 0x00}), clientFrame(0x02, FuzzBytes(200, 7)),
              clientFrame(0x80, {1, 2, 3}), clientFrame(0x89, {9}), clientFrame(0x88, {3, 0xE8})})
            input.insert(input.end(), f.begin(), f.end());
        seeds.add("session_" + std::to_string(chunk), input);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t chunk = fuzzTakeU8(data, size);
    // Kept for its storage only.
    static ByteVector request;
    request.clear();
    UpgradeRequest upgrade;
    WebSocketReader reader;
    bool upgraded = false;
    size_t given = 0, returned = 0;
    for (size_t at = 0; at < size;) {
        const size_t n = chunk ? std::min(chunk, size - at) : size - at;
        if (!upgraded) {
            request.insert(request.end(), data + at, data + at + n);
            // The reader finds a request whole only at a line's end or refuses
            // it at 8 KiB: reads with neither say NEED_MORE again (and asking
            // after each byte costs the square of the request's length).
            if (std::memchr(data + at, '\n', n) == nullptr && request.size() < 8192) {
                at += n;
                continue;
            }
            size_t used = 0;
            std::string reason;
            const UpgradeResult r =
                readUpgradeRequest(request.data(), request.size(), upgrade, used, reason);
            if (r == UpgradeResult::BAD)
                return 0;
            if (r == UpgradeResult::DONE) {
                FUZZ_CHECK(used <= request.size() && !upgrade.key.empty());
                (void)webSocketAccept(upgrade.key);
                upgraded = true;
                reader.append(request.data() + used, request.size() - used);
                given += request.size() - used;
            }
        } else {
            reader.append(data + at, n);
            given += n;
        }
        at += n;
        for (;;) {
            ByteVector payload;
            std::string reason;
            const WebSocketReader::Result r = reader.next(payload, reason);
            if (r == WebSocketReader::NEED_MORE)
                break;
            if (r == WebSocketReader::BAD || r == WebSocketReader::CLOSE)
                return 0;
            FUZZ_CHECK(payload.size() <= kMaxStreamMessage);
            fuzzTouch(payload.data(), payload.size());
            returned += payload.size();
            FUZZ_CHECK(returned <= given);
        }
    }
    return 0;
}
