// The TCP transport. Native builds have no Winsock; the stream peer gets no
// transport of this kind there.

#ifdef _WIN32
#include <winsock2.h>

#include "Common/MemoryManagement.h"
#include "Nimbra/Internal/TConnect.h"

namespace Corvane::Nimbra::Internal {

bool TConnect::startConnection(const Common::JString& address, const Common::JString& text,
                               const Common::JString& protocols)
{
    mReader.reset();
    return SocketConnect::startConnection(address, text, protocols);
}

void TConnect::stopConnection()
{
    SocketConnect::stopConnection();
    mReader.reset();
}

bool TConnect::createSocket()
{
    return openSocket(SOCK_STREAM, IPPROTO_TCP);
}

bool TConnect::isConnectComplete()
{
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(SOCKET(mSocket), &writable);
    FD_SET(SOCKET(mSocket), &failed);
    timeval now = {0, 0};
    if (select(0, nullptr, &writable, &failed, &now) <= 0)
        return false;
    if (FD_ISSET(SOCKET(mSocket), &failed)) {
        stopConnection();
        mLastError = ConnectError::NETWORK_DOWN; // refused
        setState(FAILED);
        return false;
    }
    return FD_ISSET(SOCKET(mSocket), &writable) != 0;
}

// One read of at most what the current piece still needs, so a read never
// takes bytes of the next message. A message that is not complete yet gives
// no buffer and result 0 (the receive loop reads on).
int TConnect::receive(nByte** data, int* length)
{
    *data = nullptr;
    *length = 0;
    nByte chunk[8192];
    int want = mReader.wanted();
    if (want > int(sizeof chunk))
        want = int(sizeof chunk);
    int got = 0;
    const int result = receiveBytes(chunk, want, &got);
    if (result == ConnectError::WOULD_BLOCK)
        return result;
    if (result != 0) {
        mReader.reset();
        return result;
    }
    int used = 0;
    switch (mReader.feed(chunk, got, used)) {
    case TcpFrameReader::MESSAGE:
        *data = mReader.takeMessage(*length);
        return 0;
    case TcpFrameReader::BAD_FRAME:
        mLastError = ConnectError::FAILED;
        return ConnectError::FAILED;
    default:
        return 0;
    }
}

} // namespace Corvane::Nimbra::Internal

#endif
