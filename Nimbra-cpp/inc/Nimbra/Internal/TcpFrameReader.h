#pragma once
// Reassembles the service's TCP stream into whole messages, whatever the
// reads cut it into: a 9-byte ping reply (first byte 0xF0) comes out as it
// stands, a message frame (7-byte header with the big-endian frame length in
// bytes 1-4) comes out as its message without the header. Portable: the TCP
// transport feeds it what recv returned, the fuzz build feeds it chunks.

#include "Nimbra/Internal/NimbraConnect.h"

namespace Corvane::Nimbra::Internal {

namespace TcpFrame {
constexpr int kHeaderSize = 7;
constexpr int kPingSize = 5;
constexpr int kPingReplySize = 9;
constexpr nByte kMessageMark = 0xFB;
constexpr nByte kPingMark = 0xF0;
// The largest message a frame may carry; a longer one is a damaged stream.
constexpr int kMaxMessageSize = 512 * 1024;
} // namespace TcpFrame

class TcpFrameReader {
public:
    enum Result { NEED_MORE, MESSAGE, BAD_FRAME };

    TcpFrameReader() = default;
    ~TcpFrameReader();
    TcpFrameReader(const TcpFrameReader&) = delete;
    TcpFrameReader& operator=(const TcpFrameReader&) = delete;

    // Bytes the current piece (header, ping reply or body) still needs; a
    // read should ask for no more, so that nothing of the next message is
    // taken.
    int wanted() const;
    // Takes at most wanted() bytes of data (used says how many). MESSAGE: a
    // message is complete, takeMessage hands it over. BAD_FRAME: the frame
    // length is below 8 or the message above the cap; nothing was allocated
    // for it and the reader starts over.
    Result feed(const nByte* data, int size, int& used);
    // The completed message in a counted array (MemoryManagement::
    // allocateArray) the caller frees; null when none is complete.
    nByte* takeMessage(int& length);
    // Drops a partial message.
    void reset();
    // Whether part of a message has been read.
    bool isPartial() const { return mHeaderFill > 0; }

private:
    nByte mHeader[TcpFrame::kPingReplySize] = {};
    int mHeaderFill = 0;
    nByte* mBody = nullptr;
    int mBodySize = 0;
    int mBodyFill = 0;
    nByte* mDone = nullptr;
    int mDoneSize = 0;
};

} // namespace Corvane::Nimbra::Internal
