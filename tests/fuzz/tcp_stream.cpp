// A TCP stream from a server through the frame reader, in reads of sizes the
// first input byte picks (1 to 255 bytes; 0: the whole rest at once), and
// every message it returns through the stream peer's receive path and
// dispatch. A read never takes more than the reader asked for, a returned
// message lies within the cap and is touched whole, and nothing is
// dispatched more often than messages came out.

#include "fuzz_support.h"

#include <memory>

#include "nimbra/stream_rig.h"

using namespace nimbratest;

void fuzzSeeds(FuzzSeeds& seeds)
{
    const Bytes event{0xF3, 0x04, 0x07, 0x00};
    const Bytes raw{0xF3, 0x09, 1, 2, 3};
    for (uint8_t chunk : {0, 1, 5, 9}) {
        FuzzBytes input{chunk};
        for (const Bytes& part : {pingReply(5, 6), tcpFrame(event), tcpFrame(raw)})
            input.insert(input.end(), part.begin(), part.end());
        seeds.add("frames_" + std::to_string(chunk), input);
    }
    // A frame that declares no message bytes, and one above the cap.
    seeds.add("empty_frame", FuzzBytes{0, 0xFB, 0, 0, 0, 7, 0, 1, 0xF3});
    seeds.add("huge_frame", FuzzBytes{3, 0xFB, 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 0xF3});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t chunk = fuzzTakeU8(data, size);
    // The connected peer is kept from input to input (see the end).
    static FuzzKept<StreamRig> kept;
    StreamRig& rig = kept.get([] {
        auto made = std::make_unique<StreamRig>();
        made->logger.setDebugOutputLevel(-1);
        made->listener.keepLines = false;
        made->listener.keepRecords = false;
        made->connect();
        return made;
    });
    rig.listener.dispatchCount = 0;
    TcpFrameReader reader;
    int messages = 0;
    bool sawPingOrInit = false;
    size_t at = 0;
    while (at < size) {
        const size_t n = chunk ? std::min(chunk, size - at) : size - at;
        size_t offset = 0;
        while (offset < n) {
            const int wanted = reader.wanted();
            int used = 0;
            const TcpFrameReader::Result r = reader.feed(data + at + offset, int(n - offset), used);
            FUZZ_CHECK(used >= 0 && used <= wanted && size_t(used) <= n - offset);
            offset += size_t(used);
            if (r == TcpFrameReader::BAD_FRAME)
                continue;
            if (r != TcpFrameReader::MESSAGE)
                continue;
            int length = 0;
            nByte* message = reader.takeMessage(length);
            FUZZ_CHECK(message && length > 0 && length <= TcpFrame::kMaxMessageSize);
            // In a block of its own exact size.
            std::unique_ptr<nByte[]> exact(new nByte[size_t(length)]);
            std::copy(message, message + length, exact.get());
            fuzzTouch(exact.get(), size_t(length));
            Common::MemoryManagement::deallocateArray(message);
            ++messages;
            sawPingOrInit = sawPingOrInit || exact[0] == TcpFrame::kPingMark ||
                            (length >= 2 && (exact[1] & 0x7F) == MessageType::INIT_RESPONSE);
            rig.peer->onReceiveData(exact.get(), length, 0);
            while (rig.peer->dispatchIncomingCommands()) {
            }
        }
        at += n;
    }
    FUZZ_CHECK(rig.listener.dispatchCount <= messages);
    // Every message was dispatched; a ping reply sets the clock's offset and
    // round trip, an init response or a status report may change more: the
    // next input gets a new peer after any of them.
    if (sawPingOrInit || !rig.listener.statuses.empty() ||
        rig.peer->getState() != PeerBase::CONNECTED ||
        rig.peer->countQueuedIncomingCommands() != 0 || !rig.sent().empty())
        kept.drop();
    return 0;
}
