#include "Nimbra/Internal/TcpFrameReader.h"

#include <cstring>

#include "Common/MemoryManagement.h"

namespace Corvane::Nimbra::Internal {

namespace MM = Common::MemoryManagement;
using namespace TcpFrame;

TcpFrameReader::~TcpFrameReader()
{
    reset();
}

void TcpFrameReader::reset()
{
    MM::deallocateArray(mBody);
    MM::deallocateArray(mDone);
    mBody = mDone = nullptr;
    mBodySize = mBodyFill = mDoneSize = mHeaderFill = 0;
}

int TcpFrameReader::wanted() const
{
    if (mBody)
        return mBodySize - mBodyFill;
    if (mHeaderFill < kHeaderSize)
        return kHeaderSize - mHeaderFill;
    return kPingReplySize - mHeaderFill; // only a ping reply is read past its header
}

nByte* TcpFrameReader::takeMessage(int& length)
{
    nByte* message = mDone;
    length = message ? mDoneSize : 0;
    mDone = nullptr;
    mDoneSize = 0;
    return message;
}

TcpFrameReader::Result TcpFrameReader::feed(const nByte* data, int size, int& used)
{
    used = 0;
    if (mDone || size <= 0)
        return mDone ? MESSAGE : NEED_MORE;
    int take = wanted();
    if (take > size)
        take = size;
    used = take;
    if (mBody) {
        std::memcpy(mBody + mBodyFill, data, size_t(take));
        mBodyFill += take;
        if (mBodyFill < mBodySize)
            return NEED_MORE;
        mDone = mBody;
        mDoneSize = mBodySize;
        mBody = nullptr;
        mBodySize = mBodyFill = mHeaderFill = 0;
        return MESSAGE;
    }
    std::memcpy(mHeader + mHeaderFill, data, size_t(take));
    mHeaderFill += take;
    if (mHeaderFill < kHeaderSize)
        return NEED_MORE;
    if (mHeader[0] == kPingMark) {
        if (mHeaderFill < kPingReplySize)
            return NEED_MORE;
        mDone = MM::allocateArray<nByte>(kPingReplySize);
        mHeaderFill = 0;
        if (!mDone)
            return BAD_FRAME;
        std::memcpy(mDone, mHeader, kPingReplySize);
        mDoneSize = kPingReplySize;
        return MESSAGE;
    }
    const unsigned total = unsigned(mHeader[1]) << 24 | unsigned(mHeader[2]) << 16 |
                           unsigned(mHeader[3]) << 8 | unsigned(mHeader[4]);
    // A frame without message bytes, or one longer than any message may be,
    // cannot come from a sound server: the stream is out of step.
    if (total <= unsigned(kHeaderSize) || total - kHeaderSize > unsigned(kMaxMessageSize)) {
        mHeaderFill = 0;
        return BAD_FRAME;
    }
    mBodySize = int(total) - kHeaderSize;
    mBodyFill = 0;
    // feed writes every byte before the message is handed over: a frame that
    // declares much and brings little costs no fill of the whole body.
    mBody = static_cast<nByte*>(MM::Internal::allocateCounted(unsigned(mBodySize), 1));
    if (!mBody) {
        mHeaderFill = mBodySize = 0;
        return BAD_FRAME;
    }
    return NEED_MORE;
}

} // namespace Corvane::Nimbra::Internal
