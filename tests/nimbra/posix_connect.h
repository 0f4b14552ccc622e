#pragma once
// The UDP transport of the reliable UDP peer over a POSIX socket, for native
// programs (tests and benchmarks on Linux) that run the peer against the
// stand-in on loopback. It behaves as the Winsock transport does: a send that
// goes out at once is reported to the peer in the next service call, a send
// that would block waits there, and service reads every datagram waiting.
// Only dotted IPv4 addresses with a port are taken (127.0.0.1:5055).

#ifndef _WIN32

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/MemoryManagement.h"
#include "Nimbra/Internal/RudpPeer.h"

namespace nimbratest {

class PosixUdpConnect : public Corvane::Nimbra::Internal::NimbraConnect {
public:
    using nByte = Corvane::Nimbra::Internal::nByte;

    explicit PosixUdpConnect(Corvane::Nimbra::Internal::NimbraConnectListener* listener)
        : NimbraConnect(listener)
    {
    }
    ~PosixUdpConnect() override { closeSocket(); }

    bool startConnection(const Corvane::Common::JString& address, const Corvane::Common::JString&,
                         const Corvane::Common::JString&) override
    {
        closeSocket();
        const std::wstring text = address.cstr();
        const size_t colon = text.rfind(L':');
        if (colon == std::wstring::npos)
            return false;
        const std::string host(text.begin(), text.begin() + long(colon));
        const int port = std::stoi(std::string(text.begin() + long(colon) + 1, text.end()));
        mServer = {};
        mServer.sin_family = AF_INET;
        mServer.sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, host.c_str(), &mServer.sin_addr) != 1)
            return false;
        mConnectPending = true;
        return true;
    }
    void stopConnection() override
    {
        closeSocket();
        setState(0);
    }
    void service() override
    {
        if (mConnectPending) {
            mConnectPending = false;
            const bool open = openSocket();
            setState(open ? 5 : 0);
            mListener->onConnect(open ? 0 : -1);
        }
        if (getState() != 5)
            return;
        if (mOutcomePending) {
            mOutcomePending = false;
            mListener->onConnectionError(mOutcome);
        }
        if (!mWaiting.empty()) {
            const int result = sendNow(mWaiting.data(), int(mWaiting.size()));
            if (result != Corvane::Nimbra::Internal::ConnectError::WOULD_BLOCK) {
                mWaiting.clear();
                mListener->onConnectionError(result);
            }
        }
        while (getState() == 5) {
            const ssize_t n = recv(mSocket, mBuffer, sizeof mBuffer, 0);
            if (n <= 0)
                break;
            mReceived += int(n);
            ++mDatagramsReceived;
            mListener->onReceiveData(mBuffer, int(n), 0);
        }
    }
    int send(const nByte* data, int length) override
    {
        using namespace Corvane::Nimbra::Internal;
        if (mSocket < 0)
            return ConnectError::NO_SOCKET;
        if (!mWaiting.empty())
            return ConnectError::WOULD_BLOCK;
        const int result = sendNow(data, length);
        if (result == ConnectError::WOULD_BLOCK) {
            mWaiting.assign(data, data + length);
            return ConnectError::SEND_DEFERRED;
        }
        // Success or failure reaches the peer in the next service call, as
        // from the Winsock transport: a failure left unreported would keep
        // the peer waiting for it, sending nothing and never timing out.
        mOutcomePending = true;
        mOutcome = result;
        return result;
    }
    int getSentByteCount() const override { return mSent; }
    int getReceivedByteCount() const override { return mReceived; }
    long getDatagramsSent() const { return mDatagramsSent; }
    long getDatagramsReceived() const { return mDatagramsReceived; }
    bool isIPv6() const override { return false; }

private:
    bool openSocket()
    {
        mSocket = socket(AF_INET, SOCK_DGRAM, 0);
        if (mSocket < 0)
            return false;
        const int size = Corvane::Nimbra::Internal::Rudp::kSocketReceiveBuffer;
        setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        fcntl(mSocket, F_SETFL, fcntl(mSocket, F_GETFL) | O_NONBLOCK);
        return connect(mSocket, reinterpret_cast<const sockaddr*>(&mServer), sizeof mServer) == 0;
    }
    void closeSocket()
    {
        if (mSocket >= 0)
            close(mSocket);
        mSocket = -1;
        mWaiting.clear();
        mOutcomePending = false;
    }
    int sendNow(const nByte* data, int length)
    {
        using namespace Corvane::Nimbra::Internal;
        if (::send(mSocket, data, size_t(length), 0) == length) {
            mSent += length;
            ++mDatagramsSent;
            return 0;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? int(ConnectError::WOULD_BLOCK)
                                                       : int(ConnectError::FAILED);
    }

    sockaddr_in mServer = {};
    int mSocket = -1;
    bool mConnectPending = false;
    bool mOutcomePending = false;
    int mOutcome = 0;
    std::vector<nByte> mWaiting;
    int mSent = 0;
    int mReceived = 0;
    long mDatagramsSent = 0;
    long mDatagramsReceived = 0;
    nByte mBuffer[Corvane::Nimbra::Internal::Rudp::kMtu + 1];
};

// The reliable UDP peer on that transport.
class PosixRudpPeer : public Corvane::Nimbra::Internal::RudpPeer {
public:
    using RudpPeer::RudpPeer;
    Corvane::Nimbra::Internal::NimbraConnect*
    createConnect(Corvane::Nimbra::Internal::NimbraConnectListener* listener) override
    {
        return Corvane::Common::MemoryManagement::allocateObject<PosixUdpConnect>(listener);
    }
    // Null before the first connect.
    const PosixUdpConnect* transport() const
    {
        return static_cast<const PosixUdpConnect*>(mConnection);
    }
};

} // namespace nimbratest

#endif
