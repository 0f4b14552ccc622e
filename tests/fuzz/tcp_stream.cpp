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
    StreamRig rig;
    rig.logger.setDebugOutputLevel(-1);
    rig.listener.keepLines = false;
    rig.listener.keepRecords = false;
    rig.connect();
    TcpFrameReader reader;
    int messages = 0;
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
            rig.peer->onReceiveData(exact.get(), length, 0);
            while (rig.peer->dispatchIncomingCommands()) {
            }
        }
        at += n;
    }
    FUZZ_CHECK(rig.listener.dispatchCount <= messages);
    return 0;
}
